// The back end: turns one parsed command line into one handler run. It keeps
// the session id and the current-handler cell, records the command line in
// CLI.log, reads the optional configuration file, creates the handler through
// the registry, drives it (validate, applyConfig, execute, print), reports
// the result and deletes the handler.
//
//   uint64_t* session = backend_init();       // CLI.log path, signal watcher
//   uint32_t result = backend_run(session, command, subCommand, parameters);
//   backend_deinit(session);
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_parser.h"
#include "cli/qordex_handlers.h"
#include "devlib/qorlib_buffer.h"
#include "osl/qor_status.h"

// Bits of the run result (the 32-bit word every run returns): the
// post-command action, the status code byte, the customer-error selector and
// the two bits that make the back end print the status text.
constexpr uint32_t kRunActionMask = 0xFF;
constexpr uint32_t kRunCustomerMask = 0x3800000;
constexpr uint32_t kRunStatusTextBit = 0x40000000;
constexpr uint32_t kRunFailedBit = 0x80000000;

// A status word as a run result: its code byte in bits 8-15, bit 31 set.
uint32_t backend_run_result(qor_status_t status);

// The slot of the handler that runs now. The signal watcher reaches the
// handler only through it, under a lock, so an abort never meets a deleted
// handler.
struct CliHandlerCell {
  QordexHandlers::CliCmdHandler* handler = nullptr;
};

// Returns the session cell; throws code 33 when the back end is started.
uint64_t* backend_init();
// Code 34 for a cell that is not the back end's, 2 when there is none.
qor_status_t backend_deinit(uint64_t* sessionCell);
uint32_t backend_run(uint64_t* sessionCell, const std::string& command, const std::string& subCommand,
                     const CliFrontEndNs::CliParamList& parameters);

// Option name to value, the first occurrence of a name winning; the options
// filled in from their defaults are listed under kCliDefaultedOptions.
CliOptionMap backend_option_map(const CliFrontEndNs::CliParamList& parameters);
// What the command's handler says a value the parser refused takes
// (CliValueTakes of its registry entry), for the front end's refusal line
// (CliValueTakesFn); empty when the handler says nothing more.
std::string backend_refused_value_takes(const std::string& command, const std::string& subCommand,
                                        const CliFrontEndNs::CliParamList& before,
                                        const CliFrontEndNs::CliParamDef& def);
// Fills the registry and stores the key's handler (or a multi-drive runner)
// in the cell; an unknown key leaves the cell empty. Throws parser status 26
// when a factory gives no handler, 25 for an unknown run kind.
CliHandlerCell* backend_create_handler(CliHandlerCell* cell, const std::string& key, CliOptionMap& options);
// Deletes the cell's handler, empties the cell and clears the registry.
void backend_delete_handler(CliHandlerCell* cell);
// The file's bytes and one zero byte: code 16 when it is not a readable
// regular file, 4 when it is empty.
qor_status_t backend_read_conf_file(const std::string& path, DezozuDevlib::QorBuffer& buffer);
// 0 when the host's drives can be reached; otherwise the status of the
// drive setting that could not be used, its reason printed to standard
// error and the log file.
qor_status_t backend_check_host();
// Whether xml, json or terse output is asked for (a value other than "0",
// "false" or "no").
bool backend_is_structured_output(const CliOptionMap& options);
// The document of a run that printed none, to standard output: what the
// handler (if any) built and, when final is not 0, its text as "Error"
// (with detail, when not empty, as "Error detail"; else the argument
// refusal the run reported, common_take_refusal_detail) unless the
// handler's tree holds an "Error" of its own.
void backend_print_fallback_document(_CliOutputFormat format, QordexHandlers::CliCmdHandler* handler,
                                     qor_status_t final, const std::string& detail = {});
