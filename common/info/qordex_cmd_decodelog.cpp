// "decodelog": every front-end log image found is decoded and judged by the
// library; each verdict goes into its own report file, named after the
// image and the drive's serial number. Archived input is unpacked into a
// fresh temporary folder and the reports are packed into an archive there.
#include "common/info/qordex_cmd_decodelog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli/osl_directory.h"
#include "cli/qordex_common.h"
#include "cli/qordex_tar.h"
#include "cmdlib/cmdlib_decodelog.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_file.h"
#include "osl/osl_folders.h"

#define QOR_STATUS_UNIT "qordex_devlogs"

namespace QordexHandlers {

using QordexCmdlib::DezOzuDecodeLog;

namespace {

constexpr char kFirstOfPair[] = "_0x01.bin";
constexpr char kSecondOfPair[] = "_0x20.bin";
constexpr char kImageEnd[] = ".bin";
constexpr size_t kMaxImages = 255;
const std::string kRule(74, '*');

bool isPairedModel(const std::string& model) { return model == "RQ43PH" || model == "RQ44PH"; }

// An image name: its first ".bin" ends it.
bool endsAtFirstBin(const std::string& name) {
  size_t at = name.find(kImageEnd);
  return at != std::string::npos && at + std::strlen(kImageEnd) == name.size();
}

// name with its first from replaced by to; empty when name has no from.
std::string partnerOf(const std::string& name, const char* from, const char* to) {
  size_t at = name.find(from);
  if (at == std::string::npos) return std::string();
  return name.substr(0, at) + to + name.substr(at + std::strlen(from));
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The library's verdict that the file is no front-end log at all.
bool isInvalidImage(qor_status_t status) {
  int code = qor_status_code(status);
  return code == 3 || code == 6 || code == 7;
}

// What stands at a path that is no log image: the system's error when
// nothing does, what it is when it is no regular file, else a file whose
// name does not end in ".bin".
std::string whatIsThere(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return osl_file_kind_reason(info.st_mode, false);
  return "a file whose name does not end in \".bin\"";
}

// Writes text to path through a file of its own beside it, renamed over path
// only once it is complete: a file already at path is replaced, never lost
// to a failed write.
bool writeWhole(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    ::close(fd);
    std::remove(temporary.c_str());
    return false;
  }
  bool written = std::fputs(text.c_str(), file) >= 0;
  written = std::fclose(file) == 0 && written;
  // mkstemp leaves the file to its owner alone; a report is an ordinary file.
  mode_t mask = umask(0);
  umask(mask);
  written = written && chmod(temporary.c_str(), 0666 & ~mask) == 0;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace

CliDecodeEntries handlers_group_fe_images(const std::vector<std::string>& names, const std::string& model) {
  CliDecodeEntries entries;
  std::set<std::string> present(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!isPairedModel(model)) {
      entries.emplace(name, std::string());
      continue;
    }
    std::string second = partnerOf(name, kFirstOfPair, kSecondOfPair);
    if (!second.empty() && present.count(second) != 0) {
      entries.emplace(name, second);
      continue;
    }
    std::string first = partnerOf(name, kSecondOfPair, kFirstOfPair);
    if (!first.empty() && present.count(first) != 0) continue;  // its pair's entry covers it
    entries.emplace(name, std::string());
  }
  return entries;
}

CliCmdDevDecodeLog::CliCmdDevDecodeLog(CliOptionMap& options) : CliCmdAsyncOp("decodelog:Decode log ", options) {}

qor_status_t CliCmdDevDecodeLog::checkArguments(const std::string& inPath, const std::string& outFile) {
  if (outFile.empty()) return 0;
  if (osl_file_is_file(inPath.c_str()) != 0) {
    applog_print_log("-inpath <file> is mandatory for -of option. Re-execute with -inpath <file>.\n");
    m_failureDetail = common_path_failure_text(inPath, whatIsThere(inPath) + ": -of takes one log file as input");
    return QOR_LIB_STATUS(198);
  }
  // The command line's own default for "od" is the empty text: only a
  // folder the operator named stands beside "-of".
  if (!getOption("od", "out_dir", "").empty()) {
    applog_print_log("-of and -od are provided. Provide either '-of' or '-od'.\n");
    return QOR_LIB_STATUS(198);
  }
  // Opened for appending, so that a file already there keeps its contents
  // until its new report is complete; only a regular file is taken, at once
  // (a FIFO would hold the run until a reader came). The open notes why it
  // failed, named after "File open failed".
  bool existed = osl_file_exists(outFile.c_str()) == 0;
  FILE* file = osl_file_open(outFile.c_str(), OSL_FILE_APPEND_TEXT);
  if (file == nullptr) {
    applog_print_log("Output file cannot be opened. Provide valid path for '-of'\n");
    return QOR_LIB_STATUS(16);
  }
  osl_file_close(file);
  if (!existed) std::remove(outFile.c_str());
  return 0;
}

qor_status_t CliCmdDevDecodeLog::findImages(std::string& inPath) {
  if (osl_file_is_dir(inPath.c_str()) == 0) {
    std::vector<std::string> names;
    if (qor_status_t status = osl_directory_list(inPath.c_str(), names); status != 0) return status;
    for (const std::string& name : names) {
      if (!endsAtFirstBin(name) || osl_file_is_file(joinPath(inPath, name).c_str()) != 0) continue;
      if (m_inputNames.size() == kMaxImages) {
        m_failureDetail = common_path_failure_text(
            inPath, "more than " + std::to_string(kMaxImages) + " log files (names ending in \".bin\") in this folder");
        return QOR_LIB_STATUS(4);
      }
      m_inputNames.push_back(name);
    }
    if (m_inputNames.empty()) {
      m_failureDetail =
          common_path_failure_text(inPath, "no log file (a regular file whose name ends in \".bin\") in this folder");
      return QOR_LIB_STATUS(28);
    }
    return 0;
  }
  if (!endsAtFirstBin(inPath)) {
    // An archive that could not be unpacked is named already, with its member.
    if (m_failureDetail.empty())
      m_failureDetail = common_path_failure_text(
          inPath, whatIsThere(inPath) + ": the input is a log file whose name ends in \".bin\", or a folder of them");
    return QOR_LIB_STATUS(3);
  }
  std::filesystem::path path(inPath);
  m_inputNames.push_back(path.filename().string());
  inPath = path.has_parent_path() ? path.parent_path().string() : ".";
  return 0;
}

void CliCmdDevDecodeLog::decodeEntry(Result& result, const std::string& partner, const std::string& inPath,
                                     const std::string& model, const std::string& reportFolder,
                                     const std::string& outFile, std::string& serial) {
  result.status = "Ongoing";
  std::string text = "\n" + kRule + "\nResult for input binary file : " + result.name + "\n" + kRule + "\n";
  std::string imagePath = joinPath(inPath, result.name);
  qor_status_t status = handlers_run_guarded("", QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    DezOzuDecodeLog decode(imagePath.c_str(), model);
    qor_status_t decoded = decode.execute();
    if (decoded == 0) {
      m_lastResult = decode.getResult();
      text += m_lastResult;
      decode.getSerialNumber(serial);
    }
    return decoded;
  });
  bool invalid = isInvalidImage(status);
  if (invalid) text += "\n" + result.name + " :: " + "Invalid Bin File\n\n";
  if (m_archive) {
    osl_file_remove(imagePath.c_str());
    if (!partner.empty()) osl_file_remove(joinPath(inPath, partner).c_str());
  }
  m_reportTexts.push_back(text);

