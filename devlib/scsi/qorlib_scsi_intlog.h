// What the SAS device itself knows of the maker's internal log: the mode
// codes and the values that name them, the header every mode starts with,
// the directory of supported modes, the layout variants of mode 01h and the
// place of its sense-log section, which the drive keeps scrambled in two of
// them. Decoding the log into named sections is the splitter's job.
#pragma once

#include <cstdint>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_layout.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

// Every mode, the directory included, starts with this header; the mode's
// total size is "Data Length" + 4.
inline constexpr QorFieldSpec kQorScsiIntLogHeader[] = {
    {"Mode Code", 0, 1},
    {"Data Length", 1, 3, kQorBigEndian},
};
inline constexpr unsigned kQorScsiIntLogHeaderLength = 4;
static_assert(qorLayoutValid(kQorScsiIntLogHeader) && qorLayoutSize(kQorScsiIntLogHeader) == 4);

inline constexpr uint8_t kQorScsiIntLogDirectory = 0x00;
inline constexpr uint8_t kQorScsiIntLogAllModes = 0xFF;
inline constexpr uint8_t kQorScsiIntLogDriveStatus = 0x01;
inline constexpr uint8_t kQorScsiIntLogExtDriveHistory = 0x10;
inline constexpr uint8_t kQorScsiIntLogCurrentStatus = 0x20;
// The directory lists the supported mode codes one per byte, from this byte
// up to byte "Data Length" + 3.
inline constexpr unsigned kQorScsiIntLogDirListOffset = 9;
// The modes tried when the directory cannot be read.
inline constexpr uint8_t kQorScsiIntLogDefaultModes[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};

// The mode code of a _QorInternalLogMode value (1-8, 255); 0 for any other
// value (0 is the directory's code, which no value names).
uint8_t qorlib_scsi_intlog_code_of_mode(uint32_t mode);
// The _QorInternalLogMode value of a mode code; 0 for an unknown code.
uint32_t qorlib_scsi_intlog_mode_of_code(uint8_t code);

// The mode codes a directory lists, in its order: bytes 9 up to
// "Data Length" + 3, ending at the first FFh and at the buffer's end. A
// directory too short for its header lists nothing.
std::vector<uint8_t> qorlib_scsi_intlog_mode_list(const QorBuffer& directory);

// The layout variant of mode 01h by its total size; code 83 for a size of
// no known layout (variant untouched).
qor_status_t qorlib_scsi_intlog_variant(uint8_t& variant, uint32_t totalSize);

// Where the sense-log section of mode 01h lies: by the log's "Data Length"
// the variant and section, then the section's own size word at its byte 2,
// whose value 4B04h marks variant 4. Code 83 for a log of no known layout,
// code 7 for a log too short for its header or for the section. Outputs are
// written only on success.
qor_status_t qorlib_scsi_locate_sense_log(const QorBuffer& log, uint8_t& variant, uint32_t& sectionOffset,
                                          uint32_t& sectionSize, uint32_t& entrySize, uint32_t& commandOffset);

// Variants 4 and 5 keep their sense section scrambled.
bool qorlib_scsi_sense_log_scrambled(uint8_t variant);
// Restores a scrambled sense section in place: each little-endian 32-bit
// word from section byte 8 on becomes its complement rotated left by one
// bit. A section of 11 bytes or fewer is left alone. Code 7 when the section
// does not lie inside the log (nothing changed).
qor_status_t qorlib_scsi_unscramble_sense_log(QorBuffer& log, uint32_t sectionOffset, uint32_t sectionSize);

// The section-directory mode byte of a SAS drive-model index: 6 below 10,
// 7 for 10-12, 8 for 13, the index itself above 13.
uint8_t qorlib_scsi_intlog_directory_mode(uint8_t model);
// Whether a drive-model index is one of the SAS families (8-13).
bool qorlib_scsi_is_sas_model(uint8_t model);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
