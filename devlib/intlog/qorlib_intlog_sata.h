// The SATA internal-log splitter and the header page of the internal
// status log (log 24h).
//
// The splitter turns a SATA drive's internal log into its decoded parts
// ("Event log file", "Workload log file", "Defects (R and Angle) log
// file") through the Area 1 containers of qorlib_intlog_area1.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

namespace DezozuDevlibSata {
class QorSataDev;

namespace DezozuDevlibSataInternal {

// Page 0 of log 24h: the last page of each area (an area whose last page
// is L spans pages 0 to L) and whether saved data exist.
inline constexpr QorFieldSpec kQorAtaIntStatusHdrLayout[] = {
    {"Log address", 0, 1},
    {"IEEE OUI", 4, 3},
    {"Area 1 last log page", 8, 2},
    {"Area 2 last log page", 10, 2},
    {"Area 3 last log page", 12, 2},
    {"Saved data available", 382, 1},
    {"Saved data generation number", 383, 1},
};
static_assert(qorLayoutValid(kQorAtaIntStatusHdrLayout));
inline constexpr unsigned kQorAtaIntStatusReasonOffset = 384;
inline constexpr unsigned kQorAtaIntStatusReasonLength = 128;

// The header page: 512 bytes, little-endian, page id 24h, page 0.
class QorAtaIntStatusHdrLog : public QorLogBuffer {
 public:
  QorAtaIntStatusHdrLog();
  // A copy of a page read elsewhere (code 7 when it is shorter than 512
  // bytes).
  explicit QorAtaIntStatusHdrLog(const QorLogBuffer& source);

  uint64_t value(std::string_view name) const;
  // Bytes 384-511.
  QorSubBuffer reasonIdentifier();
};

}  // namespace DezozuDevlibSataInternal
}  // namespace DezozuDevlibSata

// The "WLL " block of log's block chain: from byte 512 each block gives its
// total length (its 512-byte head included) at byte 4 and its tag at bytes
// 16-19; the next block follows it. Sets offset to the first byte after
// the block's head and length to the rest of the block. Leaves both as
// they were when the chain holds no such block: the scan stops at a block
// whose tag lies past the buffer's end or whose length is below its own
// 512-byte head (a length that would not move on). Always 0.
qor_status_t qorlib_sata_find_workload_block(const QorBuffer& log, uint32_t* offset, uint32_t* length);

// Decodes log for the drive family model (0-7) and appends the decoded
// parts to out: "Event log file", and for families from RQ43 on "Workload
// log file" and "Defects (R and Angle) log file". With decipher the header
// is adjusted for the model and the pages deciphered in place first (both
// changes stay); a log deciphered before (by this call or by the device's
// read) is refused with code 193 and left as it is. Variant 3 asks for the
// short section set; variant 0 without a device leaves out what only a
// live drive's log holds. With device, the medium-error LBAs of the "Sense
// Log" go to the device's list. Code 83 for a family above 7, 169 for a
// log shorter than its header or without its "LOG" mark, 193 for a log that
// cannot be deciphered; what a section throws is returned.
qor_status_t qorlib_sata_parse_internal_log(QorLogBuffer& log, uint8_t model,
                                            QorDevGenData<_QorInternalLogDataTuple>& out, bool decipher,
                                            int32_t variant, DezozuDevlibSata::QorSataDev* device);

}  // namespace DezozuDevlib

QORDEX_API_END
