// Self-test progress from sense data and the Self-Test Results page.
#include "devlib/scsi/qorlib_scsi_selftest.h"

#include <algorithm>

#include "devlib/scsi/qorlib_scsi_log_pages.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "devlib/scsi/qorlib_scsi_sense_progress.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using DezozuDevlibScsiInternal::kQorScsiDescriptorSense;
using DezozuDevlibScsiInternal::qorScsiOperationProgress;
using DezozuDevlibScsiInternal::qorScsiProgressPercent;

namespace {

constexpr unsigned short kInvalidLength = 6;
constexpr unsigned short kUnexpectedSense = 122;
constexpr uint8_t kDescriptorCurrent = 0x72;
// NO SENSE (0) and NOT READY (2) are the only keys that leave 0 here.
constexpr uint8_t kQuietKeysMask = 0x0D;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscqSelfTestInProgress = 0x09;

// SELF-TEST RESULTS values and the status each means.
constexpr uint8_t kResultInProgress = 0x0F;
constexpr uint64_t kNoAddress = ~uint64_t(0);

_QorSelfTestStatus statusOf(uint8_t result, uint64_t firstFailure) {
  switch (result) {
    case 0: return QOR_SELFTEST_COMPLETED;
    case 1: case 2: return QOR_SELFTEST_ABORTED;
    case 3: case 4: return QOR_SELFTEST_COMPONENT_ERROR;
    case 5: case 6: case 7:
      // A failing segment with an address is a failure at that LBA;
      // without one the failure lies in the hardware.
      return firstFailure != 0 && firstFailure != kNoAddress ? QOR_SELFTEST_LBA_ERROR : QOR_SELFTEST_HARDWARE_ERROR;
    case kResultInProgress: return QOR_SELFTEST_ACTIVE;
    default: return QOR_SELFTEST_UNKNOWN;
  }
}

// SELF-TEST CODE: 1 and 5 are the short test, 2 and 6 the extended one; 5
// and 6 ran in the foreground.
_QorSelfTestCmd typeOf(uint8_t code) {
  if (code == 1 || code == 5) return QOR_SELFTEST_SHORT;
  if (code == 2 || code == 6) return QOR_SELFTEST_EXTENDED;
  return QOR_SELFTEST_OFFLINE;
}

bool unused(const unsigned char* param, unsigned length) {
  return std::all_of(param + 4, param + length, [](unsigned char b) { return b == 0; });
}

}  // namespace

qor_status_t qorlib_scsi_self_test_progress(QorBuffer& sense, uint8_t& percentRemaining, _QorSelfTestStatus& status) {
  QorBufRecord header(sense.getBuffer(), sense.getLength(), QOR_BIG_ENDIAN, kQorScsiDescriptorSense);
  if (!header.has("Additional sense code qualifier") || header.value("Report type and format") != kDescriptorCurrent)
    return QOR_LIB_STATUS(kUnexpectedSense);
  uint8_t key = uint8_t(header.value("Sense key"));
  if ((key & kQuietKeysMask) != 0) return QOR_LIB_STATUS(kUnexpectedSense);
  percentRemaining = 0;
  status = QOR_SELFTEST_COMPLETED;
  auto running = qorScsiOperationProgress(sense, {key, kAscNotReady, kAscqSelfTestInProgress});
  if (!running.inProgress) return 0;
  // The drive says a self-test runs; that stays true when it gives no
  // progress with it.
  status = QOR_SELFTEST_ACTIVE;
  if (running.progress) percentRemaining = uint8_t(100 - qorScsiProgressPercent(*running.progress));
  return 0;
}

qor_status_t qorlib_scsi_parse_self_test_results(const QorBuffer& page, std::vector<_QorSelfTestResult>& out) {
  qor_status_t status = 0;
  unsigned count = 0;
  qor_status_t walk = qorlib_scsi_walk_log_params(page, [&](const _QorScsiLogParamHdr& header, unsigned char* param,
                                                            unsigned length) {
    if (count == kQorScsiSelfTestResultsMax || header.code < 1 || header.code > kQorScsiSelfTestResultsMax)
      return false;
    QorBufRecord record(param, length, QOR_BIG_ENDIAN, kQorScsiSelfTestParam);
    if (record.check() != 0) {
      status = QOR_LIB_STATUS(kInvalidLength);
      return false;
    }
    if (unused(param, length)) return false;
    _QorSelfTestResult result;
    uint8_t code = uint8_t(record.value("Self-Test Code"));
    result.number = header.code;
    result.type = typeOf(code);
    result.captive = code == 5 || code == 6;
    result.failing_lba = record.value("Address of First Failure");
    result.status = statusOf(uint8_t(record.value("Self-Test Results")), result.failing_lba);
    result.power_on_hours = uint16_t(record.value("Accumulated Power On Hours"));
    out.push_back(result);
    ++count;
    return true;
  });
  return status != 0 ? status : walk;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
