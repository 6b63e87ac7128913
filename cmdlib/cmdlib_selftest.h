// The drive's own self-test: start one, abort the running one, read its
// progress and read the self-test log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_results.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

using DezozuDevlib::_QorSelfTestCmd;
using DezozuDevlib::_QorSelfTestResult;
using DezozuDevlib::_QorSelfTestStatus;

// Every execute records the sense code of the drive's last command, also
// after a failure.
class QorDexSelfTest : public QorDexCmd {
 public:
  QorDexSelfTest(std::string deviceId, unsigned int timeout);

 protected:
  qor_status_t recorded(qor_status_t status);
};

class QorDexSelfTestRun : public QorDexSelfTest {
 public:
  QorDexSelfTestRun(std::string deviceId, _QorSelfTestCmd kind, unsigned int timeout);
  qor_status_t execute() override;
  // How often to ask for the progress of this kind of test.
  qor_status_t getRecommendedPollingTime(uint32_t& time);

 private:
  _QorSelfTestCmd m_kind;
};

// 125 on an ATA drive without a running test.
class QorDexSelfTestAbort : public QorDexSelfTest {
 public:
  QorDexSelfTestAbort(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;
};

// Progress of the running test; 0 and 0 until a query has written them.
class QorDexSelfTestStatus : public QorDexSelfTest {
 public:
  QorDexSelfTestStatus(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;
  uint8_t getCompletionPercentage() const { return m_percent; }
  _QorSelfTestStatus getSelfTestStatus() const { return m_status; }

 private:
  uint8_t m_percent = 0;
  _QorSelfTestStatus m_status = DezozuDevlib::QOR_SELFTEST_COMPLETED;
};

// The self-test log, in the order the device stored it (ATA: latest first).
class QorDexSelfTestResult : public QorDexSelfTest, public QorDexResults<_QorSelfTestResult> {
 public:
  QorDexSelfTestResult(std::string deviceId, unsigned int timeout);
  qor_status_t execute() override;

  uint64_t resultCount() const { return itemCount(); }
  ItemIterator resultBegin() { return itemBegin(); }
  ItemIterator resultEnd() { return itemEnd(); }
  // The log as read, or null before a read.
  DezozuDevlib::QorBuffer* resultBuffer() const;
  // results emptied, then every entry (all) or only the first.
  void getResults(std::vector<_QorSelfTestResult>& results, bool all) const;
};

}  // namespace QordexCmdlib

QORDEX_API_END
