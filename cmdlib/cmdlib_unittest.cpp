// The stop-start unit test and the start/stop command.
#include "cmdlib/cmdlib_unittest.h"

#include <algorithm>
#include <memory>

#include "cmdlib/cmdlib_codes.h"
#include "devlib/qorlib_drive_events.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "osl/osl_event.h"
#include "osl/osl_log.h"
#include "osl/osl_path.h"
#include "querylib/osl_cmd.h"
#include "querylib/osl_util_identity.h"
#include "querylib/qor_gen_query.h"

// Drives a disk through repeated stop and start commands, first in the plain and then in the
// immediate form, and keeps the failing steps with their cycle numbers. A run and its abort meet
// through two events and a few atomic flags: the abort raises the stop flag and the first event,
// which cuts short a wait between polls, then waits for the second event, which the run sets when
// it ends. The start/stop command asks a SCSI unit once, on construction, whether it is stopped;
// that answer later helps decide whether its stop is sent and whether a start is reported.
#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

namespace {

constexpr uint8_t kMaxCycles = 100;
constexpr unsigned kReadinessPolls = 120;
constexpr uint16_t kReadinessPollMs = 1000;
constexpr unsigned short kAborted = 130;          // "Application aborted due to abort signal"
constexpr unsigned short kRetriesExceeded = 183;  // "Exceeded retries to get the expected response"
// Transports that carry the immediate form of the stop to a SATA drive:
// native ATA, parallel ATA, CSMI, Broadcom and PMC controllers.
constexpr osl_bus_type kImmediateStopTransports[] = {OSL_BUS_SATA, OSL_BUS_ATA, OSL_BUS_CSMI, OSL_BUS_BROADCOM,
                                                     OSL_BUS_PMC};
// Why the end of a test leaves a SCSI unit started.
constexpr char kStopLeftOut[] =
    "the unit is left started: it was not stopped when the test began, and the host does not start a stopped "
    "unit again by itself, so its own reads and writes would fail";

}  // namespace

QorDexUnitTest::QorDexUnitTest(std::string deviceId, uint8_t cycles, bool takeLock, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, takeLock, false), m_cycles(cycles) {
  // The limit also protects failureCount, which returns a uint8_t: a failed step ends its cycle,
  // so one run adds at most one record per cycle, 100 at the most.
  if (cycles < 1 || cycles > kMaxCycles) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "cycle");
  if (qor_status_t status = m_stopped.create()) raiseException(status, "");
  if (qor_status_t status = m_ended.create()) raiseException(status, "");
}

QorDexUnitTest::~QorDexUnitTest() = default;

void QorDexUnitTest::regProgressNotifier(Callback callback, void* user) {
  m_callback = callback;
  m_user = user;
}

void QorDexUnitTest::unregProgressNotifier() {
  m_callback = nullptr;
  m_user = nullptr;
}

void QorDexUnitTest::notify(uint8_t cycle, _NtfStage stage, bool done, bool succeeded) {
  if (m_callback != nullptr) m_callback(cycle, stage, done, succeeded, m_user);
}

// The status of the poll that sees the wanted state is the result, while the status of a poll that
// misses is dropped. Since ready starts as false, a query that fails without setting it ends a
// wait for "not ready" at once, with its error, but counts as one more miss in a wait for "ready".
qor_status_t QorDexUnitTest::waitForReadiness(uint8_t cycle, bool wanted) {
  for (unsigned poll = 0; poll < kReadinessPolls; ++poll) {
    bool ready = false;
    setIgnoreError();
    qor_status_t status = m_device->isUnitReady(ready);
    unsetIgnoreError();
    if (ready == wanted) return status;
    notify(cycle, QOR_NTF_WAITING, false, false);
    // This is both the pause between polls and the place where an abort gets in: the event ends
    // the pause early, so an abort need not sit out the rest of the second.
    if (osl_event_wait(m_stopped, kReadinessPollMs)) return QOR_LIB_STATUS(kAborted);
  }
  return QOR_LIB_STATUS(kRetriesExceeded);
}

