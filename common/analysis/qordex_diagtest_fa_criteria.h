// What failure analysis learns about a drive before it fills the Output
// Result word: every criterion input and collected list, in one record, so
// that both analysis commands and the layouts read the same members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_gendev.h"

namespace QordexHandlers {

// One entry of the drive's "Sense Log".
struct FaSenseEntry {
  uint32_t accumulatedTime = 0;  // seconds
  uint32_t powerOnTime = 0;      // seconds
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint8_t head = 0;
  uint32_t cylinder = 0;
  uint16_t sector = 0;
  uint8_t zone = 0;
  uint8_t temperature = 0;
  uint64_t errorLba = 0;
  uint64_t reassignLba = 0;
};

// One result parameter of the background media scan.
struct FaBmsResult {
  uint32_t powerOnSeconds = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint8_t senseKey = 0;
  uint8_t head = 0;
  uint32_t cylinder = 0;
};

// The criterion inputs. Integers are unsigned; 32-bit fields taken from log
// items keep the items' low 32 bits.
struct FaCriteria {
  uint32_t saOfftrackTime = 0;
  uint32_t v12Highest = 0, v12Lowest = 0, v5Highest = 0, v5Lowest = 0;
  uint32_t sramCorrections = 0, dbaCorrections = 0, rwDataCorrections = 0;
  uint32_t senseHead = 0;
  uint32_t sameZoneOtherHead = 0, severalHeads = 0, sameHeadOtherPlace = 0;
  uint8_t errCommand = 0;
  uint16_t errCount = 0;
  uint64_t errLba = 0;
  uint64_t diskCapacity = 0;
  uint64_t writeCrcErrors = 0, readCrcErrors = 0;
  std::vector<uint64_t> bmsErrorLbas;
  std::vector<uint64_t> targetLbas;
  uint32_t idleSeconds = 0;
  uint64_t sectorsTransferred = 0;
  uint64_t heLeakLifeHours = 0;
  uint16_t errorShape = 0;
  uint8_t senseTemperature = 0, senseZone = 0;
  uint32_t senseTime = 0;
  uint32_t offlineUncorrectable = 0;
  uint32_t bmsHistoryErrors = 0;
  FaBmsResult bmsResult;
  std::vector<uint64_t> timelineValues;
  uint32_t errorLogFirst = 0;
  uint32_t senseKey = 0;
  uint8_t statusRegister = 0, errorRegister = 0;
  uint32_t senseAsc = 0;
  uint32_t errorLogSecond = 0;
  uint32_t senseAscq = 0;
  uint32_t reallocatedSectors = 0, pendingSectors = 0;
  uint64_t smartStatus = 0;
  uint32_t shockCount = 0;
  uint8_t heliumLeak = 0;
  uint32_t flyHeightFlag = 0, vmmFlag = 0;
  uint32_t highestTemperature = 0;
  uint32_t powerOnSeconds = 0;
  uint64_t loadedSeconds = 0;
  uint32_t fwDownloadCount = 0;
  std::string serialNumber;
  uint64_t selfTestFailed = 0;
  uint16_t causeCode = 0;
  std::vector<DezozuDevlib::QorGenDev::_extCompErr> errorEntries;
  std::vector<FaSenseEntry> senseEntries;
  std::vector<uint16_t> bmsHistory;
  std::vector<FaBmsResult> bmsResults;
};

}  // namespace QordexHandlers
