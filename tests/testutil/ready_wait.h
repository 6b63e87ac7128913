// How many times a command is sent in one wait for a drive becoming ready
// that runs out: the first send, and one after each pause until the pauses
// reach the bound (the last one cut to it). And drive sets of which some
// drives never become ready, or stay busy.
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

namespace readywait {

// A drive under its number (PHYSICALDRIVEn, its serial ending in n), SAS or
// SATA, on the attachment given, with the faults given (a JSON array's body).
inline std::string drive(unsigned n, bool sas, const char* attach, const std::string& faults) {
  std::string text = sas ? R"({"type": "sas", "model": "RQ45PKT1200", "firmware": "RP05", "serial": "76SAS000)"
                         : R"({"type": "sata", "model": "RQ44THT800", "firmware": "RT04A010", "serial": "96SATA00)";
  text += std::to_string(10 + n) + R"(", "attach": ")" + attach +
          R"(", "lba_count": 2000000, "device_number": )" + std::to_string(n);
  if (!faults.empty()) text += R"(, "faults": [)" + faults + "]";
  return text + "}";
}

inline std::string driveSet(const std::vector<std::string>& drives) {
  std::string set;
  for (const std::string& one : drives) set += (set.empty() ? "" : ", ") + one;
  return R"({"drives": [)" + set + "]}";
}

inline bool among(const std::vector<unsigned>& numbers, unsigned n) {
  return std::find(numbers.begin(), numbers.end(), n) != numbers.end();
}

// NOT READY, becoming ready (02h/04h/01h), to the command given (every
// command when opcode is null).
inline std::string becomingReady(const char* opcode) {
  const std::string fault = R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1)";
  return opcode == nullptr ? fault + "}" : fault + R"(, "opcode": ")" + opcode + "\"}";
}

// Becoming ready to TEST UNIT READY, READ CAPACITY and the media commands:
// a drive that answers INQUIRY, MODE SENSE and the like as usual.
inline std::string spinUpBecomingReady() {
  std::string faults;
  for (const char* opcode : {"0x00", "0x25", "0x9E", "0x28", "0x88", "0x2A", "0x8A", "0x2F", "0x8F"})
    faults += (faults.empty() ? "" : ", ") + becomingReady(opcode);
  return faults;
}

}  // namespace readywait

// A set of SAS drives, each under its number (PHYSICALDRIVEn, its serial
// ending in n), of which those in neverReady never become ready: they
// answer TEST UNIT READY, READ CAPACITY and the media commands NOT READY,
// becoming ready (02h/04h/01h), and the rest as usual.
inline std::string sasDrivesNeverReady(const std::vector<unsigned>& numbers, const std::vector<unsigned>& neverReady) {
  std::vector<std::string> drives;
  for (unsigned n : numbers)
    drives.push_back(readywait::drive(n, true, "sas",
                                      readywait::among(neverReady, n) ? readywait::spinUpBecomingReady() : ""));
  return readywait::driveSet(drives);
}

// Of the drives 0 to 7, those in numbers, of every transport: SAS drives,
// a SATA drive on a SATA port (2), one shown through SCSI translation (5)
// and one behind a SAS adapter (6). Three never become ready, each at
// another point of a listing: 1 (SAS) only on its spin-up and media
// commands, as sasDrivesNeverReady's, so that it is found and then waited
// for while it is examined; 4 (SAS) on every command, INQUIRY too, so that
// it is waited for while it is found; 6 on every command.
inline std::string mixedDrivesNeverReady(const std::vector<unsigned>& numbers) {
  struct Member {
    bool sas;
    const char* attach;
    std::string faults;
  };
  const Member members[] = {
      {true, "sas", ""},  {true, "sas", readywait::spinUpBecomingReady()}, {false, "sata", ""},
      {true, "sas", ""},  {true, "sas", readywait::becomingReady(nullptr)}, {false, "sat", ""},
      {false, "sas", readywait::becomingReady(nullptr)}, {true, "sas", ""},
  };
  std::vector<std::string> drives;
  for (unsigned n = 0; n < std::size(members); ++n)
    if (readywait::among(numbers, n))
      drives.push_back(readywait::drive(n, members[n].sas, members[n].attach, members[n].faults));
  return readywait::driveSet(drives);
}

// Four drives that answer every command busy: SAS drives 0 (BUSY) and 2
// (TASK SET FULL), a SATA drive on a SATA port whose Status stays BSY (1)
// and one shown through SCSI translation answering BUSY (3).
inline std::string drivesBusyForEver() {
  const std::string busy = R"({"type": "busy"})";
  return readywait::driveSet(
      {readywait::drive(0, true, "sas", busy),
       readywait::drive(1, false, "sata", R"({"type": "ata_error", "status": "0x80", "times": 0})"),
       readywait::drive(2, true, "sas", R"({"type": "status", "status": 40})"),
       readywait::drive(3, false, "sat", busy)});
}

}  // namespace qortest
