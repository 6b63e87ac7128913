#include "sim/sim_kept_record.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <set>
#include <utility>

#include "sim/sim_clock.h"
#include "sim/sim_json.h"
#include "sim/sim_sata_drive.h"

namespace QordexSim {
namespace {

using namespace SimJson;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using Record = SimKeptRecord;

constexpr uint8_t kSmartSelfTestLog = 0x06;
constexpr uint8_t kExtSelfTestLog = 0x07;

constexpr SimAsc kBackgroundCodes[] = {kAscFormatInProgress, kAscSanitizeInProgress};
constexpr uint32_t kProgressDone = 0x10000;

// The sanitize operations that erase the medium (SANITIZE DEVICE
// subcommands); 0: none yet.
constexpr uint16_t kSanitizeOperations[] = {0x0000, 0x0011, 0x0012, 0x0014};

}  // namespace

SimKeptRecord simCaptureKeptRecord(SimDrive& drive) {
  Record r;
  r.mediaChanges = drive.media().changes();
  const SimReadFailures& failures = drive.readFailures();
  r.readFailures = SimKeptFailures{
      {failures.recent().begin(), failures.recent().end()}, failures.earlier(), failures.pending(drive.media())};
  r.settings = simCaptureSettings(drive);
  if (drive.kind() == SimDriveKind::Sas) {
    auto& sas = static_cast<SimSasDrive&>(drive);
    if (const auto& t = sas.selfTest()) r.selfTest = SimKeptRunning{t->code, t->startMs, t->durationMs};
    r.selfTestLog = sas.logPages().selfTestResults();
    r.modes = simModeValues(sas);
    r.erasure = sas.erasure();
    if (const auto& op = sas.operation())
      r.operation = SimKeptOperation{op->code.asc, op->code.ascq, op->progress, op->startMs};
    return r;
  }
  SimAtaState& s = static_cast<SimSataDrive&>(drive).ataState();
  if (s.selfTest.running)
    r.selfTest = SimKeptRunning{s.selfTest.subcommand, s.selfTest.startMs, s.selfTest.durationMs};
  r.executionStatus = s.selfTest.executionStatus;
  for (uint8_t log : {kSmartSelfTestLog, kExtSelfTestLog})
    if (auto it = s.logs.find(log); it != s.logs.end()) r.selfTestLog.push_back(it->second.data);
  r.sanitize = SimKeptSanitize{s.sanitize.lastSubcommand, s.sanitize.queriesLeft, s.sanitize.startMs,
                               s.sanitize.completedWithoutError, s.sanitize.failed};
  return r;
}

bool simSameButReadsAndWrites(const SimKeptRecord& a, SimKeptRecord b) {
  b.mediaChanges = a.mediaChanges;
  b.readFailures = a.readFailures;
  return a == b;
}

namespace {

// An object of numbers under key.
void writeNumbers(Writer& w, const char* key, std::initializer_list<std::pair<const char*, int64_t>> fields) {
  w.Key(key);
  w.StartObject();
  for (const auto& [name, value] : fields) {
    w.Key(name);
    w.Int64(value);
  }
  w.EndObject();
}

// The failed reads, each [lba, start, blocks, command, seconds], the
// earlier ones' counts, and the blocks they left pending: lists of their
// own, so that runs saving at once merge them entry by entry. Written, also
// empty, once the drive has failed a read: an empty list is a list this run
// emptied.
void writeFailures(Writer& w, const SimKeptFailures& f) {
  w.Key("failed_reads");
  w.StartArray();
  for (const SimReadFailure& failure : f.recent) {
    w.StartArray();
    w.Uint64(failure.lba);
    w.Uint64(failure.start);
    w.Uint(failure.blocks);
    w.Uint(failure.command);
    w.Uint(failure.seconds);
    w.EndArray();
  }
  w.EndArray();
  w.Key("failed_reads_earlier");
  w.Uint64(f.earlier.reads);
  w.Key("failed_verifies_earlier");
  w.Uint64(f.earlier.verifies);
  w.Key("failed_self_tests_earlier");
  w.Uint64(f.earlier.selfTests);
  w.Key("pending_blocks");
  w.StartArray();
  for (uint64_t lba : f.pending) w.Uint64(lba);
  w.EndArray();
}

}  // namespace

void simWriteHexList(rapidjson::Writer<rapidjson::StringBuffer>& w, const char* key, const std::vector<Bytes>& list) {
  w.Key(key);
  w.StartArray();
  for (const Bytes& bytes : list) w.String(hexText(bytes).c_str());
  w.EndArray();
}

bool simReadHexList(const rapidjson::Value& v, std::vector<Bytes>& out) {
  if (!v.IsArray()) return false;
  out.clear();
  for (const Value& item : v.GetArray())
    if (!readHexBytes(item, &out.emplace_back())) return false;
  return true;
}

std::string simKeptRecordJson(const SimKeptRecord& r, SimDriveKind kind) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  if (r.selfTest)
    writeNumbers(w, "self_test",
                 {{"test", r.selfTest->test},
                  {"start_ms", r.selfTest->startMs},
                  {"duration_ms", r.selfTest->durationMs}});
  simWriteHexList(w, "self_test_log", r.selfTestLog);
  if (r.media) simWriteKeptMedia(w, *r.media);
  // A drive that never failed a read writes no record of failures.
  if (!r.readFailures.empty()) writeFailures(w, r.readFailures);
  if (kind == SimDriveKind::Sas) {
    simWriteHexList(w, "mode_current", r.modes.current);
    simWriteHexList(w, "mode_saved", r.modes.saved);
    if (r.erasure) writeNumbers(w, "erasure", {{"block_size", r.erasure->blockSize}, {"pattern", r.erasure->pattern}});
    if (r.operation)
      writeNumbers(w, "operation",
                   {{"asc", r.operation->asc},
                    {"ascq", r.operation->ascq},
                    {"progress", r.operation->progress},
                    {"start_ms", r.operation->startMs}});
  } else {
    // A drive never sanitized writes no sanitize record.
    if (r.sanitize != SimKeptSanitize{})
      writeNumbers(w, "sanitize",
                   {{"subcommand", r.sanitize.subcommand},
                    {"queries_left", int64_t(r.sanitize.queriesLeft)},
                    {"start_ms", r.sanitize.startMs},
                    {"completed", r.sanitize.completed},
                    {"failed", r.sanitize.failed}});
    w.Key("execution_status");
    w.Uint(r.executionStatus);
  }
  w.Key("settings");
  w.StartObject();
  for (size_t slot = 0; slot < r.settings.values.size(); ++slot) {
    if (!r.settings.values[slot]) continue;
    w.Key(kSimKeptSettingNames[slot].data(), rapidjson::SizeType(kSimKeptSettingNames[slot].size()));
    w.Uint64(*r.settings.values[slot]);
  }
  w.EndObject();
  w.EndObject();
  return buffer.GetString();
}

