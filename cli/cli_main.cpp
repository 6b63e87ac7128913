// The program's run driver.
#include "cli/cli_main.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/cli_backend.h"
#include "cli/cli_program_name.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "osl/osl_file.h"
#include "osl/osl_priv.h"

#define QOR_STATUS_UNIT "cli_main"

using CliFrontEndNs::CliFrontEnd;
using CliFrontEndNs::CliParamList;

namespace {

constexpr unsigned kUnsupportedDevice = 43;  // "Unsupported device type"
constexpr int kFileLevel = 3;
constexpr int kConsoleLevel = 2;
constexpr int kVerboseLevel = 6;

bool verboseTyped(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] != nullptr && (std::strcmp(argv[i], "-v") == 0 || std::strcmp(argv[i], "--verbose") == 0))
      return true;
  return false;
}

// A front end that could not be made or a command line that did not parse:
// the log holds the arguments and the report, the console the report and
// the status text.
uint32_t reportParseFailure(qor_status_t status, CliFrontEnd* frontEnd, bool parsed, bool hasVerbose, int argc,
                            char** argv) {
  uint32_t runResult = backend_run_result(status);
  // A path the parser refused is named after the status text; it is taken
  // now, before the log's own set-up can note a failure of its own.
  std::string failedPath;
  std::string failedReason;
  const bool pathFailed = osl_file_take_failure(failedPath, failedReason) && common_is_file_status(status);
  bool verbose = hasVerbose && verboseTyped(argc, argv);
  applog_init(verbose ? kVerboseLevel : kFileLevel, verbose ? kVerboseLevel : kConsoleLevel, "");
  _CliOutputFormat format = cli_typed_output_format(argc, argv);
  bool structured = QordexHandlers::handlers_is_structured_format(format);
  applog_set_trace_on_error(structured);
  uint64_t sessionId = backend_log_version(argc, argv);
  // A drive id the parser refused (an empty one, one too long to name a
  // drive) is explained as the back end explains one that names no drive.
  std::string detail;
  if (parsed) {
    std::string name;
    std::string value;
    frontEnd->getParseError(name, value);
    common_report_arg_error(status, name, value, frontEnd->getParseErrorTakes());
    if (qor_status_code(status) == kUnsupportedDevice && name == "devid") detail = backend_drive_id_problem(value, false);
  }
  // The document's detail names the refused path and why, as the console
  // does after the status text.
  if (pathFailed) common_note_refusal_reason(common_path_failure_text(failedPath, failedReason));
  // With structured output asked for, standard output holds the document
  // of the failure and nothing else.
  backend_report_result(runResult, sessionId, !structured);
  if (structured) backend_print_fallback_document(format, nullptr, status, detail);
  common_print_status(status);
  if (pathFailed) common_print_path_failure(failedPath, failedReason);
  if (!detail.empty()) applog_print_err_log("%s\n", detail.c_str());
  applog_close(runResult);
  return runResult;
}

}  // namespace

_CliOutputFormat cli_typed_output_format(int argc, const char* const* argv) {
  CliOptionMap options;
  for (int i = 1; i < argc; ++i) {
    // Any word may stand here, "--" and "---" too: a word of dashes only
    // names no option.
    std::string_view word = argv[i] != nullptr ? argv[i] : "";
    if (word.size() > 1 && word[0] == '-') options.emplace(common_without_dashes(word), "");
  }
  return QordexHandlers::handlers_output_format(options);
}

int cli_main(int argc, char** argv) {
  // Output that cannot be written (a closed pipe, a full disk) fails the run
  // with a status of its own instead of ending the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  applog_set_console(stdout, stderr);
  // When the drive setting could not be used, no drive is reachable and the
  // stand-in backend's answer says nothing about the user's rights: the run
  // reports the setting instead (backend_run).
  if (osl_host_status(nullptr) == 0 && osl_clib_check_admin() != 0) {
    applog_print_err(
        "You do not have sufficient privilege to perform this operation! Please run program as administrator.\n");
    return 1;
  }
  return cli_exit_status(cli_check_output(cli_run(argc, argv)));
}

