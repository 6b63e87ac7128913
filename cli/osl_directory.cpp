/*
 * Reads a directory's entry names into a local list, then appends them to the caller's in one
 * step.
 */
#include "cli/osl_directory.h"

#include <dirent.h>

#include <cerrno>
#include <new>

#include "osl/osl_file.h"

#define QOR_STATUS_UNIT "osl_file"

qor_status_t osl_directory_list(const char* path, std::vector<std::string>& names) {
  DIR* directory = path != nullptr ? ::opendir(path) : nullptr;
  if (directory == nullptr) {
    // errno is read before any further call can change it; a null path never reached opendir, so
    // EINVAL stands in.
    osl_file_note_failure(path, path != nullptr ? errno : EINVAL);
    return QOR_LIB_STATUS(16);
  }
  qor_status_t status = 0;
  try {
    // Running out of memory while reading leaves names untouched.
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(directory))
      if (entry->d_name[0] != '\0') found.emplace_back(entry->d_name);
    names.insert(names.end(), found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    // Caught here so that closedir still runs.
    status = QOR_OSL_STATUS(8);
  }
  ::closedir(directory);
  return status;
}
