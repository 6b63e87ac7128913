// A scripted drive for the maintenance commands (firmware, format, erase and
// sanitize, capacity): each slot notes its call and answers what the test
// set, so a test sees what a command asks of its device and what it makes of
// the answers. A command is put on it with OnMaintDev.
//
//   OnMaintDev<QorDexFormatStatus> cmd("PHYSICALDRIVE0", true, 0u);
//   MaintDev& dev = cmd.useMaintDev();
//   dev.progress = {{0, 0, true}, {0, 40, true}, {0, 0, true}};
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testutil/cmd_dev_stub.h"

namespace qortest {

class MaintDev : public ScriptedDev {
 public:
  struct Progress {
    qor_status_t status;
    uint8_t percent;
    bool active;
  };

  // Firmware.
  qor_status_t downloadStatus = 0;
  bool respondingAfter = true;
  bool rebootAfter = false;
  std::function<void()> duringDownload;  // runs inside the download
  // Format: progress answers in turn (the last repeats); no poll needed
  // when needsPoll is false.
  std::deque<Progress> progress;
  bool needsPoll = true;
  qor_status_t formatStatus = 0;
  // A failed format got no answer: the host failed its request.
  bool formatUnanswered = false;
  // Erase and sanitize: the operation runs body when set.
  qor_status_t eraseStatus = 0;
  std::function<void()> duringErase;
  // Capacity: reads answer in turn (the last repeats).
  std::deque<std::pair<qor_status_t, uint64_t>> capacities;
  qor_status_t changeStatus = 0;
  std::vector<unsigned> timeouts;  // the device timeout at each capacity change and progress query
  unsigned currentTimeout() const { return timeout; }

  qor_status_t downloadFw(const uint8_t*, uint32_t length, bool& responding, bool& reboot, bool deferred, bool useDma,
                          uint8_t slot) override {
    note("downloadFw " + std::to_string(length) + " deferred=" + std::to_string(deferred) +
         " dma=" + std::to_string(useDma) + " slot=" + std::to_string(slot));
    if (duringDownload) duringDownload();
    responding = respondingAfter;
    reboot = rebootAfter;
    return downloadStatus;
  }
  qor_status_t activateFw(bool& responding, bool& reboot, uint8_t slot, bool) override {
    note("activateFw slot=" + std::to_string(slot));
    responding = respondingAfter;
    reboot = rebootAfter;
    return downloadStatus;
  }
  bool isDeferredFwDnldSupported() override { return true; }

  bool requireFormatUnitProgPoll() override { return needsPoll; }
  qor_status_t formatUnitProgress(uint8_t& percent, bool& active) override {
    timeouts.push_back(timeout);
    note("formatUnitProgress quiet=" + std::to_string(ignoreErrorDepth > 0));
    if (progress.empty()) return unsupported();
    Progress answer = progress.front();
    if (progress.size() > 1) progress.pop_front();
    if (answer.status != 0) return answer.status;
    percent = answer.percent;
    active = answer.active;
    return 0;
  }
  qor_status_t formatUnit(uint8_t format, uint8_t option) override {
    note("formatUnit " + std::to_string(format) + " " + std::to_string(option));
    lastCmdHost.failed = formatUnanswered;
    return formatStatus;
  }

  qor_status_t securityErase(_QorSecEraseMode mode, std::string password) override {
    note("securityErase " + std::to_string(mode) + " " + password);
    if (duringErase) duringErase();
    return eraseStatus;
  }
  qor_status_t sanitize(_QorSanitizeMode mode) override {
    note("sanitize " + std::to_string(mode));
    if (duringErase) duringErase();
    return eraseStatus;
  }

  qor_status_t getCapacity(uint64_t& blocks, uint32_t& size, bool) override {
    note("getCapacity quiet=" + std::to_string(ignoreErrorDepth > 0));
    if (capacities.empty()) return unsupported();
    auto answer = capacities.front();
    if (capacities.size() > 1) capacities.pop_front();
    if (answer.first == 0) {
      blocks = answer.second;
      size = 4096;
    }
    return answer.first;
  }
  qor_status_t setMaxLba(uint64_t blocks) override {
    timeouts.push_back(timeout);
    note("setMaxLba " + std::to_string(blocks));
    return changeStatus;
  }
  qor_status_t resetMaxLba() override {
    timeouts.push_back(timeout);
    note("resetMaxLba");
    return changeStatus;
  }

  std::vector<std::string> callList() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

 private:
  void note(std::string call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(call));
  }
  std::mutex mutex;
};

// A command whose drive is swapped for a MaintDev after construction.
template <class Cmd>
class OnMaintDev : public Cmd {
 public:
  template <class... Args>
  explicit OnMaintDev(Args&&... args) : Cmd(std::forward<Args>(args)...) {}

  MaintDev& useMaintDev() {
    auto* device = new MaintDev;
    this->m_device.reset(device);
    return *device;
  }
  using Cmd::m_device;
};

}  // namespace qortest
