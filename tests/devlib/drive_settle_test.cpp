// Settling a command with the drive: what each judged failure leads to, and
// what the command sets send again by the command's effect on the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_cmd_sata.h"
#include "devlib/qorlib_cmd_effect.h"
#include "devlib/qorlib_drive_events.h"
#include "devlib/qorlib_drive_record.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/qorlib_drive_waits.h"
#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "osl/osl_time.h"
#include "testutil/fake_sleeper.h"
#include "testutil/fresh_drive_record.h"
#include "testutil/open_device.h"
#include "testutil/osl_seams.h"
#include "testutil/ready_wait.h"
#include "testutil/sim_drives.h"

#define QOR_STATUS_UNIT "drive_settle_test"

using namespace DezozuDevlib;

namespace {

using Kind = _QorDriveAnswer::Kind;

constexpr _QorFailureKind A = QOR_FAILURE_ANSWERED, B = QOR_FAILURE_BUSY, U = QOR_FAILURE_UNANSWERED,
                          S = QOR_FAILURE_STATUS, R = QOR_FAILURE_REFUSED, Rd = QOR_FAILURE_BECOMING_READY;
// A failure the drive answered by aborting the command (ABRT, ABORTED
// COMMAND), and the end of a script: the command completes.
constexpr int Ab = 100;
constexpr int kPass = -1;

// The judgement of one step of a script.
_QorFailureJudgement judged(int step) {
  _QorFailureJudgement out;
  out.kind = step == Ab ? A : _QorFailureKind(step);
  out.aborted = step == Ab;
  if (step == B) out.scsiStatus = kQorScsiStatusBusy;
  return out;
}

// Each send answers the next judged failure of the script, or completes.
TEST(DriveSettle, EachFailureLeadsWhereItShould) {
  struct Case {
    const char* name;
    std::vector<int> script;
    _QorSettlePolicy policy;
    Kind kind;
    size_t sends;
    bool transient;
    unsigned busyRetries;
  };
  const _QorSettlePolicy media{}, changes{false, false}, oneBlock{true, true}, reads{true, false, true};
  const std::vector<int> busyForGood(1 + kDriveBusyRetries, B);
  const Case cases[] = {
      {"completes", {kPass}, reads, Kind::QOR_ANSWER_PASSED, 1, false, 0},
      {"no answer, then completes", {U, kPass}, reads, Kind::QOR_ANSWER_PASSED, 2, true, 0},
      {"no answer twice", {U, U}, reads, Kind::QOR_ANSWER_LOST, 2, false, 0},
      {"no answer to a change", {U, kPass}, changes, Kind::QOR_ANSWER_LOST, 1, false, 0},
      {"busy three times", {B, B, B, kPass}, reads, Kind::QOR_ANSWER_PASSED, 4, false, 3},
      {"busy three times, a change", {B, B, B, kPass}, changes, Kind::QOR_ANSWER_PASSED, 4, false, 3},
      {"busy for good", busyForGood, reads, Kind::QOR_ANSWER_BUSY, 1 + kDriveBusyRetries, false, kDriveBusyRetries},
      {"bare status, then completes", {S, kPass}, reads, Kind::QOR_ANSWER_PASSED, 2, true, 0},
      {"bare status twice", {S, S}, reads, Kind::QOR_ANSWER_REFUSED, 2, false, 0},
      {"bare status to a change", {S, kPass}, changes, Kind::QOR_ANSWER_REFUSED, 1, false, 0},
      {"refused", {R, kPass}, reads, Kind::QOR_ANSWER_REFUSED, 1, false, 0},
      {"answered failure", {A, kPass}, reads, Kind::QOR_ANSWER_FAILED, 1, false, 0},
      {"one block answered once", {A, kPass}, oneBlock, Kind::QOR_ANSWER_PASSED, 2, true, 0},
      {"one block answered twice", {A, A}, oneBlock, Kind::QOR_ANSWER_FAILED, 2, false, 0},
      {"no answer, then failed twice", {U, A, A}, oneBlock, Kind::QOR_ANSWER_FAILED, 3, false, 0},
      {"no answer, busy, failed once", {U, B, A, kPass}, oneBlock, Kind::QOR_ANSWER_PASSED, 4, true, 1},
      {"aborted, then completes", {Ab, kPass}, reads, Kind::QOR_ANSWER_PASSED, 2, true, 0},
      {"aborted twice", {Ab, Ab}, reads, Kind::QOR_ANSWER_FAILED, 2, false, 0},
      {"aborted, a media transfer (its test searches it)", {Ab, kPass}, media, Kind::QOR_ANSWER_FAILED, 1, false, 0},
      {"aborted, a change", {Ab, kPass}, changes, Kind::QOR_ANSWER_FAILED, 1, false, 0},
      {"becoming ready, then completes", {Rd, Rd, Rd, kPass}, changes, Kind::QOR_ANSWER_PASSED, 4, false, 0},
      {"no answer, becoming ready, completes", {U, Rd, kPass}, reads, Kind::QOR_ANSWER_PASSED, 3, true, 0},
  };
  for (const Case& c : cases) {
    QorTest::QuickSleeper sleeper;
    size_t sent = 0;
    const _QorDriveAnswer answer = qorSettleCommand(
        c.policy,
        [&]() -> qor_status_t {
          const int step = sent < c.script.size() ? c.script[sent] : kPass;
          ++sent;
          return step == kPass ? 0 : QOR_LIB_STATUS(135);
        },
        [&](qor_status_t) { return judged(c.script[sent - 1]); });
    EXPECT_EQ(answer.kind, c.kind) << c.name;
    EXPECT_EQ(sent, c.sends) << c.name;
    EXPECT_EQ(answer.transient, c.transient) << c.name;
    EXPECT_EQ(answer.busyRetries, c.busyRetries) << c.name;
    EXPECT_EQ(answer.status == 0, c.kind == Kind::QOR_ANSWER_PASSED) << c.name;
    // The pauses of BUSY double from kDriveBusyPauseMs.
    for (unsigned retry = 0, pause = kDriveBusyPauseMs; retry < c.busyRetries; ++retry, pause *= 2)
      EXPECT_EQ(sleeper.count(pause), 1u) << c.name << ", pause of " << pause << " ms";
  }
}

// A drive becoming ready is waited for, pauses doubling from 250 ms to at
// most 4 s, not counted as BUSY, until kDriveReadyWaitMs have passed (the
// last pause ends there): then the command is refused, the drive named as
// never ready.
TEST(DriveSettle, BecomingReadyIsWaitedForWithinItsBound) {
  QorTest::QuickSleeper sleeper;
  size_t sent = 0;
  const _QorDriveAnswer answer = qorSettleCommand(
      _QorSettlePolicy{}, [&] { return ++sent, QOR_LIB_STATUS(135); }, [](qor_status_t) { return judged(Rd); });
  EXPECT_EQ(answer.kind, Kind::QOR_ANSWER_REFUSED);
  EXPECT_EQ(answer.last.refusal, QOR_REFUSAL_NEVER_READY);
  EXPECT_EQ(qorRefusalText(answer.last), "the drive did not become ready within 120 s");
  EXPECT_EQ(answer.readyWaitMs, kDriveReadyWaitMs);
  EXPECT_EQ(answer.busyRetries, 0u);
  unsigned pauses = 0, slept = 0;
  for (const auto& [ms, count] : sleeper.counts()) pauses += count, slept += ms * count;
  EXPECT_EQ(slept, kDriveReadyWaitMs);
  EXPECT_EQ(sleeper.count(500) + sleeper.count(1000) + sleeper.count(2000), 3u);
  EXPECT_EQ(sent, pauses + 1);
}

// A command that meets a named drive's busy spell 5 s after an earlier
// command began it pauses only until the spell reaches its bound, its last
// pause cut there: the drive stayed busy for the bound, not for a last
// doubled pause past it.
TEST(DriveSettle, ABusySpellMetLateIsWaitedOutToItsBoundOnly) {
  QorTest::FakeSleeper noWaits;
  QorTest::FreshDriveRecord fresh;
  const _QorFailureJudgement busy = judged(B);
  QorCmdHost drive;
  drive.device = "PHYSICALDRIVE0";
  EXPECT_EQ(qorBusySpellMs(drive.device, busy), 0u);  // the earlier command
  osl_clib_msleep(5000);
  _QorSettlePolicy policy;
  policy.drive = &drive;
  const _QorDriveAnswer answer =
      qorSettleCommand(policy, [] { return QOR_LIB_STATUS(135); }, [&](qor_status_t) { return busy; });
  EXPECT_EQ(answer.kind, Kind::QOR_ANSWER_BUSY);
  EXPECT_GE(answer.busySpellMs, kDriveBusyWaitMs);
  EXPECT_LT(answer.busySpellMs, kDriveBusyWaitMs + 100u) << "waited past the bound";
  EXPECT_LE(answer.busyWaitMs, kDriveBusyWaitMs - 5000u);
}

// TASK ABORTED, without sense.
_QorFailureJudgement taskAborted() {
  _QorFailureJudgement out = judged(S);
  out.refusal = QOR_REFUSAL_STATUS;
  out.scsiStatus = 0x40;
  return out;
}

// A drive answering a command busy nine times (5.11 s of pauses), then once
// otherwise and busy again, and so on (a UNIT ATTENTION the transport sent
// the command again after, then busy, begins the next spell): each answer of
// the drive that is not busy ends its spell, and the next spell is timed
// from its own first busy answer, for a named drive (the run's record keeps
// the spell) and one without a name (the command does) alike; the command's
// pauses never begin again shorter. No answer, or TASK ABORTED, ends none:
// the drive stays busy at the spell's bound. A drive that goes on so for ever
// ends the command when the run's waits for it, busy and becoming ready
// together, reach kDriveReadyWaitMs, said with its last answer, after no
// more than kQorMaxSends sends.
TEST(DriveSettle, AnyAnswerOfTheDriveEndsItsSpellAndTheWaitsAreBounded) {
  constexpr size_t kSpell = 9;
  // A send's answer, and whether a UNIT ATTENTION came before it.
  struct Step {
    _QorFailureJudgement answer;
    bool unitAttention = false;
  };
  struct Case {
    const char* name;
    Step between;   // after each spell, which the later spell's busy answers follow
    size_t spells;  // 0: for ever
    Kind kind;      // for ever: by the last answer
    size_t later = 1;  // busy answers of each later spell
  };
  const Step busy{judged(B)}, unitAttention{judged(B), true};
  const Case cases[] = {
      {"a UNIT ATTENTION", unitAttention, 3, Kind::QOR_ANSWER_PASSED},
      {"becoming ready", {judged(Rd)}, 3, Kind::QOR_ANSWER_PASSED},
      {"an abort", {judged(Ab)}, 2, Kind::QOR_ANSWER_PASSED},
      {"no answer", {judged(U)}, 2, Kind::QOR_ANSWER_BUSY, 2},
      {"TASK ABORTED", {taskAborted()}, 2, Kind::QOR_ANSWER_BUSY, 2},
      {"a UNIT ATTENTION, for ever", unitAttention, 0, Kind::QOR_ANSWER_BUSY},
      {"becoming ready, for ever", {judged(Rd)}, 0, Kind::QOR_ANSWER_BUSY},
  };
  const uint8_t cdb[16] = {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  const _QorCmdInfo read16 = qorScsiCommandInfo(cdb, sizeof cdb);
  for (const bool named : {false, true}) {
    for (const Case& c : cases) {
      const std::string where = std::string(c.name) + (named ? ", a named drive" : ", a drive without a name");
      QorTest::QuickSleeper sleeper;
      QorTest::FreshDriveRecord fresh;
      QorCmdHost drive;
      drive.device = "PHYSICALDRIVE0";
      const char* device = named ? drive.device : nullptr;
      _QorSettlePolicy policy;
      policy.askAgainAborted = true;
      policy.drive = named ? &drive : nullptr;
      std::vector<Step> script(kSpell, busy);
      for (size_t spell = 1; c.spells == 0 ? script.size() < 100000 : spell < c.spells; ++spell) {
        script.push_back(c.between);
        script.insert(script.end(), c.between.answer.kind == B ? c.later - 1 : c.later, busy);
      }
      size_t step = 0, sent = 0;  // the script's steps taken, and the sends they took
      const _QorDriveAnswer answer = qorSettleCommand(
          policy,
          [&]() -> qor_status_t {
            ++sent;
            if (step >= script.size()) return ++step, 0;
            // The transport tells the record of a UNIT ATTENTION as it
            // sends again, and the command's record carries it.
            if (script[step].unitAttention) qorNoteUnitAttention(device, read16), ++sent;
            return ++step, QOR_LIB_STATUS(135);
          },
          [&](qor_status_t) {
            // The record hears of each answer, as from qorJudgeFailure, and
            // refuses where the run's waits ran out.
            _QorFailureJudgement answer = script[step - 1].answer;
            answer.unitAttention = script[step - 1].unitAttention;
            qorNoteAnswered(device, answer);
            if ((answer.kind == B || answer.kind == Rd) && qorDriveWaitsSpent(device)) {
              answer.refusal = answer.kind == B ? QOR_REFUSAL_WAITED_OUT : QOR_REFUSAL_NEVER_READY;
              answer.kind = R;
            }
            return answer;
          });
      unsigned slept = 0;
      for (const auto& [ms, count] : sleeper.counts()) slept += ms * count;
      EXPECT_EQ(slept, answer.busyWaitMs + answer.readyWaitMs) << where;
      // The pauses never began again shorter: one of the first length.
      EXPECT_LE(sleeper.count(kDriveBusyPauseMs), 1u) << where;
      if (c.spells != 0) {
        EXPECT_EQ(answer.kind, c.kind) << where;
        if (c.kind != Kind::QOR_ANSWER_PASSED) {
          // The spell ran on through what ended nothing, to its bound.
          EXPECT_GE(answer.busySpellMs, kDriveBusyWaitMs) << where;
          EXPECT_LT(answer.busySpellMs, kDriveBusyWaitMs + 100u) << where;
        }
        continue;
      }
      EXPECT_EQ(slept, kDriveReadyWaitMs) << where;
      EXPECT_LE(sent, kQorMaxSends) << where;
      EXPECT_TRUE(answer.waitsSpent) << where;
      EXPECT_EQ(qorDriveWaitsSpent(device), named) << where;
      if (qorAnsweredBusy(answer.last)) {
        EXPECT_EQ(answer.kind, Kind::QOR_ANSWER_BUSY) << where;
        EXPECT_EQ(answer.busySpellMs, 0u) << where;
        EXPECT_EQ(qorStayedBusyText("READ(16) (88h)", answer.busySpellMs, qorFailureText(answer.last)),
                  "READ(16) (88h): the drive stayed busy through every retry, other answers between, until the run "
                  "had waited 120 s for it, answering BUSY (08h) without sense data")
            << where;
      } else {
        EXPECT_EQ(answer.kind, Kind::QOR_ANSWER_REFUSED) << where;
        EXPECT_EQ(answer.last.refusal, QOR_REFUSAL_NEVER_READY) << where;
      }
    }
  }
}

// What the pauses of a wait saw among the waits under way.
std::vector<_QorReadyWait> g_underWay;
void noteWaitsUnderWay(unsigned) {
  for (const _QorReadyWait& wait : qorReadyWaitsUnderWay()) g_underWay.push_back(wait);
}

// A drive still becoming ready when the bound runs out is waited for once in
// a run: its command is refused as never ready, and every later command it
// answers becoming ready is not waited for again, after one send. Another
// drive is waited for on its own, and a new run waits again. A wait is told
// once, when it has lasted a few seconds, and is among the waits under way
// while it lasts.
TEST(DriveSettle, ADriveNeverReadyIsWaitedForOnceInARun) {
  struct Seen {
    _QorDriveEventKind kind;
    std::string device;
    _QorRefusal refusal;
    uint64_t count;
  };
  static std::vector<Seen> seen;
  seen.clear();
  qorlib_register_drive_event_sink(
      [](void*, const _QorDriveEvent& e) { seen.push_back({e.kind, e.device, e.failure.refusal, e.count}); },
      nullptr);
  struct Restore {
    osl_sleeper_t sleeper;
    ~Restore() {
      osl_clib_set_sleeper(sleeper);
      qorlib_register_drive_event_sink(nullptr, nullptr);
      qorlib_drive_waits_new_run();
    }
  } restore{osl_clib_set_sleeper(noteWaitsUnderWay)};
  constexpr uint8_t kModeSense10 = 0x5A;
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(kModeSense10, 2, 4, 1)));
  QorTest::OpenDevice open("PHYSICALDRIVE0");
  ASSERT_NE(open.dev, nullptr);
  struct Case {
    const char* name;
    const char* device;
    bool newRun;
    size_t sends;
  };
  const size_t oneWait = qortest::sendsOfOneReadyWait();
  const Case cases[] = {
      {"the first command waits the bound out", "PHYSICALDRIVE0", true, oneWait},
      {"a later command is refused at once", "PHYSICALDRIVE0", false, 1},
      {"the id in another case is the same drive", "physicaldrive0", false, 1},
      {"another drive waits on its own", "PHYSICALDRIVE1", false, oneWait},
      {"a new run waits again", "PHYSICALDRIVE0", true, oneWait},
  };
  for (const Case& c : cases) {
    if (c.newRun) qorlib_drive_waits_new_run();
    seen.clear();
    g_underWay.clear();
    QorBuffer sense(252, QOR_LITTLE_ENDIAN);
    QorBuffer data(512, QOR_LITTLE_ENDIAN);
    QorCmdHost host;
    host.device = c.device;
    DezozuDevlibScsi::QorScsiCmdSet set(open.dev, &sense, OSL_BUS_SAS, OSL_DEV_SCSI, &host);
    drives.drive(0).clearCommands();
    EXPECT_NE(set.modeSense(0x08, 0, false, 0, data), 0u) << c.name;
    size_t sends = 0;
    for (const auto& sent : drives.commands(0)) sends += sent.opcode() == kModeSense10;
    EXPECT_EQ(sends, c.sends) << c.name;
    ASSERT_FALSE(seen.empty()) << c.name;
    const bool waited = c.sends > 1;
    EXPECT_EQ(seen.back().kind, QOR_EVENT_REFUSED) << c.name;
    EXPECT_EQ(seen.back().refusal, QOR_REFUSAL_NEVER_READY) << c.name;
    const size_t told = size_t(std::count_if(seen.begin(), seen.end(), [&](const Seen& e) {
      return e.kind == QOR_EVENT_WAITING && e.device == c.device && e.count == kDriveReadyWaitMs;
    }));
    EXPECT_EQ(told, waited ? 1u : 0u) << c.name;
    // Each pause saw this wait, with the sends so far, and no other.
    EXPECT_EQ(g_underWay.size(), waited ? c.sends - 1 : 0u) << c.name;
    for (size_t at = 0; at < g_underWay.size(); ++at) {
      EXPECT_EQ(g_underWay[at].device, c.device) << c.name;
      EXPECT_EQ(g_underWay[at].command, "MODE SENSE(10) (5Ah)") << c.name;
      EXPECT_EQ(g_underWay[at].sends, at + 1) << c.name;
    }
    EXPECT_TRUE(qorReadyWaitsUnderWay().empty()) << c.name << ": the wait outlived its command";
  }
}

// A drive whose waits ran out is not waited for again until a wait for it
// ends in a completion: a command it completes without a wait (INQUIRY and
// LOG SENSE, which a unit spinning up answers, as much as TEST UNIT READY,
// READ CAPACITY or a read) gives nothing back, and a later answer becoming
// ready is refused at once.
TEST(DriveSettle, ACompletionThatMetNoWaitGivesTheWaitsNothingBack) {
  QorTest::FakeSleeper noWaits;  // the waits for the drive becoming ready
  QorTest::FreshDriveRecord fresh;
  constexpr uint8_t kModeSense10 = 0x5A;
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(kModeSense10, 2, 4, 1)));
  QorTest::OpenDevice open("PHYSICALDRIVE0");
  ASSERT_NE(open.dev, nullptr);
  using Set = DezozuDevlibScsi::QorScsiCmdSet;
  using Between = qor_status_t (*)(Set&, QorBuffer&);
  struct Case {
    const char* name;
    Between between;
  };
  const Case cases[] = {
      {"INQUIRY", [](Set& set, QorBuffer& data) { return set.inquiry(data); }},
      {"LOG SENSE", [](Set& set, QorBuffer& data) { return set.logSense(0x00, 0, data); }},
      {"TEST UNIT READY", [](Set& set, QorBuffer&) { return set.testUnitReady(); }},
      {"READ CAPACITY(16)", [](Set& set, QorBuffer& data) { return set.readCapacity16(data); }},
      {"READ(16)", [](Set& set, QorBuffer& data) { return set.read16(0, data, 512); }},
  };
  for (const Case& c : cases) {
    qorlib_drive_waits_new_run();
    QorBuffer sense(252, QOR_LITTLE_ENDIAN);
    QorBuffer data(512, QOR_LITTLE_ENDIAN);
    QorCmdHost host;
    host.device = "PHYSICALDRIVE0";
    DezozuDevlibScsi::QorScsiCmdSet set(open.dev, &sense, OSL_BUS_SAS, OSL_DEV_SCSI, &host);
    EXPECT_NE(set.modeSense(0x08, 0, false, 0, data), 0u) << c.name;  // waits the bound out
    ASSERT_TRUE(qorDriveWaitsSpent("PHYSICALDRIVE0")) << c.name;
    ASSERT_EQ(c.between(set, data), 0u) << c.name;
    drives.drive(0).clearCommands();
    EXPECT_NE(set.modeSense(0x08, 0, false, 0, data), 0u) << c.name;
    size_t sends = 0;
    for (const auto& sent : drives.commands(0)) sends += sent.opcode() == kModeSense10;
    EXPECT_EQ(sends, 1u) << c.name;
    EXPECT_TRUE(qorDriveWaitsSpent("PHYSICALDRIVE0")) << c.name;
  }
}