namespace {

// The readers: each takes exactly the keys it knows, with values in range.
template <class Target>
using Reader = bool (*)(const Value&, Target&);

template <class Target>
bool readObject(const Value& v, const std::map<std::string, Reader<Target>>& keys, Target& target) {
  if (!v.IsObject()) return false;
  for (const auto& member : v.GetObject()) {
    auto it = keys.find(member.name.GetString());
    if (it == keys.end() || !it->second(member.value, target)) return false;
  }
  return true;
}

bool readTime(const Value& v, int64_t& out) {
  if (!v.IsInt64() || v.GetInt64() < 0) return false;
  out = v.GetInt64();
  return true;
}

// When something began on the drives' clock: a time past the clock (a file
// from a clock set back, or one the program never writes) is taken as now,
// so that what it began still ends.
bool readStart(const Value& v, int64_t& out) {
  if (!readTime(v, out)) return false;
  out = std::min(out, simNowMs());
  return true;
}

// The longest a drive runs a self-test: a SATA drive's extended self-test
// takes at most 65535 minutes (its polling time's 16 bits), a SAS drive's
// 65535 seconds, a described length a week.
constexpr int64_t kMaxSelfTestMs = int64_t(0xFFFF) * 60000;

bool readDuration(const Value& v, int64_t& out) { return readTime(v, out) && out <= kMaxSelfTestMs; }

bool readRunning(const Value& v, Record& r) {
  static const std::map<std::string, Reader<SimKeptRunning>> keys = {
      {"test", [](const Value& x, SimKeptRunning& t) { return readSmall(x, 0xFF, &t.test); }},
      {"start_ms", [](const Value& x, SimKeptRunning& t) { return readStart(x, t.startMs); }},
      {"duration_ms", [](const Value& x, SimKeptRunning& t) { return readDuration(x, t.durationMs); }},
  };
  return readObject(v, keys, r.selfTest.emplace());
}

bool readErasure(const Value& v, Record& r) {
  static const std::map<std::string, Reader<SimErasure>> keys = {
      {"block_size",
       [](const Value& x, SimErasure& e) {
         return readSmall(x, 0xFFFFFFFF, &e.blockSize) && simFormattableLength(e.blockSize);
       }},
      {"pattern", [](const Value& x, SimErasure& e) { return readSmall(x, 0xFFFFFFFF, &e.pattern); }},
  };
  return readObject(v, keys, r.erasure.emplace());
}

bool readOperation(const Value& v, Record& r) {
  static const std::map<std::string, Reader<SimKeptOperation>> keys = {
      {"asc", [](const Value& x, SimKeptOperation& o) { return readSmall(x, 0xFF, &o.asc); }},
      {"ascq", [](const Value& x, SimKeptOperation& o) { return readSmall(x, 0xFF, &o.ascq); }},
      {"progress", [](const Value& x, SimKeptOperation& o) { return readSmall(x, kProgressDone - 1, &o.progress); }},
      {"start_ms", [](const Value& x, SimKeptOperation& o) { return readStart(x, o.startMs); }},
  };
  return readObject(v, keys, r.operation.emplace());
}

bool readFlag(const Value& x, bool& flag) {
  uint64_t value = 0;
  if (!readNumber(x, 1, &value)) return false;
  flag = value != 0;
  return true;
}

bool readSanitize(const Value& v, Record& r) {
  static const std::map<std::string, Reader<SimKeptSanitize>> keys = {
      {"subcommand", [](const Value& x, SimKeptSanitize& t) { return readSmall(x, 0xFFFF, &t.subcommand); }},
      {"queries_left", [](const Value& x, SimKeptSanitize& t) { return readNumber(x, UINT32_MAX, &t.queriesLeft); }},
      {"start_ms", [](const Value& x, SimKeptSanitize& t) { return readStart(x, t.startMs); }},
      {"completed", [](const Value& x, SimKeptSanitize& t) { return readFlag(x, t.completed); }},
      {"failed", [](const Value& x, SimKeptSanitize& t) { return readFlag(x, t.failed); }},
  };
  return readObject(v, keys, r.sanitize);
}

bool readFailure(const Value& v, SimReadFailure& f) {
  return v.IsArray() && v.Size() == 5 && readNumber(v[0], UINT64_MAX, &f.lba) &&
         readNumber(v[1], UINT64_MAX, &f.start) && readSmall(v[2], UINT32_MAX, &f.blocks) &&
         readSmall(v[3], 0xFF, &f.command) && readSmall(v[4], UINT32_MAX, &f.seconds);
}

// The lists may hold more than a drive keeps: two runs that saved at once
// each added their own entries. The reader keeps what a drive keeps, at
// most SimReadFailures::kKept failures (the newest; the older ones count
// as earlier) and kMaxPending distinct pending blocks (the first listed),
// whatever the list's length.
bool readFailedReads(const Value& v, Record& r) {
  if (!v.IsArray()) return false;
  std::deque<SimReadFailure> newest;
  for (const Value& item : v.GetArray()) {
    if (!readFailure(item, newest.emplace_back())) return false;
    if (newest.size() > SimReadFailures::kKept) {
      r.readFailures.earlier.add(simFailedIn(newest.front()), 1);
      newest.pop_front();
    }
  }
  r.readFailures.recent.assign(newest.begin(), newest.end());
  return true;
}

template <SimFailedIn In>
bool readEarlierFailures(const Value& v, Record& r) {
  uint64_t earlier = 0;
  if (!readNumber(v, UINT64_MAX, &earlier)) return false;
  r.readFailures.earlier.add(In, earlier);
  return true;
}

bool readPendingBlocks(const Value& v, Record& r) {
  if (!v.IsArray()) return false;
  std::set<uint64_t> listed;
  for (const Value& item : v.GetArray()) {
    uint64_t lba = 0;
    if (!readNumber(item, UINT64_MAX, &lba)) return false;
    if (listed.size() < SimReadFailures::kMaxPending) listed.insert(lba);
  }
  r.readFailures.pending.assign(listed.begin(), listed.end());
  return true;
}

// Whether the failures kept name blocks the drive has.
bool failuresFit(const SimKeptFailures& f, uint64_t nativeBlocks) {
  auto onMedium = [&](uint64_t lba) { return lba < nativeBlocks; };
  return std::all_of(f.pending.begin(), f.pending.end(), onMedium) &&
         std::all_of(f.recent.begin(), f.recent.end(), [&](const SimReadFailure& x) { return onMedium(x.lba); });
}

// Whether a SAS drive runs the operation kept: a format or a sanitize.
bool operationFits(const SimKeptOperation& op) {
  for (const SimAsc& code : kBackgroundCodes)
    if (op.asc == code.asc && op.ascq == code.ascq) return true;
  return false;
}

// Whether the sanitize kept is one the drive as described could be in: an
// operation it runs, still going only for as many queries as its operations
// last, failed only when its operations fail, and not both ended well and
// failed.
bool sanitizeFits(const SimKeptSanitize& kept, const SimAtaState::Sanitize& drive) {
  bool known = false;
  for (uint16_t subcommand : kSanitizeOperations) known = known || kept.subcommand == subcommand;
  if (!known || kept.queriesLeft > drive.steps || (kept.failed && drive.failureReason == 0)) return false;
  if (kept.queriesLeft != 0) return kept.subcommand != 0 && !kept.completed && !kept.failed;
  return !(kept.completed && kept.failed);
}

bool readSettings(const Value& v, Record& r) {
  if (!v.IsObject()) return false;
  for (const auto& member : v.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    uint64_t value = 0;
    if (!readNumber(member.value, UINT64_MAX, &value) || !simReadKeptSetting(name, value, r.settings)) return false;
  }
  return true;
}

}  // namespace

