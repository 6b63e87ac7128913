// Settling a test's media command with the drive, and what its answers make
// of the run.
#include "cmdlib/cmdlib_drive_answer.h"

#include "devlib/qorlib_drive_events.h"

// Sends a test's media command through qorSettleCommand and gathers the answers into the outcome
// of the run. qorAskDrive settles which status one command ends with; _QorDriveOutcome::note then
// counts the answer and returns true when the run has to stop. At the end, verdict combines what
// the test found with whether the run was cut short.
#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

using DezozuDevlib::QorGenDev;

namespace {

// The drive's states that have a status of their own.
struct StateCode {
  DezozuDevlib::_QorRefusal refusal;
  unsigned short code;
};
constexpr StateCode kStateCodes[] = {
    {DezozuDevlib::QOR_REFUSAL_FORMATTING, kCmdFormatActive},
    {DezozuDevlib::QOR_REFUSAL_FROZEN, kCmdSecurityFrozen},
    {DezozuDevlib::QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD, kCmdSecurityUnknown},
    {DezozuDevlib::QOR_REFUSAL_LOCKED_AND_FROZEN, kCmdSecurityUnknown},
};

}  // namespace

_QorDriveAnswer qorAskDrive(QorGenDev& device, unsigned short failureCode, const std::function<qor_status_t()>& send,
                            bool confirm) {
  DezozuDevlib::_QorSettlePolicy policy;
  policy.confirmFailure = confirm;
  policy.drive = &device.getCmdHost();
  _QorDriveAnswer answer = DezozuDevlib::qorSettleCommand(
      policy, send, [&device](qor_status_t status) { return device.judgeFailure(status); });
  if (answer.passed()) return answer;
  // The test names a refusal in its stop line, and its outcome in its
  // document.
  if (answer.kind == _QorDriveAnswer::QOR_ANSWER_REFUSED)
    DezozuDevlib::qorReportShownRefusal(device.getOpenedId(), answer.last, true);
  // The answer keeps its own status only if that comes from the QORLIB module and the drive failed
  // or refused the command; otherwise the test's failureCode replaces it.
  const bool named = qor_status_module_of(answer.status) == QOR_MODULE_QORLIB;
  const bool drivesOwn = answer.kind == _QorDriveAnswer::QOR_ANSWER_FAILED ||
                         answer.kind == _QorDriveAnswer::QOR_ANSWER_REFUSED;
  if (!(named && drivesOwn)) answer.status = QOR_LIB_STATUS(failureCode);
  return answer;
}

// A refusal without a row in kStateCodes gets the test's failureCode.
qor_status_t qorRefusalStatus(const _QorFailureJudgement& refusal, unsigned short failureCode) {
  for (const StateCode& row : kStateCodes)
    if (row.refusal == refusal.refusal) return QOR_LIB_STATUS(row.code);
  return QOR_LIB_STATUS(failureCode);
}

bool _QorDriveOutcome::note(const _QorDriveAnswer& answer, uint64_t lba, uint32_t blocks,
                            unsigned short failureCode) {
  // Counted before noteTransient is reached, since the bound there is worked out from the commands
  // so far, this one included.
  ++commands;
  busyRetries += answer.busyRetries;
  readyWaitMs += answer.readyWaitMs;
  // Returns true even if the run had already ended, though endWith then keeps the earlier end's
  // lba and answer.
  if (answer.endsRun()) {
    endWith(answer, lba);
    return true;
  }
  // A failure that does not end the run returns false, just as a plain pass does, and is left to
  // the caller.
  if (!answer.passed() || !answer.transient) return false;
  _QorTransient transient;
  transient.lba = lba;
  transient.blocks = blocks;
  transient.failure = answer.first;
  transient.failureCode = failureCode;
  return noteTransient(transient);
}

bool _QorDriveOutcome::noteTransient(const _QorTransient& transient) {
  ++transientFailures;
  // The list stops growing at kMaxListedTransients while the count goes on, so the bound is tested
  // against the full number.
  if (transients.size() < kMaxListedTransients) transients.push_back(transient);
  // Reaching the bound is still allowed: with a bound of 3, the fourth transient ends the run.
  if (transientFailures <= qorTransientBound(commands) || runEnded()) return false;
  end = QOR_RUN_TRANSIENTS;
  endLba = transient.lba;
  return true;
}

void _QorDriveOutcome::endWith(const _QorDriveAnswer& answer, uint64_t lba) {
  if (runEnded()) return;
  switch (answer.kind) {
    case _QorDriveAnswer::QOR_ANSWER_LOST:
      end = QOR_RUN_LOST;
      break;
    case _QorDriveAnswer::QOR_ANSWER_BUSY:
      end = QOR_RUN_BUSY;
      break;
    case _QorDriveAnswer::QOR_ANSWER_REFUSED:
      end = QOR_RUN_REFUSED;
      break;
    default:
      return;
  }
  endLba = lba;
  endAnswer = answer.last;
  busySpellMs = answer.busySpellMs;
}

// A status the test found itself comes first; otherwise a run cut short gives failureCode, so that
// it does not pass as complete.
qor_status_t _QorDriveOutcome::verdict(qor_status_t found, unsigned short failureCode) const {
  if (found != 0) return found;
  return runEnded() ? QOR_LIB_STATUS(failureCode) : 0;
}

}  // namespace QordexCmdlib
