// Tar archives: libarchive reads and writes the archive, the program's own
// file functions the folder (qordex_tar_disk.h).
#include "cli/qordex_tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "cli/osl_directory.h"
#include "cli/qordex_tar_disk.h"
#include "cli/qordex_tar_paths.h"
#include "osl/osl_file.h"
#include "osl/osl_text.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

constexpr size_t kReadBlockSize = 10240;
constexpr size_t kCopyChunk = 4096;
// The longest member path, link text or link target taken: what one system
// call takes as a path (PATH_MAX with its terminator). A path is kept for
// the member's life; what undoes a failed extraction keeps each folder's
// name once.
constexpr size_t kMaxPathLength = 4095;

std::string joinPath(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

bool tooLong(const char* text) { return text != nullptr && std::strlen(text) > kMaxPathLength; }

// The member as the disk writer takes it; false, with the reason, for one
// that would land (or lead) outside the target folder or that cannot be
// kept whole within the limits.
bool describeMember(archive_entry* entry, TarMember& member, std::string& reason) {
  const char* path = archive_entry_pathname(entry);
  const char* hardlink = archive_entry_hardlink(entry);
  const char* symlink = archive_entry_symlink(entry);
  if (tooLong(path) || tooLong(hardlink) || tooLong(symlink)) {
    reason = "path or link longer than " + std::to_string(kMaxPathLength) + " bytes";
    return false;
  }
  if (!tar_path_is_contained(path)) {
    reason = "path is absolute or climbs out of the folder";
    return false;
  }
  member.path = tar_path_parts(path, false);
  member.permissions = unsigned(archive_entry_perm(entry));
  member.size = archive_entry_size_is_set(entry) ? std::max<la_int64_t>(archive_entry_size(entry), 0) : 0;
  member.hasMtime = archive_entry_mtime_is_set(entry) != 0;
  member.mtime = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  member.hasAtime = archive_entry_atime_is_set(entry) != 0;
  member.atime = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
  if (hardlink != nullptr) {
    if (!tar_path_is_contained(hardlink)) {
      reason = "hard link leads outside the folder";
      return false;
    }
    member.type = TarMemberType::kHardlink;
    member.hardlinkPath = tar_path_parts(hardlink, false);
    return true;
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      member.type = TarMemberType::kFile;
      // The holes of a sparse file cost no archive bytes but whole pages of
      // memory once the decoder reads the file: a few kilobytes of archive
      // would become gigabytes.
      if (archive_entry_sparse_count(entry) > 0) {
        reason = "sparse file";
        return false;
      }
      break;
    case AE_IFDIR:
      member.type = TarMemberType::kDirectory;
      break;
    case AE_IFLNK:
      if (!tar_link_is_contained(path, symlink)) {
        reason = "link leads outside the folder";
        return false;
      }
      member.type = TarMemberType::kSymlink;
      member.symlinkTarget = symlink;
      break;
    default:
      member.type = TarMemberType::kOther;
  }
  return true;
}

// The sizes the archive claims for its regular files, against the limits,
// before any of their data is written.
class SizeBudget {
 public:
  explicit SizeBudget(const TarLimits& limits) : m_limits(limits) {}
  bool take(const TarMember& member, std::string& reason) {
    if (member.type != TarMemberType::kFile) return true;
    uint64_t size = uint64_t(member.size);
    if (size > m_limits.memberBytes) {
      reason = "claims " + std::to_string(size) + " bytes, more than the " + std::to_string(m_limits.memberBytes) +
               " a log image may hold";
      return false;
    }
    if (size > m_limits.totalBytes - m_total) {
      reason = "the files so far and this one claim more than " + std::to_string(m_limits.totalBytes) + " bytes";
      return false;
    }
    m_total += size;
    return true;
  }

 private:
  const TarLimits& m_limits;
  uint64_t m_total = 0;
};

// The failure of one member: the status, with its path and reason noted.
qor_status_t refuse(TarFailure& failure, const char* member, std::string reason) {
  failure.member = member != nullptr ? member : "";
  failure.reason = std::move(reason);
  return QOR_LIB_STATUS(1);
}

// The libarchive reader's own account of its last failure.
std::string readerError(archive* reader, const char* what) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? std::string(what) + ": " + text : std::string(what);
}