// Why a typed drive id names no drive the command can take, as one sentence
// for the operator: an empty id, a group or list of drives given to a
// command that takes one (oneDrive), a drive that is not attached ("No
// drive 'PHYSICALDRIVE99' is attached to this host."); empty when it names
// what the command takes.
std::string backend_drive_id_problem(const std::string& typed, bool oneDrive);
// The result to the log file, to CLI.log (with a session id) and, when
// toConsole, as the "Command return code" line.
void backend_report_result(uint32_t runResult, uint64_t sessionId, bool toConsole);
// After a parse failure: the version line and the arguments as typed, to the
// log file and to CLI.log with a new session id, which it answers for the
// result record.
uint64_t backend_log_version(int argc, const char* const* argv);
// The words of a command line as the logs show them, one blank between:
// control characters and bytes that are no UTF-8 escaped, a password or PIN
// after its option masked.
std::string backend_argument_text(const std::vector<std::string>& args);
// What the result report shows of a run result: the value (the run result,
// or its code byte for a customer error), whether it marks an error, and the
// text (the status message with the post-command action, or the customer
// error text).
struct CliResultText {
  unsigned long long shown = 0;
  bool error = false;
  bool customer = false;
  std::string text;
};
CliResultText backend_result_text(uint32_t runResult);

// The current handler's operations, with their answers when no handler runs.
qor_status_t backend_handler_validate();
qor_status_t backend_handler_status();
qor_status_t backend_handler_execute();
qor_status_t backend_handler_print();
uint32_t backend_handler_exit_code();
bool backend_handler_is_plain_output();
int backend_handler_abort();

// What a termination signal found: no cell (no command runs), a cell without
// a handler, or a handler that gave an abort answer.
enum CliSignalTarget : int {
  CLI_SIGNAL_NO_CELL = 0,
  CLI_SIGNAL_NO_HANDLER = 1,
  CLI_SIGNAL_ANSWERED = 2,
};
// Asks the current handler to abort while holding the cell.
CliSignalTarget backend_abort_current_handler(int& answer);
// When the current handler runs several drives side by side and the signal
// named ends the process: writes what each of its drives had come to
// (CliCmdMultidrive::tellStopped; aborted: the run was asked to abort),
// holding the cell.
void backend_tell_stopped_run(const char* signal, bool aborted);

// CLI.log: one record per command line and one per result, in the program
// data folder. Secrets are written masked.
void backend_init_cli_log_path();
const std::string& backend_cli_log_path();
FILE* backend_open_cli_log();
// Appends one record (a line without its line end) to CLI.log; a record
// that cannot be written whole prints "Warning: Error writing CLI log file".
void backend_write_cli_log_record(const std::string& record);
// The result record of a run that a termination signal ends at once (status
// 130): made ready, all but its time, as soon as the run's command line is
// recorded; dropped when the run's own result record is written. Writing it
// takes one open and one write of a line that is ready, no stream and no
// lock, so that the signal watcher never waits for what the main thread
// holds (a CLI.log open that blocks, the application log's mutex).
// Disarming answers whether the run may still write its own result: false
// when the signal watcher has already taken the record (the run then ends
// with it, and a second result line would contradict it).
bool backend_disarm_abort_record();
void backend_write_abort_record();
// The command-line text ("QORDEX smart info 0 --json"), a new session id in
// the cell, and its record.
void backend_make_command_line(uint64_t* sessionCell, const std::string& command, const std::string& subCommand,
                               const CliFrontEndNs::CliParamList& parameters);
std::string backend_command_line_text(const std::string& command, const std::string& subCommand,
                                      const CliFrontEndNs::CliParamList& parameters);
void backend_log_command_line(const std::string& text, uint64_t sessionId);

// Termination signals (interrupt, termination, abort) are taken by one
// watcher thread while the back end runs; every other thread keeps them
// blocked. The watcher asks the current handler to abort and, when nothing
// is left to wait for, ends the process with exit status 130. A hang-up or
// quit signal ends the process by its default action, once a run over
// several drives has told its drives.
void backend_install_signal_handlers();
void backend_reset_signal_handlers();
void backend_on_signal(int signal);
