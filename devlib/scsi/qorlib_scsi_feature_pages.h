// The two mode pages that hold a SAS drive's changeable features, as the
// feature readers and writers of QorScsiDev see them: the Caching page
// (write and read cache) and the Informational Exceptions Control page
// (SMART). The feature bits sit in byte 2 of each page.
#pragma once

#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"
#include "osl/qor_status.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

constexpr uint8_t kPageCaching = 0x08;
constexpr uint8_t kPageInformationalExceptions = 0x1C;

// MODE SENSE page controls.
constexpr uint8_t kModeCurrentValues = 0;
constexpr uint8_t kModeChangeableValues = 1;

constexpr QorFieldSpec kCachingPage[] = {
    {"RCD", 2, 1, qorBit(0)},
    {"WCE", 2, 1, qorBit(2)},
};
constexpr QorFieldSpec kInformationalExceptionsPage[] = {
    {"DEXCPT", 2, 1, qorBit(3)},
    {"EWASC", 2, 1, qorBit(4)},
};
static_assert(qorLayoutValid(kCachingPage) && qorLayoutValid(kInformationalExceptionsPage));

// The page at offset of mode data. Throws code 7 (unit qorlib_scsi) for an
// offset past its end; a field past the end of a short page throws when read.
QorBufRecord qorlib_scsi_mode_page_at(QorBuffer& data, unsigned offset, QorLayout layout);

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
