// The run's memory of its waits for drives becoming ready.
#include "devlib/qorlib_drive_waits.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>

#include "devlib/qorlib_drive_commands.h"
#include "osl/host/host.h"
#include "osl/osl_log.h"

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
  // How many drives neverReady holds, read without the mutex by every
  // completed command.
  std::atomic<size_t> neverReadyCount{0};
  uint64_t neverReadyHost = 0;
  std::vector<UnderWay> underWay;
  uint64_t lastTicket = 0;

  // The drives found never ready on the host of now (mutex held).
  std::vector<std::string>& neverReadyNow() {
    std::vector<std::string>& drives = QorHost::keptForThisHost(neverReady, neverReadyHost);
    neverReadyCount = drives.size();
    return drives;
  }
};

RunWaits& runWaits() {
  static RunWaits waits;
  return waits;
}

// The SCSI commands besides the media ones that a unit becoming ready
// refuses, where it answers INQUIRY, MODE SENSE and the like: TEST UNIT
// READY, READ CAPACITY(10), and SERVICE ACTION IN(16) (READ CAPACITY(16),
// GET LBA STATUS).
constexpr uint8_t kNeedReadyUnit[] = {0x00, 0x25, 0x9E};

bool needsReadyUnit(const _QorCmdInfo& command) {
  return command.effect == QOR_CMD_MEDIA ||
         (!command.ata && std::find(std::begin(kNeedReadyUnit), std::end(kNeedReadyUnit), command.code) !=
                              std::end(kNeedReadyUnit));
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
  waits.neverReadyCount = 0;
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
  waits.neverReadyCount = waits.neverReady.size();
}

void qorNoteCompleted(const char* device, const _QorCmdInfo& command) {
  RunWaits& waits = runWaits();
  if (waits.neverReadyCount.load(std::memory_order_relaxed) == 0) return;
  if (device == nullptr || *device == '\0' || !needsReadyUnit(command)) return;
  {
    std::lock_guard<std::mutex> lock(waits.mutex);
    std::vector<std::string>& drives = waits.neverReadyNow();
    const size_t before = drives.size();
    std::erase_if(drives, [&](const std::string& drive) { return strcasecmp(drive.c_str(), device) == 0; });
    waits.neverReadyCount = drives.size();
    if (drives.size() == before) return;
  }
  osl_log_print(OSL_LOG_NOTICE,
                "Notice: %s completed %s: it is ready, and is waited for again if it answers becoming ready.\n",
                device, qorCommandText(command).c_str());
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
                              uint32_t pauseMs, bool busy) {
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
  entry->wait.busy = busy;
  entry->pauseMs = pauseMs;
  entry->pausedAt = Clock::now();
}

}  // namespace DezozuDevlib
