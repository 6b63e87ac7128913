// Which SAS drive a device is: the drive family from the INQUIRY product
// identification, and whether the drive is one of the maker's own by the
// maker's IEEE company identifier (OUI) in its Device Identification page.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/qor_status.h"
#include "qordex_maker.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

// The maker's OUI, as a number and as the six upper-case hexadecimal digits
// a SCSI name string carries it in.
inline constexpr uint32_t kQorMakerOui = uint32_t(QORDEX_MAKER_OUI) & 0xFFFFFF;
inline constexpr std::array<char, 7> kQorMakerOuiText = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<char, 7> text{};
  for (unsigned i = 0; i < 6; ++i) text[i] = kDigits[(kQorMakerOui >> (20 - 4 * i)) & 0xF];
  return text;
}();

// The drive family of a SAS drive whose product identification (INQUIRY
// bytes 16-31) is productId: the first family of the model table whose
// marker occurs anywhere in it. The table's order decides, not the position
// in the text. Code 83 when no marker occurs; model is then untouched.
qor_status_t qorlib_scsi_drive_model(std::string_view productId, _QorDriveModel& model);

// Whether a Device Identification VPD page (83h) in a big-endian buffer
// names the maker: the first designation descriptor that yields an OUI
// decides. False for a page without one. A descriptor reaching past the
// buffer throws code 7.
bool qorlib_scsi_is_maker_drive(QorBuffer& page);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
