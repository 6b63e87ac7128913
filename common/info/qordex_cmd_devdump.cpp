// "devdump": one dump file per drive, drives one after another; the first
// dump may be decoded into a text file at once. "binview": a saved dump
// decoded into a text file.
#include "common/info/qordex_cmd_devdump.h"

#include "cmdlib/cmdlib_devdump.h"
#include "cmdlib/cmdlib_devdump_decode.h"
#include "cmdlib/cmdlib_devlist.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_file.h"
#include "osl/osl_folders.h"

#define QOR_STATUS_UNIT "qordex_devdump"

namespace QordexHandlers {

using QordexCmdlib::DezOzuDevDumpCollect;
using QordexCmdlib::DezOzuDevDumpDecode;
using QordexCmdlib::DezOzuDevList;

namespace {

// Progress: the drive list known, then the drives' share.
constexpr uint32_t kListedPercent = 25;
// Together with the 25 for the list this reaches 95; the last 5 come only when execute has
// finished its cleanup.
constexpr uint32_t kDrivesPercent = 70;
constexpr unsigned kDataDirSize = 512;

}  // namespace

CliCmdBinDumpCollect::CliCmdBinDumpCollect(CliOptionMap& options)
    : CliCmdAsyncOp("devdump:Drive Dump Collection", options) {}

CliCmdBinDumpCollect::~CliCmdBinDumpCollect() = default;

// The mark set here is what execute looks at between drives and before a decode; the drive loop
// ends at its next check, not at once.
int CliCmdBinDumpCollect::abort() {
  CliCmdAbort::abort();
  markAbortRequested();
  return CLI_ABORT_DONE;
}

std::unique_ptr<DezOzuDevDumpCollect> CliCmdBinDumpCollect::newCollector(const std::string& deviceId,
                                                                         const std::string& folder, bool withCsl,
                                                                         bool exclusive) {
  return std::make_unique<DezOzuDevDumpCollect>(deviceId, folder, withCsl, exclusive, 0);
}

qor_status_t CliCmdBinDumpCollect::listDevices(std::vector<std::string>& devices) {
  return handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    if (m_deviceId != "all") {
      // A single drive is not searched for: the list object is never executed and only supplies
      // the device id it holds for the given one.
      DezOzuDevList list(m_deviceId, OSL_DEV_UNDEF, 5);
      devices.push_back(list.getDeviceId());
      return qor_status_t(0);
    }
    DezOzuDevList list("", OSL_DEV_UNDEF, 5);
    qor_status_t status = list.execute();
    // A failed listing leaves devices empty, and its status keeps execute from entering the drive
    // loop.
    if (status == 0)
      for (auto record = list.devBegin(); record != list.devEnd(); ++record)
        devices.push_back(handlers_field_text(record->dev_id));
    return status;
  });
}

// A given folder must exist; without one the dumps go to the data folder.
qor_status_t CliCmdBinDumpCollect::settleFolder(std::string& folder) const {
  folder = getOption("od", "out_dir", "");
  // The folder is not created here; a path that is no folder ends the run with status 16 before a
  // drive is dumped.
  if (!folder.empty()) return osl_file_is_dir(folder.c_str()) == 0 ? 0 : QOR_OSL_STATUS(16);
  char dataDir[kDataDirSize] = {};
  qor_status_t status = osl_clib_get_data_dir(dataDir, sizeof dataDir);
  if (status == 0) folder = dataDir;
  return status;
}

// Dumps one drive and hands back the file's path. The collector lives only inside the guarded
// call, so its registration for aborting has to end there too.
qor_status_t CliCmdBinDumpCollect::collectOne(const std::string& deviceId, const std::string& folder, bool withCsl,
                                              bool exclusive, std::string& path) {
  return handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    std::unique_ptr<DezOzuDevDumpCollect> collector = newCollector(deviceId, folder, withCsl, exclusive);
    // Registered before execute starts, so that an abort request can find the running collector.
    setAbortCmd(collector.get());
    qor_status_t status = 0;
    try {
      status = collector->execute();
    } catch (...) {
      // The collector is destroyed as the exception leaves this function, so its pointer is
      // withdrawn first. The rethrow leaves it to the guarded run to deal with the failure.
      clearAbortCmd();
      throw;
    }
    clearAbortCmd();
    // Filled on success only; after a failure path stays as the caller passed it, which is empty
    // in execute.
    if (status == 0) path = collector->getDevDumpFile();
    return status;
  });
}