  if (status == 0) {
    size_t cut = result.name.find(kFirstOfPair);
    if (cut == std::string::npos) cut = result.name.find(kImageEnd);
    if (cut == std::string::npos) {
      result.status = "Failed";
      result.reason = "Could not open output file";
    } else {
      // The serial number is the drive's text: made fit for a file name.
      std::string safeSerial = QordexCmdlib::QorDexGenCmd::getDeviceIdFName(serial);
      std::string report =
          !outFile.empty() ? outFile : joinPath(reportFolder, result.name.substr(0, cut) + "_" + safeSerial + ".txt");
      if (writeWhole(report, m_lastResult)) {
        m_reports.push_back(report);
      } else {
        applog_print_out_log("\nOutput file not created.\n");
        result.status = "Failed";
        result.reason = "Could not open output file";
        status = QOR_LIB_STATUS(16);
      }
    }
  }
  if (invalid) {
    // Not a front-end log: reported in its record, the run goes on.
    result.status = "Failed";
    result.reason = "Invalid bin file";
    if (m_firstInvalid == 0) m_firstInvalid = status;
    status = 0;
  }
  if (result.status == "Ongoing") result.status = "Completed";
  ++m_done;
  // Every entry counts: the first failure stays the command's status.
  if (status != 0 && m_status == 0) m_status = status;
}

qor_status_t CliCmdDevDecodeLog::packReports(const std::string& tempDir) {
  std::string root = std::filesystem::path(tempDir).parent_path().string();
  std::string archive = joinPath(root, std::filesystem::path(tempDir).filename().string() + ".tar");
  if (qor_status_t status = handlers_tar_create(tempDir, archive); status != 0) return status;
  m_outputFile = archive;
  return 0;
}

qor_status_t CliCmdDevDecodeLog::execute(bool) {
  std::string inPath = getOption("inpath", "inpath", ".");
  std::string model = getOption("model", "model", "");
  std::string outDir = getOption("od", "out_dir", ".");
  std::string outFile = getOption("of", "out_file", "");
  m_archive = isFlagSet("zip", "zip");
  std::string tempDir;
  m_status = handlers_run_guarded("", QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    if (qor_status_t status = checkArguments(inPath, outFile); status != 0) return status;
    if (m_archive) {
      m_total = 1;
      tempDir = osl_clib_make_temp_dir("decodelog");
      // An archive that cannot be unpacked stays the input and fails below;
      // the member that stopped it is named after the status.
      TarFailure failure;
      if (!tempDir.empty()) {
        if (handlers_tar_extract(inPath, tempDir, &failure) == 0)
          inPath = tempDir;
        else
          m_failureDetail = handlers_tar_failure_text(inPath, failure);
      }
    }
    if (qor_status_t status = findImages(inPath); status != 0) return status;
    CliDecodeEntries entries = handlers_group_fe_images(m_inputNames, model);
    for (const auto& entry : entries) m_results.push_back({entry.first, "Pending", ""});
    m_total += m_inputNames.size();
    m_done = 0;

    std::string serial;
    const std::string& reportFolder = m_archive ? tempDir : outDir;
    for (Result& result : m_results)
      decodeEntry(result, entries[result.name], inPath, model, reportFolder, outFile, serial);
    // Images that are no front-end log are listed and passed over; when no
    // image at all could be judged, the run has no result and fails with the
    // library's answer to the first one.
    if (m_reports.empty() && m_status == 0 && m_firstInvalid != 0) m_status = m_firstInvalid;

    if (m_archive && !m_reports.empty()) {
      qor_status_t packed = packReports(tempDir);
      if (packed != 0) return m_status != 0 ? m_status.load() : packed;
      ++m_done;
    }
    return m_status.load();
  });
  // The unpacked input and the reports now in the archive go; after a
  // failed packing the reports stay where they are.
  if (!tempDir.empty() && (m_reports.empty() || !m_outputFile.empty())) {
    std::error_code ignored;
    std::filesystem::remove_all(tempDir, ignored);
  }
  m_finished = true;
  return m_status;
}

