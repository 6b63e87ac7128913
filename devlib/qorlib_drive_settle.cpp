// Settling one command with the drive: what each judged failure leads to.
#include "devlib/qorlib_drive_settle.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "devlib/qorlib_drive_events.h"
#include "devlib/qorlib_drive_record.h"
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

// A command that waited a bound out, its last answer busy or becoming ready:
// the drive stayed busy, or did not become ready, and is not waited for
// again in the run until it answers otherwise. One that reached the bound of
// its waits, busy and becoming ready together, met both where it waited for
// both: the next command waits for neither, whichever the drive answers it.
void noteWaitedOut(const char* device, const _QorDriveAnswer& answer, bool busy, bool waitsBound) {
  if (busy || (waitsBound && answer.busyRetries != 0)) qorNoteStayedBusy(device);
  if (!busy || (waitsBound && answer.readyWaitMs != 0)) qorNoteNeverReady(device);
}

}  // namespace

bool qorSettleAfterFailure(const _QorSettlePolicy& policy, qor_status_t status,
                           const _QorFailureJudgement& judgement, _QorSettleState& state, _QorDriveAnswer& answer) {
  answer.status = status;
  // An answer of the drive that is not busy ends the spell the command met,
  // this send's or a UNIT ATTENTION the transport sent it again after: the
  // next busy answer begins another, waited out from its first pause.
  const uint64_t unitAttentions = qorUnitAttentionsNoted();
  const bool unitAttention = unitAttentions != state.unitAttentions;
  state.unitAttentions = unitAttentions;
  if (state.inSpell && ((unitAttention && qorUnitAttentionEndsBusySpell(state.ataSpell)) ||
                        qorEndsBusySpell(state.ataSpell, judgement))) {
    state.inSpell = false;
    state.spellMs = 0;
    state.pauseMs = kDriveBusyPauseMs;
  }
  // The command's waits so far, busy and becoming ready: bounded together.
  const uint32_t waitedMs = answer.busyWaitMs + answer.readyWaitMs;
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
      if (waitedMs >= kDriveReadyWaitMs) {
        // A drive that answered busy between becoming ready says so: those
        // pauses are among the command's waits.
        char busy[48] = "";
        if (answer.busyWaitMs != 0)
          std::snprintf(busy, sizeof busy, " (%.1f s of them busy)", double(answer.busyWaitMs) / 1000.0);
        osl_log_print(OSL_LOG_ERROR, "Error: Drive still becoming ready after %u s%s; it is not waited for again.\n",
                      unsigned(kDriveReadyWaitMs / 1000), busy);
        noteWaitedOut(device, answer, false, true);
        answer.last.kind = QOR_FAILURE_REFUSED;
        answer.last.refusal = QOR_REFUSAL_NEVER_READY;
        return settle(answer, Kind::QOR_ANSWER_REFUSED);
      }
      if (!state.waitShown && waitedMs >= kDriveReadyShownMs) {
        state.waitShown = true;
        reportWaiting(device, policy.drive);
      }
      // A drive spinning up did not run the command: waiting for it is no
      // failure, and no BUSY either, which asks for milliseconds. The last
      // pause ends at the bound, not past it.
      const uint16_t pause = uint16_t(std::min<uint32_t>(state.readyPauseMs, kDriveReadyWaitMs - waitedMs));
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive becoming ready; the command is sent again in %u ms.\n",
                    unsigned(pause));
      // The drives examined after this one, if this thread examines drives
      // in turn (osl_thread_run_each), go on in another thread meanwhile.
      if (state.readyAnswers == 1) osl_thread_run_each_waiting();
      state.wait.pause(device, policy.drive != nullptr ? &policy.drive->command : nullptr, state.readyAnswers,
                       waitedMs, pause);
      osl_clib_msleep(pause);
      answer.readyWaitMs += pause;
      state.readyPauseMs = uint16_t(std::min<unsigned>(state.readyPauseMs * 2u, kDriveReadyMaxPauseMs));
      return true;
    }
    case QOR_FAILURE_BUSY: {
      // The spell's length is read from one clock: a named drive's spell,
      // which runs across its commands, from the run's record; one without
      // a name keeps none, and its spell is this command's pauses since the
      // drive last answered otherwise.
      const char* device = policy.drive != nullptr ? policy.drive->device : nullptr;
      if (!state.inSpell) {
        state.inSpell = true;
        state.ataSpell = judgement.hasAtaStatus;
      }
      const bool named = device != nullptr && *device != '\0';
      const uint32_t spellMs = named ? qorBusySpellMs(device, judgement) : state.spellMs;
      if (spellMs >= kDriveBusyWaitMs || waitedMs >= kDriveReadyWaitMs) {
        osl_log_print(OSL_LOG_ERROR, "Error: Drive still busy (%s) after %u retries in %.1f s, busy for %.1f s%s.\n",
                      qorFailureText(judgement).c_str(), answer.busyRetries, double(answer.busyWaitMs) / 1000.0,
                      double(spellMs) / 1000.0,
                      spellMs >= kDriveBusyWaitMs ? "" : ", the command's waits at their bound");
        noteWaitedOut(device, answer, true, waitedMs >= kDriveReadyWaitMs);
        answer.busySpellMs = spellMs;
        return settle(answer, Kind::QOR_ANSWER_BUSY);
      }
      // A busy target did not run the command: waiting it out is no failure.
      // The last pause ends at the spell's bound, not past it, also for a
      // command that met the spell late, and within the command's waits.
      const uint16_t pause = uint16_t(
          std::min({state.pauseMs, kDriveBusyWaitMs - spellMs, kDriveReadyWaitMs - waitedMs}));
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive busy; the command is sent again in %u ms.\n", unsigned(pause));
      // As for a drive becoming ready: the drives examined after this one go
      // on meanwhile, and the pause is among the waits under way.
      if (answer.busyRetries == 0) osl_thread_run_each_waiting();
      state.wait.pause(device, policy.drive != nullptr ? &policy.drive->command : nullptr, answer.busyRetries + 1,
                       spellMs, pause, true);
      osl_clib_msleep(pause);
      answer.busyWaitMs += pause;
      state.spellMs += pause;
      state.pauseMs = std::min(state.pauseMs * 2, kDriveBusyWaitMs);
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
