// A drive left with an operation under way for later runs, as an operator
// leaves it: the run that started it is stopped with Ctrl+C once the drive
// took it, and the drive goes on with it (a simulated drive in the kept
// state of the data folder).
#pragma once

#include <string>
#include <vector>

#include "testutil/child_process.h"

namespace qortest {

// Runs the built program with args and env (a sanitize it follows) until the
// kept state file at statePath holds the drive's sanitize under way, at most
// a minute, then interrupts it as the operator does. The run's result: exit
// status 130 when it was stopped so.
ChildResult stopOnceUnderWay(const std::vector<std::string>& args, const EnvList& env, const std::string& statePath);

}  // namespace qortest
