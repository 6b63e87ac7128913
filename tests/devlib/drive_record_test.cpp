// What a run keeps of a drive holds only while the drive shows it: each kind
// is forgotten by the completion or the answer that disproves it, and by no
// other; a busy spell is timed across commands; and a drive that stayed busy
// through its spell has its later commands refused at once, until it
// completes one.
#include <gtest/gtest.h>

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

bool kept(const char* device, _QorRefusal refusal) {
  if (refusal == QOR_REFUSAL_NEVER_READY) return qorDriveNeverReady(device);
  if (refusal == QOR_REFUSAL_STAYED_BUSY) return qorDriveStayedBusy(device);
  return qorStateMet(device, qorRefusingState(refusal)).refusal == refusal;
}

void keep(_QorRefusal refusal, const _QorCmdInfo& metOn) {
  if (refusal == QOR_REFUSAL_NEVER_READY) return qorNoteNeverReady(kDrive);
  if (refusal == QOR_REFUSAL_STAYED_BUSY) return qorNoteStayedBusy(kDrive);
  _QorFailureJudgement met;
  met.kind = QOR_FAILURE_REFUSED;
  met.refusal = refusal;
  met.command = metOn;
  qorNoteStateMet(kDrive, met);
}

// One thing kept, then one answer of the drive (a completed command, or its
// answer to the question of a state): forgotten or kept.
TEST(DriveRecord, AKindIsForgottenByWhatDisprovesIt) {
  struct Answer {
    const _QorCmdInfo* completed;  // null: the state below answered
    uint8_t state;
    _QorRefusal shown;
    const char* device;
  };
  auto done = [](const _QorCmdInfo& command, const char* device = kDrive) {
    return Answer{&command, 0, QOR_REFUSAL_NONE, device};
  };
  auto asked = [](uint8_t state, _QorRefusal shown = QOR_REFUSAL_NONE) {
    return Answer{nullptr, state, shown, kDrive};
  };
  struct Case {
    const char* name;
    _QorRefusal refusal;
    const _QorCmdInfo* metOn;
    Answer answer;
    bool forgotten;
  };
  const Case cases[] = {
      {"never ready, INQUIRY", QOR_REFUSAL_NEVER_READY, &kTestUnitReady, done(kInquiry), false},
      {"never ready, READ CAPACITY", QOR_REFUSAL_NEVER_READY, &kTestUnitReady, done(kReadCapacity16), true},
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
    if (c.answer.completed != nullptr) {
      qorNoteCompleted(c.answer.device, *c.answer.completed);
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

// A busy spell runs from the first busy answer until the drive completes a
// command, on the wait clock (a pause counts its length where the sleep
// returns at once), and refuses nothing until the drive stayed busy through
// its bound. One shown by an ATA drive's BSY is ended only by an ATA command
// the drive completes: the SCSI commands sent to it are answered by the
// translation in front of it.
TEST(DriveRecord, ABusySpellIsTimedAndEndedByWhatTheDriveCompletes) {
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
    const _QorCmdInfo& completed;
    bool ends;
  };
  const Case cases[] = {
      {"SCSI BUSY, INQUIRY", scsiBusy, kInquiry, true},
      {"ATA BSY, INQUIRY", ataBusy, kInquiry, false},
      {"ATA BSY, IDENTIFY DEVICE", ataBusy, kIdentify, true},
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
    qorNoteCompleted(kDrive, c.completed);
    EXPECT_EQ(qorDriveStayedBusy(kDrive), !c.ends) << c.name;
    EXPECT_EQ(qorBusySpellMs(kDrive, c.busy) == 0u, c.ends) << c.name << ": a new spell begins";
  }
}

}  // namespace