uint32_t cli_check_output(uint32_t runResult) {
  bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (written || runResult != 0) return runResult;
  qor_status_t failed = QOR_LIB_STATUS(60);
  common_print_status(failed);
  return backend_run_result(failed);
}

int cli_exit_status(uint32_t runResult) {
  int status = int((runResult >> 8) & 0xFF);
  return status == 0 && (runResult & kRunFailedBit) != 0 ? 1 : status;
}

uint32_t cli_run(int argc, char** argv) {
  CliFrontEndNs::cli_set_program_name(argc > 0 ? argv[0] : "");
  std::string command;
  std::string subCommand;
  CliParamList parameters;
  bool hasVerbose = false;

  CliFrontEnd* created = nullptr;
  qor_status_t status = CliFrontEndNs::parser_create_front_end(&created);
  std::unique_ptr<CliFrontEnd> frontEnd(created);
  if (status != 0) {
    common_print_status(status);
    return reportParseFailure(status, nullptr, false, hasVerbose, argc, argv);
  }
  frontEnd->setConsole([](const std::string& text) { applog_print_out("%s", text.c_str()); });
  frontEnd->setValueTakes(backend_refused_value_takes);
  status = frontEnd->parse(argc, argv, command, subCommand, parameters, hasVerbose);
  if (status != 0) return reportParseFailure(status, frontEnd.get(), true, hasVerbose, argc, argv);

  bool help = false, usage = false, recursive = false, verbose = false, log = false, nolog = false;
  std::string logDir;
  cli_scan_global_options(parameters, help, usage, recursive, verbose, log, nolog, logDir);
  if (help) {
    frontEnd->showHelp(command, subCommand, usage, recursive);
    // The usage page stands in for a command whose required arguments are
    // missing: a script that left out the drive id must see a failure.
    if (!usage || command.empty()) return 0;
    qor_status_t missing = QOR_PARSER_STATUS(30);
    common_print_status(missing);
    return backend_run_result(missing);
  }
  bool verboseLevels = hasVerbose && verbose;
  if (!nolog) {
    // A run without a log file goes on.
    applog_init(verboseLevels ? kVerboseLevel : kFileLevel, verboseLevels ? kVerboseLevel : kConsoleLevel, logDir);
    if (log) applog_keep_log();
    applog_set_trace_on_error(QordexHandlers::handlers_is_structured_format(
        QordexHandlers::handlers_output_format(backend_option_map(parameters))));
  }
  uint32_t runResult = cli_run_backend(command, subCommand, parameters);
  if (!nolog) applog_close(runResult);
  return runResult;
}

void cli_scan_global_options(const CliParamList& parameters, bool& help, bool& usage, bool& recursive,
                             bool& verbose, bool& log, bool& nolog, std::string& logDir) {
  for (size_t i = 0; i < parameters.size(); ++i) {
    const std::string& name = parameters[i].name;
    if (name == "h" || name == "help") {
      help = true;
      if (i + 1 < parameters.size()) {
        const std::string& next = parameters[i + 1].name;
        if (next == "g" || next == "usage") usage = true;
        if (next == "recursive") recursive = true;
      }
      return;
    }
    if (name == "v" || name == "verbose") verbose = true;
    if (name == "log") log = true;
    if (name == "nolog") nolog = true;
    if (name == "logdir") logDir = parameters[i].value;
  }
}

uint32_t cli_run_backend(const std::string& command, const std::string& subCommand,
                         const CliParamList& parameters) {
  uint32_t runResult = 0;
  uint64_t* session = nullptr;
  qor_status_t caught = 0;
  try {
    session = backend_init();
    runResult = backend_run(session, command, subCommand, parameters);
  } catch (qor_status_t status) {
    caught = status;
  } catch (...) {
    caught = QOR_LIB_STATUS(1);
  }
  // The back end is shut down on every path; the run deleted its handler.
  if (session != nullptr) backend_deinit(session);
  if (caught != 0) {
    _CliOutputFormat format = QordexHandlers::handlers_output_format(backend_option_map(parameters));
    if (QordexHandlers::handlers_is_structured_format(format)) backend_print_fallback_document(format, nullptr, caught);
    common_print_status(caught);
    runResult = backend_run_result(caught);
  }
  return runResult;
}
