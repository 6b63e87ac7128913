// The progress of a long operation (a format, a sanitize) as a drive reports
// it in descriptor-format sense data while the operation runs: REQUEST SENSE
// answers with the operation's sense key, ASC and ASCQ and carries the
// progress, a fraction of 65536, in a sense key specific descriptor (02h)
// or an another progress indication descriptor (0Ah).
#pragma once

#include <cstdint>
#include <optional>

#include "devlib/qorlib_buffer.h"
#include "osl/osl_dev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

struct QorScsiOperationProgress {
  // Descriptor-format sense (72h) naming the operation.
  bool inProgress = false;
  // The progress the descriptors give, if any.
  std::optional<uint16_t> progress;
};

// Reads the sense data for the operation named by its sense key, ASC and
// ASCQ. The descriptors are walked in order from byte 8 up to 8 + the
// additional sense length (and never past the buffer): an another progress
// indication descriptor naming the same operation gives a candidate (a
// later one replaces an earlier one); the sense key specific descriptor
// ends the walk, and its progress wins when SKSV is set. A descriptor that
// does not lie whole inside the sense data, or a progress descriptor
// shorter than its 8 bytes, ends the walk. Other sense data (fixed format
// among it) says nothing about the operation.
QorScsiOperationProgress qorScsiOperationProgress(QorBuffer& sense, const _osl_cmd_sense_code& operation);

// The progress a drive gave with the sense data it refused a command with
// while the operation named by its sense key, ASC and ASCQ runs: what
// qorScsiOperationProgress reads of descriptor-format sense, or the sense
// key specific progress indication of fixed-format sense (70h, 71h) with
// SKSV set. None when the drive gave none.
std::optional<uint16_t> qorScsiRefusalProgress(const QorBuffer& sense, const _osl_cmd_sense_code& operation);

// A progress as a whole percentage: progress × 100 / 65536, 0 to 99.
inline unsigned qorScsiProgressPercent(uint16_t progress) { return unsigned(progress) * 100u / 65536u; }

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
