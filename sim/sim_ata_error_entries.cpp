// The error logs as ACS lays them out.
//
// Log 03h, every page: version at byte 0, the index of the newest data
// structure (from 1 across the pages) at 2-3, four 124-byte data structures
// from byte 4, the device error count at 500-501, the checksum at 511. A
// structure: five 18-byte command structures, the fifth being the failing
// command, then the 34-byte error structure.
//
// Log 01h: version at byte 0, the index of the newest structure (1-5) at
// byte 1, five 90-byte structures from byte 2 (five 12-byte command
// structures, then the 30-byte error structure), the error count at
// 452-453, the checksum at 511.
#include "sim/sim_ata_error_entries.h"

#include <algorithm>
#include <string>

#include "sim/sim_identify_data.h"
#include "sim/sim_json.h"
#include "sim/sim_types.h"

namespace QordexSim {
namespace {

constexpr uint8_t kSummaryErrorLog = 0x01;
constexpr uint8_t kExtErrorLog = 0x03;
constexpr uint8_t kDeviceLbaBit = 0x40;
constexpr uint16_t kMaxErrorCount = 0xFFFF;  // the count stays there
constexpr uint8_t kUnc = 0x40;               // error register: uncorrectable data
constexpr uint8_t kStatusError = kAtaDrdy | kAtaDsc | kAtaErr;
constexpr uint8_t kStateActive = 0x03;

// One log's layout: where its header fields lie, its data structures, and
// in them the failing command's and the error's fields.
struct ErrorLogLayout {
  uint8_t address;
  SimField version, index, errorCount;
  unsigned firstStructure, structureLength, structuresPerPage;
  // In a structure.
  unsigned command, error;
  // In the command structure (the address fields are read by putAddress).
  SimField commandFeature, commandCount, commandAddress, commandDevice, commandCode, commandTime;
  // In the error structure.
  SimField errorError, errorCount16, errorAddress, errorDevice, errorStatus, errorState, errorLife;
  bool wide;  // 48-bit addresses; else 28 bits with LBA 27:24 in Device
};
constexpr ErrorLogLayout kExtLayout{
    kExtErrorLog, {0, 1}, {2, 2}, {500, 2}, 4, 124, 4, 72, 90,
    {1, 2}, {3, 2}, {5, 6}, {11, 1}, {12, 1}, {14, 4},
    {1, 1}, {2, 2}, {4, 6}, {10, 1}, {11, 1}, {31, 1}, {32, 2}, true};
constexpr ErrorLogLayout kSummaryLayout{
    kSummaryErrorLog, {0, 1}, {1, 1}, {452, 2}, 2, 90, 5, 48, 60,
    {1, 1}, {2, 1}, {3, 3}, {6, 1}, {7, 1}, {8, 4},
    {1, 1}, {2, 1}, {3, 3}, {6, 1}, {7, 1}, {27, 1}, {28, 2}, false};

// The address in register order: 48 bits as LBA 7:0, 31:24, 15:8, 39:32,
// 23:16, 47:40 (the register pairs of the extended log); 28 bits as LBA
// 7:0, 15:8, 23:16 with 27:24 in the Device register.
void putAddress(std::span<uint8_t> at, SimField field, SimField device, uint64_t lba, bool lbaMode, bool wide) {
  const uint8_t mode = lbaMode ? kDeviceLbaBit : 0;
  if (wide) {
    constexpr unsigned kShifts[6] = {0, 24, 8, 32, 16, 40};
    for (unsigned i = 0; i < 6; ++i) putLe(at, {field.offset + i, 1}, uint8_t(lba >> kShifts[i]));
    putLe(at, device, mode);
    return;
  }
  putLe(at, field, lba & 0xFFFFFF);
  putLe(at, device, mode | ((lba >> 24) & 0x0F));
}

void putEntry(std::span<uint8_t> structure, const ErrorLogLayout& l, const SimAtaErrorEntry& e) {
  std::fill(structure.begin(), structure.end(), 0);
  if (e.withCommand) {
    std::span<uint8_t> c = structure.subspan(l.command);
    putLe(c, l.commandFeature, e.feature);
    putLe(c, l.commandCount, e.count);
    putAddress(c, l.commandAddress, l.commandDevice, e.lba, e.lbaMode, l.wide);
    putLe(c, l.commandCode, e.command);
    putLe(c, l.commandTime, e.commandMs);
  }
  std::span<uint8_t> r = structure.subspan(l.error);
  putLe(r, l.errorError, e.error);
  putLe(r, l.errorCount16, e.count);
  putAddress(r, l.errorAddress, l.errorDevice, e.errorLba.value_or(e.lba), e.lbaMode, l.wide);
  putLe(r, l.errorStatus, e.status);
  putLe(r, l.errorState, e.state);
  putLe(r, l.errorLife, e.lifeHours);
}

std::span<uint8_t> pageOf(Bytes& log, size_t page) {
  return std::span<uint8_t>(log).subspan(page * kSimLogPage, kSimLogPage);
}

// Sets the header of every page (the extended log repeats it on each) and
// seals them.
void putHeader(Bytes& log, const ErrorLogLayout& l, uint64_t index, uint64_t count) {
  for (size_t p = 0; p < log.size() / kSimLogPage; ++p) {
    std::span<uint8_t> page = pageOf(log, p);
    putLe(page, l.version, 1);
    putLe(page, l.index, index);
    putLe(page, l.errorCount, std::min<uint64_t>(count, kMaxErrorCount));
    simSeal(page, false);
  }
}

// The entry goes to the structure after the newest, round the log's
// structures; the error count counts it.
void append(Bytes& log, const ErrorLogLayout& l, const SimAtaErrorEntry& e) {
  const size_t slots = log.size() / kSimLogPage * l.structuresPerPage;
  if (slots == 0) return;
  const uint64_t index = getLe(log, l.index) % slots + 1;
  std::span<uint8_t> page = pageOf(log, (index - 1) / l.structuresPerPage);
  putEntry(page.subspan(l.firstStructure + (index - 1) % l.structuresPerPage * l.structureLength, l.structureLength),
           l, e);
  putHeader(log, l, index, getLe(log, l.errorCount) + 1);
}

// A log of pages pages with no entry, then the entries.
Bytes logWith(const ErrorLogLayout& l, size_t pages, const std::vector<SimAtaErrorEntry>& entries) {
  Bytes log(pages * kSimLogPage);
  putHeader(log, l, 0, 0);
  for (const SimAtaErrorEntry& e : entries) append(log, l, e);
  return log;
}

// The entries a log holds with UNC in their error register.
uint64_t uncorrectableIn(const Bytes& log, const ErrorLogLayout& l) {
  uint64_t count = 0;
  for (size_t p = 0; p < log.size() / kSimLogPage; ++p)
    for (unsigned n = 0; n < l.structuresPerPage; ++n) {
      const size_t at = p * kSimLogPage + l.firstStructure + n * l.structureLength + l.error;
      if (getLe(log, {unsigned(at + l.errorError.offset), 1}) & kUnc) ++count;
    }
  return count;
}

const ErrorLogLayout* layoutOf(uint8_t address) {
  return address == kExtErrorLog ? &kExtLayout : address == kSummaryErrorLog ? &kSummaryLayout : nullptr;
}

// A failed read as the drive enters it: the read command, ended with UNC
// at the failing block, while the drive was active.
SimAtaErrorEntry entryOf(const SimReadFailure& f) {
  SimAtaErrorEntry e;
  e.command = f.command;
  e.count = uint16_t(f.blocks);  // 65536 blocks are a count of 0, as in the command
  e.lba = f.start;
  e.errorLba = f.lba;
  e.error = kUnc;
  e.status = kStatusError;
  e.state = kStateActive;
  e.lifeHours = uint16_t(f.seconds / 3600);
  return e;
}

}  // namespace

bool simReadExtErrors(const rapidjson::Value& v, std::vector<SimAtaErrorEntry>* out) {
  using namespace SimJson;
  if (!v.IsArray() || v.Size() > kSimExtErrorEntries) return false;
  out->clear();
  for (const rapidjson::Value& item : v.GetArray()) {
    if (!item.IsObject()) return false;
    SimAtaErrorEntry e;
    for (auto member = item.MemberBegin(); member != item.MemberEnd(); ++member) {
      std::string key = member->name.GetString();
      const rapidjson::Value& value = member->value;
      bool ok = key == "command"    ? readSmall(value, 0xFF, &e.command)
                : key == "feature"  ? readSmall(value, 0xFFFF, &e.feature)
                : key == "count"    ? readSmall(value, 0xFFFF, &e.count)
                : key == "lba"      ? readSmall(value, 0xFFFFFFFFFFFFull, &e.lba)
                : key == "lba_mode" ? readBool(value, &e.lbaMode)
                : key == "error"    ? readSmall(value, 0xFF, &e.error)
                : key == "status"   ? readSmall(value, 0xFF, &e.status)
                                    : false;
      if (!ok) return false;
    }
    out->push_back(e);
  }
  return true;
}

Bytes simExtErrorLog(size_t pages, const std::vector<SimAtaErrorEntry>& entries) {
  return logWith(kExtLayout, pages, entries);
}

void simSetExtErrorLog(SimAtaState& s, const std::vector<SimAtaErrorEntry>& entries) {
  std::vector<SimAtaErrorEntry> kept(entries.begin(), entries.begin() + std::min(entries.size(), kSimExtErrorEntries));
  s.logs[kExtErrorLog] = SimAtaLog{true, false, false, simExtErrorLog(1, kept)};
}

void simSetSummaryErrorLog(SimAtaState& s, const std::vector<SimAtaErrorEntry>& entries) {
  std::vector<SimAtaErrorEntry> kept(entries.begin(),
                                     entries.begin() + std::min<size_t>(entries.size(), kSummaryLayout.structuresPerPage));
  s.logs[kSummaryErrorLog] = SimAtaLog{false, true, false, logWith(kSummaryLayout, 1, kept)};
}

void simShowReadFailures(SimAtaState& s, const SimReadFailures& failures) {
  SimAtaState::ErrorLogs& shown = s.errorLogs;
  const uint64_t byHost = failures.counts().byHost();
  if (byHost == shown.shown) return;
  if (!shown.taken) {
    for (uint8_t address : {kSummaryErrorLog, kExtErrorLog})
      if (auto it = s.logs.find(address); it != s.logs.end()) shown.described[address] = it->second.data;
    shown.taken = true;
  }
  // Failures the drive no longer keeps are counted, not entered.
  std::vector<SimAtaErrorEntry> entries;
  for (const SimReadFailure& f : failures.recent())
    if (simFailedIn(f) != SimFailedIn::SelfTest) entries.push_back(entryOf(f));
  const uint64_t dropped = byHost - entries.size();
  for (const auto& [address, described] : shown.described) {
    auto it = s.logs.find(address);
    const ErrorLogLayout* l = layoutOf(address);
    if (it == s.logs.end() || l == nullptr || described.size() < kSimLogPage) continue;
    Bytes log = described;
    for (const SimAtaErrorEntry& e : entries) append(log, *l, e);
    putHeader(log, *l, getLe(log, l->index), getLe(log, l->errorCount) + dropped);
    it->second.data = std::move(log);
  }
  shown.shown = byHost;
}

uint64_t simReportedUncorrectable(const SimAtaState& s, const SimReadFailures& failures) {
  const std::map<uint8_t, Bytes>* logs = nullptr;
  std::map<uint8_t, Bytes> now;
  if (s.errorLogs.taken) {
    logs = &s.errorLogs.described;
  } else {
    for (uint8_t address : {kSummaryErrorLog, kExtErrorLog})
      if (auto it = s.logs.find(address); it != s.logs.end()) now[address] = it->second.data;
    logs = &now;
  }
  uint64_t described = 0;
  if (auto ext = logs->find(kExtErrorLog); ext != logs->end())
    described = uncorrectableIn(ext->second, kExtLayout);
  else if (auto summary = logs->find(kSummaryErrorLog); summary != logs->end())
    described = uncorrectableIn(summary->second, kSummaryLayout);
  return described + failures.counts().byHost();
}

}  // namespace QordexSim
