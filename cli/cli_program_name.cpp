/*
 * Keeps one program name in a function-local static string that the setter fills and the getter
 * reads, falling back to a default.
 */
#include "cli/cli_program_name.h"

#include "osl/osl_path.h"

namespace CliFrontEndNs {
namespace {
std::string& programName() {
  static std::string name;
  return name;
}
}  // namespace

void cli_set_program_name(const char* argv0) {
  programName() = std::string(osl_file_base_name(argv0 ? argv0 : ""));
}

const std::string& cli_get_program_name() {
  static const std::string kDefault = "QORDEX";
  // An empty recorded name counts as none, so an argv0 that ends in a slash leaves the default
  // showing.
  return programName().empty() ? kDefault : programName();
}

}  // namespace CliFrontEndNs
