// QorGenDev's SMART-parser loader: picks the attribute names for the open
// drive from a definition file or from the built-in definition.
#include <cstring>

#include "devlib/qorlib_gendev.h"
#include "devlib/qorlib_smartparser.h"
#include "osl/osl_file.h"
#include "osl/osl_log.h"
#include "osl/osl_text.h"

#define QOR_STATUS_UNIT "qorlib_gendev"

namespace DezozuDevlib {

namespace {
constexpr unsigned short kInvalidArgument = 25;
}  // namespace

qor_status_t QorGenDev::loadSmartParser(QorGenDev* device, std::map<unsigned char, std::string>& names,
                                        std::string path) {
  if (device == nullptr) return QOR_LIB_STATUS(kInvalidArgument);
  bool found = false;
  if (!path.empty()) {
    std::string text;
    bool sizeKnown = false;
    if (qor_status_t status = qorlib_smart_parser_read(path, text, sizeKnown)) return status;
    // A file that names no entry for this drive is an error of its own (27);
    // only a file whose size cannot be found falls back to the built-in one.
    if (sizeKnown) {
      std::string why;
      qor_status_t status = device->loadSmartParser(names, text.data(), text.size(), found, false, &why);
      // A file that cannot be taken is named with where and why it fails,
      // in the log and, noted as the path of the failure, after the status.
      if (status != 0 && !why.empty()) {
        osl_log_print(OSL_LOG_ERROR, "Error: SMART parser file %s cannot be parsed: %s\n", osl_log_safe(path).c_str(),
                      why.c_str());
        osl_file_note_failure_reason(path.c_str(), why);
      }
      return status;
    }
  }
  const char* builtIn = qorlib_smart_parser_builtin();
  return device->loadSmartParser(names, builtIn, std::strlen(builtIn), found, true);
}

qor_status_t QorGenDev::loadSmartParser(std::map<unsigned char, std::string>& names, const char* text,
                                        size_t length, bool& found, bool builtIn, std::string* why) {
  // The identity slot's status is not examined: a drive that cannot report
  // its texts is matched with empty ones.
  char firmware[9] = {};
  char model[41] = {};
  char serial[21] = {};
  char spare[9] = {};
  getDeviceInfo(firmware, model, serial, spare);
  firmware[sizeof firmware - 1] = 0;
  model[sizeof model - 1] = 0;
  osl_clib_trim(firmware);
  osl_clib_trim(model);
  return qorlib_smart_parser_parse(names, text, length, model, firmware, found, builtIn, why);
}

}  // namespace DezozuDevlib
