// Enterprise bands: a band's row of the Locking table read as items,
// configured, reset and locked as its BandMaster, and erased as
// EraseMaster. Columns go by name; a reply may hold columns this library
// does not know, which are kept as nameless items.
#include <memory>

#include "devlib/qorlib_ascfield.h"
#include "devlib/tcg/qorlib_tcg_entdev.h"
#include "devlib/tcg/qorlib_tcg_locking_cells.h"
#include "devlib/tcg/qorlib_tcg_reply_reader.h"

// Runs operations on Enterprise bands and turns the Get reply into data items. An operation first
// passes gate() and defaultPassword(), then opens a session on the Locking SP, as the band's own
// BandMaster or as EraseMaster, and inside it has a payload built, sent and its reply checked. The
// band number is mapped to a row UID while the payload is built, separately from the authority UID
// used to open the session. Failures travel as status words, and exceptions such as those the
// token writer throws are met by guarded(). Reading a band's media encryption key is answered with
// code 83.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {

// ---- Payloads ----

qor_status_t QorTcgEnterpriseDev::startBandCall(QorTcgData& data, uint16_t band, _QorTcgMethod method) {
  QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
  // The row UID is resolved before the first token, so a band without one leaves the payload as it
  // was.
  if (qor_status_t status = getLockingRangeUid(band, row)) return status;
  data.addMethodCall(row, method);
  return 0;
}

