// Why a unit is not ready, as its readiness test (QorGenDev::isUnitReady)
// found it. A drive listed "Not ready" is listed with the reason: a drive in
// standby takes commands and only spins up for them, while one stopped, still
// becoming ready or busy with a format or sanitize refuses what needs its
// medium; a script that reads the listing tells them apart by the reason.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_drive_judge.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

enum _QorUnitState : uint8_t {
  // Ready, or not tested.
  QOR_UNIT_READY = 0,
  // An ATA drive in standby (CHECK POWER MODE, or the INITIALIZING COMMAND
  // REQUIRED a translator answers for one): its medium is still, and it
  // spins up for the first command that needs it.
  QOR_UNIT_STANDBY = 1,
  // A SCSI unit stopped (NOT READY, INITIALIZING COMMAND REQUIRED): it
  // takes a START STOP UNIT, from the host or the program, before its
  // medium is reached.
  QOR_UNIT_STOPPED = 2,
  // The drive failed the test with another answer (becoming ready, a format
  // or sanitize under way, another NOT READY, a refusal for a reason it
  // gave) or without one: the judgement of that failure says which.
  QOR_UNIT_NOT_READY = 3,
};

struct _QorUnitReadiness {
  _QorUnitState state = QOR_UNIT_READY;
  _QorFailureJudgement answer;  // the failed test's, for QOR_UNIT_STOPPED and QOR_UNIT_NOT_READY
};

// The reason as a clause: "the drive is in standby: it takes commands and
// spins up for the first one that needs its medium", "the drive is stopped:
// it is started (START STOP UNIT) before its medium is reached", "the drive
// is becoming ready", "a sanitize is under way on the drive (40% done)",
// the other refusals as qorRefusalText names them, or what failed ("the
// drive failed its readiness test: no answer"). Empty for a ready unit.
std::string qorUnitNotReadyText(const _QorUnitReadiness& readiness);

}  // namespace DezozuDevlib

QORDEX_API_END
