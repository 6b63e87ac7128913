// Opal and Pyrite locking ranges: a range's row of the Locking table read
// as items, configured, reset and locked, and its media key regenerated.
#include <memory>

#include "devlib/tcg/qorlib_tcg_locking_cells.h"
#include "devlib/tcg/qorlib_tcg_opaldev.h"
#include "devlib/tcg/qorlib_tcg_reply_reader.h"

// Works on rows of the Locking table, one per range, with range 0 as the global one. Public
// operations pass gate and defaultPassword, then open a Locking SP session as Admin1, or as a user
// when setRangeLock is given one. Payload builders start with startRangeCall, which turns the
// range number into a row UID, and so a bad range shows up only once the session is open. Replies
// are walked token by token, and any departure from the expected nesting fails the call. Erasing
// chains two calls in one session: the range's key UID is read, then GenKey is called on it.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// An exclusive bound: ranges 0 to 1023 are accepted.
constexpr uint16_t kRangeCount = 1024;
constexpr uint8_t kStartColumn = 3, kEndColumn = 4, kValues = 1, kActiveKey = 10;

// Writes one name and value pair. A tiny atom holds unsigned values up to 63 only; the column
// numbers passed in this code reach 10 at most, but a larger value would need another atom size.
void addTiny(QorTcgData& data, uint8_t column, uint64_t value) {
  data.addSN(column);
  data.addNum(value, QorTcgData::TCG_ATOM_TINY);
  data.addEN();
}

}  // namespace

// ---- UIDs ----

qor_status_t QorTcgOpalDev::getLockingRangeUid(uint16_t range, QorBuffer& out) {
  if (range >= kRangeCount || out.getLength() != kQorTcgUidLength) return QOR_LIB_STATUS(35);
  return qorTcgNumberedUid(QorTcgNumbered::LockingRange, range, out);
}

// Chooses the ACE that governs changing a range's read lock or write lock. Any type other than
// TCG_ACS_READ selects the write one.
qor_status_t QorTcgOpalDev::getRangeSetLockedUid(uint16_t range, _QorTcgAcsType type, QorBuffer& out) {
  if (range >= kRangeCount || out.getLength() != kQorTcgUidLength) return QOR_LIB_STATUS(35);
  return qorTcgNumberedUid(type == TCG_ACS_READ ? QorTcgNumbered::AceRdLocked : QorTcgNumbered::AceWrLocked, range,
                           out);
}

// ---- Payloads ----

qor_status_t QorTcgOpalDev::startRangeCall(QorTcgData& data, uint16_t range, _QorTcgMethod method) {
  // The range is resolved before anything is written, so a refused number leaves data without a
  // half-built call. Callers must return the status at once instead of adding their parameters.
  QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
  if (qor_status_t status = getLockingRangeUid(range, row)) return status;
  data.addMethodCall(row, method);
  return 0;
}

// Both bounds are inclusive: first 3 and last 8 ask for six columns, and equal bounds ask for one.
qor_status_t QorTcgOpalDev::prepareGetLockingRangePropPayload(QorTcgBuffer& cmd, uint16_t range, uint8_t first,
                                                              uint8_t last) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    if (qor_status_t status = startRangeCall(data, range, TCG_METHOD_GET)) return status;
    data.addSL();
    data.addSL();
    addTiny(data, kStartColumn, first);
    addTiny(data, kEndColumn, last);
    data.addEL();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgOpalDev::prepareLockingRangeInitPayload(QorTcgBuffer& cmd, uint16_t range, uint64_t firstLba,
                                                           uint64_t lastLba, bool readLockEnabled,
                                                           bool writeLockEnabled, bool reset) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    if (qor_status_t status = startRangeCall(data, range, TCG_METHOD_SET)) return status;
    data.addSL();
    data.addSN(kValues);
    data.addSL();
    // The helper fills the inner Values list, so it may add only complete column pairs between the
    // SL and EL around it. qorTcgNumberedColumn is passed in so that columns are named by number.
    qorTcgWriteRangeConfig(data, qorTcgNumberedColumn, range, firstLba, lastLba, readLockEnabled, writeLockEnabled,
                           reset);
    data.addEL();
    data.addEN();
    data.addEL();
    return 0;
  });
}

