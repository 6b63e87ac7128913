// The back end run: option map, registry key, configuration file, the
// handler's calling order, the run result and its report.
#include "cli/cli_backend.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "cli/cli_cmdlib_link.h"
#include "cli/cli_drive_events.h"
#include "cli/cli_multidrive.h"
#include "cli/cli_registry.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cli/qordex_conf.h"
#include "cli/qordex_version.h"
#include "devlib/qorlib_drive_record.h"
#include "devlib/qorlib_intlog_snapshots.h"
#include "osl/osl_file.h"
#include "osl/osl_file_map.h"
#include "osl/osl_priv.h"
#include "osl/osl_process.h"
#include "osl/osl_system.h"
#include "osl/osl_text.h"
#include "osl/osl_time.h"
#include "querylib/qor_gen_query.h"

#define QOR_STATUS_UNIT "cli_backend"

using QordexHandlers::CliCmdHandler;

namespace {

constexpr uint32_t kRunFailureBits = 0x800000;
constexpr unsigned kCommandFailed = 1;  // "Command completed with an error"
constexpr unsigned kUnsupportedDevice = 43;
constexpr unsigned kLockedByOther = 166;      // "Device operation is exclusively locked by other command"
constexpr unsigned kForcedLockByOther = 170;
constexpr char kApplicationName[] = "Tarvello";

// The back end's process-wide state: the session cell, the started flag and
// the current-handler cell. The cell is published and withdrawn under
// g_cellLock, which the signal watcher holds while it aborts a handler.
std::unique_ptr<uint64_t> g_session;
bool g_started = false;
std::mutex g_cellLock;
CliHandlerCell* g_cell = nullptr;

// The handler of the published cell; main thread only (it alone deletes).
CliCmdHandler* currentHandler() {
  std::lock_guard<std::mutex> lock(g_cellLock);
  return g_cell != nullptr ? g_cell->handler : nullptr;
}

// Owns the cell of one run: publishes it for the signal watcher and, however
// the run ends, withdraws it before the handler is deleted.
class PublishedCell {
 public:
  explicit PublishedCell(std::unique_ptr<CliHandlerCell> cell) : m_cell(std::move(cell)) {
    std::lock_guard<std::mutex> lock(g_cellLock);
    g_cell = m_cell.get();
  }
  ~PublishedCell() { release(); }
  PublishedCell(const PublishedCell&) = delete;
  PublishedCell& operator=(const PublishedCell&) = delete;

  bool exists() const { return m_cell != nullptr; }
  void release() {
    if (!m_cell) return;
    {
      std::lock_guard<std::mutex> lock(g_cellLock);
      g_cell = nullptr;
    }
    backend_delete_handler(m_cell.get());
    m_cell.reset();
  }

