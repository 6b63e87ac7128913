// A library caller's log mask holds through a listing: in the caller's
// thread after it, and in the threads the listing starts meanwhile.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_devlist.h"
#include "osl/osl_log.h"
#include "testutil/fake_sleeper.h"
#include "testutil/ready_wait.h"
#include "testutil/sim_drives.h"

namespace {

struct Seen {
  int priority;
  bool callersThread;
};
std::mutex g_lock;
std::vector<Seen> g_seen;
std::thread::id g_caller;

int noteLine(osl_log_priority_e priority, const char*, va_list) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_seen.push_back({int(priority), std::this_thread::get_id() == g_caller});
  return 1;
}

// Eight drives, three of them never ready, so that the listing examines
// drives in threads of its own while it waits for those. With the caller's
// mask at Error, no line beyond it reaches the logger from any thread, and
// the caller reads its mask back as it set it.
TEST(DevListLogMask, CallersMaskHoldsInEveryThreadOfTheListing) {
  QorTest::VirtualDrives drives(qortest::sasDrivesNeverReady({0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}));
  QorTest::FakeSleeper noWaits;
  g_seen.clear();
  g_caller = std::this_thread::get_id();
  DezozuDevlib::qorlib_register_app_logger(noteLine, OSL_LOG_DEBUG);
  const unsigned char before = DezozuDevlib::qorlib_mask_app_log(OSL_LOG_ERROR);
  {
    QordexCmdlib::DezOzuDevList list;
    list.execute();
  }
  EXPECT_EQ(DezozuDevlib::qorlib_mask_app_log(before), OSL_LOG_ERROR);
  DezozuDevlib::qorlib_unregister_app_logger();

  size_t fromOtherThreads = 0, beyondMask = 0;
  for (const Seen& line : g_seen) {
    fromOtherThreads += line.callersThread ? 0 : 1;
    beyondMask += line.priority > OSL_LOG_ERROR ? 1 : 0;
  }
  ASSERT_NE(fromOtherThreads, 0u) << "the listing logged nothing from threads of its own";
  EXPECT_EQ(beyondMask, 0u) << "of " << g_seen.size();
}

}  // namespace
