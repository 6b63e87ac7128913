// The run's record of drive events: each shown once, a span's events taken
// by the span, a refusal named once for its drive and reason, and the rest
// placed under the drive's item of the document.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_drive_events.h"

namespace {

using namespace QordexHandlers;
using DezozuDevlib::_QorDriveEvent;

_QorDriveEvent event(DezozuDevlib::_QorDriveEventKind kind, const char* device, const char* command,
                     DezozuDevlib::_QorRefusal refusal = DezozuDevlib::QOR_REFUSAL_NONE) {
  _QorDriveEvent e;
  e.kind = kind;
  e.device = device;
  e.command = command;
  e.failure.kind = refusal != DezozuDevlib::QOR_REFUSAL_NONE ? DezozuDevlib::QOR_FAILURE_REFUSED
                                                             : DezozuDevlib::QOR_FAILURE_UNANSWERED;
  e.failure.refusal = refusal;
  return e;
}

std::string json(CliRootItem& root) {
  std::ostringstream out;
  root.toJson(out, "");
  return out.str();
}

TEST(CliDriveEvents, EachEventIsShownOnceWhereItsSpanIs) {
  CliDriveEvents record;
  record.add(event(DezozuDevlib::QOR_EVENT_TRANSIENT, "PHYSICALDRIVE0", "INQUIRY (12h)"));
  const uint64_t step = record.mark("PHYSICALDRIVE0");
  record.add(event(DezozuDevlib::QOR_EVENT_TRANSIENT, "PHYSICALDRIVE0", "LOG SENSE (4Dh)"));
  record.add(event(DezozuDevlib::QOR_EVENT_TRANSIENT, "PHYSICALDRIVE1", "LOG SENSE (4Dh)"));
  for (int i = 0; i < 2; ++i)
    record.add(event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE0", "READ LOG EXT (2Fh)",
                     DezozuDevlib::QOR_REFUSAL_SANITIZING));

  const CliDriveEventList inStep = record.take("PHYSICALDRIVE0", step);
  EXPECT_EQ(inStep.transientCount, 1u);
  EXPECT_EQ(inStep.transients.at(0).command, "LOG SENSE (4Dh)");
  ASSERT_EQ(inStep.refused.size(), 1u) << "named once in a run";
  EXPECT_EQ(cli_drive_events_text(inStep),
            "PHYSICALDRIVE0: 1 transient failure(s): each failed command completed when sent again; none of them "
            "failed the command.\n"
            "PHYSICALDRIVE0:   LOG SENSE (4Dh): no answer; completed when sent again.\n"
            "PHYSICALDRIVE0: READ LOG EXT (2Fh) was refused: a sanitize is under way on the drive.\n");
  EXPECT_TRUE(record.take("PHYSICALDRIVE0", step).empty()) << "shown once";

  // A refusal its sender showed (a test's stop line) is not shown on the
  // console again, whether it was recorded before or comes later.
  record.add(event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE1", "IDLE (E3h)",
                   DezozuDevlib::QOR_REFUSAL_LOCKED));
  _QorDriveEvent shown = event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE1", "",
                               DezozuDevlib::QOR_REFUSAL_LOCKED);
  shown.shownElsewhere = true;
  record.add(shown);
  record.add(event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE1", "READ LOG EXT (2Fh)",
                   DezozuDevlib::QOR_REFUSAL_LOCKED));

  // The rest: the console takes each drive's events not yet shown there;
  // the document those not yet shown in a document.
  const auto console = record.takeForConsole();
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].transients.at(0).command, "INQUIRY (12h)");
  EXPECT_EQ(console[1].device, "PHYSICALDRIVE1");
  EXPECT_TRUE(console[1].refused.empty());
  EXPECT_TRUE(record.takeForConsole().empty());
  EXPECT_EQ(record.takeForDocument().size(), 2u);
  EXPECT_TRUE(record.takeForDocument().empty());
}

