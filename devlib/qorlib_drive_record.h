// What a run keeps of the drives it sends commands to: how long it has
// waited for a drive since a wait for it last ended in a completion (its
// busy pauses and those for becoming ready, bounded by kDriveReadyWaitMs:
// qorlib_drive_settle.h), a drive's busy spell and that it stayed busy
// through its bound, and the states it refused a command for (a reservation
// by another host, a format or sanitize under way, a security lock or
// freeze, security words that contradict each other). It saves waiting for
// the drive again, and lets a command that would change the medium be
// refused before its countdown rather than after it; it is the drive's
// answer of then, no verdict. So each thing kept holds only while the drive
// shows it: one table (qorlib_drive_record.cpp) says, for each kind, which
// completed command, which other answer of the drive or which answer to the
// question of the state disproves it, and what a drive's answer disproves is
// forgotten at once, whoever sent the command (the program, a library
// caller, a listing). The waits are no state: only a wait that ends in a
// completion gives them back. A drive is known by its id as the command
// sets and discovery name it ("PHYSICALDRIVE0"), in any case, and only while
// the host backend stays the same.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_cmd_effect.h"
#include "devlib/qorlib_drive_judge.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// The states of a drive that refuse commands which change it. A command that
// writes, erases or resizes the medium asks the drive's states it can ask
// before its warning and countdown (QorGenDev::operationUnderWay), and the
// record for the rest: a reservation by another host cannot be asked
// without a command of its own, but the commands that open a drive and probe
// it meet it, as they may meet a format or sanitize under way or a lock.
// As bits: what a command asks of follows from what it does.
enum _QorRefusingStates : uint8_t {
  QOR_STATES_SANITIZE = 0x01,  // a sanitize under way
  QOR_STATES_FORMAT = 0x02,    // a format under way
  QOR_STATES_LOCKED = 0x04,    // an ATA drive locked by its security password: no media access
  // ATA security frozen, or security words that contradict each other: no
  // security erase or password command.
  QOR_STATES_FROZEN = 0x08,
  // Reserved by another host: known only from a command the drive refused.
  QOR_STATES_RESERVED = 0x10,
  // What refuses every command that writes the medium, erases it or changes
  // its capacity.
  QOR_STATES_MEDIA = QOR_STATES_SANITIZE | QOR_STATES_FORMAT | QOR_STATES_LOCKED | QOR_STATES_RESERVED,
  // What refuses the ATA security erase. A locked drive takes it: SECURITY
  // ERASE PREPARE and UNIT are among the commands ATA accepts while locked,
  // and the erase with the user password is how a drive whose password is
  // known is brought back.
  QOR_STATES_SECURITY = QOR_STATES_SANITIZE | QOR_STATES_FORMAT | QOR_STATES_FROZEN | QOR_STATES_RESERVED,
};

// The state bit of a refusal; 0 for a refusal that is no such state (not
// ready, a bare status, data protection, never ready, stayed busy).
uint8_t qorRefusingState(_QorRefusal refusal);

// Forgets all the record holds: a new run starts. The program calls it as
// its run starts. A library caller needs no call to keep the record true
// (what the drives answer updates it), and may make one to start afresh.
void qorlib_drive_record_new_run();
// The same, by other names a library caller may know it by.
void qorlib_drive_waits_new_run();
void qorlib_states_met_new_run();

// The run's waits for device (null or empty: a drive without a name, never
// kept) since a wait for it last ended in a completion: its busy pauses and
// those for it to become ready, of every command and thread of the run, as
// time: pauses of several threads that overlap on the steady clock count
// once. Once they reach kDriveReadyWaitMs the drive is
// not waited for again: a busy or becoming-ready answer ends its command at
// once (qorJudgeFailure: QOR_REFUSAL_WAITED_OUT, QOR_REFUSAL_NEVER_READY),
// and its commands are still sent, so that a drive that recovers is used
// again. Only a command that met such an answer and then completed gives
// them back (qorGiveBackDriveWaits): the drive did what it was waited for.
// A completion that met no wait (a probe, another thread's command), and
// every other answer, gives nothing back. Each command also keeps a bound
// of its own on its waits (qorlib_drive_settle.h), which nothing extends.
uint32_t qorDriveWaitedMs(const char* device);
bool qorDriveWaitsSpent(const char* device);
// Whether device completed a command after the run's waits for it reached
// their bound, one that shows what they waited for over (a command a unit
// becoming ready refuses, where it was; an ATA drive's own, where its BSY
// was waited): it came up after all, though that gives the waits nothing
// back (the run tells it of the wait that ran out).
bool qorDriveAnsweredSinceWaitsSpent(const char* device);
// The same, of what has passed by now: a pause under way counts as far as
// it has gone (what a run stopped in a wait tells).
uint32_t qorDriveWaitsPassedMs(const char* device);
// Adds a pause of pauseMs, about to begin, to the waits of device: what of
// it reaches past the pauses under way for the drive now; answer is the busy
// or becoming-ready answer it waits out. The waits before it and with it,
// read at once, so that only one pause is seen to carry them past a mark.
// qorEndDriveWait says that the pause is over.
struct _QorDriveWaitNoted {
  uint32_t before = 0;
  uint32_t after = 0;
};
_QorDriveWaitNoted qorNoteDriveWait(const char* device, const _QorFailureJudgement& answer, uint32_t pauseMs);
void qorEndDriveWait(const char* device);
// Gives the waits of device back: command, which met busy or becoming ready,
// completed.
void qorGiveBackDriveWaits(const char* device, const _QorCmdInfo& command);

