// The maker's-drives-only filter switch: a GUID.txt next to the executable
// whose first line is the access code switches the filter off.
#include <cstdio>
#include <cstring>
#include <string>

#include "devlib/qorlib_gendev.h"
#include "osl/osl_file.h"
#include "osl/osl_path.h"
#include "osl/osl_text.h"
#include "qordex_settings.h"

namespace DezozuDevlib {

namespace {

constexpr char kMarkerFile[] = "GUID.txt";
// The access code is a short token; a longer first line never equals it.
constexpr size_t kLineBufferSize = 258;

// The file's first line, trimmed; false when it does not fit the buffer.
bool readFirstLine(FILE* file, char (&line)[kLineBufferSize]) {
  line[0] = 0;
  if (std::fgets(line, sizeof line, file) == nullptr) return true;  // an empty file
  size_t length = std::strlen(line);
  bool complete = length + 1 < sizeof line || line[length - 1] == '\n' || std::feof(file);
  osl_clib_trim(line);
  return complete;
}

}  // namespace

bool qorlib_filter_enabled_by(const char* markerPath, const std::string& accessCode) {
  if (osl_file_exists(markerPath) != 0) return true;
  FILE* file = osl_file_open(markerPath, OSL_FILE_READ);  // reports a failure to the event log
  if (file == nullptr) return true;
  char line[kLineBufferSize];
  bool complete = readFirstLine(file, line);
  osl_file_close(file);
  // An empty access code never switches the filter off.
  return accessCode.empty() || !complete || accessCode != line;
}

bool QorGenDev::checkFilterEnabled() {
  char path[OSL_EXE_DIR_PATH_SIZE];
  if (osl_file_exe_dir_path(kMarkerFile, path) != 0) std::snprintf(path, sizeof path, "%s", kMarkerFile);
  return qorlib_filter_enabled_by(path, QORDEX_FILTER_ACCESS_CODE);
}

}  // namespace DezozuDevlib
