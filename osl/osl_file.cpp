// Files and directories over the C streams and POSIX calls.
#include "osl/osl_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "osl/osl_log.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "osl_file"

namespace {

struct OpenMode {
  const char* stream;  // mode of the C stream
  int flags;           // open(2) flags; O_TRUNC is applied only once the file is ours
  bool writes;
};

// By mode number - 1.
constexpr OpenMode kOpenModes[] = {
    {"r", O_RDONLY, false},
    {"r+", O_RDWR, true},
    {"w", O_WRONLY | O_CREAT | O_TRUNC, true},
    {"w+", O_RDWR | O_CREAT | O_TRUNC, true},
    {"a", O_WRONLY | O_CREAT | O_APPEND, true},
    {"a+", O_RDWR | O_CREAT | O_APPEND, true},
    {"r", O_RDONLY, false},
    {"w+", O_RDWR | O_CREAT | O_TRUNC, true},
    {"a+", O_RDWR | O_CREAT | O_APPEND, true},
};
constexpr unsigned kOpenModeCount = sizeof(kOpenModes) / sizeof(kOpenModes[0]);
// How many taken names a new file passes before it gives up.
constexpr unsigned kMaxNameSuffix = 9999;

// Files are shared for reading only. Linux has no share modes, but its
// advisory locks give the same exclusion among the openers that take them
// (every open of this layer does): readers share a file, a writer has it
// alone. On a file system without these locks the open goes ahead unchecked.
// A holder that does not let go within waitMs keeps the file.
bool takeShareLock(int fd, bool writes, unsigned waitMs) {
  constexpr unsigned kStepMs = 5;
  for (unsigned waited = 0;; waited += kStepMs) {
    if (flock(fd, (writes ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return true;
    if (waited >= waitMs) return false;
    osl_clib_msleep(kStepMs);
  }
}

// refused takes what an appending open found at path and refused
// (osl_file_open_append).
FILE* openShared(const char* path, const OpenMode& mode, unsigned waitMs,
                 osl_file_append_target target = OSL_APPEND_ANY_FILE, unsigned* refused = nullptr) {
  const int flags = (mode.flags & ~O_TRUNC) | O_CLOEXEC;
  int fd = (flags & O_APPEND) != 0 ? osl_file_open_append(path, flags, target, refused) : open(path, flags, 0666);
  if (fd < 0) return nullptr;
  if (!takeShareLock(fd, mode.writes, waitMs)) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  if ((mode.flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  FILE* stream = fdopen(fd, mode.stream);
  if (stream == nullptr) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return stream;
}

bool statOf(const char* path, struct stat* info) { return path != nullptr && stat(path, info) == 0; }

struct NotedFailure {
  std::string path;
  std::string reason;
  bool noted = false;
};
thread_local NotedFailure t_failure;

// A writing open that failed: noted for the report of its status, as what
// stands at path when that is what refused it.
FILE* noteIfFailed(FILE* stream, const char* path, const OpenMode& mode, unsigned refused = 0) {
  if (stream == nullptr && mode.writes) {
    int err = errno;
    if (refused != 0)
      osl_file_note_failure_reason(path, osl_file_refusal_reason(refused));
    else
      osl_file_note_failure(path, err);
    errno = err;
  }
  return stream;
}

// The open of osl_file_open_wait and osl_file_open_log.
FILE* openWaiting(const char* path, unsigned mode, unsigned waitMs, osl_file_append_target target) {
  if (mode < 1 || mode > kOpenModeCount || path == nullptr) {
    osl_log_event(3, "File: %s couldn't be opened (Error: [%u])\n", path ? path : "", unsigned(errno));
    return nullptr;
  }
  const OpenMode& opening = kOpenModes[mode - 1];
  // The open sets refused before noteIfFailed reads it: two statements, as
  // the order in which one call's arguments are evaluated is left open.
  unsigned refused = 0;
  FILE* opened = openShared(path, opening, waitMs, target, &refused);
  FILE* stream = noteIfFailed(opened, path, opening, refused);
  if (stream == nullptr) {
    // The caller may name the reason: the report must not change it.
    int err = errno;
    osl_log_event(3, "File: %s couldn't be opened (Error: [%u])\n", path, unsigned(err));
    errno = err;
  }
  return stream;
}

}  // namespace

void osl_file_note_failure(const char* path, int error) { osl_file_note_failure_reason(path, std::strerror(error)); }

void osl_file_note_failure_reason(const char* path, const std::string& reason) {
  t_failure.path = path != nullptr ? path : "";
  t_failure.reason = reason;
  t_failure.noted = true;
}

std::string osl_file_kind_reason(unsigned mode, bool wantFolder) {
  // What is there is named as what it is: "/dev/null" is a device, neither
  // a folder nor a file that can be read as one.
  struct Kind {
    mode_t type;
    const char* text;
  };
  static constexpr Kind kKinds[] = {
      {S_IFCHR, "Is a character device"},
      {S_IFBLK, "Is a block device"},
      {S_IFIFO, "Is a FIFO"},
      {S_IFSOCK, "Is a socket"},
      {S_IFLNK, "Is a symbolic link"},
  };
  std::string reason = S_ISDIR(mode) ? std::strerror(EISDIR)
                       : wantFolder  ? std::strerror(ENOTDIR)
                                     : "Not a regular file";
  for (const Kind& kind : kKinds)
    if (!wantFolder && (mode & S_IFMT) == kind.type) reason = kind.text;
  return reason;
}

void osl_file_note_missing(const char* path, bool wantFolder) {
  struct stat info {};
  if (!statOf(path, &info)) {
    osl_file_note_failure(path, errno);
    return;
  }
  osl_file_note_failure_reason(path, osl_file_kind_reason(info.st_mode, wantFolder));
}

void osl_file_note_stream_failure(const char* path, FILE* stream) {
  // A stream without its error flag failed no call of the system: what was
  // wanted lies past the end of the file.
  int error = errno;
  if (stream != nullptr && std::ferror(stream) == 0)
    osl_file_note_failure_reason(path, "Unexpected end of file");
  else
    osl_file_note_failure(path, error != 0 ? error : EIO);
}

bool osl_file_failure_noted(const std::string& path, const std::string& reason) {
  return t_failure.noted && t_failure.path == path && t_failure.reason == reason;
}

bool osl_file_take_failure(std::string& path, std::string& reason) {
  if (!t_failure.noted) return false;
  path = std::move(t_failure.path);
  reason = std::move(t_failure.reason);
  t_failure = NotedFailure{};
  return true;
}

FILE* osl_file_open(const char* path, unsigned mode) { return osl_file_open_wait(path, mode, 0); }

FILE* osl_file_open_wait(const char* path, unsigned mode, unsigned wait_ms) {
  return openWaiting(path, mode, wait_ms, OSL_APPEND_ANY_FILE);
}

FILE* osl_file_open_log(const char* path, unsigned wait_ms) {
  return openWaiting(path, OSL_FILE_APPEND_TEXT, wait_ms, OSL_APPEND_OWN_LOG);
}

std::string osl_file_refusal_reason(unsigned refused) {
  if (refused == OSL_FILE_REFUSED_LINKED) return "Has more than one link";
  if (refused == OSL_FILE_REFUSED_FOREIGN) return "Is owned by another user";
  return osl_file_kind_reason(refused, false);
}

int osl_file_open_append(const char* path, int flags, osl_file_append_target target, unsigned* refused) {
  const bool ownLog = target == OSL_APPEND_OWN_LOG;
  if (refused != nullptr) *refused = 0;
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK: a FIFO without a reader refuses at once (ENXIO) instead of
  // waiting for one, and a device opens without waiting for its line.
  int fd = open(path, flags | O_NONBLOCK | (ownLog ? O_NOFOLLOW : 0), 0666);
  struct stat info {};
  if (fd < 0) {
    // A link refused (ELOOP), a FIFO or socket (ENXIO), a folder (EISDIR):
    // named as what stands there.
    int err = errno;
    int found = ownLog ? lstat(path, &info) : stat(path, &info);
    if (refused != nullptr && found == 0 && !S_ISREG(info.st_mode)) *refused = unsigned(info.st_mode & S_IFMT);
    errno = err;
    return -1;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A FIFO that had a reader, a device: opened, and not to be written.
    if (refused != nullptr) *refused = unsigned(info.st_mode & S_IFMT);
    close(fd);
    errno = EINVAL;
    return -1;
  }
  // A log the program keeps for itself is this user's, under one name: the
  // lines written through a hard link land in whatever file it shares its
  // data with, and a file of another user is none this run made.
  const unsigned foreign = !ownLog                   ? 0u
                           : info.st_nlink > 1       ? OSL_FILE_REFUSED_LINKED
                           : info.st_uid != geteuid() ? OSL_FILE_REFUSED_FOREIGN
                                                      : 0u;
  if (foreign != 0) {
    if (refused != nullptr) *refused = foreign;
    close(fd);
    errno = EPERM;
    return -1;
  }
  // Writes to the file wait as writes do.
  int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

FILE* osl_file_create_new(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const OpenMode create{"w", O_WRONLY | O_CREAT | O_EXCL, true};
  return noteIfFailed(openShared(path, create, 0), path, create);
}

FILE* osl_file_create_unique(std::string& path, unsigned mode) {
  if (mode < 1 || mode > kOpenModeCount || !kOpenModes[mode - 1].writes) {
    errno = EINVAL;
    osl_file_note_failure(path.c_str(), errno);
    osl_log_event(3, "File: %s couldn't be opened (Error: [%u])\n", path.c_str(), unsigned(errno));
    return nullptr;
  }
  OpenMode create = kOpenModes[mode - 1];
  create.flags = (create.flags & ~(O_TRUNC | O_APPEND)) | O_CREAT | O_EXCL;
  // The suffix goes before the extension of the file name, not of a folder.
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
  const std::string stem = path.substr(0, cut);
  const std::string extension = path.substr(cut);
  std::string candidate = path;
  for (unsigned n = 1;; ++n) {
    if (FILE* file = openShared(candidate.c_str(), create, 0)) {
      path = candidate;
      return file;
    }
    if (errno != EEXIST || n > kMaxNameSuffix) break;  // the failure noted is the last name tried
    candidate = stem + "-" + std::to_string(n) + extension;
  }
  int err = errno;
  osl_file_note_failure(candidate.c_str(), err);
  osl_log_event(3, "File: %s couldn't be opened (Error: [%u])\n", candidate.c_str(), unsigned(err));
  errno = err;
  return nullptr;
}

bool osl_file_identify(FILE* stream, osl_file_identity* identity) {
  struct stat info {};
  if (stream == nullptr || identity == nullptr || fstat(fileno(stream), &info) != 0) return false;
  identity->device = uint64_t(info.st_dev);
  identity->inode = uint64_t(info.st_ino);
  return true;
}

qor_status_t osl_file_remove_created(const char* path, const osl_file_identity& identity) {
  struct stat info {};
  if (path == nullptr || lstat(path, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_dev) != identity.device ||
      uint64_t(info.st_ino) != identity.inode)
    return QOR_OSL_STATUS(1);
  return osl_file_remove(path);
}

qor_status_t osl_file_close(FILE* stream) {
  if (stream == nullptr) return QOR_OSL_STATUS(18);
  if (std::fclose(stream) != 0) {
    int err = errno;
    osl_log_event(3, "file couldn't be closed\n");
    return QOR_SYS_STATUS(unsigned(err));
  }
  return 0;
}

int osl_file_complete(FILE* stream) {
  // A write that failed earlier left its error number behind, unless a call
  // since changed it: it is the best account of why when the flush has
  // nothing left to fail on.
  int earlier = errno;
  int error = 0;
  errno = 0;
  if (std::fflush(stream) != 0)
    error = errno != 0 ? errno : EIO;
  else if (std::ferror(stream) != 0)
    error = earlier != 0 ? earlier : EIO;
  errno = 0;
  if (std::fclose(stream) != 0) {
    if (error == 0) error = errno != 0 ? errno : EIO;
    osl_log_event(3, "file couldn't be closed\n");
  }
  return error;
}

qor_status_t osl_file_finish(FILE* stream, const char* path) {
  if (stream == nullptr) return QOR_OSL_STATUS(18);
  int error = osl_file_complete(stream);
  if (error == 0) return 0;
  if (path != nullptr) {
    std::remove(path);
    osl_file_note_failure(path, error);
  }
  return QOR_LIB_STATUS(60);
}

qor_status_t osl_file_flush(FILE* stream) {
  if (stream == nullptr) return QOR_OSL_STATUS(18);
  errno = 0;
  if (std::fflush(stream) != 0 && errno != 0) return QOR_SYS_STATUS(unsigned(errno));
  return 0;
}

int osl_file_printf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = osl_file_vprintf(stream, format, args);
  va_end(args);
  return count;
}

int osl_file_vprintf(FILE* stream, const char* format, va_list args) {
  if (stream == nullptr) return -1;
  return std::vfprintf(stream, format, args);
}

size_t osl_file_read(void* buffer, size_t, size_t count, FILE* stream) {
  if (stream == nullptr || buffer == nullptr) return 0;
  return std::fread(buffer, 1, count, stream);
}

size_t osl_file_write(const void* buffer, size_t, size_t count, FILE* stream) {
  if (stream == nullptr || buffer == nullptr) return 0;
  return std::fwrite(buffer, 1, count, stream);
}

int osl_file_seek(FILE* stream, int64_t offset) {
  if (stream == nullptr) return 1;
  return fseeko(stream, off_t(offset), SEEK_SET);
}

int64_t osl_file_tell(FILE* stream) {
  if (stream == nullptr) return -1;
  return int64_t(ftello(stream));
}

qor_status_t osl_file_exists(const char* path) {
  struct stat info;
  return statOf(path, &info) ? 0 : QOR_OSL_STATUS(16);
}

qor_status_t osl_file_is_file(const char* path) {
  struct stat info;
  return statOf(path, &info) && S_ISREG(info.st_mode) ? 0 : QOR_OSL_STATUS(16);
}

qor_status_t osl_file_is_dir(const char* path) {
  struct stat info;
  return statOf(path, &info) && S_ISDIR(info.st_mode) ? 0 : QOR_OSL_STATUS(16);
}

qor_status_t osl_file_check_dir(const char* path) {
  return osl_file_is_dir(path) == 0 ? 0 : QOR_OSL_STATUS(1);
}

qor_status_t osl_file_is_writable(const char* path) {
  return path != nullptr && access(path, W_OK) == 0 ? 0 : QOR_OSL_STATUS(58);
}

qor_status_t osl_file_get_size(const char* path, uint64_t* size) {
  if (size == nullptr) return QOR_OSL_STATUS(25);
  *size = 0;
  struct stat info;
  if (!statOf(path, &info)) return QOR_OSL_STATUS(1);
  *size = uint64_t(info.st_size);
  return 0;
}

qor_status_t osl_file_remove(const char* path) {
  return path != nullptr && unlink(path) == 0 ? 0 : QOR_OSL_STATUS(1);
}

qor_status_t osl_file_rename(const char* old_path, const char* new_path) {
  if (old_path == nullptr || new_path == nullptr) return QOR_OSL_STATUS(25);
  errno = 0;
  if (std::rename(old_path, new_path) != 0 && errno != 0) return QOR_SYS_STATUS(unsigned(errno));
  return 0;
}

// A directory that is already there is fine; a file of that name is not.
// An existing directory is found without mkdir, which locks the parent
// folder even when the name exists: every command of every drive asks for
// the data and lock folders, many drives at once in a parallel run.
qor_status_t osl_file_make_dir(const char* path) {
  if (path == nullptr) return QOR_OSL_STATUS(16);
  if (osl_file_is_dir(path) == 0) return 0;
  if (mkdir(path, 0777) == 0) return 0;
  if (errno == EEXIST && osl_file_is_dir(path) == 0) return 0;
  osl_file_note_failure(path, errno == EEXIST ? ENOTDIR : errno);
  return QOR_OSL_STATUS(16);
}

qor_status_t osl_file_remove_dir(const char* path) {
  return path != nullptr && rmdir(path) == 0 ? 0 : QOR_OSL_STATUS(1);
}

qor_status_t osl_file_change_dir(const char* path) {
  return path != nullptr && chdir(path) == 0 ? 0 : QOR_OSL_STATUS(1);
}

qor_status_t osl_file_get_cwd(char* buffer, unsigned length) {
  if (buffer == nullptr) return QOR_OSL_STATUS(25);
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return QOR_OSL_STATUS(1);
  size_t needed = std::strlen(cwd) + 1;
  if (needed > length) {
    std::free(cwd);
    return QOR_OSL_STATUS(6);
  }
  std::memcpy(buffer, cwd, needed);
  std::free(cwd);
  return 0;
}
