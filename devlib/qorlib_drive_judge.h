// What a failed command says of the drive, read from everything that came
// back with it: the status word, what the host said of the request, the
// target's SCSI status and the sense data or ATA registers. Every caller that
// decides whether to send a command again (the command sets for the commands
// that only read, the IO tests for their media commands) asks this one rule,
// so one event is judged the same on every route.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_cmd_host.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

enum _QorFailureKind : uint8_t {
  // The drive's own account came back with it: sense data in a known
  // format, or an ATA drive's returned registers.
  QOR_FAILURE_ANSWERED = 0,
  // The target turned the command back unrun with BUSY or TASK SET FULL, or
  // an ATA drive returned its Status register with BSY set (it had not
  // finished, and the other registers mean nothing): an answer that asks to
  // be asked again after a pause. BSY does not say that the command did not
  // run, so a command that changes the drive is not sent again after it
  // (hasAtaStatus tells the two apart).
  QOR_FAILURE_BUSY = 1,
  // Nothing of the drive came back: the host failed the request (the drive
  // gone, a timeout, an adapter or driver error), or a status word of the OS
  // layer or of a system error number.
  QOR_FAILURE_UNANSWERED = 2,
  // The target answered with a status and no account of why (TASK ABORTED,
  // ACA ACTIVE, CHECK CONDITION without sense data): alive, yet silent on
  // the command.
  QOR_FAILURE_STATUS = 3,
  // The drive refuses commands for a reason it gives: it is reserved by
  // another host, or its own state (a format or sanitize under way, locked
  // by its security password, its data protected, not ready) keeps it from
  // the command.
  QOR_FAILURE_REFUSED = 4,
  // NOT READY, becoming ready: the drive is spinning up and asks to be
  // asked again once it is, which takes seconds, not the milliseconds of
  // BUSY.
  QOR_FAILURE_BECOMING_READY = 5,
};

// Why a drive refuses (QOR_FAILURE_REFUSED), or the status it answered
// without sense (QOR_FAILURE_STATUS).
enum _QorRefusal : uint8_t {
  QOR_REFUSAL_NONE = 0,
  QOR_REFUSAL_RESERVED = 1,    // RESERVATION CONFLICT: another host holds the drive
  QOR_REFUSAL_STATUS = 2,      // a SCSI status without sense, answered again when asked once more
  QOR_REFUSAL_FORMATTING = 3,  // NOT READY, format in progress
  QOR_REFUSAL_SANITIZING = 4,  // NOT READY, sanitize in progress (or a SATA drive's sanitize status)
  QOR_REFUSAL_NOT_READY = 5,   // NOT READY for another reason (its ASC and ASCQ tell)
  QOR_REFUSAL_LOCKED = 6,      // an ATA drive locked by its security password aborts media access
  QOR_REFUSAL_FROZEN = 7,      // ATA security frozen: security commands refused until a power cycle
  QOR_REFUSAL_PROTECTED = 8,   // DATA PROTECT: access to the data refused (a locked range, write protection)
  // Still becoming ready once the command's waits, or the run's for the
  // drive since a wait for it last ended in a completion, reached
  // kDriveReadyWaitMs (qorlib_drive_record.h): in the command's own waits,
  // or before it.
  QOR_REFUSAL_NEVER_READY = 9,
  // ATA security words that no state of the security state machine has: the
  // drive cannot say what a security command would meet.
  QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD = 10,  // locked with no user password set
  QOR_REFUSAL_LOCKED_AND_FROZEN = 11,        // locked and frozen
  // Busy again after it stayed busy through every retry of a command
  // earlier in the run, with no command answered otherwise since
  // (qorlib_drive_record.h: not waited out twice).
  QOR_REFUSAL_STAYED_BUSY = 12,
  // Busy again once the run's waits for the drive since a wait for it last
  // ended in a completion reached kDriveReadyWaitMs: the drive is not
  // waited for again until one does (qorlib_drive_record.h).
  QOR_REFUSAL_WAITED_OUT = 13,
};

struct _QorFailureJudgement {
  _QorFailureKind kind = QOR_FAILURE_UNANSWERED;
  _QorRefusal refusal = QOR_REFUSAL_NONE;
  uint8_t scsiStatus = 0;  // the target's status (GOOD where the route carries none)
  // The transport sent the command again after a UNIT ATTENTION before this
  // answer: the drive answered it then, which ends a busy spell.
  bool unitAttention = false;
  bool hasSense = false;   // sense key, ASC and ASCQ read from the completion
  _osl_cmd_sense_code sense{};
  bool hasAtaError = false;  // an ATA drive's returned Error register
  uint8_t ataError = 0;
  // An ATA drive's returned Status register, kept where it decided the
  // judgement (BSY: the drive had not finished the command).
  bool hasAtaStatus = false;
  uint8_t ataStatus = 0;
  // The drive or its link aborted the command (ATA ABRT, alone or with
  // ICRC; sense key ABORTED COMMAND) rather than failing it for its data:
  // a command that only reads is asked once more before the failure stands.
  bool aborted = false;
  // A format or sanitize under way that refused the command, with the
  // progress the drive gave with its refusal (the sense key specific
  // progress indication): percent done, 0 to 99.
  bool hasProgress = false;
  uint8_t progressPercent = 0;
  // The command judged (the host record's last command): a reservation is
  // kept with the access it refused, since it may refuse writes and let
  // reads through.
  _QorCmdInfo command;
};

