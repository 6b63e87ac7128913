// The rows the simulated TPer's Get and Set reach, and who may read or
// write which column:
//  - C_PIN rows: C_PIN_MSID's PIN is readable by Anybody; the PIN of an
//    authority's C_PIN is never read back, and is set by the SP's owner
//    (SID in the Admin SP, any Admin in the Locking SP) or, for a User's
//    C_PIN, by that User; TryLimit and Tries are readable by the owner. In
//    the Enterprise Locking SP each BandMaster and EraseMaster reads and
//    sets its own C_PIN.
//  - the maker's logical port rows of the Admin SP: LockOnReset (2, a list
//    of reset types, empty or [0]) and PortLocked (3), read and set by SID.
//  - the Admin SP's SP rows: LifeCycleState (6), readable by Anybody.
//  - the Locking SP's authorities: Enabled (5), read and set by Admins;
//    its Locking table rows and the lock-state and DataStore ACEs
//    (BooleanExpr, 3, set by Admins) as sim_tper_locking.h says; the
//    DataStore byte table by its own Get and Set.
//  - the Enterprise Locking SP's bands, by their own BandMaster, as
//    sim_tper_locking.h says.
//  - the DataStore's row of the Table table in the SP that holds it: its
//    Rows (7), the table's size in bytes, readable by anyone.
// Get returns, of the asked columns, those the session may read; Set
// refuses the whole call when any value may not be written.
#include "sim/sim_tper_tables.h"

#include "sim/sim_tper_locking.h"

#include <algorithm>

