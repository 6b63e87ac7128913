// The secure erase command: the ATA security erase, the sanitize
// operations, leaving the sanitize failure state, and the automatic choice
// between sanitize and security erase. Each library command runs in its own
// guarded block, so a drive that cannot be opened ends only that step.
#include "common/maintenance/qordex_secerase.h"

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_devlist.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "qordex_security"

namespace QordexHandlers {

using namespace DezozuDevlib;
using QordexCmdlib::DezOzuDevList;
using QordexCmdlib::DezOzuDevReady;
using QordexCmdlib::QorDexSanitizeErrExit;
using QordexCmdlib::QorDexSanitizeStat;
using QordexCmdlib::QorDexSecErase;
using QordexCmdlib::QorDexSecUnlock;

namespace {

// Without a console nobody can answer or cancel, so the run waits as long
// as the countdown would have before it destroys anything.
constexpr unsigned kUnattendedWaitMs = 10000;
// A drive whose erase failed gets this long to settle before the recovery.
constexpr unsigned kRecoveryDelayMs = 5000;
constexpr unsigned kDeviceListTimeout = 5;

struct ModeWord {
  const char* word;
  int mode;
  const char* operation;  // the success line's name
};
constexpr ModeWord kModeWords[] = {
    {"crypto", CLI_SECERASE_CRYPTO, "Sanitize crypto erase"},
    {"auto", CLI_SECERASE_CRYPTO, "Sanitize crypto erase"},
    {"block", CLI_SECERASE_BLOCK, "Sanitize block erase"},
    {"write", CLI_SECERASE_OVERWRITE, "Sanitize over-write"},
    {"clear", CLI_SECERASE_CLEAR_FAILURE, "Sanitize error exit"},
};

const char* operationName(int mode) {
  for (const ModeWord& row : kModeWords)
    if (row.mode == mode) return row.operation;
  return "Secure erase";
}

}  // namespace

int secerase_mode_of(const std::string& word) {
  for (const ModeWord& row : kModeWords)
    if (word == row.word) return row.mode;
  return 0;
}

qor_status_t handlers_warn_data_loss(const CliCmdHandler& handler, const std::string& operation) {
  bool silent = handler.isFlagSet("s", "silent");
  applog_print_out("Warning: %s will destroy all the data from device.\n", operation.c_str());
  if (silent)
    applog_print_out("Proceeding with operation as silent option selected.\n\n");
  else if (!handlers_confirm(true))
    return QOR_LIB_STATUS(64);
  handlers_data_loss_countdown(handler.getDeviceId(), operation);
  return 0;
}

qor_status_t CliCmdSecErase::execute(bool interactive) {
  std::string word = getOption("st", "sanitize", "");
  qor_status_t status = 0;
  if (word.empty())
    status = runSecurityErase(interactive);
  else if (word != "auto")
    status = runSanitize(interactive);
  else
    status = chooseAutomatically(interactive);
  m_finished = true;
  return m_status = status;
}

qor_status_t CliCmdSecErase::chooseAutomatically(bool interactive) {
  bool offline = isFlagSet("off", "offline");
  bool crypto = false;
  bool solidState = false;
  qor_status_t status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    DezOzuDevList list(m_deviceId, OSL_DEV_UNDEF, kDeviceListTimeout);
    if (qor_status_t listed = list.execute(); listed != 0) return listed;
    if (list.devCount() == 0) return QOR_LIB_STATUS(5);
    crypto = list.devBegin()->crypto_scramble_supported != 0;
    solidState = list.devBegin()->media_type == 1;
    return 0;
  });
  if (status != 0) return status;
  if (crypto) return runSanitize(interactive);
  if (solidState && !offline) return runSecurityErase(interactive);
  return QOR_LIB_STATUS(83);
}

