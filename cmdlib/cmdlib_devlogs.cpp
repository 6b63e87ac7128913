// The log directory, log read and error-counter commands.
#include "cmdlib/cmdlib_devlogs.h"

#include <cstdio>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_intlog.h"

// Reads a drive's logs through m_device: the directory of logs, one log or a range of its pages
// into dump buffers, and the write, read and verify error counts. The log commands run
// checkAndEnableSmart first and stop at a status other than 0. Their getters read only what
// execute stored, so execute has to come before them. The error-count command has no SMART step
// and keeps its last status for its getters to return.
#define QOR_STATUS_UNIT "cmdlib_devlogs"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr uint8_t kPendingDefectsLog = 0x0C;
constexpr uint8_t kWriteStreamErrorLog = 0x21;
constexpr uint8_t kReadStreamErrorLog = 0x22;

}  // namespace

DezOzuDevLog::DezOzuDevLog(std::string deviceId, _QorDevLogType type, bool smartCheck, bool useDma, uint32_t timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false),
      m_useDma(useDma),
      m_smartCheck(smartCheck),
      m_logType(type) {}

DezOzuDevLog::~DezOzuDevLog() = default;

// Sends nothing when the check was not asked for or the log type is GPL. A drive without SMART, or
// with it already on, gives 0 as well, so a missing feature does not stop the read; only a failing
// getFeature or setFeature does.
qor_status_t DezOzuDevLog::checkAndEnableSmart() {
  if (!m_smartCheck || m_logType == QOR_LOG_TYPE_ATA_GPL) return 0;
  bool supported = false;
  uint32_t value = 0;
  if (qor_status_t status = m_device->getFeature(QOR_FEATURE_SMART, supported, value)) return status;
  if (!supported || value != 0) return 0;
  osl_dev_type type = getDeviceType();
  if (type != OSL_DEV_ATA && type != OSL_DEV_SCSI) return 0;
  return m_device->setFeature(QOR_FEATURE_SMART, 1, 0);
}

QorDexLogDir::QorDexLogDir(std::string deviceId, _QorDevLogType type, bool smartCheck, bool useDma, uint32_t timeout)
    : DezOzuDevLog(std::move(deviceId), type, smartCheck, useDma, timeout) {}

QorDexLogDir::~QorDexLogDir() = default;

