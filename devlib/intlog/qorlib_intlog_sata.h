// The SATA internal-log splitter and the header page of the internal
// status log (log 24h).
//
// The splitter turns a SATA drive's internal log into its decoded parts
// ("Event log file", "Workload log file", "Defects (R and Angle) log
// file"). Until the Area 1 containers are there it goes as far as the
// plain log (checked, header adjusted and deciphered on a copy) and then
// answers that no section layout is known.
#pragma once

#include <cstdint>
#include <string_view>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"
#include "osl/qor_status.h"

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

// The log as the sections read it: a little-endian copy of raw, and with
// decipher its header adjusted for the model and its pages deciphered
// (models 0 and 1 take byte 11 one higher; the others, when Area 1 ends
// before Area 2 and the log holds Area 2, have the Area 2 word moved onto
// the Area 1 word so that the decipher reaches the end of Area 2). raw is
// never changed, so decoding one log twice gives the same answer. Code 83
// for a model index above 7, 193 when the log is not an enciphered one, 6
// for an empty log.
qor_status_t qorlib_sata_plain_internal_log(const QorBuffer& raw, unsigned model, bool decipher, QorLogBuffer& plain);

// Decodes log for the drive family model (0-7) and appends the decoded
// parts to out; variant 3 asks for the short section set. With device, the
// medium-error LBAs of the "Sense Log" go to the device's list. Code 83 for
// a family whose log layout is not known.
qor_status_t qorlib_sata_parse_internal_log(QorLogBuffer& log, uint8_t model,
                                            QorDevGenData<_QorInternalLogDataTuple>& out, bool decipher,
                                            int32_t variant, DezozuDevlibSata::QorSataDev* device);

}  // namespace DezozuDevlib
