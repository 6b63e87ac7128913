// The TCG device factory: the support check, Level 0 Discovery and the
// choice of the SSC device, and the Locking flags every device keeps.
#include "devlib/tcg/qorlib_tcg_dev.h"

#include <memory>

#include "devlib/qorlib_guard.h"
#include "devlib/tcg/qorlib_tcg_cmdset.h"
#include "devlib/tcg/qorlib_tcg_entdev.h"
#include "devlib/tcg/qorlib_tcg_level0.h"
#include "devlib/tcg/qorlib_tcg_opaldev.h"
#include "devlib/tcg/qorlib_tcg_session.h"

#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib {

using namespace DezozuDevlibTcg;

namespace {

constexpr uint8_t kProtocolList = 0x00;
constexpr uint8_t kSessionProtocol = 0x01;
constexpr uint8_t kComIdProtocol = 0x02;
constexpr uint16_t kDiscoveryComId = 0x0001;
constexpr unsigned kProtocolListLength = 512;

qor_status_t failureStatus(QorGuardFailure f) { return QOR_LIB_STATUS(f == QorGuardFailure::OutOfMemory ? 8 : 1); }

}  // namespace

QorTcgDev::QorTcgDev(QorGenDev*&, QorTcgLevel0DiscoveryData* discovery, _QorTcgSscType type) : m_tcgType(type) {
  if (qor_status_t status = saveLockStatus(discovery)) throw status;
}

QorTcgDev::~QorTcgDev() = default;

uint8_t QorTcgDev::getLastErr(std::string& text) { return QorTcgSession::lastTcgFailure(text); }

qor_status_t QorTcgDev::saveLockStatus(QorTcgLevel0DiscoveryData* discovery) {
  if (discovery == nullptr) return QOR_LIB_STATUS(25);
  if (discovery->getFeatureOffset(TCG_FEATURE_LOCKING) == 0) return 0;
  QorTcgLevel0LockingFeatureDesc* locking = nullptr;
  if (qor_status_t status = discovery->getLockingFeatureDesc(locking)) return status;
  m_lockSupported = locking->m_lockingSupport.value() != 0;
  // Without Locking support the other bits say nothing. Media Encryption
  // says nothing of the PSID authority, which the factory asks the Admin
  // SP for.
  if (m_lockSupported) {
    m_lockEnabled = locking->m_lockingEnabled.value() != 0;
    m_locked = locking->m_locked.value() != 0;
  }
  discovery->putFeatureDesc(locking);
  return 0;
}

qor_status_t QorTcgDev::checkSupportStatus(QorGenDev* device) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        if (device == nullptr || !device->isFeatureSupported(QOR_FEATURE_SECURITY_PROTOCOLS))
          return QOR_LIB_STATUS(83);
        QorBuffer list(kProtocolListLength, QOR_BIG_ENDIAN);
        {
          QorIgnoreErrorScope quiet(*device);
          if (qor_status_t status = device->securityProtocolIn(kProtocolList, list, 0, true)) return status;
        }
        if (!QorGenDev::listsSecurityProtocol(list, kSessionProtocol) ||
            !QorGenDev::listsSecurityProtocol(list, kComIdProtocol))
          return QOR_LIB_STATUS(83);
        return 0;
      },
      [](QorGuardFailure) { return QOR_LIB_STATUS(1); });
}

qor_status_t QorTcgDev::readDiscovery0Page(QorGenDev* device, QorTcgLevel0DiscoveryData* buffer) {
  if (buffer == nullptr) return QOR_LIB_STATUS(25);
  return qorlib_guarded(
      [&]() -> qor_status_t {
        QorTcgCmdSet cmdSet(device);
        return cmdSet.if_recv(kSessionProtocol, kDiscoveryComId, *buffer, true);
      },
      failureStatus);
}

QorTcgDev* QorTcgDev::newQorTcgDev(QorGenDev*& device, bool& tcgSupported) {
  if (qor_status_t status = checkSupportStatus(device)) throw status;
  QorTcgSscDev* made = nullptr;
  qor_status_t status = qorlib_guarded(
      [&]() -> qor_status_t {
        QorTcgLevel0DiscoveryData discovery;
        tcgSupported = true;
        if (qor_status_t read = readDiscovery0Page(device, &discovery)) return read;
        if (discovery.isFeatureSupported(TCG_FEATURE_ENTERPRISE))
          made = new QorTcgEnterpriseDev(device, discovery);
        else if (discovery.isPyrite())
          made = new QorTcgPyriteDev(device, discovery);
        else if (discovery.isFeatureSupported(TCG_FEATURE_OPAL_V2))
          made = new QorTcgOpalDev(device, discovery, TCG_SSC_OPAL_V2);
        else if (discovery.isFeatureSupported(TCG_FEATURE_OPAL_V1))
          made = new QorTcgOpalDev(device, discovery, TCG_SSC_OPAL_V1);
        else
          return QOR_LIB_STATUS(83);
        // The TPer's communication sizes, asked for before any session.
        // A TPer that does not answer keeps the sizes every SSC guarantees.
        QorDevGenData<_QorDataItem> properties;
        made->readTPerProperties(properties);
        // A PSID revert needs Locking; only then is the authority asked for.
        if (made->m_lockSupported) made->m_psidSupported = made->hasPsidAuthority();
        return 0;
      },
      failureStatus);
  if (status != 0) throw status;
  return made;
}

}  // namespace DezozuDevlib
