// What a run keeps of a drive holds only while the drive shows it: each kind
// is forgotten by the completion or the answer that disproves it, and by no
// other, and the run's waits for a drive are given back only by a
// completion that shows what they waited for is over; a busy spell is timed
// across commands; and a drive that stayed busy through its spell has its
// later commands refused at once, until it answers one otherwise.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "devlib/qorlib_drive_record.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "osl/osl_time.h"
#include "testutil/fake_sleeper.h"
#include "testutil/fresh_drive_record.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"

using namespace DezozuDevlib;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";

_QorCmdInfo scsi(std::vector<uint8_t> cdb) {
  cdb.resize(16, 0);
  return qorScsiCommandInfo(cdb.data(), cdb.size());
}

const _QorCmdInfo kInquiry = scsi({0x12}), kTestUnitReady = scsi({0x00}), kReadCapacity16 = scsi({0x9E, 0x10}),
                  kModeSense10 = scsi({0x5A}), kModeSelect10 = scsi({0x55}), kRead16 = scsi({0x88}),
                  kRequestSense = scsi({0x03}),
                  kWrite16 = scsi({0x8A}), kIdentify = qorAtaCommandInfo(0xEC, 0, 1),
                  kReadDmaExt = qorAtaCommandInfo(0x25, 0, 8);

// The run's waits for the drive, spent (two pauses, one after the other).
constexpr _QorRefusal kWaits = QOR_REFUSAL_WAITED_OUT;

bool kept(const char* device, _QorRefusal refusal) {
  if (refusal == kWaits) return qorDriveWaitsSpent(device);
  if (refusal == QOR_REFUSAL_STAYED_BUSY) return qorDriveStayedBusy(device);
  return qorStateMet(device, qorRefusingState(refusal)).refusal == refusal;
}

// What the drive answered command with: a failure of its kind, or its
// refusal.
_QorFailureJudgement answered(_QorFailureKind kind, const _QorCmdInfo& command,
                              _QorRefusal refusal = QOR_REFUSAL_NONE) {
  _QorFailureJudgement answer;
  answer.kind = kind;
  answer.refusal = refusal;
  answer.command = command;
  return answer;
}
// ILLEGAL REQUEST, as sense data.
_QorFailureJudgement illegalRequest(const _QorCmdInfo& command) {
  _QorFailureJudgement answer = answered(QOR_FAILURE_ANSWERED, command);
  answer.hasSense = true;
  answer.sense.key = 0x05;
  answer.sense.asc = 0x24;
  return answer;
}
// An ATA drive's registers: ABRT in its Error register.
_QorFailureJudgement ataAborted(const _QorCmdInfo& command) {
  _QorFailureJudgement answer = answered(QOR_FAILURE_ANSWERED, command);
  answer.hasAtaError = true;
  answer.ataError = 0x04;
  answer.aborted = true;
  return answer;
}
// A SCSI status that tells what became of the task, without sense: TASK
// ABORTED (40h) or ACA ACTIVE (30h).
_QorFailureJudgement taskStatus(const _QorCmdInfo& command, uint8_t status) {
  _QorFailureJudgement answer = answered(QOR_FAILURE_STATUS, command, QOR_REFUSAL_STATUS);
  answer.scsiStatus = status;
  return answer;
}
// An ATA drive's registers: UNC (a block it could not read).
_QorFailureJudgement ataUncorrectable(const _QorCmdInfo& command) {
  _QorFailureJudgement answer = answered(QOR_FAILURE_ANSWERED, command);
  answer.hasAtaError = true;
  answer.ataError = 0x40;
  return answer;
}

void keep(_QorRefusal refusal, const _QorCmdInfo& metOn) {
  if (refusal == kWaits) {
    for (int pause = 0; pause < 2; ++pause) {
      qorNoteDriveWait(kDrive, {}, kDriveReadyWaitMs / 2);
      qorEndDriveWait(kDrive);
    }
    return;
  }
  if (refusal == QOR_REFUSAL_STAYED_BUSY) return qorNoteStayedBusy(kDrive);
  _QorFailureJudgement met;
  met.kind = QOR_FAILURE_REFUSED;
  met.refusal = refusal;
  met.command = metOn;
  qorNoteStateMet(kDrive, met);
}

