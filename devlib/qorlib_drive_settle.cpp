// Settling one command with the drive: what each judged failure leads to.
#include "devlib/qorlib_drive_settle.h"

#include <algorithm>
#include <string>

#include "devlib/qorlib_drive_events.h"
#include "osl/osl_log.h"
#include "osl/osl_thread.h"
#include "osl/osl_time.h"

namespace DezozuDevlib {

namespace {

using Kind = _QorDriveAnswer::Kind;

bool settle(_QorDriveAnswer& answer, Kind kind) {
  answer.kind = kind;
  answer.transient = false;
  return false;
}

// Tells that the command to device waits for the drive to become ready, and
// for how long at most.
void reportWaiting(const char* device, const QorCmdHost* drive) {
  if (device == nullptr) return;
  const std::string text = qorCommandText(drive->command);
  _QorDriveEvent event;
  event.kind = QOR_EVENT_WAITING;
  event.device = device;
  event.command = text.c_str();
  event.count = kDriveReadyWaitMs;
  qorReportDriveEvent(event);
}

}  // namespace

bool qorSettleAfterFailure(const _QorSettlePolicy& policy, qor_status_t status,
                           const _QorFailureJudgement& judgement, _QorSettleState& state, _QorDriveAnswer& answer) {
  answer.status = status;
  const bool waitedOut = judgement.kind == QOR_FAILURE_BUSY || judgement.kind == QOR_FAILURE_BECOMING_READY;
  if (!state.failed && !waitedOut) answer.first = judgement;
  answer.last = judgement;
  // An ATA drive's BSY says that it had not finished the command, not that
  // it did not run it: a change may have been made, and sending it again
  // could make it twice, or out of the order its protocol asks for.
  if (judgement.kind == QOR_FAILURE_BUSY && !policy.askAgainUnfinished && qorChangeMayHaveBeenMade(judgement)) {
    osl_log_print(OSL_LOG_ERROR,
                  "Error: Drive had not finished the command (%s); it changes the drive and is not sent again.\n",
                  qorFailureText(judgement).c_str());
    return settle(answer, Kind::QOR_ANSWER_LOST);
  }
  switch (judgement.kind) {
    case QOR_FAILURE_BECOMING_READY: {
      const char* device = policy.drive != nullptr ? policy.drive->device : nullptr;
      ++state.readyAnswers;
      if (answer.readyWaitMs >= kDriveReadyWaitMs) {
        osl_log_print(OSL_LOG_ERROR, "Error: Drive still becoming ready after %u s; it is not waited for again.\n",
                      unsigned(kDriveReadyWaitMs / 1000));
        qorNoteNeverReady(device);
        answer.last.kind = QOR_FAILURE_REFUSED;
        answer.last.refusal = QOR_REFUSAL_NEVER_READY;
        return settle(answer, Kind::QOR_ANSWER_REFUSED);
      }
      if (!state.waitShown && answer.readyWaitMs >= kDriveReadyShownMs) {
        state.waitShown = true;
        reportWaiting(device, policy.drive);
      }
      // A drive spinning up did not run the command: waiting for it is no
      // failure, and no BUSY either, which asks for milliseconds. The last
      // pause ends at the bound, not past it.
      const uint16_t pause = uint16_t(std::min<uint32_t>(state.readyPauseMs, kDriveReadyWaitMs - answer.readyWaitMs));
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive becoming ready; the command is sent again in %u ms.\n",
                    unsigned(pause));
      // The drives examined after this one, if this thread examines drives
      // in turn (osl_thread_run_each), go on in another thread meanwhile.
      if (state.readyAnswers == 1) osl_thread_run_each_waiting();
      state.wait.pause(device, policy.drive != nullptr ? &policy.drive->command : nullptr, state.readyAnswers,
                       answer.readyWaitMs, pause);
      osl_clib_msleep(pause);
      answer.readyWaitMs += pause;
      state.readyPauseMs = uint16_t(std::min<unsigned>(state.readyPauseMs * 2u, kDriveReadyMaxPauseMs));
      return true;
    }
    case QOR_FAILURE_BUSY: {
      // A named drive's spell runs across its commands; one without a name
      // keeps none, and its spell is this command's pauses.
      const char* device = policy.drive != nullptr ? policy.drive->device : nullptr;
      const uint32_t spellMs = std::max(answer.busyWaitMs, qorBusySpellMs(device, judgement));
      if (spellMs >= kDriveBusyWaitMs) {
        osl_log_print(OSL_LOG_ERROR, "Error: Drive still busy (%s) after %u retries in %.1f s, busy for %.1f s.\n",
                      qorFailureText(judgement).c_str(), answer.busyRetries, double(answer.busyWaitMs) / 1000.0,
                      double(spellMs) / 1000.0);
        qorNoteStayedBusy(device);
        answer.busySpellMs = spellMs;
        return settle(answer, Kind::QOR_ANSWER_BUSY);
      }
      // A busy target did not run the command: waiting it out is no failure.
      // The last pause ends at the spell's bound, not past it, also for a
      // command that met the spell late.
      const uint16_t pause = uint16_t(std::min<uint32_t>(state.pauseMs, kDriveBusyWaitMs - spellMs));
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive busy; the command is sent again in %u ms.\n", unsigned(pause));
      // As for a drive becoming ready: the drives examined after this one go
      // on meanwhile, and the pause is among the waits under way.
      if (answer.busyRetries == 0) osl_thread_run_each_waiting();
      state.wait.pause(policy.drive != nullptr ? policy.drive->device : nullptr,
                       policy.drive != nullptr ? &policy.drive->command : nullptr, answer.busyRetries + 1,
                       answer.busyWaitMs, pause, true);
      osl_clib_msleep(pause);
      answer.busyWaitMs += pause;
      state.pauseMs = uint16_t(state.pauseMs * 2);
      ++answer.busyRetries;
      return true;
    }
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
    case QOR_FAILURE_ANSWERED: {
      const bool aborted = policy.askAgainAborted && judgement.aborted;
      if ((!policy.confirmFailure && !aborted) || state.confirmed) return settle(answer, Kind::QOR_ANSWER_FAILED);
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive %s the command (%s); it is sent once more to see if it %s again.\n",
                    aborted ? "aborted" : "failed", qorFailureText(judgement).c_str(), aborted ? "aborts" : "fails");
      state.confirmed = true;
      state.failed = true;
      return true;
    }
  }
  state.repeated = true;
  state.failed = true;
  return true;
}

