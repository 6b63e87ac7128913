// The command library's answers as the frame sees them: the statics of the
// command-object base, and the host-managed flag of an identify command.
#include "cli/cli_cmdlib_link.h"

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_identify.h"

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
// The drive is opened for its property record only; a construction that
// fails answers its status.
qor_status_t hostManaged(const std::string& deviceId, bool& managed) {
  try {
    QordexCmdlib::DezOzuDevIdentify identify(deviceId, 0, false, 0);
    managed = identify.getDevProperty().zoned != 0;
    return 0;
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace

CliCmdLibLink& cli_cmdlib_link() {
  static CliCmdLibLink link{postCmdActionText, customerErrorText, QorDexGenCmd::getLastError, busDevType,
                            hostManaged};
  return link;
}
