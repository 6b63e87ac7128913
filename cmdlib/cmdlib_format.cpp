// Format, format progress and fast format. A format runs in the drive on its
// own once started; the host only watches its progress, which the drive
// reports in its sense data (SCSI) or not at all.
#include "cmdlib/cmdlib_format.h"

#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_drive_judge.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "cmdlib_secerase"

namespace QordexCmdlib {

namespace {

constexpr unsigned short kFormatNotActive = 168;
constexpr unsigned short kFormatFailed = 143;  // "Format unit command failed"
constexpr uint32_t kMaxLbaFormat = 15;

constexpr uint16_t kFirstQueryDelayMs = 5000;
constexpr uint16_t kTickMs = 1000;
constexpr unsigned kTicksPerQuery = 10;
constexpr unsigned kQueryTimeoutSeconds = 10;
// Failed progress queries in a row that pass quietly; the next one ends the
// polling.
constexpr unsigned kTolerated = 4;
constexpr uint8_t kDone = 100;

}  // namespace

QorDexFormat::QorDexFormat(std::string deviceId, bool poll, unsigned int namespaceId, bool takeLock,
                           unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, namespaceId, takeLock, false) {
  m_poll = poll && m_device->requireFormatUnitProgPoll();
}

void QorDexFormat::regFmtNotifier(FmtCallback callback, void* user) {
  m_callback = callback;
  m_user = user;
}

void QorDexFormat::unregFmtNotifier() {
  m_callback = nullptr;
  m_user = nullptr;
}

_QorCmdAbortType QorDexFormat::abort(_QorCmdAbortType (*)()) {
  releaseLockUnlessDriveBusy();
  m_aborted = true;
  return QOR_CMD_ABORT_NOT_POSSIBLE;
}

void QorDexFormat::notify(_QorFmtStage stage, uint8_t percent) {
  if (m_callback != nullptr) m_callback(stage, percent, m_user);
}

qor_status_t QorDexFormat::poll() {
  uint8_t percent = 0;
  bool active = true;
  unsigned failures = 0;
  qor_status_t result = 0;
  if (m_device->requireFormatUnitProgPoll()) {
    osl_clib_msleep(kFirstQueryDelayMs);
    while (percent < kDone && active && !m_aborted) {
      const uint8_t previous = percent;
      m_device->setTimeout(kQueryTimeoutSeconds);
      const bool quiet = failures < kTolerated && m_device->setIgnoreError() == 0;
      percent = 0;
      result = m_device->formatUnitProgress(percent, active);
      if (quiet) m_device->unsetIgnoreError();
      m_device->setTimeout(0);
      if (result == 0) {
        failures = 0;
        // The drive stops reporting progress once the format has ended.
        if (percent == 0 && previous > 0) percent = kDone;
      } else {
        percent = previous;
        active = true;
        if (++failures > kTolerated) break;
      }
      for (unsigned tick = 0; tick < kTicksPerQuery && !m_aborted; ++tick) {
        notify(FMT_STAGE_PROGRESS, percent);
        osl_clib_msleep(kTickMs);
        notify(FMT_STAGE_TICK, 0);
        osl_clib_msleep(kTickMs);
      }
    }
  }
  notify(m_aborted ? FMT_STAGE_ABORTED : result != 0 ? FMT_STAGE_ERROR : FMT_STAGE_COMPLETED, 0);
  return result;
}

QorDexFormatUnit::QorDexFormatUnit(std::string deviceId, unsigned int namespaceId, uint32_t lbaFormat, bool poll,
                                   bool takeLock, unsigned int timeout, uint8_t formatOption)
    : QorDexFormat(std::move(deviceId), poll, namespaceId, takeLock, timeout), m_lbaFormat(lbaFormat),
      m_formatOption(formatOption) {
  if (lbaFormat > kMaxLbaFormat) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "lba_format");
}

qor_status_t QorDexFormatUnit::getCurStatus(bool& inProgress, uint8_t& percent) {
  return m_device->formatUnitProgress(percent, inProgress);
}

