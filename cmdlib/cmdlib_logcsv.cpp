// CSV files of decoded logs.
#include "cmdlib/cmdlib_logcsv.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "osl/osl_file.h"
#include "osl/osl_path.h"

#define QOR_STATUS_UNIT "cmdlib_devlogs"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr unsigned kRows = 256;

// Error positions are shown as whole 64-bit words; the long-LBA counter is
// an ordinary number shown in hexadecimal.
bool isPositionItem(const std::string& name) {
  if (name.find("Error CHS") != std::string::npos) return true;
  return name.find("Error LBA") != std::string::npos && name.find("Error LBA (Long LBA)") == std::string::npos;
}

std::string csvName(const std::string& inputName, const std::string& partName) {
  return inputName + "-" + partName.substr(0, partName.find(' ')) + ".csv";
}

}  // namespace

void cmdlib_write_log_part(FILE* file, const _QorInternalLogDataTuple& part) {
  // An item whose id is not 0 belongs to the row ((id >> 16) - 1) mod 256:
  // several items that describe one record are written side by side.
  std::vector<std::vector<uint64_t>> rows(kRows);
  for (const _QorDataItem& item : part.items) {
    if (item.kind == QOR_ITEM_TEXT) {
      if (item.text.empty())
        osl_file_printf(file, "\n%s\n", item.name.c_str());
      else
        osl_file_printf(file, "%s,%s\n", item.name.c_str(), item.text.c_str());
    } else if (item.id != 0) {
      rows[((uint32_t(item.id) >> 16) - 1) % kRows].push_back(item.value);
    } else if (item.flags == 1) {
      osl_file_printf(file, isPositionItem(item.name) ? "%s,0x%016" PRIX64 "\n" : "%s,0x%" PRIX64 "\n",
                      item.name.c_str(), item.value);
    } else {
      osl_file_printf(file, "%s,%" PRId64 "\n", item.name.c_str(), int64_t(item.value));
    }
  }
  for (const std::vector<uint64_t>& row : rows) {
    if (row.empty()) continue;
    for (size_t i = 0; i < row.size(); ++i) osl_file_printf(file, i == 0 ? "%" PRIu64 : ",%" PRIu64, row[i]);
    osl_file_printf(file, "\n");
  }
}

qor_status_t cmdlib_write_log_csv(const std::string& inputPath, const std::string& folder,
                                  const QorDevGenData<_QorInternalLogDataTuple>& parts, QorLogFileMap& files) {
  char directory[512] = {};
  char name[256] = {};
  if (qor_status_t status = osl_file_split_path(inputPath.c_str(), directory, sizeof directory, name, sizeof name))
    return status;
  std::vector<std::string> written;
  std::vector<std::string> recorded;
  for (const _QorInternalLogDataTuple& part : parts.items) {
    std::string path = csvName(name, part.name);
    if (!folder.empty()) path = folder + "/" + path;
    FILE* file = osl_file_open(path.c_str(), OSL_FILE_WRITE_TEXT);  // reports a failure
    if (file == nullptr) {
      for (const std::string& done : written) osl_file_remove(done.c_str());
      for (const std::string& key : recorded) files.erase(key);
      return QOR_LIB_STATUS(16);
    }
    written.push_back(path);
    if (files.emplace(part.name, path).second) recorded.push_back(part.name);
    cmdlib_write_log_part(file, part);
    osl_file_close(file);
  }
  return 0;
}

}  // namespace QordexCmdlib
