#include "sim/sim_kept_state.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "osl/osl_file_regular.h"
#include "osl/osl_json.h"
#include "osl/osl_time.h"
#include "sim/sim_drive_set.h"
#include "sim/sim_json.h"
#include "sim/sim_kept_media.h"
#include "sim/sim_kept_merge.h"
#include "sim/sim_kept_record.h"

namespace QordexSim {
namespace {

using namespace SimJson;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr unsigned kVersion = 1;
// A file larger than every set of drives could keep is no state file.
constexpr size_t kMaxFileBytes = 16 << 20;
// Another run holds the lock only while it reads and writes the file, a
// matter of milliseconds; a lock held longer is held by a process that is
// stuck or does something else. The lock is tried every kLockPoll
// milliseconds, kLockPolls times after the first (3 seconds in all), then
// the run goes on without saving.
constexpr uint16_t kLockPoll = 50;
constexpr unsigned kLockPolls = 60;
// A file set aside takes the first free name of "<file>.unreadable-<time>"
// and that name with "-1" to "-99" after it: runs that set aside a file
// each in one second keep each one.
constexpr unsigned kAsideNames = 100;

using Record = SimKeptRecord;

std::string identityOf(SimDrive& drive) {
  return std::string(drive.kind() == SimDriveKind::Sas ? "sas " : "sata ") + drive.identity().model + " " +
         drive.identity().serial;
}

SimDriveKind kindOf(const std::string& identity) {
  return identity.rfind("sas ", 0) == 0 ? SimDriveKind::Sas : SimDriveKind::Sata;
}

// The records of a state file, each as read and, when texts is given (a
// save writes them back), as its text: the record as the reader took it
// (what it bounds is written back bounded, never as the file had it).
// Empty, or why the text is no state file (then nothing is taken).
std::string parseFile(std::string_view text, std::map<std::string, Record>* records,
                      std::map<std::string, std::string>* texts) {
  if (text.size() > kMaxFileBytes) return "larger than " + std::to_string(kMaxFileBytes) + " bytes";
  if (simKeptMediaListTooLong(text))
    return "more than " + std::to_string(SimMedia::kMaxUncorrectableRanges) + " ranges of uncorrectable blocks on a drive";
  rapidjson::Document doc;
  if (std::string why = osl_json_parse(doc, text); !why.empty()) return why;
  if (!doc.IsObject()) return "no JSON object";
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
        if (texts != nullptr) (*texts)[identity] = simKeptRecordJson((*records)[identity], kindOf(identity));
      }
    } else {
      return "key \"" + key + "\"";
    }
  }
  return {};
}

// What stands at the state path: nothing, a state file and its records
// (with their texts when asked: a save writes them back),
// or something this reader refuses, and why.
struct StateFile {
  bool exists = false;
  std::string refused;
  std::map<std::string, Record> records;
  std::map<std::string, std::string> texts;
};

// A link at the path is refused as well: the file is replaced by renaming,
// and is read only as what this class wrote.
StateFile readStateFile(const std::string& path, bool withTexts) {
  StateFile file;
  std::string text;
  int error = 0;
  if (osl_file_read_regular(path, kMaxFileBytes, false, text, file.refused, &error) != 0) {
    file.exists = error != ENOENT;
    if (!file.exists) file.refused.clear();
    return file;
  }
  file.exists = true;
  file.refused = parseFile(text, &file.records, withTexts ? &file.texts : nullptr);
  if (!file.refused.empty()) file.texts.clear();
  return file;
}