// The lock states in the list travel in one Set on the range's row, so they are changed by a
// single method call and share one reply status.
qor_status_t QorTcgOpalDev::prepareRangeLockPayload(QorTcgBuffer& cmd, uint16_t range,
                                                    const std::vector<_QorTcgLockAcs>& locks) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    if (qor_status_t status = startRangeCall(data, range, TCG_METHOD_SET)) return status;
    data.addSL();
    data.addSN(kValues);
    data.addSL();
    qorTcgWriteLockStates(data, qorTcgNumberedColumn, locks);
    data.addEL();
    data.addEN();
    data.addEL();
    return 0;
  });
}

// Column 10 holds the UID of the range's active key object, not key material. That UID is what
// prepareLockingRangeErasePayload needs as its target.
qor_status_t QorTcgOpalDev::prepareReadMediaEncKeyPayload(QorTcgBuffer& cmd, uint16_t range) {
  return prepareGetLockingRangePropPayload(cmd, range, kActiveKey, kActiveKey);
}

// GenKey is called on the key object itself, not on the range's row, so key has to be the UID read
// from the device. The empty parameter list is still required.
qor_status_t QorTcgOpalDev::prepareLockingRangeErasePayload(QorTcgBuffer& cmd, const QorBuffer& key) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    data.addMethodCall(key, TCG_METHOD_GENKEY);
    data.addSL();
    data.addEL();
    return 0;
  });
}

// ---- Replies ----

qor_status_t QorTcgOpalDev::parseGetLockingRangePropResponse(QorTcgSession* session, QorTcgResponse& response,
                                                             std::vector<_QorDataItem>& out) {
  // Items are appended to out, which is not cleared; getLockingRangeProps relies on this to gather
  // several replies. When a later cell fails, the items already read stay in out, so callers must
  // go by the status.
  const qor_status_t kFailed = QOR_LIB_STATUS(186);
  if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
  QorTcgReplyReader reader(response, kFailed);
  for (_QorTcgTokens kind : {TCG_TOKEN_SL, TCG_TOKEN_SL})
    if (qor_status_t status = reader.expect(kind)) return status;
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  std::unique_ptr<QorTcgToken> atom;
  while (true) {
    if (qor_status_t status = reader.next(kind, atom)) return status;
    // Each SN opens another cell and the first other token ends the row. A reply of SL SL EL EL
    // EOD is thus valid and adds no items.
    if (kind != TCG_TOKEN_SN) break;
    uint64_t column = 0;
    if (qor_status_t status = reader.expectInt(column)) return status;
    std::span<const QorTcgLockingColumn> columns = qorTcgLockingColumns();
    // The column number comes from the device and is used as an index into the table, so it must
    // be checked before the lookup.
    if (column >= columns.size()) return kFailed;
    _QorDataItem item;
    if (qor_status_t status = qorTcgReadLockingCell(reader, columns[column], item)) return status;
    if (qor_status_t status = reader.expect(TCG_TOKEN_EN)) return status;
    out.push_back(std::move(item));
  }
  // The loop has already consumed the token that ended it. It must be the EL of the inner list,
  // which leaves one EL and the EOD to check.
  if (kind != TCG_TOKEN_EL) return kFailed;
  for (_QorTcgTokens closing : {TCG_TOKEN_EL, TCG_TOKEN_EOD})
    if (qor_status_t status = reader.expect(closing)) return status;
  return 0;
}

qor_status_t QorTcgOpalDev::parseReadMediaEncKeyResponse(QorTcgSession* session, QorTcgResponse& response,
                                                         QorBuffer& key) {
  const qor_status_t kFailed = QOR_LIB_STATUS(186);
  if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
  QorTcgReplyReader reader(response, kFailed);
  for (_QorTcgTokens kind : {TCG_TOKEN_SL, TCG_TOKEN_SL, TCG_TOKEN_SN})
    if (qor_status_t status = reader.expect(kind)) return status;
  uint64_t column = 0;
  if (qor_status_t status = reader.expectInt(column)) return status;
  if (column != kActiveKey) return kFailed;
  std::unique_ptr<QorTcgToken> uid;
  if (qor_status_t status = reader.expectBytes(uid)) return status;
  // The UID must be exactly 8 bytes, while the caller's buffer may be larger. The copy waits until
  // the closing tokens have matched, so a malformed reply leaves key unchanged.
  if (uid->getLength() != kQorTcgUidLength || key.getLength() < kQorTcgUidLength) return kFailed;
  for (_QorTcgTokens kind : {TCG_TOKEN_EN, TCG_TOKEN_EL, TCG_TOKEN_EL, TCG_TOKEN_EOD})
    if (qor_status_t status = reader.expect(kind)) return status;
  return key.copyData(uid->getBuffer(), kQorTcgUidLength, 0);
}

// ---- Operations ----

