// Status codes that the command objects raise, by name, and the values
// they fall back on.
#pragma once

#include <cstdint>

namespace QordexCmdlib {

constexpr unsigned short kCmdFailed = 1;               // "Command completed with an error"
constexpr unsigned short kCmdNotInitialized = 2;       // "Instance is not initialized"
constexpr unsigned short kCmdOutOfMemory = 8;          // "Insufficient memory"
constexpr unsigned short kCmdInvalidArgument = 25;     // "Invalid argument"
constexpr unsigned short kCmdInvalidValue = 35;        // "Invalid parameter value"
constexpr unsigned short kCmdUnsupportedDevice = 43;   // "Unsupported device type"
constexpr unsigned short kCmdUnsupportedFeature = 83;  // "Feature unsupported"
constexpr unsigned short kCmdDeviceLocked = 166;       // "Device operation is exclusively locked by other command"

// One page of an ATA log: the unit SATA drives count their logs in.
constexpr unsigned kCmdLogPageLength = 512;

// The sector size assumed of a drive that does not report its capacity.
constexpr uint32_t kCmdDefaultSectorSize = 512;

}  // namespace QordexCmdlib
