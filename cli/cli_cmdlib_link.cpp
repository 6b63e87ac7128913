// The command library's answers as the frame sees them: the statics of the
// command-object base. The host-managed check answers code 43 until the
// identify command is part of the library.
#include "cli/cli_cmdlib_link.h"

#include "cmdlib/cmdlib_gencmd.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

using QordexCmdlib::QorDexGenCmd;

std::string postCmdActionText(unsigned action) {
  return QorDexGenCmd::postCmdActionStr(QordexCmdlib::_QorPostCmdAction(action));
}
std::string customerErrorText(uint64_t value, unsigned kind) {
  return QorDexGenCmd::getCustomerErrorStr(value, static_cast<unsigned char>(kind));
}
qor_status_t busDevType(const std::string& deviceId, osl_bus_type& bus, osl_dev_type& dev, bool lockCheck) {
  return QorDexGenCmd::getBusDevType(deviceId, bus, dev, lockCheck);
}
qor_status_t noHostManaged(const std::string&, bool&) { return QOR_LIB_STATUS(43); }

}  // namespace

CliCmdLibLink& cli_cmdlib_link() {
  static CliCmdLibLink link{postCmdActionText, customerErrorText, QorDexGenCmd::getLastError, busDevType,
                            noHostManaged};
  return link;
}
