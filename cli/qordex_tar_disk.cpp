// The file-system side of the tar operations (see qordex_tar_disk.h).
#include "cli/qordex_tar_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <utility>

#include "cli/osl_directory.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// Removes what stands where a member goes: a folder only when it is empty
// (a folder member keeps the folder that is there).
bool clearTheWay(int parent, const std::string& name) {
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return ::unlinkat(parent, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

// The times to set: the archive's, or the present ones where it has none.
void memberTimes(const TarMember& member, timespec times[2]) {
  times[0] = member.hasAtime ? member.atime : timespec{0, UTIME_OMIT};
  times[1] = member.hasMtime ? member.mtime : timespec{0, UTIME_OMIT};
}

}  // namespace

TarDiskWriter::TarDiskWriter(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  m_folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TarDiskWriter::~TarDiskWriter() {
  if (m_file >= 0) ::close(m_file);
  close();
}

qor_status_t TarDiskWriter::status() const { return m_folder >= 0 ? 0 : QOR_LIB_STATUS(1); }

// The folder that holds the last name of path, each step opened without
// following a link; missing folders are made when create is set. -1 when a
// step is missing, is no folder or is a link.
int TarDiskWriter::openParent(const std::vector<std::string>& path, bool create) const {
  int folder = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
  for (size_t i = 0; folder >= 0 && i + 1 < path.size(); ++i) {
    const char* name = path[i].c_str();
    int next = ::openat(folder, name, kOpenFolder);
    if (next < 0 && errno == ENOENT && create && (::mkdirat(folder, name, 0777) == 0 || errno == EEXIST))
      next = ::openat(folder, name, kOpenFolder);
    ::close(folder);
    folder = next;
  }
  return folder;
}

qor_status_t TarDiskWriter::begin(const TarMember& member) {
  if (m_folder < 0 || m_file >= 0) return QOR_LIB_STATUS(1);
  m_member = member;
  // The target folder itself: there already.
  if (member.path.empty()) return member.type == TarMemberType::kDirectory ? 0 : QOR_LIB_STATUS(1);
  if (member.type == TarMemberType::kOther) return 0;
  Descriptor parent(openParent(member.path, true));
  if (parent.get() < 0) return QOR_LIB_STATUS(1);
  const std::string& name = member.path.back();
  int error = make(parent.get(), name, member);
  if (error == EEXIST && clearTheWay(parent.get(), name)) error = make(parent.get(), name, member);
  if (error != 0) return QOR_LIB_STATUS(1);
  timespec times[2];
  memberTimes(member, times);
  if (member.type == TarMemberType::kSymlink) ::utimensat(parent.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if (member.type == TarMemberType::kDirectory) m_folderTimes.push_back(member);
  return 0;
}

// Makes one member in its folder: 0, or the error number (EEXIST when
// something is in the way).
int TarDiskWriter::make(int parent, const std::string& name, const TarMember& member) {
  const char* entry = name.c_str();
  int made = 0;
  switch (member.type) {
    case TarMemberType::kFile:
      m_file = ::openat(parent, entry, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, member.permissions & 0777);
      made = m_file >= 0 ? 0 : -1;
      break;
    case TarMemberType::kDirectory: {
      // The folder stays writable for its own members.
      if (::mkdirat(parent, entry, (member.permissions & 0777) | 0700) == 0) return 0;
      if (errno != EEXIST) return errno;
      struct stat status {};
      bool folderThere = ::fstatat(parent, entry, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
      return folderThere ? 0 : EEXIST;
    }
    case TarMemberType::kSymlink:
      made = ::symlinkat(member.symlinkTarget.c_str(), parent, entry);
      break;
    case TarMemberType::kHardlink: {
      if (member.hardlinkPath.empty()) return EINVAL;
      Descriptor targetParent(openParent(member.hardlinkPath, false));
      if (targetParent.get() < 0) return ENOENT;
      // Flags 0: a link to a symbolic link links the link, never what it names.
      made = ::linkat(targetParent.get(), member.hardlinkPath.back().c_str(), parent, entry, 0);
      break;
    }
    case TarMemberType::kOther:
      break;
  }
  return made == 0 ? 0 : errno;
}

qor_status_t TarDiskWriter::write(const void* data, size_t size, int64_t offset) {
  if (m_file < 0) return 0;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t done = ::pwrite(m_file, bytes, size, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return QOR_LIB_STATUS(1);
    bytes += done;
    size -= size_t(done);
    offset += done;
  }
  return 0;
}

qor_status_t TarDiskWriter::finish() {
  if (m_file < 0) return 0;
  Descriptor file(std::exchange(m_file, -1));
  struct stat status {};
  // A file whose last part is a hole, or whose data the archive cut short,
  // still takes the size the archive gives it.
  if (::fstat(file.get(), &status) != 0) return QOR_LIB_STATUS(1);
  if (status.st_size < m_member.size && ::ftruncate(file.get(), m_member.size) != 0) return QOR_LIB_STATUS(1);
  timespec times[2];
  memberTimes(m_member, times);
  if (::futimens(file.get(), times) != 0) return QOR_LIB_STATUS(1);
  return ::close(file.release()) == 0 ? 0 : QOR_LIB_STATUS(1);
}

void TarDiskWriter::close() {
  // The deepest first: setting a folder's times is no change to the one
  // above it. A folder that cannot be reached keeps the times it has.
  std::stable_sort(m_folderTimes.begin(), m_folderTimes.end(),
                   [](const TarMember& a, const TarMember& b) { return a.path.size() > b.path.size(); });
  for (const TarMember& folder : m_folderTimes) {
    Descriptor parent(openParent(folder.path, false));
    Descriptor self(parent.get() < 0 ? -1 : ::openat(parent.get(), folder.path.back().c_str(), kOpenFolder));
    timespec times[2];
    memberTimes(folder, times);
    if (self.get() >= 0) ::futimens(self.get(), times);
  }
  m_folderTimes.clear();
  if (m_folder >= 0) ::close(m_folder);
  m_folder = -1;
}

qor_status_t tar_walk_tree(const std::string& path, const std::string& member,
                           const std::function<qor_status_t(const TarSource&)>& visit) {
  TarSource source;
  source.path = path;
  source.member = member;
  if (::lstat(path.c_str(), &source.status) != 0) return QOR_LIB_STATUS(1);
  if (S_ISLNK(source.status.st_mode)) {
    std::vector<char> text(PATH_MAX + 1);
    ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0 || size_t(length) == text.size()) return QOR_LIB_STATUS(1);
    source.linkTarget.assign(text.data(), size_t(length));
  }
  if (qor_status_t status = visit(source); status != 0) return status;
  if (!S_ISDIR(source.status.st_mode)) return 0;
  std::vector<std::string> names;
  if (osl_directory_list(path.c_str(), names) != 0) return QOR_LIB_STATUS(1);
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    if (qor_status_t status = tar_walk_tree(path + "/" + name, member + "/" + name, visit); status != 0)
      return status;
  }
  return 0;
}