// Moves what stands at path to a free name beside it (never over another
// file set aside). Empty, or why not; *aside takes the name.
std::string setAside(const std::string& path, std::string* aside) {
  struct tm now {};
  const int64_t seconds = osl_clib_time(nullptr);
  char stamp[32] = "0";
  if (osl_clib_localtime(&now, &seconds) == 0) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
  const std::string base = path + ".unreadable-" + stamp;
  for (unsigned n = 0; n < kAsideNames; ++n) {
    *aside = n == 0 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside->c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::strerror(errno);
    // A file system that cannot rename without replacing: the name is
    // looked at first, under the state's lock.
    struct stat taken {};
    if (::lstat(aside->c_str(), &taken) == 0) continue;
    if (::rename(path.c_str(), aside->c_str()) == 0) return {};
    return std::strerror(errno);
  }
  return "no free name up to " + *aside;
}

// A save writes the whole state to "<file>.qordex-tmp-XXXXXX" (mkostemp's
// six letters and digits) and renames it over the file at once, under the
// lock. The mark sets the program's temporaries apart from every name a
// user gives a copy ("<file>.backup", "<file>.before"), which the sweep
// below must never take for one.
constexpr const char kTemporaryMark[] = ".qordex-tmp-";
constexpr size_t kTemporarySuffix = 6;
// A temporary lives from its write to its rename, milliseconds under the
// lock; one last changed more than this many seconds ago was left by a run
// killed between the two, and no save of a run now can still need it.
constexpr int64_t kStaleTemporarySeconds = 60;
// The sweep looks at most at this many names of the folder, which other
// programs fill too.
constexpr unsigned kSweptEntries = 65536;

bool temporaryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTemporarySuffix || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Removes the temporaries that runs killed before their rename left: names
// of the program's own form only, regular files of this process's user
// (another user's file is not this run's to remove, even where root may),
// older than kStaleTemporarySeconds. A link, a folder or any other name
// stays as it is. Called with the lock held, when no other run writes one.
// Temporaries of the form older versions wrote ("<file>.XXXXXX") cannot be
// told from a user's files, and stay.
void sweepTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + kTemporaryMark;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int64_t now = osl_clib_time(nullptr);
  const uid_t user = ::geteuid();
  unsigned seen = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++seen > kSweptEntries) break;
    if (!temporaryName(entry->d_name, prefix)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != user || now - int64_t(st.st_mtime) <= kStaleTemporarySeconds) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Holds an exclusive lock on a file beside the state file while the state
// is read and written again: runs of the program at the same time each
// merge their drives' records with what the others saved.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)) {
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    for (unsigned poll = 0;; ++poll) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error_ = errno;
        return;
      }
      if (poll == kLockPolls) {
        timedOut_ = true;
        return;
      }
      osl_clib_msleep(kLockPoll);
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Why the lock is not held: empty when it is.
  std::string failure() const {
    if (timedOut_)
      return "held by another process for more than " + std::to_string(kLockPolls * kLockPoll / 1000) + " seconds";
    return error_ != 0 ? std::strerror(error_) : "";
  }
  bool timedOut() const { return timedOut_; }

 private:
  int fd_;
  int error_ = 0;
  bool timedOut_ = false;
};

}  // namespace

SimKeptState::Restored SimKeptState::restore(SimDriveSet& drives) { return restoreFrom(std::nullopt, drives); }

SimKeptState::Restored SimKeptState::restoreFrom(std::optional<std::string_view> text, SimDriveSet& drives) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < drives.size(); ++i) {
    SimDrive& drive = drives.drive(i);
    std::lock_guard driveLock(drive.commandMutex());
    mediaBaseline_[identityOf(drive)] = drive.media().changes();
    described_[identityOf(drive)] = simCaptureMedia(drive.media());
  }
  Restored restored;
  if (!text) {
    restored = read(drives);
  } else {
    std::map<std::string, Record> records;
    if (std::string why = parseFile(*text, &records, nullptr); !why.empty())
      restored.logged = path_ + ": not a state of simulated drives, ignored: " + why;
    else
      restored.logged = take(records, drives);
  }
  // What this run changes from here on is seen against each drive's record
  // now (a drive the file does not name starts as described: the file is
  // written only once one of them changes).
  for (size_t i = 0; i < drives.size(); ++i) {
    SimDrive& drive = drives.drive(i);
    const std::string identity = identityOf(drive);
    std::string unused;
    records_[identity] = recordOf(drive, identity, &unused);
  }
  return restored;
}

SimKeptState::Restored SimKeptState::read(SimDriveSet& drives) {
  StateFile file = readStateFile(path_, false);
  if (file.exists && !file.refused.empty()) {
    // Set aside under the lock, so that a state another run saved since
    // the read is never taken for the refused one.
    FileLock lock(lockPath());
    if (std::string failure = lock.failure(); !failure.empty()) {
      savingStopped_ = true;
      return {path_ + ": not a state of simulated drives (" + file.refused + "), and it cannot be set aside: " +
                  lockPath() + ": " + failure +
                  ": the file stays, the drives start as described, and this run saves nothing in it",
              ""};
    }
    file = readStateFile(path_, false);
    if (file.exists && !file.refused.empty()) return {refuse(file.refused), ""};
  }
  if (!file.exists) return {};
  return {"", take(file.records, drives)};
}

std::string SimKeptState::refuse(const std::string& why) {
  std::string aside;
  if (std::string failure = setAside(path_, &aside); !failure.empty()) {
    // Saving would replace what cannot be moved aside.
    savingStopped_ = true;
    return path_ + ": not a state of simulated drives (" + why + "), and it cannot be set aside as " + aside +
           ": " + failure + ": the drives start as described, and this run saves nothing in it";
  }
  return path_ + ": not a state of simulated drives (" + why + "): set aside as " + aside +
         "; the drives start as described";
}

std::string SimKeptState::take(const std::map<std::string, Record>& records, SimDriveSet& drives) {
  // A record that does not fit its drive (its description changed) is
  // dropped; the drive starts as described, and its first save replaces
  // the record whole.
  std::string misfits;
  for (size_t i = 0; i < drives.size(); ++i) {
    SimDrive& drive = drives.drive(i);
    auto it = records.find(identityOf(drive));
    if (it == records.end()) continue;
    std::lock_guard driveLock(drive.commandMutex());
    if (simApplyKeptRecord(drive, it->second)) continue;
    misfits += (misfits.empty() ? "" : ", ") + ("\"" + it->first + "\"");
    replaced_.insert(it->first);
  }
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
      if (std::string why = dataNotKept(identity, media->blocksNotKept); !why.empty()) *warning = why;
    }
    r.media = *media;
  }
  return simKeptRecordJson(r, drive.kind());
}

std::string SimKeptState::dataNotKept(const std::string& identity, uint64_t blocks) {
  if (blocks == 0 || dataWarned_) return {};
  dataWarned_ = true;
  return path_ + ": the contents of " + std::to_string(blocks) + " blocks written to \"" + identity +
         "\" are not kept (more than " + std::to_string(SimKeptMedia::kMaxDataBytes) +
         " bytes of data other than a fill pattern): the next run reads them as erased";
}

std::string SimKeptState::commandDone(SimDrive& drive) {
  const std::string identity = identityOf(drive);
  std::lock_guard lock(mutex_);
  if (savingStopped_) return {};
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
  // What reads and writes change (a write test's blocks, a read test's
  // failed reads) waits for the interval like the medium.
  const bool readsAndWrites = last != captured_.end() && simSameButReadsAndWrites(*last->second, now);
  captured_[identity] = std::make_shared<const Record>(std::move(now));
  if (!readsAndWrites) return saveDrives({{identity, &drive}});
  waiting_[identity] = &drive;
  return due ? saveDrives({}) : "";
}

std::string SimKeptState::flush() {
  std::lock_guard lock(mutex_);
  return waiting_.empty() || savingStopped_ ? "" : saveDrives({});
}

