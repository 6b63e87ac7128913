// Layouts of SCSI log pages that more than one device class reads: the page
// header, the header every parameter starts with, and the Informational
// Exceptions page (2Fh) with the additional sense code of its first
// parameter. Big-endian like the pages.
#pragma once

#include <cstdint>

#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

inline constexpr unsigned kQorScsiLogPageHeaderLength = 4;
inline constexpr QorFieldSpec kQorScsiLogPageHeader[] = {
    {"Page Code", 0, 1, qorBits(0, 5)},
    {"Subpage Code", 1, 1},
    {"Page Length", 2, 2},
};
inline constexpr unsigned kQorScsiLogParamHeaderLength = 4;
inline constexpr QorFieldSpec kQorScsiLogParamHeader[] = {
    {"Parameter Code", 0, 2},
    {"DU", 2, 1, qorBit(7)},
    {"TSD", 2, 1, qorBit(5)},
    {"ETC", 2, 1, qorBit(4)},
    {"TMC", 2, 1, qorBits(2, 3)},
    {"Format and Linking", 2, 1, qorBits(0, 1)},
    {"Parameter Length", 3, 1},
};
// The largest page one LOG SENSE can return: its allocation length has 16
// bits, while a page (4 + a 16-bit page length) may be 3 bytes longer.
inline constexpr unsigned kQorScsiLogSenseMaxLength = 0xFFFF;
static_assert(qorLayoutValid(kQorScsiLogPageHeader) &&
              qorLayoutSize(kQorScsiLogPageHeader) == kQorScsiLogPageHeaderLength);
static_assert(qorLayoutValid(kQorScsiLogParamHeader) &&
              qorLayoutSize(kQorScsiLogParamHeader) == kQorScsiLogParamHeaderLength);

inline constexpr uint8_t kQorScsiInformationalExceptionsPage = 0x2F;
// From the start of the page: its length, then the first parameter's ASC
// and ASCQ.
inline constexpr QorFieldSpec kQorScsiInformationalExceptions[] = {
    {"Page Length", 2, 2},
    {"Parameter Code", 4, 2},
    {"Parameter Length", 7, 1},
    {"ASC", 8, 1},
    {"ASCQ", 9, 1},
};
static_assert(qorLayoutValid(kQorScsiInformationalExceptions));

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