void qorNoteSettled(const _QorDriveAnswer& answer, const _QorCmdInfo& command, bool quiet, QorCmdHost& host) {
  host.busyRetries += answer.busyRetries;
  if (answer.transient) {
    ++host.transients;
    osl_log_print(quiet ? OSL_LOG_INFO : OSL_LOG_ERROR,
                  "Notice: The drive answered the command sent again (%s before): the failure did not repeat.\n",
                  qorFailureText(answer.first).c_str());
  }
  const bool waited = answer.busyRetries != 0 || answer.readyWaitMs != 0;
  // Only what can be told of a named drive is reported.
  if (host.device == nullptr || (!waited && answer.passed() && !answer.transient)) return;
  const std::string text = qorCommandText(command);
  _QorDriveEvent event;
  event.device = host.device;
  event.command = text.c_str();
  event.status = answer.status;
  auto report = [&](_QorDriveEventKind kind, const _QorFailureJudgement& failure, uint64_t count = 0) {
    event.kind = kind;
    event.failure = failure;
    event.count = count;
    qorReportDriveEvent(event);
  };
  if (answer.readyWaitMs != 0) report(QOR_EVENT_READY_WAIT, answer.last, answer.readyWaitMs);
  if (answer.busyRetries != 0 && answer.kind != _QorDriveAnswer::QOR_ANSWER_BUSY)
    report(QOR_EVENT_BUSY, answer.last, answer.busyRetries);
  if (answer.transient) report(QOR_EVENT_TRANSIENT, answer.first);
  switch (answer.kind) {
    case _QorDriveAnswer::QOR_ANSWER_PASSED:
    case _QorDriveAnswer::QOR_ANSWER_FAILED:
      break;
    case _QorDriveAnswer::QOR_ANSWER_BUSY:
      event.waitedMs = answer.busySpellMs;
      report(QOR_EVENT_STAYED_BUSY, answer.last, answer.busyRetries);
      break;
    case _QorDriveAnswer::QOR_ANSWER_LOST:
      report(command.effect == QOR_CMD_CHANGES ? QOR_EVENT_UNSURE_CHANGE : QOR_EVENT_LOST, answer.last);
      break;
    case _QorDriveAnswer::QOR_ANSWER_REFUSED:
      // A bare status to a command that changes the drive was not asked
      // again: whether the drive made the change is not known.
      if (command.effect == QOR_CMD_CHANGES && qorChangeMayHaveBeenMade(answer.last)) {
        report(QOR_EVENT_UNSURE_CHANGE, answer.last);
        break;
      }
      // A question of the drive's state is answered, not refused, by the
      // state it asks about.
      if (command.asksState && answer.last.refusal != QOR_REFUSAL_RESERVED &&
          answer.last.refusal != QOR_REFUSAL_STATUS)
        break;
      report(QOR_EVENT_REFUSED, answer.last);
      break;
  }
}

}  // namespace DezozuDevlib
