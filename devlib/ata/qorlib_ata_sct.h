// SCT command sectors: what the host writes to log E0h (SCT command/status)
// to start an SCT action.
#pragma once

#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"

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

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
