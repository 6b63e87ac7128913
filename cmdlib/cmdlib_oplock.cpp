// Device-operation lock files.
#include "cmdlib/cmdlib_oplock.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "osl/osl_file.h"
#include "osl/osl_folders.h"
#include "osl/osl_log.h"
#include "osl/osl_process.h"
#include "osl/osl_strconv.h"
#include "osl/osl_text.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "cmdlib_gencmd"

namespace QordexCmdlib {

namespace {

// Characters a file name cannot hold.
constexpr const char kNotInFileName[] = "\\/:*?<>|\"";
// Image names of the programs whose lock files count.
constexpr const char* kHolderImages[] = {"QORDEX", "DEZOZUD"};
constexpr const char kForcedMark[] = "F:";
// A lock file holds at most "F:" and a 10-digit process id.
constexpr uint64_t kMaxLockFileSize = 12;
constexpr unsigned kLockTextSize = 32;
// Create attempts of one take: one to meet a file and clear it, one to win.
constexpr unsigned kTakeAttempts = 3;
// Appended to a lock file's path: the drive's guard file.
constexpr const char kGuardSuffix[] = ":guard";

// Another process holds a drive's guard only for the few file calls of a
// check, take or release, a matter of milliseconds; one held longer is held
// by a process that is stuck, or by something that is no run of this
// program. The guard is tried every kGuardPoll milliseconds, kGuardPolls
// times after the first (3 seconds in all); then the check is refused.
constexpr uint16_t kGuardPoll = 50;
constexpr unsigned kGuardPolls = 60;
// The guard is its maker's alone, as the lock folder is its owner's: a lock
// that any user could hold would let any user stop every run on the drive.
constexpr mode_t kGuardMode = 0600;

// Checking, taking and releasing one drive's lock are serialised by an
// exclusive flock on that drive's guard file beside its lock file, so that a
// check and the removal of a stale file, or a release and its content check,
// cannot interleave with another process's take of the same drive. Each
// drive has its own guard: drives run at once do not wait for each other.
// The guard file stays: removing a file that another process may hold
// locked would let a third one lock a new file of that name at once. Its
// name holds a ':', which no lock-file name holds, so no check or take ever
// reads or removes it. Where the guard cannot be opened (another user's
// guard) the work goes on; the exclusive create still keeps two takers
// apart. Only a regular file is a guard: the open follows no link and does
// not wait (a FIFO would hold it until a writer came), and anything else
// standing there refuses the check, as a guard held too long does.
class DriveGuard {
 public:
  explicit DriveGuard(const char* lockPath) : m_path(std::string(lockPath) + kGuardSuffix) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // The guard is there after a drive's first take: opened as it is, which
    // leaves the lock folder alone, where an open that may create takes the
    // folder for itself and every drive run at once would wait for it.
    m_fd = open(m_path.c_str(), kFlags);
    if (m_fd < 0 && errno == ENOENT) m_fd = open(m_path.c_str(), kFlags | O_CREAT, kGuardMode);
    struct stat info {};
    if (m_fd < 0) {
      // A link (ELOOP), a socket (ENXIO): refused as what they are; a file
      // that cannot be opened leaves the work unguarded.
      if (lstat(m_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        m_refusal = osl_file_kind_reason(info.st_mode, false);
      return;
    }
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      m_refusal = osl_file_kind_reason(info.st_mode, false);
      release();
      return;
    }
    for (unsigned poll = 0;; ++poll) {
      if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        release();  // a file system without locks: unguarded
        return;
      }
      if (poll == kGuardPolls) {
        m_refusal = "held by another process for more than " + std::to_string(kGuardPolls * kGuardPoll / 1000) +
                    " seconds";
        release();
        return;
      }
      osl_clib_msleep(kGuardPoll);
    }
  }
  ~DriveGuard() { release(); }
  DriveGuard(const DriveGuard&) = delete;
  DriveGuard& operator=(const DriveGuard&) = delete;
  const std::string& path() const { return m_path; }
  // Why the drive's lock may not be checked now: empty when it may
  // (guarded, or unguarded where the guard cannot be opened).
  const std::string& refusal() const { return m_refusal; }

 private:
  void release() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

