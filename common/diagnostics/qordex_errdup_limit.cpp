// The error duplication limit file ".errdup" and its generator command.
#include <cerrno>
#include <cstring>

#include "cli/qordex_applog.h"
#include "common/diagnostics/qordex_errdup.h"
#include "osl/osl_file.h"
#include "osl/osl_folders.h"
#include "osl/osl_log.h"
#include "osl/osl_path.h"

// Keeps the error duplication limit as eight raw bytes in a file of the program-data folder.
// Writer and reader share errdup_limit_path by default and the byte order, least significant
// first. Reading reports no errors: an unknown folder, a wrong size or a failed read gives
// kErrDupDefaultLimit. The generator command must run execute before its other methods, since
// print looks at the m_status it leaves and getOutputFiles at its m_limitFilePath.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {
namespace {

constexpr char kLimitFileName[] = ".errdup";
constexpr unsigned kLimitFileSize = 8;
constexpr unsigned kPathSize = 512;

}  // namespace

// The limit is a setting of the machine's operator, kept with the program's
// data: the folder of the executable is no place a run may write to.
qor_status_t errdup_limit_path(std::string& path) {
  // The caller's path is assigned only after both calls succeed, so a failure leaves it as it was.
  char folder[kPathSize];
  if (qor_status_t status = osl_clib_get_data_dir(folder, sizeof folder)) return status;
  char out[kPathSize];
  if (qor_status_t status = osl_file_join_path(folder, kLimitFileName, out, sizeof out)) return status;
  path = out;
  return 0;
}

uint64_t errdup_read_limit(const std::string& path) {
  uint64_t size = 0;
  // The size must be exactly 8, so an empty file or a number typed as text gives the default. A
  // stored zero is returned as zero, not replaced.
  if (osl_file_is_file(path.c_str()) != 0 || osl_file_get_size(path.c_str(), &size) != 0 || size != kLimitFileSize)
    return kErrDupDefaultLimit;
  FILE* file = osl_file_open(path.c_str(), OSL_FILE_READ_BINARY);
  if (file == nullptr) return kErrDupDefaultLimit;
  uint8_t bytes[kLimitFileSize] = {};
  size_t read = osl_file_read(bytes, 1, sizeof bytes, file);
  osl_file_close(file);
  if (read != sizeof bytes) return kErrDupDefaultLimit;
  uint64_t limit = 0;
  // Starts at the last, most significant byte: 05 01 followed by six zeros gives 0x0105, which is
  // 261.
  for (unsigned i = kLimitFileSize; i-- > 0;) limit = limit << 8 | bytes[i];
  return limit;
}

uint64_t readErrDupLimit() {
  std::string path;
  if (errdup_limit_path(path) != 0) return kErrDupDefaultLimit;
  return errdup_read_limit(path);
}

qor_status_t CliCmdErrDupGenFile::execute(bool) {
  uint64_t limit = 0;
  m_status = getOptionNum(limit, "lv", "limit_val", 0, 0, 0, 0);
  if (m_status != 0) return m_status;
  std::string path;
  m_status = limitPath(path);
  if (m_status != 0) return m_status;
  // Recorded before the file is opened, so getOutputFiles names the path even when opening fails.
  m_limitFilePath = path;
  FILE* file = osl_file_open(path.c_str(), OSL_FILE_WRITE_UPDATE_BINARY);
  if (file == nullptr) {
    m_status = QOR_LIB_STATUS(16);
    return m_status;
  }
  uint8_t bytes[kLimitFileSize];
  // The inverse of the loop in errdup_read_limit: 261 is stored as 05 01 and six zeros, whatever
  // the byte order of the machine.
  for (unsigned i = 0; i < kLimitFileSize; ++i) bytes[i] = uint8_t(limit >> (8 * i));
  osl_file_write(bytes, 1, sizeof bytes, file);
  m_status = osl_file_finish(file, path.c_str());
  return m_status;
}

qor_status_t CliCmdErrDupGenFile::print(FILE*) {
  if (m_status == 0) applog_print_err("\nFile created successfully\n\n");
  return 0;
}

unsigned CliCmdErrDupGenFile::getOutputFiles(std::vector<CliNamedValue>& files) {
  files.clear();
  files.emplace_back(m_limitFilePath);
  files.back().value = 1;
  return unsigned(files.size());
}

}  // namespace QordexHandlers
