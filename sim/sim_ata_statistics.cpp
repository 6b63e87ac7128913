// The SATA drive's statistics logs and its temperature history:
// - Device Statistics (log 04h): the list of pages on page 0, then pages
//   1-7, each statistic with its supported (bit 63) and valid (bit 62) bits;
//   those that repeat a figure of the SMART attributes (power-on hours and
//   resets, head load events, reallocated sectors, temperatures) or of the
//   error log (the uncorrectable errors reported) read it at every read;
// - SATA PHY Event Counters (log 11h): identifier words with their value
//   sizes, the page rebuilt from the counters at every read and the counters
//   set to zero by a read that asks for it (feature bit 0);
// - SCT Data Table 2, the HDA temperature history, read through log E1h
//   after the command sector on E0h.
#include <algorithm>
#include <optional>

#include "sim/sim_ata_life.h"
#include "sim/sim_ata_state.h"
#include "sim/sim_identify_data.h"

namespace QordexSim {
namespace {

constexpr uint8_t kDeviceStatisticsLog = 0x04;
constexpr uint8_t kPhyEventLog = 0x11;
constexpr uint8_t kSctDataLog = 0xE1;
constexpr unsigned kStatisticsPages = 8;
constexpr uint64_t kSupportedValid = 3ull << 62;

struct Statistic {
  unsigned page;
  unsigned offset;
  uint64_t value;
  bool supported;
};
// A spinning drive's statistics: no free-fall sensor and no solid-state
// endurance (pages 2 and 7 list their statistics as unsupported).
constexpr Statistic kStatistics[] = {
    {1, 8, 132, true},           // lifetime power-on resets
    {1, 16, 9170, true},         // power-on hours
    {1, 24, 0x1A2B3C4D5, true},  // logical sectors written
    {1, 32, 2208311, true},      // write commands
    {1, 40, 0x2B3C4D5E6, true},  // logical sectors read
    {1, 48, 3319422, true},      // read commands
    {2, 8, 0, false},            // free-fall events
    {3, 8, 9120, true},          // spindle motor power-on hours
    {3, 16, 8990, true},         // head flying hours
    {3, 24, 611, true},          // head load events
    {3, 32, 0, true},            // reallocated logical sectors
    {4, 8, 0, true},             // reported uncorrectable errors
    {5, 8, 31, true},            // current temperature
    {5, 32, 44, true},           // highest temperature
    {5, 40, 18, true},           // lowest temperature
    {5, 88, 60, true},           // specified maximum operating temperature
    {6, 8, 57, true},            // hardware resets
    {6, 24, 0, true},            // interface CRC errors
    {7, 8, 0, false},            // percentage used endurance indicator
};

Bytes deviceStatistics() {
  Bytes log(kStatisticsPages * kSimLogPage);
  for (unsigned page = 0; page < kStatisticsPages; ++page) {
    putLe(log, {page * kSimLogPage, 2}, 0x0001);  // revision
    putLe(log, {page * kSimLogPage + 2, 1}, page);
  }
  putLe(log, {8, 1}, kStatisticsPages);
  for (unsigned page = 0; page < kStatisticsPages; ++page) putLe(log, {9 + page, 1}, page);
  for (const Statistic& s : kStatistics)
    putLe(log, {s.page * kSimLogPage + s.offset, 8}, (s.supported ? kSupportedValid : 0) | s.value);
  return log;
}

// The statistics that repeat a figure the drive keeps elsewhere, read
// from there at every read: its place, and the figure (none: the drive
// keeps no such figure, and the statistic stays as it was). The value
// bits change; the supported and valid bits stay the drive's.
constexpr uint64_t kValueBits = (1ull << 48) - 1;
// The counts the drive keeps elsewhere than in its attributes: the grown
// defects reallocated since the description, and the uncorrectable errors
// it has reported.
struct Counts {
  uint64_t reallocated;
  uint64_t uncorrectable;
};
struct Repeated {
  unsigned page;
  unsigned offset;
  std::optional<uint64_t> (*figure)(const SimAtaState& s, const Counts& counts, uint64_t kept);
};
std::optional<uint64_t> temperatureOf(const SimAtaState& s, uint16_t SimAtaTemperatures::*word) {
  std::optional<SimAtaTemperatures> t = simAtaTemperatures(s);
  if (!t) return std::nullopt;
  return uint64_t(uint8_t((*t).*word));  // a signed byte of degrees
}
// The spindle turns and the heads fly only while the drive is on.
std::optional<uint64_t> withinPowerOn(const SimAtaState& s, uint64_t kept) {
  if (!simAtaAttributeRaw(s, kSimAttrPowerOnHours)) return std::nullopt;
  return std::min<uint64_t>(kept, simAtaPowerOnHours(s));
}
constexpr Repeated kRepeated[] = {
    {1, 8, [](const SimAtaState& s, const Counts&, uint64_t) { return simAtaAttributeRaw(s, kSimAttrPowerCycles); }},
    {1, 16,
     [](const SimAtaState& s, const Counts&, uint64_t) -> std::optional<uint64_t> {
       if (!simAtaAttributeRaw(s, kSimAttrPowerOnHours)) return std::nullopt;
       return simAtaPowerOnHours(s);
     }},
    {3, 8, [](const SimAtaState& s, const Counts&, uint64_t kept) { return withinPowerOn(s, kept); }},
    {3, 16, [](const SimAtaState& s, const Counts&, uint64_t kept) { return withinPowerOn(s, kept); }},
    // Head load events: the load/unload cycles attribute C1h counts them.
    {3, 24, [](const SimAtaState& s, const Counts&, uint64_t) { return simAtaAttributeRaw(s, kSimAttrLoadCycles); }},
    {3, 32,
     [](const SimAtaState& s, const Counts& counts, uint64_t) -> std::optional<uint64_t> {
       std::optional<uint64_t> raw = simAtaAttributeRaw(s, kSimAttrReallocated);
       if (!raw) return std::nullopt;
       return *raw + counts.reallocated;
     }},
    {4, 8, [](const SimAtaState&, const Counts& counts, uint64_t) -> std::optional<uint64_t> { return counts.uncorrectable; }},
    {5, 8, [](const SimAtaState& s, const Counts&, uint64_t) { return temperatureOf(s, &SimAtaTemperatures::now); }},
    {5, 32, [](const SimAtaState& s, const Counts&, uint64_t) { return temperatureOf(s, &SimAtaTemperatures::highest); }},
    {5, 40, [](const SimAtaState& s, const Counts&, uint64_t) { return temperatureOf(s, &SimAtaTemperatures::lowest); }},
};

// The log 11h page: the counters from byte 4, a zero word after the last.
Bytes phyEventPage(const std::vector<SimPhyEvent>& events) {
  Bytes page(kSimLogPage);
  unsigned offset = 4;
  for (const SimPhyEvent& e : events) {
    unsigned bytes = 2u * e.size;
    if (offset + 2 + bytes > kSimLogPage - 4) break;
    putLe(page, {offset, 2}, e.identifier | uint16_t(e.size << 12));
    putLe(page, {offset + 2, bytes}, e.value);
    offset += 2 + bytes;
  }
  simSeal(page, false);
  return page;
}

// SCT Data Table: action 5, function 1 reads table 2.
constexpr SimField kCommandAction{0, 2};
constexpr SimField kCommandFunction{2, 2};
constexpr SimField kCommandTable{4, 2};
constexpr uint16_t kDataTableAction = 0x0005;
constexpr uint16_t kUnsupportedAction = 0x0010;
constexpr unsigned kHistoryEntries = 478;

Bytes temperatureHistory(const std::vector<int8_t>& entries) {
  Bytes table(kSimLogPage);
  putLe(table, {0, 2}, 2);   // format version
  putLe(table, {2, 2}, 1);   // sampling period, minutes
  putLe(table, {4, 2}, 1);   // interval, minutes
  putLe(table, {6, 1}, 60);  // maximum operating temperature
  putLe(table, {7, 1}, 70);  // maximum temperature limit
  putLe(table, {8, 1}, 5);   // minimum operating temperature
  putLe(table, {9, 1}, 0);   // minimum temperature limit
  size_t count = std::min<size_t>(entries.size(), kHistoryEntries);
  putLe(table, {30, 2}, count);
  putLe(table, {32, 2}, count != 0 ? count - 1 : 0);  // latest entry
  for (size_t i = 0; i < count; ++i) table[34 + i] = uint8_t(entries[i]);
  return table;
}

}  // namespace

void simAddStatisticsLogs(SimAtaState& s) {
  s.logs[kDeviceStatisticsLog] = SimAtaLog{true, true, false, deviceStatistics()};
  s.phyEvents = {{0x001, 1, 0}, {0x009, 2, 4}, {0x00A, 1, 3}, {0x00B, 3, 0}, {0xC01, 4, 0x12345678}};
  s.logs[kPhyEventLog] = SimAtaLog{true, false, false, phyEventPage(s.phyEvents)};
}

void simRefreshDeviceStatistics(SimAtaState& s, uint64_t reallocated, uint64_t uncorrectable) {
  const Counts counts{reallocated, uncorrectable};
  auto log = s.logs.find(kDeviceStatisticsLog);
  if (log == s.logs.end()) return;
  Bytes& data = log->second.data;
  for (const Repeated& r : kRepeated) {
    const SimField at{r.page * kSimLogPage + r.offset, 8};
    if (at.offset + at.length > data.size()) continue;
    const uint64_t kept = getLe(data, at);
    if (std::optional<uint64_t> figure = r.figure(s, counts, kept & kValueBits))
      putLe(data, at, (kept & ~kValueBits) | (*figure & kValueBits));
  }
}

bool simPhyEventRead(SimAtaState& s, bool reset) {
  if (reset && s.phyEventResetRefused) return false;
  s.logs[kPhyEventLog].data = s.phyEventPageAsIs.size() == kSimLogPage ? s.phyEventPageAsIs : phyEventPage(s.phyEvents);
  return true;
}

void simPhyEventReadDone(SimAtaState& s, bool reset) {
  if (!reset) return;
  for (SimPhyEvent& e : s.phyEvents) e.value = 0;
  s.phyEventsReset = true;
}

std::optional<bool> simSctDataTable(std::span<const uint8_t> sector, SimAtaState& s) {
  if (getLe(sector, kCommandAction) != kDataTableAction) return std::nullopt;
  if (!s.temperatureHistory || getLe(sector, kCommandFunction) != 1 || getLe(sector, kCommandTable) != 2) {
    simSctWriteStatus(s, kDataTableAction, kUnsupportedAction);
    return false;
  }
  Bytes& data = s.logs[kSctDataLog].data;
  Bytes table = temperatureHistory(*s.temperatureHistory);
  std::copy(table.begin(), table.end(), data.begin());
  simSctWriteStatus(s, kDataTableAction, 0);
  return true;
}

}  // namespace QordexSim
