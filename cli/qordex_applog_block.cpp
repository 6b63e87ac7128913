// Each drive's block of the run log: the lines its threads log, held until
// they are written under the drive's header.
#include "cli/qordex_applog_block.h"

#include <utility>

#include "cli/qordex_applog.h"
#include "osl/osl_log.h"

namespace {

// What a block holds before it is written as a block of its own: a drive that
// logs without end (a verbose run of a long test) holds no more than this.
constexpr size_t kHeldBytes = size_t(256) << 10;

}  // namespace

AppLogBlock::AppLogBlock(const std::string& drive) : m_header("[" + drive + "]\n") {}

AppLogBlock::~AppLogBlock() { flush(); }

AppLogBlock* AppLogBlock::bound() { return static_cast<AppLogBlock*>(DezozuDevlib::qorlib_thread_log_tag()); }

void AppLogBlock::hold(const std::string& text) {
  std::string full;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_held += text;
    if (m_held.size() > kHeldBytes) full = std::exchange(m_held, std::string());
  }
  if (!full.empty()) applog_write_file(m_header + full);
}

std::string AppLogBlock::take() {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::exchange(m_held, std::string());
}

void AppLogBlock::flush() {
  std::string held = take();
  if (!held.empty()) applog_write_file(m_header + held);
}

AppLogBlockBinding::AppLogBlockBinding(AppLogBlock* block) : m_found(DezozuDevlib::qorlib_bind_thread_log_tag(block)) {}

AppLogBlockBinding::~AppLogBlockBinding() { DezozuDevlib::qorlib_bind_thread_log_tag(m_found); }
