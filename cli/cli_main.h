// The program's entry: rights check, front end, parse, global options,
// application log, back end run, and the exit status.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_formatter.h"
#include "cli/cli_parser.h"

// The whole program; main returns its answer.
int cli_main(int argc, char** argv);
// The run result of one command line (0 success; bits 8-15 the status code).
uint32_t cli_run(int argc, char** argv);
// The output format a command line that did not parse asks for, read from
// its words as typed (argv[0] is the program).
_CliOutputFormat cli_typed_output_format(int argc, const char* const* argv);
// Sets the flags of the global options found in the parse result; never
// clears one.
void cli_scan_global_options(const CliFrontEndNs::CliParamList& parameters, bool& help, bool& usage,
                             bool& recursive, bool& verbose, bool& log, bool& nolog, std::string& logDir);
// The back end from start to end, with a status thrown out of it printed and
// turned into the run result.
uint32_t cli_run_backend(const std::string& command, const std::string& subCommand,
                         const CliFrontEndNs::CliParamList& parameters);
// The run result once standard output is flushed: a successful run whose
// output could not be written (closed pipe, full disk) fails with code 60,
// its status text on standard error.
uint32_t cli_check_output(uint32_t runResult);
// The process exit status of a run result: its status code byte, and 1 for a
// failed run whose code byte is 0.
int cli_exit_status(uint32_t runResult);
