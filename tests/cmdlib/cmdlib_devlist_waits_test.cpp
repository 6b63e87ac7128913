// A listing over drives of which some never become ready or stay busy:
// their waits run side by side, each in the thread that finds and examines
// its drive, and the drives beside them are listed as when alone. The ThreadSanitizer build runs it
// too: the listing's threads open, probe and wait for drives at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_devlist.h"
#include "devlib/qorlib_drive_record.h"
#include "devlib/qorlib_drive_waits.h"
#include "osl/osl_time.h"
#include "sim/sim_clock.h"
#include "testutil/ready_wait.h"
#include "testutil/sim_drives.h"

namespace {

using DezozuDevlib::_QorDevProperty;
using QordexCmdlib::DezOzuDevList;

// A pause of a wait is held (in real time, ten seconds at most in all)
// until g_waits waits are under way at once; after that every pause passes
// at once. The most waits seen under way at once, and the pauses taken.
size_t g_waits = 0;
std::atomic<size_t> g_mostAtOnce{0};
std::atomic<unsigned> g_pauses{0};
std::atomic<bool> g_held{false};
std::chrono::steady_clock::time_point g_holdEnds;

void holdUntilAllWait(unsigned) {
  ++g_pauses;
  while (!g_held) {
    const size_t now = DezozuDevlib::qorReadyWaitsUnderWay().size();
    for (size_t most = g_mostAtOnce; now > most && !g_mostAtOnce.compare_exchange_weak(most, now);) {
    }
    if (now >= g_waits || std::chrono::steady_clock::now() > g_holdEnds) g_held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// What the listing says of a drive.
std::string summary(const _QorDevProperty& r) {
  return std::string(r.dev_id) + " " + r.model + " " + r.serial + " ready " + std::to_string(r.unit_ready) +
         " details " + std::to_string(r.details_valid) + " max " + std::to_string(r.max_xfer_len) + " status " +
         std::to_string(r.identify_status);
}

std::vector<std::string> listed(DezOzuDevList& list) {
  std::vector<std::string> out;
  for (auto r = list.devBegin(); r != list.devEnd(); ++r) out.push_back(summary(*r));
  return out;
}

// Drives waited for among others: the listing waits for them all at once
// (one bound in all, not one a drive or a round), whichever transport they
// are on and whether they are waited for while they are found (INQUIRY)
// or while they are examined, or paused busy; it lists every drive in its
// place, the others as a listing of them alone does. A listing again in
// the same run refuses the never-ready drives at once.
TEST(DevListWaits, WaitedForDrivesWaitSideBySide) {
  struct Case {
    const char* name;
    std::string drives, othersAlone;  // the set, and its drives not waited for alone
    std::vector<unsigned> waiting, others;
    bool neverReady;  // else busy
  };
  const std::vector<unsigned> six = {0, 1, 2, 3, 4, 5}, eight = {0, 1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {"three SAS drives of six never ready", qortest::sasDrivesNeverReady(six, {1, 3, 4}),
       qortest::sasDrivesNeverReady({0, 2, 5}, {}), {1, 3, 4}, {0, 2, 5}, true},
      {"three of eight on several transports never ready, found or examined",
       qortest::mixedDrivesNeverReady(eight), qortest::mixedDrivesNeverReady({0, 2, 3, 5, 7}), {1, 4, 6},
       {0, 2, 3, 5, 7}, true},
      {"four drives busy", qortest::drivesBusyForEver(), "", {0, 1, 2, 3}, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> alone;
    if (!c.others.empty()) {
      QorTest::VirtualDrives drives(c.othersAlone);
      DezOzuDevList list;
      ASSERT_EQ(list.execute(), 0u) << c.name;
      alone = listed(list);
    }
    DezozuDevlib::qorlib_drive_waits_new_run();
    QorTest::VirtualDrives drives(c.drives);
    g_waits = c.waiting.size();
    g_mostAtOnce = 0;
    g_pauses = 0;
    g_held = false;
    g_holdEnds = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct Restore {
      osl_sleeper_t sleeper;
      ~Restore() {
        osl_clib_set_sleeper(sleeper);
        DezozuDevlib::qorlib_drive_waits_new_run();
      }
    } restore{osl_clib_set_sleeper(holdUntilAllWait)};
    DezOzuDevList list;
    const qor_status_t status = list.execute();
    EXPECT_EQ(g_mostAtOnce, c.waiting.size()) << c.name << ": the waits for different drives ran one after another";
    const unsigned pauses = g_pauses;
    EXPECT_GE(pauses, c.waiting.size()) << c.name;

    const std::vector<std::string> seen = listed(list);
    const size_t count = c.waiting.size() + c.others.size();
    ASSERT_EQ(seen.size(), count) << c.name << ": status " << status;
    for (size_t at = 0; at < count; ++at)
      EXPECT_EQ(seen[at].rfind("PHYSICALDRIVE" + std::to_string(at) + " ", 0), 0u) << c.name << ": " << seen[at];
    std::vector<std::string> othersSeen;
    for (unsigned n : c.others) othersSeen.push_back(seen[n]);
    EXPECT_EQ(othersSeen, alone) << c.name;
    for (unsigned n : c.waiting) EXPECT_NE(seen[n].find(" ready 0 "), std::string::npos) << c.name << ": " << seen[n];

    if (c.neverReady) {
      DezOzuDevList again;
      again.execute();
      EXPECT_EQ(listed(again), seen) << c.name;
      EXPECT_EQ(g_pauses, pauses) << c.name << ": a drive never ready was waited for twice in a run";
    }
  }
}

// Real time: a SAS drive NOT READY, becoming ready, for its first 60 s,
// listed by four threads of a library caller at once. Their waits for it
// run side by side and count once towards the drive's bound: each listing
// waits the drive's minute out and lists it ready.
TEST(DevListWaits, ThreadsWaitingForOneDriveSideBySideCountTheirWaitsOnce) {
  DezozuDevlib::qorlib_drive_waits_new_run();
  // The drive's minute passes in real time, as the program's pauses do.
  struct RealTime {
    QordexSim::SimClock test = QordexSim::simSetClock(nullptr);
    ~RealTime() { QordexSim::simSetClock(test); }
  } realTime;
  QorTest::VirtualDrives drives(qortest::readywait::driveSet({qortest::readywait::drive(
      0, true, "sas", R"({"type": "check_condition", "sense_key": 2, "asc": 4, "ascq": 1, "seconds": 60})")}));
  constexpr size_t kThreads = 4;
  std::vector<qor_status_t> statuses(kThreads, 1);
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (size_t n = 0; n < kThreads; ++n)
    threads.emplace_back([&, n] {
      DezOzuDevList list("PHYSICALDRIVE0", OSL_DEV_UNDEF, 5);
      statuses[n] = list.execute();
      seen[n] = listed(list);
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t n = 0; n < kThreads; ++n) {
    EXPECT_EQ(statuses[n], 0u) << "thread " << n;
    ASSERT_EQ(seen[n].size(), 1u) << "thread " << n;
    EXPECT_NE(seen[n][0].find(" ready 1 "), std::string::npos) << "thread " << n << ": " << seen[n][0];
  }
  EXPECT_FALSE(DezozuDevlib::qorDriveWaitsSpent("PHYSICALDRIVE0"));
  DezozuDevlib::qorlib_drive_waits_new_run();
}

}  // namespace
