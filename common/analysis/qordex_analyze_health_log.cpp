// The internal-log readings of the drive health check.
#include "common/analysis/qordex_analyze_health_log.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace QordexHandlers {
namespace {

using DezozuDevlib::_QorDataItem;
using DezozuDevlib::_QorInternalLogDataTuple;
using Items = std::vector<_QorDataItem>;

// Turns decoded log sections into row values by matching exact item names at fixed distances from
// a title item. The helpers check names and bounds first, so an unexpected layout gives no match
// instead of a failure. The order of the readings matters: head read counts must be filled before
// the retries and the GMA stroke are read, and the power-on hours row must hold its value before
// the workload is worked out. Rows are indexed by DriveHealthRow, so the vector passed in must
// already hold the whole table.
constexpr char kEventPart[] = "Event log file";
constexpr char kWorkloadPart[] = "Workload log file";
constexpr unsigned kHeads = 18;
constexpr unsigned kSenseEntries = 210;

// Sense keys of medium, hardware and aborted-command errors.
bool countedSenseKey(uint32_t key) { return key == 3 || key == 4 || key == 11; }

// The bounds test comes first, so callers may pass any computed offset; one past the end simply
// does not match.
bool named(const Items& items, size_t index, const std::string& name) {
  return index < items.size() && items[index].name == name;
}

// Stops at the first match, so a title repeated within one section is read once.
std::optional<size_t> firstNamed(const Items& items, const std::string& name) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].name == name) return i;
  return std::nullopt;
}

template <class... Args>
std::string nameOf(const char* format, Args... args) {
  // snprintf cuts at 127 characters; the item names built here stay far below that.
  char name[128];
  snprintf(name, sizeof name, format, args...);
  return name;
}

// Calls visit(items, index of the first item named title) for every
// section named part that holds such an item.
template <class Visit>
void eachTitled(const DriveHealthSections& log, const char* part, const std::string& title, Visit visit) {
  for (const _QorInternalLogDataTuple& section : log) {
    if (section.name != part) continue;
    if (std::optional<size_t> at = firstNamed(section.items, title)) visit(section.items, *at);
  }
}

// Values of one item family per head, the first value of each head kept.
using HeadValues = std::map<unsigned, uint64_t>;

// emplace leaves an existing entry alone, so when several sections repeat a head, the first one
// wins.
void recordFirst(HeadValues& values, unsigned head, uint64_t value) { values.emplace(head, value); }

}  // namespace

void drivehealth_read_temperature(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows) {
  // The value is assigned without a comparison, so with several matching sections the last one
  // decides.
  eachTitled(log, kEventPart, "Environment Event Log", [&](const Items& items, size_t at) {
    if (named(items, at + 1, "Highest temperature from shipment [Deg C]"))
      rows[kHealthTemperature].value = items[at + 1].value;
  });
}

void drivehealth_read_power_on_hours(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows) {
  eachTitled(log, kEventPart, "Time Event Log", [&](const Items& items, size_t at) {
    // Seconds become whole hours, rounded down: 7199 gives 1.
    if (named(items, at + 1, "Accumulated Power On Time [sec.]"))
      rows[kHealthPowerOnHours].value = items[at + 1].value / 3600;
  });
}

void drivehealth_read_shock_count(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows) {
  uint64_t shocks = 0;
  for (const _QorInternalLogDataTuple& section : log) {
    if (section.name != kWorkloadPart) continue;
    for (const _QorDataItem& item : section.items)
      if (item.name == "Shock count over 1.5G during media write access") shocks += item.value;
  }
  // Stored even when no item matched, which sets the row to 0.
  rows[kHealthShock].value = shocks;
}

void drivehealth_read_helium_leak(const DriveHealthSections& log, int driveModel,
                                  std::vector<DriveHealthThreshold>& rows) {
  // RQ45PK drives report no helium criteria.
  if (driveModel == DezozuDevlib::QOR_MODEL_SAS_RQ45_PKT) return;
  uint8_t reason = 0;
  eachTitled(log, kEventPart, "Failure Prediction Data", [&](const Items& items, size_t at) {
    if (!named(items, at + 3, "ASCQ")) return;
    uint8_t qualifier = uint8_t(items[at + 3].value);
    // The reason is taken only together with ASCQ 18h; otherwise it stays 0 and the rows below are
    // left alone.
    if (qualifier == 0x18 && named(items, at + 4, "Reason")) reason = uint8_t(items[at + 4].value);
  });
  if (reason < 1 || reason > 3) return;
  // Beyond every threshold a one-byte row accepts.
  rows[kHealthLeakUpper].value = 256;
  rows[kHealthLeakLower].value = 256;
}

void drivehealth_read_sense_errors(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows) {
  std::set<uint64_t> lbas;
  eachTitled(log, kEventPart, "Sense Log", [&](const Items& items, size_t at) {
    // An entry with a sense key spans 13 items: the key, the LBA 8 further on, and the next entry
    // 5 after that. With the title at index 0, entry 0 has its key at 3 and its LBA at 11, and
    // entry 1 starts at 16. An entry without a key item is 8 shorter, so the cursor then already
    // stands at the LBA.
    size_t cursor = at + 3;
    uint32_t key = 0;  // an entry without its key keeps the one before
    for (unsigned entry = 0; entry < kSenseEntries && cursor < items.size(); ++entry) {
      if (named(items, cursor, nameOf("Sense Log [%d] : %s", int(entry), "Sense Key"))) {
        key = uint32_t(items[cursor].value);
        cursor += 8;
      }
      // The entry number is part of the name, so a cursor that has slipped out of step matches
      // nothing rather than reading a neighbour's LBA.
      if (countedSenseKey(key) && named(items, cursor, nameOf("Sense Log [%d] : %s", int(entry), "Error LBA (Long LBA)")))
        lbas.insert(items[cursor].value);
      cursor += 5;
    }
  });
  // The set is shared by all sections, so an LBA logged many times counts once. With the default
  // threshold of 1, a single address already fails the row.
  rows[kHealthErrorSense].value = lbas.size();
}