// What a command set settled is reported as the drive's events, with the
// drive and the command named: a transient, an unanswered change, a
// refusal; not a state query's answer, and nothing of a drive without a name.
TEST(DriveSettle, SettledCommandsAreReportedAsTheDrivesEvents) {
  struct Seen {
    _QorDriveEventKind kind;
    std::string device, command;
  };
  static std::vector<Seen> seen;
  seen.clear();
  qorlib_register_drive_event_sink(
      [](void*, const _QorDriveEvent& e) { seen.push_back({e.kind, e.device, e.command}); }, nullptr);
  QorCmdHost host;
  host.device = "PHYSICALDRIVE7";
  const _QorCmdInfo identify = qorAtaCommandInfo(0xEC, 0, 1), setFeatures = qorAtaCommandInfo(0xEF, 2, 0);
  const uint8_t tur[6] = {0x00};
  const _QorCmdInfo testUnitReady = qorScsiCommandInfo(tur, sizeof tur);
  auto answer = [](Kind kind, bool transient, _QorRefusal refusal = QOR_REFUSAL_NONE) {
    _QorDriveAnswer a;
    a.kind = kind;
    a.transient = transient;
    a.first.kind = a.last.kind = kind == Kind::QOR_ANSWER_REFUSED ? R : U;
    a.last.refusal = refusal;
    return a;
  };
  qorNoteSettled(answer(Kind::QOR_ANSWER_PASSED, true), identify, false, host);
  qorNoteSettled(answer(Kind::QOR_ANSWER_LOST, false), setFeatures, false, host);
  qorNoteSettled(answer(Kind::QOR_ANSWER_REFUSED, false, QOR_REFUSAL_SANITIZING), identify, false, host);
  qorNoteSettled(answer(Kind::QOR_ANSWER_REFUSED, false, QOR_REFUSAL_FORMATTING), testUnitReady, true, host);
  QorCmdHost unnamed;
  qorNoteSettled(answer(Kind::QOR_ANSWER_PASSED, true), identify, false, unnamed);
  qorlib_register_drive_event_sink(nullptr, nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, QOR_EVENT_TRANSIENT);
  EXPECT_EQ(seen[0].device, "PHYSICALDRIVE7");
  EXPECT_EQ(seen[0].command, "IDENTIFY DEVICE (ECh)");
  EXPECT_EQ(seen[1].kind, QOR_EVENT_UNSURE_CHANGE);
  EXPECT_EQ(seen[1].command, "SET FEATURES (EFh)");
  EXPECT_EQ(seen[2].kind, QOR_EVENT_REFUSED);
  EXPECT_EQ(host.transients, 1u);
}