// The same event on the same command is one line with its count, within a
// span (what comes after a mark is not folded into a line before it).
// 5,000 events of a drive: past kMaxKeptPerDrive lines they are counted,
// not kept, and transients still add up; another drive keeps its own.
TEST(CliDriveEvents, RepeatsFoldAndEachDriveIsBounded) {
  CliDriveEvents record;
  record.add(event(DezozuDevlib::QOR_EVENT_WOKEN, "PHYSICALDRIVE0", "READ(16) (88h)"));
  record.mark("PHYSICALDRIVE0");
  for (int i = 0; i < 5000; ++i) record.add(event(DezozuDevlib::QOR_EVENT_WOKEN, "PHYSICALDRIVE0", "READ(16) (88h)"));
  constexpr size_t kBound = CliDriveEvents::kMaxKeptPerDrive;
  std::vector<std::string> commands;
  for (size_t i = 0; i < 5000; ++i) commands.push_back("SCSI command " + std::to_string(i));
  for (const std::string& command : commands) {
    record.add(event(DezozuDevlib::QOR_EVENT_LOST, "PHYSICALDRIVE1", command.c_str()));
    record.add(event(DezozuDevlib::QOR_EVENT_TRANSIENT, "PHYSICALDRIVE1", command.c_str()));
  }
  record.add(event(DezozuDevlib::QOR_EVENT_UNSURE_CHANGE, "PHYSICALDRIVE2", "SET FEATURES (EFh)"));

  const auto lists = record.takeForConsole();
  ASSERT_EQ(lists.size(), 3u);
  ASSERT_EQ(lists[0].woken.size(), 1u) << "folded into one line";
  EXPECT_EQ(lists[0].woken[0].times, 5001u);
  EXPECT_EQ(cli_drive_events_text(lists[0]), "PHYSICALDRIVE0: the drive was started for READ(16) (88h), 5001 times.\n");
  EXPECT_EQ(lists[1].lost.size(), kBound / 2) << "half the lines the drive keeps";
  EXPECT_EQ(lists[1].transientCount, 5000u);
  EXPECT_EQ(lists[1].notKept, 5000u - lists[1].lost.size());
  EXPECT_NE(cli_drive_events_text(lists[1]).find("PHYSICALDRIVE1: " + std::to_string(lists[1].notKept) +
                                                 " more event(s) of the drive were counted but not kept"),
            std::string::npos);
  EXPECT_EQ(lists[2].unsure.size(), 1u) << "the other drive keeps its own";

  // The document gets the same counts, once.
  const auto documented = record.takeForDocument();
  ASSERT_EQ(documented.size(), 3u);
  EXPECT_EQ(documented[1].notKept, lists[1].notKept);
  EXPECT_EQ(documented[1].transientCount, 5000u);
  CliRootItem root("Tarvello");
  ASSERT_EQ(cli_drive_events_add_items(root, documented[0]), 0u);
  EXPECT_NE(json(root).find("\"times\": 5001"), std::string::npos) << json(root);
  EXPECT_TRUE(record.takeForDocument().empty());

  // What comes after a mark is a line of its own.
  CliDriveEvents spans;
  spans.add(event(DezozuDevlib::QOR_EVENT_WOKEN, "PHYSICALDRIVE0", "READ(16) (88h)"));
  const uint64_t step = spans.mark("PHYSICALDRIVE0");
  spans.add(event(DezozuDevlib::QOR_EVENT_WOKEN, "PHYSICALDRIVE0", "READ(16) (88h)"));
  const CliDriveEventList inStep = spans.take("PHYSICALDRIVE0", step);
  ASSERT_EQ(inStep.woken.size(), 1u);
  EXPECT_EQ(inStep.woken[0].times, 1u);
}