 private:
  std::unique_ptr<CliHandlerCell> m_cell;
};

// Whether the command of key takes one drive id only (no "all", no group,
// no list).
bool takesOneDrive(const std::string& key) {
  const CliCmdRegEntry* entry = backend_find_entry(key);
  return entry != nullptr && entry->settings.runKind == CLI_RUN_SINGLE;
}

// The explanation of a run that failed as an unsupported device, from the
// options it was given.
std::string explainFailure(qor_status_t final, const CliOptionMap& options, bool oneDrive) {
  if (qor_status_code(final) != kUnsupportedDevice) return {};
  auto typed = options.find("devid");
  return typed == options.end() ? std::string() : backend_drive_id_problem(typed->second, oneDrive);
}

// A drive whose lock another process holds: the operator is told which
// process it is (its id and command line, a password in it masked), so that
// it can be waited for or stopped. Nothing when it has let go meanwhile.
void reportLockHolder(const CliOptionMap& options) {
  auto typed = options.find("devid");
  if (typed == options.end()) return;
  uint32_t pid = 0;
  if (cli_cmdlib_link().lockHolder(QordexHandlers::handlers_device_id(typed->second), pid) == 0 || pid == 0) return;
  std::vector<std::string> args;
  std::string command = osl_clib_get_process_args(pid, args) == 0 ? backend_argument_text(args) : "?";
  applog_print_err_log("The drive is held by process %u: %s\n", unsigned(pid), command.c_str());
}

void logVersionLine() {
  const auto& v = QordexHandlers::kCliProductVersion;
  applog_print_verbose("Version '%s-%02d.%s.%04d'\n", v.configCode, int(v.major), v.minor, int(v.hotfix));
}

std::string registryKey(const std::string& command, const std::string& subCommand) {
  return subCommand.empty() ? command : command + ":" + subCommand;
}

std::string configurationPath(const CliFrontEndNs::CliParamList& parameters) {
  std::string path;
  for (const auto& p : parameters)
    if (p.name == "conf" || p.text == "conf-file" || p.text == "--conf_file") path = p.value;
  return path;
}

bool hasParameter(const CliFrontEndNs::CliParamList& parameters, const char* name) {
  for (const auto& p : parameters)
    if (p.name == name) return true;
  return false;
}

// The configuration conversion and the handler's own reading of it. A
// handler that refuses its configuration records that in its status; a
// text that is no JSON is also named, with where it fails.
void applyConfiguration(CliCmdHandler& handler, const DezozuDevlib::QorBuffer& buffer, const std::string& path) {
  CliRootItem root(kApplicationName);
  std::string why;
  if (handlers_apply_conf(handler, root, buffer, &why) == 0)
    handler.applyConfig(root);
  else if (!why.empty())
    applog_print_err_log("Error: %s: %s\n", common_shown_word(path, kCommonShownPathChars).c_str(), why.c_str());
}

// With structured output standard output carries one document and nothing
// else. The handler prints into memory first; printed tells whether it wrote
// anything, which then goes to standard output whole.
qor_status_t printCaptured(bool& printed) {
  CliCmdHandler* handler = currentHandler();
  char* text = nullptr;
  size_t length = 0;
  FILE* memory = handler != nullptr ? open_memstream(&text, &length) : nullptr;
  if (memory == nullptr) {
    printed = true;  // nothing can be told: the handler prints as usual
    return backend_handler_print();
  }
  qor_status_t status = 1;
  QordexHandlers::cli_drive_events_set_document_stream(memory);
  try {
    status = handler->print(memory);
  } catch (...) {
    QordexHandlers::cli_drive_events_set_document_stream(nullptr);
    std::fclose(memory);
    std::free(text);
    throw;
  }
  QordexHandlers::cli_drive_events_set_document_stream(nullptr);
  std::fclose(memory);
  printed = length != 0;
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
  std::free(text);
  return status;
}

}  // namespace

std::string backend_drive_id_problem(const std::string& typed, bool oneDrive) {
  std::string id = QordexHandlers::handlers_device_id(typed);
  if (id.empty()) return "An empty drive id names no drive.";
  bool group = id == "all" || strcasecmp(id.c_str(), "SATA") == 0 || strcasecmp(id.c_str(), "SAS") == 0;
  bool list = id.find(',') != std::string::npos;
  if (group || list) {
    if (!oneDrive) return {};
    // Appended piece by piece: a literal before a temporary string makes
    // GCC 12 warn (-Wrestrict) about the insert it inlines.
    std::string problem = "'";
    problem += common_shown_word(typed);
    problem += "' names ";
    problem += list ? "a list of drives" : "a group of drives";
    problem += ": this command takes one drive id.";
    return problem;
  }
  const std::string missing = "No drive '" + common_shown_word(id) + "' is attached to this host";
  // The host lists its drives as PHYSICALDRIVE0, 1, ...: a number written
  // with a leading zero names none of them, though the device may open.
  std::string number = osl_trimmed(typed, " ");
  bool leadingZero = number.size() > 1 && number[0] == '0' &&
                     number.find_first_not_of("0123456789") == std::string::npos;
  if (leadingZero) return missing + " (drive numbers have no leading zeros).";
  osl_bus_type bus = OSL_BUS_UNDEF;
  osl_dev_type dev = OSL_DEV_UNDEF;
  if (qor_status_code(cli_cmdlib_link().busDevType(id, bus, dev, false)) != kUnsupportedDevice) return {};
  return missing + ".";
}

