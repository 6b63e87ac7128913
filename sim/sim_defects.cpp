// Grown defects of the simulated drives and the records a SATA drive keeps
// of them, laid out as ACS lays out the Extended Comprehensive SMART error
// log.
#include "sim/sim_defects.h"

#include <algorithm>

#include "sim/sim_ata_life.h"
#include "sim/sim_ata_state.h"
#include "sim/sim_identify_data.h"
#include "sim/sim_json.h"

namespace QordexSim {
namespace {

using SimJson::readBool;
using SimJson::readNumber;
using SimJson::readText;

constexpr uint8_t kExtErrorLog = 0x03;
// Log 03h: version at byte 0, the index of the newest data structure (from
// 1 across the pages) at 2-3, four 124-byte data structures from byte 4,
// the device error count at 500-501, the checksum at 511.
constexpr unsigned kStructuresPerPage = 4;
constexpr unsigned kStructureLength = 124;
constexpr unsigned kFirstStructure = 4;
constexpr SimField kVersion{0, 1};
constexpr SimField kIndex{2, 2};
constexpr SimField kErrorCount{500, 2};
// A data structure: five 18-byte command structures, the command that
// failed last, then the 34-byte error structure at byte 90.
constexpr unsigned kCommandLength = 18;
constexpr unsigned kCommands = 5;
constexpr unsigned kErrorStructure = 90;

// A command or error structure's LBA, in register-pair order: LBA 7:0,
// 31:24, 15:8, 39:32, 23:16, 47:40.
constexpr unsigned kLbaBytePlace[6] = {0, 3, 1, 4, 2, 5};
void putPairedLba(std::span<uint8_t> at, uint64_t lba) {
  for (unsigned i = 0; i < 6; ++i) at[i] = uint8_t(lba >> (8 * kLbaBytePlace[i]));
}

constexpr uint8_t kReadFpdmaQueued = 0x60;
constexpr uint8_t kDeviceLba = 0x40;
constexpr uint8_t kErrorUnc = 0x40;
constexpr uint8_t kStatusDrdyErr = 0x41;
constexpr uint8_t kStateActive = 0x03;
// The self-test outcome of a read-element failure: status 7, nothing left.
constexpr uint8_t kShortSelfTest = 0x01;
constexpr uint8_t kReadFailureStatus = 0x70;

void writeEntry(std::span<uint8_t> ds, const SimDefect& d, uint16_t powerOnHours, uint32_t sequence) {
  std::fill(ds.begin(), ds.end(), 0);
  if (d.withCommands) {
    std::span<uint8_t> failing = ds.subspan((kCommands - 1) * kCommandLength, kCommandLength);
    putLe(failing, {3, 2}, 8);  // eight blocks
    putPairedLba(failing.subspan(5, 6), d.lba);
    failing[11] = kDeviceLba;
    failing[12] = kReadFpdmaQueued;
    putLe(failing, {14, 4}, 1000 * sequence);
  }
  std::span<uint8_t> error = ds.subspan(kErrorStructure, 34);
  error[1] = kErrorUnc;
  putLe(error, {2, 2}, 8);
  putPairedLba(error.subspan(4, 6), d.lba);
  error[10] = kDeviceLba;
  error[11] = kStatusDrdyErr;
  error[31] = kStateActive;
  putLe(error, {32, 2}, powerOnHours);
}

bool isUnreadable(const SimMedia& media, uint64_t lba) { return media.firstUncorrectable(lba, 1).has_value(); }

}  // namespace

bool simReadDefects(const rapidjson::Value& v, std::vector<SimDefect>* out) {
  if (!v.IsArray()) return false;
  for (const auto& item : v.GetArray()) {
    if (!item.IsObject() || !item.HasMember("lba")) return false;
    SimDefect d;
    for (auto m = item.MemberBegin(); m != item.MemberEnd(); ++m) {
      std::string key(m->name.GetString(), m->name.GetStringLength());
      std::string text;
      bool ok = false;
      if (key == "lba") {
        ok = readNumber(m->value, ~0ull, &d.lba);
      } else if (key == "reproduces") {
        ok = readBool(m->value, &d.reproduces);
      } else if (key == "self_test") {
        ok = readBool(m->value, &d.selfTestLog);
      } else if (key == "commands") {
        ok = readBool(m->value, &d.withCommands);
      } else if (key == "reallocated") {
        ok = readBool(m->value, &d.reallocated);
      } else if (key == "write" && readText(m->value, &text)) {
        ok = text == "cure" || text == "reallocate" || text == "fail";
        d.onWrite = text == "reallocate" ? SimDefectWrite::Reallocate
                    : text == "fail"     ? SimDefectWrite::Fail
                                         : SimDefectWrite::Cure;
      }
      if (!ok) return false;
    }
    out->push_back(d);
  }
  return true;
}

void simMarkDefects(const std::vector<SimDefect>& defects, SimMedia& media) {
  for (const SimDefect& d : defects) {
    if (d.reallocated) continue;  // the spare block reads and writes
    if (d.reproduces) media.markUncorrectable(d.lba);
    if (d.onWrite == SimDefectWrite::Fail) media.markWriteFailing(d.lba);
  }
}

std::vector<uint64_t> simPendingDefectLbas(const std::vector<SimDefect>& defects, const SimMedia& media) {
  std::vector<uint64_t> lbas;
  for (const SimDefect& d : defects)
    if (d.reproduces && isUnreadable(media, d.lba)) lbas.push_back(d.lba);
  return lbas;
}

uint64_t simPendingDefects(const std::vector<SimDefect>& defects, const SimMedia& media) {
  return simPendingDefectLbas(defects, media).size();
}

std::vector<uint64_t> simReallocatedLbas(const std::vector<SimDefect>& defects, const SimMedia& media) {
  std::vector<uint64_t> lbas;
  for (const SimDefect& d : defects)
    if (d.reallocated) lbas.push_back(d.lba);
  for (const SimDefect& d : defects)
    if (!d.reallocated && d.reproduces && d.onWrite == SimDefectWrite::Reallocate && !isUnreadable(media, d.lba))
      lbas.push_back(d.lba);
  return lbas;
}

uint64_t simReallocatedDefects(const std::vector<SimDefect>& defects, const SimMedia& media) {
  return simReallocatedLbas(defects, media).size();
}

void simRecordAtaDefects(const std::vector<SimDefect>& defects, SimAtaState& state) {
  if (defects.empty()) return;
  // A drive that grows defects counts its pending sectors (attribute C5h).
  auto& table = state.smartAttributes;
  if (std::none_of(table.begin(), table.end(), [](const SimSmartAttribute& a) { return a.id == kSimAttrPending; }))
    table.push_back({kSimAttrPending, 0x0012, 100, 100, 0, 0});
  const size_t pages = (defects.size() + kStructuresPerPage - 1) / kStructuresPerPage;
  SimAtaLog& log = state.logs[kExtErrorLog];
  log.gpl = true;
  log.smart = false;
  log.data.assign(pages * kSimLogPage, 0);
  for (size_t n = 0; n < defects.size(); ++n) {
    std::span<uint8_t> page = std::span<uint8_t>(log.data).subspan(n / kStructuresPerPage * kSimLogPage, kSimLogPage);
    writeEntry(page.subspan(kFirstStructure + n % kStructuresPerPage * kStructureLength, kStructureLength), defects[n],
               simAtaLifeTimestamp(state), uint32_t(n + 1));
  }
  for (size_t p = 0; p < pages; ++p) {
    std::span<uint8_t> page = std::span<uint8_t>(log.data).subspan(p * kSimLogPage, kSimLogPage);
    putLe(page, kVersion, 1);
    putLe(page, kIndex, defects.size());
    putLe(page, kErrorCount, defects.size());
    Bytes sealed(page.begin(), page.end());
    simSeal(sealed, false);
    std::copy(sealed.begin(), sealed.end(), page.begin());
  }
  for (const SimDefect& d : defects)
    if (d.selfTestLog) simRecordSelfTest(state, kShortSelfTest, kReadFailureStatus, d.lba);
}

}  // namespace QordexSim