qor_status_t QorTcgEnterpriseDev::prepareGetLockingRangePropPayload(QorTcgBuffer& cmd, uint16_t band) {
  return guarded([&]() -> qor_status_t {
    QorBuffer row(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // Needs the bare row UID, not an opened call, because prepareGetRowPayload() is given the row
    // itself; hence no startBandCall() here.
    if (qor_status_t status = getLockingRangeUid(band, row)) return status;
    return prepareGetRowPayload(cmd, row);
  });
}

qor_status_t QorTcgEnterpriseDev::prepareLockingRangeInitPayload(QorTcgBuffer& cmd, uint16_t band, uint64_t firstLba,
                                                                 uint64_t lastLba, bool readLockEnabled,
                                                                 bool writeLockEnabled, bool reset) {
  // The first callback opens the call on the band's row and can return a status. The second writes
  // the cells and returns nothing, so a failure in it, such as a full payload, can come out only
  // as an exception.
  return prepareSetRowPayload(
      cmd, [&](QorTcgData& data) { return startBandCall(data, band, TCG_METHOD_ESET); },
      [&](QorTcgData& data) {
        qorTcgWriteRangeConfig(data, qorTcgNamedColumn, band, firstLba, lastLba, readLockEnabled, writeLockEnabled,
                               reset);
      });
}

qor_status_t QorTcgEnterpriseDev::prepareRangeLockPayload(QorTcgBuffer& cmd, uint16_t band,
                                                          const std::vector<_QorTcgLockAcs>& locks) {
  // Same shape as the range setup, but only the lock cells are written, so the band's bounds are
  // not part of this call.
  return prepareSetRowPayload(
      cmd, [&](QorTcgData& data) { return startBandCall(data, band, TCG_METHOD_ESET); },
      [&](QorTcgData& data) { qorTcgWriteLockStates(data, qorTcgNamedColumn, locks); });
}

qor_status_t QorTcgEnterpriseDev::prepareEraseRangePayload(QorTcgBuffer& cmd, uint16_t band) {
  return guarded([&]() -> qor_status_t {
    QorTcgData& data = cmd.getData();
    if (qor_status_t status = startBandCall(data, band, TCG_METHOD_ERASE)) return status;
    // Erase takes no arguments, but a method call still needs its parameter list, so an empty one
    // (F0 F1) is sent.
    data.addSL();
    data.addEL();
    return 0;
  });
}

qor_status_t QorTcgEnterpriseDev::prepareReadMediaEncKeyPayload(QorTcgBuffer&, uint16_t) { return QOR_LIB_STATUS(83); }

// ---- Replies ----

// [[[name = value, ...]]]: the row one list deeper than a Core Get gives it.
qor_status_t QorTcgEnterpriseDev::parseGetLockingRangePropResponse(QorTcgSession* session, QorTcgResponse& response,
                                                                   std::vector<_QorDataItem>& out) {
  const qor_status_t kFailed = QOR_LIB_STATUS(186);
  // The null test must come first, as the session does the validation. A validation failure is
  // reported as code 186, not with its own status, and the reader below is given the same code.
  if (session == nullptr || session->validateTcgResponse(response) != 0) return kFailed;
  QorTcgReplyReader reader(response, kFailed);
  // A row with one column arrives as SL SL SL SN name value EN EL EL EL EOD; these are the three
  // opening lists.
  for (_QorTcgTokens kind : {TCG_TOKEN_SL, TCG_TOKEN_SL, TCG_TOKEN_SL})
    if (qor_status_t status = reader.expect(kind)) return status;
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  std::unique_ptr<QorTcgToken> atom;
  while (true) {
    if (qor_status_t status = reader.next(kind, atom)) return status;
    // Start Name opens another column; any other token ends the row. That token has already been
    // consumed, so it is judged after the loop and not read again.
    if (kind != TCG_TOKEN_SN) break;
    std::unique_ptr<QorTcgToken> name;
    if (qor_status_t status = reader.expectBytes(name)) return status;
    _QorDataItem item;
    if (name->getLength() != 0) {
      // The name is trimmed before the lookup, so padding around it does not hide a known column.
      const QorTcgLockingColumn* column =
          qorTcgLockingColumnNamed(QorBufAscStr::trimmedText(name->getBuffer(), name->getLength()));
      if (column != nullptr) {
        // Whichever branch runs must leave the reader just before End Name, which is expected
        // right after. The skipping branch overwrites kind, which is harmless because the next
        // turn reads it afresh.
        if (qor_status_t status = qorTcgReadLockingCell(reader, *column, item)) return status;
      } else if (qor_status_t status = reader.next(kind, atom)) {
        // A column this library does not know: its value is passed over.
        return status;
      }
    }
    if (qor_status_t status = reader.expect(TCG_TOKEN_EN)) return status;
    // Items are appended in reply order and out is not cleared first. If a later token fails, the
    // items already read stay in out, so a caller should use them only when the status is 0.
    out.push_back(std::move(item));
  }
  // This is the first of the three closing lists, which is why only two more are expected before
  // End of Data.
  if (kind != TCG_TOKEN_EL) return kFailed;
  for (_QorTcgTokens closing : {TCG_TOKEN_EL, TCG_TOKEN_EL, TCG_TOKEN_EOD})
    if (qor_status_t status = reader.expect(closing)) return status;
  return 0;
}

qor_status_t QorTcgEnterpriseDev::parseReadMediaEncKeyResponse(QorTcgSession*, QorTcgResponse&, QorBuffer&) {
  return QOR_LIB_STATUS(83);
}

qor_status_t QorTcgEnterpriseDev::readRangeMediaEncKey(QorTcgSession&, uint16_t band, QorBuffer&) {
  return guarded([&]() -> qor_status_t {
    QorTcgBuffer command(QorTcgBuffer::kDefaultSize);
    // The builder's code 83 is the result; no command is sent and the session is not used.
    return prepareReadMediaEncKeyPayload(command, band);
  });
}

// ---- Operations ----

qor_status_t QorTcgEnterpriseDev::asBandMaster(uint16_t n, const std::string& password, const Body& body) {
  return guarded([&]() -> qor_status_t {
    QorBuffer authority(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // The authority is looked up before the session is opened, so a number without a BandMaster
    // fails without starting one.
    if (qor_status_t status = getBandUid(n, authority)) return status;
    return inSession(TCG_UID_ENT_LOCKING_SP, authority, password, body);
  });
}

qor_status_t QorTcgEnterpriseDev::getLockingRangeProps(uint16_t range, std::vector<_QorDataItem>& out,
                                                       std::string password) {
  if (qor_status_t status = gate(true)) return status;
  // The password is a by-value copy, so whatever defaultPassword() does to it stays within this
  // call. It has to run before the session, which authenticates with that copy.
  if (qor_status_t status = defaultPassword(password)) return status;
  // The range number plays two parts: it picks the BandMaster to authenticate as and the row to
  // read. Band 3 is thus read as BandMaster 3.
  return asBandMaster(range, password, [&](QorTcgSession& session) {
    return callMethod(
        session, [&](QorTcgBuffer& cmd) { return prepareGetLockingRangePropPayload(cmd, range); },
        [&](QorTcgSession& s, QorTcgResponse& reply) { return parseGetLockingRangePropResponse(&s, reply, out); });
  });
}

qor_status_t QorTcgEnterpriseDev::setRangeLock(uint16_t range, std::vector<_QorTcgLockAcs>& locks,
                                               std::string password, uint16_t) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  // The user argument is unnamed and ignored: the lock state is set as the band's BandMaster
  // whichever user the caller passes.
  return asBandMaster(range, password, [&](QorTcgSession& session) {
    return callGeneric(
        session, [&](QorTcgBuffer& cmd) { return prepareRangeLockPayload(cmd, range, locks); }, true);
  });
}

qor_status_t QorTcgEnterpriseDev::doRangeInit(uint16_t range, uint64_t firstLba, uint64_t lastLba,
                                              std::string password, bool, bool readLockEnabled,
                                              bool writeLockEnabled, bool reset) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  // The unnamed bool has no effect here; reset is handed on unchanged to the range writer, so both
  // uses share this one path.
  return asBandMaster(range, password, [&](QorTcgSession& session) {
    return callGeneric(
        session,
        [&](QorTcgBuffer& cmd) {
          return prepareLockingRangeInitPayload(cmd, range, firstLba, lastLba, readLockEnabled, writeLockEnabled,
                                                reset);
        },
        true);
  });
}

// The band UID is formed while the payload is built, inside the session.
qor_status_t QorTcgEnterpriseDev::eraseLockingRange(uint16_t range, std::string password) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return guarded([&] {
    // One EraseMaster authority serves every band, so there is no authority to look up and range
    // only selects the row to erase.
    return inSession(TCG_UID_ENT_LOCKING_SP, TCG_UID_ERASEMASTER, password, [&](QorTcgSession& session) {
      return callGeneric(session, [&](QorTcgBuffer& cmd) { return prepareEraseRangePayload(cmd, range); });
    });
  });
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
