// Grown defects of the simulated drives and the records a SATA drive keeps
// of them: entries of its Extended Comprehensive SMART error log
// (sim_ata_error_entries.h) and of its self-test logs.
#include "sim/sim_defects.h"

#include <algorithm>

#include "sim/sim_ata_error_entries.h"
#include "sim/sim_ata_life.h"
#include "sim/sim_ata_state.h"
#include "sim/sim_json.h"

namespace QordexSim {
namespace {

using SimJson::readBool;
using SimJson::readNumber;
using SimJson::readText;

constexpr uint8_t kExtErrorLog = 0x03;

constexpr uint8_t kReadFpdmaQueued = 0x60;
constexpr uint8_t kErrorUnc = 0x40;
// 0x40 for device ready plus 0x01 for error.
constexpr uint8_t kStatusDrdyErr = 0x41;
constexpr uint8_t kStateActive = 0x03;
// The self-test outcome of a read-element failure: status 7, nothing left.
constexpr uint8_t kShortSelfTest = 0x01;
constexpr uint8_t kReadFailureStatus = 0x70;

// The entry of the sequence-th defect: a READ FPDMA QUEUED of eight blocks
// that ended in an uncorrectable error at the defect's block.
SimAtaErrorEntry entryOf(const SimDefect& d, uint16_t powerOnHours, uint32_t sequence) {
  SimAtaErrorEntry e;
  e.command = kReadFpdmaQueued;
  e.count = 8;
  e.lba = d.lba;
  e.error = kErrorUnc;
  e.status = kStatusDrdyErr;
  e.state = kStateActive;
  e.lifeHours = powerOnHours;
  // Spaces the entries one second apart: the third defect's command is stamped 3000 ms.
  e.commandMs = 1000 * sequence;
  e.withCommand = d.withCommands;
  return e;
}

// Asks the media for its present state, so the answer for a listed defect can change while the
// drive is in use.
bool isUnreadable(const SimMedia& media, uint64_t lba) { return media.firstUncorrectable(lba, 1).has_value(); }

}  // namespace

// Parsing is strict: a missing lba, an unknown key or a value of the wrong type ends it with
// false. Defects read before the bad one have already been appended to out, so a caller should not
// use the list after a failure.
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
        // The check has to come before the mapping below, which turns unrecognised text into Cure;
        // ok is then false and the item is rejected.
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

// Carries on after a failed mark, so the remaining defects still reach the media; the result tells
// whether one was refused.
bool simMarkDefects(const std::vector<SimDefect>& defects, SimMedia& media) {
  bool all = true;
  for (const SimDefect& d : defects) {
    if (d.reallocated) continue;  // the spare block reads and writes
    // A refusal counts just for a block the drive really has: with 1000 native blocks, a defect at
    // 5000 is passed over without turning the result false.
    if (d.reproduces && !media.markUncorrectable(d.lba) && d.lba < media.nativeBlockCount()) all = false;
    if (d.onWrite == SimDefectWrite::Fail) media.markWriteFailing(d.lba);
  }
  return all;
}

// A defect is pending while its block is still unreadable. One that does not reproduce was never
// marked by simMarkDefects and is left out, whatever the media says. A block listed twice counts
// twice.
std::vector<uint64_t> simPendingDefectLbas(const std::vector<SimDefect>& defects, const SimMedia& media) {
  std::vector<uint64_t> lbas;
  for (const SimDefect& d : defects)
    if (d.reproduces && isUnreadable(media, d.lba)) lbas.push_back(d.lba);
  return lbas;
}

uint64_t simPendingDefects(const std::vector<SimDefect>& defects, const SimMedia& media) {
  return simPendingDefectLbas(defects, media).size();
}

// Joins two groups, in this order: defects declared as reallocated from the start, then those set
// to reallocate on a write.
std::vector<uint64_t> simReallocatedLbas(const std::vector<SimDefect>& defects, const SimMedia& media) {
  std::vector<uint64_t> lbas;
  for (const SimDefect& d : defects)
    if (d.reallocated) lbas.push_back(d.lba);
  // These blocks were marked unreadable at first, so one that reads again is taken as moved to a
  // spare by a write.
  for (const SimDefect& d : defects)
    if (!d.reallocated && d.reproduces && d.onWrite == SimDefectWrite::Reallocate && !isUnreadable(media, d.lba))
      lbas.push_back(d.lba);
  return lbas;
}

uint64_t simReallocatedDefects(const std::vector<SimDefect>& defects, const SimMedia& media) {
  return simReallocatedLbas(defects, media).size();
}

// Adds the pending-sector attribute if the table lacks it. An existing row keeps its values, and
// repeated calls add no second one.
void simAtaCountPending(SimAtaState& state) {
  auto& table = state.smartAttributes;
  if (std::none_of(table.begin(), table.end(), [](const SimSmartAttribute& a) { return a.id == kSimAttrPending; }))
    table.push_back({kSimAttrPending, 0x0012, 100, 100, 0, 0});
}

// With no defects the drive's logs and attributes stay as they were; otherwise the error log's
// contents are replaced, not extended.
void simRecordAtaDefects(const std::vector<SimDefect>& defects, SimAtaState& state) {
  if (defects.empty()) return;
  simAtaCountPending(state);
  // Rounds up, so a partly filled last page counts: if a page held 4 entries, 5 defects would take
  // (5 + 3) / 4 = 2 pages.
  const size_t pages = (defects.size() + kSimExtErrorEntries - 1) / kSimExtErrorEntries;
  std::vector<SimAtaErrorEntry> entries;
  for (size_t n = 0; n < defects.size(); ++n)
    entries.push_back(entryOf(defects[n], simAtaLifeTimestamp(state), uint32_t(n + 1)));
  SimAtaLog& log = state.logs[kExtErrorLog];
  // The log is offered through general purpose logging alone, not through the SMART log commands.
  log.gpl = true;
  log.smart = false;
  log.data = simExtErrorLog(pages, entries);
  for (const SimDefect& d : defects)
    if (d.selfTestLog) simRecordSelfTest(state, kShortSelfTest, kReadFailureStatus, d.lba);
}

}  // namespace QordexSim
