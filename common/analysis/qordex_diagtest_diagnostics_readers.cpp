// The criterion readers both failure-analysis commands share. They walk the
// decoded internal log by section and item names; entries of a log section
// sit at fixed distances from its title item, and every such position is
// checked against the end of its part before it is read.
#include <cmath>
#include <cstdio>
#include <functional>

#include "common/analysis/qordex_diagtest_diagnostics.h"

// Fills the failure-analysis criteria from the decoded internal log. One reader walks the parts
// and picks single values, spreads and lists by item name. The sense and background-scan readers
// look only at the event log part and cut the items behind a section title into entries of fixed
// size. These two first collect raw entries in member vectors and then condense them: the sense
// reader into one chosen entry, the scan reader into an error total and the first result. The
// vectors are appended to and not cleared here, so they have to be empty when a reader starts.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

using DezozuDevlib::_QorDataItem;
using DezozuDevlib::_QorInternalLogDataTuple;

namespace {

constexpr char kEventLogFile[] = "Event log file";
constexpr unsigned kBlocksEventHeader = 23;     // title and 22 header items
// The LBA is the first of an entry's five items, so entry 2 is looked up at title + 23 + 5 x 2 =
// title + 33.
constexpr unsigned kBlocksEventEntryItems = 5;
constexpr unsigned kBlocksEventEntriesRead = 2047;  // the last entry is never read
constexpr unsigned kSenseEntries = 210;
// One item more than the twelve fields of kSenseFields. Entry 0 starts right behind the title,
// entry 1 at title + 1 + 13 = title + 14.
constexpr unsigned kSenseEntryItems = 13;
constexpr unsigned kBmsHistoryEntries = 16;
// The title plus 16 history entries of one item each, so the results begin at title + 17.
constexpr unsigned kBmsHistoryToResults = 17;
// The search for another title resumes here, which is inside the results and not behind them; the
// remaining result items are then stepped over one by one.
constexpr unsigned kBmsWalkOn = 18;
constexpr unsigned kBmsResultEntries = 2048;
constexpr unsigned kBmsResultItems = 6;

// "Sense Log [%d] : %s" and its kin: the entry index in decimal and a field.
std::string entryName(const char* pattern, unsigned index, const char* field) {
  // A name over 255 characters is cut instead of overrunning the buffer, and then no longer equals
  // the full item name.
  char name[256];
  std::snprintf(name, sizeof name, pattern, index, field);
  return name;
}

// Null past the end of the part. The pointer leads into the part's own item list and holds only
// while that list is unchanged.
const _QorDataItem* itemAt(const _QorInternalLogDataTuple& part, size_t index) {
  return index < part.items.size() ? &part.items[index] : nullptr;
}

// A position past the end counts as a wrong name, so after a true result the caller may index the
// part directly, as readBmsHistory does.
bool namedAt(const _QorInternalLogDataTuple& part, size_t index, const std::string& name) {
  const _QorDataItem* item = itemAt(part, index);
  return item && item->name == name;
}

// Ties the field text of an item to the member it fills. The store function also narrows the
// 64-bit item value where the member is smaller: a head value of 0x105 would be kept as 5.
struct SenseField {
  const char* name;
  std::function<void(FaSenseEntry&, uint64_t)> store;
};

// The order of the rows is free because fields are found by name, but each text must equal the
// log's wording exactly, including the units in brackets.
const SenseField kSenseFields[] = {
    {"Time of occurrence (accumulated time) [sec.]", [](FaSenseEntry& e, uint64_t v) { e.accumulatedTime = uint32_t(v); }},
    {"Time of occurrence (power-on time) [sec.]", [](FaSenseEntry& e, uint64_t v) { e.powerOnTime = uint32_t(v); }},
    {"Sense Key", [](FaSenseEntry& e, uint64_t v) { e.senseKey = uint8_t(v); }},
    {"ASC(Additional Sense Code)", [](FaSenseEntry& e, uint64_t v) { e.asc = uint8_t(v); }},
    {"ASCQ(Additional Sense Code Qualifier)", [](FaSenseEntry& e, uint64_t v) { e.ascq = uint8_t(v); }},
    {"Head Number", [](FaSenseEntry& e, uint64_t v) { e.head = uint8_t(v); }},
    {"Cylinder Number", [](FaSenseEntry& e, uint64_t v) { e.cylinder = uint32_t(v); }},
    {"Sector Number", [](FaSenseEntry& e, uint64_t v) { e.sector = uint16_t(v); }},
    {"Error Zone", [](FaSenseEntry& e, uint64_t v) { e.zone = uint8_t(v); }},
    {"Error Temperature", [](FaSenseEntry& e, uint64_t v) { e.temperature = uint8_t(v); }},
    {"Error LBA (Long LBA)", [](FaSenseEntry& e, uint64_t v) { e.errorLba = v; }},
    {"Reassign LBA (Long LBA)", [](FaSenseEntry& e, uint64_t v) { e.reassignLba = v; }},
};

struct BmsField {
  const char* name;
  std::function<void(FaBmsResult&, uint64_t)> store;
};

// The whole name is compared and not a prefix, so "ASC" cannot catch an "ASCQ" item.
const BmsField kBmsResultFields[] = {
    {"Accumulated power on sec", [](FaBmsResult& r, uint64_t v) { r.powerOnSeconds = uint32_t(v); }},
    {"ASC", [](FaBmsResult& r, uint64_t v) { r.asc = uint8_t(v); }},
    {"ASCQ", [](FaBmsResult& r, uint64_t v) { r.ascq = uint8_t(v); }},
    {"Sense Key", [](FaBmsResult& r, uint64_t v) { r.senseKey = uint8_t(v); }},
    {"Head", [](FaBmsResult& r, uint64_t v) { r.head = uint8_t(v); }},
    {"Cylinder", [](FaBmsResult& r, uint64_t v) { r.cylinder = uint32_t(v); }},
};

// The spread trackers of one readLogItems walk, kept across parts.
struct SpreadTrackers {
  uint16_t vmmHighest = 0;
  // Starts at the top of the 16-bit range so that a first ordinary reading replaces both ends and
  // gives a spread of 0.
  uint16_t vmmLowest = 0xFFFF;
  float vmmHigh = 0.0f;
  float vmmLow = 0.0f;
  uint32_t flyHighest = 0;
  uint32_t flyLowest = 255;
  // The newest measurement start seen, followed by the start whose prediction was already taken;
  // when the two are equal there is nothing new to take.
  uint32_t latestStart = 0;
  uint32_t takenStart = 0;
};

}  // namespace

