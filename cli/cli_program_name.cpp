#include "cli/cli_program_name.h"

namespace CliFrontEndNs {
namespace {
std::string& programName() {
  static std::string name;
  return name;
}
}  // namespace

void cli_set_program_name(const char* argv0) {
  std::string path = argv0 ? argv0 : "";
  size_t sep = path.find_last_of("/\\");
  programName() = sep == std::string::npos ? path : path.substr(sep + 1);
}

const std::string& cli_get_program_name() {
  static const std::string kDefault = "QORDEX";
  return programName().empty() ? kDefault : programName();
}

}  // namespace CliFrontEndNs
