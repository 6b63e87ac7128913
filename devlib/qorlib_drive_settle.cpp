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

const char* deviceOf(const _QorSettlePolicy& policy) {
  const char* device = policy.drive != nullptr ? policy.drive->device : nullptr;
  return device != nullptr && *device != '\0' ? device : nullptr;
}

// Tells that the run waits for device, busy or becoming ready as answer
// says, and for how long at most.
void reportWaiting(const char* device, const QorCmdHost* drive, const _QorFailureJudgement& answer) {
  const std::string text = qorCommandText(drive->command);
  _QorDriveEvent event;
  event.kind = QOR_EVENT_WAITING;
  event.device = device;
  event.command = text.c_str();
  event.failure = answer;
  event.count = kDriveReadyWaitMs;
  event.waitedMs = kDriveBusyWaitMs;
  qorReportDriveEvent(event);
}

// Begins a pause of pauseMs for the busy or becoming-ready answer: among the
// run's waits for the drive (told once they pass kDriveReadyShownMs) and
// the waits under way, then slept; it counts among the command's own waits.
void pauseFor(const _QorSettlePolicy& policy, const _QorFailureJudgement& answer, _QorSettleState& state,
              const _QorDriveAnswer& settled, uint32_t pauseMs) {
  const char* device = deviceOf(policy);
  if (device != nullptr) {
    const _QorDriveWaitNoted waits = qorNoteDriveWait(device, answer, pauseMs);
    if (waits.before < kDriveReadyShownMs && waits.after >= kDriveReadyShownMs)
      reportWaiting(device, policy.drive, answer);
    _QorReadyWait now;
    now.waitedMs = qorCommandWaitedMs(policy, settled);
    now.sends = state.sends;
    now.busyAnswers = state.busyAnswers;
    now.readyAnswers = state.readyAnswers;
    now.busy = answer.kind == QOR_FAILURE_BUSY;
    state.wait.pause(device, &policy.drive->command, now, pauseMs);
  }
  osl_clib_msleep(uint16_t(pauseMs));
  if (device != nullptr) qorEndDriveWait(device);
  if (policy.drive != nullptr) policy.drive->settling.waitedMs += pauseMs;
}

// The waits reached their bound in the command's own pauses: the run's for
// the drive, or the command's own (ownBound). It ends with the drive's last
// answer, busy or becoming ready; after the run's, the drive is not waited
// for again until a wait for it ends in a completion.
bool waitedOut(const _QorFailureJudgement& judgement, _QorDriveAnswer& answer, bool ownBound) {
  const bool busy = qorAnsweredBusy(judgement);
  char busyPart[40] = "";
  if (answer.busyWaitMs != 0)
    std::snprintf(busyPart, sizeof busyPart, ", %.1f s of them busy", double(answer.busyWaitMs) / 1000.0);
  if (ownBound)
    osl_log_print(OSL_LOG_ERROR, "Error: Drive still %s after the command waited %u s for it%s.\n",
                  busy ? "busy" : "becoming ready", unsigned(kDriveReadyWaitMs / 1000), busyPart);
  else
    osl_log_print(OSL_LOG_ERROR,
                  "Error: Drive still %s after the run waited %u s for it since it last completed a command after "
                  "a wait (this command %.1f s%s); it is not waited for again.\n",
                  busy ? "busy" : "becoming ready", unsigned(kDriveReadyWaitMs / 1000),
                  double(answer.busyWaitMs + answer.readyWaitMs) / 1000.0, busyPart);
  answer.waitsSpent = true;
  if (busy) {
    // The busy answer itself, as the drive gave it.
    answer.last.kind = QOR_FAILURE_BUSY;
    answer.last.refusal = QOR_REFUSAL_NONE;
    answer.busySpellMs = 0;
    return settle(answer, Kind::QOR_ANSWER_BUSY);
  }
  answer.last.kind = QOR_FAILURE_REFUSED;
  answer.last.refusal = QOR_REFUSAL_NEVER_READY;
  return settle(answer, Kind::QOR_ANSWER_REFUSED);
}

// What is left of the command's own waits and the run's for the drive, the
// less of the two, which cuts a pause; 0 once either reached its bound,
// where the command ends (waitedOut; ownBound: the command's own did).
uint32_t waitsLeftMs(const _QorSettlePolicy& policy, const _QorDriveAnswer& answer, bool& ownBound) {
  const uint32_t own = qorCommandWaitedMs(policy, answer);
  const char* device = deviceOf(policy);
  const uint32_t drive = device != nullptr ? qorDriveWaitedMs(device) : own;
  ownBound = own >= kDriveReadyWaitMs;
  return kDriveReadyWaitMs - std::min(kDriveReadyWaitMs, std::max(own, drive));
}

}  // namespace

uint32_t qorCommandWaitedMs(const _QorSettlePolicy& policy, const _QorDriveAnswer& answer) {
  return policy.drive != nullptr ? policy.drive->settling.waitedMs : answer.busyWaitMs + answer.readyWaitMs;
}

void qorSettleCompletedAfterWait(const _QorSettlePolicy& policy) {
  if (const char* device = deviceOf(policy); device != nullptr) qorGiveBackDriveWaits(device, policy.drive->command);
}

