// The waits for drives becoming ready under way.
#include "devlib/qorlib_drive_waits.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace DezozuDevlib {

namespace {

using Clock = std::chrono::steady_clock;

struct UnderWay {
  uint64_t ticket = 0;
  _QorReadyWait wait;
  uint32_t pauseMs = 0;          // the pause begun at pausedAt
  Clock::time_point pausedAt{};
};

// The waits under way. A run waits for a handful of drives at most: lists
// do.
struct RunWaits {
  std::mutex mutex;
  std::vector<UnderWay> underWay;
  uint64_t lastTicket = 0;
};

RunWaits& runWaits() {
  static RunWaits waits;
  return waits;
}

}  // namespace

std::vector<_QorReadyWait> qorReadyWaitsUnderWay() {
  std::vector<_QorReadyWait> out;
  {
    RunWaits& waits = runWaits();
    std::lock_guard<std::mutex> lock(waits.mutex);
    const Clock::time_point now = Clock::now();
    for (const UnderWay& entry : waits.underWay) {
      out.push_back(entry.wait);
      const auto paused = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.pausedAt).count();
      out.back().waitedMs += uint32_t(std::clamp<int64_t>(paused, 0, entry.pauseMs));
    }
  }
  // The drive's waits as the record has them, as far as its pauses have gone.
  for (_QorReadyWait& wait : out) wait.driveWaitedMs = qorDriveWaitsPassedMs(wait.device.c_str());
  return out;
}

QorReadyWaitEntry::~QorReadyWaitEntry() {
  if (ticket_ == 0) return;
  RunWaits& waits = runWaits();
  std::lock_guard<std::mutex> lock(waits.mutex);
  std::erase_if(waits.underWay, [&](const UnderWay& entry) { return entry.ticket == ticket_; });
}

void QorReadyWaitEntry::pause(const char* device, const _QorCmdInfo* command, const _QorReadyWait& now,
                              uint32_t pauseMs) {
  if (device == nullptr || *device == '\0') return;  // nothing to name it by
  RunWaits& waits = runWaits();
  std::lock_guard<std::mutex> lock(waits.mutex);
  auto entry = std::find_if(waits.underWay.begin(), waits.underWay.end(),
                            [&](const UnderWay& known) { return known.ticket == ticket_; });
  if (ticket_ == 0 || entry == waits.underWay.end()) {
    ticket_ = ++waits.lastTicket;
    UnderWay fresh;
    fresh.ticket = ticket_;
    fresh.wait.device = device;
    fresh.wait.command = command != nullptr ? qorCommandText(*command) : "";
    waits.underWay.push_back(std::move(fresh));
    entry = waits.underWay.end() - 1;
  }
  // The names were given with the first pause; the rest is now's.
  std::string named = std::move(entry->wait.device), sent = std::move(entry->wait.command);
  entry->wait = now;
  entry->wait.device = std::move(named);
  entry->wait.command = std::move(sent);
  entry->pauseMs = pauseMs;
  entry->pausedAt = Clock::now();
}

}  // namespace DezozuDevlib
