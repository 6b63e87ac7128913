// What a drive did to the commands of a run beyond answering them: the
// failures that did not repeat, the BUSY answers and the spin-up waited out,
// the commands it refused for a reason it gave, and the ones it never
// answered. The command sets report each settled command's events here; the
// program registers a sink that gathers them for its run, so that each is
// shown with the drive's name beside the verdict of the command or test step
// that sent the command. A media command's events are its test's own: the
// test reports them with its blocks.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_drive_judge.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

enum _QorDriveEventKind : uint8_t {
  QOR_EVENT_TRANSIENT = 0,      // failed, then completed when sent again (failure: the first failure)
  QOR_EVENT_BUSY = 1,           // answered BUSY count times, each waited out
  // answered becoming ready; sent again until it was ready, count ms later
  // (busyMs more where it answered busy between)
  QOR_EVENT_READY_WAIT = 2,
  QOR_EVENT_REFUSED = 3,        // refused for the reason the drive gave (failure.refusal)
  QOR_EVENT_LOST = 4,           // a command that only reads got no answer, nor did its repeat
  // answered BUSY through every retry, through its spell's bound, or until
  // the run's waits for the drive reached theirs (waitsSpent)
  QOR_EVENT_STAYED_BUSY = 5,
  QOR_EVENT_UNSURE_CHANGE = 6,  // a command that changes the drive got no answer: made or not, nobody knows
  QOR_EVENT_WOKEN = 7,          // the drive was stopped (or in standby) and was started for the command
  // The drive is becoming ready (failure.kind), or busy, and the run waits
  // for it, count ms at most in all until it completes a command (waitedMs
  // at most in a busy spell): told while the wait goes on, once the run's
  // waits for the drive have lasted a few seconds (what it came to is
  // QOR_EVENT_READY_WAIT, QOR_EVENT_BUSY or QOR_EVENT_STAYED_BUSY, or a
  // refusal).
  QOR_EVENT_WAITING = 8,
  // The command shows the drive's state itself (failure.refusal: a format
  // or sanitize, whose progress it asked the drive for): the run names that
  // state of the drive nowhere beside it, whatever else of the run met it.
  QOR_EVENT_STATE_SHOWN = 9,
};

struct _QorDriveEvent {
  _QorDriveEventKind kind = QOR_EVENT_TRANSIENT;
  const char* device = "";   // the drive's id ("PHYSICALDRIVE0")
  const char* command = "";  // the command as a user reads it ("IDENTIFY DEVICE (ECh)")
  _QorFailureJudgement failure;
  // BUSY answers (QOR_EVENT_BUSY, QOR_EVENT_STAYED_BUSY), milliseconds
  // waited (QOR_EVENT_READY_WAIT) or to be waited at most (QOR_EVENT_WAITING)
  uint64_t count = 0;
  // Milliseconds the drive's busy spell had lasted when a command stayed
  // busy through its bound (QOR_EVENT_STAYED_BUSY), from its first busy
  // answer, which may have been to an earlier command; where the run's
  // waits for the drive ran out instead (waitsSpent), the command's own
  // waits, busy and becoming ready.
  uint64_t waitedMs = 0;
  // Milliseconds of the command's busy pauses (QOR_EVENT_READY_WAIT, and
  // QOR_EVENT_STAYED_BUSY with waitsSpent).
  uint64_t busyMs = 0;
  // The command ended as the run's waits for the drive since it last
  // completed a command reached their bound in its own waits.
  bool waitsSpent = false;
  // A refusal its sender showed already (a test's stop line, a check that
  // refused a command before its countdown): the drive and reason count as
  // named, and are not shown again on the console.
  bool shownElsewhere = false;
  // ... and in the sender's own document too (a test's outcome). One shown
  // on the console alone goes into the run's document.
  bool documentedElsewhere = false;
  // The status the command ended with (0 where its sender gives none).
  qor_status_t status = 0;
  // A command the program sent of its own accord (opening the drive,
  // discovery, a probe of what the drive supports), not one a user asked
  // for: a refusal of it names the drive's state, not the command. Set by
  // qorReportDriveEvent while a QorOwnProbe lasts on the reporting thread.
  bool ownProbe = false;
};

// While one lasts, the commands the calling thread sends are the program's
// own probes (_QorDriveEvent::ownProbe); they nest.
class QorOwnProbe {
 public:
  QorOwnProbe();
  ~QorOwnProbe();
  QorOwnProbe(const QorOwnProbe&) = delete;
  QorOwnProbe& operator=(const QorOwnProbe&) = delete;
  // Whether one lasts on the calling thread.
  static bool active();
};

// Called for each event, from the thread that sent the command, one call at
// a time; the event and its texts last only for the call.
typedef void (*qorlib_drive_event_sink_t)(void* context, const _QorDriveEvent& event);

// The one sink of the process, like the application logger; null removes it.
// Once it returns, the sink it replaced is called no more, except where the
// registration is made from inside that sink's own call, which may remove or
// replace it: that call ends as it is.
void qorlib_register_drive_event_sink(qorlib_drive_event_sink_t sink, void* context);

// Hands event to the refusal watches of the calling thread
// (qorlib_refusal_watch.h) and to the registered sink, if there is one.
void qorReportDriveEvent(const _QorDriveEvent& event);
// Reports that the drive's refusal was shown on the console where it was
// met, so that it is not named there again: a test's stop line, which its
// outcome also carries into the test's document (documented), or a refusal
// before a countdown, which the run's document is to carry.
void qorReportShownRefusal(const std::string& device, const _QorFailureJudgement& refusal, bool documented);
// Reports that the command shows state, a refusing state of the drive
// (QOR_REFUSAL_FORMATTING, QOR_REFUSAL_SANITIZING), itself: format status
// and the sanitize status give the drive's own answer on its progress, which
// is the one figure the run shows (QOR_EVENT_STATE_SHOWN).
void qorReportStateShown(const std::string& device, _QorRefusal state);

}  // namespace DezozuDevlib

QORDEX_API_END
