// The Opal (V1 and V2) and Pyrite devices. Pyrite differs from Opal only in
// its SSC type and its default DataStore size.
//
// Every operation opens its own session (the Admin SP as SID, or the
// Locking SP as Admin1, Admin n or User n), sends one or two method calls
// whose columns are named by number, checks the replies and ends the
// session. Authority numbers that name the session's authority are checked
// before anything is sent; numbers inside a payload while it is built,
// after the session has started, which then ends without the call.
#pragma once

#include <array>

#include "devlib/tcg/qorlib_tcg_sscdev.h"

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgOpalDev : public QorTcgSscDev {
 public:
  // Throws the status word when the base cannot be built or an Opal SSC V2
  // descriptor is listed but cannot be read.
  QorTcgOpalDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery, _QorTcgSscType type);
  ~QorTcgOpalDev() override;

  bool isOpal() override { return true; }

  qor_status_t revertLockSp(std::string password) override;
  qor_status_t setDataStoreAcs(std::vector<_QorTcgUserAcs>& getList, std::vector<_QorTcgUserAcs>& setList,
                               bool forceGet, bool forceSet, std::string password) override;
  qor_status_t setSidPassword(std::string newPassword, std::string currentPassword) override;
  qor_status_t readLockingSpState(std::string password, _QorTcgLockSpState& state) override;
  qor_status_t activateLockingSp(std::string password) override;
  qor_status_t activateUser(std::string password, uint16_t user, bool enable) override;
  qor_status_t setAuthorityPassword(_QorTcgAuthorityType authority, uint16_t number, std::string newPassword,
                                    std::string currentPassword) override;
  qor_status_t getLockingRangeProps(uint16_t range, std::vector<_QorDataItem>& out, std::string password) override;
  qor_status_t setRangeLock(uint16_t range, std::vector<_QorTcgLockAcs>& locks, std::string password,
                            uint16_t user) override;
  qor_status_t revokeLockingRangeAccess(uint16_t range, bool read, bool write, std::string password) override;
  qor_status_t eraseLockingRange(uint16_t range, std::string password) override;

  uint16_t maxAdmins() const { return m_maxAdmins; }
  uint16_t maxUsers() const { return m_maxUsers; }

 protected:
  using UidBytes = std::array<unsigned char, kQorTcgUidLength>;
  using UidList = std::vector<UidBytes>;
  // Gives the authorities of an access list, or the status of the first
  // that cannot be formed.
  using Resolve = std::function<qor_status_t(UidList&)>;

  qor_status_t openLockingSpSession(QorTcgSession* session, bool write, uint16_t number,
                                    std::string password) override;
  uint32_t defaultDsSize() override;
  qor_status_t prepareDataStoreQueryPayload(QorTcgBuffer& cmd, uint32_t offset, uint32_t length) override;
  qor_status_t prepareDataStoreSavePayload(QorTcgBuffer& cmd, uint32_t offset, QorBuffer& data) override;
  qor_status_t entityAuthenticate(std::string password, uint16_t number, _QorTcgAuthorityType type) override;
  // The first flag has no meaning here; the next two are ReadLockEnabled
  // and WriteLockEnabled.
  qor_status_t doRangeInit(uint16_t range, uint64_t firstLba, uint64_t lastLba, std::string password, bool unused,
                           bool readLockEnabled, bool writeLockEnabled, bool reset) override;
  qor_status_t doRangeAcsSet(uint16_t range, std::vector<_QorTcgUserAcs>& readList,
                             std::vector<_QorTcgUserAcs>& writeList, std::string password) override;
  // Gives the chosen lock-state ACEs to Admin1 alone: the right to change
  // the lock state is taken from the users, and Admin1 can still open the
  // range (an empty expression would leave it locked for good).
  qor_status_t doRangeAcsRevoke(uint16_t range, bool unused1, bool read, bool unused2, bool write,
                                std::string password) override;

  // ---- Numbers into UIDs (code 35 out of range, logged) ----
  qor_status_t getAdminUid(uint16_t n, QorBuffer& out);
  qor_status_t getUserUid(uint16_t n, QorBuffer& out);
  // Range 0 is the global range; code 35 from 1024 on or for an out not 8
  // bytes long.
  qor_status_t getLockingRangeUid(uint16_t range, QorBuffer& out);
  qor_status_t getRangeSetLockedUid(uint16_t range, _QorTcgAcsType type, QorBuffer& out);

  // ---- Admin SP and Locking SP administration ----
  qor_status_t getLockingSpLifeCycle(QorTcgSession& session, uint64_t& value);
  qor_status_t activateLockingSp(QorTcgSession& session);
  qor_status_t setAdminPassword(uint16_t n, std::string newPassword, std::string currentPassword);
  qor_status_t setUserPassword(uint16_t n, std::string newPassword, std::string currentPassword);
  qor_status_t prepareActivateLockingSpPayload(QorTcgBuffer& cmd);
  qor_status_t prepareGetLifeCyclePayload(QorTcgBuffer& cmd);
  // Set of one column of a row: CALL, row, Set, SL, SN 1, SL, SN column,
  // the value, EN, EL, EN, EL.
  qor_status_t prepareSetCellPayload(QorTcgBuffer& cmd, const QorBuffer& row, uint8_t column,
                                     const std::function<void(QorTcgData&)>& value);
  // Sets column 3 (PIN) of a C_PIN row.
  qor_status_t preparePinPayload(QorTcgBuffer& cmd, const QorBuffer& cpin, const std::string& password);
  qor_status_t prepareActivateUserPayload(QorTcgBuffer& cmd, const QorBuffer& user, bool enable);
  qor_status_t prepareRevertSpPayload(QorTcgBuffer& cmd);
  qor_status_t parseGetLifeCycleResponse(QorTcgSession* session, QorTcgResponse& response, uint64_t& value);

  // ---- Access control ----
  // The authorities of a DataStore list (0: Admin1, n: User n) and of a
  // range list (0: none, n: User n).
  qor_status_t dataStoreAuthorities(const std::vector<_QorTcgUserAcs>& list, UidList& out);
  qor_status_t rangeAuthorities(const std::vector<_QorTcgUserAcs>& list, UidList& out);
  // Sets an ACE's BooleanExpr to the OR of the authorities.
  qor_status_t prepareAcePayload(QorTcgBuffer& cmd, const QorBuffer& ace, const UidList& authorities);
  qor_status_t prepareDsTableAccessPayload(QorTcgBuffer& cmd, _QorTcgAcsType type,
                                           const std::vector<_QorTcgUserAcs>& list);
  // The range's Set_RdLocked (read) or Set_WrLocked ACE.
  qor_status_t prepareUserAccessPayload(QorTcgBuffer& cmd, uint16_t range, _QorTcgAcsType type,
                                        const Resolve& resolve);

  // ---- Locking ranges ----
  // CALL, the range's UID and the method; code 35 for a bad range.
  qor_status_t startRangeCall(QorTcgData& data, uint16_t range, _QorTcgMethod method);
  // A Get of the range's columns first..last.
  qor_status_t prepareGetLockingRangePropPayload(QorTcgBuffer& cmd, uint16_t range, uint8_t first, uint8_t last);
  qor_status_t prepareLockingRangeInitPayload(QorTcgBuffer& cmd, uint16_t range, uint64_t firstLba, uint64_t lastLba,
                                              bool readLockEnabled, bool writeLockEnabled, bool reset);
  qor_status_t prepareRangeLockPayload(QorTcgBuffer& cmd, uint16_t range, const std::vector<_QorTcgLockAcs>& locks);
  qor_status_t prepareReadMediaEncKeyPayload(QorTcgBuffer& cmd, uint16_t range);
  qor_status_t prepareLockingRangeErasePayload(QorTcgBuffer& cmd, const QorBuffer& key);
  qor_status_t parseGetLockingRangePropResponse(QorTcgSession* session, QorTcgResponse& response,
                                                std::vector<_QorDataItem>& out);
  qor_status_t parseReadMediaEncKeyResponse(QorTcgSession* session, QorTcgResponse& response, QorBuffer& key);
  qor_status_t readRangeMediaEncKey(QorTcgSession& session, uint16_t range, QorBuffer& key);
  qor_status_t secEraseRange(QorTcgSession& session, uint16_t range);

  // ---- The operation frame ----
  // body in a Locking SP session as the authority (UID bytes).
  qor_status_t inLockingSp(QorBuffer& authority, const std::string& password, const Body& body);
  qor_status_t asAdmin1(const std::string& password, const Body& body);
  // The ACEs of a range written in one session as Admin1: read and/or
  // write, each with the authorities resolve gives (nothing sent for a
  // null one).
  qor_status_t writeRangeAces(uint16_t range, const Resolve& read, const Resolve& write, std::string password);

  uint16_t m_maxAdmins = kDefaultAuthorities;
  uint16_t m_maxUsers = kDefaultAuthorities;

 private:
  static constexpr uint16_t kDefaultAuthorities = 0x3FF;
  qor_status_t checkedNumber(uint16_t n, uint16_t max, const char* kind, QorTcgNumbered numbered, QorBuffer& out);
};

class QorTcgPyriteDev : public QorTcgOpalDev {
 public:
  QorTcgPyriteDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery);
  ~QorTcgPyriteDev() override;

 protected:
  uint32_t defaultDsSize() override;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg
