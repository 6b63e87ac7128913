// The file-system side of the tar operations (see qordex_tar_disk.h).
#include "cli/qordex_tar_disk.h"

#include <dirent.h>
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

// The times to set: the archive's, or the present ones where it has none.
void memberTimes(const TarMember& member, timespec times[2]) {
  times[0] = member.hasAtime ? member.atime : timespec{0, UTIME_OMIT};
  times[1] = member.hasMtime ? member.mtime : timespec{0, UTIME_OMIT};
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

// The bound keeps the journal (and the work of undoing it) to a size the
// caller chose.
bool TarDiskWriter::roomToMake() {
  if (m_made < m_maxMade) return true;
  failWith("more than " + std::to_string(m_maxMade) + " files, links and folders to make");
  return false;
}

int TarDiskWriter::placeOf(int parent, const std::string& name) {
  auto [found, added] = m_placeIndex.try_emplace({parent, name}, int(m_places.size()));
  if (added) m_places.push_back({parent, name});
  return found->second;
}

std::string TarDiskWriter::pathOf(int place) const {
  std::vector<const std::string*> names;
  for (int at = place; at >= 0; at = m_places[size_t(at)].parent) names.push_back(&m_places[size_t(at)].name);
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) path += (path.empty() ? "" : "/") + **name;
  return path;
}

// Of the open path, descriptors are kept for the last kOpenWindow folders
// and for every kOpenWindow-th one above them, so that a path of 2048
// folders holds about a hundred: a folder given up is opened again from the
// nearest kept one above it, kOpenWindow steps at most.
constexpr size_t kOpenWindow = 32;

void TarDiskWriter::trimOpen() {
  const size_t depth = m_open.size();
  if (depth <= kOpenWindow) return;
  Open& leaving = m_open[depth - 1 - kOpenWindow];
  if ((depth - 1 - kOpenWindow) % kOpenWindow != 0 && leaving.fd >= 0) {
    ::close(leaving.fd);
    leaving.fd = -1;
  }
}

void TarDiskWriter::closeOpen(size_t keep) {
  while (m_open.size() > keep) {
    if (m_open.back().fd >= 0) ::close(m_open.back().fd);
    m_open.pop_back();
  }
}

// The descriptor of the open folder at level (its index in the open path),
// opened again from the nearest kept one above it when it was given up; the
// folders on the way keep theirs. -1 when a step is no longer a folder.
int TarDiskWriter::stackFd(size_t level) {
  if (m_open[level].fd >= 0) return m_open[level].fd;
  size_t from = level;
  while (from > 0 && m_open[from - 1].fd < 0) --from;
  for (size_t i = from; i <= level; ++i) {
    int parent = i == 0 ? m_folder : m_open[i - 1].fd;
    m_open[i].fd = ::openat(parent, m_places[size_t(m_open[i].place)].name.c_str(), kOpenFolder);
    ++m_foldersOpened;
    if (m_open[i].fd < 0) {
      failWith(systemReason("its folder cannot be opened", errno));
      closeOpen(i);
      return -1;
    }
  }
  return m_open[level].fd;
}

int TarDiskWriter::openFolders(const std::vector<std::string>& path, size_t count, bool create) {
  // The open path's folders that path shares stay; the rest are left.
  size_t shared = 0;
  while (shared < count && shared < m_open.size() && m_places[size_t(m_open[shared].place)].name == path[shared])
    ++shared;
  closeOpen(shared);
  for (size_t i = shared; i < count; ++i) {
    const int parentPlace = i == 0 ? -1 : m_open[i - 1].place;
    if (!openNext(placeOf(parentPlace, path[i]), create)) return -1;
  }
  return count == 0 ? m_folder : stackFd(count - 1);
}

int TarDiskWriter::openParentOf(int place) {
  std::vector<int> chain;  // the folders that hold place, the top one first
  for (int at = m_places[size_t(place)].parent; at >= 0; at = m_places[size_t(at)].parent) chain.push_back(at);
  std::reverse(chain.begin(), chain.end());
  // A place is kept once, so the same place is the same path.
  size_t shared = 0;
  while (shared < chain.size() && shared < m_open.size() && m_open[shared].place == chain[shared]) ++shared;
  closeOpen(shared);
  for (size_t i = shared; i < chain.size(); ++i)
    if (!openNext(chain[i], false)) return -1;
  return chain.empty() ? m_folder : stackFd(chain.size() - 1);
}

