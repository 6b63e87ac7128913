// How one command is settled with the drive. One failure is not the drive's
// last word: a target that answers BUSY or TASK SET FULL did not run the
// command and is asked again after a pause, for as long as the drive's busy
// spell lasts within its bound (qorlib_drive_record.h), and one becoming
// ready (spinning up) is asked again until it is ready; a command waits
// kDriveReadyWaitMs at most in all, busy and becoming ready together, and
// so do the run's waits for a drive until a wait for it ends in a
// completion (qorlib_drive_record.h); a failure
// whose answer never came back (the host failed the request, a timeout) or
// that came back as a bare status is asked once more, and only when that goes
// the same way has the drive stopped answering (or answered with that status
// for good); a command that only reads and that the drive or its link aborted
// (ABRT, ICRC, ABORTED COMMAND) is asked once more; a one-block media command
// that the drive failed is asked once more before its block is taken as bad.
// A command that changes the drive is never sent again blindly: only BUSY and
// becoming ready, which say it did not run, are waited out; an ATA drive's
// BSY, which says only that it had not finished, is not.
//
// The command sets settle the commands that only read this way, and the IO
// tests their media commands, so one event ends in one answer everywhere.
#pragma once

#include <cstdint>

#include "devlib/qorlib_cmd_effect.h"
#include "devlib/qorlib_cmd_host.h"
#include "devlib/qorlib_drive_judge.h"
#include "devlib/qorlib_drive_waits.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

struct _QorDriveAnswer {
  enum Kind : uint8_t {
    QOR_ANSWER_PASSED = 0,   // the command completed
    QOR_ANSWER_FAILED = 1,   // the drive answered it with a failure (each time it was asked)
    QOR_ANSWER_BUSY = 2,     // the target turned it back busy through every retry
    // It got no answer, nor did its repeat: the drive stopped answering; or
    // a command that changes the drive, not sent again, got no account of
    // what it did (no answer, or BSY: not finished).
    QOR_ANSWER_LOST = 3,
    QOR_ANSWER_REFUSED = 4,  // the drive refuses it for a reason it gives (last.refusal)
  };
  Kind kind = QOR_ANSWER_PASSED;
  // The status of the last send (0 when the command completed).
  qor_status_t status = 0;
  // The command completed only when sent again: a failure that did not
  // repeat, which a test counts as a transient. first says what it was.
  bool transient = false;
  // A send went unanswered (also when the repeat then completed).
  bool unanswered = false;
  // BUSY or TASK SET FULL answers waited out before the command settled,
  // and the milliseconds their pauses took (of the command's waits, not of
  // any one spell).
  unsigned busyRetries = 0;
  uint32_t busyWaitMs = 0;
  // How long the drive's busy spell had lasted when the command stayed busy
  // through its bound (QOR_ANSWER_BUSY): from the drive's first busy answer,
  // which may have been to an earlier command. 0 where the run's waits for
  // the drive reached their bound first (waitsSpent), through spells that
  // other answers of the drive ended (qorStayedBusyText).
  uint32_t busySpellMs = 0;
  // Milliseconds waited for a drive that answered becoming ready.
  uint32_t readyWaitMs = 0;
  // The waits reached kDriveReadyWaitMs in this command's own pauses: the
  // run's for the drive since a wait for it last ended in a completion, or
  // the command's own: it ended busy (QOR_ANSWER_BUSY) or never ready.
  bool waitsSpent = false;
  // The first failure of the command, and the last.
  _QorFailureJudgement first;
  _QorFailureJudgement last;

  bool passed() const { return kind == QOR_ANSWER_PASSED; }
  // Failed at least once, even if it completed when sent again.
  bool failedOnce() const { return !passed() || transient; }
  // Busy for good, lost or refused: nothing more is sent to the drive in
  // this run.
  bool endsRun() const { return kind == QOR_ANSWER_BUSY || kind == QOR_ANSWER_LOST || kind == QOR_ANSWER_REFUSED; }
};

// What may be sent again.
struct _QorSettlePolicy {
  // An unanswered command, or one answered with a bare status, is asked once
  // more (commands that only read, and the IO tests' media commands).
  bool askAgain = true;
  // A failure the drive answered is asked once more before it stands (a
  // one-block media command of a test).
  bool confirmFailure = false;
  // A failure the drive or its link aborted (_QorFailureJudgement::aborted)
  // is asked once more before it stands (a command that only reads).
  bool askAgainAborted = false;
  // The host record of the drive the command goes to: a wait for it to
  // become ready is told and kept under its device (and the command it last
  // sent), and one that runs out marks the drive never ready for the run;
  // the command's own waits are kept there too (QorCmdHost::settling), with
  // those of a command made for it. Null: a drive without a name, waited
  // for command by command.
  QorCmdHost* drive = nullptr;
  // A command an ATA drive completed with BSY set (it had not finished it)
  // is sent again after a pause, as one a target answered BUSY. Not one
  // that changes the drive: it may have made its change, and its outcome
  // is unknown, as after no answer.
  bool askAgainUnfinished = true;
};

