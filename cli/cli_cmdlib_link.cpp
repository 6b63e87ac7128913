// The command library's answers as the frame sees them: the statics of the
// command-object base, and the host-managed flag of an identify command.
#include "cli/cli_cmdlib_link.h"

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_identify.h"
#include "osl/osl_strconv.h"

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

qor_status_t lockHolder(const std::string& deviceId, uint32_t& pid) {
  pid = 0;
  std::string context;
  qor_status_t status = QorDexGenCmd::isDevOpLocked(deviceId, context);
  unsigned code = qor_status_code(status);
  if ((code == 166 || code == 170) && osl_strtou32(context.c_str(), 10, pid) != 0) pid = 0;
  return status;
}

}  // namespace

CliCmdLibLink& cli_cmdlib_link() {
  static CliCmdLibLink link{postCmdActionText, customerErrorText, QorDexGenCmd::getLastError, busDevType,
                            hostManaged, lockHolder};
  return link;
}
