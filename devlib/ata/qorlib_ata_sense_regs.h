// The ATA registers that a SCSI/ATA translator returns in the sense data of
// an ATA PASS-THROUGH: the ATA Status Return descriptor of descriptor-format
// sense, or fixed-format sense in the SAT layout or in the layout older
// libata versions write. This is the one reading of those bytes; the ATA
// completion (QorAtaRespBuf) and the host layer's ATA pass-through both take
// their registers from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// Register numbers of a returned task file, as the native register image
// numbers them: Error in the Features place, Status in the Command place.
enum QorAtaRegister : uint8_t {
  kQorAtaRegError = 0,
  kQorAtaRegCount = 1,
  kQorAtaRegLbaLow = 2,
  kQorAtaRegLbaMid = 3,
  kQorAtaRegLbaHigh = 4,
  kQorAtaRegDevice = 5,
  kQorAtaRegStatus = 6,
};
inline constexpr unsigned kQorAtaRegisterCount = 7;

enum class QorAtaSenseForm : uint8_t {
  None,        // no registers in the sense data
  Descriptor,  // the ATA Status Return descriptor
  Fixed,       // fixed-format sense (SAT or libata layout)
};

struct QorAtaSenseRegisters {
  QorAtaSenseForm form = QorAtaSenseForm::None;
  // Every bit of the answer is carried. Fixed format carries COUNT 7:0 and
  // LBA 23:0 only and flags a 48-bit answer whose upper halves are nonzero;
  // libata's layout loses LBA 23:8 when the sense is cut at 18 bytes.
  // Registers that did not come back read 0 here and must not be used.
  bool complete = false;
  bool extended = false;  // EXTEND: a 48-bit answer
  uint8_t current[kQorAtaRegisterCount] = {};
  uint8_t previous[kQorAtaRegisterCount] = {};  // the 48-bit extensions
  size_t descriptorOffset = 0;                  // where the descriptor lies (Descriptor form)

  uint8_t status() const { return current[kQorAtaRegStatus]; }
  uint8_t error() const { return current[kQorAtaRegError]; }
  uint16_t count() const { return uint16_t(previous[kQorAtaRegCount] << 8 | current[kQorAtaRegCount]); }
  uint64_t lba() const;
};

// Reads the registers from sense data of sense_len bytes; nothing beyond
// sense_len is read.
QorAtaSenseRegisters qorAtaSenseRegisters(const uint8_t* sense, size_t sense_len);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
