// The health a simulated drive reports: its SMART attributes, self-test
// log entries and error counters.
#include "sim/sim_health.h"

#include <functional>

#include "osl/osl_text.h"
#include "sim/sim_json.h"
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sata_drive.h"

namespace QordexSim {
namespace {

using rapidjson::Value;
using namespace SimJson;

// Log page and parameter 0 are read and rewritten by simTripSasDrive.
constexpr uint8_t kInformationalExceptions = 0x2F;
// ASC in the high byte, ASCQ in the low one, so that a single shift puts the pair above the two
// temperature bytes of the parameter.
constexpr uint64_t kThresholdExceeded = 0x5D00;  // ASC 5Dh, ASCQ 00h

// Reads one JSON value into its place in the target and returns false to refuse it. A reader gets
// no problem pointer, so one that reports a nested error has to capture it.
template <class Target>
using Reader = std::function<bool(const Value&, Target&)>;

// Reads every member through its named reader; an unknown key or a refused
// value names itself in problem.
template <class Target>
bool readKeys(const Value& v, const std::vector<std::pair<const char*, Reader<Target>>>& keys, Target& target,
              const std::string& where, std::string* problem) {
  if (!v.IsObject()) {
    *problem = where + ": not an object";
    return false;
  }
  // Members are taken in document order and a key given twice is read twice: the later single
  // value wins, while a list gathers the entries of both.
  for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
    // The explicit length keeps a name with an embedded zero byte whole, so it cannot pass for the
    // shorter key in front of that byte.
    std::string name(m->name.GetString(), m->name.GetStringLength());
    bool known = false;
    for (const auto& [key, read] : keys) {
      if (name != key) continue;
      known = true;
      if (!read(m->value, target)) {
        *problem = where + "." + name + ": invalid value";
        return false;
      }
    }
    if (!known) {
      *problem = where + "." + osl_shown_word(name) + ": unknown key";
      return false;
    }
  }
  return true;
}

// Reads one attribute; "id" is the only key it must have.
bool readAttribute(const Value& v, SimSmartAttribute& a, const std::string& where, std::string* problem) {
  // The defaults go in before any key is read, so a key left out keeps its default. An id of 0
  // stands for "not given", which works because the "id" reader refuses 0 as a value.
  a = {0, 0x0032, 100, 100, 0, 0};
  const std::vector<std::pair<const char*, Reader<SimSmartAttribute>>> keys = {
      {"id", [](const Value& x, SimSmartAttribute& t) { return readSmall(x, 0xFF, &t.id) && t.id != 0; }},
      {"flags", [](const Value& x, SimSmartAttribute& t) { return readSmall(x, 0xFFFF, &t.flags); }},
      {"value", [](const Value& x, SimSmartAttribute& t) { return readSmall(x, 0xFF, &t.value); }},
      {"worst", [](const Value& x, SimSmartAttribute& t) { return readSmall(x, 0xFF, &t.worst); }},
      {"raw", [](const Value& x, SimSmartAttribute& t) { return readNumber(x, 0xFFFFFFFFFFFFull, &t.raw); }},
      {"threshold", [](const Value& x, SimSmartAttribute& t) { return readSmall(x, 0xFF, &t.threshold); }},
  };
  if (!readKeys(v, keys, a, where, problem)) return false;
  if (a.id == 0) *problem = where + ".id: missing";
  return a.id != 0;
}

// Every key is optional: one left out keeps the default of SimSelfTestEntry, so {} is test 1 with
// status 0. Status stops at 15 because applySataHistory moves it into the upper half of a byte.
bool readSelfTest(const Value& v, SimSelfTestEntry& e, const std::string& where, std::string* problem) {
  const std::vector<std::pair<const char*, Reader<SimSelfTestEntry>>> keys = {
      {"test", [](const Value& x, SimSelfTestEntry& t) { return readSmall(x, 0xFF, &t.test); }},
      {"status", [](const Value& x, SimSelfTestEntry& t) { return readSmall(x, 0xF, &t.status); }},
      {"checkpoint", [](const Value& x, SimSelfTestEntry& t) { return readSmall(x, 0xFF, &t.checkpoint); }},
      {"lba", [](const Value& x, SimSelfTestEntry& t) { return readNumber(x, ~0ull, &t.lba); }},
  };
  return readKeys(v, keys, e, where, problem);
}

// A week; and the pace of the program's own self-test polls, at which a
// length given in polls ran before tests ran on the drives' clock.
constexpr uint32_t kMaxSelfTestSeconds = 604800;
constexpr uint32_t kSecondsPerPoll = 5;

// "seconds" and "polls" set the same field, so if both are given the later one in the document
// counts.
bool readSelfTestOutcome(const Value& v, SimSelfTestOutcome& o, const std::string& where, std::string* problem) {
  const std::vector<std::pair<const char*, Reader<SimSelfTestOutcome>>> keys = {
      {"status", [](const Value& x, SimSelfTestOutcome& t) { return readSmall(x, 0xF, &t.status); }},
      {"lba", [](const Value& x, SimSelfTestOutcome& t) { return readNumber(x, ~0ull, &t.lba); }},
      {"logged", [](const Value& x, SimSelfTestOutcome& t) { return readBool(x, &t.logged); }},
      {"seconds",
       [](const Value& x, SimSelfTestOutcome& t) {
         uint32_t seconds = 0;
         if (!readSmall(x, kMaxSelfTestSeconds, &seconds)) return false;
         t.seconds = seconds;
         return true;
       }},
      {"polls",
       [](const Value& x, SimSelfTestOutcome& t) {
         // At most 9 polls, so the longest time given this way is 9 * 5 = 45 seconds.
         uint32_t polls = 0;
         if (!readSmall(x, 9, &polls)) return false;
         t.seconds = polls * kSecondsPerPoll;
         return true;
       }},
  };
  return readKeys(v, keys, o, where, problem);
}

// Appends one default entry per element and lets read fill it in place, passing the element's
// path, such as ".self_tests[2]". A refused element ends the reading but stays in out, so a caller
// should not use the list after false.
template <class Entry, class Read>
bool readList(const Value& v, std::vector<Entry>& out, const std::string& where, std::string* problem, Read read) {
  if (!v.IsArray()) {
    *problem = where + ": not an array";
    return false;
  }
  for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
    if (!read(v[i], out.emplace_back(), where + "[" + std::to_string(i) + "]", problem)) return false;
  return true;
}

// out is set only once the number is accepted, so an empty optional means "not given" and stays
// distinct from a count of 0.
bool readCounter(const Value& v, std::optional<uint64_t>& out) {
  uint64_t n = 0;
  if (!readNumber(v, 0xFFFFFFFFull, &n)) return false;
  out = n;
  return true;
}

// Merges by id. A match is replaced whole, not key by key: {"id": 197, "raw": 1} also puts the
// defaults of readAttribute over the flags, value, worst and threshold the table held. An unknown
// id goes to the end, where a later duplicate in the description finds and replaces it.
void applySataFigures(const SimHealthSetup& health, SimSataDrive& drive) {
  std::vector<SimSmartAttribute>& table = drive.ataState().smartAttributes;
  for (const SimSmartAttribute& chosen : health.attributes) {
    auto same = std::find_if(table.begin(), table.end(), [&](const SimSmartAttribute& a) { return a.id == chosen.id; });
    if (same != table.end())
      *same = chosen;
    else
      table.push_back(chosen);
  }
}

void applySataHistory(const SimHealthSetup& health, SimSataDrive& drive) {
  // The execution status belongs in the upper four bits of the status byte: 7 becomes 0x70.
  for (const SimSelfTestEntry& e : health.selfTests)
    simRecordSelfTest(drive.ataState(), e.test, uint8_t(e.status << 4), e.lba, e.checkpoint);
  // Assigned even when the description gives no outcome.
  drive.ataState().selfTest.chosen = health.selfTestOutcome;
}

// Only figures the description gave are written; the others keep what the drive already has.
void applySasFigures(const SimHealthSetup& health, SimSasDrive& drive) {
  const std::pair<uint8_t, const std::optional<uint64_t>*> counters[] = {
      {kSimWriteErrorPage, &health.writeErrors},
      {kSimReadErrorPage, &health.readErrors},
      {kSimVerifyErrorPage, &health.verifyErrors}};
  // *count tests whether a counter was given, not its value, so an explicit 0 is written too.
  for (const auto& [page, count] : counters)
    if (*count) drive.logPages().setValue(page, kSimTotalUncorrected, **count);
  if (health.highestTemperature) drive.life().highestTemperature = *health.highestTemperature;
}

// Unlike the SATA path, the status is passed unshifted and the checkpoint is not used.
void applySasHistory(const SimHealthSetup& health, SimSasDrive& drive) {
  for (const SimSelfTestEntry& e : health.selfTests) simRecordSasSelfTest(drive, e.test, e.status, e.lba);
  drive.selfTestOutcome() = health.selfTestOutcome;
}

}  // namespace