// Opens the folder place, whose parent is the last of the open path, and
// adds it to the open path; with create, a missing one is made first.
bool TarDiskWriter::openNext(int place, bool create) {
  const int folder = m_open.empty() ? m_folder : stackFd(m_open.size() - 1);
  if (folder < 0) return false;
  const char* name = m_places[size_t(place)].name.c_str();
  int next = ::openat(folder, name, kOpenFolder);
  int error = errno;
  ++m_foldersOpened;
  if (next < 0 && error == ENOENT && create) {
    if (!roomToMake()) return false;
    if (::mkdirat(folder, name, 0777) == 0) {
      m_journal.push_back({place, Step::kMadeFolder});
      ++m_made;
    }
    next = ::openat(folder, name, kOpenFolder);
    error = errno;
  }
  if (next < 0) {
    failWith(error == ELOOP || error == ENOTDIR ? "a folder on its path is a link or no folder"
                                                : systemReason("its folder cannot be opened", error));
    return false;
  }
  m_open.push_back({place, next});
  trimOpen();
  return true;
}

// The writer's folder for what members replace: made below the target on
// first need, with a name no member may take.
int TarDiskWriter::asideFolder() {
  if (m_aside >= 0) return m_aside;
  for (unsigned n = 0; n < 100 && m_aside < 0; ++n) {
    std::string name = ".qordex-aside-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    if (::mkdirat(m_folder, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    m_aside = ::openat(m_folder, name.c_str(), kOpenFolder);
    if (m_aside >= 0) m_asideName = name;
  }
  return m_aside;
}

// Moves what stands at place (in the folder parent) into the aside folder:
// 0, or the error number; EEXIST for a folder that is not empty, which
// stays where it is.
int TarDiskWriter::setAside(int parent, int place) {
  const char* name = m_places[size_t(place)].name.c_str();
  struct stat status {};
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(status.st_mode)) {
    // A folder goes aside only empty: what is in it is not the member's.
    int fd = ::openat(parent, name, kOpenFolder);
    DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
    if (folder == nullptr) {
      if (fd >= 0) ::close(fd);
      return EEXIST;
    }
    bool empty = true;
    for (dirent* entry; empty && (entry = ::readdir(folder)) != nullptr;)
      empty = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
    ::closedir(folder);
    if (!empty) return EEXIST;
  }
  int aside = asideFolder();
  if (aside < 0) return errno != 0 ? errno : EIO;
  if (::renameat(parent, name, aside, std::to_string(m_asides).c_str()) != 0) return errno;
  m_journal.push_back({place, Step::kSetAside, m_asides++});
  return 0;
}

