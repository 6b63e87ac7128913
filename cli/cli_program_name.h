// The program name that help pages show: the base name of argv[0].
#pragma once

#include <string>

namespace CliFrontEndNs {

// Records the text of argv0 after its last '/' or '\' (all of it without one).
void cli_set_program_name(const char* argv0);
// The recorded name, or "QORDEX" when none was recorded.
const std::string& cli_get_program_name();

}  // namespace CliFrontEndNs