// A drive's busy spell: from the first BUSY, TASK SET FULL or ATA BSY it
// answers until it answers a command otherwise, completing it or not (no
// answer at all is none of the drive's, nor is a status that tells what
// became of the task: qorDriveAnswered). qorBusySpellMs answers how long, on
// the wait clock (osl_clib_wait_clock_ms), the spell of device has lasted,
// beginning one with busy where none runs: what is waited out of a spell is
// bounded by its length, across the commands and threads that meet it (0 for
// a drive without a name, which keeps no spell). A spell shown by an ATA
// drive's BSY ends only with its own answer, an ATA command it completes or
// its registers without BSY: the SCSI commands sent to an ATA drive are
// answered by the translation in front of it.
uint32_t qorBusySpellMs(const char* device, const _QorFailureJudgement& busy);
// Whether answer, the judgement of a failed send, ends a busy spell (one
// an ATA drive's BSY began: ataSpell): the same rule forgets the spell of a
// named drive (qorNoteAnswered), and ends that of a drive without a name,
// which its command keeps.
bool qorEndsBusySpell(bool ataSpell, const _QorFailureJudgement& answer);
// Notes that device (null or empty: a drive without a name) answered command
// UNIT ATTENTION, which the transport sent once more at once: an answer of
// the target, which shows that it is not busy and nothing more. The spell
// it ends is forgotten, unless an ATA drive's BSY began it (the SCSI
// commands sent to an ATA drive are answered by the translation in front of
// it). The SCSI transport calls it, and names the drive only where the
// record holds anything (qorDriveRecordHolds): a name is asked of the host.
void qorNoteUnitAttention(const char* device, const _QorCmdInfo& command);
bool qorDriveRecordHolds();
// Whether a UNIT ATTENTION the transport sent a command again after
// (_QorFailureJudgement::unitAttention) ends a busy spell (one an ATA
// drive's BSY began: ataSpell), by the rule that forgets a named drive's.
bool qorUnitAttentionEndsBusySpell(bool ataSpell);
// Whether device stayed busy through its spell's bound earlier in the run,
// with no command answered otherwise since; and noting that it did (its
// spell reached the bound). Forgotten with the spell.
bool qorDriveStayedBusy(const char* device);
void qorNoteStayedBusy(const char* device);

// Notes that device refused a command (refusal.command) for refusal; a
// refusal that is no state of _QorRefusingStates is not kept.
// qorReportDriveEvent calls it for every refusal reported.
void qorNoteStateMet(const char* device, const _QorFailureJudgement& refusal);

// The drive's own answer to the question of one state (a bit of
// _QorRefusingStates): shown, the refusal the state gives (with its
// progress), or QOR_REFUSAL_NONE when the drive answered that it does not
// hold. What the record holds of that state and the answer does not show is
// forgotten; a state shown keeps the progress given with it. Only a drive's
// answer counts: a question it did not answer is no call.
void qorNoteStateAnswer(const char* device, uint8_t state, const _QorFailureJudgement& shown);

// The refusal by which device last showed one of states (_QorRefusingStates)
// and shows still as far as the run knows, with its progress when the drive
// gave one; refusal QOR_REFUSAL_NONE when there is none.
_QorFailureJudgement qorStateMet(const std::string& device, uint8_t states);

// Notes that device completed command: what the completion disproves is
// forgotten (a format or sanitize under way by any SCSI command a
// formatting or sanitizing unit refuses: all but INQUIRY, REPORT LUNS and
// REQUEST SENSE). Called for every completed command of a named drive, so
// it costs one atomic load while the record holds nothing.
void qorNoteCompleted(const char* device, const _QorCmdInfo& command);
// Notes that device answered answer.command with a failure or refusal of its
// own (qorDriveAnswered; busy, no answer, or a status of the task shows
// nothing): what the record holds that the answer is not is forgotten as the
// command's completion would forget it. The answer is not busy; any answer but
// RESERVATION CONFLICT took the command past a reservation; any but
// becoming ready shows a unit that is not becoming ready; any but the
// state's own refusal (for a lock or a sanitize, an abort without a reason
// too) shows no format, sanitize or lock. qorJudgeFailure calls it for
// every failure it judges.
void qorNoteAnswered(const char* device, const _QorFailureJudgement& answer);

}  // namespace DezozuDevlib

QORDEX_API_END