// One thing kept, then one answer of the drive (a completed command, a
// command it failed or refused, or its answer to the question of a state):
// forgotten or kept.
TEST(DriveRecord, AKindIsForgottenByWhatDisprovesIt) {
  struct Answer {
    const _QorCmdInfo* completed;  // null: failed, or the state below answered
    std::optional<_QorFailureJudgement> failed;
    uint8_t state;
    _QorRefusal shown;
    const char* device;
    bool unitAttention = false;  // completed was answered UNIT ATTENTION, and sent again
  };
  auto done = [](const _QorCmdInfo& command, const char* device = kDrive) {
    return Answer{&command, std::nullopt, 0, QOR_REFUSAL_NONE, device};
  };
  auto unitAttention = [](const _QorCmdInfo& command) {
    return Answer{&command, std::nullopt, 0, QOR_REFUSAL_NONE, kDrive, true};
  };
  auto failed = [](const _QorFailureJudgement& answer) {
    return Answer{nullptr, answer, 0, QOR_REFUSAL_NONE, kDrive};
  };
  auto asked = [](uint8_t state, _QorRefusal shown = QOR_REFUSAL_NONE) {
    return Answer{nullptr, std::nullopt, state, shown, kDrive};
  };
  const _QorFailureJudgement conflict = answered(QOR_FAILURE_REFUSED, kRead16, QOR_REFUSAL_RESERVED);
  struct Case {
    const char* name;
    _QorRefusal refusal;
    const _QorCmdInfo* metOn;
    Answer answer;
    bool forgotten;
  };
  const Case cases[] = {
      // The run's waits for a drive are no state: no answer of the drive
      // gives them back, a completion that met no wait neither (only a wait
      // that ends in one does: RunWaitsAreGivenBackOnlyByAWaitEndingInACompletion).
      {"waits, INQUIRY", kWaits, &kTestUnitReady, done(kInquiry), false},
      {"waits, READ CAPACITY", kWaits, &kTestUnitReady, done(kReadCapacity16), false},
      {"waits, an ATA read", kWaits, &kIdentify, done(kReadDmaExt), false},
      {"waits, INQUIRY refused", kWaits, &kInquiry, failed(illegalRequest(kInquiry)), false},
      {"waits, a UNIT ATTENTION", kWaits, &kInquiry, unitAttention(kInquiry), false},
      {"stayed busy, INQUIRY", QOR_REFUSAL_STAYED_BUSY, &kInquiry, done(kInquiry), true},
      {"stayed busy, an ATA read", QOR_REFUSAL_STAYED_BUSY, &kIdentify, done(kReadDmaExt), true},
      {"stayed busy, another drive's command", QOR_REFUSAL_STAYED_BUSY, &kInquiry, done(kInquiry, "PHYSICALDRIVE1"),
       false},
      {"stayed busy, the id in another case", QOR_REFUSAL_STAYED_BUSY, &kInquiry, done(kInquiry, "physicaldrive0"),
       true},
      {"reserved on a read, the same command", QOR_REFUSAL_RESERVED, &kReadCapacity16, done(kReadCapacity16), true},
      {"reserved on a read, INQUIRY", QOR_REFUSAL_RESERVED, &kReadCapacity16, done(kInquiry), false},
      {"reserved on a read, TEST UNIT READY", QOR_REFUSAL_RESERVED, &kReadCapacity16, done(kTestUnitReady), false},
      {"reserved on a read, a media read", QOR_REFUSAL_RESERVED, &kReadCapacity16, done(kRead16), true},
      {"reserved on a read, a media write", QOR_REFUSAL_RESERVED, &kReadCapacity16, done(kWrite16), true},
      {"reserved on a write, a media read", QOR_REFUSAL_RESERVED, &kWrite16, done(kRead16), false},
      {"reserved on a write, a read of another kind", QOR_REFUSAL_RESERVED, &kWrite16, done(kModeSense10), false},
      {"reserved on a write, a media write", QOR_REFUSAL_RESERVED, &kWrite16, done(kWrite16), true},
      {"reserved on a change, a media read", QOR_REFUSAL_RESERVED, &kModeSelect10, done(kRead16), false},
      {"reserved on a change, the same command", QOR_REFUSAL_RESERVED, &kModeSelect10, done(kModeSelect10), true},
      {"reserved, a state answered", QOR_REFUSAL_RESERVED, &kWrite16, asked(QOR_STATES_MEDIA), false},
      // Any answer but busy, or none at all, ends a busy spell; any other
      // answer that is not the state kept forgets it as a completion of its
      // command does: one that is no reservation conflict a reservation,
      // one not becoming ready a drive never ready, one that is no refusal
      // for it a format, and for a lock or a sanitize no abort either.
      {"stayed busy, INQUIRY refused", QOR_REFUSAL_STAYED_BUSY, &kInquiry, failed(illegalRequest(kInquiry)), true},
      {"stayed busy, a reservation conflict", QOR_REFUSAL_STAYED_BUSY, &kInquiry, failed(conflict), true},
      {"stayed busy, INQUIRY unanswered", QOR_REFUSAL_STAYED_BUSY, &kInquiry,
       failed(answered(QOR_FAILURE_UNANSWERED, kInquiry)), false},
      {"stayed busy, INQUIRY busy", QOR_REFUSAL_STAYED_BUSY, &kInquiry, failed(answered(QOR_FAILURE_BUSY, kInquiry)),
       false},
      // A UNIT ATTENTION the command was sent again after is the drive's
      // answer, whatever the second send got; TASK ABORTED and ACA ACTIVE
      // tell what became of the task, and end nothing.
      {"stayed busy, a UNIT ATTENTION", QOR_REFUSAL_STAYED_BUSY, &kInquiry, unitAttention(kInquiry), true},
      {"stayed busy, TASK ABORTED", QOR_REFUSAL_STAYED_BUSY, &kInquiry, failed(taskStatus(kInquiry, 0x40)), false},
      {"reserved on a read, the same command answered UNIT ATTENTION", QOR_REFUSAL_RESERVED, &kReadCapacity16,
       unitAttention(kReadCapacity16), false},
      {"reserved on a read, the same command aborted as a task", QOR_REFUSAL_RESERVED, &kReadCapacity16,
       failed(taskStatus(kReadCapacity16, 0x40)), false},
      {"reserved on a read, the same command answered another status", QOR_REFUSAL_RESERVED, &kReadCapacity16,
       failed(taskStatus(kReadCapacity16, 0x22)), true},
      {"reserved on a read, a media read refused", QOR_REFUSAL_RESERVED, &kReadCapacity16,
       failed(illegalRequest(kRead16)), true},
      {"reserved on a read, the same command refused", QOR_REFUSAL_RESERVED, &kReadCapacity16,
       failed(illegalRequest(kReadCapacity16)), true},
      {"reserved on a read, a media read in conflict", QOR_REFUSAL_RESERVED, &kReadCapacity16, failed(conflict),
       false},
      {"reserved on a read, a media read unanswered", QOR_REFUSAL_RESERVED, &kReadCapacity16,
       failed(answered(QOR_FAILURE_UNANSWERED, kRead16)), false},
      {"reserved on a read, INQUIRY refused", QOR_REFUSAL_RESERVED, &kReadCapacity16,
       failed(illegalRequest(kInquiry)), false},
      {"reserved on a write, a media read refused", QOR_REFUSAL_RESERVED, &kWrite16, failed(illegalRequest(kRead16)),
       false},
      {"reserved on a write, a media write refused", QOR_REFUSAL_RESERVED, &kWrite16,
       failed(illegalRequest(kWrite16)), true},
      {"format, MODE SENSE refused", QOR_REFUSAL_FORMATTING, &kReadCapacity16, failed(illegalRequest(kModeSense10)),
       true},
      {"format, INQUIRY refused", QOR_REFUSAL_FORMATTING, &kReadCapacity16, failed(illegalRequest(kInquiry)), false},
      {"format, a media read refused for it", QOR_REFUSAL_FORMATTING, &kReadCapacity16,
       failed(answered(QOR_FAILURE_REFUSED, kRead16, QOR_REFUSAL_FORMATTING)), false},
      {"sanitize, an ATA media read aborted", QOR_REFUSAL_SANITIZING, &kReadDmaExt, failed(ataAborted(kReadDmaExt)),
       false},
      {"sanitize, an ATA media read failed", QOR_REFUSAL_SANITIZING, &kReadDmaExt,
       failed(ataUncorrectable(kReadDmaExt)), true},
      {"locked, a media read aborted", QOR_REFUSAL_LOCKED, &kReadDmaExt, failed(ataAborted(kReadDmaExt)), false},
      {"locked, a media read failed", QOR_REFUSAL_LOCKED, &kReadDmaExt, failed(ataUncorrectable(kReadDmaExt)), true},
      {"locked, IDENTIFY failed", QOR_REFUSAL_LOCKED, &kReadDmaExt, failed(ataUncorrectable(kIdentify)), false},
      {"format, READ CAPACITY", QOR_REFUSAL_FORMATTING, &kReadCapacity16, done(kReadCapacity16), true},
      {"format, MODE SENSE", QOR_REFUSAL_FORMATTING, &kReadCapacity16, done(kModeSense10), true},
      {"format, INQUIRY", QOR_REFUSAL_FORMATTING, &kReadCapacity16, done(kInquiry), false},
      {"format, REQUEST SENSE", QOR_REFUSAL_FORMATTING, &kReadCapacity16, done(kRequestSense), false},
      {"sanitize, MODE SENSE", QOR_REFUSAL_SANITIZING, &kReadCapacity16, done(kModeSense10), true},
      {"format, TEST UNIT READY", QOR_REFUSAL_FORMATTING, &kReadCapacity16, done(kTestUnitReady), true},
      {"format, a media read", QOR_REFUSAL_FORMATTING, &kReadCapacity16, done(kRead16), true},
      {"format, answered without it", QOR_REFUSAL_FORMATTING, &kReadCapacity16, asked(QOR_STATES_FORMAT), true},
      {"format, answered with it", QOR_REFUSAL_FORMATTING, &kReadCapacity16,
       asked(QOR_STATES_FORMAT, QOR_REFUSAL_FORMATTING), false},
      {"format, a sanitize answered", QOR_REFUSAL_FORMATTING, &kReadCapacity16, asked(QOR_STATES_SANITIZE), false},
      {"sanitize, an ATA IDENTIFY", QOR_REFUSAL_SANITIZING, &kReadDmaExt, done(kIdentify), false},
      {"sanitize, an ATA media read", QOR_REFUSAL_SANITIZING, &kReadDmaExt, done(kReadDmaExt), true},
      {"sanitize, answered without it", QOR_REFUSAL_SANITIZING, &kReadDmaExt, asked(QOR_STATES_SANITIZE), true},
      {"locked, IDENTIFY", QOR_REFUSAL_LOCKED, &kReadDmaExt, done(kIdentify), false},
      {"locked, a media read", QOR_REFUSAL_LOCKED, &kReadDmaExt, done(kReadDmaExt), true},
      {"locked, words without the lock", QOR_REFUSAL_LOCKED, &kReadDmaExt, asked(QOR_STATES_LOCKED), true},
      {"frozen, a media read", QOR_REFUSAL_FROZEN, &kReadDmaExt, done(kReadDmaExt), false},
      {"frozen, words without the freeze", QOR_REFUSAL_FROZEN, &kReadDmaExt, asked(QOR_STATES_FROZEN), true},
      {"frozen, words locked and frozen", QOR_REFUSAL_FROZEN, &kReadDmaExt,
       asked(QOR_STATES_FROZEN, QOR_REFUSAL_LOCKED_AND_FROZEN), true},
      {"words locked and frozen, words frozen", QOR_REFUSAL_LOCKED_AND_FROZEN, &kReadDmaExt,
       asked(QOR_STATES_FROZEN, QOR_REFUSAL_FROZEN), true},
      {"words locked and frozen, the lock answered", QOR_REFUSAL_LOCKED_AND_FROZEN, &kReadDmaExt,
       asked(QOR_STATES_LOCKED), false},
  };
  for (const Case& c : cases) {
    qorlib_drive_record_new_run();
    keep(c.refusal, *c.metOn);
    ASSERT_TRUE(kept(kDrive, c.refusal)) << c.name;
    if (c.answer.unitAttention) {
      qorNoteUnitAttention(c.answer.device, *c.answer.completed);
    } else if (c.answer.completed != nullptr) {
      qorNoteCompleted(c.answer.device, *c.answer.completed);
    } else if (c.answer.failed) {
      qorNoteAnswered(c.answer.device, *c.answer.failed);
    } else {
      _QorFailureJudgement shown;
      shown.refusal = c.answer.shown;
      qorNoteStateAnswer(c.answer.device, c.answer.state, shown);
    }
    EXPECT_EQ(kept(kDrive, c.refusal), !c.forgotten) << c.name;
  }
  qorlib_drive_record_new_run();
}