// SCSI status values the judgement reads.
inline constexpr uint8_t kQorScsiStatusGood = 0x00;
inline constexpr uint8_t kQorScsiStatusCheckCondition = 0x02;
inline constexpr uint8_t kQorScsiStatusBusy = 0x08;
inline constexpr uint8_t kQorScsiStatusReservationConflict = 0x18;
inline constexpr uint8_t kQorScsiStatusTaskSetFull = 0x28;
// Whether the target turned the command back unrun and asks to be asked
// again after a pause (BUSY, TASK SET FULL).
inline constexpr bool qorScsiStatusBusy(uint8_t status) {
  return status == kQorScsiStatusBusy || status == kQorScsiStatusTaskSetFull;
}
inline constexpr uint8_t kQorScsiStatusAcaActive = 0x30;
inline constexpr uint8_t kQorScsiStatusTaskAborted = 0x40;
// Whether the status tells what became of the task, not what the drive is:
// TASK ABORTED (another initiator's or the host's task management ended it)
// and ACA ACTIVE (it waits behind a condition of the task set).
inline constexpr bool qorScsiStatusOfTask(uint8_t status) {
  return status == kQorScsiStatusTaskAborted || status == kQorScsiStatusAcaActive;
}

// Judges failure, the status a command set gave the command whose
// completion is in completion (the sense buffer, or an ATA drive's response
// buffer), as host saw it. Read before any other command replaces the
// completion. A status word of the OS layer or a system error number is the
// transport's or the host's own failure: the command sets turn the drive's
// failures into statuses of the library.
_QorFailureJudgement qorJudgeFailure(qor_status_t failure, const QorCmdHost& host, const QorBuffer& completion,
                                     osl_dev_type deviceType, osl_bus_type busType);

// Whether a command that changes the drive and failed so may have made its
// change all the same: no answer came back, a bare status that says nothing
// of what the drive did, or an ATA drive's Status with BSY set (it had not
// finished the command, which may have run in part or in whole).
inline bool qorChangeMayHaveBeenMade(const _QorFailureJudgement& judgement) {
  return judgement.kind == QOR_FAILURE_UNANSWERED || judgement.kind == QOR_FAILURE_STATUS ||
         (judgement.kind == QOR_FAILURE_BUSY && judgement.hasAtaStatus);
}

// Whether the drive answered busy: BUSY, TASK SET FULL or an ATA drive's
// BSY, also where the run refused the command for it (the drive stayed busy,
// or the run's waits for it had run out).
inline bool qorAnsweredBusy(const _QorFailureJudgement& judgement) {
  return judgement.kind == QOR_FAILURE_BUSY || judgement.refusal == QOR_REFUSAL_STAYED_BUSY ||
         judgement.refusal == QOR_REFUSAL_WAITED_OUT;
}

// Whether the drive itself answered the command that failed so: anything it
// said but busy (qorAnsweredBusy) or a status of the task (TASK ABORTED,
// ACA ACTIVE), and not the host's failure of the request. An answer ends the
// drive's busy spell and what else the run keeps of it that the answer is
// not (qorlib_drive_record.h).
inline bool qorDriveAnswered(const _QorFailureJudgement& judgement) {
  return !qorAnsweredBusy(judgement) && judgement.kind != QOR_FAILURE_UNANSWERED &&
         !(judgement.kind == QOR_FAILURE_STATUS && qorScsiStatusOfTask(judgement.scsiStatus));
}

// Why the drive refused, as a clause: "the drive is reserved by another
// host", "a sanitize is under way on the drive", "the drive is locked by its
// security password", "the drive is not ready (ASC 04h, ASCQ 02h)", "the
// drive answered TASK ABORTED (40h) without sense data, also when asked once
// more". Empty for QOR_REFUSAL_NONE.
std::string qorRefusalText(const _QorFailureJudgement& judgement);
// The refusal's clause with the progress the drive gave with it, where it
// gave one: "a sanitize is under way on the drive (40% done)".
std::string qorRefusalTextWithProgress(const _QorFailureJudgement& judgement);
// A command that stayed busy through the bound of the drive's busy spell,
// as a clause: "READ(16) (88h): the drive stayed busy for 10.2 s through
// every retry, answering BUSY (08h) without sense data". command: the
// command's text (qorCommandText); spellMs: how long the spell had lasted,
// from the drive's first busy answer, which an earlier command may have met;
// answer: the busy answer (qorFailureText). A spell shorter than its bound
// (0) is one that ended the command by the bound of its waits, its own or
// the run's for the drive, kDriveReadyWaitMs ("...: the drive stayed busy
// through every retry, other answers between, until the run had waited 120
// s for it, answering BUSY (08h) without sense data").
std::string qorStayedBusyText(const std::string& command, uint64_t spellMs, const std::string& answer);
// What the failure was, in a few words: "no answer", "TASK ABORTED (40h)
// without sense data", "ATA status 80h (BSY)", "ATA error 84h (ICRC,
// ABRT)", "sense key ABORTED COMMAND (Bh), ASC 00h, ASCQ 00h".
std::string qorFailureText(const _QorFailureJudgement& judgement);

// The standard name of a SCSI status ("BUSY", "TASK ABORTED"), or nullptr
// for a value the standard gives none.
const char* qorScsiStatusName(uint8_t status);

}  // namespace DezozuDevlib

QORDEX_API_END
