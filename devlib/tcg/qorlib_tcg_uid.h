// The UIDs of the TCG objects and methods the library invokes.
//
// Every SP, authority, table row and method the TCG layer names is a small
// index into one of two fixed tables of 8-byte UIDs, with the values TCG
// Core and its Opal and Enterprise SSCs publish. Numbered
// objects (the n-th user, locking range, band...) are derived from a base
// row of the table by changing its last bytes.
#pragma once

#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibTcg {

enum _QorTcgMethod : uint8_t {
  TCG_METHOD_PROPERTIES = 0,
  TCG_METHOD_START_SESSION = 1,
  TCG_METHOD_REVERT = 2,
  TCG_METHOD_NEXT = 3,
  TCG_METHOD_REVERT_SP = 4,
  TCG_METHOD_AUTHENTICATE = 5,
  TCG_METHOD_EAUTHENTICATE = 6,
  TCG_METHOD_ERASE = 7,
  TCG_METHOD_GET = 8,
  TCG_METHOD_EGET = 9,
  TCG_METHOD_SET = 10,
  TCG_METHOD_ESET = 11,
  TCG_METHOD_ACTIVATE = 12,
  TCG_METHOD_GENKEY = 13,
};
inline constexpr unsigned kQorTcgMethodCount = 14;

enum _QorTcgUid : uint8_t {
  TCG_UID_THIS_SP = 0,
  TCG_UID_SMUID = 1,
  TCG_UID_ADMIN_SP = 2,
  TCG_UID_LOCKING_SP = 3,
  TCG_UID_ENT_LOCKING_SP = 4,
  TCG_UID_ANYBODY = 5,
  TCG_UID_SID = 6,
  TCG_UID_SID2 = 7,
  TCG_UID_PSID = 8,
  TCG_UID_ALL_FF = 9,
  TCG_UID_AUTHORITY_TABLE = 10,
  TCG_UID_C_PIN_MSID = 11,
  TCG_UID_ADMIN1 = 12,
  TCG_UID_BANDMASTER0 = 13,
  TCG_UID_ERASEMASTER = 14,
  TCG_UID_USER1 = 15,
  TCG_UID_DATASTORE = 16,
  TCG_UID_ENT_DATASTORE = 17,
  TCG_UID_C_PIN_SID = 18,
  TCG_UID_C_PIN_ADMIN1 = 19,
  TCG_UID_C_PIN_USER1 = 20,
  TCG_UID_C_PIN_BANDMASTER0 = 21,
  TCG_UID_C_PIN_ERASEMASTER = 22,
  TCG_UID_GLOBAL_RANGE = 23,
  TCG_UID_RANGE1 = 24,
  TCG_UID_BAND0 = 25,
  TCG_UID_ACE_GLOBAL_RDLOCKED = 26,
  TCG_UID_ACE_GLOBAL_WRLOCKED = 27,
  TCG_UID_ACE_DATASTORE_GET = 28,
  TCG_UID_ACE_DATASTORE_SET = 29,
  TCG_UID_LOGICAL_PORT_TABLE = 30,
};
inline constexpr unsigned kQorTcgUidCount = 31;
// One past the last row: where an authority is asked for, no authority.
inline constexpr unsigned kQorTcgNoAuthority = kQorTcgUidCount;

inline constexpr unsigned kQorTcgUidLength = 8;

// The numbered objects and how their UIDs are formed from a base row.
enum class QorTcgNumbered : uint8_t {
  Admin,             // Admin n of the Locking SP, n from 1
  User,              // User n, n from 1
  CPinAdmin,         // C_PIN_Admin n
  CPinUser,          // C_PIN_User n
  LockingRange,      // range 0 is the global range; n below 1024
  AceRdLocked,       // ACE_Locking_Range n_Set_RdLocked
  AceWrLocked,       // ACE_Locking_Range n_Set_WrLocked
  Band,              // Enterprise band n, from 0
  BandMaster,        // Enterprise BandMaster n
  CPinBandMaster,    // Enterprise C_PIN_BandMaster n
  LogicalPort,       // row p of the logical port table
};

// The 8 bytes of a method or UID row copied to out at offset 0. Code 25 for
// an index beyond the table, code 6 unless out is exactly 8 bytes long; out
// is unchanged on failure.
qor_status_t qorTcgMethodStream(unsigned method, QorBuffer& out);
qor_status_t qorTcgUidStream(unsigned uid, QorBuffer& out);
// The UID of numbered object n of a kind, into an 8-byte out. Code 25 for a
// locking range of 1024 or more, code 6 for an out not 8 bytes long.
qor_status_t qorTcgNumberedUid(QorTcgNumbered kind, uint32_t n, QorBuffer& out);
// Whether the 8 bytes at uid are all zero.
bool qorTcgUidIsNull(const QorBuffer& uid);

}  // namespace DezozuDevlib::DezozuDevlibTcg

QORDEX_API_END