qor_status_t CliCmdDevDecodeLog::getProgress(uint8_t& percent, int& state) {
  uint64_t total = m_total;
  percent = total == 0 ? 0 : uint8_t(m_done * 100 / total);
  state = m_finished ? CLI_PROGRESS_COMPLETED : CLI_PROGRESS_RUNNING;
  return 0;
}

qor_status_t CliCmdDevDecodeLog::print(FILE* destination) {
  qor_status_t printed = handlers_print_built(*this, getOutputFormat(), destination, QOR_LIB_STATUS(1), [&] {
    for (const std::string& text : m_reportTexts) applog_fprint(destination, "%s\n", text.c_str());
    return qor_status_t(0);
  });
  return m_status != 0 ? m_status.load() : printed;
}

qor_status_t CliCmdDevDecodeLog::buildOutput(CliContainerItem& container) {
  if (qor_status_t status = CliCmdAsyncOp::buildOutput(container); status != 0) return status;
  try {
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* nonDrive = nullptr;
    if (qor_status_t status = handlers_add_non_drive_item(root, nonDrive); status != 0) return status;
    CliObjectItem decodeLog("decodelog");
    CliArrayItem files("files");
    for (const Result& result : m_results) {
      CliObjectItem file("");
      qor_status_t status = file.addStr(result.name, "name");
      if (status == 0) status = file.addStr(result.status, "status");
      if (status == 0 && !result.reason.empty() && result.status == "Failed")
        status = file.addStr(result.reason, "failure_reason");
      if (status == 0) status = files.addItem(&file);
      if (status != 0) return status;
    }
    qor_status_t status = decodeLog.addItem(&files);
    if (status == 0) status = nonDrive->addItem(&decodeLog);
    return status != 0 ? status : root.copyChildrenTo(&container);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

unsigned CliCmdDevDecodeLog::getOutputFiles(std::vector<CliNamedValue>& files) {
  files.clear();
  files.emplace_back(m_outputFile);
  return 1;
}

}  // namespace QordexHandlers
