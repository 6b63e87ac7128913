// One session with a Security Provider of the drive: StartSession and the
// TPer's SyncSession, Authenticate, the method calls of an operation and End
// of Session; and the check of every reply's method status.
//
// A session belongs to one operation on one thread. The latest failing
// method status is recorded twice: in the TCG device the session runs on
// (what a command reports about its own drive) and process-wide (what
// `lastTcgFailure` answers).
//
// Passwords are sent as they are given and never logged.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_buffer.h"
#include "devlib/tcg/qorlib_tcg_buffer.h"
#include "devlib/tcg/qorlib_tcg_cmdset.h"
#include "devlib/tcg/qorlib_tcg_response.h"
#include "devlib/tcg/qorlib_tcg_uid.h"

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgSession {
 public:
  // The security protocol of session traffic.
  static constexpr uint8_t kProtocol = 0x01;

  // Throws code 43 when cmdSet is null.
  explicit QorTcgSession(QorTcgCmdSet*& cmdSet);
  QorTcgSession(const QorTcgSession&) = delete;
  QorTcgSession& operator=(const QorTcgSession&) = delete;
  // Ends an open session (its result is not reported).
  virtual ~QorTcgSession();

  // Opens a session on sp as the authority given by its 8 UID bytes, or by
  // its row (kQorTcgNoAuthority: none, which takes no password). On an
  // Enterprise device the password is proven by Authenticate after the
  // session is open; on others it is the StartSession's HostChallenge. An
  // open session returns 0 and sends nothing. Code 25 for a bad SP or
  // authority or an authority other than Anybody without a password (which
  // would open an Anybody session under its name), 177 when the TPer does
  // not open the session, 176 when the Enterprise authentication fails (the
  // session is ended again).
  qor_status_t start(_QorTcgUid sp, bool write, QorBuffer& authority, const std::string& password);
  qor_status_t start(_QorTcgUid sp, bool write, unsigned authority, const std::string& password);
  // ThisSP.Authenticate inside the session: code 176 unless the TPer
  // answers true.
  qor_status_t authenticate(QorBuffer& authority, const std::string& password);
  qor_status_t authenticate(unsigned authority, const std::string& password);
  // End of Session: 0 and nothing sent when closed; code 178 when the TPer
  // does not answer End of Session (the session stays open).
  qor_status_t end();
  // Forgets the session without telling the TPer.
  void invalidateSession() { open_ = false; }

  // Frames command with the session's numbers and the device's ComID,
  // sends it and receives the reply (waiting while the TPer is not ready).
  // The IF-SEND carries the ComPacket's whole 512-byte blocks; code 6 and
  // nothing sent when they exceed the TPer's MaxComPacketSize.
  qor_status_t sendTcgCmd(uint8_t protocol, QorTcgBuffer& command, QorTcgResponse& reply);
  // Code 1 when a header of the reply is empty or its method status is not
  // 0 (the status is recorded).
  qor_status_t validateTcgResponse(QorTcgResponse& reply);

  uint32_t getTSN() const { return tsn_; }
  uint32_t getHSN() const { return hsn_; }
  bool isOpen() const { return open_; }

  // The latest failing method status of the process and its name.
  static uint8_t lastTcgFailure(std::string& text);
  static qor_status_t getMethodStream(_QorTcgMethod method, QorBuffer& out);
  static qor_status_t getUidStream(_QorTcgUid uid, QorBuffer& out);

 private:
  qor_status_t startSession(_QorTcgUid sp, bool write, QorBuffer& authority, const std::string& password);
  qor_status_t prepareStartSession(QorBuffer& sp, QorBuffer& authority, bool write, const std::string& password,
                                   QorTcgBuffer& command);
  qor_status_t parseSyncSessionResponse(QorTcgResponse& reply);
  qor_status_t prepareAuthSession(QorBuffer& invoker, QorBuffer& authority, const std::string& password,
                                  QorTcgBuffer& command);
  qor_status_t parseAuthSessionResponse(QorTcgResponse& reply);
  bool enterprise();

  QorTcgCmdSet*& cmdSet_;
  bool open_ = false;
  uint32_t hsn_ = 0;
  uint32_t tsn_ = 0;
  uint32_t hostSessionId_ = 0;  // of the latest StartSession, which SyncSession echoes
};

}  // namespace DezozuDevlib::DezozuDevlibTcg