qor_status_t QorDexLogDir::execute() {
  if (qor_status_t status = checkAndEnableSmart()) return status;
  qor_status_t status = m_device->readLogDir(m_dir, m_logType, m_useDma);
  // Fetched after a failed read as well; the status returned stays that of the read.
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

qor_status_t QorDexLogDir::getSubPageCount(uint8_t page, uint16_t& count) {
  if (m_dir.buffers.empty() || !m_dir.buffers.front()) return QOR_LIB_STATUS(7);
  const QorBuffer& directory = *m_dir.buffers.front();
  // Entries are two bytes each: page 0x21 lies at bytes 66 and 67, so the buffer must hold at
  // least 68.
  if (2u * page + 2 > directory.getLength()) return QOR_LIB_STATUS(7);
  count = uint16_t(directory.word(2u * page).value());
  return 0;
}

// The id is moved into the first base, so the dump base takes it from getDeviceId(). That works
// because DezOzuDevLog is declared, and therefore built, first.
QorDexLogRead::QorDexLogRead(std::string deviceId, uint8_t page, uint16_t subPage, _QorDevLogType type, bool smartCheck,
                             bool useDma, std::string folder, uint32_t timeout, uint32_t offset, uint32_t count)
    : DezOzuDevLog(std::move(deviceId), type, smartCheck, useDma, timeout),
      QorDevBufDump(std::move(folder), getDeviceId(), 0),
      m_offset(offset),
      m_count(count) {
  setLogAddress(page, subPage, type);
}

QorDexLogRead::~QorDexLogRead() = default;

void QorDexLogRead::setLogAddress(uint8_t page, uint16_t subPage, _QorDevLogType type) {
  m_page = page;
  m_subPage = subPage;
  // Drops the end of an earlier range, so setLogRange has to set its own end after calling this.
  m_lastSubPage = 0;
  m_logType = type;
  char tag[32];
  // Page 4, subpage 1 through GPL gives "04-01-gpl". Two digits are only the minimum width:
  // subpage 0x1ff is written in full.
  std::snprintf(tag, sizeof tag, "%02x-%02x%s", page, subPage,
                type == QOR_LOG_TYPE_ATA_GPL     ? "-gpl"
                : type == QOR_LOG_TYPE_ATA_SMART ? "-sl"
                                                 : "");
  setFileTag(tag, cmdlib_serial_tag(*this));
}

void QorDexLogRead::setLogRange(uint8_t page, uint16_t firstSubPage, uint16_t lastSubPage, _QorDevLogType type) {
  setLogAddress(page, firstSubPage, type);
  // For an invalid device, another drive type or a range that does not run upwards, the end stays
  // 0 and the request falls back to the first page without an error.
  if (hasValidDevice() && getDeviceType() == OSL_DEV_ATA && firstSubPage < lastSubPage) m_lastSubPage = lastSubPage;
}

qor_status_t QorDexLogRead::execute() {
  if (qor_status_t status = checkAndEnableSmart()) return status;
  // Reached only once the SMART step has passed: after a failure there, the buffers of an earlier
  // execute are still in place.
  clearBuffers();
  qor_status_t status =
      m_device->readLog(m_page, m_subPage, m_buffers, m_logType, m_useDma, m_lastSubPage, m_offset, m_count);
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

qor_status_t QorDexLogRead::getParsedFields(uint8_t logAddress, uint32_t offset, uint32_t& value) {
  if (m_buffers.empty() || m_buffers.front() == nullptr) return QOR_LIB_STATUS(7);
  const QorLogBuffer& page = *m_buffers.front();
  unsigned width;
  // The field width follows the caller's logAddress, which is not compared with the page that was
  // read, so the caller has to pass the log it fetched.
  if (logAddress == kPendingDefectsLog)
    width = 4;
  else if (logAddress == kWriteStreamErrorLog || logAddress == kReadStreamErrorLog)
    width = 2;
  else
    return QOR_LIB_STATUS(kCmdInvalidArgument);
  // Added in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFFE plus 4 would come to 2 and
  // pass the check.
  if (uint64_t(offset) + width > page.getLength()) return QOR_LIB_STATUS(7);
  value = uint32_t(width == 4 ? page.dword(offset).value() : page.word(offset).value());
  return 0;
}

QorDexSmartNtfErrorLog::QorDexSmartNtfErrorLog(std::string deviceId, uint32_t timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false) {}

QorDexSmartNtfErrorLog::~QorDexSmartNtfErrorLog() = default;

qor_status_t QorDexSmartNtfErrorLog::execute() {
  qor_status_t status = m_device->getWriteErrCount(m_write.count, m_write.valid);
  if (status == 0) status = m_device->getReadErrCount(m_read.count, m_read.valid);
  if (status == 0) status = m_device->getVerifyErrCount(m_verify.count, m_verify.valid);
  // After a failure the counters not reached still hold an earlier run's values; this status keeps
  // answer from handing them out.
  m_lastStatus = status;
  return status;
}

// Leaves count and valid untouched when the last execute failed. Before the first execute the
// status is 0, so the caller gets count 0 with valid false.
qor_status_t QorDexSmartNtfErrorLog::answer(const Counter& counter, uint64_t& count, bool& valid) const {
  if (m_lastStatus == 0) {
    count = counter.count;
    valid = counter.valid;
  }
  return m_lastStatus;
}

qor_status_t QorDexSmartNtfErrorLog::getWriteErrCount(uint64_t& count, bool& valid) {
  return answer(m_write, count, valid);
}
qor_status_t QorDexSmartNtfErrorLog::getReadErrCount(uint64_t& count, bool& valid) {
  return answer(m_read, count, valid);
}
qor_status_t QorDexSmartNtfErrorLog::getVerifyErrCount(uint64_t& count, bool& valid) {
  return answer(m_verify, count, valid);
}

}  // namespace QordexCmdlib
