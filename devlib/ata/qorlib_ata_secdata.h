// The data sector of the ATA security commands (SET PASSWORD, UNLOCK, ERASE
// UNIT, DISABLE PASSWORD): which password is meant, the 32-byte password
// and, for two commands, one option bit. 512 bytes, little-endian; bytes
// 34-511 stay zero.
#pragma once

#include "devlib/ata/qorlib_ata_asc.h"
#include "devlib/qorlib_field.h"
#include "devlib/qorlib_fixedrec.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

inline constexpr QorFieldSpec kQorAtaSecDataLayout[] = {
    {"Identifier", 0, 2, qorBit(0)},  // 0 user password, 1 master password
    {"Password", 2, 32, kQorAscii},
    {"Erase Mode", 0, 2, qorBit(1)},                  // SECURITY ERASE UNIT: 1 enhanced
    {"Master Password Capability", 0, 2, qorBit(8)},  // SECURITY SET PASSWORD: 1 maximum
};
static_assert(qorLayoutValid(kQorAtaSecDataLayout) && qorLayoutSize(kQorAtaSecDataLayout) == 34);
inline constexpr unsigned kQorAtaSecDataLength = 512;

class QorAtaSecData : public QorFixedRecordBuffer {
 public:
  // 512 zero bytes.
  QorAtaSecData();
  // A copy of source with the fields over the copy. Throws code 6 for an
  // empty source and code 7 when it is too short to hold the fields.
  explicit QorAtaSecData(const QorBuffer& source);
  ~QorAtaSecData() override = default;

  QorBufField identifier;
  // Written as given and cut to 32 bytes, the rest of the field zeroed; an
  // empty text leaves the field as it was.
  QorBufAtaAsc password;
};

class QorAtaSecEraseData : public QorAtaSecData {
 public:
  QorAtaSecEraseData();
  explicit QorAtaSecEraseData(const QorBuffer& source);

  QorBufField eraseMode;
};

class QorAtaSecSetPwdData : public QorAtaSecData {
 public:
  QorAtaSecSetPwdData();
  explicit QorAtaSecSetPwdData(const QorBuffer& source);

  QorBufField masterPasswordCapability;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
