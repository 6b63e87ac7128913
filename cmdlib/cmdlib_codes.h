// Status codes that the command objects raise, by name, and the values
// they fall back on.
#pragma once

#include <cstdint>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

constexpr unsigned short kCmdFailed = 1;               // "Command completed with an error"
constexpr unsigned short kCmdNotInitialized = 2;       // "Instance is not initialized"
constexpr unsigned short kCmdInvalidImageSize = 4;     // "Invalid Firmware File Size"
constexpr unsigned short kCmdInvalidLength = 6;        // "Invalid buffer length"
constexpr unsigned short kCmdOutOfMemory = 8;          // "Insufficient memory"
constexpr unsigned short kCmdFileOpenFailed = 16;      // "File open failed"
constexpr unsigned short kCmdDuplicateArgument = 20;   // "Duplicate optional argument"
constexpr unsigned short kCmdInvalidArgument = 25;     // "Invalid argument"
constexpr unsigned short kCmdMissingParameter = 30;    // "Missing parameter"
constexpr unsigned short kCmdInvalidValue = 35;        // "Invalid parameter value"
constexpr unsigned short kCmdUnsupportedDevice = 43;   // "Unsupported device type"
constexpr unsigned short kCmdNotADirectory = 57;       // "Not a directory"
constexpr unsigned short kCmdNotWritable = 58;         // "User doesn't have write permission on file/directory"
constexpr unsigned short kCmdFileReadFailed = 59;      // "File read failed"
constexpr unsigned short kCmdFileWriteFailed = 60;     // "File write failed"
constexpr unsigned short kCmdNotAPackage = 61;         // "Aborting as given file is not a firmware package file"
constexpr unsigned short kCmdDamagedPackage = 62;      // "Aborting as invalid or corrupt firmware package file"
constexpr unsigned short kCmdSecurityFrozen = 73;      // "Drive is in frozen state and needs to be power cycled ..."
constexpr unsigned short kCmdSecurityUnknown = 76;     // "Drive in unknown secure state"
constexpr unsigned short kCmdInvalidDate = 78;         // "Invalid date argument"
constexpr unsigned short kCmdUnsupportedFeature = 83;  // "Feature unsupported"
constexpr unsigned short kCmdLbaBeyondCapacity = 91;   // "Specified LBA is more than maximum supported LBA"
constexpr unsigned short kCmdLbaRangeTooSmall = 160;   // "LBA range is too small"
// The IO tests' codes for a failed command of each kind.
constexpr unsigned short kCmdReadFailed = 135;    // "Device read command failed"
constexpr unsigned short kCmdWriteFailed = 136;   // "Device Write command failed"
constexpr unsigned short kCmdVerifyFailed = 137;  // "Device LBA verify command failed"
constexpr unsigned short kCmdDeviceLocked = 166;       // "Device operation is exclusively locked by other command"
constexpr unsigned short kCmdFormatActive = 167;       // "Format operation is active on device"

// One page of an ATA log: the unit SATA drives count their logs in.
constexpr unsigned kCmdLogPageLength = 512;

// The sector size assumed of a drive that does not report its capacity.
constexpr uint32_t kCmdDefaultSectorSize = 512;

}  // namespace QordexCmdlib

QORDEX_API_END
