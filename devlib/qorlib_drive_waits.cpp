// The run's memory of its waits for drives becoming ready.
#include "devlib/qorlib_drive_waits.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "osl/host/host.h"

namespace DezozuDevlib {

namespace {

using Clock = std::chrono::steady_clock;

struct UnderWay {
  uint64_t ticket = 0;
  _QorReadyWait wait;
  uint32_t pauseMs = 0;          // the pause begun at pausedAt
  Clock::time_point pausedAt{};
};

// The drives that did not become ready in this run, and the waits under
// way. A run waits for a handful of drives at most: lists do. What is known
// of the drives holds while the host backend stays the same.
struct RunWaits {
  std::mutex mutex;
  std::vector<std::string> neverReady;
  uint64_t neverReadyHost = 0;
  std::vector<UnderWay> underWay;
  uint64_t lastTicket = 0;

  // The drives found never ready on the host of now (mutex held).
  std::vector<std::string>& neverReadyNow() { return QorHost::keptForThisHost(neverReady, neverReadyHost); }
};

RunWaits& runWaits() {
  static RunWaits waits;
  return waits;
}

// Ids are compared as the operator may type them: in any case.
bool listed(const std::vector<std::string>& drives, const char* device) {
  return std::any_of(drives.begin(), drives.end(),
                     [&](const std::string& drive) { return strcasecmp(drive.c_str(), device) == 0; });
}

}  // namespace

void qorlib_drive_waits_new_run() {
  RunWaits& waits = runWaits();
  std::lock_guard<std::mutex> lock(waits.mutex);
  waits.neverReady.clear();
}

bool qorDriveNeverReady(const char* device) {
  if (device == nullptr || *device == '\0') return false;
  RunWaits& waits = runWaits();
  std::lock_guard<std::mutex> lock(waits.mutex);
  return listed(waits.neverReadyNow(), device);
}

void qorNoteNeverReady(const char* device) {
  if (device == nullptr || *device == '\0') return;
  RunWaits& waits = runWaits();
  std::lock_guard<std::mutex> lock(waits.mutex);
  if (!listed(waits.neverReadyNow(), device)) waits.neverReady.emplace_back(device);
}

std::vector<_QorReadyWait> qorReadyWaitsUnderWay() {
  RunWaits& waits = runWaits();
  std::lock_guard<std::mutex> lock(waits.mutex);
  const Clock::time_point now = Clock::now();
  std::vector<_QorReadyWait> out;
  for (const UnderWay& entry : waits.underWay) {
    out.push_back(entry.wait);
    const auto paused = std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.pausedAt).count();
    out.back().waitedMs += uint32_t(std::clamp<int64_t>(paused, 0, entry.pauseMs));
  }
  return out;
}

QorReadyWaitEntry::~QorReadyWaitEntry() {
  if (ticket_ == 0) return;
  RunWaits& waits = runWaits();
  std::lock_guard<std::mutex> lock(waits.mutex);
  std::erase_if(waits.underWay, [&](const UnderWay& entry) { return entry.ticket == ticket_; });
}

void QorReadyWaitEntry::pause(const char* device, const _QorCmdInfo* command, unsigned sends, uint32_t waitedMs,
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
  entry->wait.sends = sends;
  entry->wait.waitedMs = waitedMs;
  entry->pauseMs = pauseMs;
  entry->pausedAt = Clock::now();
}

}  // namespace DezozuDevlib
