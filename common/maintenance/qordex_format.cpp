// Format start, format status and fast format. The drive formats on its
// own once started; the library polls its progress on the calling thread
// and reports each step to format_progress_cb.
#include "common/maintenance/qordex_format.h"

#include "common/qordex_handler_run.h"
#include "devlib/qorlib_drive_events.h"

#define QOR_STATUS_UNIT "qordex_security"

namespace QordexHandlers {

using QordexCmdlib::QorDexFastFormat;
using QordexCmdlib::QorDexFormat;
using QordexCmdlib::QorDexFormatStatus;
using QordexCmdlib::QorDexFormatUnit;

namespace {

// Options that ask for a structured document.
constexpr const char* kStructuredOptions[] = {"t", "terse", "xml", "j", "json"};
constexpr unsigned short kAbortedBySignal = 130;  // "Application aborted due to abort signal"

void resetProgress(CliCmdFormatProgress& progress, bool printEnabled) {
  progress.printEnabled = printEnabled;
  progress.announceStart = false;
  progress.stage = QorDexFormat::FMT_STAGE_START;
  progress.percent = 0;
}

}  // namespace

void format_progress_cb(QorDexFormat::_QorFmtStage stage, uint8_t percent, void* user) {
  auto* progress = static_cast<CliCmdFormatProgress*>(user);
  if (progress == nullptr) return;
  progress->stage = int(stage);
  if (stage == QorDexFormat::FMT_STAGE_PROGRESS) progress->percent = percent;
  const bool taken = stage == QorDexFormat::FMT_STAGE_START || stage == QorDexFormat::FMT_STAGE_STARTED ||
                     stage == QorDexFormat::FMT_STAGE_COMPLETED;
  if (taken && progress->announceStart) {
    progress->announceStart = false;
    applog_print_out("WARNING: FORMAT OPERATION STARTED ON DEVICE.\n");
    applog_print_out("         THIS MAY TAKE SOME TIME.\n");
    applog_print_out(
        "         DO NOT POWER OFF THE SYSTEM DURING THIS OPERATION.THE DRIVE MAY GO IN INCONSISTENT STATE.\n\n");
  }
  if (!progress->printEnabled) return;
  auto say = applog_console_print(progress->toErrorStream, true);
  switch (stage) {
    case QorDexFormat::FMT_STAGE_START:
      say("Format status polling will start now.\n");
      say("Press CTRL+C or send abort signal to exit polling at any point on time.\n\n");
      break;
    case QorDexFormat::FMT_STAGE_PROGRESS:
      say("\r%-40s\rDevice format: %u%%", " ", unsigned(percent));
      break;
    case QorDexFormat::FMT_STAGE_TICK:
      say(".");
      break;
    case QorDexFormat::FMT_STAGE_COMPLETED:
      say("\r%-40s\rDevice format: Completed\n", " ");
      break;
    case QorDexFormat::FMT_STAGE_ERROR:
      say("\r%-40s\rDevice format: Aborted due to error\n", " ");
      break;
    case QorDexFormat::FMT_STAGE_ABORTED:
      say("\nFormat status polling aborted.\n");
      break;
    case QorDexFormat::FMT_STAGE_STARTED:
      say("\r%-40s\rDevice format: Started; the drive formats on its own ('format status' shows how far it is)\n",
          " ");
      break;
    case QorDexFormat::FMT_STAGE_UNSURE:
      say("\r%-40s\rDevice format: May or may not have started (the drive gave no account of the command); "
          "'format status' shows whether it runs\n",
          " ");
      break;
  }
}

qor_status_t CliCmdFormatUnit::execute(bool interactive) {
  bool verbose = isFlagSet("v", "verbose");
  bool poll = isFlagSet("p", "poll");
  // A command that changes the medium holds the drive's lock: no second one
  // may start on the drive while it runs.
  bool exclusive = isExclusive(true);
  uint32_t namespaceId = 0;
  uint32_t lbaFormat = 0;
  if (qor_status_t status = getOptionU32(namespaceId, "ns", "namespace", 0, 0xFFFFFFFF, 0, 0); status != 0)
    return m_status = status;
  if (qor_status_t status = getOptionU32(lbaFormat, "lf", "lbafmt", 10, 255, 0, 0); status != 0)
    return m_status = status;

  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexFormatUnit format(m_deviceId, namespaceId, lbaFormat, poll, exclusive, 0, 0);
    // A drive that cannot format, or is formatting already, is refused
    // before the operator is warned and made to wait.
    if (qor_status_t refused = format.checkStart(); refused != 0) return refused;
    if (interactive) {
      if (qor_status_t warned = warnDataLoss("Format operation"); warned != 0) return warned;
    }
    setAbortCmd(&format);
    handlers_log_cmd_dev_property(format);
    resetProgress(*this, interactive && !verbose);
    // Said once the drive has taken the format: a drive that refuses it has
    // started nothing.
    announceStart = interactive;
    format.regFmtNotifier(format_progress_cb, static_cast<CliCmdFormatProgress*>(this));
    qor_status_t status = format.execute();
    format.unregFmtNotifier();
    clearAbortCmd();
    // Polling stopped by a signal: the drive goes on formatting, but this
    // run did not see the format through, so it is no success.
    if (status == 0 && stage.load() == QorDexFormat::FMT_STAGE_ABORTED) status = QOR_LIB_STATUS(kAbortedBySignal);
    return status;
  });
  clearAbortCmd();
  return m_status;
}

