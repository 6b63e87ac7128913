// Self-test commands.
#include "cmdlib/cmdlib_selftest.h"

#include <utility>

// Runs the drive's self-test functions as command objects, with one device call in each execute.
// The status goes through recorded, which stores the sense code and hands the status back
// unchanged. The progress and log queries keep their answers in members that the getters read, so
// execute has to run first.
#define QOR_STATUS_UNIT "cmdlib_selftest"

namespace QordexCmdlib {

using namespace DezozuDevlib;

QorDexSelfTest::QorDexSelfTest(std::string deviceId, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false) {}

// The device call is this function's argument, so it has finished when the sense code is fetched,
// and a failed status does not skip the fetch.
qor_status_t QorDexSelfTest::recorded(qor_status_t status) {
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

QorDexSelfTestRun::QorDexSelfTestRun(std::string deviceId, _QorSelfTestCmd kind, unsigned int timeout)
    : QorDexSelfTest(std::move(deviceId), timeout), m_kind(kind) {}

qor_status_t QorDexSelfTestRun::execute() { return recorded(m_device->runSelfTest(m_kind, false)); }

qor_status_t QorDexSelfTestRun::getRecommendedPollingTime(uint32_t& time) {
  return recorded(m_device->getSelfTestPollingTime(m_kind, time));
}

QorDexSelfTestAbort::QorDexSelfTestAbort(std::string deviceId, unsigned int timeout)
    : QorDexSelfTest(std::move(deviceId), timeout) {}

qor_status_t QorDexSelfTestAbort::execute() { return recorded(m_device->runSelfTest(QOR_SELFTEST_ABORT, false)); }

QorDexSelfTestStatus::QorDexSelfTestStatus(std::string deviceId, unsigned int timeout)
    : QorDexSelfTest(std::move(deviceId), timeout) {}

qor_status_t QorDexSelfTestStatus::execute() { return recorded(m_device->getSelfTestStatus(m_percent, m_status)); }

QorDexSelfTestResult::QorDexSelfTestResult(std::string deviceId, unsigned int timeout)
    : QorDexSelfTest(std::move(deviceId), timeout) {}

qor_status_t QorDexSelfTestResult::execute() { return recorded(m_device->getSelfTestResult(m_data)); }

QorBuffer* QorDexSelfTestResult::resultBuffer() const {
  // The buffer list keeps ownership, so the caller must not delete the pointer.
  return m_data.buffers.empty() ? nullptr : m_data.buffers.front().get();
}

void QorDexSelfTestResult::getResults(std::vector<_QorSelfTestResult>& results, bool all) const {
  results.clear();
  // No entries is no error: results stays empty, and front is not called on an empty list.
  if (m_data.items.empty()) return;
  if (all)
    results = m_data.items;
  else
    results.push_back(m_data.items.front());
}

}  // namespace QordexCmdlib