  std::string m_path;
  std::string m_refusal;
  int m_fd = -1;
};

qor_status_t lockFilePath(const std::string& deviceId, char path[OSL_LOCK_FILE_PATH_SIZE]) {
  return osl_clib_get_lock_file_path(QorDevOpLock::getDeviceIdFName(deviceId).c_str(), path);
}

std::string lockFolder() {
  char folder[OSL_LOCK_FILE_PATH_SIZE] = {};
  osl_clib_get_lock_dir(folder, sizeof folder, false);
  return folder;
}

// A lock that cannot be taken because of the folder (missing and not
// creatable, not a folder, not writable) stops a drive operation: the
// operator learns which folder and why, also when the run keeps no log.
// err is the error of the failed step; a level that exists as a file
// reports EEXIST from mkdir. A level that could not be made has been noted
// by the folder lookup; a folder that is there but refuses the file is
// noted here, so that "File open failed" names the folder that refused.
void reportFolderFailure(int err, std::string* why, bool noteFolder) {
  std::string folder = lockFolder();
  std::string reason = std::strerror(err == EEXIST ? ENOTDIR : err);
  if (noteFolder) osl_file_note_failure_reason(folder.c_str(), reason);
  folder = osl_log_safe(folder);
  osl_log_print(OSL_LOG_CRITICAL, "Critical: Device-operation lock folder %s cannot be used: %s\n", folder.c_str(),
                reason.c_str());
  if (why) *why = "lock folder " + folder + ": " + reason;
}

// What stands at the lock file's path and cannot be removed (err: why the
// removal failed) is named with the reason, after "File open failed". A
// lock file there is stale (its holder is gone, or it is no run of this
// program): one that this user may not remove (another user's, in a sticky
// lock folder) stays for every later run until an administrator removes it.
void reportStuckLockFile(const char* path, int err, std::string* why) {
  struct stat info {};
  std::string reason = std::strerror(err);
  if (lstat(path, &info) == 0 && S_ISREG(info.st_mode))
    reason = "stale lock file that this user cannot remove (" + reason + "): an administrator must remove it";
  osl_file_note_failure_reason(path, reason);
  if (why) *why = "lock file " + osl_log_safe(path) + ": " + reason;
}

bool isHolderImage(const char* image) {
  for (const char* holder : kHolderImages)
    if (strcasecmp(image, holder) == 0) return true;
  return false;
}

// A lock that cannot be checked stops a drive operation: the operator
// learns which file (what: "lock file", "lock guard") and why, also when the
// run keeps no log, and the status that follows names it again (the noted
// failure). A run that checks a drive twice (a suite before its tests and
// its first test again) meets the same refusal twice: it is told once.
void reportLockRefusal(const char* what, const char* failed, const std::string& path, const std::string& reason,
                       std::string& why) {
  std::string shown = osl_log_safe(path);
  why = std::string(what) + " " + shown + ": " + reason;
  if (osl_file_failure_noted(path, reason)) return;
  osl_log_print(OSL_LOG_CRITICAL, "Critical: Device-operation %s %s %s: %s\n", what, shown.c_str(), failed,
                reason.c_str());
  osl_file_note_failure_reason(path.c_str(), reason);
}

// 16 when the guard refuses the check, why then naming it and the reason.
qor_status_t guardRefusal(const DriveGuard& guard, std::string& why) {
  if (guard.refusal().empty()) return 0;
  reportLockRefusal("lock guard", "cannot be used", guard.path(), guard.refusal(), why);
  return QOR_LIB_STATUS(16);
}

// The text of the lock file at path. present is false when there is no file;
// a file of 0 or more than 12 bytes is no lock file and gives present with
// an empty text. 16 when the file cannot be read, why then naming the file
// and the reason.
qor_status_t readLockText(const char* path, bool& present, std::string& text, std::string& why) {
  text.clear();
  present = osl_file_exists(path) == 0;
  if (!present) return 0;
  uint64_t size = 0;
  if (osl_file_get_size(path, &size) != 0 || size == 0 || size > kMaxLockFileSize) return 0;
  FILE* file = osl_file_open(path, OSL_FILE_READ);  // reports the failure to the event log
  if (file == nullptr) {
    reportLockRefusal("lock file", "cannot be read", path, std::strerror(errno), why);
    return QOR_LIB_STATUS(16);
  }
  char buffer[kLockTextSize] = {};
  osl_file_read(buffer, 1, sizeof buffer - 1, file);
  osl_file_close(file);
  text = buffer;
  return 0;
}

// Steps of the check once the folder is guarded: 166 or 170 with the
// holder's id in context, 0 when free; a stale file is removed. 16 for a
// file that cannot be read, context naming it and the reason.
qor_status_t checkLockFile(const char* path, std::string& context) {
  bool present = false;
  std::string text;
  if (qor_status_t status = readLockText(path, present, text, context)) return status;
  if (text.empty()) return 0;
  bool forced = strncasecmp(text.c_str(), kForcedMark, 2) == 0;
  uint32_t pid = 0;
  char image[OSL_PROCESS_NAME_SIZE] = {};
  if (osl_strtou32(text.c_str() + (forced ? 2 : 0), 10, pid) == 0 &&
      osl_clib_get_process_name(pid, image) == 0 && isHolderImage(image)) {
    context = std::to_string(pid);
    return QOR_LIB_STATUS(forced ? 170 : 166);
  }
  osl_file_remove(path);  // stale; a failure to remove it changes nothing
  return 0;
}

std::string ownLockText(bool forced) {
  std::string text = forced ? kForcedMark : "";
  return text.append(std::to_string(osl_clib_getpid()));
}

// Creates the file only when none exists and writes text into it. EEXIST is
// left in errno for the caller.
bool createExclusive(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  int err = errno;
  close(fd);
  if (!written) {
    unlink(path);
    errno = err != 0 ? err : EIO;
  }
  return written;
}

}  // namespace

