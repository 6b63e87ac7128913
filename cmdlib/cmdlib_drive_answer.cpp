// Settling a test's media command with the drive: BUSY retried after growing
// pauses, an unanswered failure asked once more.
#include "cmdlib/cmdlib_drive_answer.h"

#include "osl/osl_log.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

using DezozuDevlib::QorGenDev;

_QorDriveAnswer qorAskDrive(QorGenDev& device, unsigned short failureCode, const std::function<qor_status_t()>& send) {
  _QorDriveAnswer answer;
  unsigned busyRetries = 0;
  uint16_t pauseMs = kDriveBusyPauseMs;
  bool repeated = false;
  for (;;) {
    const qor_status_t status = send();
    if (status == 0) {
      answer.kind = _QorDriveAnswer::QOR_ANSWER_PASSED;
      answer.status = 0;
      return answer;
    }
    switch (device.judgeFailure(status)) {
      case QorGenDev::QOR_FAILURE_ANSWERED:
        answer.kind = _QorDriveAnswer::QOR_ANSWER_FAILED;
        answer.status = qor_status_module_of(status) == QOR_MODULE_QORLIB ? status : QOR_LIB_STATUS(failureCode);
        return answer;
      case QorGenDev::QOR_FAILURE_BUSY:
        if (busyRetries == kDriveBusyRetries) {
          osl_log_print(OSL_LOG_ERROR, "Error: Drive still busy after %u retries.\n", kDriveBusyRetries);
          answer.kind = _QorDriveAnswer::QOR_ANSWER_BUSY;
          answer.status = QOR_LIB_STATUS(failureCode);
          return answer;
        }
        osl_log_print(OSL_LOG_INFO, "Info: Drive busy; the command is sent again in %u ms.\n", unsigned(pauseMs));
        osl_clib_msleep(pauseMs);
        pauseMs = uint16_t(pauseMs * 2);
        ++busyRetries;
        break;
      case QorGenDev::QOR_FAILURE_UNANSWERED:
        answer.unanswered = true;
        if (repeated) {
          osl_log_print(OSL_LOG_ERROR, "Error: Drive did not answer the command sent again either.\n");
          answer.kind = _QorDriveAnswer::QOR_ANSWER_LOST;
          answer.status = QOR_LIB_STATUS(failureCode);
          return answer;
        }
        osl_log_print(OSL_LOG_NOTICE, "Notice: No answer from the drive; the command is sent once more.\n");
        repeated = true;
        break;
    }
  }
}

bool _QorDriveOutcome::note(const _QorDriveAnswer& answer, uint64_t lba) {
  if (answer.endsRun()) {
    end(answer.kind, lba);
    return true;
  }
  if (answer.passed() && answer.unanswered) ++transientFailures;
  return false;
}

void _QorDriveOutcome::end(_QorDriveAnswer::Kind kind, uint64_t lba) {
  if (runEnded()) return;
  driveLost = kind == _QorDriveAnswer::QOR_ANSWER_LOST;
  driveBusy = kind == _QorDriveAnswer::QOR_ANSWER_BUSY;
  lostLba = lba;
}

}  // namespace QordexCmdlib