std::string SimKeptState::saveDrives(std::map<std::string, SimDrive*> drives) {
  drives.merge(waiting_);
  waiting_.clear();
  std::string why;
  std::map<std::string, Change> changed;
  for (const auto& [identity, drive] : drives) {
    std::string record = recordOf(*drive, identity, &why);
    if (records_[identity] == record) continue;
    Change& change = changed[identity];
    change.record = std::move(record);
    std::lock_guard driveLock(drive->commandMutex());
    change.frame = {drive->media().blockSize(), drive->media().nativeBlockCount(), described_[identity]};
  }
  // A look at the records counts as a save: a write test that writes what
  // the medium already holds (its pattern over its pattern) changes no
  // record, and would otherwise have them taken again at every command.
  lastSave_ = Clock::now();
  if (changed.empty()) return why;
  std::string failed = save(changed);
  if (!failed.empty()) why += (why.empty() ? "" : "; ") + failed;
  return why;
}

std::string SimKeptState::save(const std::map<std::string, Change>& changed) {
  FileLock lock(lockPath());
  if (std::string failure = lock.failure(); !failure.empty()) {
    // A lock held past the wait would hold every later save as long: the
    // run goes on without saving.
    if (lock.timedOut()) savingStopped_ = true;
    return firstFailure(lockPath() + ": " + failure +
                        (lock.timedOut() ? "; this run goes on without saving" : ""));
  }
  if (!temporariesSwept_) {
    temporariesSwept_ = true;
    sweepTemporaries(path_);
  }
  // The records as saved now, by every run; a file that is no state file
  // is set aside first.
  StateFile file = readStateFile(path_, true);
  std::string refused;
  if (file.exists && !file.refused.empty()) {
    refused = refuse(file.refused);
    if (savingStopped_) return refused;
  }
  // Each drive's record as the file holds it now, with the changes this run
  // made since it last saved (or read) it: another run's changes to the
  // same drive since then stay.
  std::map<std::string, std::string> texts = std::move(file.texts);
  std::string why = refused;
  for (const auto& [identity, change] : changed) {
    // The file's record as the reader takes it, which is what this run
    // started from: a list that runs at once each added to may hold more
    // than a drive keeps, and what the reader left out is no change of
    // this run's to undo, nor one of the other run's to keep.
    auto theirs = texts.find(identity);
    const std::string& base = records_[identity];
    if (theirs == texts.end() || theirs->second == base || replaced_.count(identity)) {
      texts[identity] = change.record;
      continue;
    }
    SimKeptMerged merged = simMergeKeptRecord(base, change.record, theirs->second, change.frame);
    theirs->second = std::move(merged.record);
    if (std::string lost = dataNotKept(identity, merged.blocksNotKept); !lost.empty())
      why += (why.empty() ? "" : "; ") + lost;
  }
  if (std::string failed = write(texts); !failed.empty()) return why + (why.empty() ? "" : "; ") + failed;
  for (const auto& [identity, change] : changed) {
    records_[identity] = change.record;
    replaced_.erase(identity);
  }
  return why;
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
  // The next run would refuse a larger file, and set every drive's state
  // aside with it: the file keeps what it holds.
  if (text.size() > kMaxFileBytes) {
    savingStopped_ = true;
    return firstFailure("it would take " + std::to_string(text.size()) + " bytes, more than the " +
                        std::to_string(kMaxFileBytes) + " a state file may hold; the file keeps what it held" +
                        " and this run saves nothing more in it");
  }
  // A new file of a name no other process can know beforehand, in the
  // state's folder (so that the rename replaces the file in one step):
  // nothing planted in the folder is written through.
  std::string temporary = path_ + kTemporaryMark + "XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return firstFailure(temporary + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const int writeError = done == text.size() ? 0 : errno != 0 ? errno : EIO;
  if (::close(fd) != 0 || writeError != 0) {
    std::string why = std::strerror(writeError != 0 ? writeError : errno);
    ::unlink(temporary.c_str());
    return firstFailure(temporary + ": " + why);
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
