// The Opal (V1 and V2) and Pyrite devices. Pyrite differs from Opal only in
// its SSC type and its default DataStore size.
#pragma once

#include "devlib/tcg/qorlib_tcg_sscdev.h"

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgOpalDev : public QorTcgSscDev {
 public:
  QorTcgOpalDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery, _QorTcgSscType type);
  ~QorTcgOpalDev() override;

  bool isOpal() override { return true; }

  qor_status_t setSidPassword(std::string newPassword, std::string currentPassword) override;
  qor_status_t readLockingSpState(std::string password, _QorTcgLockSpState& state) override;
  qor_status_t setAuthorityPassword(_QorTcgAuthorityType authority, uint16_t number, std::string newPassword,
                                    std::string currentPassword) override;
  qor_status_t getLockingRangeProps(uint16_t range, std::vector<_QorDataItem>& out, std::string password) override;
  qor_status_t setRangeLock(uint16_t range, std::vector<_QorTcgLockAcs>& locks, std::string password,
                            uint16_t user) override;
  qor_status_t eraseLockingRange(uint16_t range, std::string password) override;

 protected:
  qor_status_t openLockingSpSession(QorTcgSession* session, bool write, uint16_t number,
                                    std::string password) override;
  uint32_t defaultDsSize() override;
  qor_status_t prepareDataStoreQueryPayload(QorTcgBuffer& cmd, uint32_t offset, uint32_t length) override;
  qor_status_t prepareDataStoreSavePayload(QorTcgBuffer& cmd, uint32_t offset, QorBuffer& data) override;
  qor_status_t entityAuthenticate(std::string password, uint16_t number, _QorTcgAuthorityType type) override;
  qor_status_t doRangeInit(uint16_t range, uint64_t firstLba, uint64_t lastLba, std::string password,
                           bool readLockEnabled, bool writeLockEnabled, bool lockOnReset, bool reset) override;
};

class QorTcgPyriteDev : public QorTcgOpalDev {
 public:
  QorTcgPyriteDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery);
  ~QorTcgPyriteDev() override;

 protected:
  uint32_t defaultDsSize() override;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg
