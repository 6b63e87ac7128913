// QorGenDev's date operations: the leap-year test and the day difference
// between a drive's date and today.
#include <ctime>

#include "devlib/qorlib_gendev.h"
#include "osl/osl_text.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "qorlib_gendev"

namespace DezozuDevlib {

namespace {

constexpr unsigned short kInvalidArgument = 25;
constexpr unsigned short kInvalidDateCode = 3;

// Month of the date code's first character, where it is a letter.
struct MonthCode {
  char upper, lower;
  unsigned char month;
};
constexpr MonthCode kMonthLetters[] = {{'X', 'x', 10}, {'Y', 'y', 11}, {'Z', 'z', 12}};
constexpr unsigned kLastLeapYear = 2100;
constexpr unsigned kLastYear = 2050;

constexpr unsigned kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool isLeap(unsigned year) {
  bool leap = false;
  QorGenDev::checkLeapYear(static_cast<unsigned short>(year), leap);
  return leap;
}

// Leap years among 1 .. year - 1 (year 0 is not a leap year here).
uint64_t leapYearsBefore(unsigned year) {
  if (year == 0) return 0;
  uint64_t y = year - 1;
  return y / 4 - y / 100 + y / 400;
}

// Days from 1 January of year 0 to the date.
uint64_t dayNumber(unsigned day, unsigned month, unsigned year) {
  uint64_t days = uint64_t(year) * 365 + leapYearsBefore(year) + kDaysBeforeMonth[month - 1] + day;
  if (month > 2 && isLeap(year)) ++days;
  return days;
}

// The range check of a date. A month or day of 0 is refused as well: no
// calendar date has one, and month 0 would index before the month table.
bool validDate(unsigned day, unsigned month, unsigned year) {
  return day >= 1 && day <= 31 && month >= 1 && month <= 12 && year <= kLastYear;
}

}  // namespace

qor_status_t QorGenDev::checkLeapYear(unsigned short year, bool& leap) {
  leap = false;
  if (year == 0) return 0;
  if (year > kLastLeapYear) return QOR_LIB_STATUS(kInvalidArgument);
  leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return 0;
}

qor_status_t QorGenDev::getDiffDaysFromDates(_QorDate& first, _QorDate& second, uint64_t& days) {
  // The second date comes in C-runtime calendar form. Its converted values
  // are checked in full width, so a month of 255 or a year near 65535 does
  // not wrap into a valid-looking date.
  unsigned secondMonth = second.month + 1u;
  unsigned secondYear = second.year + 1900u;
  second.month = static_cast<uint8_t>(secondMonth);
  second.year = static_cast<uint16_t>(secondYear);
  if (!validDate(first.day, first.month, first.year) || !validDate(second.day, secondMonth, secondYear))
    return QOR_LIB_STATUS(kInvalidArgument);
  uint64_t a = dayNumber(first.day, first.month, first.year);
  uint64_t b = dayNumber(second.day, secondMonth, secondYear);
  days = a > b ? a - b : b - a;
  return 0;
}

qor_status_t QorGenDev::parseDateCode(const char* code, unsigned char& month, unsigned short& year) {
  char m = code[0];
  if (m >= '1' && m <= '9') {
    month = static_cast<unsigned char>(m - '0');
  } else {
    const MonthCode* letter = nullptr;
    for (const MonthCode& c : kMonthLetters)
      if (m == c.upper || m == c.lower) letter = &c;
    if (letter == nullptr) return QOR_LIB_STATUS(kInvalidDateCode);
    month = letter->month;
  }
  char y = code[1];
  if (y < '0' || y > '9') return QOR_LIB_STATUS(kInvalidDateCode);
  // The digit names a year of the decade ending at the current year: a
  // drive is never made in the future.
  struct tm now {};
  if (qor_status_t status = osl_clib_localtime(&now)) return status;
  unsigned current = unsigned(now.tm_year) + 1900;
  unsigned digit = unsigned(y - '0');
  year = static_cast<unsigned short>(current - (current % 10 + 10 - digit) % 10);
  return 0;
}

qor_status_t QorGenDev::daysSinceDateCode(char* serial, uint64_t& days) {
  osl_clib_trim(serial);
  unsigned char month = 0;
  unsigned short year = 0;
  if (qor_status_t status = parseDateCode(serial, month, year)) return status;
  struct tm now {};
  if (qor_status_t status = osl_clib_localtime(&now)) return status;
  _QorDate made;
  made.day = 1;
  made.month = month;
  made.year = year;
  _QorDate today;
  today.day = uint8_t(now.tm_mday);
  today.month = uint8_t(now.tm_mon);
  today.year = uint16_t(now.tm_year);
  uint64_t difference = 0;
  qor_status_t status = getDiffDaysFromDates(made, today, difference);
  if (status == 0) days = difference;
  return status;
}

}  // namespace DezozuDevlib
