#include "osl/osl_event.h"

#include <gtest/gtest.h>

#include <thread>

#include "osl/osl_thread.h"
#include "testutil/osl_seams.h"
#include "testutil/status_expect.h"

namespace {

// A set event ends every wait at once until it is reset; a wait without a
// time limit ends when another thread sets it.
TEST(OslEvent, SetEndsWaitsUntilReset) {
  osl_event_t event = nullptr;
  ASSERT_EQ(osl_event_create(&event), 0u);
  EXPECT_FALSE(osl_event_is_set(event));
  std::thread setter([event] { osl_event_set(event); });
  osl_event_wait_set(event);
  setter.join();
  EXPECT_TRUE(osl_event_wait(event, 60000));  // would hang the test if it waited
  osl_event_reset(event);
  EXPECT_FALSE(osl_event_is_set(event));
  EXPECT_EQ(osl_thread_close(&event), 0u);
  EXPECT_EQ(event, nullptr);
}

// Under the sleep seam a timed wait is one counted pause of its length, as
// a sleep; a null event is never set.
TEST(OslEvent, TimedWaitGoesThroughTheSleepSeam) {
  QorTest::QuickSleeper sleeper;
  osl_event_t event = nullptr;
  ASSERT_EQ(osl_event_create(&event), 0u);
  EXPECT_FALSE(osl_event_wait(event, 200));
  EXPECT_FALSE(osl_event_wait(nullptr, 200));
  osl_event_set(event);
  EXPECT_TRUE(osl_event_wait(event, 200));  // set: no pause
  EXPECT_EQ(sleeper.count(200), 2u);
  osl_thread_close(&event);
  EXPECT_EQ(qortest::moduleCode(osl_event_create(nullptr)), "4/25");
}

}  // namespace