qor_status_t CliCmdSecErase::runSanitize(bool interactive) {
  bool exclusive = !isFlagSet("nx", "no_exclusive");
  bool verbose = isFlagSet("v", "verbose");
  int mode = secerase_mode_of(getOption("st", "sanitize", ""));
  if (mode == 0) return QOR_LIB_STATUS(25);
  m_mode = mode;
  if (mode != CLI_SECERASE_CLEAR_FAILURE) return runSanitizeErase(interactive, exclusive, verbose);
  // Leaving the failure state destroys nothing: no warning, no question.
  return handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSanitizeErrExit exitFailure(m_deviceId, exclusive, 0);
    setAbortCmd(&exitFailure);
    handlers_log_cmd_dev_property(exitFailure);
    qor_status_t status = exitFailure.execute();
    clearAbortCmd();
    return status;
  });
}

qor_status_t CliCmdSecErase::runSanitizeErase(bool interactive, bool exclusive, bool verbose) {
  qor_status_t status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    m_statusQuery = std::make_unique<QorDexSanitizeStat>(m_deviceId, false, 0);
    QorDexSecErase erase(m_deviceId, _QorSanitizeMode(m_mode), exclusive, 0);
    handlers_log_cmd_dev_property(erase);
    // A mode the drive does not offer is refused before the warning.
    if (qor_status_t refused = erase.checkStart(); refused != 0) return refused;
    setAbortCmd(&erase);
    qor_status_t warned = 0;
    if (interactive)
      warned = warnDataLoss("Sanitize device");
    else
      osl_clib_msleep(kUnattendedWaitMs);
    qor_status_t result = warned;
    if (warned == 0) {
      m_statusQuery->setVerbose(verbose);
      m_statusQuery->setInteractive(interactive);
      erase.regSeNotifier(secerase_progress_cb, m_statusQuery.get());
      result = erase.execute();
      erase.unregSeNotifier();
    }
    clearAbortCmd();
    return result;
  });
  clearAbortCmd();
  m_statusQuery.reset();
  return status;
}

qor_status_t CliCmdSecErase::runSecurityErase(bool interactive) {
  m_mode = CLI_SECERASE_SECURITY;
  // The default password comes from the option's definition; an option
  // that is missing here means the empty password.
  std::string password = getOption("pwd", "password", "");
  // Which password is sent, named without its text.
  const char* const passwordSent =
      isOptionGiven("pwd", "password") ? "the password given with -pwd" : "the default password";
  bool enhanced = isFlagSet("enh", "enhanced");
  bool exclusive = !isFlagSet("nx", "no_exclusive");
  uint32_t namespaceId = 0;
  if (qor_status_t status = getOptionU32(namespaceId, "ns", "namespace", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0); status != 0)
    return status;

  bool securityWasEnabled = false;
  osl_dev_type deviceType = OSL_DEV_UNDEF;
  qor_status_t status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSecErase erase(m_deviceId, enhanced ? QOR_SEC_ERASE_ENHANCED : QOR_SEC_ERASE_NORMAL, password,
                         namespaceId, exclusive, 0);
    setAbortCmd(&erase);
    handlers_log_cmd_dev_property(erase);
    securityWasEnabled = erase.getDevProperty().security_enabled != 0;
    qor_status_t result = [&]() -> qor_status_t {
      // A drive whose state refuses the erase (frozen, busy with a sanitize
      // or format), and a SAS drive, are refused before anything else is
      // asked of them, and before the warning.
      if (qor_status_t refused = erase.checkStart(); refused != 0) return refused;
      uint16_t minutes = 0;
      uint8_t minLength = 0;
      uint8_t maxLength = 0;
      if (qor_status_t read = erase.getSecEraseProperties(minutes, minLength, maxLength); read != 0) return read;
      if (password.size() < minLength || (maxLength != 0 && password.size() > maxLength))
        return QOR_LIB_STATUS(25);
      // A locked drive takes the erase with its user password, which is how
      // it is brought back; the operator is told which password is sent,
      // and that it has to be that one.
      if (erase.getDevProperty().security_locked != 0) warnLocked(interactive, passwordSent);
      if (interactive) {
        if (qor_status_t warned = warnDataLoss("Secure erase"); warned != 0) return warned;
        applog_print_out("WARNING: SECURE ERASE TAKES ");
        if (minutes != 0)
          applog_print_out("%d MINUTES.\n", int(minutes));
        else
          applog_print_out("UNKNOWN TIME.\n");
        applog_print_out(
            "         DO NOT POWER OFF THE SYSTEM DURING THIS OPERATION. THE DRIVE MAY GO IN INCONSISTENT STATE.\n");
      } else {
        osl_clib_msleep(kUnattendedWaitMs);
      }
      qor_status_t erased = erase.execute();
      if (erased != 0) deviceType = erase.getDeviceType();
      if (erase.passwordRefused())
        m_failureDetail = common_format(
            "%s refused %s: the drive stays locked. A drive that has refused too many passwords takes none until it "
            "is power cycled.",
            m_deviceId.c_str(), passwordSent);
      return erased;
    }();
    clearAbortCmd();
    return result;
  });
  clearAbortCmd();
  m_finished = true;
  if (status != 0 && deviceType == OSL_DEV_ATA && !securityWasEnabled) recoverAfterFailedErase(password, exclusive);
  return status;
}

