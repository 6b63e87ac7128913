// A library caller that starts no run: what its listings met of a drive is
// kept while the drive shows it, and no longer. A SAS drive that refuses
// READ CAPACITY(16) with RESERVATION CONFLICT is listed; then it is listed
// again, still refusing it or answering it, and a fast format (which reads
// the reservation from the record: no question shows one) is refused or not
// by what the drive showed last.
#include <gtest/gtest.h>

#include "cmdlib/cmdlib_devlist.h"
#include "cmdlib/cmdlib_format.h"
#include "devlib/qorlib_drive_record.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using DezozuDevlib::QOR_REFUSAL_NONE;
using DezozuDevlib::QOR_REFUSAL_RESERVED;
using DezozuDevlib::QOR_STATES_MEDIA;

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr char kReservedOnCapacity[] = R"("faults": [{"type": "status", "status": 24, "opcode": "0x9E"}])";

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

}  // namespace
