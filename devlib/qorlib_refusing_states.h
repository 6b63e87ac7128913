// The states of a drive that refuse every command which writes, erases or
// resizes its medium, and what a run met of them. Such a command asks the
// drive's states it can ask before its warning and countdown
// (QorGenDev::operationUnderWay). A reservation by another host cannot be
// asked without a command of its own, but the commands that open a drive and
// probe it meet it, as they may meet a format or sanitize under way or a
// security lock: a drive that refused a command of the run for one of these
// reasons is known to be in that state, and the run keeps it, per drive (by
// its id, "PHYSICALDRIVE0"), so that a later command that would change the
// medium is refused before its countdown rather than after it.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_drive_judge.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// The states, as bits: what a command asks of follows from what it does.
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
// ready, a bare status, data protection).
uint8_t qorRefusingState(_QorRefusal refusal);

// Forgets every state met: a new run starts. The program calls it as its run
// starts, as it does qorlib_drive_waits_new_run.
void qorlib_states_met_new_run();

// Notes that device (null or empty: a drive without a name, not kept)
// refused a command for refusal; a refusal that is no state is not kept.
// qorReportDriveEvent calls it for every refusal reported.
void qorNoteStateMet(const char* device, const _QorFailureJudgement& refusal);

// The refusal by which device last showed one of states (_QorRefusingStates)
// in the run, its progress with it when the drive gave one; refusal
// QOR_REFUSAL_NONE when it showed none. Ids are compared in any case.
_QorFailureJudgement qorStateMet(const std::string& device, uint8_t states);

}  // namespace DezozuDevlib

QORDEX_API_END
