// What the drives did to the commands of a run beyond answering them
// (devlib/qorlib_drive_events.h): the failures that did not repeat, the
// BUSY answers and spin-ups waited out, the commands refused for a reason
// the drive gave, and the ones never answered. The library reports each as
// it is settled; the run gathers them here, and each is shown once, with the
// drive's name, where the verdict of the command or test step that sent it
// is shown: a suite takes the events of each step under the step's line and
// into the step's item, and the run shows what is left after its own output
// (standard error) and in its document (the drive's item, or the root).
// A refusal is named once in a run for each drive and reason, with the
// command only where one the user asked for met it (the refusals of the
// program's own probes name the drive's state alone); events of one
// kind on one command are one line with a count; each wait for a drive
// becoming ready is said with its command, length (its busy part too) and
// end, and one that lasted the bound names the drive never ready only while
// the run's waits for it still stand (qorDriveWaitsSpent): a drive that
// came up later is not; a command that stayed busy is said by its spell's
// bound, or by the run's waits, apart; a
// refusal for a state the run no longer holds of the drive (it answered
// without it since: qorlib_drive_record.h) says that the drive answered
// later, so that it is not read as the drive's state at the end; a
// state that a command shows itself (a format's progress in format status)
// is not named beside it; each drive keeps at most kMaxKeptPerDrive lines,
// and what comes past them is counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_item.h"
#include "devlib/qorlib_drive_events.h"

namespace QordexHandlers {

// The events of one drive within a span of the run, as they are shown.
struct CliDriveEventList {
  struct Entry {
    // "IDENTIFY DEVICE (ECh)"; empty for a refusal no command of the user's
    // met (one of the program's own probes, a check before a countdown):
    // the drive's state alone.
    std::string command;
    std::string text;     // what happened: the failure, the reason of a refusal
    uint64_t times = 1;   // how often it happened to the command
    // A wait for the drive to become ready: the command's waits, its busy
    // pauses among them (busyMs), in all. A command that stayed busy through
    // its spell's bound: how long the spell lasted, the longest where the
    // line is several; one that stayed busy until the run's waits for the
    // drive ran out (ranOut): its waits and their busy part, in all.
    uint64_t waitedMs = 0;
    uint64_t busyMs = 0;
    // Percent done of the format or sanitize under way that refused, when
    // the drive gave it; -1 when not.
    int progress = -1;
    // A wait for the drive to become ready, or busy, that lasted the bound
    // of the run's waits for the drive, and whether the drive answered (came
    // up) later in the run all the same.
    bool ranOut = false;
    bool answeredLater = false;
    // Why the drive refused (a refusal's entry), and whether the run's
    // record held the drive so as the refusal was taken: the record is asked
    // again when it is shown, and a state it forgot since the drive answered
    // without.
    DezozuDevlib::_QorRefusal refusal = DezozuDevlib::QOR_REFUSAL_NONE;
    bool recorded = false;
  };
  std::string device;
  uint64_t transientCount = 0;     // commands that completed only when sent again
  std::vector<Entry> transients;   // the first kMaxListed kinds of them
  uint64_t busyRetries = 0;        // BUSY answers waited out
  uint64_t readyWaitMs = 0;        // time waited for the drive to become ready, busy pauses among it
  std::vector<Entry> readyWaits;   // each command's wait for it, with how it ended
  std::vector<Entry> refused;      // refused commands or the drive's state, one per reason in a run
  std::vector<Entry> lost;         // commands that only read, unanswered twice
  std::vector<Entry> stayedBusy;   // commands answered BUSY through every retry
  std::vector<Entry> unsure;       // commands that change the drive and got no answer
  std::vector<Entry> woken;        // commands the drive was started for
  uint64_t notKept = 0;            // further events past the record's bound, only counted

