// The program-data, lock, program and temporary folders.
#include "osl/osl_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "osl/osl_file.h"
#include "osl/osl_log.h"
#include "osl/osl_path.h"

#define QOR_STATUS_UNIT "osl_clib"

namespace {

constexpr const char kMaker[] = "vorlane";
constexpr const char kProduct[] = "QORDEX";
constexpr const char kLock[] = "lock";

// The folder variables and what stands in for them on this host when they
// are not set: a fixed folder, or first another variable.
struct FolderVariable {
  const char* name;
  const char* host_variable;
  const char* host_folder;
};
constexpr FolderVariable kFolderVariables[] = {
    {"programfiles", nullptr, "/usr/local/lib"},  // by osl_path_type
    {"programdata", nullptr, "/var/lib"},
    {"Temp", "TMPDIR", "/tmp"},
};

const char* setValue(const char* name) {
  const char* value = name != nullptr ? std::getenv(name) : nullptr;
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The value of a variable, or its stand-in; null when neither exists.
const char* readVariable(const char* name) {
  if (const char* value = setValue(name)) return value;
  for (const FolderVariable& folder : kFolderVariables) {
    if (std::strcmp(folder.name, name) != 0) continue;
    if (const char* value = setValue(folder.host_variable)) return value;
    return folder.host_folder;
  }
  return nullptr;
}

// Appends one level below the folder in buffer and creates it when asked.
qor_status_t addLevel(char* buffer, unsigned size, const char* level, bool create) {
  std::string parent(buffer);
  if (qor_status_t status = osl_file_join_path(parent.c_str(), level, buffer, size)) return status;
  return create ? osl_file_make_dir(buffer) : 0;
}

// The program-data folder the variable names, made when it is missing (with
// the folders above it): it is the operator's own, so no one else may read
// or enter it. Code 16 when it cannot be made.
qor_status_t makeDataFolder(const std::string& folder) {
  if (osl_file_is_dir(folder.c_str()) == 0) return 0;
  std::string path;
  size_t next = 0;
  while (next != std::string::npos) {
    next = folder.find('/', next + 1);
    path = folder.substr(0, next);
    if (path.empty() || osl_file_is_dir(path.c_str()) == 0) continue;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      osl_file_note_failure(path.c_str(), errno);
      return QOR_OSL_STATUS(16);
    }
  }
  if (osl_file_is_dir(folder.c_str()) == 0) return 0;
  osl_file_note_failure(folder.c_str(), ENOTDIR);
  return QOR_OSL_STATUS(16);
}

// When the deepest folder is there already (every use but the first), one
// look at it is all; otherwise the data folder and each level are made in
// turn.
qor_status_t addLevels(char* buffer, unsigned size, const char* const* levels, unsigned count, bool create) {
  const std::string base(buffer);
  for (unsigned i = 0; i < count; ++i)
    if (qor_status_t status = addLevel(buffer, size, levels[i], false)) return status;
  if (!create || osl_file_is_dir(buffer) == 0) return 0;
  std::snprintf(buffer, size, "%s", base.c_str());
  if (qor_status_t status = makeDataFolder(base)) return status;
  for (unsigned i = 0; i < count; ++i)
    if (qor_status_t status = addLevel(buffer, size, levels[i], true)) return status;
  return 0;
}

}  // namespace

qor_status_t osl_clib_getenv(const char* name, char* buffer, unsigned size) {
  if (name == nullptr || buffer == nullptr) {
    osl_log_event(3, "Error [%u] obtaining temp path through environment variable %s\n", unsigned(EINVAL),
                  name ? name : "");
    return QOR_OSL_STATUS(3);
  }
  const char* value = readVariable(name);
  if (value == nullptr) {
    osl_log_event(3, "Environment variable (%s) not found!\n", name);
    return QOR_OSL_STATUS(21);
  }
  if (std::strlen(value) + 1 >= size) return QOR_OSL_STATUS(6);
  std::snprintf(buffer, size, "%s", value);
  return 0;
}

qor_status_t osl_clib_get_temp_dir(char* buffer, unsigned size) { return osl_clib_getenv("Temp", buffer, size); }

std::string osl_clib_make_temp_dir(const char* prefix) {
  const char* root = readVariable("Temp");
  std::string pattern = std::string(root != nullptr ? root : ".") + "/" + (prefix != nullptr ? prefix : "qordex");
  pattern += "-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

qor_status_t osl_clib_get_data_dir(char* buffer, unsigned size, bool create) {
  if (qor_status_t status = osl_clib_getenv("programdata", buffer, size)) return status;
  if (std::strlen(buffer) + std::strlen(kMaker) + std::strlen(kProduct) + 3 >= size) return QOR_OSL_STATUS(6);
  const char* const levels[] = {kMaker, kProduct};
  return addLevels(buffer, size, levels, 2, create);
}

qor_status_t osl_clib_get_lock_dir(char* buffer, unsigned size, bool create) {
  if (qor_status_t status = osl_clib_getenv("programdata", buffer, size)) return status;
  if (std::strlen(buffer) + std::strlen(kLock) + std::strlen(kProduct) + std::strlen(kMaker) + 3 >= size)
    return QOR_OSL_STATUS(6);
  const char* const levels[] = {kMaker, kProduct, kLock};
  return addLevels(buffer, size, levels, 3, create);
}

qor_status_t osl_clib_get_lock_file_path(const char* file_name, char out[OSL_LOCK_FILE_PATH_SIZE]) {
  if (file_name == nullptr || out == nullptr) return QOR_OSL_STATUS(3);
  char folder[OSL_LOCK_FILE_PATH_SIZE];
  if (qor_status_t status = osl_clib_get_lock_dir(folder, sizeof folder, true)) return status;
  const char* base = file_name;
  for (const char* c = file_name; *c != '\0'; ++c)
    if (*c == '\\' || *c == '/') base = c + 1;
  return osl_file_join_path(folder, base, out, OSL_LOCK_FILE_PATH_SIZE);
}

qor_status_t osl_clib_get_install_dir(char* buffer, unsigned size) {
  if (qor_status_t status = osl_clib_getenv("programfiles", buffer, size)) return status;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "/%s/%s/", kMaker, kProduct);
  if (std::strlen(buffer) + std::strlen(suffix) >= size) return QOR_OSL_STATUS(6);
  std::strcat(buffer, suffix);
  return 0;
}

qor_status_t osl_clib_get_path(char* buffer, unsigned size, unsigned path_type, const char* name) {
  if (buffer == nullptr || name == nullptr) return QOR_OSL_STATUS(3);
  if (path_type >= sizeof kFolderVariables / sizeof kFolderVariables[0]) {
    osl_log_event(3, "Invalid PathType [%u] for file\n", path_type);
    return QOR_OSL_STATUS(3);
  }
  const char* variable = kFolderVariables[path_type].name;
  const char* value = readVariable(variable);
  if (value == nullptr) {
    osl_log_event(3, "Environment variable (%s) not found!\n", variable);
    return QOR_OSL_STATUS(21);
  }
  if (std::strlen(value) + std::strlen(name) + 1 > size) return QOR_OSL_STATUS(6);
  std::snprintf(buffer, size, "%s%s", value, name);
  return 0;
}