void backend_print_fallback_document(_CliOutputFormat format, CliCmdHandler* handler, qor_status_t final,
                                     const std::string& detail) {
  CliRootItem root(kApplicationName);
  try {
    if (handler != nullptr) handler->buildOutput(root);
  } catch (...) {
    root.clear();
  }
  // An argument refusal that ended the run is told as the console told it.
  const std::string refusal = common_take_refusal_detail();
  if (final != 0 && root.findChild("Error") == nullptr) {
    char message[256] = {};
    qor_get_status_msg(final, message, sizeof message);
    root.addStr(message, "Error");
    if (!detail.empty() || !refusal.empty()) root.addStr(detail.empty() ? refusal : detail, "Error detail");
  }
  try {
    CliFormatterOutput(format).print(root, stdout);
    std::fflush(stdout);
  } catch (...) {
  }
}

namespace {

// The handler's part of the run, from its own status to print. Answers the
// final status and sets the run result. A failed run with structured output
// that printed no document gets the failure document.
qor_status_t runHandler(uint32_t& runResult, _CliOutputFormat format, const CliOptionMap& options,
                        bool oneDrive) {
  bool structured = QordexHandlers::handlers_is_structured_format(format);
  bool printedSomething = false;
  qor_status_t final = backend_handler_status();
  if (final == 0) {
    qor_status_t executed = backend_handler_execute();
    qor_status_t printed = structured ? printCaptured(printedSomething) : backend_handler_print();
    final = executed != 0 ? executed : printed != 0 ? printed : backend_handler_status();
    if (final == 0) {
      runResult = 0;
      return 0;
    }
    runResult = backend_handler_exit_code();
    // A handler's exit code follows its own status; a failed execute or
    // print must still fail the run unless the handler reports something.
    if ((executed != 0 || printed != 0) && runResult == 0) runResult = backend_run_result(final);
  } else {
    runResult = backend_handler_exit_code();
  }
  if (structured && !printedSomething)
    backend_print_fallback_document(format, currentHandler(), final, explainFailure(final, options, oneDrive));
  return final;
}

}  // namespace

uint32_t backend_run_result(qor_status_t status) {
  return (uint32_t(qor_status_code(status)) | kRunFailureBits) << 8;
}

uint64_t* backend_init() {
  if (!g_session) g_session = std::make_unique<uint64_t>(0);
  if (g_started) throw QOR_LIB_STATUS(33);
  backend_init_cli_log_path();
  backend_install_signal_handlers();
  QordexHandlers::cli_drive_events_start();
  DezozuDevlib::qorlib_drive_record_new_run();
  DezozuDevlib::qorlib_intlog_snapshots_new_run();
  g_started = true;
  QordexQuerylib::QorGenQuery::init_libs();
  return g_session.get();
}

qor_status_t backend_deinit(uint64_t* sessionCell) {
  if (sessionCell != g_session.get()) return QOR_LIB_STATUS(34);
  g_started = false;
  qor_status_t result = g_session ? 0 : QOR_LIB_STATUS(2);
  g_session.reset();
  backend_reset_signal_handlers();
  QordexHandlers::cli_drive_events_stop();
  QordexQuerylib::QorGenQuery::deinit_libs();
  return result;
}

CliOptionMap backend_option_map(const CliFrontEndNs::CliParamList& parameters) {
  CliOptionMap options;
  std::string defaulted;
  for (const auto& p : parameters) {
    // The first occurrence stays.
    if (!options.emplace(p.name, p.value).second || !p.defaulted) continue;
    defaulted += (defaulted.empty() ? "" : ",") + p.name;
  }
  if (!defaulted.empty()) options.emplace(kCliDefaultedOptions, defaulted);
  return options;
}

