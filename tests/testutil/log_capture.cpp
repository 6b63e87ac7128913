/*
 * Collects what the library logs while a LogCapture lives. The constructor empties the list and
 * registers captureLogger, which formats each message and appends it; the destructor unregisters
 * it and empties the list again. There is one list for the whole program, so objects alive
 * together would share it.
 */
#include "testutil/log_capture.h"

#include <cstdio>
#include <mutex>

#include "osl/osl_log.h"

namespace QorTest {
namespace {

// Library threads log too; the program's logger serialises them, and so
// does this one.
std::mutex g_mutex;

std::vector<LogCapture::Line>& captured() {
  static std::vector<LogCapture::Line> lines;
  return lines;
}

int captureLogger(osl_log_priority_e priority, const char* format, va_list args) {
  va_list measure;
  // Measuring uses up a va_list, so it gets a copy and args stays fresh for the real formatting.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return 0;
  // One extra byte for vsnprintf's terminator, trimmed off afterwards.
  std::string text(size_t(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(size_t(length));
  std::lock_guard<std::mutex> guard(g_mutex);
  captured().push_back({int(priority), text});
  return length;
}

}  // namespace

LogCapture::LogCapture() {
  captured().clear();
  DezozuDevlib::qorlib_register_app_logger(captureLogger, OSL_LOG_DEBUG);
}

LogCapture::~LogCapture() {
  DezozuDevlib::qorlib_unregister_app_logger();
  captured().clear();
}

const std::vector<LogCapture::Line>& LogCapture::lines() const { return captured(); }

std::string LogCapture::text() const {
  std::lock_guard<std::mutex> guard(g_mutex);
  std::string all;
  for (const Line& line : captured()) all += line.text;
  return all;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> guard(g_mutex);
  captured().clear();
}

}  // namespace QorTest
