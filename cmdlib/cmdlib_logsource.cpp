// The drive-model table of the offline log commands and whole-file reads.
#include "cmdlib/cmdlib_logsource.h"

#include <cerrno>
#include <cstring>

#include "osl/osl_file.h"
#include "osl/osl_file_map.h"

#define QOR_STATUS_UNIT "cmdlib_devlogs"

namespace QordexCmdlib {

namespace {

// In drive-model index order.
constexpr const char* kModels[] = {"RQ41THT", "RQ42THT", "RQ43THT", "RQ44THT", "RQ45THT", "RQ45TKT", "RQ46THT",
                                   "RQ47THT", "RQ43PHT", "RQ44PHT", "RQ45PHT", "RQ45PKT", "RQ46PHT", "RQ47PHT"};

}  // namespace

bool cmdlib_intlog_model_index(const std::string& model, int& index) {
  for (int i = 0; i < int(std::size(kModels)); ++i) {
    if (model == kModels[i]) {
      index = i;
      return true;
    }
  }
  return false;
}

qor_status_t cmdlib_read_whole_file(const std::string& path, DezozuDevlib::QorBuffer& buffer) {
  uint64_t size = 0;
  // What is not a regular file (a FIFO would hold the read until a writer
  // came) is named, with what it is, for the status that follows.
  if (osl_file_is_file(path.c_str()) != 0) {
    osl_file_note_missing(path.c_str(), false);
    return QOR_LIB_STATUS(16);
  }
  if (osl_file_get_size(path.c_str(), &size) != 0) {
    osl_file_note_failure(path.c_str(), errno);
    return QOR_LIB_STATUS(16);
  }
  if (size == 0) return QOR_LIB_STATUS(6);
  if (size > kCmdlibWholeFileMax) return QOR_LIB_STATUS(6);
  osl_file_mapping mapping{};
  if (qor_status_t status = osl_file_map_open(path.c_str(), &mapping)) return status;
  qor_status_t status = buffer.resize(unsigned(mapping.size));
  if (status == 0) {
    buffer.resetZero();
    std::memcpy(buffer.getBuffer(), mapping.view, size_t(mapping.size));
  }
  osl_file_map_close(&mapping);
  return status;
}

}  // namespace QordexCmdlib
