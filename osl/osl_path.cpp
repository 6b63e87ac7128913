// Path splitting and joining, and command-line device ids as device names.
#include "osl/osl_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "osl/osl_process.h"

#define QOR_STATUS_UNIT "osl_file"

namespace {

constexpr unsigned kMaxExtension = 31;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool allDigits(std::string_view text) {
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Device names by the form of the id: a plain number is a native disk, two
// numbers joined by a colon (the second may be missing) a CSMI port.
const char* deviceNamePrefix(std::string_view id) {
  if (allDigits(id)) return "PHYSICALDRIVE";
  size_t colon = id.find(':');
  if (colon != std::string_view::npos && colon > 0 && allDigits(id.substr(0, colon)) &&
      allDigits(id.substr(colon + 1)))
    return "SCSI";
  return "";
}

}  // namespace

std::string_view osl_file_base_name(std::string_view path) {
  size_t last = path.find_last_of("/\\");
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

qor_status_t osl_file_split_path(const char* path, char* directory, unsigned directory_size, char* name,
                                 unsigned name_size) {
  if (path == nullptr || directory == nullptr || name == nullptr || directory_size == 0 || name_size == 0)
    return QOR_OSL_STATUS(25);
  std::string_view all(path);
  std::string_view file = osl_file_base_name(all);
  std::string_view dir = all.substr(0, all.size() - file.size());
  size_t dot = file.find_last_of('.');
  if (dot != std::string_view::npos && file.size() - dot > kMaxExtension) return QOR_OSL_STATUS(6);
  if (dir.size() >= directory_size || file.size() >= name_size) return QOR_OSL_STATUS(6);

  // Trailing separators go, but the root itself stays the root.
  size_t end = dir.size();
  while (end > 0 && isSeparator(dir[end - 1])) --end;
  dir = dir.substr(0, end == 0 && !dir.empty() ? 1 : end);

  std::memset(directory, 0, directory_size);
  std::memset(name, 0, name_size);
  // An empty view may have no data pointer at all; copy only what is there.
  if (!dir.empty()) std::memcpy(directory, dir.data(), dir.size());
  if (!file.empty()) std::memcpy(name, file.data(), file.size());
  return 0;
}

// A path that would not fit is refused rather than cut: a cut path names a
// different file.
qor_status_t osl_file_join_path(const char* directory, const char* name, char* out, unsigned size) {
  if (directory == nullptr || name == nullptr || out == nullptr || size == 0) return QOR_OSL_STATUS(25);
  std::memset(out, 0, size);
  std::string_view dir(directory);
  const char* separator = dir.empty() || isSeparator(dir.back()) ? "" : "/";
  if (dir.size() + std::strlen(separator) + std::strlen(name) >= size) return QOR_OSL_STATUS(6);
  std::snprintf(out, size, "%s%s%s", directory, separator, name);
  return 0;
}

qor_status_t osl_file_exe_dir_path(const char* name, char out[OSL_EXE_DIR_PATH_SIZE]) {
  if (name == nullptr || out == nullptr) return QOR_OSL_STATUS(25);
  char exe[OSL_EXE_PATH_SIZE];
  if (qor_status_t status = osl_clib_get_exe_path(exe)) return status;
  char directory[OSL_EXE_PATH_SIZE];
  char file[OSL_EXE_PATH_SIZE];
  if (qor_status_t status = osl_file_split_path(exe, directory, sizeof directory, file, sizeof file))
    return status;
  return osl_file_join_path(directory, name, out, OSL_EXE_DIR_PATH_SIZE);
}

qor_status_t osl_file_make_device_name(const char* id, char out[OSL_DEVICE_NAME_SIZE]) {
  if (id == nullptr || out == nullptr) return QOR_OSL_STATUS(25);
  std::string_view text(id);
  if (text.size() >= OSL_DEVICE_NAME_SIZE) return QOR_OSL_STATUS(6);
  // A name longer than the buffer is cut to it, as every holder of device
  // names keeps them in OSL_DEVICE_NAME_SIZE.
  std::string name = std::string(deviceNamePrefix(text)) + id;
  name.resize(std::min<size_t>(name.size(), OSL_DEVICE_NAME_SIZE - 1));
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 0;
}