// What a command does to the drive, by its code: the CDB of an ATA
// PASS-THROUGH by the ATA command, Feature and Count it carries.
TEST(DriveSettle, CommandEffects) {
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    _QorCmdEffect effect;
  };
  std::vector<uint8_t> smartRead16(16, 0), smartExecute16(16, 0), sanitizeStatus12(12, 0), sanitizeClear12(12, 0);
  smartRead16[0] = 0x85, smartRead16[4] = 0xD0, smartRead16[14] = 0xB0;
  smartExecute16[0] = 0x85, smartExecute16[4] = 0xD4, smartExecute16[14] = 0xB0;
  sanitizeStatus12[0] = 0xA1, sanitizeStatus12[9] = 0xB4;
  sanitizeClear12[0] = 0xA1, sanitizeClear12[4] = 0x01, sanitizeClear12[9] = 0xB4;
  const Case cases[] = {
      {"INQUIRY", {0x12, 0, 0, 0, 0x24, 0}, QOR_CMD_READS},
      {"LOG SENSE", {0x4D, 0, 0x2F, 0, 0, 0, 0, 0, 0xFF, 0}, QOR_CMD_READS},
      {"READ CAPACITY(16)", {0x9E, 0x10}, QOR_CMD_READS},
      {"an unknown SERVICE ACTION IN(16)", {0x9E, 0x1F}, QOR_CMD_CHANGES},
      {"READ(16)", {0x88}, QOR_CMD_MEDIA},
      {"WRITE(10)", {0x2A}, QOR_CMD_MEDIA},
      {"MODE SELECT(10)", {0x55}, QOR_CMD_CHANGES},
      {"READ BUFFER", {0x3C}, QOR_CMD_CHANGES},
      {"the maker's internal-log read", {0xFE, 0x01}, QOR_CMD_READS},
      {"FORMAT UNIT", {0x04}, QOR_CMD_CHANGES},
      {"ATA PASS-THROUGH(16) SMART READ DATA", smartRead16, QOR_CMD_READS},
      {"ATA PASS-THROUGH(16) SMART EXECUTE OFF-LINE", smartExecute16, QOR_CMD_CHANGES},
      {"ATA PASS-THROUGH(12) SANITIZE STATUS", sanitizeStatus12, QOR_CMD_READS},
      {"ATA PASS-THROUGH(12) SANITIZE STATUS, leaving the failure", sanitizeClear12, QOR_CMD_CHANGES},
      {"no CDB", {}, QOR_CMD_CHANGES},
  };
  for (const Case& c : cases) EXPECT_EQ(qorScsiCommandEffect(c.cdb.data(), c.cdb.size()), c.effect) << c.name;
  EXPECT_EQ(qorAtaCommandEffect(0xEC, 0, 1), QOR_CMD_READS);
  EXPECT_EQ(qorAtaCommandEffect(0x42, 0, 8), QOR_CMD_MEDIA);
  EXPECT_EQ(qorAtaCommandEffect(0xEF, 0x02, 0), QOR_CMD_CHANGES);
  EXPECT_EQ(qorAtaCommandEffect(0x92, 0x03, 1), QOR_CMD_CHANGES);  // DOWNLOAD MICROCODE
}

