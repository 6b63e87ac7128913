// The Extended Comprehensive SMART error log as ACS lays it out: a version
// byte, the index of the most recent error data structure, four structures
// of 124 bytes (five 18-byte command structures, the fifth being the failing
// command, then the 34-byte error structure), the device error count and a
// checksum byte.
#include "sim/sim_ata_error_entries.h"

#include <string>

#include "sim/sim_json.h"

namespace QordexSim {
namespace {

constexpr uint8_t kExtErrorLog = 0x03;
constexpr unsigned kStructureBytes = 124;
constexpr unsigned kFirstStructure = 4;
constexpr unsigned kCommandBytes = 18;
constexpr unsigned kFailingCommand = 4 * kCommandBytes;  // the fifth command structure
constexpr unsigned kErrorStructure = 5 * kCommandBytes;
constexpr unsigned kDeviceErrorCount = 500;
constexpr uint8_t kDeviceLbaBit = 0x40;

// The six LBA bytes of a command or error structure, in the ATA register
// order 7:0, 31:24, 15:8, 39:32, 23:16, 47:40.
void putLba(Bytes& log, unsigned at, uint64_t lba) {
  const unsigned shifts[6] = {0, 24, 8, 32, 16, 40};
  for (unsigned i = 0; i < 6; ++i) log[at + i] = uint8_t(lba >> shifts[i]);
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

void simSetExtErrorLog(SimAtaState& s, const std::vector<SimAtaErrorEntry>& entries) {
  Bytes log(kSimLogPage);
  log[0] = 1;  // version
  size_t count = entries.size() < kSimExtErrorEntries ? entries.size() : kSimExtErrorEntries;
  for (size_t n = 0; n < count; ++n) {
    const SimAtaErrorEntry& e = entries[n];
    unsigned base = kFirstStructure + unsigned(n) * kStructureBytes;
    unsigned cmd = base + kFailingCommand;
    log[cmd + 1] = uint8_t(e.feature);
    log[cmd + 2] = uint8_t(e.feature >> 8);
    log[cmd + 3] = uint8_t(e.count);
    log[cmd + 4] = uint8_t(e.count >> 8);
    putLba(log, cmd + 5, e.lba);
    log[cmd + 11] = e.lbaMode ? kDeviceLbaBit : 0;
    log[cmd + 12] = e.command;
    unsigned err = base + kErrorStructure;
    log[err + 1] = e.error;
    log[err + 2] = uint8_t(e.count);
    log[err + 3] = uint8_t(e.count >> 8);
    putLba(log, err + 4, e.lba);
    log[err + 10] = e.lbaMode ? kDeviceLbaBit : 0;
    log[err + 11] = e.status;
  }
  log[2] = uint8_t(count);  // the most recent structure, counted from 1
  log[kDeviceErrorCount] = uint8_t(count);
  uint8_t sum = 0;
  for (unsigned i = 0; i + 1 < kSimLogPage; ++i) sum = uint8_t(sum + log[i]);
  log[kSimLogPage - 1] = uint8_t(-sum);
  s.logs[kExtErrorLog] = SimAtaLog{true, false, false, std::move(log)};
}

void simSetSummaryErrorLog(SimAtaState& s, const std::vector<SimAtaErrorEntry>& entries) {
  constexpr uint8_t kSummaryErrorLog = 0x01;
  constexpr unsigned kSummaryStructureBytes = 90;
  constexpr unsigned kSummaryFirstStructure = 2;
  constexpr unsigned kSummaryCommandBytes = 12;
  constexpr unsigned kSummaryErrorStructure = 5 * kSummaryCommandBytes;
  constexpr unsigned kSummaryErrorCount = 452;
  constexpr size_t kSummaryEntries = 5;
  Bytes log(kSimLogPage);
  log[0] = 1;  // version
  size_t count = entries.size() < kSummaryEntries ? entries.size() : kSummaryEntries;
  // Count 7:0 and LBA 23:0 in place, LBA 27:24 and the LBA bit in Device.
  auto putRegisters = [&log](unsigned at, const SimAtaErrorEntry& e) {
    log[at] = uint8_t(e.count);
    for (unsigned i = 0; i < 3; ++i) log[at + 1 + i] = uint8_t(e.lba >> (8 * i));
    log[at + 4] = uint8_t((e.lbaMode ? kDeviceLbaBit : 0) | ((e.lba >> 24) & 0x0F));
  };
  for (size_t n = 0; n < count; ++n) {
    const SimAtaErrorEntry& e = entries[n];
    unsigned base = kSummaryFirstStructure + unsigned(n) * kSummaryStructureBytes;
    unsigned cmd = base + 4 * kSummaryCommandBytes;  // the fifth command structure failed
    log[cmd + 1] = uint8_t(e.feature);
    putRegisters(cmd + 2, e);
    log[cmd + 7] = e.command;
    unsigned err = base + kSummaryErrorStructure;
    log[err + 1] = e.error;
    putRegisters(err + 2, e);
    log[err + 7] = e.status;
  }
  log[1] = uint8_t(count);  // the most recent structure, 1-5
  log[kSummaryErrorCount] = uint8_t(count);
  uint8_t sum = 0;
  for (unsigned i = 0; i + 1 < kSimLogPage; ++i) sum = uint8_t(sum + log[i]);
  log[kSimLogPage - 1] = uint8_t(-sum);
  s.logs[kSummaryErrorLog] = SimAtaLog{false, true, false, std::move(log)};
}

}  // namespace QordexSim
