// How many times a command is sent in one wait for a drive becoming ready
// that runs out: the first send, and one after each pause until the pauses
// reach the bound (the last one cut to it). And drive sets of which some
// drives never become ready.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// A set of SAS drives, each under its number (PHYSICALDRIVEn, its serial
// ending in n), of which those in neverReady never become ready: they
// answer TEST UNIT READY, READ CAPACITY and the media commands NOT READY,
// becoming ready (02h/04h/01h), and the rest as usual.
inline std::string sasDrivesNeverReady(const std::vector<unsigned>& numbers, const std::vector<unsigned>& neverReady) {
  std::string faults;
  for (const char* opcode : {"0x00", "0x25", "0x9E", "0x28", "0x88", "0x2A", "0x8A", "0x2F", "0x8F"})
    faults += std::string(faults.empty() ? "" : ", ") +
              R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1, "opcode": ")" + opcode + "\"}";
  std::string drives;
  for (unsigned n : numbers) {
    const bool never = std::find(neverReady.begin(), neverReady.end(), n) != neverReady.end();
    drives += std::string(drives.empty() ? "" : ", ") +
              R"({"type": "sas", "model": "RQ45PKT1200", "firmware": "RP05", "lba_count": 2000000, "device_number": )" +
              std::to_string(n) + R"(, "serial": "76SAS000)" + std::to_string(10 + n) + "\"" +
              (never ? R"(, "faults": [)" + faults + "]" : std::string()) + "}";
  }
  return R"({"drives": [)" + drives + "]}";
}

}  // namespace qortest
