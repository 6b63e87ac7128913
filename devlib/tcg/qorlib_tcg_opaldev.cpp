// The Opal and Pyrite devices. Their Locking SP operations are not built
// yet: each answers "Feature unsupported" and sends nothing.
#include "devlib/tcg/qorlib_tcg_opaldev.h"

#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {
constexpr uint32_t kOpalDataStoreSize = 0xA00000;
constexpr uint32_t kPyriteDataStoreSize = 0x20000;
qor_status_t unsupported() { return QOR_LIB_STATUS(83); }
}  // namespace

QorTcgOpalDev::QorTcgOpalDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery, _QorTcgSscType type)
    : QorTcgSscDev(device, discovery, type) {}
QorTcgOpalDev::~QorTcgOpalDev() = default;

qor_status_t QorTcgOpalDev::setSidPassword(std::string, std::string) { return unsupported(); }
qor_status_t QorTcgOpalDev::readLockingSpState(std::string, _QorTcgLockSpState&) { return unsupported(); }
qor_status_t QorTcgOpalDev::setAuthorityPassword(_QorTcgAuthorityType, uint16_t, std::string, std::string) {
  return unsupported();
}
qor_status_t QorTcgOpalDev::getLockingRangeProps(uint16_t, std::vector<_QorDataItem>&, std::string) {
  return unsupported();
}
qor_status_t QorTcgOpalDev::setRangeLock(uint16_t, std::vector<_QorTcgLockAcs>&, std::string, uint16_t) {
  return unsupported();
}
qor_status_t QorTcgOpalDev::eraseLockingRange(uint16_t, std::string) { return unsupported(); }
qor_status_t QorTcgOpalDev::openLockingSpSession(QorTcgSession*, bool, uint16_t, std::string) {
  return unsupported();
}
uint32_t QorTcgOpalDev::defaultDsSize() { return kOpalDataStoreSize; }
qor_status_t QorTcgOpalDev::prepareDataStoreQueryPayload(QorTcgBuffer&, uint32_t, uint32_t) { return unsupported(); }
qor_status_t QorTcgOpalDev::prepareDataStoreSavePayload(QorTcgBuffer&, uint32_t, QorBuffer&) { return unsupported(); }
qor_status_t QorTcgOpalDev::entityAuthenticate(std::string, uint16_t, _QorTcgAuthorityType) { return unsupported(); }
qor_status_t QorTcgOpalDev::doRangeInit(uint16_t, uint64_t, uint64_t, std::string, bool, bool, bool, bool) {
  return unsupported();
}

QorTcgPyriteDev::QorTcgPyriteDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery)
    : QorTcgOpalDev(device, discovery, TCG_SSC_PYRITE) {}
QorTcgPyriteDev::~QorTcgPyriteDev() = default;
uint32_t QorTcgPyriteDev::defaultDsSize() { return kPyriteDataStoreSize; }

}  // namespace DezozuDevlib::DezozuDevlibTcg