qor_status_t CliCmdFormatUnit::getProgress(uint8_t& percentDone, int& state) {
  // Polling stopped by a signal fails the run, but it was an abort.
  if (m_status != 0 && stage.load() != QorDexFormat::FMT_STAGE_ABORTED) {
    state = CLI_PROGRESS_FAILED;
    return 0;
  }
  switch (stage.load()) {
    case QorDexFormat::FMT_STAGE_COMPLETED:
      state = CLI_PROGRESS_COMPLETED;
      percentDone = 100;
      break;
    case QorDexFormat::FMT_STAGE_ERROR:
    case QorDexFormat::FMT_STAGE_UNSURE:
      state = CLI_PROGRESS_FAILED;
      percentDone = 0;
      break;
    case QorDexFormat::FMT_STAGE_ABORTED:
      state = CLI_PROGRESS_ABORTED;
      percentDone = 0;
      break;
    default:
      state = CLI_PROGRESS_RUNNING;
      percentDone = percent;
      break;
  }
  return 0;
}

bool CliCmdFormatUnit::isRunning() {
  uint8_t percentDone = 0;
  int state = CLI_PROGRESS_RUNNING;
  getProgress(percentDone, state);
  return state == CLI_PROGRESS_RUNNING;
}

qor_status_t CliCmdFormatUnit::print(FILE* stream) {
  if (m_status != 0) return 0;
  // A format that was not followed has started; it ends later, in the drive.
  if (stage.load() == QorDexFormat::FMT_STAGE_STARTED)
    handlers_print_success(stream, m_deviceId, "Format unit", true, true);
  else
    handlers_print_success(stream, m_deviceId, "Format unit start", false, true);
  return 0;
}

qor_status_t CliCmdFormatStatus::execute(bool interactive) {
  bool verbose = isFlagSet("v", "verbose");
  bool poll = isFlagSet("p", "poll");
  bool following = interactive && poll;
  // Following shows the progress as lines on the console. A structured
  // document asked for stays the one thing on standard output: the lines
  // then go to standard error, and the document shows the final state.
  bool structured = handlers_is_structured_format(m_outputFormat);
  if (following && !structured) {
    m_outputFormat = CLI_OUTPUT_NONE;
    for (const char* name : kStructuredOptions) m_options.erase(name);
  }
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexFormatStatus query(m_deviceId, following, 0);
    setAbortCmd(&query);
    handlers_log_cmd_dev_property(query);
    resetProgress(*this, interactive && !verbose);
    toErrorStream = structured;
    query.regFmtNotifier(format_progress_cb, static_cast<CliCmdFormatProgress*>(this));
    qor_status_t status = query.execute();
    query.unregFmtNotifier();
    clearAbortCmd();
    if (status == 0) {
      query.getStatus(m_inProgress, m_percent);
      // The drive's answer is the one figure of the format shown: what the
      // drive's open met of it is not named beside it.
      DezozuDevlib::qorReportStateShown(query.getDeviceId(), DezozuDevlib::QOR_REFUSAL_FORMATTING);
    }
    return status;
  });
  clearAbortCmd();
  return m_status;
}

qor_status_t CliCmdFormatStatus::addStatusItems(CliContainerItem& root) const {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive); added != 0) return added;
  CliObjectItem status("Format status");
  if (qor_status_t added = status.addBool(m_inProgress, "Active"); added != 0) return added;
  if (qor_status_t added = status.addHex8(m_inProgress ? m_percent : 0, "Completion"); added != 0) return added;
  return drive->addItem(&status);
}

qor_status_t CliCmdFormatStatus::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  return handlers_build_into(container, QOR_LIB_STATUS(1), [&](CliRootItem& root) { return addStatusItems(root); });
}

qor_status_t CliCmdFormatStatus::print(FILE* stream) {
  if (m_status != 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t built = buildOutput(root); built != 0) return built;
  return handlers_print_tree(root, m_outputFormat, stream, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    std::string completion = m_inProgress ? std::to_string(unsigned(m_percent)) + "%" : "NA";
    applog_fprint(stream, "Format status on %s::\n", m_deviceId.c_str());
    applog_fprint(stream, "    Active:     %s\n", m_inProgress ? "Yes" : "No");
    applog_fprint(stream, "    Completion: %s\n\n", completion.c_str());
    return 0;
  });
}

qor_status_t CliCmdFastFormat::execute(bool interactive) {
  uint16_t sectorSize = 0;
  if (qor_status_t status = getOptionU16(sectorSize, "sector_size", "sector_size", 10); status != 0)
    return m_status = status;
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    // A new block length for every block: the drive's lock is held meanwhile.
    QorDexFastFormat format(m_deviceId, sectorSize, true);
    if (qor_status_t refused = format.checkStart(); refused != 0) return refused;
    if (interactive) {
      // A fast format gives every block a new length, so the data on the
      // drive is lost: the operator is warned and asked as for a format.
      applog_print_out("Warning: Fast format changes the sector size of %s to %u bytes.\n", m_deviceId.c_str(),
                       unsigned(sectorSize));
      if (qor_status_t warned = handlers_warn_data_loss(*this, "Fast format"); warned != 0) return warned;
      applog_print_out("\nFast format operation started on : %s\n", m_deviceId.c_str());
    }
    handlers_log_cmd_dev_property(format);
    return format.execute();
  });
  return m_status;
}

qor_status_t CliCmdFastFormat::print(FILE* stream) {
  if (m_status == 0) handlers_print_success(stream, m_deviceId, "Fast Format", false, true);
  return 0;
}

}  // namespace QordexHandlers
