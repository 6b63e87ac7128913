// "logs internal": the maker's internal log of one mode, read and saved, or
// only its size; for the diagnostics also decoded into its sections.
#include "cli/qordex_common.h"
#include "common/info/qordex_cmd_logs.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_devlogs"

namespace QordexHandlers {

using DezozuDevlib::_QorInternalLogMode;
using DezozuDevlib::QorLogBuffer;
using QordexCmdlib::QorDexInternalLog;
using QordexCmdlib::QorDexInternalLogSize;

namespace {

// A mode's text (compared exactly), its number and the drive type it needs
// (OSL_DEV_UNDEF: any).
struct ModeRow {
  const char* text;
  uint32_t mode;
  osl_dev_type needs;
};

// Two texts share the number 255, so a number cannot be turned back into its text. That is why the
// lookup goes by text and the handler keeps the text for its messages.
constexpr ModeRow kModes[] = {
    {"DS", 1, OSL_DEV_SCSI},   {"DI", 2, OSL_DEV_SCSI},    {"CMD", 3, OSL_DEV_SCSI}, {"EDD", 4, OSL_DEV_SCSI},
    {"WLL", 5, OSL_DEV_SCSI},  {"DCS", 6, OSL_DEV_SCSI},   {"TLL", 7, OSL_DEV_SCSI}, {"II", 8, OSL_DEV_SCSI},
    {"ER", 9, OSL_DEV_UNDEF},  {"EV", 10, OSL_DEV_UNDEF},  {"FA", 11, OSL_DEV_UNDEF}, {"A1", 12, OSL_DEV_ATA},
    {"A2", 13, OSL_DEV_ATA},   {"A3", 14, OSL_DEV_ATA},    {"ALL", 255, OSL_DEV_SCSI}, {"RI", 255, OSL_DEV_SCSI},
};

// The row returned belongs to the static table, so the pointer stays valid for the whole run.
// Unknown or empty text gives null; "ds" does not match "DS".
const ModeRow* findMode(const std::string& text) {
  for (const ModeRow& row : kModes)
    if (text == row.text) return &row;
  return nullptr;
}

// Nothing is read from a drive of the wrong type.
qor_status_t checkApplicable(const ModeRow& row, osl_dev_type actual) {
  if (row.needs == OSL_DEV_UNDEF || row.needs == actual) return 0;
  applog_print_verbose("Mode '%s' not applicable on device.\n", row.text);
  return QOR_LIB_STATUS(35);
}

}  // namespace

CliCmdDevInternalLog::CliCmdDevInternalLog(CliOptionMap& options) : CliCmdDevLogs("internal:Internal Log", options) {}

// Checks the options first, then takes one of two paths on the drive: ask for the log's size, or
// read the log and dump and decode it as requested. The size path returns before a log is read, so
// it leaves the log, the dump name and the decoded parts empty.
qor_status_t CliCmdDevInternalLog::execute(bool) {
  bool sizeOnly = isFlagSet("ls", "logsize");
  bool hexFile = isFlagSet("dump", "dump");
  bool decipher = isFlagSet("dec", "decrypt");
  std::string folder = getOption("od", "out_dir", ".");
  bool decode = isFlagSet("km", "kelmora");
  m_binDump = isFlagSet("bin", "bin_dump");
  m_mode = getOption("mode", "mode", "");
  // All results are emptied before the first possible return, so a failed or different run cannot
  // show data from an earlier one.
  m_log.reset();
  m_logSize = 0;
  m_dumpFile.clear();
  m_decoded.clear();

  const ModeRow* row = findMode(m_mode);
  if (row == nullptr) {
    m_status = QOR_LIB_STATUS(35);
    common_report_arg_error(m_status, "mode", m_mode);
    return m_status;
  }
  m_status = getOptionU32(m_offset, "o", "offset", 10, 0xFFFFFFFF, 0, 0);
  // Parsed only if the offset was good, so an error in the offset is not overwritten.
  if (m_status == 0) m_status = getOptionU32(m_count, "c", "count", 10, 0xFFFFFFFF, 0, 0);
  if (m_status != 0) return m_status;
  auto mode = _QorInternalLogMode(row->mode);

  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    if (sizeOnly) {
      // The object has to exist before the mode can be checked, because it supplies the device
      // type. Only execute reads the size.
      QorDexInternalLogSize size(m_deviceId, mode, 0);
      handlers_log_cmd_dev_property(size);
      if (qor_status_t status = checkApplicable(*row, size.getDeviceType()); status != 0) return status;
      if (qor_status_t status = size.execute(); status != 0) return status;
      m_logSize = size.getLogSize();
      // The size is counted in different units: a value of 16 means 16 pages on an ATA drive and
      // 16 bytes on others.
      m_sizeUnit = size.getDeviceType() == OSL_DEV_ATA ? "pages" : "bytes";
      return qor_status_t(0);
    }
    QorDexInternalLog log(m_deviceId, mode, m_offset, m_count, decipher, folder, 0);
    handlers_log_cmd_dev_property(log);
    if (qor_status_t status = checkApplicable(*row, log.getDeviceType()); status != 0) return status;
    if (qor_status_t status = log.execute(); status != 0) return status;
    // What follows the read answers its own failure without a log message.
    try {
      if (isFlagSet("log", "log")) applog_dump_buffer(log.getLogBuffer());
      // The log object ends with this lambda, so print gets a buffer object of its own.
      m_log = std::make_unique<QorLogBuffer>(log.getLogBuffer());
      if (m_binDump || hexFile) {
        // If both dump kinds are requested, the binary one wins and no hex file is written. The
        // file name is kept only after the dump succeeded.
        if (qor_status_t dumped = m_binDump ? log.binDump(nullptr) : log.hexDump(nullptr); dumped != 0)
          return dumped;
        m_dumpFile = log.getDumpFileName();
      }
      if (!decode) return qor_status_t(0);
      std::string unused1, unused2, unused3;
      qor_status_t parsed = log.parseArea1Log(unused1, unused2, unused3, true);
      // Fetched before the parse status is returned, so a failed parse does not skip it. That
      // status still becomes the handler's, and getInternalLogData then refuses to hand the parts
      // out.
      log.getInternalLogData(m_decoded);
      return parsed;
    } catch (qor_status_t thrown) {
      return thrown;
    } catch (...) {
      return QOR_LIB_STATUS(1);
    }
  });
  m_sizeMode = sizeOnly;
  return m_status;
}