bool qorSettleAfterFailure(const _QorSettlePolicy& policy, qor_status_t status,
                           const _QorFailureJudgement& judgement, _QorSettleState& state, _QorDriveAnswer& answer) {
  answer.status = status;
  // An answer of the drive that is not busy ends the spell the command met,
  // this send's or a UNIT ATTENTION the transport sent it again after: the
  // next busy answer begins another.
  const unsigned sentAgain = judgement.unitAttention ? 1 : 0;
  if (state.inSpell && ((sentAgain != 0 && qorUnitAttentionEndsBusySpell(state.ataSpell)) ||
                        qorEndsBusySpell(state.ataSpell, judgement))) {
    state.inSpell = false;
    state.spellMs = 0;
  }
  const bool waitsOut = judgement.kind == QOR_FAILURE_BUSY || judgement.kind == QOR_FAILURE_BECOMING_READY;
  state.sends += 1 + sentAgain;
  if (qorAnsweredBusy(judgement)) ++state.busyAnswers;
  if (judgement.kind == QOR_FAILURE_BECOMING_READY || judgement.refusal == QOR_REFUSAL_NEVER_READY)
    ++state.readyAnswers;
  if (!state.failed && !waitsOut) answer.first = judgement;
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
  const char* device = deviceOf(policy);
  switch (judgement.kind) {
    case QOR_FAILURE_BECOMING_READY: {
      bool ownBound = false;
      const uint32_t left = waitsLeftMs(policy, answer, ownBound);
      if (left == 0) return waitedOut(judgement, answer, ownBound);
      // A drive spinning up did not run the command: waiting for it is no
      // failure, and no BUSY either, which asks for milliseconds. The last
      // pause ends at the bound, not past it.
      const uint32_t pause = std::min<uint32_t>(state.readyPauseMs, left);
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive becoming ready; the command is sent again in %u ms.\n",
                    unsigned(pause));
      // The drives examined after this one, if this thread examines drives
      // in turn (osl_thread_run_each), go on in another thread meanwhile.
      if (state.readyAnswers == 1) osl_thread_run_each_waiting();
      pauseFor(policy, judgement, state, answer, pause);
      answer.readyWaitMs += pause;
      state.readyPauseMs = uint16_t(std::min<unsigned>(state.readyPauseMs * 2u, kDriveReadyMaxPauseMs));
      return true;
    }
    case QOR_FAILURE_BUSY: {
      // The spell's length is read from one clock: a named drive's spell,
      // which runs across its commands, from the run's record; one without
      // a name keeps none, and its spell is this command's pauses since the
      // drive last answered otherwise.
      if (!state.inSpell) {
        state.inSpell = true;
        state.ataSpell = judgement.hasAtaStatus;
      }
      const uint32_t spellMs = device != nullptr ? qorBusySpellMs(device, judgement) : state.spellMs;
      if (spellMs >= kDriveBusyWaitMs) {
        osl_log_print(OSL_LOG_ERROR, "Error: Drive still busy (%s) after %u retries in %.1f s, busy for %.1f s.\n",
                      qorFailureText(judgement).c_str(), answer.busyRetries, double(answer.busyWaitMs) / 1000.0,
                      double(spellMs) / 1000.0);
        qorNoteStayedBusy(device);
        answer.busySpellMs = spellMs;
        return settle(answer, Kind::QOR_ANSWER_BUSY);
      }
      bool ownBound = false;
      const uint32_t left = waitsLeftMs(policy, answer, ownBound);
      if (left == 0) return waitedOut(judgement, answer, ownBound);
      // A busy target did not run the command: waiting it out is no failure.
      // The last pause ends at the spell's bound, not past it, also for a
      // command that met the spell late, and within the command's and the
      // run's waits.
      const uint32_t pause = std::min({state.pauseMs, kDriveBusyWaitMs - spellMs, left});
      osl_log_print(OSL_LOG_NOTICE, "Notice: Drive busy; the command is sent again in %u ms.\n", unsigned(pause));
      // As for a drive becoming ready: the drives examined after this one go
      // on meanwhile, and the pause is among the waits under way.
      if (answer.busyRetries == 0) osl_thread_run_each_waiting();
      pauseFor(policy, judgement, state, answer, pause);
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
      // The run's waits for the drive ran out in this command's own pauses.
      if ((judgement.refusal == QOR_REFUSAL_WAITED_OUT || judgement.refusal == QOR_REFUSAL_NEVER_READY) &&
          answer.busyWaitMs + answer.readyWaitMs != 0)
        return waitedOut(judgement, answer, false);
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
  // A wait for the drive becoming ready is told with the busy pauses among
  // it, and how the command ended.
  if (answer.readyWaitMs != 0) {
    event.busyMs = answer.busyWaitMs;
    report(QOR_EVENT_READY_WAIT, answer.last, answer.readyWaitMs);
    event.busyMs = 0;
  }
  if (answer.busyRetries != 0 && answer.kind != _QorDriveAnswer::QOR_ANSWER_BUSY)
    report(QOR_EVENT_BUSY, answer.last, answer.busyRetries);
  if (answer.transient) report(QOR_EVENT_TRANSIENT, answer.first);
  switch (answer.kind) {
    case _QorDriveAnswer::QOR_ANSWER_PASSED:
    case _QorDriveAnswer::QOR_ANSWER_FAILED:
      break;
    case _QorDriveAnswer::QOR_ANSWER_BUSY:
      // Stayed busy through its spell's bound, or until the run's waits for
      // the drive reached theirs, with the command's waits.
      event.waitsSpent = answer.waitsSpent;
      event.waitedMs = answer.waitsSpent ? answer.busyWaitMs + answer.readyWaitMs : answer.busySpellMs;
      event.busyMs = answer.waitsSpent ? answer.busyWaitMs : 0;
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
