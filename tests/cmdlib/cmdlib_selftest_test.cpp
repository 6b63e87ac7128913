// Self-test commands on the simulated drives: a test started, followed and
// aborted, abort without a running test, and the log read back.
#include <gtest/gtest.h>

#include <vector>

#include "cmdlib/cmdlib_selftest.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";

// Members are built top down and destroyed bottom up, so the lock folder exists before the drives
// and outlasts them.
class SelfTestSata : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
};

}  // namespace

TEST_F(SelfTestSata, StartFollowAbortAndLog) {
  QorDexSelfTestStatus status(kDrive, 0);
  // Both getters answer before the first execute, with 0 percent and COMPLETED, so these values
  // alone don't prove that a test ever ran.
  EXPECT_EQ(status.getCompletionPercentage(), 0);
  EXPECT_EQ(status.getSelfTestStatus(), QOR_SELFTEST_COMPLETED);

  // Nothing runs: an abort is refused.
  QorDexSelfTestAbort idle(kDrive, 0);
  EXPECT_EQ(libCode(idle.execute()), 125);

  QorDexSelfTestRun run(kDrive, QOR_SELFTEST_EXTENDED, 0);
  ASSERT_EQ(run.execute(), 0u);
  uint32_t pollTime = 0;
  EXPECT_EQ(run.getRecommendedPollingTime(pollTime), 0u);
  EXPECT_GT(pollTime, 0u);
  // The same status object is executed again after the abort below; each execute must replace the
  // earlier answer.
  ASSERT_EQ(status.execute(), 0u);
  EXPECT_EQ(status.getSelfTestStatus(), QOR_SELFTEST_ACTIVE);
  // The share still to run, in steps of ten.
  EXPECT_LE(status.getCompletionPercentage(), 90);
  // Together the three checks allow only 10, 20 and so on up to 90. A running test must not report
  // 0, which is also the value before execute.
  EXPECT_GT(status.getCompletionPercentage(), 0);
  EXPECT_EQ(status.getCompletionPercentage() % 10, 0);

  QorDexSelfTestAbort abort(kDrive, 0);
  EXPECT_EQ(abort.execute(), 0u);
  ASSERT_EQ(status.execute(), 0u);
  EXPECT_NE(status.getSelfTestStatus(), QOR_SELFTEST_ACTIVE);

  // A second aborted test gives the log two entries of different types, which is what makes their
  // order checkable below.
  QorDexSelfTestRun shortTest(kDrive, QOR_SELFTEST_SHORT, 0);
  ASSERT_EQ(shortTest.execute(), 0u);
  ASSERT_EQ(QorDexSelfTestAbort(kDrive, 0).execute(), 0u);

  QorDexSelfTestResult log(kDrive, 0);
  EXPECT_EQ(log.resultBuffer(), nullptr);
  std::vector<_QorSelfTestResult> results(3);  // stale entries go
  log.getResults(results, true);
  EXPECT_TRUE(results.empty());
  ASSERT_EQ(log.execute(), 0u);
  EXPECT_NE(log.resultBuffer(), nullptr);
  ASSERT_GE(log.resultCount(), 2u);
  // Latest first: the short test, then the extended one.
  EXPECT_EQ(log.resultBegin()->type, QOR_SELFTEST_SHORT);
  EXPECT_EQ(log.resultBegin()->status, QOR_SELFTEST_ABORTED);
  EXPECT_EQ(std::next(log.resultBegin())->type, QOR_SELFTEST_EXTENDED);
  // With false only the latest entry is returned, with true the whole log. Either way the vector's
  // old content is replaced, so the one entry here does not add to the next call's count.
  log.getResults(results, false);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].type, QOR_SELFTEST_SHORT);
  log.getResults(results, true);
  EXPECT_EQ(results.size(), log.resultCount());
}

TEST_F(SelfTestSata, UnknownKindIsRefused) {
  // The constructor accepts the value 6; the refusal comes from execute as a returned code, not as
  // an exception.
  QorDexSelfTestRun run(kDrive, _QorSelfTestCmd(6), 0);
  EXPECT_EQ(libCode(run.execute()), 126);
}

TEST(SelfTestSas, StartFollowAbortAndLog) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
  EXPECT_EQ(libCode(QorDexSelfTestAbort(kDrive, 0).execute()), 125);

  QorDexSelfTestRun run(kDrive, QOR_SELFTEST_EXTENDED, 0);
  ASSERT_EQ(run.execute(), 0u);
  QorDexSelfTestStatus status(kDrive, 0);
  ASSERT_EQ(status.execute(), 0u);
  EXPECT_EQ(status.getSelfTestStatus(), QOR_SELFTEST_ACTIVE);
  EXPECT_EQ(QorDexSelfTestAbort(kDrive, 0).execute(), 0u);

  QorDexSelfTestResult log(kDrive, 0);
  ASSERT_EQ(log.execute(), 0u);
  EXPECT_NE(log.resultBuffer(), nullptr);
  ASSERT_GE(log.resultCount(), 1u);
  std::vector<_QorSelfTestResult> results;
  log.getResults(results, false);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].type, log.resultBegin()->type);
  // A conveyance test is refused on the SAS drive with 126, the code an unknown kind gets on SATA.
  EXPECT_EQ(libCode(QorDexSelfTestRun(kDrive, QOR_SELFTEST_CONVEYANCE, 0).execute()), 126);
}