  static constexpr size_t kMaxListed = 16;
  bool empty() const;
};

class CliDriveEvents {
 public:
  // Lines (events of one kind on one command) kept for a drive in a run;
  // past this its events are only counted.
  static constexpr size_t kMaxKeptPerDrive = 256;

  // Takes one event reported by the library.
  void add(const DezozuDevlib::_QorDriveEvent& event);
  // Where the record stands as a step of device starts: what device adds
  // afterwards belongs to a span that starts here (and is never folded into
  // a line before it). The span is the drive's own: the steps other drives
  // of a parallel run start meanwhile do not cut it.
  uint64_t mark(const std::string& device);
  // The events of device added since mark and not shown yet, now shown (on
  // the console and in the document).
  CliDriveEventList take(const std::string& device, uint64_t since);
  // Every drive's events not yet shown on the console, now shown there.
  std::vector<CliDriveEventList> takeForConsole();
  // Every drive's events not yet shown in a document, now shown there.
  std::vector<CliDriveEventList> takeForDocument();
  // Forgets every event (a new run).
  void clear();
  // The drive and reason of each refusal named in the run, in the order
  // they were met; not never ready for a drive that came up since.
  std::vector<std::pair<std::string, std::string>> named();

 private:
  struct Kept {
    DezozuDevlib::_QorDriveEventKind kind;
    std::string device;
    CliDriveEventList::Entry entry;
    uint64_t count = 0;
    bool onConsole = false;
    bool inDocument = false;
  };
  // What came of a drive's events past its bound, not yet shown.
  struct Uncounted {
    uint64_t transients = 0;
    uint64_t busyRetries = 0;
    uint64_t readyWaitMs = 0;
    uint64_t others = 0;
  };
  struct Drive {
    std::string device;
    size_t kept = 0;
    size_t spanStart = 0;  // where the drive's current span starts in m_kept
    Uncounted forConsole;
    Uncounted forDocument;
  };
  Drive& driveOf(const std::string& device);
  // The kept line the event folds into: one of its kind, drive, command and
  // text in the drive's current span that nothing has shown yet; null when
  // none.
  Kept* foldTarget(const Kept& event, const Drive& drive);
  std::vector<CliDriveEventList> collect(uint64_t since, const std::string* device, bool console, bool document);

  std::mutex m_mutex;
  std::vector<Kept> m_kept;
  std::vector<Drive> m_drives;
  // The drive and reason of each refusal named in the run.
  std::vector<std::pair<std::string, std::string>> m_named;
  // The drive and reason of each state a command of the run showed itself.
  std::vector<std::pair<std::string, std::string>> m_shown;
};

// The run's record: the back end registers it with the library when the run
// starts and removes it when the run ends.
CliDriveEvents& cli_drive_events();
void cli_drive_events_start();
void cli_drive_events_stop();

// "<device>: ..." lines of list for the console (empty for an empty list).
std::string cli_drive_events_text(const CliDriveEventList& list);
// The items of list under a "Drive events" object of container; none for an
// empty list.
qor_status_t cli_drive_events_add_items(CliContainerItem& container, const CliDriveEventList& list);
// Adds the events not yet shown in a document to root, the run's document:
// each drive's under the drive's item (an element of a "drive" array whose
// "Physical Drive" names it), those of a drive without one under the root.
void cli_drive_events_add_to_document(CliContainerItem& root);
// Writes the events not yet shown on the console to standard error (and the
// application log).
void cli_drive_events_print_rest();
// The refusals named in the run, for a status that by itself says nothing
// of why ("PHYSICALDRIVE0: a sanitize is under way on the drive", several
// joined by "; "); empty when the drives refused nothing.
std::string cli_drive_events_refusal_reasons();
// The stream the run's document goes to besides standard output (where the
// back end gathers a handler's output first); null for none.
void cli_drive_events_set_document_stream(FILE* stream);
// Whether a tree printed to stream is the run's document.
bool cli_drive_events_is_document_stream(FILE* stream);

}  // namespace QordexHandlers