std::string backend_refused_value_takes(const std::string& command, const std::string& subCommand,
                                        const CliFrontEndNs::CliParamList& before,
                                        const CliFrontEndNs::CliParamDef& def) {
  backend_register_commands();
  const CliCmdRegEntry* entry = backend_find_entry(registryKey(command, subCommand));
  if (entry == nullptr || entry->valueTakes == nullptr) return {};
  return entry->valueTakes(backend_option_map(before), def.v_name.empty() ? def.name : def.v_name);
}

uint32_t backend_run(uint64_t* sessionCell, const std::string& command, const std::string& subCommand,
                     const CliFrontEndNs::CliParamList& parameters) {
  logVersionLine();
  CliOptionMap options = backend_option_map(parameters);
  bool nolog = hasParameter(parameters, "nolog");
  std::string confPath = configurationPath(parameters);
  std::string key = registryKey(command, subCommand);
  bool oneDrive = false;
  if (!nolog) backend_make_command_line(sessionCell, command, subCommand, parameters);

  // A failed path or an argument refusal noted before the command runs is
  // not the command's.
  std::string stalePath;
  std::string staleReason;
  osl_file_take_failure(stalePath, staleReason);
  common_take_refusal_detail();
  DezozuDevlib::QorBuffer conf;
  qor_status_t final = backend_check_host();
  if (final == 0 && !confPath.empty()) final = backend_read_conf_file(confPath, conf);
  uint32_t runResult = 0;
  std::unique_ptr<PublishedCell> cell;
  if (final == 0) {
    auto created = std::make_unique<CliHandlerCell>();
    try {
      backend_create_handler(created.get(), key, options);
      oneDrive = takesOneDrive(key);
    } catch (...) {
      backend_clear_registry();
      throw;
    }
    cell = std::make_unique<PublishedCell>(std::move(created));
    final = backend_handler_validate();
    if (final != 0) cell->release();
  }
  _CliOutputFormat format = QordexHandlers::handlers_output_format(options);
  if (final != 0) {
    runResult = backend_run_result(final);  // no handler is left
    if (QordexHandlers::handlers_is_structured_format(format))
      backend_print_fallback_document(format, nullptr, final, explainFailure(final, options, oneDrive));
  } else {
    if (conf.getLength() != 0) applyConfiguration(*currentHandler(), conf, confPath);
    final = runHandler(runResult, format, options, oneDrive);
    // An answer that did not reach its reader is no success.
    if (final == 0 && std::ferror(stdout)) {
      final = QOR_LIB_STATUS(60);
      runResult = backend_run_result(final);
    }
  }

  // What the drives did to the run's commands and no output has shown yet.
  QordexHandlers::cli_drive_events_print_rest();
  if (!nolog) {
    bool toConsole = cell && cell->exists() ? backend_handler_is_plain_output() : !backend_is_structured_output(options);
    backend_report_result(runResult, *sessionCell, toConsole);
  }
  if ((runResult & (kRunStatusTextBit | kRunFailedBit)) != 0) {
    // The status that by itself says nothing of why names the drives' states
    // that refused the run's commands.
    const std::string reasons =
        qor_status_code(final) == kCommandFailed ? QordexHandlers::cli_drive_events_refusal_reasons() : "";
    if (reasons.empty())
      common_print_status(final);
    else
      applog_print_err_log("%s (%s)\n", common_status_text(final).c_str(), reasons.c_str());
    // A status about a file is followed by the file it failed on, and why;
    // a handler's own account of its failure follows its status the same way.
    if (common_is_file_status(final)) common_print_failed_path();
    if (CliCmdHandler* handler = currentHandler(); handler != nullptr && !handler->getFailureDetail().empty())
      applog_print_err_log("%s\n", handler->getFailureDetail().c_str());
  }
  if (std::string problem = explainFailure(final, options, oneDrive); !problem.empty())
    applog_print_err_log("%s\n", problem.c_str());
  if (qor_status_code(final) == kLockedByOther || qor_status_code(final) == kForcedLockByOther)
    reportLockHolder(options);
  return runResult;
}