qor_status_t QorDexFormatUnit::checkStart() {
  uint8_t percent = 0;
  bool inProgress = false;
  const qor_status_t result = m_device->formatUnitProgress(percent, inProgress);
  if (qor_status_code(result) == kCmdUnsupportedFeature) return result;
  // The drive's states, a format under way among them, are checked as every
  // command that formats checks them (the progress query is its question of
  // a format), and stand before a failed progress query: a drive reserved
  // by another host refuses the query as well.
  DezozuDevlib::_QorFailureJudgement format;
  if (inProgress) {
    format.kind = DezozuDevlib::QOR_FAILURE_REFUSED;
    format.refusal = DezozuDevlib::QOR_REFUSAL_FORMATTING;
    format.hasProgress = true;
    format.progressPercent = percent;
  }
  if (qor_status_t refused = refuseWhileOperationUnderWay(kFormatFailed, DezozuDevlib::QOR_STATES_MEDIA,
                                                          DezozuDevlib::QOR_STATES_FORMAT,
                                                          result == 0 ? &format : nullptr))
    return refused;
  return result;
}

qor_status_t QorDexFormatUnit::execute() {
  DriveBusyScope busy(*this);
  qor_status_t result = checkStart();
  if (result == 0) {
    result = m_device->formatUnit(uint8_t(m_lbaFormat), m_formatOption);
    if (result != 0) {
      // Without an answer nobody knows whether the drive took the format.
      const bool unsure = DezozuDevlib::qorChangeMayHaveBeenMade(m_device->judgeFailure(result));
      notify(unsure ? FMT_STAGE_UNSURE : FMT_STAGE_ERROR, 0);
    } else if (!m_poll) {
      // A drive that reports its progress formats on after taking the
      // command: not followed, the format has started, not ended.
      notify(m_device->requireFormatUnitProgPoll() ? FMT_STAGE_STARTED : FMT_STAGE_COMPLETED, 0);
    } else {
      notify(FMT_STAGE_START, 0);
      result = poll();
    }
  }
  m_device->getCmdSenseCode(m_senseCode);
  return result;
}

QorDexFormatStatus::QorDexFormatStatus(std::string deviceId, bool poll, unsigned int namespaceId)
    : QorDexFormat(std::move(deviceId), poll, namespaceId, false, 0) {}

qor_status_t QorDexFormatStatus::execute() {
  if (qor_status_t status = m_device->formatUnitProgress(m_percent, m_inProgress)) return status;
  if (!m_poll) return 0;
  if (!m_inProgress) return QOR_LIB_STATUS(kFormatNotActive);
  notify(FMT_STAGE_START, 0);
  qor_status_t result = poll();
  // What the caller reads afterwards is the drive's state at the end of the
  // following, not at its start.
  uint8_t percent = 0;
  bool inProgress = false;
  if (result == 0 && m_device->formatUnitProgress(percent, inProgress) == 0) {
    m_percent = percent;
    m_inProgress = inProgress;
  }
  return result;
}

QorDexFastFormat::QorDexFastFormat(std::string deviceId, uint16_t blockLength, bool takeLock)
    : QorDexCmd(std::move(deviceId), 0, 0, takeLock, false), m_blockLength(blockLength) {}

qor_status_t QorDexFastFormat::checkStart() {
  if (dynamic_cast<DezozuDevlib::DezozuDevlibSata::QorSataDev*>(m_device.get()) != nullptr)
    return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  auto* scsi = dynamic_cast<DezozuDevlib::DezozuDevlibScsi::QorScsiDev*>(m_device.get());
  if (scsi == nullptr) return 0;
  bool supported = false;
  qor_status_t asked = scsi->isFastFormatSupported(supported);
  if (asked == 0 && !supported) return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  // The drive's states are checked as every command that formats checks
  // them, and stand before a failed question: a drive reserved by another
  // host refuses the question as well.
  if (qor_status_t refused = refuseWhileOperationUnderWay(kFormatFailed)) return refused;
  // A question refused for a state the check no longer found is asked
  // again: that refusal is no answer of the drive as it is now.
  if (asked != 0) {
    asked = scsi->isFastFormatSupported(supported);
    if (asked == 0 && !supported) return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  }
  return asked;
}

qor_status_t QorDexFastFormat::execute() { return m_device->fastFormat(m_blockLength); }

}  // namespace QordexCmdlib