qor_status_t copyMemberData(archive* reader, TarDiskWriter& disk, const char* path, TarFailure& failure) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int result = archive_read_data_block(reader, &block, &size, &offset);
    if (result == ARCHIVE_EOF) return 0;
    // Data cut short (a truncated archive) leaves no member that looks whole.
    if (result != ARCHIVE_OK) return refuse(failure, path, readerError(reader, "data cannot be read"));
    if (disk.write(block, size, offset) != 0) return refuse(failure, path, disk.reason());
  }
}

qor_status_t extractAll(archive* reader, TarDiskWriter& disk, const TarLimits& limits, TarFailure& failure) {
  SizeBudget budget(limits);
  std::string previous;
  for (unsigned count = 0;; ++count) {
    archive_entry* entry = nullptr;
    int result = archive_read_next_header(reader, &entry);
    if (result == ARCHIVE_EOF) break;
    if (result != ARCHIVE_OK) {
      std::string where = previous.empty() ? "first header" : "header after member '" + previous + "'";
      return refuse(failure, nullptr, readerError(reader, (where + " cannot be read").c_str()));
    }
    const char* path = archive_entry_pathname(entry);
    if (count == limits.members)
      return refuse(failure, path, "more than " + std::to_string(limits.members) + " members");
    TarMember member;
    std::string reason;
    if (!describeMember(entry, member, reason) || !budget.take(member, reason))
      return refuse(failure, path, std::move(reason));
    if (disk.begin(member) != 0) return refuse(failure, path, disk.reason());
    if (qor_status_t status = copyMemberData(reader, disk, path, failure); status != 0) return status;
    if (disk.finish() != 0) return refuse(failure, path, disk.reason());
    previous = path;
  }
  // Links are judged once every member is there: a link is only safe when
  // what its text passes through is a folder, and a later member may put a
  // link where an earlier link's text passes.
  std::string link;
  if (disk.checkLinks(link) != 0) return refuse(failure, link.c_str(), disk.reason());
  return 0;
}

