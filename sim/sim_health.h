// What a simulated drive reports about its own health, chosen by the drive
// description's "health" object:
//
//   "health": {"attributes": [{"id": 197, "value": 100, "worst": 100, "raw": 1}],
//              "self_tests": [{"test": 1, "status": 7, "checkpoint": 33, "lba": 4096}],
//              "self_test_outcome": {"status": 7, "lba": 4096, "logged": true},
//              "error_counters": {"write": 0, "read": 2, "verify": 0},
//              "highest_temperature": 65}
//
// "attributes" (SATA): SMART attributes set over the drive's table, by id
// (keys "id" required, "flags", "value", "worst", "raw", "threshold");
// "self_tests": entries of the self-test log, oldest first: on a SATA
// drive "test" is the subcommand and "status" the status byte's execution
// status (0-15), with "checkpoint" the failure checkpoint; on a SAS drive
// "test" is the self-test code and "status" the result value (0-15);
// "lba" the first failing LBA of either. "self_test_outcome": how every
// self-test the drive runs to its end ends ("status" as in "self_tests",
// "lba", "logged" false for a drive that writes no log entry for it, and
// "seconds", 0 to 604800, how long a background test runs on the drives'
// clock, 0: it has ended before the first poll; descriptions written before
// tests ran on that clock give "polls", 0 to 9, read as as many times the
// 5 seconds between the program's own self-test polls), in place of what
// reading the medium gives. "error_counters" (SAS): the total
// uncorrected errors of the write, read and verify error counter pages.
// "highest_temperature" (SAS, 0-255): the drive's highest temperature
// since shipment (its internal log's Environment Event Log shows it), the
// figure "smart_data" calls "max_temperature" (sim_smart_data.h).
// A generated SAS internal log is the drive's own key "internal_log_sas".
#pragma once

#include <cstdint>
#include <optional>
#include <rapidjson/document.h>
#include <string>
#include <vector>

#include "sim/sim_ata_state.h"
#include "sim/sim_selftest_outcome.h"

namespace QordexSim {

class SimDrive;
class SimSasDrive;

struct SimSelfTestEntry {
  uint8_t test = 1;
  uint8_t status = 0;
  uint8_t checkpoint = 0;
  uint64_t lba = 0;
};

struct SimHealthSetup {
  std::vector<SimSmartAttribute> attributes;
  std::vector<SimSelfTestEntry> selfTests;
  std::optional<SimSelfTestOutcome> selfTestOutcome;
  std::optional<uint64_t> writeErrors, readErrors, verifyErrors;
  std::optional<uint8_t> highestTemperature;
};

// Reads a "health" object; false with what was wrong in problem.
bool simReadHealth(const rapidjson::Value& v, SimHealthSetup* out, std::string* problem);
// Gives the drive what the description chose, in two steps; keys of the
// other transport are ignored. The figures (attributes, error counters,
// highest temperature) come first, so that the history written next (the
// self-test entries, the chosen outcome of later tests) is dated by the
// drive's power-on hours as described.
void simApplyHealthFigures(const SimHealthSetup& health, SimDrive& drive);
void simApplyHealthHistory(const SimHealthSetup& health, SimDrive& drive);
// A SAS drive whose Informational Exceptions page reports a failure
// prediction threshold exceeded (ASC 5Dh).
void simTripSasDrive(SimSasDrive& drive);

}  // namespace QordexSim