// A drive's repeats fold within its own step, whatever the other drives of a
// parallel run do meanwhile: their steps start and end between the repeats.
// So in a long run the repeats take one line, and the drive's later events
// are kept, not pushed past its bound.
TEST(CliDriveEvents, RepeatsFoldWhileAnotherDriveMarksItsSteps) {
  CliDriveEvents record;
  const uint64_t step = record.mark("PHYSICALDRIVE0");
  const size_t repeats = 2 * CliDriveEvents::kMaxKeptPerDrive;
  for (size_t i = 0; i < repeats; ++i) {
    const uint64_t otherStep = record.mark("PHYSICALDRIVE1");
    record.add(event(DezozuDevlib::QOR_EVENT_WOKEN, "PHYSICALDRIVE0", "READ(16) (88h)"));
    record.add(event(DezozuDevlib::QOR_EVENT_TRANSIENT, "PHYSICALDRIVE1", "READ(16) (88h)"));
    EXPECT_EQ(record.take("PHYSICALDRIVE1", otherStep).transientCount, 1u) << "the other drive's step takes its own";
  }
  record.add(event(DezozuDevlib::QOR_EVENT_LOST, "PHYSICALDRIVE0", "LOG SENSE (4Dh)"));

  const CliDriveEventList inStep = record.take("PHYSICALDRIVE0", step);
  EXPECT_EQ(cli_drive_events_text(inStep),
            "PHYSICALDRIVE0: LOG SENSE (4Dh) got no answer, also when sent again: the drive stopped answering.\n"
            "PHYSICALDRIVE0: the drive was started for READ(16) (88h), " + std::to_string(repeats) + " times.\n");
  EXPECT_EQ(inStep.notKept, 0u);
}

// A refusal shown on the console where it was met (before a countdown) is
// shown there by no span or rest again, and goes into the run's document,
// without a command; one its sender's document carries too goes nowhere.
TEST(CliDriveEvents, RefusalShownOnTheConsoleAloneGoesIntoTheDocument) {
  CliDriveEvents record;
  const uint64_t span = record.mark("PHYSICALDRIVE0");
  _QorDriveEvent beforeCountdown =
      event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE0", "", DezozuDevlib::QOR_REFUSAL_FORMATTING);
  beforeCountdown.shownElsewhere = true;
  _QorDriveEvent stopLine =
      event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE1", "", DezozuDevlib::QOR_REFUSAL_LOCKED);
  stopLine.shownElsewhere = stopLine.documentedElsewhere = true;
  record.add(beforeCountdown);
  record.add(stopLine);

  EXPECT_TRUE(record.take("PHYSICALDRIVE0", span).empty());
  EXPECT_TRUE(record.takeForConsole().empty());
  const auto document = record.takeForDocument();
  ASSERT_EQ(document.size(), 1u);
  ASSERT_EQ(document[0].refused.size(), 1u);
  CliRootItem root("Tarvello");
  ASSERT_EQ(cli_drive_events_add_items(root, document[0]), 0u);
  EXPECT_EQ(json(root).find("\"command\""), std::string::npos) << json(root);
  EXPECT_NE(json(root).find("\"reason\": \"a format is under way on the drive\""), std::string::npos) << json(root);
}

