// Each drive's block of the run log: the lines its threads log, held until
// they are written under the drive's header.
#include "cli/qordex_applog_block.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cli/qordex_applog.h"
#include "osl/osl_log.h"

namespace {

// What a block holds before it is written as a block of its own: a drive that
// logs without end (a verbose run of a long test) holds no more than this.
// It is also what a crash (SIGSEGV, SIGKILL), which no code of the program
// outlives, can lose of a drive's lines: this much and the line that passes
// it, per drive.
constexpr size_t kHeldBytes = size_t(256) << 10;

// The blocks alive now, for the abort path. A block is listed from its
// making to the end of its destructor's flush, and leaves the list under the
// lock, so the abort path never writes a block that is gone.
struct LiveBlocks {
  std::mutex lock;
  std::vector<AppLogBlock*> blocks;
};
LiveBlocks g_live;

}  // namespace

AppLogBlock::AppLogBlock(const std::string& drive) : m_header("[" + drive + "]\n") {
  std::lock_guard<std::mutex> guard(g_live.lock);
  g_live.blocks.push_back(this);
}

AppLogBlock::~AppLogBlock() {
  flush();
  std::lock_guard<std::mutex> guard(g_live.lock);
  g_live.blocks.erase(std::find(g_live.blocks.begin(), g_live.blocks.end(), this));
}

AppLogBlock* AppLogBlock::bound() { return static_cast<AppLogBlock*>(DezozuDevlib::qorlib_thread_log_tag()); }

void AppLogBlock::hold(const std::string& text) {
  bool full = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_held += text;
    full = m_held.size() > kHeldBytes;
  }
  if (full) flush();
}

std::string AppLogBlock::take() {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::exchange(m_held, std::string());
}

void AppLogBlock::flush() { applog_write_block(m_header, *this, ""); }

void AppLogBlock::flushLive() {
  std::lock_guard<std::mutex> guard(g_live.lock);
  for (AppLogBlock* block : g_live.blocks) block->flush();
}

AppLogBlockBinding::AppLogBlockBinding(AppLogBlock* block) : m_found(DezozuDevlib::qorlib_bind_thread_log_tag(block)) {}

AppLogBlockBinding::~AppLogBlockBinding() { DezozuDevlib::qorlib_bind_thread_log_tag(m_found); }
