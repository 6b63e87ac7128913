// How many times a command is sent in one wait for a drive becoming ready
// that runs out: the first send, and one after each pause until the pauses
// reach the bound (the last one cut to it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "devlib/qorlib_drive_settle.h"

namespace qortest {

inline size_t sendsOfOneReadyWait() {
  using namespace DezozuDevlib;
  size_t sends = 1;
  for (uint32_t waited = 0, pause = kDriveReadyPauseMs; waited < kDriveReadyWaitMs; ++sends) {
    waited += std::min(pause, kDriveReadyWaitMs - waited);
    pause = std::min<uint32_t>(pause * 2, kDriveReadyMaxPauseMs);
  }
  return sends;
}

}  // namespace qortest