// Only the first successful dump is decoded. A decode never changes the
// run's status: a drive that failed before stays failed.
void CliCmdBinDumpCollect::decodeFirst(const std::string& path, std::string& outFile) {
  handlers_run_guarded("", QOR_LIB_STATUS(1), [&] {
    DezOzuDevDumpDecode decode(path, outFile);
    return decode.execute();
  });
  // The empty name is what keeps execute from decoding again. It is cleared after a failed decode
  // too, so the next drive's dump is not tried in its place.
  outFile.clear();
}

// Lists the drives, settles the folder, then dumps the drives in turn, going on past one that
// fails. m_status keeps the first failure, while m_results holds each attempted drive's own
// outcome.
qor_status_t CliCmdBinDumpCollect::execute(bool interactive) {
  bool exclusive = isFlagSet("x", "exclusive");
  std::string outFile = getOption("outfile", "outfile", "");
  bool withCsl = isFlagSet("CSL", "cmd_seq_log");
  std::vector<std::string> devices;
  m_status = listDevices(devices);
  m_progress = kListedPercent;
  std::string folder;
  if (m_status == 0) m_status = settleFolder(folder);

  if (m_status == 0 && !isAbortRequested()) {
    m_results.clear();
    m_succeeded = m_failed = 0;
    size_t n = devices.size();
    // Counted from 1 so that the progress formula below reaches its full share on the last drive.
    for (size_t i = 1; i <= n && !isAbortRequested(); ++i) {
      const std::string& deviceId = devices[i - 1];
      std::string path;
      qor_status_t status = collectOne(deviceId, folder, withCsl, exclusive, path);
      // Multiplied before dividing, as i / n alone would be 0 until the last drive. With four
      // drives, the second gives 25 + 70 * 2 / 4 = 60 and the fourth 95.
      m_progress = uint32_t(kListedPercent + kDrivesPercent * i / n);
      m_results.push_back({deviceId, status, status == 0 ? path : std::string()});
      if (status != 0) {
        if (interactive) applog_print_err("\n%s: Device binary dump collection failed on device.\n", deviceId.c_str());
        ++m_failed;
        // A later failure does not replace the first one.
        if (m_status == 0) m_status = status;
        continue;
      }
      if (interactive) applog_print_out("\n%s: Device binary dump file: '%s'.\n", deviceId.c_str(), path.c_str());
      ++m_succeeded;
      // An abort that came during the dump is checked again here, so that no decode is started
      // after it.
      if (!outFile.empty() && !isAbortRequested()) decodeFirst(path, outFile);
    }
  }

  // An abort replaces whatever status the run had with 130 and removes the dumps already written;
  // entries of failed drives have no path and are passed over.
  if (isAbortRequested()) {
    m_status = QOR_LIB_STATUS(130);
    for (const Result& result : m_results)
      if (!result.path.empty()) osl_file_remove(result.path.c_str());
    if (!outFile.empty()) osl_file_remove(outFile.c_str());
  }
  m_progress = 100;
  // Set last, because getProgress and buildOutput take it as the sign that the status and the
  // results are final.
  m_done = true;
  // One dumped drive is enough for a return of 0. If the first drive works and the second fails,
  // m_status still holds the failure, and getProgress reports the run as failed.
  return m_succeeded > 0 ? 0 : m_status.load();
}

qor_status_t CliCmdBinDumpCollect::getProgress(uint8_t& percent, int& state) {
  bool aborted = isAbortRequested();
  // Until execute is done, an abort request shows at once as aborted with 100 percent, even while
  // the current drive is still being worked on.
  if (!m_done) {
    state = aborted ? CLI_PROGRESS_ABORTED : CLI_PROGRESS_RUNNING;
    percent = uint8_t(aborted ? 100 : m_progress.load());
  } else if (m_status == 0) {
    state = CLI_PROGRESS_COMPLETED;
    percent = 100;
  } else {
    state = aborted ? CLI_PROGRESS_ABORTED : CLI_PROGRESS_FAILED;
    percent = uint8_t(aborted ? m_progress.load() : 100);
  }
  return 0;
}