// Sorts each visited item by name. The names that need state or a list are tested first, and the
// table of single values is searched only for the rest; unknown names are passed over. A plain
// value that occurs again replaces the earlier one, while the sector counters behind the first add
// up.
qor_status_t CliCmdDiagnostics::readLogItems() {
  // Items that set one criterion from their value.
  const std::pair<const char*, std::function<void(uint64_t)>> kSingleValues[] = {
      {"Highest temperature from shipment [Deg C]", [this](uint64_t v) { highestTemperature = uint32_t(v); }},
      {"Highest 12V voltage from shipment", [this](uint64_t v) { v12Highest = uint32_t(v); }},
      {"Lowest 12V voltage from shipment", [this](uint64_t v) { v12Lowest = uint32_t(v); }},
      {"Highest 5V voltage from shipment", [this](uint64_t v) { v5Highest = uint32_t(v); }},
      {"Lowest 5V voltage from shipment", [this](uint64_t v) { v5Lowest = uint32_t(v); }},
      {"Total Time of IdleA [sec.]", [this](uint64_t v) { idleSeconds = uint32_t(v); }},
      {"Number of FW Download(FROM) Success", [this](uint64_t v) { fwDownloadCount = uint32_t(v); }},
      {"Accumulated Power On Time [sec.]", [this](uint64_t v) { powerOnSeconds = uint32_t(v); }},
      {"Total LoadedHours (sec)", [this](uint64_t v) { loadedSeconds = v; }},
      {"Correction Count at SRAM part", [this](uint64_t v) { sramCorrections = uint32_t(v); }},
      {"Correction Count at DBA part", [this](uint64_t v) { dbaCorrections = uint32_t(v); }},
      {"Correction Count at R/W Data part", [this](uint64_t v) { rwDataCorrections = uint32_t(v); }},
      {"Timestamp when number of SA write offtrack error heads", [this](uint64_t v) { saOfftrackTime = uint32_t(v); }},
      {"Shock count in write operation", [this](uint64_t v) { shockCount = uint32_t(v); }},
      // The log lists the PIO read counter first: it starts the sum.
      {"Read Sector Count Life (PIO)", [this](uint64_t v) { sectorsTransferred = v; }},
      {"Read Sector Count Life (Multi)", [this](uint64_t v) { sectorsTransferred += v; }},
      {"Read Sector Count Life (DMA)", [this](uint64_t v) { sectorsTransferred += v; }},
      {"Read Sector Count Life (FPDMA)", [this](uint64_t v) { sectorsTransferred += v; }},
      {"Write Sector Count Life (PIO)", [this](uint64_t v) { sectorsTransferred += v; }},
      {"Write Sector Count Life (Multi)", [this](uint64_t v) { sectorsTransferred += v; }},
      {"Write Sector Count Life (DMA)", [this](uint64_t v) { sectorsTransferred += v; }},
      {"Write Sector Count Life (FPDMA)", [this](uint64_t v) { sectorsTransferred += v; }},
      {"Write CRC Error Count", [this](uint64_t v) { writeCrcErrors = v; }},
      {"Read CRC Error Count", [this](uint64_t v) { readCrcErrors = v; }},
  };
  SpreadTrackers t;
  for (const _QorInternalLogDataTuple& part : logData.items) {
    size_t index = 0;
    while (index < part.items.size()) {
      const _QorDataItem& item = part.items[index];
      const std::string& name = item.name;
      uint64_t v = item.value;
      if (name == "Blocks Event Log") {
        for (unsigned i = 0; i < kBlocksEventEntriesRead; ++i) {
          size_t at = index + kBlocksEventHeader + kBlocksEventEntryItems * i;
          // Positions only grow with i, so once one lies past the end no later entry can exist.
          if (at >= part.items.size()) break;
          // The index inside the name must agree with the position; an item that merely sits at
          // the right distance is not taken for an LBA.
          if (part.items[at].name == entryName("Log [%d] %s", i, "Error LBA")) bmsErrorLbas.push_back(part.items[at].value);
        }
        // Skips 23 + 5 x 2047 = 10258 items whatever was found in them, so the entries never reach
        // the name tests below. A jump past the end just finishes this part.
        index += kBlocksEventHeader + size_t(kBlocksEventEntryItems) * kBlocksEventEntriesRead;
        continue;
      }
      if (name == "VMM value") {
        // A spread of a factor of ten or more between VMM readings marks a
        // head whose read level drifted.
        if (v != 0 && v != 0xFFFF0000) {
          uint16_t h = uint16_t(v);
          // The constant factor cancels when two logarithms are subtracted, so only the ratio of
          // the readings counts: 6000 and 500 give log10(12), about 1.08, and set the flag, while
          // 4000 and 500 give about 0.90 and do not.
          double x = 2.0 * h / 4737024.0;
          if (h > t.vmmHighest) {
            t.vmmHighest = h;
            t.vmmHigh = float(std::log10(x));
          }
          if (h < t.vmmLowest) {
            t.vmmLowest = h;
            t.vmmLow = float(std::log10(x));
          }
          if (t.vmmHigh - t.vmmLow >= 1.0f) vmmFlag = 1;
        }
      } else if (name == "Fly Height [nm]") {
        if (v != 0) {
          uint32_t height = uint32_t(v);
          if (height > t.flyHighest) t.flyHighest = height;
          if (height < t.flyLowest) t.flyLowest = height;
          // Heights 40 and 72 are just far enough apart. Nothing here clears the flag again, so
          // later readings cannot undo it.
          if (uint32_t(t.flyHighest - t.flyLowest) >= 32) flyHeightFlag = 1;
        }
      } else if (name == "Time of a measurement start [sec.]") {
        if (uint32_t(v) > t.latestStart) t.latestStart = uint32_t(v);
      } else if (name == "Prediction life span time for He leak [H]") {
        // Only the prediction that follows the newest measurement start.
        if (t.latestStart > t.takenStart) {
          heLeakLifeHours = v;
          t.takenStart = t.latestStart;
        }
      } else if (name.find("Time Line Management Data Log") != std::string::npos) {
        timelineValues.push_back(v);
      } else {
        for (const auto& [itemName, store] : kSingleValues)
          if (name == itemName) {
            store(v);
            break;
          }
      }
      ++index;
    }
  }
  return 0;
}

