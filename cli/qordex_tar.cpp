// Tar archives: libarchive reads and writes the archive, the program's own
// file functions the folder (qordex_tar_disk.h).
#include "cli/qordex_tar.h"

#include <archive.h>
#include <archive_entry.h>
#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "cli/osl_directory.h"
#include "cli/qordex_tar_disk.h"
#include "osl/osl_file.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

constexpr size_t kReadBlockSize = 10240;
constexpr size_t kCopyChunk = 4096;

// The names of a path: between slashes only (what the file system reads),
// or between slashes and backslashes too (the stricter reading the
// containment checks also apply). Empty names and "." are left out.
std::vector<std::string> pathParts(const std::string& path, bool backslashToo) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + '/') {
    if (c != '/' && !(backslashToo && c == '\\')) {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

bool isAbsolute(const char* path) { return path[0] == '/' || path[0] == '\\'; }

// A member path that stays below the target: relative, without "..".
bool isContainedPath(const char* path) {
  if (path == nullptr || path[0] == '\0' || isAbsolute(path)) return false;
  for (const std::string& part : pathParts(path, true))
    if (part == "..") return false;
  return true;
}

// Whether a link in the folder `from` whose text is `to` stays at or
// below the target folder.
bool climbsNoHigher(const std::vector<std::string>& from, const std::vector<std::string>& to) {
  long depth = long(from.size());
  for (const std::string& part : to) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

// A symbolic link stays below the target when, read from the folder of the
// member, its text never climbs above the target folder: as the file system
// reads it, and with backslashes taken as separators too.
bool isContainedSymlink(const std::string& member, const char* target) {
  if (target == nullptr || target[0] == '\0' || isAbsolute(target)) return false;
  for (bool backslashToo : {false, true}) {
    std::vector<std::string> folder = pathParts(member, backslashToo);
    if (!folder.empty()) folder.pop_back();
    if (!climbsNoHigher(folder, pathParts(target, backslashToo))) return false;
  }
  return true;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// The member as the disk writer takes it; false for one that would land
// (or lead) outside the target folder.
bool describeMember(archive_entry* entry, TarMember& member) {
  const char* path = archive_entry_pathname(entry);
  if (!isContainedPath(path)) return false;
  member.path = pathParts(path, false);
  member.permissions = unsigned(archive_entry_perm(entry));
  member.size = archive_entry_size_is_set(entry) ? std::max<la_int64_t>(archive_entry_size(entry), 0) : 0;
  member.hasMtime = archive_entry_mtime_is_set(entry) != 0;
  member.mtime = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  member.hasAtime = archive_entry_atime_is_set(entry) != 0;
  member.atime = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
  if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
    if (!isContainedPath(hardlink)) return false;
    member.type = TarMemberType::kHardlink;
    member.hardlinkPath = pathParts(hardlink, false);
    return true;
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      member.type = TarMemberType::kFile;
      break;
    case AE_IFDIR:
      member.type = TarMemberType::kDirectory;
      break;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (!isContainedSymlink(path, target)) return false;
      member.type = TarMemberType::kSymlink;
      member.symlinkTarget = target;
      break;
    }
    default:
      member.type = TarMemberType::kOther;
  }
  return true;
}

qor_status_t copyMemberData(archive* reader, TarDiskWriter& disk) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    // The end of the member, or a member that cannot be read further.
    if (archive_read_data_block(reader, &block, &size, &offset) != ARCHIVE_OK) return 0;
    if (qor_status_t status = disk.write(block, size, offset); status != 0) return status;
  }
}

qor_status_t extractAll(archive* reader, TarDiskWriter& disk) {
  for (;;) {
    archive_entry* entry = nullptr;
    int result = archive_read_next_header(reader, &entry);
    if (result == ARCHIVE_EOF) return 0;
    if (result != ARCHIVE_OK) return QOR_LIB_STATUS(1);
    TarMember member;
    if (!describeMember(entry, member)) return QOR_LIB_STATUS(1);
    if (qor_status_t status = disk.begin(member); status != 0) return status;
    if (qor_status_t status = copyMemberData(reader, disk); status != 0) return status;
    if (qor_status_t status = disk.finish(); status != 0) return status;
  }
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

qor_status_t handlers_tar_extract(const std::string& archivePath, const std::string& targetDir) {
  TarDiskWriter disk(targetDir);
  archive* reader = archive_read_new();
  qor_status_t status = disk.status();
  if (status == 0 && reader == nullptr) status = QOR_LIB_STATUS(8);
  if (status == 0) {
    archive_read_support_format_tar(reader);
    const char* path = archivePath == "-" ? nullptr : archivePath.c_str();
    if (archive_read_open_filename(reader, path, kReadBlockSize) != ARCHIVE_OK)
      status = QOR_LIB_STATUS(1);
    else
      status = extractAll(reader, disk);
  }
  if (reader != nullptr) {
    archive_read_close(reader);
    archive_read_free(reader);
  }
  disk.close();
  return status;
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