qor_status_t QorDexUnitTest::execute() {
  // The event is cleared before m_running goes up. In the other order an abort could see the run
  // as active, find the event still set from an earlier run and return too soon.
  osl_event_reset(m_ended);
  m_running = true;
  m_finished = false;
  qor_status_t first = 0;
  bool timedOut = false;
  // Each failing step is recorded; the first failure is the test's result.
  auto check = [&](uint8_t cycle, _QorUnitTestStage stage, qor_status_t status) {
    if (status == 0) return true;
    m_failures.push_back({cycle, stage});
    if (first == 0) first = status;
    return false;
  };
  // A drive that never reaches the wanted state ends the whole test, because each further cycle
  // could cost another two minutes of polling. Other failures only skip the rest of their own
  // cycle.
  auto isTimeout = [](qor_status_t status) {
    return qor_status_module_of(status) == QOR_MODULE_QORLIB && qor_status_code(status) == kRetriesExceeded;
  };
  // m_stop is not lowered here, so an abort that came before the run still counts: no cycle is
  // started and the result is 0.
  for (unsigned c = 1; c <= m_cycles && !m_stop.load() && !timedOut; ++c) {
    const uint8_t cycle = uint8_t(c);
    notify(cycle, QOR_NTF_STOP, false, false);
    qor_status_t status = m_device->stopUnit(false);
    bool ok = check(cycle, QOR_UNIT_STOP, status);
    notify(cycle, QOR_NTF_STOP, true, ok);
    if (!ok) continue;

    notify(cycle, QOR_NTF_START, false, false);
    status = m_device->startUnit(false);
    ok = check(cycle, QOR_UNIT_START, status);
    notify(cycle, QOR_NTF_START, true, ok);
    if (!ok || m_stop.load()) continue;

    notify(cycle, QOR_NTF_STOP_IMMEDIATE, false, false);
    status = m_device->stopUnit(true);
    if (status == 0) status = waitForReadiness(cycle, false);
    timedOut = isTimeout(status);
    // An abort during the wait arrives here as code 130 and is recorded like a failed step, so it
    // can become the result of the test. An abort noticed by the loop condition or after the plain
    // start adds no record.
    ok = check(cycle, QOR_UNIT_STOP_IMMEDIATE, status);
    notify(cycle, QOR_NTF_STOP_IMMEDIATE, true, ok);
    if (!ok) continue;

    notify(cycle, QOR_NTF_START_IMMEDIATE, false, false);
    status = m_device->startUnit(true);
    if (status == 0) status = waitForReadiness(cycle, true);
    timedOut = isTimeout(status);
    ok = check(cycle, QOR_UNIT_START_IMMEDIATE, status);
    notify(cycle, QOR_NTF_START_IMMEDIATE, true, ok);
  }
  m_finished = true;
  m_running = false;
  osl_event_set(m_ended);
  return first;
}

// The flag goes up before the event because a run woken from its wait goes back to the loop
// condition, and would begin another cycle if the flag were still down. Do not call this from the
// progress callback: the callback runs on the thread of the test, which would then wait for an
// event it has to set itself.
_QorCmdAbortType QorDexUnitTest::abort(_QorCmdAbortType (*)()) {
  m_stop = true;
  osl_event_set(m_stopped);
  osl_log_print(OSL_LOG_NOTICE, "Notice: Abort signal received for IO test. Aborting Stop-Start Unit Test.\n");
  if (m_running.load()) osl_event_wait_set(m_ended);
  return QOR_CMD_ABORT_DONE;
}

// The base is initialized first and gets a copy, so the id is still whole when it is moved into
// m_id. stopUnit needs it to open the drive a second time.
QorDexCmdStartStop::QorDexCmdStartStop(std::string deviceId)
    : QorDexCmd(deviceId, 0, 0, false, false), m_id(std::move(deviceId)) {
  m_foundStopped = askStopped();
}

