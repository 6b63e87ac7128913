// Tar archives through libarchive.
#include "cli/qordex_tar.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <vector>

#include "cli/osl_directory.h"
#include "osl/osl_file.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

constexpr size_t kReadBlockSize = 10240;
constexpr size_t kCopyChunk = 4096;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path's parts between separators, empty ones and "." left out.
std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path + '/') {
    if (!isSeparator(c)) {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

// A member path that stays below the target: relative, without "..".
bool isContainedPath(const char* path) {
  if (path == nullptr || path[0] == '\0' || isSeparator(path[0])) return false;
  for (const std::string& part : pathParts(path))
    if (part == "..") return false;
  return true;
}

// A symbolic link stays below the target when, read from the folder of the
// member, its target never climbs above the target folder.
bool isContainedSymlink(const std::string& member, const char* target) {
  if (target == nullptr || target[0] == '\0' || isSeparator(target[0])) return false;
  long depth = long(pathParts(member).size()) - 1;
  for (const std::string& part : pathParts(target)) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : directory + "/" + name;
}

// Checks one member and points it (and a hard link's target) below the
// target folder.
bool placeMember(archive_entry* entry, const std::string& targetDir) {
  const char* path = archive_entry_pathname(entry);
  if (!isContainedPath(path)) return false;
  std::string member = path;
  if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
    if (!isContainedPath(hardlink)) return false;
    archive_entry_copy_hardlink(entry, joinPath(targetDir, hardlink).c_str());
  }
  if (archive_entry_filetype(entry) == AE_IFLNK && !isContainedSymlink(member, archive_entry_symlink(entry)))
    return false;
  archive_entry_copy_pathname(entry, joinPath(targetDir, member).c_str());
  return true;
}

qor_status_t copyMemberData(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int result = archive_read_data_block(reader, &block, &size, &offset);
    // The end of the member, or a member that cannot be read further.
    if (result != ARCHIVE_OK) return 0;
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) return QOR_LIB_STATUS(1);
  }
}

qor_status_t extractAll(archive* reader, archive* writer, const std::string& targetDir) {
  for (;;) {
    archive_entry* entry = nullptr;
    int result = archive_read_next_header(reader, &entry);
    if (result == ARCHIVE_EOF) return 0;
    if (result != ARCHIVE_OK) return QOR_LIB_STATUS(1);
    if (!placeMember(entry, targetDir)) return QOR_LIB_STATUS(1);
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) return QOR_LIB_STATUS(1);
    if (qor_status_t status = copyMemberData(reader, writer); status != 0) return status;
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) return QOR_LIB_STATUS(1);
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

// Packs one top-level entry of the source folder and everything below it.
qor_status_t packTree(archive* writer, const std::string& sourceDir, const std::string& name) {
  archive* disk = archive_read_disk_new();
  if (disk == nullptr) return QOR_LIB_STATUS(8);
  archive_read_disk_set_standard_lookup(disk);
  qor_status_t status = 0;
  const std::string top = joinPath(sourceDir, name);
  if (archive_read_disk_open(disk, top.c_str()) != ARCHIVE_OK) status = QOR_LIB_STATUS(1);
  while (status == 0) {
    archive_entry* entry = archive_entry_new();
    if (entry == nullptr) {
      status = QOR_LIB_STATUS(8);
      break;
    }
    int result = archive_read_next_header2(disk, entry);
    if (result == ARCHIVE_EOF) {
      archive_entry_free(entry);
      break;
    }
    if (result != ARCHIVE_OK) {
      status = QOR_LIB_STATUS(1);
    } else {
      archive_read_disk_descend(disk);
      // Members are named below the source folder, never by where it lies.
      std::string path = archive_entry_pathname(entry);
      archive_entry_copy_pathname(entry, (name + path.substr(top.size())).c_str());
      if (archive_write_header(writer, entry) < 0)
        status = QOR_LIB_STATUS(1);
      else if (archive_entry_filetype(entry) == AE_IFREG)
        status = copyFileData(writer, archive_entry_sourcepath(entry));
    }
    archive_entry_free(entry);
  }
  archive_read_close(disk);
  archive_read_free(disk);
  return status;
}

}  // namespace

qor_status_t handlers_tar_extract(const std::string& archivePath, const std::string& targetDir) {
  archive* reader = archive_read_new();
  archive* writer = archive_write_disk_new();
  qor_status_t status = 0;
  if (reader == nullptr || writer == nullptr) {
    status = QOR_LIB_STATUS(8);
  } else {
    archive_read_support_format_tar(reader);
    // Times restored; nothing is written through a link already on disk.
    archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    const char* path = archivePath == "-" ? nullptr : archivePath.c_str();
    if (archive_read_open_filename(reader, path, kReadBlockSize) != ARCHIVE_OK)
      status = QOR_LIB_STATUS(1);
    else
      status = extractAll(reader, writer, targetDir);
  }
  if (reader != nullptr) {
    archive_read_close(reader);
    archive_read_free(reader);
  }
  if (writer != nullptr) {
    archive_write_close(writer);
    archive_write_free(writer);
  }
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
  for (const std::string& name : names) {
    if (status != 0) break;
    if (name == "." || name == "..") continue;
    status = packTree(writer, sourceDir, name);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return status;
}
