// The gate of a parallel run's drives.
#include "cli/cli_drive_gate.h"

#include <strings.h>

#include <algorithm>
#include <chrono>

#include "devlib/qorlib_drive_waits.h"

namespace CliBackEndNs {

namespace {

// How often the gate looks again at the waits under way: a wait that begins
// sends nobody word.
constexpr std::chrono::milliseconds kWaitsLookedAtEvery(100);

}  // namespace

void CliDriveGate::expect(const std::vector<std::string>& drives) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_expected = drives;
}

void CliDriveGate::arrive(const std::string& drive, qor_status_t refusal) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase(m_expected, drive);
    if (m_refusal == 0) m_refusal = refusal;
  }
  m_arrived.notify_all();
}

bool CliDriveGate::restAreWaiting() const {
  const std::vector<DezozuDevlib::_QorReadyWait> waits = DezozuDevlib::qorReadyWaitsUnderWay();
  return std::all_of(m_expected.begin(), m_expected.end(), [&](const std::string& drive) {
    return std::any_of(waits.begin(), waits.end(), [&](const DezozuDevlib::_QorReadyWait& wait) {
      return strcasecmp(wait.device.c_str(), drive.c_str()) == 0;
    });
  });
}

qor_status_t CliDriveGate::pass() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (m_refusal == 0 && !m_expected.empty() && !restAreWaiting()) m_arrived.wait_for(lock, kWaitsLookedAtEvery);
  return m_refusal;
}

qor_status_t CliDriveGate::refusal() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_refusal;
}

}  // namespace CliBackEndNs
