#include "sim/sim_kept_state.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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
#include "sim/sim_kept_media.h"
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

// A SAS format or sanitize started with IMMED: the additional sense code
// the drive answers with meanwhile and its progress in 65536ths, which each
// poll moves on.
struct Operation {
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint32_t progress = 0;
  bool operator==(const Operation&) const = default;
};
constexpr SimAsc kBackgroundCodes[] = {kAscFormatInProgress, kAscSanitizeInProgress};
constexpr uint32_t kProgressDone = 0x10000;

// A SATA drive's sanitize: the last operation, the status queries left
// before one in progress ends, and how the last one ended.
struct Sanitize {
  uint16_t subcommand = 0;
  uint64_t queriesLeft = 0;
  bool completed = false;
  bool failed = false;
  bool operator==(const Sanitize&) const = default;
};
// The sanitize operations that erase the medium (SANITIZE DEVICE
// subcommands); 0: none yet.
constexpr uint16_t kSanitizeOperations[] = {0x0000, 0x0011, 0x0012, 0x0014};

}  // namespace

// One drive's record.
struct SimKeptRecord {
  std::optional<Running> selfTest;
  std::vector<Bytes> selfTestLog;
  uint8_t executionStatus = 0;
  std::map<std::string, uint64_t> settings;
  SimModeValues modes;
  std::optional<SimErasure> erasure;
  std::optional<Operation> operation;
  Sanitize sanitize;
  // The medium, once it changed from what the description made; and the
  // medium's change count it was taken at.
  std::optional<SimKeptMedia> media;
  uint64_t mediaChanges = 0;
  bool operator==(const SimKeptRecord&) const = default;
};

