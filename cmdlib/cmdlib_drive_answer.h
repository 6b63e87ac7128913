// How an IO test settles one media command with the drive. One failure is
// not the drive's last word: a target that answers BUSY or TASK SET FULL did
// not run the command and is asked again after a pause; a failure whose
// answer never came back (the host failed the request, a timeout, no sense)
// is asked once more, and only when that goes unanswered too has the drive
// stopped answering. Every IO test settles its commands here, so that one
// event ends in one outcome on every route and in every test.
#pragma once

#include <cstdint>
#include <functional>

#include "cmdlib/cmdlib_codes.h"
#include "devlib/qorlib_gendev.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

struct _QorDriveAnswer {
  enum Kind : uint8_t {
    QOR_ANSWER_PASSED = 0,  // the command completed
    QOR_ANSWER_FAILED = 1,  // the drive answered it with a failure (sense data, ATA registers)
    QOR_ANSWER_BUSY = 2,    // the target turned it back busy through every retry
    QOR_ANSWER_LOST = 3,    // neither it nor its repeat got an answer: the drive stopped answering
  };
  Kind kind = QOR_ANSWER_PASSED;
  // 0 when the command completed; the drive's failure; the test's own code
  // where the drive's account is missing (busy, lost, or a status word of
  // the host's own), never a system error number.
  qor_status_t status = 0;
  // A send went unanswered before the drive answered: a transient failure of
  // the host or the link, which the test counts.
  bool unanswered = false;

  bool passed() const { return kind == QOR_ANSWER_PASSED; }
  // Failed at least once, even if it completed when sent again: a test
  // counts it as a failed command.
  bool failedOnce() const { return !passed() || unanswered; }
  // Busy for good or lost: nothing more is sent in this run.
  bool endsRun() const { return kind == QOR_ANSWER_BUSY || kind == QOR_ANSWER_LOST; }
};

// What a test's run learnt of the drive beyond its blocks: where the drive
// ended the run, if it did, and the failed commands that completed when
// sent again. Every IO test keeps one, and the program reports it the same
// way for each.
struct _QorDriveOutcome {
  bool driveLost = false;  // a command got no answer, nor did its repeat: the run ended
  bool driveBusy = false;  // a command was turned back busy through every retry: the run ended
  uint64_t lostLba = 0;    // the first LBA of the command at which the run ended so
  // Failed commands that completed when sent again (and, in a test that
  // searches a failure, failed transfers whose every block read fine):
  // counted as failed commands, no LBA of them listed as failing.
  uint64_t transientFailures = 0;

  bool runEnded() const { return driveLost || driveBusy; }
  // Notes an answer of the command at lba: a transient, or the end of the
  // run (the first end is kept). True when the answer ends the run.
  bool note(const _QorDriveAnswer& answer, uint64_t lba);
  void end(_QorDriveAnswer::Kind kind, uint64_t lba);
};

// Retries of a command turned back busy, the first after kDriveBusyPauseMs
// and each later one after twice the pause before it: 2.55 s in all.
constexpr unsigned kDriveBusyRetries = 8;
constexpr uint16_t kDriveBusyPauseMs = 10;

// Sends the command with send (one send, returning its status) until the
// drive settles it. failureCode is the test's own code for a failed command
// of this kind (kCmdReadFailed, kCmdWriteFailed or kCmdVerifyFailed). A
// command costs one send when the drive answers it, at most
// kDriveBusyRetries + 3 sends in all.
_QorDriveAnswer qorAskDrive(DezozuDevlib::QorGenDev& device, unsigned short failureCode,
                            const std::function<qor_status_t()>& send);

}  // namespace QordexCmdlib

QORDEX_API_END
