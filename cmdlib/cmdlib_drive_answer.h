// How a test settles its media commands with the drive, and the one verdict
// rule of every test. Each command is settled as the library settles any
// command (devlib/qorlib_drive_settle.h): BUSY waited out, an unanswered
// command asked once more, a one-block failure asked once more before its
// block is taken as bad. What a run learns of the drive beyond its blocks is
// kept in one outcome, and decides the verdict the same way in every test:
//
// A test fails on a block that fails each time it is asked (listed), a data
// mismatch, a drive that stopped answering or stayed busy, or a refusal whose
// reason the drive gives (reserved by another host, a format or sanitize
// under way, locked, not ready). A failure that does not repeat is a
// transient: counted and shown, never listed as a failing block, and no
// failure by itself; past the bound of the test (qorTransientBound of the
// commands it sent: 16, or one in 1,024 of them) the drive fails commands
// again and again, and the run ends failed, with the count.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cmdlib/cmdlib_codes.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/qorlib_gendev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

using DezozuDevlib::_QorDriveAnswer;
using DezozuDevlib::_QorFailureJudgement;
using DezozuDevlib::kDriveBusyPauseMs;
using DezozuDevlib::kDriveBusyRetries;
using DezozuDevlib::kQorMaxTransients;
using DezozuDevlib::kQorTransientRate;
using DezozuDevlib::qorTransientBound;

// One failure that did not repeat.
struct _QorTransient {
  uint64_t lba = 0;     // the command's first block
  uint32_t blocks = 0;  // its blocks
  // How it was settled: the command completed when sent again, or (searched)
  // the transfer failed and every one of its blocks passed on its own.
  bool searched = false;
  _QorFailureJudgement failure;  // what the failure was
  // The command's own failure code (read, write or verify failed), so that
  // a write test's read-back is named as a read; 0 when not told.
  unsigned short failureCode = 0;
};

// What a test's run learnt of the drive beyond its blocks: where and why the
// drive ended the run, if it did, the failures that did not repeat and the
// BUSY answers and the spin-up waited out. Every IO test keeps one, and the program reports it
// the same way for each.
struct _QorDriveOutcome {
  enum End : uint8_t {
    QOR_RUN_GOING = 0,
    QOR_RUN_LOST = 1,        // a command got no answer, nor did its repeat
    QOR_RUN_BUSY = 2,        // a command was turned back busy through every retry
    QOR_RUN_REFUSED = 3,     // the drive refused it for a reason it gave (refusal)
    QOR_RUN_TRANSIENTS = 4,  // more failures that did not repeat than qorTransientBound(commands)
  };
  // The transients kept one by one; past them only counted.
  static constexpr size_t kMaxListedTransients = kQorMaxTransients + 1;

  End end = QOR_RUN_GOING;
  uint64_t endLba = 0;               // the first LBA of the command at which the run ended
  // The last answer of the command at which the run ended: why the drive
  // refused (QOR_RUN_REFUSED), or its busy answer (QOR_RUN_BUSY), with how
  // long the drive's busy spell had lasted then.
  _QorFailureJudgement endAnswer;
  uint32_t busySpellMs = 0;
  uint64_t transientFailures = 0;    // failures that did not repeat
  uint64_t busyRetries = 0;          // BUSY or TASK SET FULL answers waited out
  uint64_t readyWaitMs = 0;          // milliseconds waited for a drive becoming ready
  uint64_t commands = 0;             // commands the run settled (note), repeats not counted
  std::vector<_QorTransient> transients;

  bool runEnded() const { return end != QOR_RUN_GOING; }
  // Notes the answer of the command over [lba, lba + blocks): one more
  // command, its BUSY retries and wait for the drive to become ready, a
  // transient, or the end of the run (the first end is kept). True when the
  // run ends. failureCode: the command's own code, kept with a transient.
  bool note(const _QorDriveAnswer& answer, uint64_t lba, uint32_t blocks = 1, unsigned short failureCode = 0);
  // Counts a failure that did not repeat; true when it is one more than the
  // run's commands so far take (qorTransientBound) and ends the run.
  bool noteTransient(const _QorTransient& transient);
  // Ends the run at lba, as the answer of a command ended it.
  void endWith(const _QorDriveAnswer& answer, uint64_t lba);
  // The verdict of a test whose blocks gave found (0, or the first block's
  // failure or mismatch): found; else, when the drive ended the run, the
  // test's own failure code; else 0.
  qor_status_t verdict(qor_status_t found, unsigned short failureCode) const;
};

// Sends the command with send (one send, returning its status) until the
// drive settles it. failureCode is the test's own code for a failed command
// of this kind (kCmdReadFailed, kCmdWriteFailed or kCmdVerifyFailed): the
// answer's status is the drive's failure when the library named it, else
// that code, never a system error number. With confirm (a one-block
// command), a failure the drive answered is asked once more before it
// stands. A command costs one send when the drive answers it at once; its
// pauses for a busy drive or one becoming ready last kDriveReadyWaitMs at
// most in all (qorSettleCommand).
_QorDriveAnswer qorAskDrive(DezozuDevlib::QorGenDev& device, unsigned short failureCode,
                            const std::function<qor_status_t()>& send, bool confirm = false);

// The status a command ends with that the drive refused for a reason it gave
// (refusal): the code the library gives the drive's state where it has one
// (167 while a format is under way, 73 while its security is frozen), else
// the command's own failureCode.
qor_status_t qorRefusalStatus(const _QorFailureJudgement& refusal, unsigned short failureCode);

}  // namespace QordexCmdlib

QORDEX_API_END
