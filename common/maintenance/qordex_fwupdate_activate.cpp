// What download and activation share (the slot option, the progress, the
// start banner) and the activation of downloaded firmware.
#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_fwupdate.h"
#include "common/maintenance/qordex_fwupdate.h"
#include "common/qordex_handler_run.h"
#include "common/qordex_tree_read.h"

// Activates downloaded firmware on one drive and supplies the slot and progress handling that the
// download handler inherits too. A slot taken from a configuration is only stored as an option, so
// execute reads and checks it like one given by the operator. Execute then creates the drive
// command, shows the banner, gets consent and activates, in that order. The outcome reaches
// getProgress and print through m_status and m_done.
#define QOR_STATUS_UNIT "qordex_fwupdate"

namespace QordexHandlers {

using QordexCmdlib::QorDexFwActivate;

namespace {

constexpr unsigned kMissingParameter = 30;
constexpr unsigned kInvalidValue = 35;
constexpr unsigned kCancelledByUser = 64;
constexpr char kHighestSlot = '8';

}  // namespace

void fwupdate_print_start_banner(const std::string& deviceId, const std::string& operation) {
  applog_print_out("\n%s: FIRMWARE %s IS STARTED.\n", deviceId.c_str(), operation.c_str());
  applog_print_out(
      "WARNING: DO NOT POWER OFF THE SYSTEM OR CANCEL THE PROCESS DURING THIS OPERATION. THE DRIVE MAY GO IN AN "
      "INCONSISTENT STATE.\n");
  applog_print_out("THIS MAY TAKE SOME TIME. PLEASE WAIT...\n");
}

// A failure is tested before m_done, so a run that ended badly stays at 0 %. state is written only
// on failure; otherwise the caller keeps the value it passed in. A download where one of several
// drives failed counts as failed here, because m_status keeps that failure.
qor_status_t CliCmdFirmwareUpdate::getProgress(uint8_t& percent, int& state) {
  percent = 0;
  if (m_status != 0)
    state = CLI_PROGRESS_FAILED;
  else if (m_done)
    percent = 100;
  return 0;
}

qor_status_t CliCmdFirmwareUpdate::getSlotOption() {
  std::string value = getOption("sl", "slot", "");
  m_slot = 0;
  if (value.empty()) return 0;
  std::string text = value;
  common_trim(text);
  // Exactly one character may remain after trimming: " 3 " gives slot 3, while "9", "10" and a
  // value of blanks alone are refused. The error shows the value as it was entered, not the
  // trimmed text.
  if (text.size() != 1 || text[0] < '0' || text[0] > kHighestSlot) {
    qor_status_t status = QOR_LIB_STATUS(kInvalidValue);
    common_report_arg_error(status, "slot", value, std::string("0 to ") + kHighestSlot);
    return status;
  }
  m_slot = uint8_t(text[0] - '0');
  return 0;
}

qor_status_t CliCmdFirmwareActivate::applyConfig(CliRootItem& root) {
  CliContainerItem* drive = handlers_get_first_drive_item(&root);
  const CliNumItem* slot = tree_find_num(tree_find_object(drive, "firmware_status"), "current_active_slot");
  if (slot == nullptr) return QOR_LIB_STATUS(kMissingParameter);
  // Stored as text, so the range is checked later by getSlotOption: a configuration with slot 9 is
  // accepted here and refused in execute.
  setOption("slot", std::to_string(slot->value));
  return 0;
}

qor_status_t CliCmdFirmwareActivate::execute(bool interactive) {
  // A command that changes the medium holds the drive's lock: no second one
  // may start on the drive while it runs.
  bool exclusive = isExclusive(true);
  m_deferred = isFlagSet("df", "defer");
  if (qor_status_t status = getSlotOption(); status != 0) return m_status = status;
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexFwActivate activate(m_deviceId, m_slot, m_deferred, exclusive, 0);
    handlers_log_cmd_dev_property(activate);
    // The operator sees what is about to happen before being asked.
    if (interactive) fwupdate_print_start_banner(activate.getDeviceId(), "ACTIVATION");
    CliRunningCmd running(*this, &activate);
    qor_status_t status = confirmActivation(interactive);
    if (status != 0) return status;
    status = activate.execute();
    // Set after a failed activation as well: it tells that the command has ended, and m_status
    // tells how.
    m_done = true;
    return status;
  });
  return m_status;
}

// Only an interactive run without silent mode asks the question; the other runs go ahead after a
// message.
qor_status_t CliCmdFirmwareActivate::confirmActivation(bool interactive) {
  if (m_silent || !interactive) {
    if (interactive)
      applog_print_out_log("Active firmware code will be updated on device in silent mode.\n");
    else
      applog_print_log("Active firmware code will be updated on device in silent mode.\n");
    return 0;
  }
  applog_print_out_log("Active firmware code will be updated on device.\n");
  return handlers_confirm(false) ? 0 : QOR_LIB_STATUS(kCancelledByUser);
}

qor_status_t CliCmdFirmwareActivate::print(FILE* destination) {
  if (m_status == 0) handlers_print_success(destination, m_deviceId, "Firmware activation", false, true);
  return 0;
}

}  // namespace QordexHandlers
