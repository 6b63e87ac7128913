// "logview": a saved internal log or device dump decoded without a drive.
#include "common/info/qordex_cmd_logview.h"

#include "cmdlib/cmdlib_parselogs.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_devlogs"

namespace QordexHandlers {

using QordexCmdlib::QorDexParseLogs;

CliCmdParseInternalLog::CliCmdParseInternalLog(CliOptionMap& options)
    : CliCmdSyncOp("logview:Decode Internal Log", options) {}

DezozuDevlib::_QorLogParseTestType CliCmdParseInternalLog::testTypeOf(const std::string& text) {
  // The comparison is case sensitive, so "logdiag" or no text at all selects the full parse.
  return text == "LOGDIAG" ? DezozuDevlib::QOR_LOG_PARSE_DIAGNOSTICS : DezozuDevlib::QOR_LOG_PARSE_ALL;
}

qor_status_t CliCmdParseInternalLog::execute(bool) {
  std::string inFile = getOption("infile", "infile", "");
  std::string model = getOption("model", "model", "");
  std::string folder = getOption("od", "out_dir", ".");
  bool noDecipher = isFlagSet("nd", "no_decrypt");
  bool noFiles = isFlagSet("nof", "no_outfile");
  bool noDump = isFlagSet("nod", "no_devdump");
  std::string testType = getOption("testtype", "testtype", "");
  // Cleared before the run, so that a failed one leaves no files or sections of an earlier run
  // behind.
  m_files.clear();
  m_decoded.clear();
  m_status = handlers_run_guarded("", QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    // The options say what to leave out while the parser is told what to do, hence the negations.
    QorDexParseLogs parse(inFile, model, folder, !noDecipher, !noFiles, !noDump);
    parse.setTestType(testTypeOf(testType));
    qor_status_t status = parse.execute();
    if (status != 0) return status;
    // With file output off the list stays empty, and print then has nothing to name.
    if (!noFiles) parse.getFiles(m_files);
    parse.takeParsedLogData(m_decoded);
    return qor_status_t(0);
  });
  return m_status;
}

qor_status_t CliCmdParseInternalLog::getParsedLogData(QordexCmdlib::QorLogParts& out) {
  // Any failure of the run comes out as library status 1; the actual status stays in m_status.
  if (m_status != 0) return QOR_LIB_STATUS(1);
  out = m_decoded;
  return 0;
}

qor_status_t CliCmdParseInternalLog::print(FILE* destination) {
  if (m_status != 0) return m_status;
  return handlers_print_built(*this, getOutputFormat(), destination, QOR_LIB_STATUS(1), [&] {
    if (m_files.empty()) return qor_status_t(0);
    applog_print_out("Parsed internal log files\n");
    // Lines come sorted by kind, the key of the map. A kind longer than 40 characters is not cut
    // but pushes its path to the right.
    for (const auto& [kind, path] : m_files) applog_print_out("     %-40s:  %s\n", kind.c_str(), path.c_str());
    return qor_status_t(0);
  });
}

qor_status_t CliCmdParseInternalLog::buildOutput(CliContainerItem& container) {
  // A thrown qor_status_t is returned as it is; any other exception, such as a failed allocation,
  // becomes library status 1.
  try {
    CliObjectItem parsed("Parsed internal log");
    for (const auto& [kind, path] : m_files)
      if (qor_status_t status = parsed.addCStr(path.c_str(), kind); status != 0) return status;
    return container.addItem(&parsed);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