// A reservation met on reads and one met on writes are kept apart: a
// completed read forgets only the first.
TEST(DriveRecord, AReservationIsKeptWithTheAccessItRefused) {
  qorlib_drive_record_new_run();
  keep(QOR_REFUSAL_RESERVED, kReadCapacity16);
  keep(QOR_REFUSAL_RESERVED, kWrite16);
  qorNoteCompleted(kDrive, kRead16);
  EXPECT_EQ(qorStateMet(kDrive, QOR_STATES_MEDIA).command.code, kWrite16.code);
  qorNoteCompleted(kDrive, kWrite16);
  EXPECT_EQ(qorStateMet(kDrive, QOR_STATES_MEDIA).refusal, QOR_REFUSAL_NONE);
}

// The run's waits for a drive are time on the wait clock: pauses under way
// together (threads waiting for the drive side by side) count once, one
// begun when none is under way counts whole, and what a stopped run tells
// is what has passed. Only a wait that ends in a completion, the drive's
// own, gives them back.
TEST(DriveRecord, RunWaitsCountSideBySidePausesOnceAndOnlyACompletedWaitGivesThemBack) {
  qorlib_drive_record_new_run();
  qorNoteDriveWait(kDrive, {}, 60000);
  qorNoteDriveWait(kDrive, {}, 60000);
  EXPECT_GE(qorDriveWaitedMs(kDrive), 60000u);
  EXPECT_LT(qorDriveWaitedMs(kDrive), 61000u);
  EXPECT_LT(qorDriveWaitsPassedMs(kDrive), 1000u);
  qorEndDriveWait(kDrive);
  qorEndDriveWait(kDrive);
  EXPECT_FALSE(qorDriveWaitsSpent(kDrive));
  qorNoteDriveWait(kDrive, {}, 60000);
  qorEndDriveWait(kDrive);
  EXPECT_TRUE(qorDriveWaitsSpent(kDrive));
  qorGiveBackDriveWaits("PHYSICALDRIVE1", kRead16);
  EXPECT_TRUE(qorDriveWaitsSpent(kDrive));
  qorGiveBackDriveWaits(kDrive, kRead16);
  EXPECT_EQ(qorDriveWaitedMs(kDrive), 0u);
  qorlib_drive_record_new_run();
}

