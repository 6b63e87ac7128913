// The stop-start unit test, which spins a drive down and up in several forms
// for a number of cycles and records every failing step, and the start/stop
// command the IO and custom test commands keep to spin a drive down when
// they finish, where the host can use it so.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_event.h"
#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

enum _QorUnitTestStage : uint32_t {
  QOR_UNIT_STOP = 0,
  QOR_UNIT_START = 1,
  QOR_UNIT_STOP_IMMEDIATE = 2,
  QOR_UNIT_START_IMMEDIATE = 3,
};

struct _QorUnitTestFailureData {
  uint8_t cycle = 0;  // counted from 1
  _QorUnitTestStage stage = QOR_UNIT_STOP;
};

class QorDexUnitTest : public QorDexCmd {
 public:
  enum _NtfStage : uint32_t {
    QOR_NTF_STOP = 1,
    QOR_NTF_START = 2,
    QOR_NTF_STOP_IMMEDIATE = 3,
    QOR_NTF_START_IMMEDIATE = 4,
    QOR_NTF_WAITING = 5,  // waiting for the drive to change state
  };
  typedef void (*Callback)(uint8_t cycle, _NtfStage stage, bool done, bool succeeded, void* user);

  // cycles 1 to 100, else code 35 with the context "cycle".
  QorDexUnitTest(std::string deviceId, uint8_t cycles, bool takeLock, unsigned int timeout);
  ~QorDexUnitTest() override;

  qor_status_t execute() override;
  // Stops the test at its next step (a wait for the drive ends at once) and
  // waits for it to end.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;
  void regProgressNotifier(Callback callback, void* user);
  void unregProgressNotifier();
  uint8_t testCount() const { return m_cycles; }
  uint8_t failureCount() const { return uint8_t(m_failures.size()); }
  std::vector<_QorUnitTestFailureData>::const_iterator failureBegin() const { return m_failures.begin(); }
  std::vector<_QorUnitTestFailureData>::const_iterator failureEnd() const { return m_failures.end(); }

 private:
  void notify(uint8_t cycle, _NtfStage stage, bool done, bool succeeded);
  // Polls readiness until it is wanted (at most 120 times, a second
  // apart); code 183 when the drive never gets there, code 130 when an
  // abort ends the wait.
  qor_status_t waitForReadiness(uint8_t cycle, bool wanted);

  uint8_t m_cycles;
  std::vector<_QorUnitTestFailureData> m_failures;
  Callback m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_running{false};
  QorCmdEvent m_stopped;  // set by abort: ends the waits between polls
  QorCmdEvent m_ended;    // set when a run ends: ends the wait of an abort
};

// The start/stop command a test keeps to spin its drive down at its end. A
// test leaves the drive as the host can use it, by one rule: the stop goes
// out where the host starts the drive again by itself when it next needs
// it (an ATA drive, which its next command wakes; a disk the host restarts
// once stopped) or where the unit was found stopped, before the test; a
// SCSI unit found started on a host that does not start it again is left
// started, since the host's own reads and writes would fail until someone
// started it.
class QorDexCmdStartStop : public QorDexCmd {
 public:
  // Opens the drive and asks a SCSI unit whether it is stopped (TEST UNIT
  // READY answering NOT READY, initializing command required): made when a
  // test command is made, this is the state the test finds.
  explicit QorDexCmdStartStop(std::string deviceId);
  ~QorDexCmdStartStop() override;

  // Does nothing.
  qor_status_t execute() override { return 0; }
  qor_status_t startUnit(bool immediate);
  // The stop at the end of a test, by the rule above: 0 when it is left
  // out, with the reason in stopLeftOut(). A SATA drive on a transport that
  // carries the immediate form gets it. The argument is not used.
  qor_status_t stopUnit(bool flag);
  // Why the last stopUnit left the stop out; empty when it sent it.
  const std::string& stopLeftOut() const { return m_leftOut; }
  // Whether the unit answered that it was stopped when the object was made.
  bool foundStopped() const { return m_foundStopped; }
  // For a test that starts the unit itself before its work (a suite makes
  // the drive ready first): when the unit was found stopped, reports once
  // that it was started for what, as the command sets report a start they
  // make for a command (a drive event of kind QOR_EVENT_WOKEN).
  void reportStartedFor(const std::string& what);

 private:
  bool askStopped();

  std::string m_id;
  bool m_foundStopped = false;
  bool m_startReported = false;
  std::string m_leftOut;
};

}  // namespace QordexCmdlib

QORDEX_API_END
