// Time, time texts (English month and day names whatever the locale) and
// sleeping. The clock and the sleep go through replaceable functions so that
// tests neither wait nor depend on the hour.
#pragma once

#include <cstdint>
#include <ctime>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// The C runtime's time functions on 64-bit times, results passed through.
int64_t osl_clib_time(int64_t* out);
int osl_clib_localtime_s(struct tm* out, const int64_t* time);
// "Www Mmm dd hh:mm:ss yyyy\n"; size at least 26.
int osl_clib_ctime_s(char* buffer, unsigned size, const int64_t* time);

// Local time of *time, or of now when time is null; status 1 on failure.
qor_status_t osl_clib_localtime(struct tm* out, const int64_t* time = nullptr);
// The date text of time without its line feed; status 6 when size < 30.
qor_status_t osl_clib_ctime(int64_t time, char* buffer, unsigned size);
// Now as "Mar 05 14:03:22"; status 6 when size < 30.
qor_status_t osl_clib_get_time_string(char* buffer, unsigned size);

void osl_clib_sleep(uint16_t seconds);
int osl_clib_msleep(uint16_t milliseconds);

// Milliseconds on a steady clock, for waits bounded by time rather than by a
// count of pauses (a busy drive's spell). Every sleep of osl_clib_sleep and
// osl_clib_msleep counts on it as at least as long as it asked for: where a
// test's sleep returns at once (the sleep seam, or a sleep the test stubs
// out), its length passes on this clock all the same, so that a bounded wait
// ends after the same pauses there as in a real run. Such a sleep passes on
// the clock of the thread that took it only: the pauses of one drive's work
// do not move another's on, nor does a thread that reports progress.
uint64_t osl_clib_wait_clock_ms();

// Seams: the clock (seconds since the epoch) and the sleep. A null function
// restores the system's. Each setter returns the previous function.
typedef int64_t (*osl_clock_t)();
typedef void (*osl_sleeper_t)(unsigned milliseconds);
osl_clock_t osl_clib_set_clock(osl_clock_t clock);
osl_sleeper_t osl_clib_set_sleeper(osl_sleeper_t sleeper);
// True while the system's sleep is in place (no seam installed).
bool osl_clib_sleep_is_system();

QORDEX_API_END
