// The command library's answers as the frame sees them. Until the command
// objects are part of the program these are the answers of a library that
// knows no texts and opens no device.
#include "cli/cli_cmdlib_link.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

std::string noText(unsigned) { return {}; }
std::string noCustomerText(uint64_t, unsigned) { return {}; }
std::string noLastError() { return {}; }
qor_status_t noBusDevType(const std::string&, osl_bus_type&, osl_dev_type&, bool) { return QOR_LIB_STATUS(43); }
qor_status_t noHostManaged(const std::string&, bool&) { return QOR_LIB_STATUS(43); }

}  // namespace

CliCmdLibLink& cli_cmdlib_link() {
  static CliCmdLibLink link{noText, noCustomerText, noLastError, noBusDevType, noHostManaged};
  return link;
}