// A refusal met by one of the program's own probes names the drive's state
// alone, with the progress the drive gave, once for the drive and state; a
// command of the user's that the same state refuses before anything showed
// the line is named in it. Both forms reach the document alike.
TEST(CliDriveEvents, ProbeRefusalNamesTheStateAndAUserCommandNamesItself) {
  struct Case {
    const char* name;
    bool userCommandAfter;
    const char* console;
    const char* command;  // in the document; null: none
  };
  const Case cases[] = {
      {"probe alone", false, "PHYSICALDRIVE0: a format is under way on the drive (25% done).\n", nullptr},
      {"probe, then the user's command", true,
       "PHYSICALDRIVE0: FORMAT UNIT (04h) was refused: a format is under way on the drive (25% done).\n",
       "\"command\": \"FORMAT UNIT (04h)\""},
  };
  for (const Case& c : cases) {
    CliDriveEvents record;
    const uint64_t span = record.mark("PHYSICALDRIVE0");
    for (const char* probe : {"REPORT SUPPORTED OPERATION CODES (A3h)", "INQUIRY (12h)"}) {
      _QorDriveEvent e =
          event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE0", probe, DezozuDevlib::QOR_REFUSAL_FORMATTING);
      e.ownProbe = true;
      e.failure.hasProgress = true;
      e.failure.progressPercent = 25;
      record.add(e);
    }
    if (c.userCommandAfter)
      record.add(event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE0", "FORMAT UNIT (04h)",
                       DezozuDevlib::QOR_REFUSAL_FORMATTING));
    const CliDriveEventList list = record.take("PHYSICALDRIVE0", span);
    EXPECT_EQ(cli_drive_events_text(list), c.console) << c.name;
    CliRootItem root("Tarvello");
    ASSERT_EQ(cli_drive_events_add_items(root, list), 0u) << c.name;
    const std::string document = json(root);
    EXPECT_EQ(document.find("A3h"), std::string::npos) << c.name << document;
    EXPECT_NE(document.find("\"reason\": \"a format is under way on the drive\""), std::string::npos)
        << c.name << document;
    EXPECT_NE(document.find("\"percent_done\": 25"), std::string::npos) << c.name << document;
    EXPECT_EQ(document.find("\"command\"") != std::string::npos, c.command != nullptr) << c.name << document;
    if (c.command != nullptr) {
      EXPECT_NE(document.find(c.command), std::string::npos) << c.name << document;
    }
    // Named once: a later refusal of the same state adds nothing.
    record.add(event(DezozuDevlib::QOR_EVENT_REFUSED, "PHYSICALDRIVE0", "LOG SENSE (4Dh)",
                     DezozuDevlib::QOR_REFUSAL_FORMATTING));
    EXPECT_TRUE(record.takeForConsole().empty()) << c.name;
  }
}

// A state the command shows itself (format status: the format's progress)
// is named nowhere beside it, whether the run met it before the command
// showed it (the open's probes) or after; the same state of another drive,
// and another state of the same drive, are named as before.
TEST(CliDriveEvents, StateTheCommandShowsIsNamedNowhereBesideIt) {
  auto refused = [](const char* device, DezozuDevlib::_QorRefusal state) {
    _QorDriveEvent e = event(DezozuDevlib::QOR_EVENT_REFUSED, device, "TEST UNIT READY (00h)", state);
    e.ownProbe = true;
    return e;
  };
  for (bool shownFirst : {true, false}) {
    SCOPED_TRACE(shownFirst ? "shown, then met" : "met, then shown");
    CliDriveEvents record;
    _QorDriveEvent shown;
    shown.kind = DezozuDevlib::QOR_EVENT_STATE_SHOWN;
    shown.device = "PHYSICALDRIVE0";
    shown.failure.refusal = DezozuDevlib::QOR_REFUSAL_FORMATTING;
    if (shownFirst) record.add(shown);
    record.add(refused("PHYSICALDRIVE0", DezozuDevlib::QOR_REFUSAL_FORMATTING));
    record.add(refused("PHYSICALDRIVE1", DezozuDevlib::QOR_REFUSAL_FORMATTING));
    record.add(refused("PHYSICALDRIVE0", DezozuDevlib::QOR_REFUSAL_SANITIZING));
    if (!shownFirst) record.add(shown);

    std::string console;
    for (const CliDriveEventList& list : record.takeForConsole()) console += cli_drive_events_text(list);
    EXPECT_EQ(console,
              "PHYSICALDRIVE1: a format is under way on the drive.\n"
              "PHYSICALDRIVE0: a sanitize is under way on the drive.\n");
    size_t documented = 0;
    for (const CliDriveEventList& list : record.takeForDocument()) {
      documented += list.refused.size();
      for (const CliDriveEventList::Entry& e : list.refused)
        EXPECT_FALSE(list.device == "PHYSICALDRIVE0" && e.text == "a format is under way on the drive");
    }
    EXPECT_EQ(documented, 2u);
  }
}

