// The Locking SP of a simulated Opal or Pyrite TPer: its Locking table
// (the global range and Range1..N), the ACEs that say who may lock and
// unlock each range and who may read and write the DataStore, the
// DataStore table itself, and the media keys (K_AES rows, Opal only).
// An Enterprise TPer's Locking SP keeps its bands in the same table (Band0
// is the global range) with no ACEs: a band belongs to its BandMaster.
//
// ACEs hold a BooleanExpr in postfix form (authority references and OR/AND
// operators) and are evaluated against the authorities a session has
// proven; an empty expression grants nothing. The effective locks are
// handed to the drive's data paths (SimMediaLocks) whenever they change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/sim_tper.h"

namespace QordexSim {

namespace SimTcgUid {
constexpr uint64_t kAdminsClass = 0x0000000900010000;
constexpr uint64_t kUsersClass = 0x0000000900030000;
constexpr uint64_t kGlobalRange = 0x0000080200000001;
constexpr uint64_t kRangeBase = 0x0000080200030000;  // Range n: low word n
constexpr uint64_t kAceRdLockedBase = 0x000000080003E000;  // + range
constexpr uint64_t kAceWrLockedBase = 0x000000080003E800;  // + range
constexpr uint64_t kAceDataStoreGet = 0x000000080003FC00;
constexpr uint64_t kAceDataStoreSet = 0x000000080003FC01;
constexpr uint64_t kDataStore = 0x0000100100000000;
constexpr uint64_t kEnterpriseDataStore = 0x0000800100000000;
constexpr uint64_t kKeyGlobalRange = 0x0000080600000001;  // K_AES_256_GlobalRange_Key
constexpr uint64_t kKeyRangeBase = 0x0000080600030000;    // K_AES_256_Range n_Key
}  // namespace SimTcgUid

namespace SimTcgMethodUid {
constexpr uint64_t kActivate = 0x0000000600000203;
constexpr uint64_t kGenKey = 0x0000000600000010;
constexpr uint64_t kErase = 0x0000000600000803;
}  // namespace SimTcgMethodUid

// The Locking SP as made: ranges (bands) open and unconfigured, every ACE
// Admins (Opal and Pyrite), a zeroed DataStore of the configured size.
SimLockingSpState simLockingSpFactory(const SimTperConfig& config);

// The index of a Locking table row (0 global), of a range's K_AES key row,
// or none.
std::optional<unsigned> simLockingRangeOf(uint64_t uid);
std::optional<unsigned> simLockingKeyOf(uint64_t uid);
// The number of an Enterprise band's row, or none.
std::optional<unsigned> simBandOf(uint64_t uid);

// Whether the session has proven an authority the expression grants.
bool simAceGrants(const SimAceExpr& expr, const SimTperSession& session);
// A BooleanExpr value as Set writes it; none when it does not parse.
std::optional<SimAceExpr> simReadBooleanExpr(const SimTcgValue& value);
// Whether the session holds any Locking SP Admin.
bool simIsLockingAdmin(const SimTperSession& session);

// Locking table cells: read (none when the column is not offered) and
// written (false when the session may not or the value does not fit).
std::optional<SimTcgValue> simLockingRangeCell(const SimTper& tper, const SimTperSession& session, unsigned range,
                                               uint64_t column);
bool simLockingRangeWrite(SimTper& tper, const SimTperSession& session, SimLockingRange& range, unsigned index,
                          uint64_t column, const SimTcgValue& value);
// Whether a range configured so overlaps another configured range.
bool simRangeOverlaps(const SimTper& tper, unsigned index, const SimLockingRange& range);

// Methods: DataStore Get and Set (both forms), Activate (Admin SP, as SID),
// GenKey on a K_AES row, RevertSP on the Locking SP, Erase of an
// Enterprise band (as EraseMaster).
SimTcgReply simDataStoreGet(SimTper& tper, SimTperSession* session, const SimTcgCall& call);
SimTcgReply simDataStoreSet(SimTper& tper, SimTperSession* session, const SimTcgCall& call);
SimTcgReply simActivate(SimTper& tper, SimTperSession* session, const SimTcgCall& call);
SimTcgReply simGenKey(SimTper& tper, SimTperSession* session, const SimTcgCall& call);
SimTcgReply simLockingRevertSp(SimTper& tper, SimTperSession* session, const SimTcgCall& call);
SimTcgReply simErase(SimTper& tper, SimTperSession* session, const SimTcgCall& call);

}  // namespace QordexSim