void CliCmdSecErase::warnLocked(bool interactive, const char* passwordSent) {
  const std::string text = common_format(
      "Warning: %s is locked by its security password. The erase runs with %s: the drive's user password erases "
      "it and removes the lock; the drive refuses any other and stays locked.\n",
      m_deviceId.c_str(), passwordSent);
  if (interactive)
    applog_print_out("%s", text.c_str());
  else
    applog_print_log("%s", text.c_str());
}

void CliCmdSecErase::recoverAfterFailedErase(const std::string& password, bool exclusive) {
  osl_clib_msleep(kRecoveryDelayMs);
  const char* failedStep = nullptr;
  qor_status_t recovery = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    DezOzuDevReady ready(m_deviceId, false, 0, exclusive);
    return ready.getDevProperty().unit_ready ? 0 : ready.execute();
  });
  if (recovery != 0) failedStep = "starting the drive";
  bool unlockTried = false;
  qor_status_t unlocked = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSecUnlock unlock(m_deviceId, password, false, exclusive, 0);
    if (unlock.getDevProperty().security_enabled == 0) return 0;
    unlockTried = true;
    setAbortCmd(&unlock);
    unlock.setIgnoreError();
    qor_status_t result = unlock.execute();
    unlock.unsetIgnoreError();
    clearAbortCmd();
    return result;
  });
  clearAbortCmd();
  // A throw while the unlock was being set up counts as its failure too.
  if (unlockTried || unlocked != 0) {
    recovery = unlocked;
    failedStep = unlocked != 0 ? "disabling security with the user password" : nullptr;
  }
  if (recovery == 0) return;
  // The password is the operator's secret: the hint names it, never shows it.
  applog_print_err("Recovery after the failed secure erase did not succeed: %s failed.\n", failedStep);
  applog_print_err("Device may be left in 'Security enabled state' after secure erase failure.\n");
  applog_print_err(
      "You can perform 'Security disable'/'Security unlock' on the device using the user password given to this "
      "command.\n");
}

qor_status_t CliCmdSecErase::getProgress(uint8_t& percent, int& state) {
  percent = 0;
  if (!m_finished) {
    state = CLI_PROGRESS_RUNNING;
  } else if (m_status != 0) {
    state = CLI_PROGRESS_FAILED;
  } else {
    state = CLI_PROGRESS_COMPLETED;
    percent = 100;
  }
  return 0;
}

qor_status_t CliCmdSecErase::print(FILE* stream) {
  if (m_status == 0) handlers_print_success(stream, m_deviceId, operationName(m_mode), false, true);
  return 0;
}

}  // namespace QordexHandlers
