// The Locking SP of the simulated TPers: its factory state, the Locking
// table's cells and who may change them (Opal Admins and ACEs, or a band's
// own BandMaster), ACE expressions, and the DataStore, Activate, GenKey,
// RevertSP and Erase methods.
#include "sim/sim_tper_locking.h"

#include <algorithm>

namespace QordexSim {
namespace {

// Masks the low 16 bits of a UID, where the Opal rows and the members of an authority class carry
// their number.
constexpr uint64_t kLowWord = 0xFFFF;
// BooleanExpr elements: Half-UIDs of an authority reference and of a
// boolean operator (0 AND, 1 OR).
const Bytes kAuthorityRef = {0x00, 0x00, 0x0C, 0x05};
// Comes with a Uint operand, kAnd or kOr, while kAuthorityRef comes with an 8-byte UID.
const Bytes kBooleanAce = {0x00, 0x00, 0x04, 0x0E};
constexpr uint64_t kAnd = 0, kOr = 1;

// Locking table columns.
constexpr uint64_t kUid = 0, kName = 1, kCommonName = 2, kRangeStart = 3, kRangeLength = 4, kReadLockEnabled = 5,
                   kWriteLockEnabled = 6, kReadLocked = 7, kWriteLocked = 8, kLockOnReset = 9, kActiveKey = 10,
                   kNextKey = 11, kReEncryptState = 12, kReEncryptRequest = 13;
// A range that is not being re-encrypted.
constexpr uint64_t kReEncryptIdle = 1;
// DataStore Get's cell block rows, Set's Where and Values; the Enterprise
// form names the rows.
constexpr uint64_t kStartRow = 1, kEndRow = 2, kWhere = 0, kValues = 1;
// Names that replace kStartRow and kEndRow on an Enterprise TPer; a number in their place is
// refused there, and so is a name on the others.
constexpr std::string_view kStartRowName = "startRow", kEndRowName = "endRow";

// Matches the exact UID only; class membership is left to refGrants.
bool proven(const SimTperSession& session, uint64_t authority) {
  return std::find(session.authorities.begin(), session.authorities.end(), authority) != session.authorities.end();
}

// An authority reference names one authority or, with a zero low word, a
// class whose members it grants.
bool refGrants(uint64_t ref, const SimTperSession& session) {
  // A reference ending in 0x0000 is also met by any proven authority with the same upper 48 bits:
  // one ending in 0x20000 is granted by 0x20001 but not by 0x30001. With a nonzero low word only
  // the exact match counts.
  if (proven(session, ref)) return true;
  if ((ref & kLowWord) != 0) return false;
  return std::any_of(session.authorities.begin(), session.authorities.end(),
                     [&](uint64_t a) { return (a & ~kLowWord) == ref && a != ref; });
}

bool isBit(const SimTcgValue& v) { return v.kind == SimTcgValue::Kind::Uint && v.number <= 1; }

// False for a null session, so simGenKey and simLockingRevertSp must call it before they read
// through the session pointer.
bool inLockingSp(const SimTper& tper, const SimTperSession* session) {
  return session != nullptr && !tper.enterprise() && session->sp == SimTcgUid::kLockingSp;
}

// A call on the TPer's own DataStore table, in a session of the SP that
// holds it.
bool onDataStore(const SimTper& tper, const SimTperSession* session, const SimTcgCall& call) {
  // A true result promises two things to the DataStore methods: session is not null, and the table
  // has at least one byte. simDataStoreGet needs the second for its size() - 1.
  uint64_t table = tper.enterprise() ? SimTcgUid::kEnterpriseDataStore : SimTcgUid::kDataStore;
  return session != nullptr && session->sp == tper.lockingSpUid() && call.invokingUid == table &&
         !tper.locking().dataStore.empty();
}

// Who writes the Enterprise DataStore: any BandMaster, or EraseMaster.
bool enterpriseDataStoreWriter(const SimTperSession& session) {
  for (unsigned n = 0; n < kSimEnterpriseBands; ++n)
    if (proven(session, SimTcgUid::kBandMaster0 + n)) return true;
  return proven(session, SimTcgUid::kEraseMaster);
}

// Who configures a range: an Admin of the Opal Locking SP, or the band's own
// BandMaster.
bool managesRange(const SimTper& tper, const SimTperSession& session, unsigned index) {
  // index matters only for Enterprise, where BandMaster n manages band n and no other. On the
  // other TPers an Admin manages every range.
  if (tper.enterprise())
    return session.sp == SimTcgUid::kEnterpriseLockingSp && proven(session, SimTcgUid::kBandMaster0 + index);
  return simIsLockingAdmin(session);
}

// Band n is Band0's row plus n.
uint64_t rangeUid(const SimTper& tper, unsigned range) {
  // Inverse of simBandOf for Enterprise and of simLockingRangeOf otherwise. Enterprise bands count
  // up from the global range's UID, while Opal ranges 1 and up sit under a base of their own;
  // changing one side means changing the other.
  if (tper.enterprise()) return SimTcgUid::kGlobalRange + range;
  return range == 0 ? SimTcgUid::kGlobalRange : SimTcgUid::kRangeBase | range;
}
// Inverse of simLockingKeyOf, with the same split between range 0 and the rest.
uint64_t keyUid(unsigned range) { return range == 0 ? SimTcgUid::kKeyGlobalRange : SimTcgUid::kKeyRangeBase | range; }

// An ACE that is not in the map grants nobody. The Enterprise factory state has no ACEs, so its
// methods must decide access without this function.
bool aceGrants(const SimTper& tper, uint64_t ace, const SimTperSession& session) {
  auto it = tper.locking().aces.find(ace);
  return it != tper.locking().aces.end() && simAceGrants(it->second, session);
}

}  // namespace

// Builds the state from the configuration alone. ranges is indexed by range number, with the
// global range at 0, hence the extra element for Opal. Each range gets its own ACE for read lock
// and for write lock, keyed by base plus range number, which is the key simLockingRangeWrite looks
// up.
SimLockingSpState simLockingSpFactory(const SimTperConfig& config) {
  SimLockingSpState state;
  state.dataStore.assign(config.dataStoreSize, 0);
  if (config.ssc == SimTcgSsc::Enterprise) {
    state.ranges.resize(kSimEnterpriseBands);
    return state;
  }
  state.ranges.resize(kSimOpalRanges + 1);
  // A single authority term is a complete expression; it names the class, so any one Admin
  // satisfies it.
  const SimAceExpr admins = {{SimAceTerm::Kind::Authority, SimTcgUid::kAdminsClass}};
  for (unsigned r = 0; r <= kSimOpalRanges; ++r) {
    state.aces[SimTcgUid::kAceRdLockedBase + r] = admins;
    state.aces[SimTcgUid::kAceWrLockedBase + r] = admins;
  }
  state.aces[SimTcgUid::kAceDataStoreGet] = admins;
  state.aces[SimTcgUid::kAceDataStoreSet] = admins;
  return state;
}

// Range number for an Opal Locking row: 0 for the global range, 1 to kSimOpalRanges for the
// others. Row 0 under the range base is refused, so the global range has just one UID.
std::optional<unsigned> simLockingRangeOf(uint64_t uid) {
  if (uid == SimTcgUid::kGlobalRange) return 0;
  unsigned n = unsigned(uid & kLowWord);
  if ((uid & ~kLowWord) == SimTcgUid::kRangeBase && n >= 1 && n <= kSimOpalRanges) return n;
  return std::nullopt;
}

// The same mapping for key objects, used by simGenKey to turn the invoking UID into a range
// number.
std::optional<unsigned> simLockingKeyOf(uint64_t uid) {
  if (uid == SimTcgUid::kKeyGlobalRange) return 0;
  unsigned n = unsigned(uid & kLowWord);
  if ((uid & ~kLowWord) == SimTcgUid::kKeyRangeBase && n >= 1 && n <= kSimOpalRanges) return n;
  return std::nullopt;
}

// The lower bound is tested first because the subtraction is unsigned: a smaller UID would wrap to
// a huge number. The first band shares its UID with the Opal global range, so callers have to
// check for Enterprise themselves.
std::optional<unsigned> simBandOf(uint64_t uid) {
  if (uid < SimTcgUid::kGlobalRange || uid - SimTcgUid::kGlobalRange >= kSimEnterpriseBands) return std::nullopt;
  return unsigned(uid - SimTcgUid::kGlobalRange);
}

// Evaluates the expression in postfix order on a stack: an authority pushes whether it is granted,
// an operator replaces the top two results by one. For A, B, And with only A proven, the stack
// goes [true], [true, false], [false] and access is denied; with Or it ends as [true].
bool simAceGrants(const SimAceExpr& expr, const SimTperSession& session) {
  std::vector<bool> stack;
  for (const SimAceTerm& term : expr) {
    if (term.kind == SimAceTerm::Kind::Authority) {
      stack.push_back(refGrants(term.authority, session));
      continue;
    }
    // An operator without two operands denies access instead of popping an empty stack.
    if (stack.size() < 2) return false;
    bool b = stack.back();
    stack.pop_back();
    stack.back() = term.kind == SimAceTerm::Kind::Or ? (stack.back() || b) : (stack.back() && b);
  }
  // Exactly one result must remain. An empty expression, or A, B without an operator, therefore
  // grants nobody.
  return stack.size() == 1 && stack.front();
}

// Turns the list of a BooleanExpr cell into terms, keeping their order since simAceGrants reads
// them as postfix. One unknown element refuses the whole list. The balance of operands and
// operators is not checked here: an empty or unbalanced list is returned as it is, and
// simAceGrants then denies it.
std::optional<SimAceExpr> simReadBooleanExpr(const SimTcgValue& value) {
  if (value.kind != SimTcgValue::Kind::List) return std::nullopt;
  SimAceExpr expr;
  for (const SimTcgValue& item : value.items) {
    if (item.kind != SimTcgValue::Kind::Named || item.items[0].kind != SimTcgValue::Kind::Bytes) return std::nullopt;
    const SimTcgValue& v = item.items[1];
    // The length is checked before uid() is called, so only a full 8-byte reference becomes a
    // term.
    if (item.items[0].bytes == kAuthorityRef && v.kind == SimTcgValue::Kind::Bytes && v.bytes.size() == 8)
      expr.push_back({SimAceTerm::Kind::Authority, v.uid()});
    else if (item.items[0].bytes == kBooleanAce && v.kind == SimTcgValue::Kind::Uint && (v.number == kAnd || v.number == kOr))
      expr.push_back({v.number == kOr ? SimAceTerm::Kind::Or : SimAceTerm::Kind::And, 0});
    else
      return std::nullopt;
  }
  return expr;
}

// True when the session is in the Opal Locking SP and has proven any member of the Admins class.
// The SP test keeps an authority proven in another SP from counting.
bool simIsLockingAdmin(const SimTperSession& session) {
  return session.sp == SimTcgUid::kLockingSp && refGrants(SimTcgUid::kAdminsClass, session);
}

// Returns nullopt for a cell that the session may not see, or that the TPer or the table doesn't
// have; the two cases are not told apart. Outside Enterprise, UID, Name and CommonName are given
// before the check for an Admin and the remaining columns after it, so a new column belongs in the
// switch that matches its access. An index past the last range makes at() throw.
std::optional<SimTcgValue> simLockingRangeCell(const SimTper& tper, const SimTperSession& session, unsigned index,
                                               uint64_t column) {
  const SimLockingRange& r = tper.locking().ranges.at(index);
  // An Enterprise band shows nothing to anyone but its BandMaster.
  if (tper.enterprise() && !managesRange(tper, session, index)) return std::nullopt;
  switch (column) {
    case kUid: return SimTcgValue::bytesOf(simTcgUidBytes(rangeUid(tper, index)));
    case kName:
      if (tper.enterprise()) return SimTcgValue::text("Band" + std::to_string(index));
      return SimTcgValue::text(index == 0 ? "Locking_GlobalRange" : "Locking_Range" + std::to_string(index));
    case kCommonName: return SimTcgValue::text("Locking");
    default: break;
  }
  if (!managesRange(tper, session, index)) return std::nullopt;
  switch (column) {
    case kRangeStart: return SimTcgValue::uint(r.start);
    case kRangeLength: return SimTcgValue::uint(r.length);
    case kReadLockEnabled: return SimTcgValue::uint(r.readLockEnabled);
    case kWriteLockEnabled: return SimTcgValue::uint(r.writeLockEnabled);
    case kReadLocked: return SimTcgValue::uint(r.readLocked);
    case kWriteLocked: return SimTcgValue::uint(r.writeLocked);
    case kLockOnReset: {
      // The cell is a list of reset types; an empty one means that no type is set.
      std::vector<SimTcgValue> types;
      for (uint64_t t : r.lockOnReset) types.push_back(SimTcgValue::uint(t));
      return SimTcgValue::list(std::move(types));
    }
    // A drive without media encryption has no key objects.
    case kActiveKey:
      if (!tper.mediaEncryption() || tper.enterprise()) return std::nullopt;
      return SimTcgValue::bytesOf(simTcgUidBytes(keyUid(index)));
    // No key is waiting to take over, and nothing is being re-encrypted.
    case kNextKey:
      if (!tper.mediaEncryption() || tper.enterprise()) return std::nullopt;
      return SimTcgValue::bytesOf(simTcgUidBytes(0));
    case kReEncryptState:
      if (tper.enterprise()) return std::nullopt;
      return SimTcgValue::uint(kReEncryptIdle);
    case kReEncryptRequest:
      if (tper.enterprise()) return std::nullopt;
      return SimTcgValue::uint(0);
  }
  return std::nullopt;
}

// Checks access by index but writes to r, so the caller may pass a copy and test it with
// simRangeOverlaps, which is not called here, before storing it. False means refused, whether for
// a read-only session, missing rights, a wrong value or a column that can't be written, such as
// UID, Name or ActiveKey.
bool simLockingRangeWrite(SimTper& tper, const SimTperSession& session, SimLockingRange& r, unsigned index,
                          uint64_t column, const SimTcgValue& value) {
  if (!session.write) return false;
  bool admin = managesRange(tper, session, index);
  // A band's BandMaster sets its locks; an Opal range's lock states go by
  // its ACEs.
  auto mayLock = [&](uint64_t aceBase) {
    // On Opal the ACE alone decides, so a user named in it may lock the range without being an
    // Admin, and an Admin whom a changed ACE leaves out may not. aceBase + index is the key set up
    // by simLockingSpFactory.
    return tper.enterprise() ? admin : aceGrants(tper, aceBase + index, session);
  };
  switch (column) {
    case kRangeStart:
    case kRangeLength:
      // The global range covers what the others leave; it has no bounds.
      if (!admin || index == 0 || value.kind != SimTcgValue::Kind::Uint) return false;
      (column == kRangeStart ? r.start : r.length) = value.number;
      return true;
    case kReadLockEnabled:
    case kWriteLockEnabled:
      // Enabling a lock is configuration and needs the range's manager; the ACEs only open
      // ReadLocked and WriteLocked.
      if (!admin || !isBit(value)) return false;
      (column == kReadLockEnabled ? r.readLockEnabled : r.writeLockEnabled) = value.number == 1;
      return true;
    case kReadLocked:
      if (!isBit(value) || !mayLock(SimTcgUid::kAceRdLockedBase)) return false;
      r.readLocked = value.number == 1;
      return true;
    case kWriteLocked:
      if (!isBit(value) || !mayLock(SimTcgUid::kAceWrLockedBase)) return false;
      r.writeLocked = value.number == 1;
      return true;
    case kLockOnReset:
      if (!admin || value.kind != SimTcgValue::Kind::List) return false;
      r.lockOnReset.clear();
      for (const SimTcgValue& type : value.items) {
        if (type.kind != SimTcgValue::Kind::Uint) return false;
        r.lockOnReset.push_back(type.number);
      }
      return true;
  }
  return false;
}

// Tests range as the new content of row index against the other rows, leaving out the stored row
// itself. Row 0 and rows of length 0 never collide. Ranges are half-open: 0 with length 100 and
// 100 with length 50 only touch, as 100 < 100 is false, while a start of 99 overlaps.
bool simRangeOverlaps(const SimTper& tper, unsigned index, const SimLockingRange& range) {
  if (index == 0 || range.length == 0) return false;
  const auto& ranges = tper.locking().ranges;
  for (unsigned i = 1; i < ranges.size(); ++i) {
    const SimLockingRange& other = ranges[i];
    if (i != index && other.length != 0 && range.start < other.start + other.length &&
        other.start < range.start + range.length)
      return true;
  }
  return false;
}

// DataStore.Get [[startRow = a, endRow = b]]: bytes a..b (both optional);
// rows named by number, or by name in the Enterprise form, where anyone
// may read.
SimTcgReply simDataStoreGet(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  const Bytes& table = tper.locking().dataStore;
  // Has to come first: the lines below read through session and rely on a table that isn't empty.
  if (!onDataStore(tper, session, call)) return SimTcgReply::failure(kTcgInvalidParameter);
  if (!tper.enterprise() && !aceGrants(tper, SimTcgUid::kAceDataStoreGet, *session))
    return SimTcgReply::failure(kTcgNotAuthorized);
  if (call.params.size() != 1 || call.params[0].kind != SimTcgValue::Kind::List)
    return SimTcgReply::failure(kTcgInvalidParameter);
  // Choosing the two names once lets the loop serve both forms.
  const SimTcgValue startName = tper.enterprise() ? SimTcgValue::text(kStartRowName) : SimTcgValue::uint(kStartRow);
  const SimTcgValue endName = tper.enterprise() ? SimTcgValue::text(kEndRowName) : SimTcgValue::uint(kEndRow);
  // Without cells the whole table is returned. If a row is given twice, the last one counts.
  uint64_t first = 0, last = table.size() - 1;
  for (const SimTcgValue& cell : call.params[0].items) {
    if (cell.kind != SimTcgValue::Kind::Named || cell.items[1].kind != SimTcgValue::Kind::Uint)
      return SimTcgReply::failure(kTcgInvalidParameter);
    if (cell.items[0] == startName)
      first = cell.items[1].number;
    else if (cell.items[0] == endName)
      last = cell.items[1].number;
    else
      return SimTcgReply::failure(kTcgInvalidParameter);
  }
  // first <= last < size bounds both ends. In a table of 4 bytes, rows 1 to 2 return 2 bytes,
  // since the end row is included, and an end row of 4 is refused.
  if (first > last || last >= table.size()) return SimTcgReply::failure(kTcgInvalidParameter);
  return SimTcgReply::results({SimTcgValue::bytesOf(Bytes(table.begin() + first, table.begin() + last + 1))});
}

namespace {

// The Enterprise DataStore.Set [[startRow = offset], bytes], answered [1].
SimTcgReply enterpriseDataStoreSet(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  // Reached only through simDataStoreSet, whose onDataStore check has already ruled out a null
  // session and a call on another table.
  Bytes& table = tper.locking().dataStore;
  if (!session->write || !enterpriseDataStoreWriter(*session)) return SimTcgReply::failure(kTcgNotAuthorized);
  const auto& p = call.params;
  if (p.size() != 2 || p[0].kind != SimTcgValue::Kind::List || p[1].kind != SimTcgValue::Kind::Bytes)
    return SimTcgReply::failure(kTcgInvalidParameter);
  // An empty list writes from the start of the table.
  uint64_t where = 0;
  for (const SimTcgValue& cell : p[0].items) {
    if (cell.kind != SimTcgValue::Kind::Named || cell.items[0] != SimTcgValue::text(kStartRowName) ||
        cell.items[1].kind != SimTcgValue::Kind::Uint)
      return SimTcgReply::failure(kTcgInvalidParameter);
    where = cell.items[1].number;
  }
  const Bytes& values = p[1].bytes;
  // Comparing with the space left avoids where + size, which could wrap for a huge offset. With 10
  // bytes and offset 8, 2 bytes fit and 3 are refused. Nothing has been copied at this point, so a
  // refused call leaves the table unchanged.
  if (where > table.size() || values.size() > table.size() - where) return SimTcgReply::failure(kTcgInvalidParameter);
  std::copy(values.begin(), values.end(), table.begin() + where);
  return SimTcgReply::results({SimTcgValue::uint(1)});
}

}  // namespace

// DataStore.Set [Where = offset, Values = bytes].
SimTcgReply simDataStoreSet(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  // Shared entry point for both forms. The Enterprise branch must come before the ACE check,
  // because an Enterprise TPer has no ACEs and would be refused every time.
  Bytes& table = tper.locking().dataStore;
  if (!onDataStore(tper, session, call)) return SimTcgReply::failure(kTcgInvalidParameter);
  if (tper.enterprise()) return enterpriseDataStoreSet(tper, session, call);
  if (!session->write || !aceGrants(tper, SimTcgUid::kAceDataStoreSet, *session))
    return SimTcgReply::failure(kTcgNotAuthorized);
  uint64_t where = 0;
  // Points into call.params to avoid a copy, and also shows whether Values was given at all:
  // leaving it out is an error, while a missing Where means offset 0.
  const Bytes* values = nullptr;
  for (const SimTcgValue& p : call.params) {
    if (p.kind != SimTcgValue::Kind::Named) return SimTcgReply::failure(kTcgInvalidParameter);
    if (p.items[0] == SimTcgValue::uint(kWhere) && p.items[1].kind == SimTcgValue::Kind::Uint)
      where = p.items[1].number;
    else if (p.items[0] == SimTcgValue::uint(kValues) && p.items[1].kind == SimTcgValue::Kind::Bytes)
      values = &p.items[1].bytes;
    else
      return SimTcgReply::failure(kTcgInvalidParameter);
  }
  if (values == nullptr || where > table.size() || values->size() > table.size() - where)
    return SimTcgReply::failure(kTcgInvalidParameter);
  std::copy(values->begin(), values->end(), table.begin() + where);
  return SimTcgReply::results({});
}

// LockingSP.Activate in the Admin SP, as SID. An active SP stays as it is.
SimTcgReply simActivate(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  // As in the other methods here, a wrong target or SP gives kTcgInvalidParameter before rights
  // are looked at; kTcgNotAuthorized means that the call was valid but the session is read-only or
  // lacks the authority.
  if (tper.enterprise() || call.invokingUid != SimTcgUid::kLockingSp || session->sp != SimTcgUid::kAdminSp)
    return SimTcgReply::failure(kTcgInvalidParameter);
  if (!session->write || !proven(*session, SimTcgUid::kSid)) return SimTcgReply::failure(kTcgNotAuthorized);
  tper.activateLockingSp();
  return SimTcgReply::results({});
}

// K_AES_256_Range n_Key.GenKey, as an Admin: the range's data is gone.
SimTcgReply simGenKey(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  // The result is empty for a UID that isn't a range key and is dereferenced only after the check
  // below.
  auto range = simLockingKeyOf(call.invokingUid);
  if (!inLockingSp(tper, session) || !range || !tper.mediaEncryption())
    return SimTcgReply::failure(kTcgInvalidParameter);
  if (!session->write || !simIsLockingAdmin(*session)) return SimTcgReply::failure(kTcgNotAuthorized);
  // The same number indexes the range and its key, so 0 discards the global range's key.
  tper.discardRangeKey(*range);
  return SimTcgReply::results({});
}

// ThisSP.RevertSP in the Locking SP, as an Admin: the SP as made and
// inactive; the TPer ends the session with the call.
SimTcgReply simLockingRevertSp(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  if (!inLockingSp(tper, session) || call.invokingUid != SimTcgUid::kThisSp)
    return SimTcgReply::failure(kTcgInvalidParameter);
  if (!session->write || !simIsLockingAdmin(*session)) return SimTcgReply::failure(kTcgNotAuthorized);
  // Copied before the revert, so that ending the session doesn't depend on the session object
  // still being as it was.
  uint32_t tsn = session->tsn;
  tper.revertLockingSp();
  tper.abortSession(tsn);
  return SimTcgReply::results({});
}

// BandN.Erase [], as EraseMaster: the band's data is gone.
SimTcgReply simErase(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  // simBandOf also accepts the Opal global range's UID, so the Enterprise test that follows is
  // needed to keep this method off other TPers.
  auto band = simBandOf(call.invokingUid);
  if (!tper.enterprise() || session->sp != SimTcgUid::kEnterpriseLockingSp || !band || !call.params.empty())
    return SimTcgReply::failure(kTcgInvalidParameter);
  // Only EraseMaster counts; proving the band's own BandMaster is not enough.
  if (!session->write || !proven(*session, SimTcgUid::kEraseMaster)) return SimTcgReply::failure(kTcgNotAuthorized);
  tper.discardRangeKey(*band);
  return SimTcgReply::results({});
}

}  // namespace QordexSim
