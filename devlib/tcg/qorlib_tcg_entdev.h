// The Enterprise device: the Enterprise forms of Get, Set and Authenticate,
// columns named by their names, and bands in place of locking ranges.
//
// Every session starts without credentials and proves its authority with
// a separate Authenticate. Band n belongs to its own authority BandMaster n
// (its PIN in C_PIN_BandMaster n); erasing a band belongs to EraseMaster.
// Most Set replies must carry the boolean result 1. The Locking SP state
// comes from Level 0: an Enterprise Locking SP has no life cycle to read,
// activate or revert, and no ACEs to give out.
#pragma once

#include "devlib/tcg/qorlib_tcg_sscdev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgEnterpriseDev : public QorTcgSscDev {
 public:
  // Throws the status word when the SSC base cannot be built.
  QorTcgEnterpriseDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery);
  ~QorTcgEnterpriseDev() override;

  bool isEnterprise() override { return true; }

  qor_status_t setSidPassword(std::string newPassword, std::string currentPassword) override;
  // 11 when Level 0 says Locking Enabled, 8 when not; code 83 (state
  // untouched) when the drive has no Locking feature.
  qor_status_t readLockingSpState(std::string password, _QorTcgLockSpState& state) override;
  // BandMaster n (n below 1024) or EraseMaster (n not used); code 35 for
  // any other authority.
  qor_status_t setAuthorityPassword(_QorTcgAuthorityType authority, uint16_t number, std::string newPassword,
                                    std::string currentPassword) override;

  // ---- Bands (band 0 is the global range) ----
  // Appends one item per column of the band's row.
  qor_status_t getLockingRangeProps(uint16_t range, std::vector<_QorDataItem>& out, std::string password) override;
  // Always as the band's BandMaster: the last argument is not read.
  qor_status_t setRangeLock(uint16_t range, std::vector<_QorTcgLockAcs>& locks, std::string password,
                            uint16_t user) override;
  // Erase as EraseMaster: the band's data is gone.
  qor_status_t eraseLockingRange(uint16_t range, std::string password) override;

 protected:
  // Band n's BandMaster for writing; 1024 gives an anonymous session (write
  // as asked, no password).
  qor_status_t openLockingSpSession(QorTcgSession* session, bool write, uint16_t number,
                                    std::string password) override;
  uint32_t defaultDsSize() override;
  qor_status_t prepareDataStoreQueryPayload(QorTcgBuffer& cmd, uint32_t offset, uint32_t length) override;
  qor_status_t prepareDataStoreSavePayload(QorTcgBuffer& cmd, uint32_t offset, QorBuffer& data) override;
  // Opens and ends a session as BandMaster n or EraseMaster; code 83 for
  // other authorities.
  qor_status_t entityAuthenticate(std::string password, uint16_t number, _QorTcgAuthorityType type) override;
  // The first flag has no meaning here; the next two are ReadLockEnabled
  // and WriteLockEnabled.
  qor_status_t doRangeInit(uint16_t range, uint64_t firstLba, uint64_t lastLba, std::string password, bool unused,
                           bool readLockEnabled, bool writeLockEnabled, bool reset) override;

  // ---- Numbers into UIDs: code 35 from 1024 on or for an out not 8 bytes ----
  qor_status_t getLockingRangeUid(uint16_t n, QorBuffer& out);  // band n
  qor_status_t getBandUid(uint16_t n, QorBuffer& out);          // BandMaster n
  qor_status_t getCPinUid(uint16_t n, QorBuffer& out);          // C_PIN_BandMaster n

  // ---- Passwords ----
  qor_status_t setBandPassword(uint16_t n, std::string newPassword, std::string currentPassword);
  qor_status_t setErasePassword(std::string newPassword, std::string currentPassword);
  qor_status_t prepareChangeSidPasswordPayload(QorTcgBuffer& cmd, const std::string& newPassword);

  // ---- Band payloads and replies ----
  qor_status_t prepareGetLockingRangePropPayload(QorTcgBuffer& cmd, uint16_t band);
  qor_status_t prepareLockingRangeInitPayload(QorTcgBuffer& cmd, uint16_t band, uint64_t firstLba, uint64_t lastLba,
                                              bool readLockEnabled, bool writeLockEnabled, bool reset);
  qor_status_t prepareRangeLockPayload(QorTcgBuffer& cmd, uint16_t band, const std::vector<_QorTcgLockAcs>& locks);
  qor_status_t prepareEraseRangePayload(QorTcgBuffer& cmd, uint16_t band);
  // The band's media key is not offered: code 83, nothing written or read.
  qor_status_t prepareReadMediaEncKeyPayload(QorTcgBuffer& cmd, uint16_t band);
  qor_status_t parseGetLockingRangePropResponse(QorTcgSession* session, QorTcgResponse& response,
                                                std::vector<_QorDataItem>& out);
  qor_status_t parseReadMediaEncKeyResponse(QorTcgSession* session, QorTcgResponse& response, QorBuffer& key);
  qor_status_t readRangeMediaEncKey(QorTcgSession& session, uint16_t band, QorBuffer& key);

 private:
  qor_status_t setBandPassword(QorBuffer& authority, QorBuffer& pinRow, std::string newPassword,
                               std::string currentPassword);
  qor_status_t prepareSetBandMasterPasswordPayload(QorTcgBuffer& cmd, QorBuffer& pinRow,
                                                   const std::string& newPassword);
  // CALL, the band's UID and the method; code 35 for a bad band.
  qor_status_t startBandCall(QorTcgData& data, uint16_t band, _QorTcgMethod method);
  // An Enterprise Set of a row: CALL, row, ESet, SL, SL, EL, SL, SL, the
  // cells, EL, EL, EL.
  qor_status_t prepareSetRowPayload(QorTcgBuffer& cmd, const std::function<qor_status_t(QorTcgData&)>& call,
                                    const std::function<void(QorTcgData&)>& cells);
  // body in an Enterprise Locking SP session as BandMaster n, the UID formed
  // before anything is sent.
  qor_status_t asBandMaster(uint16_t n, const std::string& password, const Body& body);
};

}  // namespace DezozuDevlib::DezozuDevlibTcg

QORDEX_API_END
