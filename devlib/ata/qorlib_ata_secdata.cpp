// ATA security data sectors.
#include "devlib/ata/qorlib_ata_secdata.h"

#include "osl/qor_status.h"

#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

constexpr unsigned kIdentifierRow = 0;
constexpr unsigned kPasswordRow = 1;
constexpr unsigned kEraseModeRow = 2;
constexpr unsigned kCapabilityRow = 3;

// The source of a copy, when it holds every field (an empty one is refused
// by the copy itself).
const QorBuffer& sectorSource(const QorBuffer& source) {
  unsigned length = source.getLength();
  if (length != 0 && length < qorLayoutSize(kQorAtaSecDataLayout)) throw qor_status_t(QOR_LIB_STATUS(7));
  return source;
}

QorBufAtaAsc passwordView(QorBuffer& sector) {
  const QorFieldSpec& row = kQorAtaSecDataLayout[kPasswordRow];
  return QorBufAtaAsc(sector.getBuffer(), row.offset, (unsigned char)row.length, std::string(row.name),
                      sector.getEndianess());
}

}  // namespace

QorAtaSecData::QorAtaSecData() : QorAtaSecData(QorBuffer(kQorAtaSecDataLength, QOR_LITTLE_ENDIAN)) {}

QorAtaSecData::QorAtaSecData(const QorBuffer& source)
    : QorFixedRecordBuffer(sectorSource(source)),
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
