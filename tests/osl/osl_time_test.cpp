/*
 * Checks the clock, date-text and sleep functions against a fixed instant, so results don't depend
 * on the machine's time or zone. The fixture sets TZ to UTC, swaps in fixedClock and puts the
 * earlier clock back afterwards. One test installs a clock that returns -1 to reach the error
 * path, and another replaces the sleeper to record durations without waiting.
 */
#include "osl/osl_time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "testutil/scoped_env.h"
#include "testutil/status_expect.h"

namespace {

using qortest::moduleCode;

constexpr int64_t kTuesday = 1709647402;  // 2024-03-05 14:03:22 UTC
int64_t fixedClock() { return kTuesday; }
int64_t brokenClock() { return -1; }

std::vector<unsigned> g_sleeps;
void recordSleep(unsigned milliseconds) { g_sleeps.push_back(milliseconds); }

class OslTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // m_tz is constructed before SetUp runs, so this call makes the C library pick up UTC; the
    // expected hour 14 depends on it.
    tzset();
    m_previousClock = osl_clib_set_clock(fixedClock);
  }
  void TearDown() override {
    osl_clib_set_clock(m_previousClock);
    tzset();
  }
  qortest::ScopedEnv m_tz{"TZ", "UTC"};
  osl_clock_t m_previousClock = nullptr;
};

TEST_F(OslTime, TextsUseEnglishNamesInAnyLocale) {
  std::setlocale(LC_ALL, "");
  char text[32];
  ASSERT_EQ(osl_clib_get_time_string(text, sizeof text), 0u);
  EXPECT_STREQ(text, "Mar 05 14:03:22");
  ASSERT_EQ(osl_clib_ctime(kTuesday, text, 30), 0u);
  EXPECT_STREQ(text, "Tue Mar  5 14:03:22 2024");
  // Eleven days after Tuesday the 5th is Saturday the 16th, which covers a two-digit day without
  // the padding space.
  ASSERT_EQ(osl_clib_ctime(kTuesday + 11 * 86400, text, 30), 0u);
  EXPECT_STREQ(text, "Sat Mar 16 14:03:22 2024");

  char raw[26];
  EXPECT_EQ(osl_clib_ctime_s(raw, sizeof raw, &kTuesday), 0);
  EXPECT_STREQ(raw, "Tue Mar  5 14:03:22 2024\n");
  // The text needs 24 characters, a newline and the terminator, 26 bytes in all, so 25 is one
  // short.
  EXPECT_NE(osl_clib_ctime_s(raw, 25, &kTuesday), 0);
  std::setlocale(LC_ALL, "C");
}

TEST_F(OslTime, ShortBuffers) {
  char text[32] = "untouched";
  EXPECT_EQ(moduleCode(osl_clib_get_time_string(text, 29)), "5/6");
  EXPECT_EQ(moduleCode(osl_clib_ctime(kTuesday, text, 29)), "5/6");
  EXPECT_STREQ(text, "untouched");
}

TEST_F(OslTime, ClockSeam) {
  int64_t now = 0;
  EXPECT_EQ(osl_clib_time(&now), kTuesday);
  EXPECT_EQ(now, kTuesday);
  struct tm t {};
  ASSERT_EQ(osl_clib_localtime(&t), 0u);
  EXPECT_EQ(t.tm_hour, 14);
  int64_t other = kTuesday + 3600;
  ASSERT_EQ(osl_clib_localtime(&t, &other), 0u);
  EXPECT_EQ(t.tm_hour, 15);

  osl_clib_set_clock(brokenClock);
  char text[32] = "untouched";
  testing::internal::CaptureStdout();
  EXPECT_EQ(moduleCode(osl_clib_get_time_string(text, sizeof text)), "5/1");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to obtain current time \n");
  EXPECT_EQ(moduleCode(osl_clib_localtime(&t)), "5/1");
}

TEST_F(OslTime, SleepSeam) {
  osl_sleeper_t previous = osl_clib_set_sleeper(recordSleep);
  osl_clib_sleep(3);
  EXPECT_EQ(osl_clib_msleep(250), 0);
  osl_clib_set_sleeper(previous);
  // Seconds reach the sleeper as milliseconds: 3 becomes 3000, while 250 passes unchanged.
  EXPECT_EQ(g_sleeps, (std::vector<unsigned>{3000, 250}));
}

}  // namespace
