// The file-system side of the tar operations (see qordex_tar_disk.h).
#include "cli/qordex_tar_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>

#include "cli/osl_directory.h"
#include "cli/qordex_tar_paths.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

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

std::string joinParts(const std::vector<std::string>& path) {
  std::string joined;
  for (const std::string& name : path) joined += (joined.empty() ? "" : "/") + name;
  return joined;
}

std::string systemReason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

TarDiskWriter::TarDiskWriter(const std::string& folder, unsigned maxMade) : m_maxMade(maxMade) {
  const std::filesystem::path path = folder.empty() ? "." : folder;
  // The folders missing on the way, deepest first, so that a failed
  // extraction takes back the ones it made.
  std::vector<std::string> missing;
  struct stat status {};
  for (std::filesystem::path step = path; !step.empty() && ::lstat(step.c_str(), &status) != 0 && errno == ENOENT;
       step = step.parent_path()) {
    missing.push_back(step.string());
    if (step == step.parent_path()) break;
  }
  std::error_code error;
  std::filesystem::create_directories(path, error);
  for (const std::string& step : missing)
    if (::lstat(step.c_str(), &status) == 0) m_madeFolder.push_back(step);
  m_folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_folder < 0) m_reason = systemReason("folder cannot be opened", errno);
}

TarDiskWriter::~TarDiskWriter() {
  if (m_file >= 0) ::close(m_file);
  close();
}

qor_status_t TarDiskWriter::status() const { return m_folder >= 0 ? 0 : QOR_LIB_STATUS(1); }

qor_status_t TarDiskWriter::failWith(std::string reason) {
  m_reason = std::move(reason);
  return QOR_LIB_STATUS(1);
}

// The bound keeps the list of what was made (and the work of undoing it) to
// a size the caller chose.
bool TarDiskWriter::roomToMake() {
  if (m_made.size() < m_maxMade) return true;
  failWith("more than " + std::to_string(m_maxMade) + " files, links and folders to make");
  return false;
}

// The folder that holds the last name of path, each step opened without
// following a link; missing folders are made when create is set. -1 when a
// step is missing, is no folder or is a link.
int TarDiskWriter::openParent(const std::vector<std::string>& path, bool create) {
  int folder = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
  for (size_t i = 0; folder >= 0 && i + 1 < path.size(); ++i) {
    const char* name = path[i].c_str();
    int next = ::openat(folder, name, kOpenFolder);
    int error = errno;
    if (next < 0 && error == ENOENT && create) {
      if (!roomToMake()) {
        ::close(folder);
        return -1;
      }
      if (::mkdirat(folder, name, 0777) == 0)
        m_made.push_back({{path.begin(), path.begin() + long(i) + 1}, Made::kFolder});
      next = ::openat(folder, name, kOpenFolder);
      error = errno;
    }
    ::close(folder);
    folder = next;
    if (folder < 0)
      failWith(error == ELOOP || error == ENOTDIR ? "a folder on its path is a link or no folder"
                                                  : systemReason("its folder cannot be opened", error));
  }
  return folder;
}

qor_status_t TarDiskWriter::begin(const TarMember& member) {
  if (m_folder < 0 || m_file >= 0) return QOR_LIB_STATUS(1);
  m_member = member;
  m_written = 0;
  // The target folder itself: there already.
  if (member.path.empty()) return member.type == TarMemberType::kDirectory ? 0 : failWith("names the folder itself");
  if (member.type == TarMemberType::kOther) return 0;
  Descriptor parent(openParent(member.path, true));
  if (parent.get() < 0) return QOR_LIB_STATUS(1);
  if (!roomToMake()) return QOR_LIB_STATUS(1);
  const std::string& name = member.path.back();
  bool made = false;
  int error = make(parent.get(), name, member, made);
  if (error == EEXIST && clearTheWay(parent.get(), name)) error = make(parent.get(), name, member, made);
  if (error == EEXIST) return failWith("a folder that is not empty, or something that cannot be removed, is in its place");
  if (error == ENOENT && member.type == TarMemberType::kHardlink) return failWith("the member it links to is not there");
  if (error != 0) return failWith(systemReason("cannot be made", error));
  if (made) {
    // A hard link to a link is a link too, with the same text read from
    // another folder.
    struct stat status {};
    bool link = member.type == TarMemberType::kSymlink ||
                (member.type == TarMemberType::kHardlink &&
                 ::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode));
    m_made.push_back(
        {member.path, link ? Made::kLink : member.type == TarMemberType::kDirectory ? Made::kFolder : Made::kEntry});
  }
  timespec times[2];
  memberTimes(member, times);
  if (member.type == TarMemberType::kSymlink) ::utimensat(parent.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if (member.type == TarMemberType::kDirectory) m_folderTimes.push_back(member);
  return 0;
}