// On false, out may already hold part of the description. An empty object is valid and chooses
// nothing.
bool simReadHealth(const Value& v, SimHealthSetup* out, std::string* problem) {
  const std::vector<std::pair<const char*, Reader<SimHealthSetup>>> keys = {
      {"attributes",
       [problem](const Value& x, SimHealthSetup& h) { return readList(x, h.attributes, ".attributes", problem, readAttribute); }},
      {"self_tests",
       [problem](const Value& x, SimHealthSetup& h) { return readList(x, h.selfTests, ".self_tests", problem, readSelfTest); }},
      {"self_test_outcome",
       [problem](const Value& x, SimHealthSetup& h) {
         // emplace() makes a fresh outcome before its keys are read, so even an empty object
         // counts as a chosen outcome, with the defaults of its type.
         return readSelfTestOutcome(x, h.selfTestOutcome.emplace(), ".self_test_outcome", problem);
       }},
      {"highest_temperature",
       [](const Value& x, SimHealthSetup& h) { return readSmall(x, 0xFF, &h.highestTemperature.emplace()); }},
      {"error_counters",
       [problem](const Value& x, SimHealthSetup& h) {
         // The counters live directly in the setup, so the nested object is read into the same
         // target as the outer one.
         const std::vector<std::pair<const char*, Reader<SimHealthSetup>>> counters = {
             {"write", [](const Value& c, SimHealthSetup& t) { return readCounter(c, t.writeErrors); }},
             {"read", [](const Value& c, SimHealthSetup& t) { return readCounter(c, t.readErrors); }},
             {"verify", [](const Value& c, SimHealthSetup& t) { return readCounter(c, t.verifyErrors); }},
         };
         return readKeys(x, counters, h, ".error_counters", problem);
       }},
  };
  return readKeys(v, keys, *out, "", problem);
}

// The drive's actual class picks the branch; a drive of neither class is left as it is.
void simApplyHealthFigures(const SimHealthSetup& health, SimDrive& drive) {
  if (auto* sata = dynamic_cast<SimSataDrive*>(&drive)) applySataFigures(health, *sata);
  if (auto* sas = dynamic_cast<SimSasDrive*>(&drive)) applySasFigures(health, *sas);
}

void simApplyHealthHistory(const SimHealthSetup& health, SimDrive& drive) {
  if (auto* sata = dynamic_cast<SimSataDrive*>(&drive)) applySataHistory(health, *sata);
  if (auto* sas = dynamic_cast<SimSasDrive*>(&drive)) applySasHistory(health, *sas);
}

void simTripSasDrive(SimSasDrive& drive) {
  // The parameter holds ASC, ASCQ, the temperature and its trip point.
  uint64_t current = drive.logPages().value(kInformationalExceptions, 0);
  // The low 16 bits, temperature and trip point, are kept and the rest is replaced: 0x00001E41
  // becomes 0x5D001E41.
  drive.logPages().setValue(kInformationalExceptions, 0, kThresholdExceeded << 16 | (current & 0xFFFF));
}

}  // namespace QordexSim