bool QorDexCmdStartStop::askStopped() {
  auto* scsi = dynamic_cast<DezozuDevlib::DezozuDevlibScsi::QorScsiDev*>(m_device.get());
  if (scsi == nullptr) return false;
  bool stopped = false;
  try {
    DezozuDevlib::QorIgnoreErrorScope quiet(*scsi);
    scsi->isUnitStopped(stopped);
  } catch (qor_status_t) {
    return false;  // a state the drive did not tell is not taken as stopped
  }
  return stopped;
}

void QorDexCmdStartStop::reportStartedFor(const std::string& what) {
  if (!m_foundStopped || m_startReported || !m_device) return;
  m_startReported = true;
  DezozuDevlib::_QorDriveEvent event;
  event.kind = DezozuDevlib::QOR_EVENT_WOKEN;
  event.device = m_device->getOpenedId().c_str();
  event.command = what.c_str();
  DezozuDevlib::qorReportDriveEvent(event);
}

QorDexCmdStartStop::~QorDexCmdStartStop() = default;

qor_status_t QorDexCmdStartStop::startUnit(bool immediate) {
  if (!m_device) return QOR_LIB_STATUS(kCmdFailed);  // code 1
  return m_device->startUnit(immediate);
}

// A SCSI unit that was found started on a host that does not restart it gets no command, and the
// caller sees 0 with a reason in m_leftOut. An ATA drive is opened a second time, only to learn
// its transport, which selects the plain or the immediate form. Clearing m_leftOut first keeps the
// reason of an earlier call from being taken for this one.
qor_status_t QorDexCmdStartStop::stopUnit(bool) {
  m_leftOut.clear();
  if (!m_device) return QOR_LIB_STATUS(kCmdFailed);  // code 1
  if (getDeviceType() != OSL_DEV_ATA) {
    if (!m_foundStopped && !m_device->hostRestartsUnit()) {
      m_leftOut = kStopLeftOut;
      return 0;
    }
    return m_device->stopUnit(false);
  }

  std::string id = m_id;
  trimStr(id);
  char name[OSL_DEVICE_NAME_SIZE] = {};
  std::unique_ptr<_OSL_PDEV, void (*)(_OSL_PDEV*)> device(nullptr, osl_cmd_close_device);
  if (osl_file_make_device_name(id.c_str(), name) == 0) device.reset(osl_cmd_open_device(name));
  if (!device) return QOR_LIB_STATUS(kCmdUnsupportedDevice);

  // The transport the drive is reached through; unknown leaves the stop
  // in its plain form.
  osl_bus_type transport = OSL_BUS_UNDEF;
  // Behind these controllers the transport comes from the last entry of the query, and only if
  // that entry is marked valid.
  if (device->handle == OSL_HANDLE_BROADCOM || device->handle == OSL_HANDLE_PMC) {
    auto info = std::make_unique<_osl_dev_info>();
    if (QordexQuerylib::QorGenQuery::drive_query(device.get(), info.get()) == 0 && info->count > 0 &&
        info->entries[info->count - 1].valid == 1)
      transport = info->entries[info->count - 1].transport;
  } else {
    osl_bus_type bus = OSL_BUS_UNDEF;
    osl_dev_type type = OSL_DEV_UNDEF;
    if (osl_util_get_bus_dev_type(device.get(), &bus, &type, &transport) != 0) transport = OSL_BUS_UNDEF;
  }
  // The second handle has served its purpose and is closed before the stop goes out through
  // m_device.
  device.reset();
  const bool immediate = std::find(std::begin(kImmediateStopTransports), std::end(kImmediateStopTransports),
                                   transport) != std::end(kImmediateStopTransports);
  return m_device->stopUnit(immediate);
}

}  // namespace QordexCmdlib