// Makes one member in its folder: 0, or the error number (EEXIST when
// something is in the way); made tells whether a new entry is there (a
// folder member finds its folder there already).
int TarDiskWriter::make(int parent, const std::string& name, const TarMember& member, bool& made) {
  const char* entry = name.c_str();
  made = false;
  int result = 0;
  switch (member.type) {
    case TarMemberType::kFile:
      m_file = ::openat(parent, entry, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, member.permissions & 0777);
      result = m_file >= 0 ? 0 : -1;
      break;
    case TarMemberType::kDirectory: {
      // The folder stays writable for its own members.
      if (::mkdirat(parent, entry, (member.permissions & 0777) | 0700) == 0) {
        made = true;
        return 0;
      }
      if (errno != EEXIST) return errno;
      struct stat status {};
      bool folderThere = ::fstatat(parent, entry, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
      return folderThere ? 0 : EEXIST;
    }
    case TarMemberType::kSymlink:
      result = ::symlinkat(member.symlinkTarget.c_str(), parent, entry);
      break;
    case TarMemberType::kHardlink: {
      if (member.hardlinkPath.empty()) return EINVAL;
      Descriptor targetParent(openParent(member.hardlinkPath, false));
      if (targetParent.get() < 0) return ENOENT;
      // Flags 0: a link to a symbolic link links the link, never what it names.
      result = ::linkat(targetParent.get(), member.hardlinkPath.back().c_str(), parent, entry, 0);
      break;
    }
    case TarMemberType::kOther:
      return 0;
  }
  if (result != 0) return errno;
  made = true;
  return 0;
}

qor_status_t TarDiskWriter::write(const void* data, size_t size, int64_t offset) {
  if (m_file < 0) return 0;
  // Data that does not follow on from the last leaves a hole: a sparse file.
  if (offset != m_written) return failWith("sparse file");
  if (uint64_t(size) > uint64_t(m_member.size - m_written)) return failWith("data beyond its size");
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t done = ::pwrite(m_file, bytes, size, m_written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return failWith(systemReason("cannot be written", done < 0 ? errno : ENOSPC));
    bytes += done;
    size -= size_t(done);
    m_written += done;
  }
  return 0;
}

qor_status_t TarDiskWriter::finish() {
  if (m_file < 0) return 0;
  Descriptor file(std::exchange(m_file, -1));
  // A file whose data the archive cut short, or that ends in a hole, is not
  // the member the archive describes.
  if (m_written != m_member.size) return failWith("data shorter than its size");
  timespec times[2];
  memberTimes(m_member, times);
  if (::futimens(file.get(), times) != 0 || ::close(file.release()) != 0)
    return failWith(systemReason("cannot be written", errno));
  return 0;
}

// Whether the way of a link's text, taken from folder, meets a link: each
// step is looked at without following it. A step that is missing or no
// folder ends the way (the system's own walk fails there too), and ".."
// leaves a folder reached through folders only for the folder that holds it.
bool TarDiskWriter::linkLeadsThroughALink(int folder, const std::string& text) const {
  Descriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  for (const std::string& name : tar_path_parts(text, false)) {
    if (current.get() < 0) return false;
    if (name == "..") {
      current.reset(::openat(current.get(), "..", kOpenFolder));
      continue;
    }
    struct stat status {};
    if (::fstatat(current.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(status.st_mode)) return true;
    if (!S_ISDIR(status.st_mode)) return false;
    current.reset(::openat(current.get(), name.c_str(), kOpenFolder));
  }
  return false;
}

qor_status_t TarDiskWriter::checkLinks(std::string& link) {
  std::vector<char> text(PATH_MAX);
  for (const MadeEntry& made : m_made) {
    if (made.kind != Made::kLink) continue;
    Descriptor parent(openParent(made.path, false));
    // Gone with its folder, or replaced by a later member that is no link.
    if (parent.get() < 0) continue;
    ssize_t length = ::readlinkat(parent.get(), made.path.back().c_str(), text.data(), text.size());
    if (length < 0) continue;
    link = joinParts(made.path);
    std::string target(text.data(), size_t(length));
    if (size_t(length) == text.size()) return failWith("link longer than a path may be");
    if (!tar_link_is_contained(link, target.c_str())) return failWith("link leads outside the folder");
    if (linkLeadsThroughALink(parent.get(), target)) return failWith("link leads through another link");
  }
  return 0;
}

void TarDiskWriter::discard() {
  if (m_file >= 0) ::close(m_file);
  m_file = -1;
  // The latest first: what was made in a folder goes before the folder.
  for (auto made = m_made.rbegin(); made != m_made.rend(); ++made) {
    Descriptor parent(openParent(made->path, false));
    if (parent.get() >= 0)
      ::unlinkat(parent.get(), made->path.back().c_str(), made->kind == Made::kFolder ? AT_REMOVEDIR : 0);
  }
  m_made.clear();
  m_folderTimes.clear();
  for (const std::string& folder : m_madeFolder) ::rmdir(folder.c_str());
  m_madeFolder.clear();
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
