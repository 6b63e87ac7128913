// The Enterprise device. Its band operations are not built yet: each
// answers "Feature unsupported" and sends nothing.
#include "devlib/tcg/qorlib_tcg_entdev.h"

#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {
constexpr uint32_t kEnterpriseDataStoreSize = 0x400;
qor_status_t unsupported() { return QOR_LIB_STATUS(83); }
}  // namespace

QorTcgEnterpriseDev::QorTcgEnterpriseDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery)
    : QorTcgSscDev(device, discovery, TCG_SSC_ENTERPRISE) {}
QorTcgEnterpriseDev::~QorTcgEnterpriseDev() = default;

qor_status_t QorTcgEnterpriseDev::setSidPassword(std::string, std::string) { return unsupported(); }
qor_status_t QorTcgEnterpriseDev::readLockingSpState(std::string, _QorTcgLockSpState&) { return unsupported(); }
qor_status_t QorTcgEnterpriseDev::setAuthorityPassword(_QorTcgAuthorityType, uint16_t, std::string, std::string) {
  return unsupported();
}
qor_status_t QorTcgEnterpriseDev::getLockingRangeProps(uint16_t, std::vector<_QorDataItem>&, std::string) {
  return unsupported();
}
qor_status_t QorTcgEnterpriseDev::setRangeLock(uint16_t, std::vector<_QorTcgLockAcs>&, std::string, uint16_t) {
  return unsupported();
}
qor_status_t QorTcgEnterpriseDev::eraseLockingRange(uint16_t, std::string) { return unsupported(); }
qor_status_t QorTcgEnterpriseDev::openLockingSpSession(QorTcgSession*, bool, uint16_t, std::string) {
  return unsupported();
}
uint32_t QorTcgEnterpriseDev::defaultDsSize() { return kEnterpriseDataStoreSize; }
qor_status_t QorTcgEnterpriseDev::prepareDataStoreQueryPayload(QorTcgBuffer&, uint32_t, uint32_t) {
  return unsupported();
}
qor_status_t QorTcgEnterpriseDev::prepareDataStoreSavePayload(QorTcgBuffer&, uint32_t, QorBuffer&) {
  return unsupported();
}
qor_status_t QorTcgEnterpriseDev::entityAuthenticate(std::string, uint16_t, _QorTcgAuthorityType) {
  return unsupported();
}
qor_status_t QorTcgEnterpriseDev::doRangeInit(uint16_t, uint64_t, uint64_t, std::string, bool, bool, bool, bool) {
  return unsupported();
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