// A drive's busy spell (from its first busy answer until it answers a
// command otherwise: qorEndsBusySpell) is waited out up to kDriveBusyWaitMs,
// across the commands and threads that meet it: a command turned back busy
// is sent again after kDriveBusyPauseMs, each later pause twice the one
// before up to kDriveBusyWaitMs, while the spell is within the bound, and
// once past it the drive stayed busy. A drive busy throughout takes
// kDriveBusyRetries such pauses: 10.23 s. Drives busy with their own work
// answer busy for seconds, beyond the retries of one command. Within one
// command the pauses never begin again shorter, also in a later spell that
// another answer of the drive began: so the sends of a command are bounded
// however the drive alternates its answers (kQorMaxSends).
constexpr unsigned kDriveBusyRetries = 10;
constexpr uint16_t kDriveBusyPauseMs = 10;
constexpr uint32_t kDriveBusyWaitMs = uint32_t(kDriveBusyPauseMs) * ((1u << kDriveBusyRetries) - 1);

// A drive becoming ready is asked again after kDriveReadyPauseMs, each
// later pause twice the one before and at most kDriveReadyMaxPauseMs (the
// last one ends at the bound), until it is ready: drives spin up in seconds,
// some behind a bay's staggered start in a minute or more.
// kDriveReadyWaitMs bounds the waits of one command, busy ones too, with
// those of a START STOP UNIT made for it, whatever completes meanwhile; and
// the run's waits for a drive, of every command and thread, side by side
// counted once, until a wait for it ends in a completion
// (qorlib_drive_record.h): a drive that never becomes ready, or alternates
// busy spells with other answers, costs a run that much. The run's waits
// that have lasted kDriveReadyShownMs are told as they go on
// (QOR_EVENT_WAITING), once until they are given back.
constexpr uint32_t kDriveReadyWaitMs = 120000;
constexpr uint16_t kDriveReadyPauseMs = 250;
constexpr uint16_t kDriveReadyMaxPauseMs = 4000;
constexpr uint32_t kDriveReadyShownMs = 3000;

// The most pauses of one command: its busy pauses and those for becoming
// ready each grow as above, never shorter than the one before, and all end
// within kDriveReadyWaitMs, so the most come from the shortest of both taken
// in turn (the last one cut at the bound); one more where a spell an earlier
// command began cuts the first short.
constexpr unsigned qorMostPauses() {
  uint32_t busy = kDriveBusyPauseMs, ready = kDriveReadyPauseMs, waited = 0;
  unsigned pauses = 1;
  for (; waited < kDriveReadyWaitMs; ++pauses) {
    if (busy <= ready) {
      waited += busy;
      busy = busy * 2 < kDriveBusyWaitMs ? busy * 2 : kDriveBusyWaitMs;
    } else {
      waited += ready;
      ready = ready * 2 < kDriveReadyMaxPauseMs ? uint32_t(ready * 2) : kDriveReadyMaxPauseMs;
    }
  }
  return pauses;
}
// The most sends of one command, however the drive alternates its answers:
// the first, one after each pause, one more after no answer or a bare
// status, one after an abort or a failure it confirms and one after the
// unit was started for it; each of them sent once more at most by the SCSI
// transport after a UNIT ATTENTION.
constexpr unsigned kQorMaxSends = 2 * (1 + qorMostPauses() + 3);

// The failures that do not repeat a test step (or a command on its own)
// takes: kQorMaxTransients, or one in kQorTransientRate of the commands it
// sent when that is more, so that a long test is judged by the same rate as
// a short one. A test whose commands needed sending again more often fails,
// as a drive (or link) that fails again and again; and a drive object whose
// commands that only read needed it this often gets no more repeats from its
// command sets.
constexpr uint64_t kQorMaxTransients = 16;
constexpr uint64_t kQorTransientRate = 1024;
constexpr uint64_t qorTransientBound(uint64_t commands) {
  return commands / kQorTransientRate > kQorMaxTransients ? commands / kQorTransientRate : kQorMaxTransients;
}

