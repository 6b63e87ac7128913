// Media cache usage, initialisation and flush: one library command each.
// None is registered for abort: an interrupt ends the process, before the
// drive is touched when it comes during the question or the countdown.
#include "common/maintenance/qordex_mediacache.h"

#include "cmdlib/cmdlib_maxlba.h"
#include "common/qordex_handler_run.h"

// Reports how full a drive's media cache is, initialises it or flushes it. Each execute runs its
// library command inside handlers_run_guarded and leaves the outcome in m_status, which the output
// methods test first. Both changing commands call checkStart before they say anything to the
// operator. The flush also sets m_done, from which getProgress tells a running flush from a
// finished one.
#define QOR_STATUS_UNIT "qordex_maxlba"

namespace QordexHandlers {

using QordexCmdlib::QorDexMcFlush;
using QordexCmdlib::QorDexMcInit;
using QordexCmdlib::QorDexMcUsage;

qor_status_t CliCmdMcUsage::execute(bool) {
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexMcUsage query(m_deviceId, false, 0);
    handlers_log_cmd_dev_property(query);
    qor_status_t status = query.execute();
    // Kept for the output methods; print shows the value as a percentage.
    if (status == 0) m_usage = query.getProgress();
    return status;
  });
  return m_status;
}

// Uses only members, so it needs a successful execute; buildOutput checks that before calling it.
qor_status_t CliCmdMcUsage::addUsageItems(CliContainerItem& root) const {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive); added != 0) return added;
  CliObjectItem usage("Media cache usage");
  if (qor_status_t added = usage.addNum(m_usage, "Usage"); added != 0) return added;
  return drive->addItem(&usage);
}

qor_status_t CliCmdMcUsage::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  return handlers_build_into(container, QOR_LIB_STATUS(1),
                             [&](CliRootItem& root) { return addUsageItems(root); });
}

qor_status_t CliCmdMcUsage::print(FILE* stream) {
  if (m_status != 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t built = buildOutput(root); built != 0) return built;
  return handlers_print_tree(root, getOutputFormat(), stream, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    applog_fprint(stream, "Media cache usage on %s: %u%%\n\n", m_deviceId.c_str(), unsigned(m_usage));
    return 0;
  });
}

// Force skips the question but not the countdown. A non-interactive call gets neither and goes
// ahead at once. Status 64 means the operator declined, and the cache is then left as it was.
qor_status_t CliCmdMcInit::confirmInit(bool interactive) {
  if (!interactive) return 0;
  if (!isFlagSet("f", "force")) {
    applog_print_out("This operation will clear all the content of media cache.\n");
    if (!handlers_confirm(true)) return QOR_LIB_STATUS(64);
  }
  handlers_data_loss_countdown(m_deviceId, "Media cache initialization");
  return 0;
}

// The drive is taken exclusively only when the flag asks for it. A refusal by checkStart or by the
// operator returns before init.execute.
qor_status_t CliCmdMcInit::execute(bool interactive) {
  bool exclusive = isFlagSet("x", "exclusive");
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexMcInit init(m_deviceId, exclusive, 0);
    handlers_log_cmd_dev_property(init);
    if (qor_status_t refused = init.checkStart(); refused != 0) return refused;
    if (qor_status_t confirmed = confirmInit(interactive); confirmed != 0) return confirmed;
    return init.execute();
  });
  return m_status;
}

qor_status_t CliCmdMcInit::print(FILE* stream) {
  if (m_status == 0) handlers_print_success(stream, m_deviceId, "Media cache initialization", false, true);
  return 0;
}

// The operator is only warned: there is no question and no countdown, so the flush starts right
// after the text.
qor_status_t CliCmdMcFlush::execute(bool interactive) {
  bool exclusive = isFlagSet("x", "exclusive");
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexMcFlush flush(m_deviceId, exclusive, 0);
    handlers_log_cmd_dev_property(flush);
    // A drive that cannot flush, or whose state refuses it, is refused
    // before the operator is warned.
    if (qor_status_t refused = flush.checkStart(); refused != 0) return refused;
    if (interactive) {
      applog_print_out(
          "WARNING: MEDIA CACHE FLUSH OPERATION MAY TAKE VERY-VERY LONG TIME DEPENDING ON THE DISK CAPACITY AND "
          "CURRENT MEDIA CACHE USAGE.\n");
      applog_print_out("         (FOR 1 TB DISK, IT MAY TAKE 7-8 HOURS.)\n");
      applog_print_out(
          "         DO NOT CANCEL THE OPERATION OR PERFORM ANY OTHER OPERATION ON DISK. THIS MAY CAUSE LOSS OF "
          "DATA.\n");
    }
    qor_status_t status = flush.execute();
    m_done = true;
    return status;
  });
  // Needed for the paths that leave the block early, such as a refusal by checkStart. Without it
  // getProgress would go on reporting a running flush.
  m_done = true;
  return m_status;
}

// There are no steps in between: percent is 0 while the flush runs and 100 once it succeeded. A
// failed flush reports 0 with the failed state. The call itself returns 0 in each case, so the
// caller has to look at state.
qor_status_t CliCmdMcFlush::getProgress(uint8_t& percent, int& state) {
  percent = 0;
  state = CLI_PROGRESS_RUNNING;
  if (!m_done) return 0;
  state = m_status == 0 ? CLI_PROGRESS_COMPLETED : CLI_PROGRESS_FAILED;
  if (m_status == 0) percent = 100;
  return 0;
}

// Prints only on success; a failure is left to the status that execute returned.
qor_status_t CliCmdMcFlush::print(FILE* stream) {
  if (m_status == 0) handlers_print_success(stream, m_deviceId, "Media cache flush", false, true);
  return 0;
}

}  // namespace QordexHandlers