// Fills one FaSenseEntry from each window of 13 items behind a "Sense Log" title. Within a window
// the fields are found by name including the entry index, so their order is free and a missing
// field stays 0.
qor_status_t CliCmdDiagnostics::readSenseLog() {
  for (const _QorInternalLogDataTuple& part : logData.items) {
    if (part.name != kEventLogFile) continue;
    for (size_t index = 0; index < part.items.size(); ++index) {
      if (part.items[index].name == "Sense Log") {
        for (unsigned i = 0; i < kSenseEntries; ++i) {
          size_t first = index + 1 + size_t(kSenseEntryItems) * i;
          // A part that ends early gives fewer entries; a window that begins before the end but
          // runs over it is still read as far as it goes.
          if (first >= part.items.size()) break;
          FaSenseEntry entry;
          for (size_t at = first; at < first + kSenseEntryItems && at < part.items.size(); ++at) {
            for (const SenseField& field : kSenseFields)
              if (part.items[at].name == entryName("Sense Log [%d] : %s", i, field.name)) {
                field.store(entry, part.items[at].value);
                break;
              }
          }
          // Added even if no name in the window matched. Such an entry has sense key 0, which
          // selectSenseEntry passes over.
          senseEntries.push_back(entry);
        }
      }
      if (senseEntries.size() == kSenseEntries) break;
    }
  }
  // Has to come after the loops, since it chooses from the senseEntries they fill.
  selectSenseEntry();
  readSenseHeadFlags(3);  // medium errors
  return 0;
}