// Drives are sorted into the two lists by their own status, not by m_status, so a mixed run prints
// both; a list without drives gets no heading.
qor_status_t CliCmdBinDumpCollect::print(FILE* destination) {
  return handlers_print_built(*this, getOutputFormat(), destination, QOR_LIB_STATUS(1), [&] {
    if (m_succeeded > 0) {
      applog_print_out("\nDevice binary dump collection was successful on devices:\n");
      for (const Result& result : m_results)
        if (result.status == 0) applog_print_out("%s\n", result.deviceId.c_str());
      applog_print_out("\n");
    }
    if (m_failed > 0) {
      applog_print_err("\nDevice binary dump collection failed on devices:\n");
      for (const Result& result : m_results)
        if (result.status != 0) applog_print_err("%s\n", result.deviceId.c_str());
      applog_print_out("\n");
    }
    return qor_status_t(0);
  });
}

qor_status_t CliCmdBinDumpCollect::buildOutput(CliContainerItem& container) {
  qor_status_t base = CliCmdAsyncOp::buildOutput(container);
  // Before the run is done only the base output is given, since m_results may still be growing.
  if (!m_done || base != 0) return base;
  try {
    CliRootItem root(kHandlersApplicationName);
    for (const Result& result : m_results) {
      CliContainerItem* drive = nullptr;
      qor_status_t status = handlers_add_drive_item(root, result.deviceId, drive);
      // A failed drive keeps its entry and gets an error item under it, so the output names every
      // drive that was tried.
      if (status == 0 && result.status != 0) status = handlers_add_error_item(*drive, result.status, result.deviceId);
      if (status != 0) return status;
    }
    CliItem* drives = root.findChild("drive");
    // No "drive" child is normal when no drive was tried, for instance after a failed listing;
    // with results present it is an error.
    if (drives == nullptr) return m_results.empty() ? 0 : QOR_LIB_STATUS(1);
    return container.addItem(drives);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// Gives one entry per result in the order of m_results; a failed drive's entry has an empty path,
// so the number returned is that of drives tried, not of files written.
unsigned CliCmdBinDumpCollect::getOutputFiles(std::vector<CliNamedValue>& files) {
  files.clear();
  for (const Result& result : m_results) {
    files.emplace_back(result.path);
    files.back().value = 1;
  }
  return unsigned(files.size());
}

CliCmdBinDumpExtract::CliCmdBinDumpExtract(CliOptionMap& options)
    : CliCmdSyncOp("binview:Binary Dump Extraction", options) {}

qor_status_t CliCmdBinDumpExtract::execute(bool) {
  // Both names are kept in members because print and buildOutput use them after this call.
  m_inFile = getOption("infile", "infile", "");
  m_outFile = getOption("outfile", "outfile", "");
  m_status = handlers_run_guarded("", QOR_LIB_STATUS(1), [&] {
    DezOzuDevDumpDecode decode(m_inFile, m_outFile);
    return decode.execute();
  });
  return m_status;
}

qor_status_t CliCmdBinDumpExtract::print(FILE* destination) {
  // A failed extraction prints nothing here and returns 0; its status was already returned by
  // execute.
  if (m_status != 0) return 0;
  return handlers_print_built(*this, getOutputFormat(), destination, QOR_LIB_STATUS(1), [&] {
    applog_print_err("\nBinary file '%s' extracted successfully as '%s'.\n\n", m_inFile.c_str(), m_outFile.c_str());
    return qor_status_t(0);
  });
}

qor_status_t CliCmdBinDumpExtract::buildOutput(CliContainerItem& container) {
  try {
    CliObjectItem extraction("Binary dump extraction");
    qor_status_t status = extraction.addStr(m_inFile, "Binary file");
    // Each step runs only if the one before succeeded, so the container is not touched when a name
    // could not be added.
    if (status == 0) status = extraction.addStr(m_outFile, "Extracted file");
    return status != 0 ? status : container.addItem(&extraction);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
