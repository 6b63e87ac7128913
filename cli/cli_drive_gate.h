// Where the drives of a parallel run wait before they start. Each drive's
// handler is made (which opens the drive) and configured in the drive's own
// thread; a configuration that one handler refuses ends the run, and no
// drive should have started by then. So each drive waits at the gate until
// every drive's handler is made and configured. A drive whose handler is
// still being made because its drive is becoming ready or busy (a wait for
// it is under way) holds nobody: one drive's wait holds only that drive's
// work, and the drives that passed run even should that drive refuse the
// configuration later.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "osl/qor_status.h"

namespace CliBackEndNs {

class CliDriveGate {
 public:
  // The drives of the run, before any of their threads starts.
  void expect(const std::vector<std::string>& drives);
  // drive's handler is configured, or will not run (it could not be made):
  // refusal is the configuration's refusal, or 0.
  void arrive(const std::string& drive, qor_status_t refusal);
  // Waits until every drive has arrived or the ones that have not are each
  // waiting for their drive (becoming ready or busy); the first refusal met
  // by then (0: the drives run).
  qor_status_t pass();
  // The first refusal met in the run, 0 for none.
  qor_status_t refusal();

 private:
  // Whether every drive not yet arrived is waiting for its drive, becoming
  // ready or busy (m_lock held).
  bool restAreWaiting() const;

  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<std::string> m_expected;  // the drives not yet arrived
  qor_status_t m_refusal = 0;
};

}  // namespace CliBackEndNs
