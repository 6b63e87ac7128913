// The device every TCG Security Subsystem Class device derives from: what
// is the same for Opal, Pyrite and Enterprise (MSID, PSID revert, TPer
// reset and properties, the Level 0 report, the DataStore frame, logical
// ports, the SID and PSID check, the framing of range setup), and the hooks
// through which the SSC classes supply what differs.
//
// Every operation opens its own session on the SSC's Base ComID, sends its
// method calls, checks the replies and ends the session before it returns;
// nothing of a session outlives it. Passwords go to the drive byte for byte
// and nowhere else. An empty password stands for the MSID where an
// operation says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devlib/tcg/qorlib_tcg_cmdset.h"
#include "devlib/tcg/qorlib_tcg_dev.h"
#include "devlib/tcg/qorlib_tcg_level0.h"
#include "devlib/tcg/qorlib_tcg_session.h"

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgSscDev : public QorTcgDev, public QorTcgCmdSet {
 public:
  // Throws the status word: the Locking descriptor's, the SSC descriptor
  // lookup's (its type's feature absent), code 2 without a drive.
  QorTcgSscDev(QorGenDev*& device, QorTcgLevel0DiscoveryData& discovery, _QorTcgSscType type);
  ~QorTcgSscDev() override;

  qor_status_t psidRevert(std::string psid) override;
  qor_status_t revertLockSp(std::string password) override;
  // SID and PSID are proven on the Admin SP here; other authorities by the
  // SSC class. Code 35 and nothing sent for an empty password: a session
  // without a proof proves nothing.
  qor_status_t authenticateTest(_QorTcgAuthorityType authority, uint16_t number, std::string password) override;
  qor_status_t readDiscovery0Page(QorDevGenData<_QorDiscovery0Feature*>& out, _QorTcgDisc0Feature which) override;
  qor_status_t readTPerProperties(QorDevGenData<_QorDataItem>& out) override;
  qor_status_t setDataStoreAcs(std::vector<_QorTcgUserAcs>& getList, std::vector<_QorTcgUserAcs>& setList,
                               bool forceGet, bool forceSet, std::string password) override;
  qor_status_t getDataStoreTableSize(uint32_t& size) override;
  qor_status_t readDataStoreTable(QorLogBuffer& out, uint32_t offset, uint32_t length, uint16_t number,
                                  std::string password) override;
  qor_status_t writeDataStoreTable(QorBuffer& data, uint32_t offset, uint16_t number,
                                   std::string password) override;
  qor_status_t readMsidPin(QorBuffer& out) override;
  qor_status_t activateLockingSp(std::string password) override;
  qor_status_t activateUser(std::string password, uint16_t user, bool enable) override;
  qor_status_t getLogicalPortSetting(uint32_t port, bool& portLocked, bool& lockOnReset,
                                     std::string password) override;
  qor_status_t changeLogicalPortSetting(uint32_t port, bool setPortLocked, bool portLocked, bool setLockOnReset,
                                        bool lockOnReset, std::string password) override;
  // Code 35 and nothing sent when lastLba is below firstLba - 1 (a range of
  // negative length).
  // The three flags pass to doRangeInit as they are; the SSC classes read
  // the second as ReadLockEnabled and the third as WriteLockEnabled.
  qor_status_t initLockingRange(uint16_t range, uint64_t firstLba, uint64_t lastLba, std::string password,
                                bool flag, bool readLockEnabled, bool writeLockEnabled) override;
  qor_status_t deinitLockingRange(uint16_t range, std::string password) override;
  qor_status_t setLockingRangeAccess(uint16_t range, std::vector<_QorTcgUserAcs>& readList,
                                     std::vector<_QorTcgUserAcs>& writeList, std::string password) override;
  qor_status_t revokeLockingRangeAccess(uint16_t range, bool read, bool write, std::string password) override;
  qor_status_t sendTperReset() override;

 protected:
  // Hooks of the SSC classes.
  virtual qor_status_t openLockingSpSession(QorTcgSession* session, bool write, uint16_t number,
                                            std::string password) = 0;
  virtual uint32_t defaultDsSize() = 0;
  virtual qor_status_t prepareDataStoreQueryPayload(QorTcgBuffer& cmd, uint32_t offset, uint32_t length) = 0;
  virtual qor_status_t prepareDataStoreSavePayload(QorTcgBuffer& cmd, uint32_t offset, QorBuffer& data) = 0;
  virtual qor_status_t entityAuthenticate(std::string password, uint16_t number, _QorTcgAuthorityType type) = 0;
  virtual qor_status_t doRangeInit(uint16_t range, uint64_t firstLba, uint64_t lastLba, std::string password,
                                   bool flag, bool readLockEnabled, bool writeLockEnabled, bool reset) = 0;
  virtual qor_status_t doRangeAcsSet(uint16_t range, std::vector<_QorTcgUserAcs>& readList,
                                     std::vector<_QorTcgUserAcs>& writeList, std::string password);
  virtual qor_status_t doRangeAcsRevoke(uint16_t range, bool readAcs, bool writeAcs, bool readLock, bool writeLock,
                                        std::string password);

  // The ComID of every session: the SSC descriptor's Base ComID.
  qor_status_t saveCommId();
  static uint16_t getTcgFeatureCode(_QorTcgSscType type);

  // ---- The operation frame ----
  using Build = std::function<qor_status_t(QorTcgBuffer& cmd)>;
  using Parse = std::function<qor_status_t(QorTcgSession& session, QorTcgResponse& reply)>;
  using Body = std::function<qor_status_t(QorTcgSession& session)>;
  // Runs an operation: a status word it throws is its result, running out
  // of memory gives code 8, anything else code 1.
  static qor_status_t guarded(const std::function<qor_status_t()>& operation);
  // One method call in an open session: the command written by build (its
  // status when it fails), sent, and its reply read by parse.
  qor_status_t callMethod(QorTcgSession& session, const Build& build, const Parse& parse,
                          unsigned size = QorTcgBuffer::kDefaultSize);
  // A session on sp as authority (8 UID bytes, or a row; kQorTcgNoAuthority
  // for none) for writing, body run in it, then End of Session (its status
  // ignored). The start's status when it fails.
  qor_status_t inSession(_QorTcgUid sp, QorBuffer& authority, const std::string& password, const Body& body);
  qor_status_t inSession(_QorTcgUid sp, unsigned authority, const std::string& password, const Body& body);
  // After a start with that status: body in the open session, then End of
  // Session.
  qor_status_t runSession(QorTcgSession& session, qor_status_t started, const Body& body);
  // The SID authority of this SSC.
  _QorTcgUid sidAuthority() { return isEnterprise() ? TCG_UID_SID2 : TCG_UID_SID; }
  // 83 without Locking; 194 when needEnabled and the Locking SP is not
  // active (never on Enterprise, whose Level 0 bit waits for a band).
  qor_status_t gate(bool needEnabled);
  // One method call checked by the generic reply check (code 186); with
  // expectTrue the reply may hold a boolean result, which must be true.
  qor_status_t callGeneric(QorTcgSession& session, const Build& build, bool expectTrue = false);
  // A Get of the whole row (an empty cell block) in this SSC's form of Get.
  qor_status_t prepareGetRowPayload(QorTcgBuffer& cmd, const QorBuffer& row);
  // An empty password becomes the MSID; a failure of that read is returned.
  qor_status_t defaultPassword(std::string& password);

  // SL EL EOD after a successful method status; with expectTrue the list
  // may hold the boolean result, which must then be 1 (an Enterprise TPer
  // may answer a Set with either). Code 186 otherwise.
  qor_status_t parseGenericResponse(QorTcgSession* session, QorTcgResponse& response, bool expectTrue);
  // Proves SID (or PSID) with the password on the Admin SP.
  qor_status_t sidAuthenticate(std::string password, _QorTcgAuthorityType type);

  // ---- DataStore ----
  // The size Level 0 gives: its DataStore feature's maximum, or the SSC's
  // default without the feature.
  qor_status_t level0DataStoreSize(uint32_t& size);
  // The size in the open session: the table's Rows (from the Table table),
  // at most Level 0's maximum; Level 0's figure when the TPer does not say.
  qor_status_t dataStoreSize(QorTcgSession& session, uint32_t& size);
  qor_status_t prepareDataStoreRowsPayload(QorTcgBuffer& cmd);
  qor_status_t parseDataStoreRowsResponse(QorTcgSession* session, QorTcgResponse& response, uint32_t& rows);
  // The table bytes one Get or Set carries under the TPer's sizes; 0 when
  // they leave no room.
  uint32_t dataStoreChunk() const;
  // SL, one non-empty byte string (into out, named "TCG Datastore table"),
  // EL, EOD; code 188 otherwise.
  qor_status_t parseDataStoreResponse(QorTcgSession* session, QorTcgResponse& response, QorLogBuffer& out);

  // ---- MSID, revert ----
  qor_status_t readMsidPin(QorTcgSession* session, QorBuffer& out);
  // The MSID's bytes as they are; code 189 for an empty MSID.
  qor_status_t readMsidPin(std::string& pin);
  qor_status_t prepareMsidPinQueryPayload(QorTcgBuffer& cmd);
  qor_status_t parseMsidPinQueryResponse(QorTcgSession* session, QorTcgResponse& response, QorBuffer& out);
  qor_status_t prepareRevertPayload(QorTcgBuffer& cmd);
  qor_status_t parseRevertResponse(QorTcgSession* session, QorTcgResponse& response);

  // ---- Properties, Level 0 report, ports ----
  qor_status_t prepareTPerPropQueryPayload(QorTcgBuffer& cmd);
  qor_status_t parseTPerPropQueryResponse(QorTcgSession* session, QorTcgResponse& response,
                                          QorDevGenData<_QorDataItem>& out);
  void addDiscovery0Prop(QorTcgLevel0FeatureDesc* desc, QorDevGenData<_QorDiscovery0Feature*>& out);
  qor_status_t prepareGetLogicalPortSetting(QorTcgBuffer& cmd, uint32_t port);
  qor_status_t parseGetLogicalPortSetting(QorTcgSession* session, QorTcgResponse& response, bool& portLocked,
                                          bool& lockOnReset);
  qor_status_t prepareChangeLogicalPortSetting(QorTcgBuffer& cmd, uint32_t port, bool setPortLocked, bool portLocked,
                                               bool setLockOnReset, bool lockOnReset);
  // Code 83 when Locking is unsupported, the drive has no Logical Port
  // Settings feature or (get) the port is not listed; code 35 for an
  // unlisted port to change.
  qor_status_t checkPort(uint32_t port, bool change);

  QorTcgLevel0DiscoveryData m_discoveryData;
  QorTcgLevel0SscFeatureDesc* m_sscFeatureDesc = nullptr;
  // This device as the command set its sessions run over.
  QorTcgCmdSet* m_cmdSet = this;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg
