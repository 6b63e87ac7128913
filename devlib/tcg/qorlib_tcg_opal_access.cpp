// Opal and Pyrite access control: who may read and write the DataStore, and
// who may change a locking range's lock states. Each is an ACE whose
// BooleanExpr is set to the OR of the authorities of an access list.
#include "devlib/tcg/qorlib_tcg_opaldev.h"

// Replaces the access expressions of DataStore and locking-range ACEs with new sets of
// authorities. The public calls run their checks, settle the password and work in an Admin1
// session, where each ACE to change gets its own generic call. The payload builders find the ACE's
// UID, turn user numbers into authority UIDs and encode them as one expression. Each write
// replaces the whole expression, so a caller must pass every authority that is to keep access. The
// first failing status ends the work, and nothing here undoes an ACE already written.
#define QOR_STATUS_UNIT "qorlib_tcgdev"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

constexpr uint8_t kBooleanExprColumn = 3;
// Half-UIDs of a BooleanExpr's elements (TCG Core): an authority reference
// and a boolean operator, whose value 1 is OR.
constexpr unsigned char kAuthorityRef[] = {0x00, 0x00, 0x0C, 0x05};
constexpr unsigned char kBooleanAce[] = {0x00, 0x00, 0x04, 0x0E};
constexpr uint8_t kOr = 1;

}  // namespace

// ---- Authorities of access lists ----

qor_status_t QorTcgOpalDev::dataStoreAuthorities(const std::vector<_QorTcgUserAcs>& list, UidList& out) {
  // Entry number 0 stands for Admin1 and any other number for that user, so 0, 3 yields Admin1
  // then User3. UIDs are appended to out, which keeps the earlier ones if a later lookup fails.
  for (const _QorTcgUserAcs& entry : list) {
    QorBuffer uid(kQorTcgUidLength, QOR_BIG_ENDIAN);
    qor_status_t status = entry.number == 0 ? getAdminUid(1, uid) : getUserUid(entry.number, uid);
    if (status != 0) return status;
    UidBytes& bytes = out.emplace_back();
    std::copy_n(uid.getBuffer(), kQorTcgUidLength, bytes.begin());
  }
  return 0;
}

qor_status_t QorTcgOpalDev::rangeAuthorities(const std::vector<_QorTcgUserAcs>& list, UidList& out) {
  for (const _QorTcgUserAcs& entry : list) {
    // Unlike dataStoreAuthorities, this skips number 0 instead of mapping it to Admin1, so a list
    // of zeros alone succeeds and appends nothing.
    if (entry.number == 0) continue;
    QorBuffer uid(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = getUserUid(entry.number, uid)) return status;
    UidBytes& bytes = out.emplace_back();
    std::copy_n(uid.getBuffer(), kQorTcgUidLength, bytes.begin());
  }
  return 0;
}

// ---- Payloads ----

// The expression in postfix form: a, b, OR, c, OR...
qor_status_t QorTcgOpalDev::prepareAcePayload(QorTcgBuffer& cmd, const QorBuffer& ace, const UidList& authorities) {
  return prepareSetCellPayload(cmd, ace, kBooleanExprColumn, [&](QorTcgData& data) {
    data.addSL();
    // Three authorities a, b, c come out as a, b, OR, c, OR: one operator fewer than operands. A
    // single authority stands alone, and an empty list gives an empty expression. Duplicates are
    // written as given.
    for (size_t i = 0; i < authorities.size(); ++i) {
      data.addSN(kAuthorityRef, sizeof kAuthorityRef);
      data.addStream(authorities[i].data(), kQorTcgUidLength);
      data.addEN();
      // A postfix OR joins the two operands before it, so none may follow the first authority.
      if (i == 0) continue;
      data.addSN(kBooleanAce, sizeof kBooleanAce);
      data.addNum(kOr, QorTcgData::TCG_ATOM_TINY);
      data.addEN();
    }
    data.addEL();
  });
}

qor_status_t QorTcgOpalDev::prepareDsTableAccessPayload(QorTcgBuffer& cmd, _QorTcgAcsType type,
                                                        const std::vector<_QorTcgUserAcs>& list) {
  return guarded([&]() -> qor_status_t {
    UidList authorities;
    if (qor_status_t status = dataStoreAuthorities(list, authorities)) return status;
    QorBuffer ace(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // Any type other than TCG_ACS_READ selects the row that governs writing.
    _QorTcgUid row = type == TCG_ACS_READ ? TCG_UID_ACE_DATASTORE_GET : TCG_UID_ACE_DATASTORE_SET;
    if (qor_status_t status = qorTcgUidStream(row, ace)) return status;
    return prepareAcePayload(cmd, ace, authorities);
  });
}

qor_status_t QorTcgOpalDev::prepareUserAccessPayload(QorTcgBuffer& cmd, uint16_t range, _QorTcgAcsType type,
                                                     const Resolve& resolve) {
  return guarded([&]() -> qor_status_t {
    QorBuffer ace(kQorTcgUidLength, QOR_BIG_ENDIAN);
    // The range's ACE is looked up first, so resolve does not run when that lookup fails.
    if (qor_status_t status = getRangeSetLockedUid(range, type, ace)) return status;
    UidList authorities;
    if (qor_status_t status = resolve(authorities)) return status;
    return prepareAcePayload(cmd, ace, authorities);
  });
}

// ---- DataStore ----

qor_status_t QorTcgOpalDev::setDataStoreAcs(std::vector<_QorTcgUserAcs>& getList, std::vector<_QorTcgUserAcs>& setList,
                                            bool forceGet, bool forceSet, std::string password) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return asAdmin1(password, [&](QorTcgSession& session) -> qor_status_t {
    // An empty list means leave this ACE alone unless its force flag is set; then an empty
    // expression is written. The write ACE goes first, and if it fails the read ACE is not
    // attempted.
    if (!setList.empty() || forceSet)
      if (qor_status_t status = callGeneric(
              session, [&](QorTcgBuffer& cmd) { return prepareDsTableAccessPayload(cmd, TCG_ACS_WRITE, setList); }))
        return status;
    if (!getList.empty() || forceGet)
      return callGeneric(
          session, [&](QorTcgBuffer& cmd) { return prepareDsTableAccessPayload(cmd, TCG_ACS_READ, getList); });
    return 0;
  });
}

// ---- Locking range lock states ----

qor_status_t QorTcgOpalDev::writeRangeAces(uint16_t range, const Resolve& read, const Resolve& write,
                                           std::string password) {
  if (qor_status_t status = gate(true)) return status;
  if (qor_status_t status = defaultPassword(password)) return status;
  return asAdmin1(password, [&](QorTcgSession& session) -> qor_status_t {
    // Read comes before write here. The pairs hold pointers, which avoids copying the callables;
    // both outlive the loop as the function's parameters.
    for (const auto& ace : {std::pair{TCG_ACS_READ, &read}, std::pair{TCG_ACS_WRITE, &write}}) {
      // An empty Resolve marks an ACE to leave unchanged. With both empty the session work still
      // runs but sends no call.
      if (!*ace.second) continue;
      qor_status_t status = callGeneric(
          session, [&](QorTcgBuffer& cmd) { return prepareUserAccessPayload(cmd, range, ace.first, *ace.second); });
      if (status != 0) return status;
    }
    return 0;
  });
}

qor_status_t QorTcgOpalDev::doRangeAcsSet(uint16_t range, std::vector<_QorTcgUserAcs>& readList,
                                          std::vector<_QorTcgUserAcs>& writeList, std::string password) {
  // A Resolve left unset tells writeRangeAces to skip that ACE, so an empty list changes nothing.
  // The lambdas capture the lists by reference and must therefore run before this function
  // returns.
  Resolve read, write;
  if (!readList.empty()) read = [&](UidList& out) { return rangeAuthorities(readList, out); };
  if (!writeList.empty()) write = [&](UidList& out) { return rangeAuthorities(writeList, out); };
  return writeRangeAces(range, read, write, std::move(password));
}

// Revoking does not remove single users: it sets the chosen ACE to Admin1 alone. The two unnamed
// flags have no effect.
qor_status_t QorTcgOpalDev::doRangeAcsRevoke(uint16_t range, bool, bool read, bool, bool write,
                                             std::string password) {
  Resolve adminOnly = [&](UidList& out) {
    // Number 0 becomes Admin1 only through dataStoreAuthorities; rangeAuthorities would skip it
    // and leave the expression empty.
    std::vector<_QorTcgUserAcs> admin1 = {{0, 0}};
    return dataStoreAuthorities(admin1, out);
  };
  // With read true and write false, only the read ACE is rewritten, as the empty Resolve makes
  // writeRangeAces pass over the other.
  return writeRangeAces(range, read ? adminOnly : Resolve(), write ? adminOnly : Resolve(), std::move(password));
}

qor_status_t QorTcgOpalDev::revokeLockingRangeAccess(uint16_t range, bool read, bool write, std::string password) {
  return doRangeAcsRevoke(range, false, read, false, write, std::move(password));
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
