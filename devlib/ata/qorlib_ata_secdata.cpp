// ATA security data sectors.
#include "devlib/ata/qorlib_ata_secdata.h"
#include "devlib/ata/qorlib_ata_sector.h"

#include "osl/qor_status.h"

// Lays named field views over a 512-byte ATA security sector. The base class takes the copy first,
// and the views are then made over that copy; the two derived classes each add one option bit from
// the same leading word as the identifier.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

// These are positions in kQorAtaSecDataLayout and must follow its order: a row inserted there
// shifts them.
constexpr unsigned kIdentifierRow = 0;
constexpr unsigned kPasswordRow = 1;
constexpr unsigned kEraseModeRow = 2;
constexpr unsigned kCapabilityRow = 3;

// The cast is lossless, as the row's length is 32.
QorBufAtaAsc passwordView(QorBuffer& sector) {
  const QorFieldSpec& row = kQorAtaSecDataLayout[kPasswordRow];
  return QorBufAtaAsc(sector.getBuffer(), row.offset, (unsigned char)row.length, std::string(row.name),
                      sector.getEndianess());
}

}  // namespace

QorAtaSecData::QorAtaSecData() : QorAtaSecData(QorBuffer(kQorAtaSecDataLength, QOR_LITTLE_ENDIAN)) {}

// The source is checked before the base copies it: the fields end at byte 34, so 33 bytes throw
// code 7. An empty source passes that check and is left to the base.
QorAtaSecData::QorAtaSecData(const QorBuffer& source)
    : QorFixedRecordBuffer(qorAtaSectorSource(source, qorLayoutSize(kQorAtaSecDataLayout))),
      identifier(numberView(kQorAtaSecDataLayout, kIdentifierRow)),
      password(passwordView(*this)) {}

QorAtaSecEraseData::QorAtaSecEraseData() : eraseMode(numberView(kQorAtaSecDataLayout, kEraseModeRow)) {}

QorAtaSecEraseData::QorAtaSecEraseData(const QorBuffer& source)
    : QorAtaSecData(source), eraseMode(numberView(kQorAtaSecDataLayout, kEraseModeRow)) {}

QorAtaSecSetPwdData::QorAtaSecSetPwdData()
    : masterPasswordCapability(numberView(kQorAtaSecDataLayout, kCapabilityRow)) {}

QorAtaSecSetPwdData::QorAtaSecSetPwdData(const QorBuffer& source)
    : QorAtaSecData(source), masterPasswordCapability(numberView(kQorAtaSecDataLayout, kCapabilityRow)) {}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
