// A library caller's log mask holds through a listing: in the caller's
// thread after it, and in the threads the listing starts meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_devlist.h"
#include "osl/osl_log.h"
#include "osl/osl_time.h"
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
std::atomic<bool> g_otherThreadLogged{false};
std::chrono::steady_clock::time_point g_holdEnds;

int noteLine(osl_log_priority_e priority, const char*, va_list) {
  const bool callers = std::this_thread::get_id() == g_caller;
  if (!callers) g_otherThreadLogged = true;
  std::lock_guard<std::mutex> guard(g_lock);
  g_seen.push_back({int(priority), callers});
  return 1;
}

// Pauses pass at once, but the caller's first one is held until a thread
// the listing started has logged (ten seconds at most), so that the other
// drives are examined there, whatever the scheduler does.
void holdCallerUntilAnotherThreadLogs(unsigned) {
  if (std::this_thread::get_id() != g_caller) return;
  while (!g_otherThreadLogged && std::chrono::steady_clock::now() < g_holdEnds) std::this_thread::yield();
}

// Eight drives, three of them never ready, so that the listing examines
// drives in threads of its own while it waits for those. With the caller's
// mask at Error, no line beyond it reaches the logger from any thread, and
// the caller reads its mask back as it set it.
TEST(DevListLogMask, CallersMaskHoldsInEveryThreadOfTheListing) {
  QorTest::VirtualDrives drives(qortest::sasDrivesNeverReady({0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}));
  g_seen.clear();
  g_caller = std::this_thread::get_id();
  g_otherThreadLogged = false;
  g_holdEnds = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const osl_sleeper_t sleeper = osl_clib_set_sleeper(holdCallerUntilAnotherThreadLogs);
  DezozuDevlib::qorlib_register_app_logger(noteLine, OSL_LOG_DEBUG);
  const unsigned char before = DezozuDevlib::qorlib_mask_app_log(OSL_LOG_ERROR);
  {
    QordexCmdlib::DezOzuDevList list;
    list.execute();
  }
  EXPECT_EQ(DezozuDevlib::qorlib_mask_app_log(before), OSL_LOG_ERROR);
  DezozuDevlib::qorlib_unregister_app_logger();
  osl_clib_set_sleeper(sleeper);

  size_t fromOtherThreads = 0, beyondMask = 0;
  for (const Seen& line : g_seen) {
    fromOtherThreads += line.callersThread ? 0 : 1;
    beyondMask += line.priority > OSL_LOG_ERROR ? 1 : 0;
  }
  ASSERT_NE(fromOtherThreads, 0u) << "the listing logged nothing from threads of its own";
  EXPECT_EQ(beyondMask, 0u) << "of " << g_seen.size();
}

}  // namespace