// The times are compared strictly, so an entry with accumulated time 0 is not chosen, and of two
// equal times the earlier entry in the log stays. If nothing is chosen, the sense members keep
// their former values.
qor_status_t CliCmdDiagnostics::selectSenseEntry() {
  uint32_t best = 0;
  bool seen = false;
  for (const FaSenseEntry& entry : senseEntries) {
    bool select = false;
    // Medium, hardware and aborted-command errors outrank recovered ones.
    if (entry.senseKey == 3 || entry.senseKey == 4 || entry.senseKey == 11) {
      select = entry.accumulatedTime > best;
      seen = true;
    } else if (!seen && entry.senseKey == 1) {
      select = entry.accumulatedTime > best;
    }
    if (!select) continue;
    best = entry.accumulatedTime;
    senseTime = entry.accumulatedTime;
    senseHead = entry.head;
    senseZone = entry.zone;
    senseTemperature = entry.temperature;
    senseKey = entry.senseKey;
    senseAsc = entry.asc;
    senseAscq = entry.ascq;
  }
  return 0;
}

// A non-zero status from either section reader returns at once, before summarizeBms, so the
// summary members are then left as they were. A log without the section is no error: empty vectors
// give an error total of 0.
qor_status_t CliCmdDiagnostics::readBmsEventLog() {
  qor_status_t status = 0;
  for (const _QorInternalLogDataTuple& part : logData.items) {
    if (part.name != kEventLogFile) continue;
    size_t index = 0;
    while (index < part.items.size()) {
      if (part.items[index].name != "BMS Event Log") {
        ++index;
        continue;
      }
      if (qor_status_t history = readBmsHistory(part, index + 1)) return history;
      status = readBmsResults(part, index + kBmsHistoryToResults);
      if (status) return status;
      index += kBmsWalkOn;
    }
    break;  // only the first such part
  }
  summarizeBms();
  return status;
}

qor_status_t CliCmdDiagnostics::readBmsHistory(const _QorInternalLogDataTuple& part, size_t first) {
  // Kept outside the loop, so a later unnamed entry repeats the count before it: 2, unnamed, 1 is
  // stored as 2, 2, 1.
  uint16_t value = 0;  // an unnamed first entry counts no errors
  for (unsigned i = 0; i < kBmsHistoryEntries; ++i) {
    if (namedAt(part, first + i,
                entryName("BMS Event Log on SA- History Log [%u] : %s", i, "Un-recovered Error Count")))
      value = uint8_t(part.items[first + i].value);
    bmsHistory.push_back(value);
  }
  // Checks the whole vector and not just this call's entries. If bmsHistory was not empty at the
  // start, or a second section follows, the size is no longer 16 and the read fails.
  return bmsHistory.size() == kBmsHistoryEntries ? 0 : QOR_LIB_STATUS(7);
}

// Appends 2048 records in any case. Items past the end are not read, but their records are still
// added with zeros, so the size of bmsResults does not tell how many results the log held.
qor_status_t CliCmdDiagnostics::readBmsResults(const _QorInternalLogDataTuple& part, size_t first) {
  for (unsigned i = 0; i < kBmsResultEntries; ++i) {
    FaBmsResult record;
    size_t entry = first + size_t(kBmsResultItems) * i;
    for (size_t at = entry; at < entry + kBmsResultItems && at < part.items.size(); ++at) {
      for (const BmsField& field : kBmsResultFields)
        if (part.items[at].name == entryName("BMS Event Log on SA- Result Parameter [%u] : %s", i, field.name)) {
          field.store(record, part.items[at].value);
          break;
        }
    }
    bmsResults.push_back(record);
  }
  return bmsResults.size() == kBmsResultEntries ? 0 : QOR_LIB_STATUS(7);
}

// After a good read there are at most 16 counts of at most 255, so the total is at most 4080 and
// survives the layout's narrowing to 16 bits.
qor_status_t CliCmdDiagnostics::summarizeBms() {
  uint32_t sum = 0;
  for (uint16_t value : bmsHistory) sum += value;
  bmsHistoryErrors = sum;
  if (!bmsResults.empty()) bmsResult = bmsResults.front();
  return 0;
}

}  // namespace QordexHandlers
