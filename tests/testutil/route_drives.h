// One drive of 2,000,000 blocks of the built-in models on each of the three
// routes to it, with faults, for program tests of what the drive does to
// commands: SAS, SATA on a SATA port, and SATA behind a SAS adapter (SAT).
#pragma once

#include <string>

namespace qortest {

enum class Route { Sas, Sata, Sat };

inline const char* routeName(Route r) { return r == Route::Sas ? "SAS" : r == Route::Sata ? "SATA" : "SAT"; }

// The description of the drive on route with the faults (the elements of
// its "faults" list, none when empty) and extra keys (", ..." appended).
inline std::string driveOn(Route route, const std::string& faults, const std::string& extra = "") {
  const std::string keys = (faults.empty() ? "" : R"(, "faults": [)" + faults + "]") + extra;
  if (route == Route::Sas)
    return R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003", "firmware": "RP05",
               "lba_count": 2000000, "internal_log_sas": 11)" + keys + "}]}";
  return R"({"drives": [{"type": "sata", "attach": ")" + std::string(route == Route::Sat ? "sas" : "sata") +
         R"(", "model": "RQ44THT800", "serial": "96SATA0001", "firmware": "RT04A010", "lba_count": 2000000,
               "internal_log_area1": 3)" + keys + "}]}";
}

// The faults of a SAS drive that another host holds reserved (RESERVATION
// CONFLICT to every command it refuses): from its first command on, from its
// tenth (it answers discovery and INQUIRY, and refuses the rest of its
// open), or to all but INQUIRY, which the older reservations leave to every
// host (it is identified, and refuses what its properties and capacity are
// read with).
enum class Reserved { FromFirst, FromTenth, ButInquiry };

inline std::string reservedFaults(Reserved how) {
  const std::string conflict = R"({"type": "status", "status": 24)";
  if (how == Reserved::FromFirst) return conflict + "}";
  if (how == Reserved::FromTenth) return conflict + R"(, "after": 10})";
  std::string faults;
  for (const char* opcode : {"0x00", "0x1A", "0x25", "0x4D", "0x5A", "0x9E", "0xA3"})
    faults += (faults.empty() ? "" : ", ") + conflict + R"(, "opcode": ")" + opcode + "\"}";
  return faults;
}

}  // namespace qortest