// In the document, a drive's events go under its item; those of a drive
// without one under the root, each with the drive's name.
TEST(CliDriveEvents, DocumentPlacesEventsUnderTheirDrive) {
  cli_drive_events().clear();
  cli_drive_events().add(event(DezozuDevlib::QOR_EVENT_UNSURE_CHANGE, "PHYSICALDRIVE0", "SET FEATURES (EFh)"));
  cli_drive_events().add(event(DezozuDevlib::QOR_EVENT_TRANSIENT, "PHYSICALDRIVE5", "INQUIRY (12h)"));
  CliRootItem root("Tarvello");
  CliArrayItem drives("drive");
  CliObjectItem drive("");
  ASSERT_EQ(drive.addStr("PHYSICALDRIVE0", "Physical Drive"), 0u);
  ASSERT_EQ(drives.addItem(&drive), 0u);
  ASSERT_EQ(root.addItem(&drives), 0u);
  cli_drive_events_add_to_document(root);
  const std::string text = json(root);
  const size_t first = text.find("\"physical_drive\": \"PHYSICALDRIVE0\"");
  const size_t change = text.find("\"change_not_answered\"");
  const size_t elsewhere = text.find("\"drive_events\": [");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_GT(change, first) << text;
  EXPECT_LT(change, elsewhere) << text;
  EXPECT_NE(text.find("\"physical_drive\": \"PHYSICALDRIVE5\"", elsewhere), std::string::npos) << text;
  cli_drive_events().clear();
}

// A command that stayed busy through its spell's bound and one that stayed
// busy until the run's waits for the drive ran out are told apart, on the
// console and in the document: the spells of a line give the longest one,
// never their sum, and the waits that ran out their length and busy part.
TEST(CliDriveEvents, StayedBusyIsToldBySpellOrByTheRunsWaits) {
  CliDriveEvents record;
  _QorDriveEvent spell = event(DezozuDevlib::QOR_EVENT_STAYED_BUSY, "PHYSICALDRIVE0", "INQUIRY (12h)");
  spell.failure.kind = DezozuDevlib::QOR_FAILURE_BUSY;
  spell.failure.scsiStatus = DezozuDevlib::kQorScsiStatusBusy;
  spell.count = 10;
  spell.waitedMs = 10230;
  _QorDriveEvent waitedOut = spell;
  waitedOut.waitsSpent = true;
  waitedOut.waitedMs = 120000;
  waitedOut.busyMs = 110000;
  record.add(spell);
  record.add(waitedOut);
  spell.waitedMs = 10240;
  record.add(spell);
  const auto lists = record.takeForConsole();
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].stayedBusy.size(), 2u);
  EXPECT_EQ(cli_drive_events_text(lists[0]),
            "PHYSICALDRIVE0: the drive answered busy 30 time(s); each such command was sent again after a pause.\n"
            "PHYSICALDRIVE0: INQUIRY (12h): the drive stayed busy for 10.2 s through every retry, answering BUSY "
            "(08h) without sense data, 2 times.\n"
            "PHYSICALDRIVE0: INQUIRY (12h): the drive stayed busy through every retry, other answers between, until "
            "the run had waited 120 s for it, answering BUSY (08h) without sense data; the command waited 120.0 s, "
            "110.0 s of it busy.\n");
  CliRootItem root("Tarvello");
  ASSERT_EQ(cli_drive_events_add_items(root, lists[0]), 0u);
  const std::string document = json(root);
  EXPECT_NE(document.find("\"busy_for_ms\": 10240"), std::string::npos) << document;
  EXPECT_NE(document.find("\"waited_ms\": 120000"), std::string::npos) << document;
  EXPECT_NE(document.find("\"busy_ms\": 110000"), std::string::npos) << document;
  EXPECT_EQ(document.find("20470"), std::string::npos) << document;
  std::ostringstream xml;
  root.toXml(xml, "");
  EXPECT_NE(xml.str().find("<BUSY_FOR_MS>10240</BUSY_FOR_MS>"), std::string::npos) << xml.str();
  EXPECT_NE(xml.str().find("<WAITED_MS>120000</WAITED_MS>"), std::string::npos) << xml.str();
}

