// SCT command sectors: what the host writes to log E0h (SCT command/status)
// to start an SCT action, and the SCT status the drive answers there.
#pragma once

#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_logbuffer.h"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

inline constexpr unsigned kQorAtaSctSectorLength = 512;
inline constexpr uint16_t kQorAtaSctFeatureControl = 0x0004;  // action code

// SCT Feature Control: function 1 sets a feature's state, 2 returns it.
inline constexpr QorFieldSpec kQorAtaSctFtrCtlLayout[] = {
    {"Action Code", 0, 2},
    {"Function Code", 2, 2},
    {"Feature Code", 4, 2},
    {"State", 6, 2},
    {"Option Flags", 8, 2},
};
static_assert(qorLayoutValid(kQorAtaSctFtrCtlLayout) && qorLayoutSize(kQorAtaSctFtrCtlLayout) == 10);

// A 512-byte little-endian SCT Feature Control command sector.
class QorAtaSctFtrCtlCmdBuf : public QorBuffer {
 public:
  static constexpr uint16_t kSetState = 1;
  static constexpr uint16_t kReturnState = 2;

  QorAtaSctFtrCtlCmdBuf(uint16_t function, uint16_t featureCode, uint16_t state);
};

// The SCT status sector read from log E0h: the state of the last SCT action.
inline constexpr QorFieldSpec kQorAtaSctStatusLayout[] = {
    {"Format Version", 0, 2},
    {"SCT Version", 2, 2},
    {"Status Flags", 6, 4},
    {"Device State", 10, 1},
    {"Extended Status Code", 14, 2},
    {"Action Code", 16, 2},
    {"Function Code", 18, 2},
    {"LBA", 40, 8},
    {"Current Temp", 200, 1},
    {"Min Temp", 201, 1},
    {"Max Temp", 202, 1},
    {"Life Min Temp", 203, 1},
    {"Life Max Temp", 204, 1},
    {"Over Limit Count", 206, 4},
    {"Under Limit Count", 210, 4},
};
static_assert(qorLayoutValid(kQorAtaSctStatusLayout) && qorLayoutSize(kQorAtaSctStatusLayout) == 214);
inline constexpr uint8_t kQorAtaSctStatusLog = 0xE0;
// The extended status of an action the drive does not know.
inline constexpr uint16_t kQorAtaSctUnsupportedAction = 0x0010;

// A 512-byte little-endian SCT status sector (log E0h, page 0).
class QorAtaSctStatus : public QorLogBuffer {
 public:
  QorAtaSctStatus();
  uint64_t value(std::string_view name) const;
  // Whether the drive reports action as one it does not have.
  bool rejected(uint16_t action) const;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
