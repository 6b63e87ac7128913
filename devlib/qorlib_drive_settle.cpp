// Settling one command with the drive: what each judged failure leads to.
#include "devlib/qorlib_drive_settle.h"

#include "osl/osl_log.h"
#include "osl/osl_time.h"

namespace DezozuDevlib {

namespace {

using Kind = _QorDriveAnswer::Kind;

bool settle(_QorDriveAnswer& answer, Kind kind) {
  answer.kind = kind;
  answer.transient = false;
  return false;
}

}  // namespace

bool qorSettleAfterFailure(const _QorSettlePolicy& policy, qor_status_t status,
                           const _QorFailureJudgement& judgement, _QorSettleState& state, _QorDriveAnswer& answer) {
  answer.status = status;
  if (!state.failed && judgement.kind != QOR_FAILURE_BUSY) answer.first = judgement;
  answer.last = judgement;
  switch (judgement.kind) {
    case QOR_FAILURE_BUSY:
      if (answer.busyRetries == kDriveBusyRetries) {
        osl_log_print(OSL_LOG_ERROR, "Error: Drive still busy after %u retries.\n", kDriveBusyRetries);
        return settle(answer, Kind::QOR_ANSWER_BUSY);
      }
      // A busy target did not run the command: waiting it out is no failure.
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive busy; the command is sent again in %u ms.\n",
                    unsigned(state.pauseMs));
      osl_clib_msleep(state.pauseMs);
      state.pauseMs = uint16_t(state.pauseMs * 2);
      ++answer.busyRetries;
      return true;
    case QOR_FAILURE_UNANSWERED:
      answer.unanswered = true;
      if (!policy.askAgain) {
        osl_log_print(OSL_LOG_ERROR,
                      "Error: No answer from the drive; the command changes the drive and is not sent again.\n");
        return settle(answer, Kind::QOR_ANSWER_LOST);
      }
      if (state.repeated) {
        osl_log_print(OSL_LOG_ERROR, "Error: Drive did not answer the command sent again either.\n");
        return settle(answer, Kind::QOR_ANSWER_LOST);
      }
      osl_log_print(OSL_LOG_NOTICE, "Notice: No answer from the drive; the command is sent once more.\n");
      break;
    case QOR_FAILURE_STATUS:
      if (!policy.askAgain || state.repeated) {
        osl_log_print(OSL_LOG_ERROR, "Error: Drive answered %s%s.\n", qorFailureText(judgement).c_str(),
                      state.repeated ? " again" : "; the command changes the drive and is not sent again");
        return settle(answer, Kind::QOR_ANSWER_REFUSED);
      }
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive answered %s; the command is sent once more.\n",
                    qorFailureText(judgement).c_str());
      break;
    case QOR_FAILURE_REFUSED:
      osl_log_print(OSL_LOG_ERROR, "Error: The command was refused: %s.\n", qorRefusalText(judgement).c_str());
      return settle(answer, Kind::QOR_ANSWER_REFUSED);
    case QOR_FAILURE_ANSWERED:
      if (!policy.confirmFailure || state.confirmed) return settle(answer, Kind::QOR_ANSWER_FAILED);
      osl_log_print(OSL_LOG_NOTICE,
                    "Notice: Drive failed the command; it is sent once more to see if it fails again.\n");
      state.confirmed = true;
      state.failed = true;
      return true;
  }
  state.repeated = true;
  state.failed = true;
  return true;
}

void qorNoteSettled(const _QorDriveAnswer& answer, bool quiet, QorCmdHost& host) {
  host.busyRetries += answer.busyRetries;
  if (!answer.transient) return;
  ++host.transients;
  osl_log_print(quiet ? OSL_LOG_INFO : OSL_LOG_ERROR,
                "Notice: The drive answered the command sent again (%s before): the failure did not repeat.\n",
                qorFailureText(answer.first).c_str());
}

}  // namespace DezozuDevlib
