// Where the sections of a SAS drive's internal log lie.
//
// The log is a run of mode areas, each a 4-byte header (mode number, then
// the data size in 24 bits, big-endian) followed by its data. The sections
// lie at fixed distances from the first data byte of the areas of modes 1
// (A), 16 (B), 32 (G) and 2 (L), by drive family. The directory walk notes
// where each mode's header lies and how much data it has; the offset and
// size tables then place every section.
//
// Offsets and sizes are kept in 64 bits, signed: an area that is absent or
// too small can make a size negative, and the container refuses such a
// window instead of letting it wrap into a huge one.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "devlib/qorlib_buffer.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

namespace DezozuDevlibScsi {
class QorScsiDev;
}

// Mode number -> data size, and mode number -> header offset.
using QorScsiIntLogModeMap = std::map<unsigned char, int32_t>;

// Indexes of the section tables. Entries 16, 17, 18 and 20 belong to no
// section.
enum QorScsiIntLogEntry : unsigned {
  kQorScsiIntLogDiskEvent = 0,
  kQorScsiIntLogCmdEvent = 1,
  kQorScsiIntLogReportError = 2,
  kQorScsiIntLogSense = 3,
  kQorScsiIntLogSaEvent = 4,
  kQorScsiIntLogTimer = 5,
  kQorScsiIntLogBoot = 6,
  kQorScsiIntLogEnvironment = 7,
  kQorScsiIntLogMicrocode = 8,
  kQorScsiIntLogPower = 9,
  kQorScsiIntLogBlocks = 10,
  kQorScsiIntLogWorkloadBase = 11,
  kQorScsiIntLogSpindle = 12,
  kQorScsiIntLogMemoryCheck = 13,
  kQorScsiIntLogFailurePrediction = 14,
  kQorScsiIntLogWorkload = 15,
  kQorScsiIntLogZoneTable = 19,
  kQorScsiIntLogWorkload02 = 21,
  kQorScsiIntLogDebugger = 22,
};
inline constexpr unsigned kQorScsiIntLogEntries = 23;

using QorScsiIntLogOffsets = std::array<int64_t, kQorScsiIntLogEntries>;
using QorScsiIntLogSizes = std::array<int64_t, kQorScsiIntLogEntries>;
using QorScsiIntLogEnables = std::array<unsigned char, kQorScsiIntLogEntries>;

// The mode numbers of the areas the sections lie in.
inline constexpr unsigned char kQorScsiIntLogAreaA = 1;
inline constexpr unsigned char kQorScsiIntLogAreaB = 16;
inline constexpr unsigned char kQorScsiIntLogAreaG = 32;
inline constexpr unsigned char kQorScsiIntLogAreaL = 2;

// The first data byte of the area of mode (its header offset + 4); 0 when
// the walk met no such area.
int64_t qorlib_scsi_log_area_base(const QorScsiIntLogModeMap& headers, unsigned char mode);

// Walks areaCount headers from byte 0 of log, two when device's last
// internal-log read was the partial (mode-1) one. A mode met again keeps
// its first size and offset; the walk goes on past both. Returns 0; throws
// code 7 when a header does not lie whole inside the log.
qor_status_t qorlib_scsi_read_log_directory(const QorBuffer& log, QorScsiIntLogModeMap& sizes,
                                            QorScsiIntLogModeMap& headers, DezozuDevlibScsi::QorScsiDev* device,
                                            unsigned char areaCount);

// Fills the offset table of the family of model. With device, the areas of
// modes 1 and 16 (after a partial read), or of modes 1, 16, 32 and 2,
// must have been met: else code 169, the table untouched. Code 1 for a
// model index outside 8-13, the table untouched.
qor_status_t qorlib_scsi_log_section_offsets(int model, QorScsiIntLogOffsets& offsets,
                                             const QorScsiIntLogModeMap& headers,
                                             DezozuDevlibScsi::QorScsiDev* device);

// Fills the size table of the family of model; after a partial read by
// device, the Workload Log's size is the workload length that read
// recorded. Code 1 for a model index outside 8-13, with only the sizes
// every family shares filled.
qor_status_t qorlib_scsi_log_section_sizes(int model, QorScsiIntLogSizes& sizes, const QorScsiIntLogModeMap& modeSizes,
                                           DezozuDevlibScsi::QorScsiDev* device);

}  // namespace DezozuDevlib

QORDEX_API_END