bool simReadKeptRecord(const Value& v, SimKeptRecord& r) {
  static const std::map<std::string, Reader<Record>> keys = {
      {"self_test", readRunning},
      {"self_test_log", [](const Value& x, Record& t) { return simReadHexList(x, t.selfTestLog); }},
      {"execution_status", [](const Value& x, Record& t) { return readSmall(x, 0xFF, &t.executionStatus); }},
      {"settings", readSettings},
      {"mode_current", [](const Value& x, Record& t) { return simReadHexList(x, t.modes.current); }},
      {"mode_saved", [](const Value& x, Record& t) { return simReadHexList(x, t.modes.saved); }},
      {"erasure", readErasure},
      {"operation", readOperation},
      {"sanitize", readSanitize},
      {"media", [](const Value& x, Record& t) { return simReadKeptMedia(x, &t.media.emplace()); }},
      {"failed_reads", readFailedReads},
      {"failed_reads_earlier", readEarlierFailures<SimFailedIn::Read>},
      {"failed_verifies_earlier", readEarlierFailures<SimFailedIn::Verify>},
      {"failed_self_tests_earlier", readEarlierFailures<SimFailedIn::SelfTest>},
      {"pending_blocks", readPendingBlocks},
  };
  return readObject(v, keys, r);
}

