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
// read with). ButIdentity: to all but INQUIRY, READ CAPACITY and REQUEST
// SENSE, which the reservations leave to every host, and (a SATA drive
// behind a SAS adapter) IDENTIFY DEVICE: the drive is opened, its capacity
// read, and what else its open and probes send is refused; on a SAS drive
// its media commands and those that change it are refused, and behind an
// adapter the ATA commands that read its logs or change it too.
enum class Reserved { FromFirst, FromTenth, ButInquiry, ButIdentity };

inline std::string reservedFaults(Reserved how) {
  const std::string conflict = R"({"type": "status", "status": 24)";
  if (how == Reserved::FromFirst) return conflict + "}";
  if (how == Reserved::FromTenth) return conflict + R"(, "after": 10})";
  std::string faults;
  auto refuse = [&](const char* opcode, const char* ataCommand = nullptr) {
    faults += (faults.empty() ? "" : ", ") + conflict + R"(, "opcode": ")" + opcode + "\"";
    if (ataCommand != nullptr) faults += R"(, "ata_command": ")" + std::string(ataCommand) + "\"";
    faults += "}";
  };
  if (how == Reserved::ButInquiry) {
    for (const char* opcode : {"0x00", "0x1A", "0x25", "0x4D", "0x5A", "0x9E", "0xA3"}) refuse(opcode);
    return faults;
  }
  for (const char* opcode : {"0x00", "0x04", "0x15", "0x1A", "0x1B", "0x1C", "0x1D", "0x28", "0x2A", "0x2F", "0x35",
                             "0x3B", "0x3C", "0x3F", "0x48", "0x4D", "0x55", "0x5A", "0x88", "0x8A", "0x8F", "0x9F",
                             "0xA3"})
    refuse(opcode);
  // SMART, READ LOG (DMA) EXT, SCT, SANITIZE, the capacity and security
  // commands, and the media commands, through ATA PASS-THROUGH(16).
  for (const char* command :
       {"0xB0", "0x2F", "0x47", "0xB4", "0x78", "0x37", "0xF1", "0xF3", "0xF4", "0x25", "0x35", "0x42", "0x45"})
    refuse("0x85", command);
  return faults;
}

}  // namespace qortest