// Where a command's settling stands between two sends.
struct _QorSettleState {
  // The next busy pause (never shorter than the last within the command)
  // and the next pause for becoming ready.
  uint32_t pauseMs = kDriveBusyPauseMs;
  uint16_t readyPauseMs = kDriveReadyPauseMs;
  // The busy spell the command met: whether it began with an ATA drive's
  // BSY, and for a drive without a name, which keeps none, how long it has
  // lasted: the command's pauses since it began.
  bool inSpell = false;
  bool ataSpell = false;
  uint32_t spellMs = 0;
  bool repeated = false;   // sent again after no answer or a bare status
  bool confirmed = false;  // sent again after a failure the drive answered
  bool failed = false;     // a send failed other than busy: a completion now is a transient
  // What a wait under way tells of the command: its sends (those the
  // transport sent again after a UNIT ATTENTION among them), and how many
  // the drive answered busy and becoming ready (the rest it answered
  // otherwise).
  unsigned sends = 0;
  unsigned busyAnswers = 0;
  unsigned readyAnswers = 0;
  QorReadyWaitEntry wait;  // among the waits under way while it lasts
};

// Takes the failure status of one send, judged as judgement, into answer:
// true when the command is to be sent again (after the pause of a BUSY,
// which it sleeps), false when answer is settled.
bool qorSettleAfterFailure(const _QorSettlePolicy& policy, qor_status_t status,
                           const _QorFailureJudgement& judgement, _QorSettleState& state, _QorDriveAnswer& answer);

// What a command set settled of its command goes into the drive object's
// counts (host), and a command that completed only when sent again leaves a
// line where its failure was logged (Error, or Info for a quiet command), so
// that a run log that shows the failure shows that it did not repeat. What
// the drive did beyond answering the command (qorlib_drive_events.h) is
// reported as the drive's events.
void qorNoteSettled(const _QorDriveAnswer& answer, const _QorCmdInfo& command, bool quiet, QorCmdHost& host);

// The command's own waits so far, those of a command made for it among
// them (QorCmdHost::settling); a command without a host record keeps them
// in answer alone.
uint32_t qorCommandWaitedMs(const _QorSettlePolicy& policy, const _QorDriveAnswer& answer);

// The command met busy or becoming ready and then completed: the drive did
// what it was waited for, which gives the run's waits for it back
// (qorGiveBackDriveWaits).
void qorSettleCompletedAfterWait(const _QorSettlePolicy& policy);

// While one lasts, a command is being settled with the drive of host (null:
// none kept): the outermost one starts the command's own record
// (QorCmdHost::settling), which a command made for it adds to.
class QorSettleScope {
 public:
  explicit QorSettleScope(QorCmdHost* host) : host_(host) {
    if (host_ != nullptr && host_->settling.depth++ == 0) {
      host_->settling.waitedMs = 0;
      host_->settling.started = false;
    }
  }
  ~QorSettleScope() {
    if (host_ != nullptr) --host_->settling.depth;
  }
  QorSettleScope(const QorSettleScope&) = delete;
  QorSettleScope& operator=(const QorSettleScope&) = delete;

 private:
  QorCmdHost* host_;
};

// Sends the command with send (one send, returning its status) until it is
// settled; judge(status) judges a failed send (qorJudgeFailure of its
// completion). A command costs one send when the drive answers it at once;
// its pauses, busy and becoming ready, end where its own waits or the run's
// waits for the drive reach kDriveReadyWaitMs, and besides the sends after
// them it is sent again three times at most: once after no answer or a bare
// status, once after a failure the drive answered, once after the unit was
// started for it.
template <class Send, class Judge>
_QorDriveAnswer qorSettleCommand(const _QorSettlePolicy& policy, Send&& send, Judge&& judge) {
  const QorSettleScope settling(policy.drive);
  _QorDriveAnswer answer;
  _QorSettleState state;
  for (;;) {
    const qor_status_t status = send();
    if (status == 0) {
      answer.kind = _QorDriveAnswer::QOR_ANSWER_PASSED;
      answer.status = 0;
      answer.transient = state.failed;
      if (state.busyAnswers + state.readyAnswers != 0) qorSettleCompletedAfterWait(policy);
      return answer;
    }
    if (!qorSettleAfterFailure(policy, status, judge(status), state, answer)) return answer;
  }
}

// How a command set settles a command of its own (no media command, which
// its test settles): one that only reads is asked again after BUSY, no
// answer or an abort, while the drive object has needed fewer repeats than
// qorTransientBound of the commands it sent; one that changes the drive only
// after the target's BUSY or becoming ready. What was settled goes into host
// (qorNoteSettled). The status of the last send.
template <class Send, class Judge>
qor_status_t qorSettleByEffect(const _QorCmdInfo& command, bool quiet, QorCmdHost& host, Send&& send, Judge&& judge) {
  _QorSettlePolicy policy;
  policy.askAgain = command.effect == QOR_CMD_READS && host.transients < qorTransientBound(host.commands);
  policy.askAgainAborted = policy.askAgain;
  policy.askAgainUnfinished = command.effect != QOR_CMD_CHANGES;
  policy.drive = &host;
  const _QorDriveAnswer answer = qorSettleCommand(policy, send, judge);
  qorNoteSettled(answer, command, quiet, host);
  return answer.status;
}

}  // namespace DezozuDevlib

QORDEX_API_END