CliHandlerCell* backend_create_handler(CliHandlerCell* cell, const std::string& key, CliOptionMap& options) {
  cell->handler = nullptr;
  backend_register_commands();
  const CliCmdRegEntry* entry = backend_find_entry(key);
  if (entry == nullptr) return cell;
  switch (entry->settings.runKind) {
    case CLI_RUN_SINGLE:
      if (CliCmdFactory factory = backend_find_factory(key); factory != nullptr) cell->handler = factory(options);
      break;
    case CLI_RUN_SEQUENTIAL:
      cell->handler = new CliBackEndNs::CliCmdMultiDriveSequential(options, key, entry->settings);
      break;
    case CLI_RUN_PARALLEL:
      cell->handler = new CliBackEndNs::CliCmdMultiDriveParallel(options, key, entry->settings);
      break;
    default:
      throw QOR_PARSER_STATUS(25);
  }
  if (cell->handler == nullptr) {
    applog_print_log("Handler not found for command: '%s'\n", key.c_str());
    throw QOR_PARSER_STATUS(26);
  }
  return cell;
}

void backend_delete_handler(CliHandlerCell* cell) {
  delete cell->handler;
  cell->handler = nullptr;
  backend_clear_registry();
}

qor_status_t backend_read_conf_file(const std::string& path, DezozuDevlib::QorBuffer& buffer) {
  if (qor_status_t status = osl_file_is_file(path.c_str()); status != 0) return status;
  uint64_t size = 0;
  if (osl_file_get_size(path.c_str(), &size) != 0) return QOR_LIB_STATUS(16);
  if (size == 0) return QOR_LIB_STATUS(4);
  if (size >= UINT_MAX) return QOR_LIB_STATUS(8);
  osl_file_mapping mapping{};
  if (qor_status_t status = osl_file_map_open(path.c_str(), &mapping); status != 0) return status;
  unsigned length = unsigned(mapping.size);
  qor_status_t status = buffer.resize(length + 1);
  if (status == 0) status = buffer.copyData(static_cast<const unsigned char*>(mapping.view), length, 0);
  osl_file_map_close(&mapping);
  return status;
}

qor_status_t backend_check_host() {
  std::string reason;
  qor_status_t status = osl_host_status(&reason);
  if (status != 0) applog_print_err_log("Error: %s\n", osl_log_safe(reason).c_str());
  return status;
}

bool backend_is_structured_output(const CliOptionMap& options) {
  for (const char* name : {"xml", "j", "json", "t", "terse"}) {
    auto found = options.find(name);
    if (found != options.end()) return QordexHandlers::handlers_is_set_value(found->second);
  }
  return false;
}

CliResultText backend_result_text(uint32_t runResult) {
  unsigned code = (runResult >> 8) & 0xFF;
  qor_status_t status = code != 0 ? QOR_LIB_STATUS(code) : 0;
  CliResultText result;
  result.shown = runResult;
  result.error = status != 0;
  result.customer = (runResult & kRunCustomerMask) != 0;
  if (!result.customer) {
    char message[256] = {};
    qor_status_msgstr(status, message, sizeof message);
    result.text = message;
    if ((runResult & kRunActionMask) != 0)
      result.text += ", '" + cli_cmdlib_link().postCmdActionStr(runResult & kRunActionMask) + "' required";
  } else {
    result.text = cli_cmdlib_link().customerErrorStr(runResult, (runResult >> 23) & 3);
    result.shown = code;
    result.error = code != 0;
  }
  return result;
}

