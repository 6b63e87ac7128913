// QorScsiDev's self-test slots. A SAS drive runs its self-tests on SEND
// DIAGNOSTIC, reports the running one through REQUEST SENSE (descriptor
// format, with a progress indication) and keeps the last twenty results in
// the Self-Test Results log page.
#include <memory>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_log_names.h"
#include "devlib/scsi/qorlib_scsi_selftest.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

namespace {

constexpr unsigned short kOutOfMemory = 8;
constexpr unsigned short kSelfTestNotRunning = 125;
constexpr unsigned short kSelfTestUnsupported = 126;
constexpr unsigned kSenseLength = 252;
constexpr unsigned kResultsBufferLength = 512;

// SEND DIAGNOSTIC self-test codes (SPC). Code 0 with SELFTEST set runs the
// drive's default self-test.
constexpr uint8_t kDefaultSelfTest = 0;
constexpr uint8_t kBackgroundShort = 1;
constexpr uint8_t kBackgroundExtended = 2;
constexpr uint8_t kAbortBackground = 4;
constexpr uint8_t kForegroundShort = 5;
constexpr uint8_t kForegroundExtended = 6;

// Seconds between polls the caller is advised to wait, by test type.
constexpr uint32_t kShortPolling = 30;
constexpr uint32_t kLongPolling = 300;

}  // namespace

qor_status_t QorScsiDev::getSelfTestStatus(uint8_t& percent, _QorSelfTestStatus& status) {
  percent = 0;
  status = QOR_SELFTEST_COMPLETED;
  QorBuffer sense(kSenseLength, QOR_BIG_ENDIAN);
  if (qor_status_t result = cmdSet.requestSense(sense, timeout, quiet())) return result;
  return QorScsiCmdSet::guarded([&] { return qorlib_scsi_self_test_progress(sense, percent, status); });
}

qor_status_t QorScsiDev::runSelfTest(_QorSelfTestCmd type, bool captive) {
  uint8_t code = 0;
  switch (type) {
    case QOR_SELFTEST_OFFLINE: code = kDefaultSelfTest; break;
    case QOR_SELFTEST_SHORT: code = captive ? kForegroundShort : kBackgroundShort; break;
    case QOR_SELFTEST_EXTENDED: code = captive ? kForegroundExtended : kBackgroundExtended; break;
    case QOR_SELFTEST_ABORT: {
      // A drive with no background self-test would refuse the abort; the
      // caller learns that nothing runs instead.
      uint8_t percent = 0;
      _QorSelfTestStatus state = QOR_SELFTEST_COMPLETED;
      if (qor_status_t status = getSelfTestStatus(percent, state)) return status;
      if (state != QOR_SELFTEST_ACTIVE) return QOR_LIB_STATUS(kSelfTestNotRunning);
      code = kAbortBackground;
      break;
    }
    default: return QOR_LIB_STATUS(kSelfTestUnsupported);
  }
  return cmdSet.sendDiagnostic(code, timeout, quiet());
}

qor_status_t QorScsiDev::getSelfTestResult(QorDevGenData<_QorSelfTestResult>& out) {
  return QorScsiCmdSet::guarded([&] {
    uint32_t length = 0;
    if (qor_status_t status = getLogPageLength(kQorScsiSelfTestResultsPage, 0, length)) return status;
    std::unique_ptr<QorLogBuffer> page(new (std::nothrow) QorLogBuffer(
        kResultsBufferLength, QOR_BIG_ENDIAN, kQorScsiSelfTestResultsPage, 0,
        qorlib_scsi_log_page_name(kQorScsiSelfTestResultsPage, 0)));
    if (!page) return QOR_LIB_STATUS(kOutOfMemory);
    QorLogBuffer& bytes = *page;
    out.addBuffer(page.release());
    if (qor_status_t status = cmdSet.logSense(kQorScsiSelfTestResultsPage, 0, bytes, timeout, quiet())) return status;
    return qorlib_scsi_parse_self_test_results(bytes, out.items);
  });
}

qor_status_t QorScsiDev::getSelfTestPollingTime(_QorSelfTestCmd type, uint32_t& time) {
  switch (type) {
    case QOR_SELFTEST_SHORT: time = kShortPolling; break;
    case QOR_SELFTEST_EXTENDED:
    case QOR_SELFTEST_CONVEYANCE: time = kLongPolling; break;
    default: time = 0; break;
  }
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
