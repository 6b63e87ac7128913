// The running executable, other processes' image names, process id and
// computer name, read from /proc and the C library.
#include "osl/osl_process.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "osl/osl_path.h"

#define QOR_STATUS_UNIT "osl_clib"

namespace {

constexpr const char kServiceName[] = "DEZOZUD";
// A command line is read up to this many bytes.
constexpr size_t kMaxArgsText = 64 * 1024;

// The target of a /proc link; false when it cannot be read.
bool readLink(const char* link, std::string* target) {
  char buffer[4096];
  ssize_t length = readlink(link, buffer, sizeof buffer);
  if (length < 0 || size_t(length) >= sizeof buffer) return false;
  target->assign(buffer, size_t(length));
  return true;
}

// The image base name: the file name of the path without a final ".exe"
// (any case). The kernel marks an image replaced since start as "(deleted)";
// the process still runs that program, so the mark is dropped.
std::string imageBaseName(std::string_view path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
    path.remove_suffix(kDeleted.size());
  path = osl_file_base_name(path);
  if (path.size() >= 4 && strncasecmp(path.data() + path.size() - 4, ".exe", 4) == 0) path.remove_suffix(4);
  return std::string(path);
}

}  // namespace

qor_status_t osl_clib_get_exe_path(char buffer[OSL_EXE_PATH_SIZE]) {
  if (buffer == nullptr) return QOR_OSL_STATUS(3);
  std::string path;
  if (!readLink("/proc/self/exe", &path) || path.size() >= OSL_EXE_PATH_SIZE) return QOR_OSL_STATUS(1);
  std::snprintf(buffer, OSL_EXE_PATH_SIZE, "%s", path.c_str());
  return 0;
}

qor_status_t osl_clib_get_service_dir(char* buffer, unsigned size) {
  if (buffer == nullptr || size == 0) return QOR_OSL_STATUS(6);
  char exe[OSL_EXE_PATH_SIZE];
  if (qor_status_t status = osl_clib_get_exe_path(exe)) return status;
  if (std::strlen(exe) >= size) return QOR_OSL_STATUS(6);
  buffer[0] = '\0';
  if (strcasecmp(imageBaseName(exe).c_str(), kServiceName) != 0) return 0;
  char directory[OSL_EXE_PATH_SIZE];
  char name[OSL_EXE_PATH_SIZE];
  if (qor_status_t status = osl_file_split_path(exe, directory, sizeof directory, name, sizeof name))
    return status;
  std::snprintf(buffer, size, "%s", directory[0] != '\0' ? directory : ".");
  return 0;
}

qor_status_t osl_clib_get_process_name(uint32_t pid, char out[OSL_PROCESS_NAME_SIZE]) {
  if (out == nullptr) return QOR_OSL_STATUS(1);
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%u/exe", pid);
  std::string path;
  if (!readLink(link, &path)) return QOR_OSL_STATUS(1);
  std::snprintf(out, OSL_PROCESS_NAME_SIZE, "%s", imageBaseName(path).c_str());
  return 0;
}

qor_status_t osl_clib_get_process_args(uint32_t pid, std::vector<std::string>& args) {
  args.clear();
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/cmdline", pid);
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return QOR_OSL_STATUS(1);
  // The kernel gives the arguments one after another, each ended by a NUL.
  std::string text;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < kMaxArgsText;)
    text.append(buffer, got);
  std::fclose(file);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args.empty() ? QOR_OSL_STATUS(1) : 0;
}

uint32_t osl_clib_getpid() { return uint32_t(getpid()); }

qor_status_t osl_clib_get_computer_name(char* buffer, unsigned size) {
  if (buffer == nullptr || size < OSL_COMPUTER_NAME_SIZE) return QOR_OSL_STATUS(6);
  if (gethostname(buffer, OSL_COMPUTER_NAME_SIZE) != 0) return QOR_OSL_STATUS(1);
  buffer[OSL_COMPUTER_NAME_SIZE - 1] = '\0';
  return 0;
}