void backend_report_result(uint32_t runResult, uint64_t sessionId, bool toConsole) {
  char time[30] = {};
  char host[100] = {};
  osl_clib_get_time_string(time, sizeof time);
  osl_clib_get_computer_name(host, sizeof host);
  const CliResultText result = backend_result_text(runResult);
  const unsigned long long shown = result.shown;
  const std::string& text = result.text;

  applog_print_log(result.error ? "[%s] [%s] Error: 0x%08llx (%s)\n" : "[%s] [%s] 0x%08llx (%s)\n", time, host,
                   shown, text.c_str());
  if (sessionId != 0) {
    // The run has its outcome now: a signal from here on adds no second one,
    // and one whose watcher already wrote the aborted result keeps that one.
    if (backend_disarm_abort_record()) {
      char record[512];
      std::snprintf(record, sizeof record, "%s %s %llu 0x%08llx ", time, host,
                    static_cast<unsigned long long>(sessionId), shown);
      backend_write_cli_log_record(record + text);
    }
  }
  if (!toConsole) return;
  if (!result.error)
    applog_print_out("Command return code: 0x%08llx [%s]\n", shown, text.c_str());
  else if (!result.customer)
    applog_print_out("Command return code: 0x%08llx\n", shown);
  else
    applog_print_out("Command return code: 0x%08llx (%s)\n", shown, text.c_str());
}

std::string backend_argument_text(const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) {
    // A password or PIN typed after its option is shown masked.
    bool secretValue = i > 0 && common_is_secret(args[i - 1].c_str()) && args[i - 1][0] == '-';
    if (i > 0) text += ' ';
    text += common_shown_word(secretValue ? common_shown_value(args[i - 1], args[i]) : common_shown_argument(args[i]));
  }
  return text;
}

uint64_t backend_log_version(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  std::string text = backend_argument_text(args);
  logVersionLine();
  // The line that did not parse gets a session id of its own, so that its
  // result record can be found beside it.
  uint64_t sessionId = 0;
  osl_clib_rand64(&sessionId);
  backend_log_command_line(text, sessionId);
  return sessionId;
}

qor_status_t backend_handler_validate() {
  CliCmdHandler* handler = currentHandler();
  return handler != nullptr ? handler->validate() : 1;
}

qor_status_t backend_handler_status() {
  CliCmdHandler* handler = currentHandler();
  return handler != nullptr ? handler->getStatus() : 1;
}

qor_status_t backend_handler_execute() {
  CliCmdHandler* handler = currentHandler();
  return handler != nullptr ? handler->execute(true) : 1;
}

qor_status_t backend_handler_print() {
  CliCmdHandler* handler = currentHandler();
  return handler != nullptr ? handler->print(stdout) : 1;
}

uint32_t backend_handler_exit_code() {
  CliCmdHandler* handler = currentHandler();
  return handler != nullptr ? handler->getExitCode() : 1;
}

bool backend_handler_is_plain_output() {
  CliCmdHandler* handler = currentHandler();
  return handler != nullptr && handler->isPlainOutput();
}

int backend_handler_abort() {
  int answer = CLI_ABORT_NOT_NOW;
  backend_abort_current_handler(answer);
  return answer;
}

CliSignalTarget backend_abort_current_handler(int& answer) {
  std::lock_guard<std::mutex> lock(g_cellLock);
  if (g_cell == nullptr) return CLI_SIGNAL_NO_CELL;
  if (g_cell->handler == nullptr) return CLI_SIGNAL_NO_HANDLER;
  answer = g_cell->handler->abort();
  return CLI_SIGNAL_ANSWERED;
}

void backend_tell_stopped_run(const char* signal, bool aborted) {
  std::lock_guard<std::mutex> lock(g_cellLock);
  if (g_cell == nullptr) return;
  if (auto* run = dynamic_cast<CliBackEndNs::CliCmdMultidrive*>(g_cell->handler); run != nullptr)
    run->tellStopped(signal, aborted);
}