namespace QordexSim {
namespace {

struct Column {
  uint64_t number;
  std::string_view name;
};

constexpr Column kCPinColumns[] = {{0, "UID"},     {1, "Name"},     {2, "CommonName"}, {3, "PIN"},
                                   {4, "CharSet"}, {5, "TryLimit"}, {6, "Tries"},      {7, "Persistence"}};
constexpr Column kPortColumns[] = {{2, "LockOnReset"}, {3, "PortLocked"}};
constexpr Column kSpColumns[] = {{0, "UID"}, {1, "Name"}, {6, "LifeCycleState"}};
constexpr Column kAuthorityColumns[] = {{0, "UID"}, {1, "Name"}, {5, "Enabled"}};
constexpr Column kAceColumns[] = {{3, "BooleanExpr"}};
// The Table table's row of a table: what the host learns of its size.
constexpr Column kTableColumns[] = {{0, "UID"}, {1, "Name"}, {7, "Rows"}};
constexpr uint64_t kRowsColumn = 7;
// A table's row in the Table table: 00000001h, then the first half of the
// table's UID.
constexpr uint64_t kTableTable = 0x0000000100000000;
uint64_t tableRowOf(uint64_t table) { return kTableTable | table >> 32; }
constexpr Column kLockingColumns[] = {{0, "UID"},
                                      {1, "Name"},
                                      {2, "CommonName"},
                                      {3, "RangeStart"},
                                      {4, "RangeLength"},
                                      {5, "ReadLockEnabled"},
                                      {6, "WriteLockEnabled"},
                                      {7, "ReadLocked"},
                                      {8, "WriteLocked"},
                                      {9, "LockOnReset"},
                                      {10, "ActiveKey"},
                                      {11, "NextKey"},
                                      {12, "ReEncryptState"},
                                      {13, "ReEncryptRequest"}};
constexpr uint64_t kLifeCycleColumn = 6, kEnabledColumn = 5, kBooleanExprColumn = 3;
// Life cycle states of an SP (TCG Core).
constexpr uint64_t kManufacturedInactive = 8, kManufactured = 9;
constexpr uint64_t kPinColumn = 3, kTryLimitColumn = 5, kTriesColumn = 6;
constexpr uint64_t kLockOnResetColumn = 2, kPortLockedColumn = 3;

// Cell block names: Core numbers, Enterprise texts.
constexpr uint64_t kStartColumn = 3, kEndColumn = 4;
constexpr std::string_view kStartColumnName = "startColumn", kEndColumnName = "endColumn";
// Set's parameters by name in the Core form.
constexpr uint64_t kWhere = 0, kValues = 1;
constexpr uint64_t kPortRowMask = 0xFFFFFFFF;

bool isEnterpriseMethod(const SimTcgCall& call) {
  return call.methodUid == SimTcgMethodUid::kEnterpriseGet || call.methodUid == SimTcgMethodUid::kEnterpriseSet;
}

bool authenticated(const SimTperSession& session, uint64_t authority) {
  return std::find(session.authorities.begin(), session.authorities.end(), authority) != session.authorities.end();
}

// The row of a call: what it is and the columns it has.
struct Row {
  enum class Kind { None, MsidPin, AuthorityPin, Port, SpObject, Authority, LockingRange, Ace, DataStoreTable } kind =
      Kind::None;
  std::span<const Column> columns;
  SimTperAuthority* authority = nullptr;
  SimTperPort* port = nullptr;
  SimTperSp* sp = nullptr;               // SpObject
  SimLockingRange* range = nullptr;      // LockingRange
  unsigned rangeIndex = 0;
  SimAceExpr* ace = nullptr;             // Ace
};

Row findRow(SimTper& tper, SimTperSession& session, uint64_t uid) {
  Row row;
  SimTperSp* sp = tper.sp(session.sp);
  if (sp == nullptr) return row;
  const uint64_t dataStore = tper.enterprise() ? SimTcgUid::kEnterpriseDataStore : SimTcgUid::kDataStore;
  if (session.sp == tper.lockingSpUid() && uid == tableRowOf(dataStore) && !tper.locking().dataStore.empty()) {
    row.kind = Row::Kind::DataStoreTable;
    row.columns = kTableColumns;
    return row;
  }
  if (session.sp == SimTcgUid::kAdminSp && uid == SimTcgUid::kCPinMsid) {
    row.kind = Row::Kind::MsidPin;
    row.columns = kCPinColumns;
    return row;
  }
  for (SimTperAuthority& a : sp->authorities)
    if (a.cpin != 0 && a.cpin == uid) {
      row.kind = Row::Kind::AuthorityPin;
      row.columns = kCPinColumns;
      row.authority = &a;
      return row;
    }
  if (session.sp == SimTcgUid::kAdminSp && (uid & ~kPortRowMask) == SimTcgUid::kLogicalPortTable)
    if (SimTperPort* port = tper.port(uint32_t(uid & kPortRowMask))) {
      row.kind = Row::Kind::Port;
      row.columns = kPortColumns;
      row.port = port;
      return row;
    }
  if (session.sp == SimTcgUid::kAdminSp && !tper.enterprise())
    if (SimTperSp* object = tper.sp(uid)) {
      row.kind = Row::Kind::SpObject;
      row.columns = kSpColumns;
      row.sp = object;
      return row;
    }
  if (session.sp == SimTcgUid::kEnterpriseLockingSp && tper.enterprise()) {
    if (auto band = simBandOf(uid)) {
      row.kind = Row::Kind::LockingRange;
      // Bands have no key object to show.
      row.columns = std::span<const Column>(kLockingColumns).first(10);
      row.range = &tper.locking().ranges.at(*band);
      row.rangeIndex = *band;
    }
    return row;
  }
  if (session.sp != SimTcgUid::kLockingSp || tper.enterprise()) return row;
  if (SimTperAuthority* a = sp->authority(uid); a != nullptr && a->needsProof) {
    row.kind = Row::Kind::Authority;
    row.columns = kAuthorityColumns;
    row.authority = a;
  } else if (auto range = simLockingRangeOf(uid)) {
    row.kind = Row::Kind::LockingRange;
    // A drive without media encryption has no key columns (ActiveKey on).
    row.columns = tper.mediaEncryption() ? std::span<const Column>(kLockingColumns)
                                         : std::span<const Column>(kLockingColumns).first(10);
    row.range = &tper.locking().ranges.at(*range);
    row.rangeIndex = *range;
  } else if (auto ace = tper.locking().aces.find(uid); ace != tper.locking().aces.end()) {
    row.kind = Row::Kind::Ace;
    row.columns = kAceColumns;
    row.ace = &ace->second;
  }
  return row;
}

// The owner of an SP's rows: SID in the Admin SP, an Admin in the Locking
// SP.
bool isOwner(const SimTperSession& session) {
  if (session.sp == SimTcgUid::kLockingSp) return simIsLockingAdmin(session);
  return session.sp == SimTcgUid::kAdminSp && authenticated(session, SimTcgUid::kSid);
}

// An Enterprise Locking SP authority looking after its own C_PIN.
bool ownEnterprisePin(const SimTperSession& session, const Row& row) {
  return row.kind == Row::Kind::AuthorityPin && session.sp == SimTcgUid::kEnterpriseLockingSp &&
         authenticated(session, row.authority->uid);
}

// A column's value when the session may read it.
std::optional<SimTcgValue> readCell(SimTper& tper, const SimTperSession& session, const Row& row, uint64_t column,
                                    uint64_t uid) {
  switch (row.kind) {
    case Row::Kind::MsidPin:
      if (column == 0) return SimTcgValue::bytesOf(simTcgUidBytes(uid));
      if (column == 1) return SimTcgValue::text("C_PIN_MSID");
      if (column == kPinColumn) return SimTcgValue::text(tper.config().msid);
      return std::nullopt;
    case Row::Kind::AuthorityPin:
      if (!isOwner(session) && !ownEnterprisePin(session, row)) return std::nullopt;
      if (column == 0) return SimTcgValue::bytesOf(simTcgUidBytes(uid));
      if (column == 1) return SimTcgValue::text("C_PIN_" + row.authority->name);
      if (column == kTryLimitColumn) return SimTcgValue::uint(tper.config().tryLimit);
      if (column == kTriesColumn) return SimTcgValue::uint(row.authority->tries);
      return std::nullopt;
    case Row::Kind::Port:
      if (!isOwner(session)) return std::nullopt;
      if (column == kLockOnResetColumn)
        return row.port->lockOnReset ? SimTcgValue::list({SimTcgValue::uint(0)}) : SimTcgValue::list({});
      if (column == kPortLockedColumn) return SimTcgValue::uint(row.port->locked ? 1 : 0);
      return std::nullopt;
    case Row::Kind::SpObject:
      if (column == 0) return SimTcgValue::bytesOf(simTcgUidBytes(uid));
      if (column == 1) return SimTcgValue::text(row.sp->name);
      if (column == kLifeCycleColumn) return SimTcgValue::uint(row.sp->active ? kManufactured : kManufacturedInactive);
      return std::nullopt;
    case Row::Kind::Authority:
      if (!isOwner(session)) return std::nullopt;
      if (column == 0) return SimTcgValue::bytesOf(simTcgUidBytes(uid));
      if (column == 1) return SimTcgValue::text(row.authority->name);
      if (column == kEnabledColumn) return SimTcgValue::uint(row.authority->enabled ? 1 : 0);
      return std::nullopt;
    case Row::Kind::LockingRange: return simLockingRangeCell(tper, session, row.rangeIndex, column);
    case Row::Kind::Ace: return std::nullopt;
    // Anyone in the SP may learn the DataStore's size.
    case Row::Kind::DataStoreTable:
      if (column == 0) return SimTcgValue::bytesOf(simTcgUidBytes(uid));
      if (column == 1) return SimTcgValue::text("DataStore");
      if (column == kRowsColumn) return SimTcgValue::uint(tper.locking().dataStore.size());
      return std::nullopt;
    case Row::Kind::None: break;
  }
  return std::nullopt;
}

// Writes one cell; false when the session may not or the value does not fit.
bool writeCell(SimTper& tper, const SimTperSession& session, Row& row, uint64_t column, const SimTcgValue& value) {
  if (!session.write) return false;
  if (row.kind == Row::Kind::LockingRange)
    return simLockingRangeWrite(tper, session, *row.range, row.rangeIndex, column, value);
  // A User may change its own PIN.
  bool self = (row.kind == Row::Kind::AuthorityPin && session.sp == SimTcgUid::kLockingSp &&
               (row.authority->uid & ~uint64_t(0xFFFF)) == SimTcgUid::kUsersClass &&
               authenticated(session, row.authority->uid)) ||
              ownEnterprisePin(session, row);
  if (!isOwner(session) && !self) return false;
  switch (row.kind) {
    case Row::Kind::AuthorityPin:
      if (column != kPinColumn || value.kind != SimTcgValue::Kind::Bytes) return false;
      row.authority->pin = value.bytes;
      return true;
    case Row::Kind::Authority:
      if (column != kEnabledColumn || value.kind != SimTcgValue::Kind::Uint || value.number > 1) return false;
      row.authority->enabled = value.number == 1;
      return true;
    case Row::Kind::Ace: {
      auto expr = simReadBooleanExpr(value);
      if (column != kBooleanExprColumn || !expr) return false;
      *row.ace = std::move(*expr);
      return true;
    }
    case Row::Kind::Port:
      if (column == kPortLockedColumn && value.kind == SimTcgValue::Kind::Uint && value.number <= 1) {
        row.port->locked = value.number == 1;
        return true;
      }
      if (column == kLockOnResetColumn && value.kind == SimTcgValue::Kind::List) {
        for (const SimTcgValue& type : value.items)
          if (type.kind != SimTcgValue::Kind::Uint) return false;
        row.port->lockOnReset = !value.items.empty();
        return true;
      }
      return false;
    default: return false;
  }
}

// A column named by number (Core) or by its name (Enterprise).
std::optional<uint64_t> columnOf(const Row& row, const SimTcgValue& name, bool enterpriseForm) {
  for (const Column& c : row.columns) {
    if (!enterpriseForm && name.kind == SimTcgValue::Kind::Uint && name.number == c.number) return c.number;
    if (enterpriseForm && name == SimTcgValue::text(c.name)) return c.number;
  }
  return std::nullopt;
}

SimTcgValue nameOf(const Row& row, uint64_t column, bool enterpriseForm) {
  if (!enterpriseForm) return SimTcgValue::uint(column);
  for (const Column& c : row.columns)
    if (c.number == column) return SimTcgValue::text(c.name);
  return SimTcgValue::uint(column);
}

// The cell block's first and last column; none when it does not parse.
std::optional<std::pair<uint64_t, uint64_t>> cellBlock(const Row& row, const SimTcgValue& block, bool enterpriseForm) {
  if (block.kind != SimTcgValue::Kind::List) return std::nullopt;
  uint64_t first = 0, last = ~0ull;
  for (const SimTcgValue& item : block.items) {
    if (item.kind != SimTcgValue::Kind::Named) return std::nullopt;
    const SimTcgValue& name = item.items[0];
    bool start = enterpriseForm ? name == SimTcgValue::text(kStartColumnName) : name == SimTcgValue::uint(kStartColumn);
    bool end = enterpriseForm ? name == SimTcgValue::text(kEndColumnName) : name == SimTcgValue::uint(kEndColumn);
    if (!start && !end) return std::nullopt;  // rows of object tables: no row range
    auto column = columnOf(row, item.items[1], enterpriseForm);
    if (!column) return std::nullopt;
    (start ? first : last) = *column;
  }
  if (first > last) return std::nullopt;
  return std::make_pair(first, last);
}

}  // namespace

SimTcgReply simTperGet(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  if (call.invokingUid == SimTcgUid::kDataStore || call.invokingUid == SimTcgUid::kEnterpriseDataStore)
    return simDataStoreGet(tper, session, call);
  bool enterpriseForm = isEnterpriseMethod(call);
  if (enterpriseForm != tper.enterprise()) return SimTcgReply::failure(kTcgNotAuthorized);
  Row row = findRow(tper, *session, call.invokingUid);
  if (row.kind == Row::Kind::None) return SimTcgReply::failure(kTcgInvalidParameter);
  if (call.params.size() != 1) return SimTcgReply::failure(kTcgInvalidParameter);
  auto range = cellBlock(row, call.params[0], enterpriseForm);
  if (!range) return SimTcgReply::failure(kTcgInvalidParameter);
  std::vector<SimTcgValue> cells;
  for (const Column& c : row.columns) {
    if (c.number < range->first || c.number > range->second) continue;
    if (auto value = readCell(tper, *session, row, c.number, call.invokingUid))
      cells.push_back(SimTcgValue::named(nameOf(row, c.number, enterpriseForm), *value));
  }
  if (cells.empty()) return SimTcgReply::failure(kTcgNotAuthorized);
  SimTcgValue result = SimTcgValue::list(std::move(cells));
  // The Enterprise form has one list level more around the row.
  if (enterpriseForm) result = SimTcgValue::list({result});
  return SimTcgReply::results({result});
}

// Set: the Core form names its parameters, [Where = row, Values = [cells]]
// (Where left out for the invoking row); the Enterprise form takes them by
// position, [[where], [[cells]]]. A TPer refuses the one form in place of
// the other.
SimTcgReply simTperSet(SimTper& tper, SimTperSession* session, const SimTcgCall& call) {
  if (call.invokingUid == SimTcgUid::kDataStore || call.invokingUid == SimTcgUid::kEnterpriseDataStore)
    return simDataStoreSet(tper, session, call);
  bool enterpriseForm = isEnterpriseMethod(call);
  if (enterpriseForm != tper.enterprise()) return SimTcgReply::failure(kTcgNotAuthorized);
  Row row = findRow(tper, *session, call.invokingUid);
  if (row.kind == Row::Kind::None) return SimTcgReply::failure(kTcgInvalidParameter);
  const auto& p = call.params;
  const SimTcgValue* values = nullptr;
  if (enterpriseForm) {
    if (p.size() != 2 || p[0].kind != SimTcgValue::Kind::List || p[1].kind != SimTcgValue::Kind::List ||
        !p[0].items.empty() || p[1].items.size() != 1 || p[1].items[0].kind != SimTcgValue::Kind::List)
      return SimTcgReply::failure(kTcgInvalidParameter);
    values = &p[1].items[0];
  } else {
    for (const SimTcgValue& named : p) {
      if (named.kind != SimTcgValue::Kind::Named || named.items[0].kind != SimTcgValue::Kind::Uint)
        return SimTcgReply::failure(kTcgInvalidParameter);
      if (named.items[0].number == kValues && named.items[1].kind == SimTcgValue::Kind::List)
        values = &named.items[1];
      else if (named.items[0].number != kWhere)
        return SimTcgReply::failure(kTcgInvalidParameter);
    }
  }
  if (values == nullptr) return SimTcgReply::failure(kTcgInvalidParameter);
  // Check every cell before writing any.
  std::vector<std::pair<uint64_t, const SimTcgValue*>> cells;
  for (const SimTcgValue& cell : values->items) {
    if (cell.kind != SimTcgValue::Kind::Named) return SimTcgReply::failure(kTcgInvalidParameter);
    auto column = columnOf(row, cell.items[0], enterpriseForm);
    if (!column) return SimTcgReply::failure(kTcgInvalidParameter);
    cells.emplace_back(*column, &cell.items[1]);
  }
  Row probe = row;
  SimTperAuthority authorityCopy;
  SimTperPort portCopy;
  SimLockingRange rangeCopy;
  SimAceExpr aceCopy;
  if (probe.authority) probe.authority = &(authorityCopy = *row.authority);
  if (probe.port) probe.port = &(portCopy = *row.port);
  if (probe.range) probe.range = &(rangeCopy = *row.range);
  if (probe.ace) probe.ace = &(aceCopy = *row.ace);
  for (const auto& [column, value] : cells)
    if (!writeCell(tper, *session, probe, column, *value)) return SimTcgReply::failure(kTcgNotAuthorized);
  if (probe.range && simRangeOverlaps(tper, probe.rangeIndex, *probe.range))
    return SimTcgReply::failure(kTcgInvalidParameter);
  for (const auto& [column, value] : cells) writeCell(tper, *session, row, column, *value);
  if (row.kind == Row::Kind::LockingRange) tper.publishLocks();
  return enterpriseForm ? SimTcgReply::results({SimTcgValue::uint(1)}) : SimTcgReply::results({});
}

}  // namespace QordexSim