// Each wait for the drive becoming ready is said with its length, its busy
// part and how it ended: ready only where the command then completed; an
// answer that says nothing of the drive, or another NOT READY, is named.
TEST(CliDriveEvents, AWaitForBecomingReadySaysHowItEnded) {
  struct Case {
    const char* name;
    qor_status_t status;
    DezozuDevlib::_QorFailureJudgement last;
    const char* end;
  };
  DezozuDevlib::_QorFailureJudgement taskAborted, notReady, illegal, busy;
  taskAborted.kind = DezozuDevlib::QOR_FAILURE_STATUS;
  taskAborted.refusal = DezozuDevlib::QOR_REFUSAL_STATUS;
  taskAborted.scsiStatus = DezozuDevlib::kQorScsiStatusTaskAborted;
  notReady.kind = DezozuDevlib::QOR_FAILURE_REFUSED;
  notReady.refusal = DezozuDevlib::QOR_REFUSAL_NOT_READY;
  notReady.hasSense = true;
  notReady.sense.key = 0x02;
  notReady.sense.asc = 0x04;
  notReady.sense.ascq = 0x02;
  illegal.kind = DezozuDevlib::QOR_FAILURE_ANSWERED;
  illegal.hasSense = true;
  illegal.sense.key = 0x05;
  illegal.sense.asc = 0x24;
  busy.kind = DezozuDevlib::QOR_FAILURE_BUSY;
  busy.scsiStatus = DezozuDevlib::kQorScsiStatusBusy;
  const Case cases[] = {
      {"completed", 0, {}, "the drive became ready"},
      {"TASK ABORTED twice", 1, taskAborted, "the wait ended with TASK ABORTED (40h) without sense data"},
      {"no answer", 1, {}, "the wait ended with no answer"},
      {"NOT READY 04/02", 1, notReady, "the wait ended with sense key NOT READY (2h), ASC 04h, ASCQ 02h"},
      {"ILLEGAL REQUEST", 1, illegal, "the wait ended with sense key ILLEGAL REQUEST (5h), ASC 24h, ASCQ 00h"},
      {"busy", 1, busy, "the drive stayed busy after it"},
  };
  for (const Case& c : cases) {
    CliDriveEvents record;
    _QorDriveEvent wait = event(DezozuDevlib::QOR_EVENT_READY_WAIT, "PHYSICALDRIVE0", "READ CAPACITY(16) (9Eh)");
    wait.status = c.status;
    wait.failure = c.last;
    wait.count = 3750;
    wait.busyMs = 1000;
    record.add(wait);
    const auto lists = record.takeForConsole();
    ASSERT_EQ(lists.size(), 1u) << c.name;
    EXPECT_NE(cli_drive_events_text(lists[0])
                  .find(std::string("PHYSICALDRIVE0:   READ CAPACITY(16) (9Eh) waited 4.8 s, 1.0 s of it busy: ") +
                        c.end + ".\n"),
              std::string::npos)
        << c.name << "\n"
        << cli_drive_events_text(lists[0]);
  }
}

// The drive's total of its waits is what its lines add up to, their busy
// pauses too, and says "in all" over several waits, each within its bound.
TEST(CliDriveEvents, TheTotalOfWaitsAgreesWithItsLines) {
  CliDriveEvents record;
  _QorDriveEvent wait = event(DezozuDevlib::QOR_EVENT_READY_WAIT, "PHYSICALDRIVE0", "INQUIRY (12h)");
  wait.status = 0;
  wait.count = 250;
  wait.busyMs = 10230;
  record.add(wait);
  std::vector<CliDriveEventList> lists = record.takeForConsole();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_NE(cli_drive_events_text(lists[0])
                .find("PHYSICALDRIVE0: the drive was becoming ready; its commands waited 10.5 s for it.\n"
                      "PHYSICALDRIVE0:   INQUIRY (12h) waited 10.5 s, 10.2 s of it busy: the drive became ready.\n"),
            std::string::npos)
      << cli_drive_events_text(lists[0]);
  wait.count = 107750;
  wait.busyMs = 0;
  record.add(wait);
  wait.command = "LOG SENSE (4Dh)";
  wait.count = 120000;
  record.add(wait);
  lists = record.takeForConsole();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_NE(cli_drive_events_text(lists[0])
                .find("PHYSICALDRIVE0: the drive was becoming ready; its commands waited 227.8 s for it in all.\n"),
            std::string::npos)
      << cli_drive_events_text(lists[0]);
}

}  // namespace