// A SAS drive whose MODE SENSE stays busy: the first one is waited out
// through every retry; a later one is sent once and refused as busy, until
// the drive completes a command (INQUIRY), after which busy is waited out
// again.
TEST(DriveRecord, ADriveThatStayedBusyIsRefusedAtOnceUntilItCompletesACommand) {
  QorTest::FakeSleeper noWaits;  // the busy retries' pauses
  constexpr uint8_t kOpModeSense10 = 0x5A;
  QorTest::VirtualDrives drives(
      QorTest::sasDriveJson(R"("faults": [{"type": "status", "status": 8, "opcode": "0x5A"}])"));
  QorTest::OpenDevice open(kDrive);
  ASSERT_NE(open.dev, nullptr);
  QorTest::FreshDriveRecord fresh;
  QorBuffer sense(252, QOR_LITTLE_ENDIAN);
  QorBuffer data(512, QOR_LITTLE_ENDIAN);
  QorCmdHost host;
  host.device = kDrive;
  DezozuDevlibScsi::QorScsiCmdSet set(open.dev, &sense, OSL_BUS_SAS, OSL_DEV_SCSI, &host);
  struct Case {
    const char* name;
    bool inquiryFirst;
    size_t sends;
  };
  const Case cases[] = {
      {"the first is waited out", false, 1 + kDriveBusyRetries},
      {"a later one is refused at once", false, 1},
      {"after a completed command it is waited out again", true, 1 + kDriveBusyRetries},
  };
  for (const Case& c : cases) {
    if (c.inquiryFirst) {
      ASSERT_EQ(set.inquiry(data), 0u) << c.name;
    }
    drives.drive(0).clearCommands();
    EXPECT_NE(set.modeSense(0x08, 0, false, 0, data), 0u) << c.name;
    size_t sends = 0;
    for (const auto& sent : drives.commands(0)) sends += sent.opcode() == kOpModeSense10;
    EXPECT_EQ(sends, c.sends) << c.name;
    EXPECT_TRUE(qorDriveStayedBusy(kDrive)) << c.name;
  }
}