// The bytes of one regular file into the current member; a file that cannot
// be opened (reported by the open) leaves the member without data.
qor_status_t copyFileData(archive* writer, const char* sourcePath) {
  FILE* file = osl_file_open(sourcePath, OSL_FILE_READ_BINARY);
  if (file == nullptr) return 0;
  std::vector<char> chunk(kCopyChunk);
  qor_status_t status = 0;
  for (size_t got; status == 0 && (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;)
    if (archive_write_data(writer, chunk.data(), got) < 0) status = QOR_LIB_STATUS(1);
  osl_file_close(file);
  return status;
}

constexpr size_t kOwnerBuffer = 16384;

// The name the system's user or group database gives an id ("" when none).
template <typename Id, typename Entry>
std::string ownerName(Id id, int (*find)(Id, Entry*, char*, size_t, Entry**), char* Entry::*name) {
  Entry entry{};
  Entry* found = nullptr;
  std::vector<char> buffer(kOwnerBuffer);
  bool known = find(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
  return known && entry.*name != nullptr ? entry.*name : "";
}

// The user and group names of the members, looked up once per id; an id
// without a name leaves the member without one.
class OwnerNames {
 public:
  const char* user(uid_t id) { return lookUp(m_users, id, ::getpwuid_r, &passwd::pw_name); }
  const char* group(gid_t id) { return lookUp(m_groups, id, ::getgrgid_r, &::group::gr_name); }

 private:
  template <typename Id, typename Entry>
  static const char* lookUp(std::map<Id, std::string>& known, Id id,
                            int (*find)(Id, Entry*, char*, size_t, Entry**), char* Entry::*name) {
    auto it = known.find(id);
    if (it == known.end()) it = known.emplace(id, ownerName(id, find, name)).first;
    return it->second.empty() ? nullptr : it->second.c_str();
  }

  std::map<uid_t, std::string> m_users;
  std::map<gid_t, std::string> m_groups;
};

// Packs one top-level entry of the source folder and everything below it,
// named below the source folder, never by where it lies.
qor_status_t packTree(archive* writer, const std::string& sourceDir, const std::string& name, OwnerNames& owners) {
  return tar_walk_tree(joinPath(sourceDir, name), name, [&](const TarSource& source) -> qor_status_t {
    archive_entry* entry = archive_entry_new();
    if (entry == nullptr) return QOR_LIB_STATUS(8);
    archive_entry_copy_stat(entry, &source.status);
    archive_entry_copy_pathname(entry, source.member.c_str());
    archive_entry_copy_uname(entry, owners.user(source.status.st_uid));
    archive_entry_copy_gname(entry, owners.group(source.status.st_gid));
    if (S_ISLNK(source.status.st_mode)) archive_entry_copy_symlink(entry, source.linkTarget.c_str());
    qor_status_t status = archive_write_header(writer, entry) < 0 ? QOR_LIB_STATUS(1) : 0;
    if (status == 0 && S_ISREG(source.status.st_mode)) status = copyFileData(writer, source.path.c_str());
    archive_entry_free(entry);
    return status;
  });
}

}  // namespace

qor_status_t handlers_tar_extract(const std::string& archivePath, const std::string& targetDir, TarFailure* failure,
                                  const TarLimits& limits) {
  TarFailure ignored;
  TarFailure& why = failure != nullptr ? *failure : ignored;
  why = TarFailure();
  TarDiskWriter disk(targetDir, limits.madeEntries);
  archive* reader = archive_read_new();
  qor_status_t status = disk.status() != 0 ? refuse(why, nullptr, disk.reason()) : 0;
  if (status == 0 && reader == nullptr) status = QOR_LIB_STATUS(8);
  if (status == 0) {
    archive_read_support_format_tar(reader);
    const char* path = archivePath == "-" ? nullptr : archivePath.c_str();
    if (archive_read_open_filename(reader, path, kReadBlockSize) != ARCHIVE_OK)
      status = refuse(why, nullptr, readerError(reader, "archive cannot be opened"));
    else
      status = extractAll(reader, disk, limits, why);
  }
  if (reader != nullptr) {
    archive_read_close(reader);
    archive_read_free(reader);
  }
  if (status != 0) disk.discard();
  disk.close();
  return status;
}

std::string handlers_tar_failure_text(const std::string& archivePath, const TarFailure& failure) {
  std::string text = "'";
  text += osl_log_safe(archivePath);
  text += "': ";
  if (!failure.member.empty()) {
    text += "member '";
    text += osl_log_safe(failure.member);
    text += "': ";
  }
  text += osl_log_safe(failure.reason);
  return text;
}

qor_status_t handlers_tar_create(const std::string& sourceDir, const std::string& archivePath) {
  std::vector<std::string> names;
  if (qor_status_t status = osl_directory_list(sourceDir.empty() ? "." : sourceDir.c_str(), names); status != 0)
    return status;
  archive* writer = archive_write_new();
  if (writer == nullptr) return QOR_LIB_STATUS(8);
  qor_status_t status = 0;
  archive_write_set_format_ustar(writer);
  const char* path = archivePath == "-" ? nullptr : archivePath.c_str();
  if (archive_write_open_filename(writer, path) != ARCHIVE_OK) status = QOR_LIB_STATUS(1);
  OwnerNames owners;
  for (const std::string& name : names) {
    if (status != 0) break;
    if (name == "." || name == "..") continue;
    status = packTree(writer, sourceDir, name, owners);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return status;
}
