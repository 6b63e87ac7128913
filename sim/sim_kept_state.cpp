#include "sim/sim_kept_state.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "sim/sim_drive_set.h"
#include "sim/sim_json.h"
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sata_drive.h"

namespace QordexSim {
namespace {

using namespace SimJson;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr unsigned kVersion = 1;
constexpr uint8_t kSmartSelfTestLog = 0x06;
constexpr uint8_t kExtSelfTestLog = 0x07;
// A file larger than every set of drives could keep is no state file.
constexpr std::streamsize kMaxFileBytes = 16 << 20;

// The SET FEATURES settings a SATA drive keeps, by name.
struct Setting {
  const char* name;
  bool SimAtaState::*member;
};
constexpr Setting kSettings[] = {
    {"write_cache", &SimAtaState::writeCache},
    {"read_look_ahead", &SimAtaState::readLookAhead},
    {"write_read_verify", &SimAtaState::writeReadVerify},
    {"sense_data_reporting", &SimAtaState::senseDataReporting},
    {"power_up_in_standby", &SimAtaState::powerUpInStandby},
};
constexpr const char* kApmLevel = "apm_level";

struct Running {
  uint8_t test = 0;
  int64_t startMs = 0;
  int64_t durationMs = 0;
  bool operator==(const Running&) const = default;
};

}  // namespace

// One drive's record.
struct SimKeptRecord {
  std::optional<Running> selfTest;
  std::vector<Bytes> selfTestLog;
  uint8_t executionStatus = 0;
  std::map<std::string, uint64_t> settings;
  SimModeValues modes;
  std::optional<SimErasure> erasure;
  bool operator==(const SimKeptRecord&) const = default;
};

namespace {

using Record = SimKeptRecord;

std::string identityOf(SimDrive& drive) {
  return std::string(drive.kind() == SimDriveKind::Sas ? "sas " : "sata ") + drive.identity().model + " " +
         drive.identity().serial;
}

Record capture(SimDrive& drive) {
  Record r;
  if (drive.kind() == SimDriveKind::Sas) {
    auto& sas = static_cast<SimSasDrive&>(drive);
    if (const auto& t = sas.selfTest()) r.selfTest = Running{t->code, t->startMs, t->durationMs};
    r.selfTestLog = sas.logPages().selfTestResults();
    r.modes = simModeValues(sas);
    r.erasure = sas.erasure();
    return r;
  }
  SimAtaState& s = static_cast<SimSataDrive&>(drive).ataState();
  if (s.selfTest.running) r.selfTest = Running{s.selfTest.subcommand, s.selfTest.startMs, s.selfTest.durationMs};
  r.executionStatus = s.selfTest.executionStatus;
  for (uint8_t log : {kSmartSelfTestLog, kExtSelfTestLog})
    if (auto it = s.logs.find(log); it != s.logs.end()) r.selfTestLog.push_back(it->second.data);
  for (const Setting& setting : kSettings) r.settings[setting.name] = s.*setting.member;
  r.settings[kApmLevel] = s.apmLevel;
  return r;
}

void writeHexList(Writer& w, const char* key, const std::vector<Bytes>& list) {
  w.Key(key);
  w.StartArray();
  for (const Bytes& bytes : list) w.String(hexText(bytes).c_str());
  w.EndArray();
}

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

std::string toJson(const Record& r, SimDriveKind kind) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  if (r.selfTest)
    writeNumbers(w, "self_test",
                 {{"test", r.selfTest->test},
                  {"start_ms", r.selfTest->startMs},
                  {"duration_ms", r.selfTest->durationMs}});
  writeHexList(w, "self_test_log", r.selfTestLog);
  if (kind == SimDriveKind::Sas) {
    writeHexList(w, "mode_current", r.modes.current);
    writeHexList(w, "mode_saved", r.modes.saved);
    if (r.erasure) writeNumbers(w, "erasure", {{"block_size", r.erasure->blockSize}, {"pattern", r.erasure->pattern}});
  } else {
    w.Key("execution_status");
    w.Uint(r.executionStatus);
    w.Key("settings");
    w.StartObject();
    for (const auto& [name, value] : r.settings) {
      w.Key(name.c_str());
      w.Uint64(value);
    }
    w.EndObject();
  }
  w.EndObject();
  return buffer.GetString();
}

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

bool readHexList(const Value& v, std::vector<Bytes>& out) {
  if (!v.IsArray()) return false;
  out.clear();
  for (const Value& item : v.GetArray())
    if (!readHexBytes(item, &out.emplace_back())) return false;
  return true;
}

bool readTime(const Value& v, int64_t& out) {
  if (!v.IsInt64() || v.GetInt64() < 0) return false;
  out = v.GetInt64();
  return true;
}

bool readRunning(const Value& v, Record& r) {
  static const std::map<std::string, Reader<Running>> keys = {
      {"test", [](const Value& x, Running& t) { return readSmall(x, 0xFF, &t.test); }},
      {"start_ms", [](const Value& x, Running& t) { return readTime(x, t.startMs); }},
      {"duration_ms", [](const Value& x, Running& t) { return readTime(x, t.durationMs); }},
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

bool readSettings(const Value& v, Record& r) {
  if (!v.IsObject()) return false;
  for (const auto& member : v.GetObject()) {
    std::string name = member.name.GetString();
    bool known = name == kApmLevel;
    for (const Setting& setting : kSettings) known = known || name == setting.name;
    uint64_t value = 0;
    if (!known || !readNumber(member.value, name == kApmLevel ? 0xFF : 1, &value)) return false;
    r.settings[name] = value;
  }
  return true;
}

bool readRecord(const Value& v, Record& r) {
  static const std::map<std::string, Reader<Record>> keys = {
      {"self_test", readRunning},
      {"self_test_log", [](const Value& x, Record& t) { return readHexList(x, t.selfTestLog); }},
      {"execution_status", [](const Value& x, Record& t) { return readSmall(x, 0xFF, &t.executionStatus); }},
      {"settings", readSettings},
      {"mode_current", [](const Value& x, Record& t) { return readHexList(x, t.modes.current); }},
      {"mode_saved", [](const Value& x, Record& t) { return readHexList(x, t.modes.saved); }},
      {"erasure", readErasure},
  };
  return readObject(v, keys, r);
}

// Whether the record fits the drive: its logs as long as the drive's, its
// mode pages ones the drive takes; the drive unchanged otherwise.
bool apply(SimDrive& drive, const Record& r) {
  const bool sasDrive = drive.kind() == SimDriveKind::Sas;
  // Background tests: SAS self-test codes 1 and 2; SATA subcommands 01h-04h.
  if (r.selfTest && (r.selfTest->test < 1 || r.selfTest->test > (sasDrive ? 2 : 4))) return false;
  if (sasDrive) {
    auto& sas = static_cast<SimSasDrive&>(drive);
    if (!r.settings.empty()) return false;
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
    if (r.selfTest) sas.selfTest() = SimSelfTestRun{r.selfTest->test, r.selfTest->startMs, r.selfTest->durationMs};
    return true;
  }
  if (!r.modes.current.empty() || !r.modes.saved.empty() || r.erasure) return false;
  SimAtaState& s = static_cast<SimSataDrive&>(drive).ataState();
  std::vector<Bytes*> logs;
  for (uint8_t log : {kSmartSelfTestLog, kExtSelfTestLog})
    if (auto it = s.logs.find(log); it != s.logs.end()) logs.push_back(&it->second.data);
  if (logs.size() != r.selfTestLog.size()) return false;
  for (size_t i = 0; i < logs.size(); ++i)
    if (logs[i]->size() != r.selfTestLog[i].size()) return false;
  for (size_t i = 0; i < logs.size(); ++i) *logs[i] = r.selfTestLog[i];
  s.selfTest.executionStatus = r.executionStatus;
  for (const Setting& setting : kSettings)
    if (auto it = r.settings.find(setting.name); it != r.settings.end()) s.*setting.member = it->second != 0;
  if (auto it = r.settings.find(kApmLevel); it != r.settings.end()) s.apmLevel = uint8_t(it->second);
  s.selfTest.running = r.selfTest.has_value();
  if (r.selfTest) {
    s.selfTest.subcommand = r.selfTest->test;
    s.selfTest.startMs = r.selfTest->startMs;
    s.selfTest.durationMs = r.selfTest->durationMs;
  }
  return true;
}

std::string readWhole(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = bool(in);
  if (!in) return {};
  std::string text(size_t(kMaxFileBytes) + 1, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  return text;
}

}  // namespace

std::string SimKeptState::restore(SimDriveSet& drives) { return restoreFrom(std::nullopt, drives); }

std::string SimKeptState::restoreFrom(std::optional<std::string_view> text, SimDriveSet& drives) {
  std::lock_guard lock(mutex_);
  std::string why = text ? take(*text, drives) : read(drives);
  // Drives the file does not name start as described: the file is written
  // only once one of them changes.
  for (size_t i = 0; i < drives.size(); ++i) {
    SimDrive& drive = drives.drive(i);
    if (!records_.count(identityOf(drive))) records_[identityOf(drive)] = toJson(capture(drive), drive.kind());
  }
  return why;
}

std::string SimKeptState::read(SimDriveSet& drives) {
  bool exists = false;
  std::string text = readWhole(path_, &exists);
  if (!exists) return {};
  if (text.size() > size_t(kMaxFileBytes))
    return path_ + ": not a state of simulated drives, ignored: larger than " + std::to_string(kMaxFileBytes) +
           " bytes";
  return take(text, drives);
}

std::string SimKeptState::take(std::string_view text, SimDriveSet& drives) {
  const std::string ignored = path_ + ": not a state of simulated drives, ignored: ";
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return ignored + "no JSON object";
  std::map<std::string, Record> records;
  std::map<std::string, std::string> texts;
  if (!doc.HasMember("version")) return ignored + "no version";
  for (const auto& member : doc.GetObject()) {
    std::string key = member.name.GetString();
    if (key == "version") {
      if (!member.value.IsUint() || member.value.GetUint() != kVersion) return ignored + "version";
    } else if (key == "drives" && member.value.IsObject()) {
      for (const auto& drive : member.value.GetObject()) {
        std::string identity = drive.name.GetString();
        if (records.count(identity) || !readRecord(drive.value, records[identity]))
          return ignored + "drive \"" + identity + "\"";
        rapidjson::StringBuffer buffer;
        Writer w(buffer);
        drive.value.Accept(w);
        texts[identity] = buffer.GetString();
      }
    } else {
      return ignored + "key \"" + key + "\"";
    }
  }
  // A record that does not fit its drive (its description changed) is
  // dropped; the drive starts as described.
  std::string misfits;
  for (size_t i = 0; i < drives.size(); ++i) {
    SimDrive& drive = drives.drive(i);
    auto it = records.find(identityOf(drive));
    if (it == records.end()) continue;
    std::lock_guard driveLock(drive.commandMutex());
    if (apply(drive, it->second)) continue;
    misfits += (misfits.empty() ? "" : ", ") + ("\"" + it->first + "\"");
    texts.erase(it->first);
  }
  records_ = std::move(texts);
  if (misfits.empty()) return {};
  return path_ + ": the state kept of " + misfits + " does not fit the drive as described, ignored";
}

std::string SimKeptState::commandDone(SimDrive& drive) {
  Record now;
  {
    std::lock_guard driveLock(drive.commandMutex());
    now = capture(drive);
  }
  std::string identity = identityOf(drive);
  std::lock_guard lock(mutex_);
  // Most commands (reads, writes) change nothing that is kept: comparing
  // the captured state is far cheaper than writing it out as JSON.
  auto last = captured_.find(identity);
  if (last != captured_.end() && *last->second == now) return {};
  std::string record = toJson(now, drive.kind());
  captured_[identity] = std::make_shared<const Record>(std::move(now));
  std::string& kept = records_[identity];
  if (kept == record) return {};
  kept = record;
  return write();
}

std::string SimKeptState::write() {
  std::string text = "{\"version\": " + std::to_string(kVersion) + ", \"drives\": {";
  const char* separator = "\n";
  for (const auto& [identity, record] : records_) {
    rapidjson::StringBuffer name;
    Writer w(name);
    w.String(identity.c_str());
    text += separator + std::string(name.GetString()) + ": " + record;
    separator = ",\n";
  }
  text += "}}\n";
  std::string temporary = path_ + "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return firstFailure(temporary + ": cannot be written");
  }
  if (::rename(temporary.c_str(), path_.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return firstFailure(path_ + ": cannot be replaced: " + why);
  }
  return {};
}

std::string SimKeptState::firstFailure(std::string why) {
  if (writeFailed_) return {};
  writeFailed_ = true;
  return why;
}

}  // namespace QordexSim