// The command sets send a command that only reads once more when it went
// unanswered or was aborted, a command that changes the drive never (only
// after BUSY, which says it did not run; not after an ATA drive's BSY,
// which says only that it had not finished), and a media command once: its
// test settles it. What they settled is counted on the drive object's host
// record.
TEST(DriveSettle, CommandSetsSendAgainByTheCommandsEffect) {
  struct Case {
    const char* name;
    bool sas;
    std::string fault;
    uint8_t code;
    size_t sends;
    bool completes;
    uint64_t transients, busyRetries;
  };
  auto once = [](const std::string& keys, bool sas, uint8_t code) {
    char filter[48];
    std::snprintf(filter, sizeof filter, R"("%s": "0x%02X")", sas ? "opcode" : "ata_command", code);
    return R"("faults": [{)" + keys + ", " + filter + R"(, "times": 1}])";
  };
  const std::string timeout = R"("type": "ioctl_failure", "os_error": 110)";
  const std::string busy = R"("type": "status", "status": 8)";
  const std::string icrcAbort = R"("type": "ata_error", "status": "0x51", "error": "0x84")";
  // BSY in the Status register: the drive had not finished the command.
  const std::string bsy = R"("type": "ata_error", "status": "0x80", "error": "0x04")";
  const std::string abortedCommand = R"("type": "check_condition", "sense_key": 11)";
  constexpr uint8_t kIdentify = 0xEC, kSetFeatures = 0xEF, kReadDmaExt = 0x25;
  constexpr uint8_t kModeSense10 = 0x5A, kModeSelect10 = 0x55, kRead16 = 0x88;
  const Case cases[] = {
      {"SATA IDENTIFY, no answer once", false, timeout, kIdentify, 2, true, 1, 0},
      {"SATA SET FEATURES, no answer once", false, timeout, kSetFeatures, 1, false, 0, 0},
      {"SATA SET FEATURES, busy once", false, busy, kSetFeatures, 2, true, 0, 1},
      {"SATA READ DMA EXT, no answer once", false, timeout, kReadDmaExt, 1, false, 0, 0},
      {"SATA IDENTIFY, aborted with ICRC once", false, icrcAbort, kIdentify, 2, true, 1, 0},
      {"SATA SET FEATURES, aborted with ICRC once", false, icrcAbort, kSetFeatures, 1, false, 0, 0},
      {"SATA IDENTIFY, BSY once", false, bsy, kIdentify, 2, true, 0, 1},
      {"SATA SET FEATURES, BSY once", false, bsy, kSetFeatures, 1, false, 0, 0},
      {"SAS MODE SENSE, ABORTED COMMAND once", true, abortedCommand, kModeSense10, 2, true, 1, 0},
      {"SAS MODE SENSE, no answer once", true, timeout, kModeSense10, 2, true, 1, 0},
      {"SAS MODE SELECT, no answer once", true, timeout, kModeSelect10, 1, false, 0, 0},
      {"SAS MODE SELECT, busy once", true, busy, kModeSelect10, 2, true, 0, 1},
      {"SAS READ(16), no answer once", true, timeout, kRead16, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    QorTest::QuickSleeper sleeper;
    QorTest::VirtualDrives drives(c.sas ? QorTest::sasDriveJson(once(c.fault, true, c.code))
                                        : QorTest::sataDriveJson(once(c.fault, false, c.code)));
    QorTest::OpenDevice open("PHYSICALDRIVE0");
    ASSERT_NE(open.dev, nullptr) << c.name;
    QorBuffer sense(252, QOR_LITTLE_ENDIAN);
    QorBuffer data(512, QOR_LITTLE_ENDIAN);
    QorCmdHost host;
    qor_status_t status = 0;
    if (c.sas) {
      DezozuDevlibScsi::QorScsiCmdSet set(open.dev, &sense, OSL_BUS_SAS, OSL_DEV_SCSI, &host);
      // The caching page as the drive has it, to be selected back.
      QorBuffer page(8 + 20, QOR_BIG_ENDIAN);
      if (c.code == kModeSelect10) {
        ASSERT_EQ(set.modeSense(0x08, 0, false, 0, page), 0u) << c.name;
      }
      drives.drive(0).clearCommands();
      if (c.code == kModeSense10) status = set.modeSense(0x08, 0, false, 0, data);
      if (c.code == kRead16) status = set.read16(0, data, 512);
      if (c.code == kModeSelect10) status = set.modeSelect(false, page);
    } else {
      DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaCmdSet set(open.dev, &sense, OSL_BUS_SATA, &host);
      drives.drive(0).clearCommands();
      if (c.code == kIdentify) status = set.identifyDevice(data, 0, false);
      if (c.code == kSetFeatures) status = set.setFeatures(1, true, 0, false);
      if (c.code == kReadDmaExt) status = set.readDmaExt(0, data, 512, 0, false);
    }
    size_t sends = 0;
    for (const auto& sent : drives.commands(0))
      sends += (c.sas ? sent.opcode() : sent.ataCommand()) == c.code;
    EXPECT_EQ(sends, c.sends) << c.name;
    EXPECT_EQ(status == 0, c.completes) << c.name;
    EXPECT_EQ(host.transients, c.transients) << c.name;
    EXPECT_EQ(host.busyRetries, c.busyRetries) << c.name;
  }
}

}  // namespace
