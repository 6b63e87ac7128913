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
#include "sim/sim_kept_record.h"

namespace QordexSim {
namespace {

using namespace SimJson;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr unsigned kVersion = 1;
// A file larger than every set of drives could keep is no state file.
constexpr std::streamsize kMaxFileBytes = 16 << 20;

using Record = SimKeptRecord;

std::string identityOf(SimDrive& drive) {
  return std::string(drive.kind() == SimDriveKind::Sas ? "sas " : "sata ") + drive.identity().model + " " +
         drive.identity().serial;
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
        if (records->count(identity) || !simReadKeptRecord(drive.value, (*records)[identity]))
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
  for (size_t i = 0; i < drives.size(); ++i)
    mediaBaseline_[identityOf(drives.drive(i))] = drives.drive(i).media().changes();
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
    if (simApplyKeptRecord(drive, it->second)) continue;
    misfits += (misfits.empty() ? "" : ", ") + ("\"" + it->first + "\"");
    texts.erase(it->first);
  }
  records_ = std::move(texts);
  if (misfits.empty()) return {};
  return path_ + ": the state kept of " + misfits + " does not fit the drive as described, ignored";
}

std::string SimKeptState::recordOf(SimDrive& drive, const std::string& identity, std::string* warning) {
  std::lock_guard driveLock(drive.commandMutex());
  Record r = simCaptureKeptRecord(drive);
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
  return simKeptRecordJson(r, drive.kind());
}

std::string SimKeptState::commandDone(SimDrive& drive) {
  const std::string identity = identityOf(drive);
  std::lock_guard lock(mutex_);
  Record now;
  {
    std::lock_guard driveLock(drive.commandMutex());
    now = simCaptureKeptRecord(drive);
  }
  const bool due = !lastSave_ || Clock::now() - *lastSave_ >= saveInterval_;
  auto last = captured_.find(identity);
  // Most commands (reads) change nothing that is kept: comparing the
  // captured state is far cheaper than writing it out as JSON.
  if (last != captured_.end() && *last->second == now) return due && !waiting_.empty() ? saveDrives({}) : "";
  const bool mediumAlone = last != captured_.end() && simSameButMedium(*last->second, now);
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
