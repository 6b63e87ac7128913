// A library caller that starts no run: what its listings met of a drive is
// kept while the drive shows it, and no longer. A SAS drive that another
// host holds for reads (RESERVATION CONFLICT to READ CAPACITY(16) and
// READ(16)) is listed; then it is listed again, still refusing them or
// answering them, and a fast format (which asks the drive about the
// reservation the record holds with a read of no block: no state question
// shows one) is refused or not by what the drive answers.
#include <gtest/gtest.h>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_devlist.h"
#include "cmdlib/cmdlib_format.h"
#include "cmdlib/cmdlib_lbaop.h"
#include "devlib/qorlib_drive_record.h"
#include "testutil/fresh_drive_record.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using DezozuDevlib::QOR_REFUSAL_NONE;
using DezozuDevlib::QOR_REFUSAL_RESERVED;
using DezozuDevlib::QOR_STATES_MEDIA;

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr char kReservedOnCapacity[] =
    R"("faults": [{"type": "status", "status": 24, "opcode": "0x9E"}, {"type": "status", "status": 24, "opcode": "0x88"}])";

TEST(DriveRecordOfACaller, AStateMetInAListingHoldsWhileTheDriveShowsIt) {
  struct Case {
    const char* name;
    bool stillReserved;
    int fastFormat;  // the check's code before the fast format
  };
  const Case cases[] = {{"still refused", true, 143}, {"answered since", false, 0}};
  for (const Case& c : cases) {
    qortest::LockFolder locks;
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(kReservedOnCapacity));
    {
      QordexCmdlib::DezOzuDevList list;
      list.execute();
    }
    ASSERT_EQ(DezozuDevlib::qorStateMet(kDrive, QOR_STATES_MEDIA).refusal, QOR_REFUSAL_RESERVED) << c.name;
    if (!c.stillReserved) drives.drive(0).clearFaults();
    {
      QordexCmdlib::DezOzuDevList list;
      EXPECT_EQ(list.execute(), 0u) << c.name;
    }
    EXPECT_EQ(DezozuDevlib::qorStateMet(kDrive, QOR_STATES_MEDIA).refusal,
              c.stillReserved ? QOR_REFUSAL_RESERVED : QOR_REFUSAL_NONE)
        << c.name;
    QordexCmdlib::QorDexFastFormat format(kDrive, 4096, false);
    EXPECT_EQ(qortest::libCode(format.checkStart()), c.fastFormat) << c.name;
  }
  DezozuDevlib::qorlib_drive_record_new_run();
}

// A library caller's write test met another host's reservation on its
// first write. The check a writing command makes first asks the drive (a
// WRITE(16) of no block) before it refuses for what the record holds: while
// the drive refuses writes the next write test is refused before anything
// is written, and once it takes writes again the test runs and writes.
TEST(DriveRecordOfACaller, AReservationMetOnAWriteHoldsWhileTheDriveRefusesWrites) {
  constexpr uint8_t kWrite16 = 0x8A;
  auto writeTest = [] {
    return std::make_unique<QordexCmdlib::QorDexCmdWriteIo>(kDrive, QordexCmdlib::QOR_IO_SEQUENTIAL, 1, 0, 0, 800,
                                                            false, 8, 0u, 0u, false, 0u, false, 0u);
  };
  // Blocks the writes the drive received asked it to write.
  auto blocksWritten = [](QorTest::VirtualDrives& drives) {
    uint64_t blocks = 0;
    for (const auto& sent : drives.commands(0)) {
      if (sent.opcode() != kWrite16 || sent.cdb.size() != 16) continue;
      uint32_t length = 0;
      for (unsigned i = 10; i < 14; ++i) length = length << 8 | sent.cdb[i];
      blocks += length;
    }
    return blocks;
  };
  for (const bool stays : {true, false}) {
    const char* where = stays ? "still refusing writes" : "taking writes again";
    qortest::LockFolder locks;
    QorTest::QuickSleeper noWaits;
    QorTest::FreshDriveRecord fresh;
    QorTest::VirtualDrives drives(
        QorTest::sasDriveJson(R"("faults": [{"type": "status", "status": 24, "opcode": "0x8A"}])"));
    EXPECT_EQ(qortest::libCode(writeTest()->execute()), 136) << where;
    ASSERT_EQ(DezozuDevlib::qorStateMet(kDrive, QOR_STATES_MEDIA).refusal, QOR_REFUSAL_RESERVED) << where;
    if (!stays) drives.drive(0).clearFaults();
    drives.drive(0).clearCommands();
    auto next = writeTest();
    EXPECT_EQ(qortest::libCode(next->refuseWhileOperationUnderWay(QordexCmdlib::kCmdWriteFailed)), stays ? 136 : 0)
        << where;
    size_t writes = 0;
    for (const auto& sent : drives.commands(0)) writes += sent.opcode() == kWrite16;
    EXPECT_EQ(writes, 1u) << where << ": the drive is asked once";
    EXPECT_EQ(blocksWritten(drives), 0u) << where;
    if (stays) continue;
    EXPECT_EQ(DezozuDevlib::qorStateMet(kDrive, QOR_STATES_MEDIA).refusal, QOR_REFUSAL_NONE) << where;
    EXPECT_EQ(qortest::libCode(next->execute()), 0) << where;
    EXPECT_GT(blocksWritten(drives), 0u) << where;
  }
}

}  // namespace
