// A listing over drives of which some never become ready: their waits run
// side by side, each in the thread that examines its drive, and the drives
// beside them are listed as when alone. The ThreadSanitizer build runs it
// too: the listing's threads open, probe and wait for drives at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_devlist.h"
#include "devlib/qorlib_drive_waits.h"
#include "osl/osl_time.h"
#include "testutil/ready_wait.h"
#include "testutil/sim_drives.h"

namespace {

using DezozuDevlib::_QorDevProperty;
using QordexCmdlib::DezOzuDevList;

// A pause of a wait is held (in real time, ten seconds at most in all)
// until kWaits waits are under way at once; after that every pause passes
// at once. The most waits seen under way at once, and the pauses taken.
constexpr size_t kWaits = 3;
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
    if (now >= kWaits || std::chrono::steady_clock::now() > g_holdEnds) g_held = true;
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

// Three drives never ready among six: the listing waits for the three at
// once (one bound in all, not three), lists every drive in its place, the
// healthy ones as a listing of them alone does, and refuses the three at
// once when it lists again in the same run.
TEST(DevListWaits, NeverReadyDrivesAreWaitedForSideBySide) {
  const std::vector<unsigned> all = {0, 1, 2, 3, 4, 5}, neverReady = {1, 3, 4}, healthy = {0, 2, 5};
  std::vector<std::string> alone;
  {
    QorTest::VirtualDrives drives(qortest::sasDrivesNeverReady(healthy, {}));
    DezOzuDevList list;
    ASSERT_EQ(list.execute(), 0u);
    alone = listed(list);
  }
  DezozuDevlib::qorlib_drive_waits_new_run();
  QorTest::VirtualDrives drives(qortest::sasDrivesNeverReady(all, neverReady));
  g_mostAtOnce = 0;
  g_pauses = 0;
  g_held = false;
  g_holdEnds = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const osl_sleeper_t previous = osl_clib_set_sleeper(holdUntilAllWait);
  DezOzuDevList list;
  const qor_status_t status = list.execute();
  EXPECT_EQ(g_mostAtOnce, kWaits) << "the waits for different drives ran one after another";
  const unsigned pauses = g_pauses;
  EXPECT_GE(pauses, kWaits);

  std::vector<std::string> seen = listed(list);
  ASSERT_EQ(seen.size(), all.size()) << "status " << status;
  for (size_t at = 0; at < all.size(); ++at)
    EXPECT_EQ(seen[at].rfind("PHYSICALDRIVE" + std::to_string(all[at]) + " ", 0), 0u) << seen[at];
  std::vector<std::string> healthySeen;
  for (unsigned n : healthy) healthySeen.push_back(seen[n]);
  EXPECT_EQ(healthySeen, alone);
  for (unsigned n : neverReady) EXPECT_NE(seen[n].find(" ready 0 "), std::string::npos) << seen[n];

  DezOzuDevList again;
  again.execute();
  EXPECT_EQ(listed(again), seen);
  EXPECT_EQ(g_pauses, pauses) << "a drive never ready was waited for twice in a run";
  osl_clib_set_sleeper(previous);
  DezozuDevlib::qorlib_drive_waits_new_run();
}

}  // namespace