std::string QorDevOpLock::getDeviceIdFName(std::string deviceId) {
  for (size_t at = deviceId.find_first_of(kNotInFileName); at != std::string::npos;
       at = deviceId.find_first_of(kNotInFileName)) {
    if (at == 0)
      deviceId.erase(0, 1);
    else if (at + 1 == deviceId.size())
      deviceId.erase(at);
    else
      deviceId[at] = '_';
  }
  return deviceId;
}

qor_status_t QorDevOpLock::isDevOpLocked(std::string deviceId, std::string& context) {
  context.clear();
  char path[OSL_LOCK_FILE_PATH_SIZE];
  if (qor_status_t status = lockFilePath(deviceId, path)) {
    // A lock folder that is not there and cannot be made holds no lock
    // file: the drive is free, and only taking its lock can fail.
    return osl_file_is_dir(lockFolder().c_str()) != 0 ? 0 : status;
  }
  DriveGuard guard(path);
  if (qor_status_t refused = guardRefusal(guard, context)) return refused;
  return checkLockFile(path, context);
}

qor_status_t QorDevOpLock::lock(bool forced, std::string* why) {
  char path[OSL_LOCK_FILE_PATH_SIZE];
  if (qor_status_t status = lockFilePath(m_deviceId, path)) {
    reportFolderFailure(errno, why, false);
    return status;
  }
  DriveGuard guard(path);
  std::string refusal;
  if (qor_status_t refused = guardRefusal(guard, refusal)) {
    if (why) *why = refusal;
    return refused;
  }
  std::string text = ownLockText(forced);
  int err = 0;
  int removeErr = 0;
  for (unsigned attempt = 0; attempt < kTakeAttempts; ++attempt) {
    if (createExclusive(path, text)) {
      m_held = true;
      m_forced = forced;
      return 0;
    }
    err = errno;
    if (err != EEXIST) break;
    // A live holder keeps its lock; anything else at the path goes.
    std::string holder;
    if (qor_status_t status = checkLockFile(path, holder)) {
      if (why) *why = holder;  // the holder's process id, or the unreadable file and why
      return status;
    }
    if (osl_file_remove(path) != 0) removeErr = errno;
  }
  osl_log_event(3, "File: %s couldn't be opened (Error: [%u])\n", path, unsigned(err));
  if (err != EEXIST) {
    reportFolderFailure(err, why, true);
  } else if (removeErr != 0) {
    // Something that will not go stands at the lock file's own path (a
    // stale file of another user in a sticky folder, a folder): no fault
    // of the lock folder, and every later run meets it too.
    reportStuckLockFile(path, removeErr, why);
  }
  return QOR_LIB_STATUS(16);
}

qor_status_t QorDevOpLock::unlock() {
  char path[OSL_LOCK_FILE_PATH_SIZE];
  if (qor_status_t status = lockFilePath(m_deviceId, path)) return status;
  // A guard that refuses leaves the release unguarded: while this process's
  // own file is there, no other process can take the drive, so the file may
  // go without it.
  DriveGuard guard(path);
  bool present = false;
  std::string text, why;
  if (qor_status_t status = readLockText(path, present, text, why)) return status;
  if (!present) return 0;
  if (text != ownLockText(m_forced)) {
    m_held = false;  // another holder's file now
    return 0;
  }
  if (osl_file_remove(path) != 0) return QOR_LIB_STATUS(17);
  m_held = false;
  return 0;
}

}  // namespace QordexCmdlib