// A busy spell runs from the first busy answer until the drive answers a
// command otherwise, completing it or not, on the wait clock (a pause counts
// its length where the sleep returns at once), and refuses nothing until the
// drive stayed busy through its bound. One shown by an ATA drive's BSY is
// ended only by the drive's own answer, an ATA command it completes or its
// registers: the SCSI commands sent to it are answered by the translation in
// front of it.
TEST(DriveRecord, ABusySpellIsTimedAndEndedByTheDrivesAnswer) {
  QorTest::FakeSleeper noWaits;
  QorTest::FreshDriveRecord fresh;
  _QorFailureJudgement scsiBusy;
  scsiBusy.kind = QOR_FAILURE_BUSY;
  scsiBusy.scsiStatus = 0x08;
  _QorFailureJudgement ataBusy = scsiBusy;
  ataBusy.scsiStatus = 0;
  ataBusy.hasAtaStatus = true;
  ataBusy.ataStatus = 0x80;
  struct Case {
    const char* name;
    const _QorFailureJudgement& busy;
    const _QorCmdInfo& command;
    std::optional<_QorFailureJudgement> failed;  // none: the command completed
    bool ends;
    bool unitAttention = false;  // the command was answered UNIT ATTENTION, and sent again
  };
  const Case cases[] = {
      {"SCSI BUSY, INQUIRY", scsiBusy, kInquiry, std::nullopt, true},
      {"SCSI BUSY, INQUIRY refused", scsiBusy, kInquiry, illegalRequest(kInquiry), true},
      {"SCSI BUSY, INQUIRY unanswered", scsiBusy, kInquiry, answered(QOR_FAILURE_UNANSWERED, kInquiry), false},
      {"ATA BSY, INQUIRY", ataBusy, kInquiry, std::nullopt, false},
      {"ATA BSY, INQUIRY refused by the translation", ataBusy, kInquiry, illegalRequest(kInquiry), false},
      {"ATA BSY, IDENTIFY DEVICE", ataBusy, kIdentify, std::nullopt, true},
      {"ATA BSY, IDENTIFY DEVICE aborted", ataBusy, kIdentify, ataAborted(kIdentify), true},
      {"SCSI BUSY, TASK ABORTED", scsiBusy, kInquiry, taskStatus(kInquiry, 0x40), false},
      {"SCSI BUSY, a UNIT ATTENTION", scsiBusy, kInquiry, std::nullopt, true, true},
      {"ATA BSY, the translation's UNIT ATTENTION", ataBusy, kInquiry, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    qorlib_drive_record_new_run();
    EXPECT_EQ(qorBusySpellMs(kDrive, c.busy), 0u) << c.name;
    osl_clib_msleep(3000);
    EXPECT_GE(qorBusySpellMs(kDrive, c.busy), 3000u) << c.name;
    EXPECT_EQ(qorBusySpellMs("PHYSICALDRIVE1", c.busy), 0u) << c.name << ": another drive's spell";
    EXPECT_FALSE(qorDriveStayedBusy(kDrive)) << c.name << ": within its bound";
    qorNoteStayedBusy(kDrive);
    EXPECT_TRUE(qorDriveStayedBusy(kDrive)) << c.name;
    if (c.unitAttention)
      qorNoteUnitAttention(kDrive, c.command);
    else if (c.failed)
      qorNoteAnswered(kDrive, *c.failed);
    else
      qorNoteCompleted(kDrive, c.command);
    EXPECT_EQ(qorDriveStayedBusy(kDrive), !c.ends) << c.name;
    // A command of a drive without a name keeps its spell by the same rule.
    if (c.failed) {
      EXPECT_EQ(qorEndsBusySpell(c.busy.hasAtaStatus, *c.failed), c.ends) << c.name;
    } else if (c.unitAttention) {
      EXPECT_EQ(qorUnitAttentionEndsBusySpell(c.busy.hasAtaStatus), c.ends) << c.name;
    }
    EXPECT_EQ(qorBusySpellMs(kDrive, c.busy) == 0u, c.ends) << c.name << ": a new spell begins";
  }
}

}  // namespace