void drivehealth_read_head_reads(const DriveHealthSections& log, DriveHealthHeadReads& heads) {
  eachTitled(log, kEventPart, "Disk Event Log", [&](const Items& items, size_t at) {
    for (unsigned head = 0; head < kHeads; ++head) {
      // The read counts start four items after the title, one per head: head 2 is looked for at
      // title + 6.
      size_t cursor = at + 4 + head;
      if (named(items, cursor, nameOf("Head by Read number of times [%u]", head)))
        heads.emplace(uint8_t(head), items[cursor].value);
    }
  });
}

void drivehealth_read_retries(const DriveHealthSections& log, const DriveHealthHeadReads& heads,
                              std::vector<DriveHealthThreshold>& rows) {
  struct Family {
    const char* format;
    DriveHealthRow row;
    HeadValues values;
  };
  Family families[] = {{"User Retry Read Num of Errors [%u]", kHealthReadRetry, {}},
                       {"User Retry Write Num of Errors [%u]", kHealthWriteRetry, {}},
                       {"User Retry Seek Num of Errors [%u]", kHealthSeekRetry, {}}};
  eachTitled(log, kEventPart, "User Retry Read Num of Errors [0]", [&](const Items& items, size_t at) {
    // Three runs of one item per head: reads, then writes, then seeks.
    for (unsigned f = 0; f < std::size(families); ++f)
      for (unsigned head = 0; head < kHeads; ++head) {
        // The title is itself the read count of head 0, so offsets start at zero. Write retries of
        // head 2 lie at 1 * 18 + 2 = 20, and seek retries of head 0 at 36.
        size_t cursor = at + f * kHeads + head;
        if (named(items, cursor, nameOf(families[f].format, head)))
          recordFirst(families[f].values, head, items[cursor].value);
      }
  });
  // Only heads that read carry retries worth counting.
  for (const auto& [head, reads] : heads) {
    if (reads == 0) continue;
    // Adds to what the row already holds, so the three retry rows must start at 0. If the head
    // read counts are empty, nothing is added.
    for (Family& family : families)
      if (auto found = family.values.find(head); found != family.values.end())
        rows[family.row].value += found->second;
  }
}

void drivehealth_read_workload(const DriveHealthSections& log, std::vector<DriveHealthThreshold>& rows) {
  constexpr char kRead[] = "Total read blocks (for WorkLoad) ";
  constexpr char kWrite[] = "Total write blocks (for WorkLoad)";
  uint64_t readBlocks = 0, writeBlocks = 0;
  eachTitled(log, kEventPart, "Command Event Log", [&](const Items& items, size_t at) {
    // The write total follows the read total; when the read item is absent, the write item is
    // tried in its place at title + 5.
    size_t writeAt = at + 5;
    if (named(items, at + 5, kRead)) {
      readBlocks = items[at + 5].value;
      writeAt = at + 6;
    }
    if (named(items, writeAt, kWrite)) writeBlocks = items[writeAt].value;
  });
  uint64_t hours = rows[kHealthPowerOnHours].value;
  // 512 bytes a block and 8760 hours a year, in terabytes.
  constexpr double kTerabytesPerBlockYear = 4.48512e-6;
  // Zero hours would divide by zero, so the row becomes 0. Otherwise the fraction is dropped:
  // 2,000,000,000 blocks over 1000 hours give 8970.24 / 1000, stored as 8.
  rows[kHealthWorkload].value =
      hours == 0 ? 0
                 : uint64_t((double(writeBlocks) * kTerabytesPerBlockYear + double(readBlocks) * kTerabytesPerBlockYear) /
                            double(hours));
}

void drivehealth_read_gma_stroke(const DriveHealthSections& log, const DriveHealthHeadReads& heads,
                                 std::vector<DriveHealthThreshold>& rows) {
  HeadValues strokes;
  eachTitled(log, kEventPart, "Debugger Event Log", [&](const Items& items, size_t at) {
    size_t cursor = at + 1;
    for (unsigned head = 0; head < kHeads && cursor < items.size(); ++head) {
      if (named(items, cursor, nameOf("GMA Stroke Degradation Log Number [%u]", head)) &&
          named(items, cursor + 1, "GMA Stroke Degradation")) {
        uint64_t stroke = items[cursor + 1].value;
        // 7FFFh and FFFFh mark a head without a measurement.
        if (stroke != 0x7FFF && stroke != 0xFFFF) recordFirst(strokes, head, stroke);
        cursor += 2;
      } else {
        // A mismatch uses up one item and this head number, so the next head is looked for one
        // item further on.
        cursor += 1;
      }
    }
  });
  uint64_t worst = 0, sum = 0, reading = 0;
  for (const auto& [head, reads] : heads) {
    auto found = strokes.find(head);
    if (found == strokes.end()) continue;
    worst = std::max(worst, found->second);
    // The worst value takes in heads that never read, the average does not. Strokes 40, 90 and 50,
    // with no reads on the second head, give worst 90 and average (40 + 50) / 2 = 45.
    if (reads == 0) continue;
    sum += found->second;
    ++reading;
  }
  rows[kHealthGmaWorst].value = worst;
  rows[kHealthGmaAverage].value = reading == 0 ? 0 : sum / reading;
}

}  // namespace QordexHandlers