// A range's row has more columns than this library reads (NextKey,
// ReEncryptState and on), so the Get names the columns it wants: the range
// and its locks in one block, which the row must give, and each of the
// others alone, which a TPer may keep to itself (a refused one is left out).
qor_status_t QorTcgOpalDev::getLockingRangeProps(uint16_t range, std::vector<_QorDataItem>& out,
                                                 std::string password) {
  struct Block {
    uint8_t first, last;
    bool required;
  };
  // Blocks run in ascending column order, so the items do too. Only 3 to 8 is required; each
  // optional column has a Get of its own so that refusing one does not cost the others.
  static const Block kBlocks[] = {{0, 0, false}, {1, 1, false}, {2, 2, false},
                                  {3, 8, true},  {9, 9, false}, {10, 10, false}};
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return asAdmin1(password, [&](QorTcgSession& session) -> qor_status_t {
    for (const Block& block : kBlocks) {
      qor_status_t status = callMethod(
          session, [&](QorTcgBuffer& cmd) { return prepareGetLockingRangePropPayload(cmd, range, block.first, block.last); },
          [&](QorTcgSession& s, QorTcgResponse& reply) -> qor_status_t {
            uint8_t method = reply.getMethodStatus();
            // Only an optional block with a real refusal status is skipped. If column 2 is
            // refused, the callback returns 0 and the loop goes on to columns 3 to 8. Statuses 0
            // and 0xFF go to the parser, as does any reply for the required block.
            if (!block.required && method != 0 && method != 0xFF) {
              s.validateTcgResponse(reply);  // recorded, and passed over
              return 0;
            }
            return parseGetLockingRangePropResponse(&s, reply, out);
          });
      if (status != 0) return status;
    }
    return 0;
  });
}

qor_status_t QorTcgOpalDev::setRangeLock(uint16_t range, std::vector<_QorTcgLockAcs>& locks, std::string password,
                                         uint16_t user) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return guarded([&]() -> qor_status_t {
    QorBuffer authority(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // User 0 means Admin1 and n means User n; password must belong to the authority chosen.
    // getUserUid refuses 0 itself, so that case has to be handled first.
    qor_status_t status = user == 0 ? qorTcgUidStream(TCG_UID_ADMIN1, authority) : getUserUid(user, authority);
    if (status != 0) return status;
    return inLockingSp(authority, password, [&](QorTcgSession& session) {
      return callGeneric(session, [&](QorTcgBuffer& cmd) { return prepareRangeLockPayload(cmd, range, locks); });
    });
  });
}

// Writes the range's bounds and lock enables in one Set as Admin1. The unnamed flag is ignored.
qor_status_t QorTcgOpalDev::doRangeInit(uint16_t range, uint64_t firstLba, uint64_t lastLba, std::string password,
                                        bool, bool readLockEnabled, bool writeLockEnabled, bool reset) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return asAdmin1(password, [&](QorTcgSession& session) {
    return callGeneric(session, [&](QorTcgBuffer& cmd) {
      return prepareLockingRangeInitPayload(cmd, range, firstLba, lastLba, readLockEnabled, writeLockEnabled,
                                            reset);
    });
  });
}

// The caller supplies an open Locking SP session whose authority may read the range's row. key
// must have room for 8 bytes.
qor_status_t QorTcgOpalDev::readRangeMediaEncKey(QorTcgSession& session, uint16_t range, QorBuffer& key) {
  return callMethod(
      session, [&](QorTcgBuffer& cmd) { return prepareReadMediaEncKeyPayload(cmd, range); },
      [&](QorTcgSession& s, QorTcgResponse& reply) { return parseReadMediaEncKeyResponse(&s, reply, key); });
}

qor_status_t QorTcgOpalDev::secEraseRange(QorTcgSession& session, uint16_t range) {
  return guarded([&]() -> qor_status_t {
    QorBuffer key(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // The key UID is asked for on each erase instead of being worked out from the range number. If
    // the read fails, GenKey is not sent and the range keeps its key.
    if (qor_status_t status = readRangeMediaEncKey(session, range, key)) return status;
    return callGeneric(session, [&](QorTcgBuffer& cmd) { return prepareLockingRangeErasePayload(cmd, key); });
  });
}

// Destroys the range's data without overwriting it: once the media key has been regenerated, what
// was encrypted under the old key can no longer be decrypted.
qor_status_t QorTcgOpalDev::eraseLockingRange(uint16_t range, std::string password) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return asAdmin1(password, [&](QorTcgSession& session) { return secEraseRange(session, range); });
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