// After a failed run the caller's object is left untouched. After a good run without decoding it
// receives empty parts.
qor_status_t CliCmdDevInternalLog::getInternalLogData(QordexCmdlib::QorLogParts& out) {
  if (m_status != 0) return QOR_LIB_STATUS(1);
  out = m_decoded;
  return 0;
}

qor_status_t CliCmdDevInternalLog::print(FILE* destination) {
  if (m_status != 0) return 0;
  qor_status_t status = handlers_print_built(*this, m_outputFormat, destination, QOR_LIB_STATUS(1), [&] {
    return handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      if (m_sizeMode) {
        applog_print_out("\n[%s] Internal log (mode '%s') size: %u %s\n\n", m_deviceId.c_str(), m_mode.c_str(),
                         m_logSize, m_sizeUnit.c_str());
        return 0;
      }
      // "nohex" counts only together with a binary dump; otherwise the log is shown as hex
      // regardless.
      if (m_log != nullptr && !(m_binDump && isFlagSet("nohex", "nohex"))) m_log->hexDump(destination);
      if (m_binDump) applog_print_out("\nBinary dump file (mode '%s') : '%s'\n", m_mode.c_str(), m_dumpFile.c_str());
      return 0;
    });
  });
  // A print failure is stored in the handler status, while the call itself still returns 0.
  if (status != 0) m_status = status;
  return 0;
}

qor_status_t CliCmdDevInternalLog::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  return handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    CliRootItem root(kHandlersApplicationName);
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(root, m_deviceId, drive); status != 0) return status;
    CliObjectItem logData("Log data");
    qor_status_t status = 0;
    // A size other than 0 takes precedence over the log. "Count" is the length of the buffer that
    // was read, not the count that was requested.
    if (m_logSize != 0) {
      status = logData.addHex32(m_logSize, "Log size");
    } else if (m_log != nullptr) {
      status = logData.addHex32(m_offset, "Offset");
      if (status == 0) status = logData.addHex32(m_log->getLength(), "Count");
    }
    if (status == 0) status = drive->addItem(&logData);
    if (status != 0) return status;
    return root.copyChildrenTo(&container);
  });
}

unsigned CliCmdDevInternalLog::getOutputFiles(std::vector<CliNamedValue>& files) {
  files.clear();
  // One entry is reported even when no file was written; its name is then empty. The value is 1
  // for a binary dump and 0 otherwise.
  files.emplace_back(m_dumpFile);
  files.back().value = m_binDump ? 1 : 0;
  return 1;
}

}  // namespace QordexHandlers