namespace {

using Record = SimKeptRecord;

std::string identityOf(SimDrive& drive) {
  return std::string(drive.kind() == SimDriveKind::Sas ? "sas " : "sata ") + drive.identity().model + " " +
         drive.identity().serial;
}

// The drive's state but its medium, which its change count stands for: a
// write's bytes are read for the record only when it is saved.
Record capture(SimDrive& drive) {
  Record r;
  r.mediaChanges = drive.media().changes();
  if (drive.kind() == SimDriveKind::Sas) {
    auto& sas = static_cast<SimSasDrive&>(drive);
    if (const auto& t = sas.selfTest()) r.selfTest = Running{t->code, t->startMs, t->durationMs};
    r.selfTestLog = sas.logPages().selfTestResults();
    r.modes = simModeValues(sas);
    r.erasure = sas.erasure();
    if (const auto& op = sas.operation()) r.operation = Operation{op->code.asc, op->code.ascq, op->progress};
    return r;
  }
  SimAtaState& s = static_cast<SimSataDrive&>(drive).ataState();
  if (s.selfTest.running) r.selfTest = Running{s.selfTest.subcommand, s.selfTest.startMs, s.selfTest.durationMs};
  r.executionStatus = s.selfTest.executionStatus;
  for (uint8_t log : {kSmartSelfTestLog, kExtSelfTestLog})
    if (auto it = s.logs.find(log); it != s.logs.end()) r.selfTestLog.push_back(it->second.data);
  for (const Setting& setting : kSettings) r.settings[setting.name] = s.*setting.member;
  r.settings[kApmLevel] = s.apmLevel;
  r.sanitize = Sanitize{s.sanitize.lastSubcommand, s.sanitize.queriesLeft, s.sanitize.completedWithoutError,
                        s.sanitize.failed};
  return r;
}

// Whether two states differ in nothing but their medium.
bool sameButMedium(const Record& a, Record b) {
  b.mediaChanges = a.mediaChanges;
  return a == b;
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
  if (r.media) simWriteKeptMedia(w, *r.media);
  if (kind == SimDriveKind::Sas) {
    writeHexList(w, "mode_current", r.modes.current);
    writeHexList(w, "mode_saved", r.modes.saved);
    if (r.erasure) writeNumbers(w, "erasure", {{"block_size", r.erasure->blockSize}, {"pattern", r.erasure->pattern}});
    if (r.operation)
      writeNumbers(w, "operation",
                   {{"asc", r.operation->asc}, {"ascq", r.operation->ascq}, {"progress", r.operation->progress}});
  } else {
    // A drive never sanitized writes no sanitize record.
    if (r.sanitize != Sanitize{})
      writeNumbers(w, "sanitize",
                   {{"subcommand", r.sanitize.subcommand},
                    {"queries_left", int64_t(r.sanitize.queriesLeft)},
                    {"completed", r.sanitize.completed},
                    {"failed", r.sanitize.failed}});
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

bool readOperation(const Value& v, Record& r) {
  static const std::map<std::string, Reader<Operation>> keys = {
      {"asc", [](const Value& x, Operation& o) { return readSmall(x, 0xFF, &o.asc); }},
      {"ascq", [](const Value& x, Operation& o) { return readSmall(x, 0xFF, &o.ascq); }},
      {"progress", [](const Value& x, Operation& o) { return readSmall(x, kProgressDone - 1, &o.progress); }},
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
  static const std::map<std::string, Reader<Sanitize>> keys = {
      {"subcommand", [](const Value& x, Sanitize& t) { return readSmall(x, 0xFFFF, &t.subcommand); }},
      {"queries_left", [](const Value& x, Sanitize& t) { return readNumber(x, UINT32_MAX, &t.queriesLeft); }},
      {"completed", [](const Value& x, Sanitize& t) { return readFlag(x, t.completed); }},
      {"failed", [](const Value& x, Sanitize& t) { return readFlag(x, t.failed); }},
  };
  return readObject(v, keys, r.sanitize);
}

// Whether a SAS drive runs the operation kept: a format or a sanitize.
bool operationFits(const Operation& op) {
  for (const SimAsc& code : kBackgroundCodes)
    if (op.asc == code.asc && op.ascq == code.ascq) return true;
  return false;
}

// Whether the sanitize kept is one the drive as described could be in: an
// operation it runs, still going only for as many queries as its operations
// last, failed only when its operations fail, and not both ended well and
// failed.
bool sanitizeFits(const Sanitize& kept, const SimAtaState::Sanitize& drive) {
  bool known = false;
  for (uint16_t subcommand : kSanitizeOperations) known = known || kept.subcommand == subcommand;
  if (!known || kept.queriesLeft > drive.steps || (kept.failed && drive.failureReason == 0)) return false;
  if (kept.queriesLeft != 0) return kept.subcommand != 0 && !kept.completed && !kept.failed;
  return !(kept.completed && kept.failed);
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
      {"operation", readOperation},
      {"sanitize", readSanitize},
      {"media", [](const Value& x, Record& t) { return simReadKeptMedia(x, &t.media.emplace()); }},
  };
  return readObject(v, keys, r);
}

// Whether the record fits the drive: its logs as long as the drive's, its
// mode pages ones the drive takes; the drive unchanged otherwise.
bool apply(SimDrive& drive, const Record& r) {
  const bool sasDrive = drive.kind() == SimDriveKind::Sas;
  if (r.media) {
    // The medium as the erasure leaves it, if one is kept.
    const SimMedia& media = drive.media();
    const uint32_t blockSize = r.erasure ? r.erasure->blockSize : media.blockSize();
    auto scaled = [&](uint64_t blocks) { return blocks * media.blockSize() / blockSize; };
    if (!simKeptMediaFits(*r.media, blockSize, scaled(media.blockCount()), scaled(media.nativeBlockCount())))
      return false;
  }
  // Background tests: SAS self-test codes 1 and 2; SATA subcommands 01h-04h.
  if (r.selfTest && (r.selfTest->test < 1 || r.selfTest->test > (sasDrive ? 2 : 4))) return false;
  if (sasDrive) {
    auto& sas = static_cast<SimSasDrive&>(drive);
    if (!r.settings.empty() || r.sanitize != Sanitize{} || (r.operation && !operationFits(*r.operation)))
      return false;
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
    if (r.selfTest) sas.selfTest() = SimSelfTestRun{r.selfTest->test, r.selfTest->startMs, r.selfTest->durationMs};
    if (r.operation) sas.operation() = SimBackgroundOp{{r.operation->asc, r.operation->ascq}, r.operation->progress};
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
  for (const Setting& setting : kSettings)
    if (auto it = r.settings.find(setting.name); it != r.settings.end()) s.*setting.member = it->second != 0;
  if (auto it = r.settings.find(kApmLevel); it != r.settings.end()) s.apmLevel = uint8_t(it->second);
  s.sanitize.lastSubcommand = r.sanitize.subcommand;
  s.sanitize.queriesLeft = unsigned(r.sanitize.queriesLeft);
  s.sanitize.completedWithoutError = r.sanitize.completed;
  s.sanitize.failed = r.sanitize.failed;
  s.selfTest.running = r.selfTest.has_value();
  if (r.selfTest) {
    s.selfTest.subcommand = r.selfTest->test;
    s.selfTest.startMs = r.selfTest->startMs;
    s.selfTest.durationMs = r.selfTest->durationMs;
  }
  return true;
}

// The file's bytes up to one past kMaxFileBytes, read as they come: the
// memory follows what is there, not what anything claims.
std::string readWhole(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = bool(in);
  std::string text;
  char block[64 << 10];
  while (in && text.size() <= size_t(kMaxFileBytes)) {
    in.read(block, sizeof block);
    text.append(block, size_t(in.gcount()));
  }
  return text;
}

// The records of a state file, each as read and as its text. Empty, or why
// the file is no state file (then nothing is taken).
std::string parseFile(std::string_view text, std::map<std::string, Record>* records,
                      std::map<std::string, std::string>* texts) {
  if (text.size() > size_t(kMaxFileBytes)) return "larger than " + std::to_string(kMaxFileBytes) + " bytes";
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return "no JSON object";
  if (!doc.HasMember("version")) return "no version";
  for (const auto& member : doc.GetObject()) {
    std::string key = member.name.GetString();
    if (key == "version") {
      if (!member.value.IsUint() || member.value.GetUint() != kVersion) return "version";
    } else if (key == "drives" && member.value.IsObject()) {
      for (const auto& drive : member.value.GetObject()) {
        std::string identity = drive.name.GetString();
        if (records->count(identity) || !readRecord(drive.value, (*records)[identity]))
          return "drive \"" + identity + "\"";
        rapidjson::StringBuffer buffer;
        Writer w(buffer);
        drive.value.Accept(w);
        (*texts)[identity] = buffer.GetString();
      }
    } else {
      return "key \"" + key + "\"";
    }
  }
  return {};
}

// Holds an exclusive lock on a file beside the state file while the state
// is read and written again: runs of the program at the same time each
// merge their drives' records with what the others saved.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // 0, or the errno of the open or lock that failed.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace

std::string SimKeptState::restore(SimDriveSet& drives) { return restoreFrom(std::nullopt, drives); }

std::string SimKeptState::restoreFrom(std::optional<std::string_view> text, SimDriveSet& drives) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < drives.size(); ++i) mediaBaseline_[identityOf(drives.drive(i))] = drives.drive(i).media().changes();
  std::string why = text ? take(*text, drives) : read(drives);
  // Drives the file does not name start as described: the file is written
  // only once one of them changes.
  for (size_t i = 0; i < drives.size(); ++i) {
    SimDrive& drive = drives.drive(i);
    const std::string identity = identityOf(drive);
    std::string unused;
    if (!records_.count(identity)) records_[identity] = recordOf(drive, identity, &unused);
  }
  return why;
}

std::string SimKeptState::read(SimDriveSet& drives) {
  bool exists = false;
  std::string text = readWhole(path_, &exists);
  if (!exists) return {};
  return take(text, drives);
}

std::string SimKeptState::take(std::string_view text, SimDriveSet& drives) {
  std::map<std::string, Record> records;
  std::map<std::string, std::string> texts;
  if (std::string why = parseFile(text, &records, &texts); !why.empty())
    return path_ + ": not a state of simulated drives, ignored: " + why;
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

std::string SimKeptState::recordOf(SimDrive& drive, const std::string& identity, std::string* warning) {
  std::lock_guard driveLock(drive.commandMutex());
  Record r = capture(drive);
  // The medium is kept once it changed from what the description made.
  if (r.mediaChanges != mediaBaseline_[identity]) {
    auto& [changes, media] = media_[identity];
    if (!media || changes != r.mediaChanges) {
      media = std::make_shared<const SimKeptMedia>(simCaptureMedia(drive.media()));
      changes = r.mediaChanges;
      if (media->blocksNotKept != 0 && !dataWarned_) {
        dataWarned_ = true;
        *warning = path_ + ": the contents of " + std::to_string(media->blocksNotKept) + " blocks written to \"" +
                   identity + "\" are not kept (more than " + std::to_string(SimKeptMedia::kMaxDataBytes) +
                   " bytes of data other than a fill pattern): the next run reads them as erased";
      }
    }
    r.media = *media;
  }
  return toJson(r, drive.kind());
}

std::string SimKeptState::commandDone(SimDrive& drive) {
  const std::string identity = identityOf(drive);
  std::lock_guard lock(mutex_);
  Record now;
  {
    std::lock_guard driveLock(drive.commandMutex());
    now = capture(drive);
  }
  const bool due = !lastSave_ || Clock::now() - *lastSave_ >= saveInterval_;
  auto last = captured_.find(identity);
  // Most commands (reads) change nothing that is kept: comparing the
  // captured state is far cheaper than writing it out as JSON.
  if (last != captured_.end() && *last->second == now) return due && !waiting_.empty() ? saveDrives({}) : "";
  const bool mediumAlone = last != captured_.end() && sameButMedium(*last->second, now);
  captured_[identity] = std::make_shared<const Record>(std::move(now));
  if (!mediumAlone) return saveDrives({{identity, &drive}});
  waiting_[identity] = &drive;
  return due ? saveDrives({}) : "";
}

std::string SimKeptState::flush() {
  std::lock_guard lock(mutex_);
  return waiting_.empty() ? "" : saveDrives({});
}

std::string SimKeptState::saveDrives(std::map<std::string, SimDrive*> drives) {
  drives.merge(waiting_);
  waiting_.clear();
  std::string why;
  std::map<std::string, std::string> changed;
  for (const auto& [identity, drive] : drives) {
    std::string record = recordOf(*drive, identity, &why);
    std::string& kept = records_[identity];
    if (kept == record) continue;
    kept = record;
    changed[identity] = std::move(record);
  }
  if (changed.empty()) return why;
  lastSave_ = Clock::now();
  std::string failed = save(changed);
  return why.empty() ? failed : failed.empty() ? why : why + "; " + failed;
}

std::string SimKeptState::save(const std::map<std::string, std::string>& changed) {
  const std::string lockPath = path_ + ".lock";
  FileLock lock(lockPath);
  if (lock.error() != 0) return firstFailure(lockPath + ": " + std::strerror(lock.error()));
  // The records as saved now, by every run; a file that is no state file
  // (the restore said so) is replaced.
  std::map<std::string, Record> records;
  std::map<std::string, std::string> texts;
  bool exists = false;
  if (std::string text = readWhole(path_, &exists); exists && !parseFile(text, &records, &texts).empty())
    texts.clear();
  for (const auto& [identity, record] : changed) texts[identity] = record;
  return write(texts);
}

std::string SimKeptState::write(const std::map<std::string, std::string>& records) {
  std::string text = "{\"version\": " + std::to_string(kVersion) + ", \"drives\": {";
  const char* separator = "\n";
  for (const auto& [identity, record] : records) {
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
    if (!out) return firstFailure(temporary + ": " + std::strerror(errno));
    out << text;
    out.flush();
    if (!out) {
      std::string why = std::strerror(errno);
      ::unlink(temporary.c_str());
      return firstFailure(temporary + ": " + why);
    }
  }
  if (::rename(temporary.c_str(), path_.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return firstFailure(path_ + ": " + why);
  }
  return {};
}

// A state that cannot be saved is said once a run: the next saves are
// tried silently.
std::string SimKeptState::firstFailure(std::string why) {
  if (writeFailed_) return {};
  writeFailed_ = true;
  return "the simulated drives' state is not saved in " + path_ + ": " + why;
}

}  // namespace QordexSim
