// CSV files of decoded logs.
#include "cmdlib/cmdlib_logcsv.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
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
bool isPositionItem(std::string_view name) {
  if (name.find("Error CHS") != std::string_view::npos) return true;
  return name.find("Error LBA") != std::string_view::npos &&
         name.find("Error LBA (Long LBA)") == std::string_view::npos;
}

std::string csvName(const std::string& inputName, const std::string& partName) {
  return inputName + "-" + partName.substr(0, partName.find(' ')) + ".csv";
}

// The lines of a part, put together in a buffer and written in pieces of
// many lines: a workload part has millions of items, and a formatted write
// per item costs more than decoding it.
class CsvWriter {
 public:
  explicit CsvWriter(FILE* file) : file_(file) {}
  ~CsvWriter() { flush(); }
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  CsvWriter& text(std::string_view text) {
    text_.append(text);
    return *this;
  }
  CsvWriter& decimal(uint64_t value) { return number(value, 10, 0); }
  CsvWriter& signedDecimal(int64_t value) {
    if (value < 0) text_.append(1, '-');
    return decimal(value < 0 ? 0 - uint64_t(value) : uint64_t(value));
  }
  // Upper-case hexadecimal, at least digits long.
  CsvWriter& hex(uint64_t value, unsigned digits = 0) { return number(value, 16, digits); }
  void endLine() {
    text_.append(1, '\n');
    if (text_.size() >= kFlushAt) flush();
  }

 private:
  static constexpr size_t kFlushAt = 65536;

  CsvWriter& number(uint64_t value, unsigned base, unsigned digits) {
    char out[20];
    auto [end, error] = std::to_chars(out, out + sizeof out, value, int(base));
    (void)error;  // 20 digits at the most
    size_t count = size_t(end - out);
    if (count < digits) text_.append(digits - count, '0');
    for (char* c = out; c != end; ++c) text_.append(1, base == 16 ? char(std::toupper((unsigned char)*c)) : *c);
    return *this;
  }
  void flush() {
    if (!text_.empty()) osl_file_write(text_.data(), 1, text_.size(), file_);
    text_.clear();
  }

  FILE* file_;
  std::string text_;
};

}  // namespace

void cmdlib_write_log_part(FILE* file, const _QorInternalLogDataTuple& part) {
  if (file == nullptr) return;
  // An item whose id is not 0 belongs to the row ((id >> 16) - 1) mod 256:
  // several items that describe one record are written side by side.
  std::vector<std::vector<uint64_t>> rows(kRows);
  CsvWriter csv(file);
  for (const _QorDataItem& item : part.items) {
    if (item.kind == QOR_ITEM_TEXT) {
      if (item.text.empty())
        csv.text("\n").text(item.name).endLine();
      else
        csv.text(item.name).text(",").text(item.text).endLine();
    } else if (item.id != 0) {
      rows[((uint32_t(item.id) >> 16) - 1) % kRows].push_back(item.value);
    } else if (item.flags == 1) {
      csv.text(item.name).text(",0x").hex(item.value, isPositionItem(item.name) ? 16 : 0).endLine();
    } else {
      csv.text(item.name).text(",").signedDecimal(int64_t(item.value)).endLine();
    }
  }
  for (const std::vector<uint64_t>& row : rows) {
    if (row.empty()) continue;
    for (size_t i = 0; i < row.size(); ++i) (i == 0 ? csv : csv.text(",")).decimal(row[i]);
    csv.endLine();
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
    // A set of files of which one is missing or cut is no set: every file
    // already written goes with it.
    auto undo = [&](qor_status_t status) {
      for (const std::string& done : written) osl_file_remove(done.c_str());
      for (const std::string& key : recorded) files.erase(key);
      return status;
    };
    FILE* file = osl_file_open(path.c_str(), OSL_FILE_WRITE_TEXT);  // reports a failure
    if (file == nullptr) return undo(QOR_LIB_STATUS(16));
    cmdlib_write_log_part(file, part);
    if (qor_status_t status = osl_file_finish(file, path.c_str())) return undo(status);
    written.push_back(path);
    if (files.emplace(part.name, path).second) recorded.push_back(part.name);
  }
  return 0;
}

}  // namespace QordexCmdlib