bool simApplyKeptRecord(SimDrive& drive, const SimKeptRecord& r) {
  const bool sasDrive = drive.kind() == SimDriveKind::Sas;
  // The medium as the erasure leaves it, if one is kept. Its data may lie
  // past the accessible capacity (a capacity set after it was written).
  const SimMedia& media = drive.media();
  const uint32_t blockSize = r.erasure ? r.erasure->blockSize : media.blockSize();
  const uint64_t nativeBlocks = media.nativeBlockCount() * media.blockSize() / blockSize;
  if (r.media && !simKeptMediaFits(*r.media, blockSize, nativeBlocks, nativeBlocks)) return false;
  if (!simKeptSettingsFit(drive, r.settings, nativeBlocks)) return false;
  // Background tests: SAS self-test codes 1 and 2; SATA subcommands 01h-04h.
  if (r.selfTest && (r.selfTest->test < 1 || r.selfTest->test > (sasDrive ? 2 : 4))) return false;
  if (!failuresFit(r.readFailures, drive.media().nativeBlockCount())) return false;
  auto restoreFailures = [&] {
    drive.readFailures().restore(r.readFailures.recent, r.readFailures.earlier, r.readFailures.pending);
  };
  if (sasDrive) {
    auto& sas = static_cast<SimSasDrive&>(drive);
    if (r.sanitize != SimKeptSanitize{} || (r.operation && !operationFits(*r.operation))) return false;
    std::vector<Bytes> results = sas.logPages().selfTestResults();
    if (!sas.logPages().setSelfTestResults(r.selfTestLog)) return false;
    if (!simRestoreModeValues(sas, r.modes)) {
      sas.logPages().setSelfTestResults(results);
      return false;
    }
    if (r.erasure) {
      if (r.erasure->blockSize != drive.media().blockSize()) drive.media().reformat(r.erasure->blockSize);
      drive.media().erase(r.erasure->pattern);
      sas.erasure() = r.erasure;
    }
    if (r.media) simApplyKeptMedia(*r.media, drive.media());
    simApplySettings(drive, r.settings);
    if (r.selfTest) sas.selfTest() = SimSelfTestRun{r.selfTest->test, r.selfTest->startMs, r.selfTest->durationMs};
    if (r.operation)
      sas.operation() = SimBackgroundOp{{r.operation->asc, r.operation->ascq}, r.operation->progress, r.operation->startMs};
    restoreFailures();
    sas.countKeptFailures();
    return true;
  }
  SimAtaState& s = static_cast<SimSataDrive&>(drive).ataState();
  if (!r.modes.current.empty() || !r.modes.saved.empty() || r.erasure || r.operation ||
      !sanitizeFits(r.sanitize, s.sanitize))
    return false;
  std::vector<Bytes*> logs;
  for (uint8_t log : {kSmartSelfTestLog, kExtSelfTestLog})
    if (auto it = s.logs.find(log); it != s.logs.end()) logs.push_back(&it->second.data);
  if (logs.size() != r.selfTestLog.size()) return false;
  for (size_t i = 0; i < logs.size(); ++i)
    if (logs[i]->size() != r.selfTestLog[i].size()) return false;
  for (size_t i = 0; i < logs.size(); ++i) *logs[i] = r.selfTestLog[i];
  if (r.media) simApplyKeptMedia(*r.media, drive.media());
  s.selfTest.executionStatus = r.executionStatus;
  simApplySettings(drive, r.settings);
  s.sanitize.lastSubcommand = r.sanitize.subcommand;
  s.sanitize.queriesLeft = unsigned(r.sanitize.queriesLeft);
  s.sanitize.startMs = r.sanitize.startMs;
  s.sanitize.completedWithoutError = r.sanitize.completed;
  s.sanitize.failed = r.sanitize.failed;
  s.selfTest.running = r.selfTest.has_value();
  if (r.selfTest) {
    s.selfTest.subcommand = r.selfTest->test;
    s.selfTest.startMs = r.selfTest->startMs;
    s.selfTest.durationMs = r.selfTest->durationMs;
  }
  restoreFailures();
  return true;
}

}  // namespace QordexSim
