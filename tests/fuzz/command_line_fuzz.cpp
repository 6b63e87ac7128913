// The command line: the input is the whole argument vector, each word ended
// by a NUL byte (a word may be empty; an empty input is a command line
// without arguments). The words go the program's way up to the
// handler's creation: the front end parses them against the embedded
// definitions; a line that does not parse gets the failure report's reading
// of the words (the argument error, the output format typed, the echo); a
// help request prints its page; a parsed line gets its global options, its
// option map, its CLI.log text and the handler that the registry creates for
// it, which is then deleted. The host has no drives (the null backend), so
// no drive is ever asked anything. A status word is the answer to bad
// input; any other exception (std::out_of_range from a substr, say) or a
// crash is a finding.
//
// The words are bounded by the input: its max_len (command_line_fuzz.options)
// reaches a word of 100 KB.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_backend.h"
#include "cli/cli_main.h"
#include "cli/cli_parser.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cli/qordex_handlers.h"
#include "fuzz/fuzz_support.h"
#include "osl/host/host.h"

namespace {

// Each word ends at a NUL byte; a last word without one ends with the input.
// "" has no words, "\0" one empty word.
std::vector<std::string> wordsOf(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] != '\0') continue;
    words.emplace_back(text + start, i - start);
    start = i + 1;
  }
  if (start < size) words.emplace_back(text + start, size - start);
  return words;
}

void reportFailure(CliFrontEndNs::CliFrontEnd& frontEnd, qor_status_t status, const std::vector<const char*>& argv,
                   const std::vector<std::string>& args) {
  std::string name;
  std::string value;
  frontEnd.getParseError(name, value);
  common_report_arg_error(status, name, value);
  cli_typed_output_format(int(argv.size()), argv.data());
  backend_argument_text(args);
}

void createHandler(const std::string& command, const std::string& subCommand,
                   const CliFrontEndNs::CliParamList& parameters) {
  CliOptionMap options = backend_option_map(parameters);
  backend_command_line_text(command, subCommand, parameters);
  QordexHandlers::handlers_output_format(options);
  backend_is_structured_output(options);
  CliHandlerCell cell;
  const std::string key = subCommand.empty() ? command : command + ":" + subCommand;
  qorfuzz::parse([&] { backend_create_handler(&cell, key, options); });
  backend_delete_handler(&cell);
}

// Whatever a handler's constructor makes (its run log, a lock folder) goes
// to a scratch folder, and no drive of the machine is reachable. Made once,
// before the first input (the replay driver of other compilers calls no
// initialiser of libFuzzer's).
void setUpOnce() {
  static const bool done = [] {
    setenv("programdata", qorfuzz::scratchFolder().c_str(), 1);
    unsetenv("QORDEX_VIRTUAL_DRIVES");
    QorHost::installHost(QorHost::makeNullHost());
    applog_set_console(qorfuzz::sink(), qorfuzz::sink());
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  qorfuzz::NoPauses noPauses;
  std::vector<std::string> args = wordsOf(data, size);
  args.insert(args.begin(), "qordex");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());

  CliFrontEndNs::CliFrontEnd* created = nullptr;
  if (CliFrontEndNs::parser_create_front_end(&created) != 0) std::abort();  // the embedded definitions load
  std::unique_ptr<CliFrontEndNs::CliFrontEnd> frontEnd(created);
  frontEnd->setConsole([](const std::string&) {});

  std::string command;
  std::string subCommand;
  CliFrontEndNs::CliParamList parameters;
  bool hasVerbose = false;
  qor_status_t status = frontEnd->parse(int(argv.size()), argv.data(), command, subCommand, parameters, hasVerbose);
  if (status != 0) {
    reportFailure(*frontEnd, status, argv, args);
    return 0;
  }
  bool help = false, usage = false, recursive = false, verbose = false, log = false, nolog = false;
  std::string logDir;
  cli_scan_global_options(parameters, help, usage, recursive, verbose, log, nolog, logDir);
  if (help) {
    frontEnd->showHelp(command, subCommand, usage, recursive);
    return 0;
  }
  createHandler(command, subCommand, parameters);
  return 0;
}
