// "logs vendorlog": the command sequence log or the FIR dump of one drive,
// always saved as a binary file.
#include <memory>

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_vendorlog.h"
#include "common/info/qordex_cmd_logs.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_devlogs"

namespace QordexHandlers {

namespace {

constexpr unsigned short kLogNotAvailable = 201;  // "Requested log page not available"

}  // namespace

using QordexCmdlib::QorDexCslLog;
using QordexCmdlib::QorDexFirDumpLog;
using QordexCmdlib::QorDexVendorLog;

CliCmdDevVendorLog::CliCmdDevVendorLog(CliOptionMap& options) : CliCmdDevLogs("vendorlog:Vendor Log", options) {}

qor_status_t CliCmdDevVendorLog::execute(bool) {
  m_folder = getOption("od", "out_dir", ".");
  m_mode = getOption("mode", "mode", "");
  m_dumpFile.clear();
  if (m_mode != "CSL" && m_mode != "MFM") {
    m_status = QOR_LIB_STATUS(35);
    common_report_arg_error(m_status, "mode", m_mode);
    return m_status;
  }
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    std::unique_ptr<QorDexVendorLog> log;
    QorDexFirDumpLog* firDump = nullptr;
    if (m_mode == "CSL") {
      log = std::make_unique<QorDexCslLog>(m_deviceId, DezozuDevlib::QOR_VENDOR_LOG_CSL, m_folder, 0);
    } else {
      auto fir = std::make_unique<QorDexFirDumpLog>(m_deviceId, DezozuDevlib::QOR_VENDOR_LOG_FIR, m_folder, 0);
      firDump = fir.get();
      log = std::move(fir);
    }
    handlers_log_cmd_dev_property(*log);
    // Both logs are read on every drive type.
    if (qor_status_t status = log->execute(); status != 0) return status;
    // A log that gave nothing to save (a command sequence log of length 0, a
    // FIR dump without a target or on a drive without the command) is no
    // outcome: its file would hold nothing, or only the dump's header.
    bool collected = firDump != nullptr ? !firDump->targets().empty() : log->bufCount() != 0;
    if (!collected) return QOR_LIB_STATUS(kLogNotAvailable);
    if (isFlagSet("log", "log"))
      for (auto buffer = log->bufBegin(); buffer != log->bufEnd(); ++buffer) applog_dump_buffer(**buffer);
    if (qor_status_t dumped = log->binDump(nullptr); dumped != 0) return dumped;
    m_dumpFile = log->getDumpFileName();
    return qor_status_t(0);
  });
  return m_status;
}

qor_status_t CliCmdDevVendorLog::print(FILE* destination) {
  if (m_status != 0) return 0;
  return handlers_print_built(*this, getOutputFormat(), destination, QOR_LIB_STATUS(1), [&] {
    applog_print_out("\nBinary dump file (mode '%s') : '%s'\n", m_mode.c_str(), m_dumpFile.c_str());
    return qor_status_t(0);
  });
}

qor_status_t CliCmdDevVendorLog::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  try {
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(root, m_deviceId, drive); status != 0) return status;
    CliObjectItem logData("Log data");
    qor_status_t status = logData.addStr(m_dumpFile, "Binary dump file");
    if (status == 0) status = drive->addItem(&logData);
    return status != 0 ? status : root.copyChildrenTo(&container);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
