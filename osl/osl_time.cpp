// Time, time texts and sleeping. Texts are built from our own month and day
// names, so they read the same in every locale.
#include "osl/osl_time.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#define QOR_STATUS_UNIT "osl_clib"

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

int64_t systemClock() { return int64_t(std::time(nullptr)); }
void systemSleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

std::atomic<osl_clock_t> g_clock{systemClock};
std::atomic<osl_sleeper_t> g_sleeper{systemSleep};
// What the calling thread's sleeps fell short of what they asked for, added
// to its wait clock: a thread that sleeps for other reasons (a progress
// report's period) moves no other thread's clock on.
thread_local uint64_t t_sleptShortMs = 0;

uint64_t steadyMs() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// One sleep of milliseconds, the part of it that did not pass in time
// counted on the wait clock.
void sleepCounted(unsigned milliseconds) {
  const uint64_t start = steadyMs();
  g_sleeper.load()(milliseconds);
  const uint64_t slept = steadyMs() - start;
  if (slept < milliseconds) t_sleptShortMs += milliseconds - slept;
}

bool validDate(const struct tm& t) { return t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_wday >= 0 && t.tm_wday < 7; }

}  // namespace

osl_clock_t osl_clib_set_clock(osl_clock_t clock) { return g_clock.exchange(clock ? clock : systemClock); }

osl_sleeper_t osl_clib_set_sleeper(osl_sleeper_t sleeper) {
  return g_sleeper.exchange(sleeper ? sleeper : systemSleep);
}

bool osl_clib_sleep_is_system() { return g_sleeper.load() == systemSleep; }

int64_t osl_clib_time(int64_t* out) {
  int64_t now = g_clock.load()();
  if (out != nullptr) *out = now;
  return now;
}

int osl_clib_localtime_s(struct tm* out, const int64_t* time) {
  if (out == nullptr || time == nullptr) return EINVAL;
  time_t value = time_t(*time);
  if (localtime_r(&value, out) == nullptr) return EINVAL;
  return 0;
}

int osl_clib_ctime_s(char* buffer, unsigned size, const int64_t* time) {
  if (buffer == nullptr || size < 26) return EINVAL;
  struct tm t;
  if (int error = osl_clib_localtime_s(&t, time)) return error;
  if (!validDate(t)) return EINVAL;
  int length = std::snprintf(buffer, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[t.tm_wday], kMonths[t.tm_mon],
                             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  if (length < 0 || unsigned(length) >= size) {
    buffer[0] = '\0';
    return ERANGE;
  }
  return 0;
}

qor_status_t osl_clib_localtime(struct tm* out, const int64_t* time) {
  int64_t value = time != nullptr ? *time : osl_clib_time(nullptr);
  if (value == -1 || osl_clib_localtime_s(out, &value) != 0) return QOR_OSL_STATUS(1);
  return 0;
}

qor_status_t osl_clib_ctime(int64_t time, char* buffer, unsigned size) {
  if (buffer == nullptr || size < 30) return QOR_OSL_STATUS(6);
  char text[64];
  if (osl_clib_ctime_s(text, sizeof text, &time) != 0) return QOR_OSL_STATUS(1);
  text[std::strcspn(text, "\n")] = '\0';
  std::snprintf(buffer, size, "%s", text);
  return 0;
}

qor_status_t osl_clib_get_time_string(char* buffer, unsigned size) {
  if (buffer == nullptr || size < 30) return QOR_OSL_STATUS(6);
  struct tm t;
  if (osl_clib_localtime(&t) != 0 || !validDate(t)) {
    std::printf("Unable to obtain current time \n");
    return QOR_OSL_STATUS(1);
  }
  std::snprintf(buffer, size, "%.3s %.2d %.2d:%.2d:%.2d", kMonths[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
  return 0;
}

void osl_clib_sleep(uint16_t seconds) { sleepCounted(unsigned(seconds) * 1000u); }

int osl_clib_msleep(uint16_t milliseconds) {
  sleepCounted(milliseconds);
  return 0;
}

uint64_t osl_clib_wait_clock_ms() { return steadyMs() + t_sleptShortMs; }