qor_status_t TarDiskWriter::begin(const TarMember& member) {
  if (m_folder < 0 || m_file >= 0) return QOR_LIB_STATUS(1);
  // What the open file's data and end need; the path is not copied.
  m_size = member.size;
  memberTimes(member, m_times);
  m_written = 0;
  // The target folder itself: there already.
  if (member.path.empty()) return member.type == TarMemberType::kDirectory ? 0 : failWith("names the folder itself");
  if (member.type == TarMemberType::kOther) return 0;
  const bool namesAside = !m_asideName.empty() && (member.path.front() == m_asideName ||
                                                   (!member.hardlinkPath.empty() &&
                                                    member.hardlinkPath.front() == m_asideName));
  if (namesAside) return failWith("names the folder that keeps what the extraction replaces");
  const int parent = openParent(member.path, true);
  if (parent < 0) return QOR_LIB_STATUS(1);
  if (!roomToMake()) return QOR_LIB_STATUS(1);
  const std::string& name = member.path.back();
  const int place = placeOf(m_open.empty() ? -1 : m_open.back().place, name);
  bool made = false;
  int error = make(parent, name, member, made);
  if (error == EEXIST) {
    error = setAside(parent, place);
    if (error == 0) error = make(parent, name, member, made);
  }
  if (error == EEXIST) return failWith("a folder that is not empty, or something that cannot be removed, is in its place");
  if (error == ENOENT && member.type == TarMemberType::kHardlink) return failWith("the member it links to is not there");
  if (error != 0) return failWith(systemReason("cannot be made", error));
  if (made) {
    // A hard link to a link is a link too, with the same text read from
    // another folder.
    struct stat status {};
    bool link = member.type == TarMemberType::kSymlink ||
                (member.type == TarMemberType::kHardlink &&
                 ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode));
    m_journal.push_back(
        {place, link ? Step::kMadeLink : member.type == TarMemberType::kDirectory ? Step::kMadeFolder : Step::kMadeEntry});
    ++m_made;
  }
  if (member.type == TarMemberType::kSymlink) ::utimensat(parent, name.c_str(), m_times, AT_SYMLINK_NOFOLLOW);
  if (member.type == TarMemberType::kDirectory) m_folderTimes.push_back({place, {m_times[0], m_times[1]}});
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
      // The target's folders are walked on their own: the open path stays
      // the member's.
      Descriptor targetParent(::fcntl(m_folder, F_DUPFD_CLOEXEC, 0));
      for (size_t i = 0; targetParent.get() >= 0 && i + 1 < member.hardlinkPath.size(); ++i) {
        targetParent.reset(::openat(targetParent.get(), member.hardlinkPath[i].c_str(), kOpenFolder));
        ++m_foldersOpened;
      }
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
  if (uint64_t(size) > uint64_t(m_size - m_written)) return failWith("data beyond its size");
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
  if (m_written != m_size) return failWith("data shorter than its size");
  if (::futimens(file.get(), m_times) != 0 || ::close(file.release()) != 0)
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
  for (const Done& done : m_journal) {
    if (done.step != Step::kMadeLink) continue;
    int parent = openParentOf(done.place);
    // Gone with its folder, or replaced by a later member that is no link.
    if (parent < 0) continue;
    const std::string& name = m_places[size_t(done.place)].name;
    ssize_t length = ::readlinkat(parent, name.c_str(), text.data(), text.size());
    if (length < 0) continue;
    link = pathOf(done.place);
    std::string target(text.data(), size_t(length));
    if (size_t(length) == text.size()) return failWith("link longer than a path may be");
    if (!tar_link_is_contained(link, target.c_str())) return failWith("link leads outside the folder");
    if (linkLeadsThroughALink(parent, target)) return failWith("link leads through another link");
  }
  return 0;
}

void TarDiskWriter::discard() {
  if (m_file >= 0) ::close(m_file);
  m_file = -1;
  // The latest first: what was made in a folder goes before the folder, and
  // what a member replaced comes back once the member is gone.
  for (auto done = m_journal.rbegin(); done != m_journal.rend(); ++done) {
    const int parent = openParentOf(done->place);
    if (parent < 0) continue;
    const char* name = m_places[size_t(done->place)].name.c_str();
    if (done->step == Step::kSetAside)
      ::renameat(m_aside, std::to_string(done->aside).c_str(), parent, name);
    else
      ::unlinkat(parent, name, done->step == Step::kMadeFolder ? AT_REMOVEDIR : 0);
  }
  closeOpen(0);
  // What could not be put back stays in the aside folder, never removed.
  m_asides = 0;
  m_journal.clear();
  m_folderTimes.clear();
  for (const std::string& folder : m_madeFolder) ::rmdir(folder.c_str());
  m_madeFolder.clear();
}

void TarDiskWriter::close() {
  // Setting a folder's times is no change to the folder above it: they go
  // in the archive's order, a folder named twice taking its last member's.
  // A folder that cannot be reached keeps the times it has.
  // Each folder joins the open path, so the folders below it are reached
  // from it.
  for (const FolderTimes& folder : m_folderTimes)
    if (openParentOf(folder.place) >= 0 && openNext(folder.place, false)) ::futimens(m_open.back().fd, folder.times);
  m_folderTimes.clear();
  closeOpen(0);
  // What members replaced goes with the extraction that succeeded; after a
  // failed one it is back in its place, and the folder goes when empty.
  if (m_aside >= 0) {
    for (unsigned n = 0; n < m_asides; ++n) {
      const std::string name = std::to_string(n);
      if (::unlinkat(m_aside, name.c_str(), 0) != 0 && errno == EISDIR) ::unlinkat(m_aside, name.c_str(), AT_REMOVEDIR);
    }
    ::close(m_aside);
    m_aside = -1;
    if (m_folder >= 0) ::unlinkat(m_folder, m_asideName.c_str(), AT_REMOVEDIR);
  }
  m_asides = 0;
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
