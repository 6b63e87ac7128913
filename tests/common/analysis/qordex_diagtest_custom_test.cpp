// The on-site failure analysis with its sub-steps answered by fakes: the
// sequence, cause codes, progress, the wait and the self-test watchdog.
#include "common/analysis/qordex_diagtest_custom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/analysis/qordex_diagtest_fa_text.h"
#include "osl/osl_time.h"
#include "testutil/fa_log_builder.h"

namespace QordexHandlers {
namespace {

using DezozuDevlib::QorGenDev;

// A sub-step that answers a chosen status and progress.
class FakeStep : public CliCmdAsyncOp {
 public:
  // The log of executed keys is held by reference, so that vector must outlive the step. OnSite
  // sees to this by removing its steps in its destructor body, before its own members are
  // destroyed.
  FakeStep(qor_status_t answer, std::vector<std::string>& ran, std::string key)
      : CliCmdAsyncOp("fake", CliOptionMap{}), m_answer(answer), m_ran(ran), m_key(std::move(key)) {}
  // Returns at once and leaves percent alone, so a step can have answered, even with a failure
  // status, and still count as running.
  qor_status_t execute(bool) override {
    m_ran.push_back(m_key);
    return m_answer;
  }
  qor_status_t print(FILE*) override { return 0; }
  bool isRunning() override { return percent < 100; }
  uint32_t getPollInterval() override { return interval; }
  // The two outputs are independent: with reportState off, s keeps whatever the caller put there,
  // as with a step that knows only its percent.
  qor_status_t getProgress(uint8_t& p, int& s) override {
    ++polls;
    if (onPoll) *onPoll = true;
    p = percent;
    if (reportState) s = state;
    return 0;
  }
  int abort() override {
    aborted = true;
    return 0;
  }

  uint8_t percent = 100;
  int state = CLI_PROGRESS_RUNNING;
  bool reportState = true;
  uint32_t interval = 0;
  int polls = 0;
  bool aborted = false;
  std::atomic<bool>* onPoll = nullptr;  // set when polled

 private:
  qor_status_t m_answer;
  std::vector<std::string>& m_ran;
  std::string m_key;
};

// The position in this list also indexes answers, percents and steps, so steps[3] is the device
// error test and steps[8] the self-test. Reordering the keys would change the meaning of every
// numbered case below.
const char* const kKeys[] = {"1_SmartAttributeTest", "2_SmartErrorTest",      "3_InternalLogsTest",
                             "4_DeviceErrorTest",    "5_SmartInfoTest",       "6_ErrorDuplicationTest",
                             "7_SmartAttribute2Test", "8_DeviceError2Test",   "9_SmartSelfTest"};

// The analysis of one drive whose sub-steps, identify data and error
// duplication are fakes.
class OnSite : public CliCmdDiagtestCustom {
 public:
  explicit OnSite(std::string model = "RQ43THT600") : CliCmdDiagtestCustom(CliOptionMap{{"devid", "PHYSICALDRIVE7"}}),
                                                      m_model(std::move(model)) {
    // A std::array without an initializer starts with indeterminate values. By default each step
    // succeeds and is finished as soon as it is asked.
    answers.fill(0);
    percents.fill(100);
  }

  // Nests the data as an array of drives with one object, which holds the list of fields. Texts go
  // under strValue and numbers under numValue, so the sector ratio cannot use the field helper.
  qor_status_t identifyItems(CliContainerItem& data) override {
    CliArrayItem drives("drive");
    CliObjectItem drive("");
    CliArrayItem fields("identify data");
    auto field = [&](const char* name, const std::string& text) {
      CliObjectItem entry("");
      entry.addStr(name, "field");
      entry.addStr(text, "strValue");
      fields.addItem(&entry);
    };
    field("Model number", m_model);
    field("Serial number", "X3ABCDEFGFJG");
    CliObjectItem ratio("");
    ratio.addStr("Logical sectors per physical sector", "field");
    ratio.addNum(3, "numValue");
    fields.addItem(&ratio);
    drive.addItem(&fields);
    drives.addItem(&drive);
    return data.addItem(&drives);
  }
  // Answers and percents are copied into the fakes here, so a test must set them before execute();
  // afterwards it changes a step through steps. Each pointer is kept twice: subSteps serves the
  // analysis, steps gives the tests typed access.
  qor_status_t createSubSteps() override {
    for (size_t i = 0; i < 9; ++i) {
      subSteps[kKeys[i]] = steps[i] = new FakeStep(answers[i], ran, kKeys[i]);
      steps[i]->percent = percents[i];
    }
    steps[8]->onPoll = selfTestPoll;
    return 0;
  }
  // The pointers come from createSubSteps(), so the list is valid only until deleteSubSteps().
  // Steps 0, 1, 2 and 6 are not waited for.
  std::vector<WaitStep> waitSteps() override {
    std::vector<WaitStep> list = {{steps[3], "Device Error test"},
                                  {steps[4], "Smart Info test"},
                                  {steps[5], "Error Dup test"},
                                  {steps[7], "Device Error test"}};
    // After a duplication the self-test is not executed, so there is nothing to wait for.
    if (!isErrorDuplicated()) list.push_back({steps[8], "Self test short test"});
    return list;
  }
  void abortSelfTest(bool) override { selfTestAborted = true; }
  qor_status_t loadLogData() override {
    logData = log.log();
    return 0;
  }
  qor_status_t readSelfTestResults() override { return 0; }
  qor_status_t readSmartAttributes() override { return 0; }
  qor_status_t readHeliumCondition() override { return 0; }
  qor_status_t readSelfTestPollingTime() override {
    selfTestPollingTime = pollingTime;
    return 0;
  }
  bool isErrorDuplicated() override { return duplicated; }
  // The index must be below 8, the size of statistics.
  qor_status_t getErrDupStatistic(uint64_t& value, unsigned index) override {
    value = statistics[index];
    return 0;
  }
  qor_status_t copyErrorEntries() override {
    errorEntries = entries;
    return 0;
  }
  qor_status_t copyTargetLbas() override {
    targetLbas = targets;
    return 0;
  }
  qor_status_t copyDiskCapacity() override { return 0; }
  qor_status_t checkFixedByRewrite() override {
    fixedByRewrite = fixed;
    return 0;
  }
  // The base works on subSteps first; nulling steps afterwards leaves no pointer to a removed
  // fake. The destructor calls this again after a test has done so, so a second call must do no
  // harm.
  qor_status_t deleteSubSteps() override {
    qor_status_t status = CliCmdDiagtestCustom::deleteSubSteps();
    steps.fill(nullptr);
    return status;
  }
  // The call has to be made here: once this destructor is done, the override can no longer be
  // reached, and the ran vector that the fakes refer to is gone.
  ~OnSite() override { deleteSubSteps(); }

  const FaCriteria& c() const { return *this; }
  // The cause code fills the top four bits, 60 to 63, of the result word.
  uint16_t cause() const { return uint16_t(getOutputResult() >> 60); }

  std::array<qor_status_t, 9> answers;
  std::array<uint8_t, 9> percents;  // progress each step reports
  std::array<FakeStep*, 9> steps{};
  std::vector<std::string> ran;
  testutil::FaLogBuilder log;
  bool duplicated = false;
  bool fixed = false;
  uint64_t statistics[8] = {};
  std::vector<QorGenDev::_extCompErr> entries;
  std::vector<uint64_t> targets;
  uint32_t pollingTime = 60;
  bool selfTestAborted = false;
  std::atomic<bool>* selfTestPoll = nullptr;

 private:
  std::string m_model;
};

// Nothing waits; the watchdog thread sleeps through the same seam, so the
// sleeper keeps no record.
void noWait(unsigned) { std::this_thread::yield(); }

class OnSiteAnalysis : public ::testing::Test {
 protected:
  // Setting a sleeper hands back the one before it. It has to be restored, or later tests in the
  // same program would run without real waits.
  void SetUp() override { previous = osl_clib_set_sleeper(noWait); }
  void TearDown() override { osl_clib_set_sleeper(previous); }
  osl_sleeper_t previous;
};

// An unsupported model ends with status 43 before any sub-step is executed. The second drive shows
// that the family name is found inside the model text and need not start it: "X-RQ43THT" still
// gives family 2.
TEST_F(OnSiteAnalysis, UnsupportedFamilies) {
  OnSite rq45("RQ45THT1200");
  EXPECT_EQ(qor_status_code(rq45.execute(false)), 43);
  EXPECT_EQ(rq45.getDriveFamily(), kFaFamilyUnsupported);
  EXPECT_TRUE(rq45.ran.empty());
  EXPECT_FALSE(rq45.isRunning());
  OnSite rq43("X-RQ43THT");
  EXPECT_EQ(rq43.execute(false), 0u);
  EXPECT_EQ(rq43.getDriveFamily(), 2u);
  EXPECT_EQ(rq43.c().serialNumber, "X3ABCDEFGFJG");
  EXPECT_EQ(rq43.ran.size(), 9u);
  OnSite rq42("RQ42THT");
  rq42.execute(false);
  EXPECT_EQ(rq42.getDriveFamily(), 1u);
}

// A failure in the second step stops the sequence there, so only two keys are logged. execute()
// itself still returns 0; the failure is told by the word, 0x2002, which then holds an error code
// and no cause in its top bits.
TEST_F(OnSiteAnalysis, FailingCollectionStepEndsTheRun) {
  OnSite drive;
  drive.answers[1] = _qor_qorlib_status(5, "qordex_diagtest", 1);
  EXPECT_EQ(drive.execute(false), 0u);
  EXPECT_EQ(drive.ran, (std::vector<std::string>{kKeys[0], kKeys[1]}));
  EXPECT_EQ(drive.getOutputResult(), 0x2002u);
  std::string text;
  faResultCategoryText(drive.getOutputResult(), text, drive.getDriveFamily());
  EXPECT_EQ(text, "SMART error collection failure");
}

// Both entries carry an error, and only the second varies between the cases. Were the first one
// used, every case would end with the same cause.
TEST_F(OnSiteAnalysis, LastDeviceErrorDecidesTheCause) {
  struct Case {
    uint8_t error;
    uint8_t lbaMode;
    uint16_t cause;
  };
  // In ATA terms 04h is an aborted command, 10h an address not found and 80h an interface CRC
  // error. 84h has both the abort and the CRC bit and gives 7, so the abort is preferred to cause
  // 5. 10h gives cause 6 only together with LBA mode 1; with mode 0 it falls through to cause 1.
  const Case kCases[] = {{0x04, 0, 7}, {0x10, 1, 6}, {0x10, 0, 1}, {0x84, 1, 7}, {0x80, 0, 5}};
  for (const Case& c : kCases) {
    OnSite drive;
    // The Feature register is not the command.
    drive.entries = {{0x25, 1, 5, 1, 0x40, 0x41, 0x25}, {0x01, 8, 100, c.lbaMode, c.error, 0x51, 0x77}};
    drive.execute(false);
    EXPECT_EQ(drive.cause(), c.cause) << int(c.error);
    if (c.cause == 7) {
      // For cause 7 the word carries the raw registers: status in bits 24 to 31, error in bits 16
      // to 23.
      EXPECT_EQ((drive.getOutputResult() >> 24) & 0xFF, 0x51u);
      EXPECT_EQ((drive.getOutputResult() >> 16) & 0xFF, c.error);
    }
    if (c.cause == 6) {
      EXPECT_EQ(drive.c().errLba, 100u);
      // The command is the last member of the entry, 77h; the first member, 01h, must not be
      // mistaken for it.
      EXPECT_EQ(drive.c().errCommand, 0x77u);
      EXPECT_EQ((drive.getOutputResult() >> 4) & 0x3F, 23u);  // CommandCode of 77h
    }
  }
}

// Status 181 from the SMART info step is a trip. With no error entries to decide the cause it
// leads to cause 3, and bit 36 of the word records the trip.
TEST_F(OnSiteAnalysis, TripWithoutErrorsIsCauseThree) {
  OnSite drive;
  drive.answers[4] = _qor_qorlib_status(181, "qordex_devinfo", 1);
  EXPECT_EQ(drive.execute(false), 0u);
  EXPECT_EQ(drive.cause(), 3u);
  EXPECT_EQ((drive.getOutputResult() >> 36) & 1, 1u);
  EXPECT_EQ(drive.ran.size(), 9u);  // a later step's failure is only recorded
}

TEST_F(OnSiteAnalysis, DuplicationOutcome) {
  struct Case {
    qor_status_t dupResult;
    bool fixed;
    uint16_t cause;
  };
  // Result 0 of the duplication step gives cause 2. With a non-zero result the rewrite decides: 4
  // if it fixed the sectors, 3 if it did not.
  for (const Case& c : {Case{0, false, 2}, Case{1, true, 4}, Case{1, false, 3}}) {
    OnSite drive;
    drive.duplicated = true;
    drive.fixed = c.fixed;
    drive.answers[5] = c.dupResult;
    drive.targets = {1000, 1001};
    drive.statistics[2] = 1;
    drive.execute(false);
    EXPECT_EQ(drive.cause(), c.cause);
    EXPECT_EQ(drive.ran.size(), 8u);  // no self-test after a duplication
  }
}

// For this family the error event comes from the log and not from the device error entries. The
// log holds the pairs 04h/03h and 40h/11h, and the later one is reported.
TEST_F(OnSiteAnalysis, ReducedLayoutReadsTheErrorLog) {
  OnSite drive("RQ41THT");
  drive.duplicated = true;
  drive.answers[5] = 1;
  drive.targets = {7};
  drive.log.part("Event log file").item("Error Log").item("first", 0x04).item("second", 0x03).item("first", 0x40).item(
      "second", 0x11);
  drive.execute(false);
  EXPECT_EQ(drive.cause(), 3u);
  EXPECT_EQ((drive.getOutputResult() >> 23) & 0x1FF, 29u);  // the last pair: 40h/11h
  EXPECT_EQ((drive.getOutputResult() >> 8) & 0xF, 4u);     // a single target LBA
  std::string text;
  // The family is passed along because the word alone does not tell which layout it was written
  // in.
  faResultCategoryText(drive.getOutputResult(), text, drive.getDriveFamily());
  EXPECT_EQ(text, "HFW or Scratch");
}

TEST_F(OnSiteAnalysis, ProgressOverTheAsynchronousSteps) {
  OnSite drive;
  drive.percents.fill(0);
  // Called directly, so the steps exist without having been executed and the progress can be
  // examined at rest.
  drive.createSubSteps();
  uint8_t percent = 0;
  // A value that is no expected state, so the check below proves that getProgress() wrote one.
  int state = -1;
  EXPECT_EQ(drive.getProgress(percent, state), 0u);
  // The four steps that are not waited for count as 100 each even though their fakes say 0; the
  // other five add nothing.
  EXPECT_EQ(percent, 44);  // 400 / 9
  EXPECT_EQ(state, CLI_PROGRESS_RUNNING);
  for (FakeStep* step : drive.steps) step->percent = 100;
  drive.getProgress(percent, state);
  // All nine steps at 100 would make 100, but the result is held at 99 for as long as the
  // sub-steps exist.
  EXPECT_EQ(percent, 99);
  EXPECT_EQ(state, CLI_PROGRESS_RUNNING);
  // A failed step counts as done; a step that reports only its percent counts it.
  for (FakeStep* step : drive.steps) step->percent = 0;
  drive.steps[3]->state = CLI_PROGRESS_FAILED;
  drive.steps[7]->reportState = false;
  drive.steps[7]->percent = 100;
  drive.getProgress(percent, state);
  // 400 for the four steps not waited for, 100 for the failed step and 100 for the one without a
  // state: 600 / 9 is 66 in whole numbers.
  EXPECT_EQ(percent, 600 / 9);
  EXPECT_EQ(drive.getPollInterval(), 0u);
  drive.deleteSubSteps();
  drive.getProgress(percent, state);
  // With the sub-steps removed the analysis counts as complete, and only now is 100 reported.
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(state, CLI_PROGRESS_COMPLETED);
}

// A clock that moves on by the time each sleep asks for.
std::atomic<int64_t> g_now{1000};
// The clock stands still until this is set (then every sleep moves it on).
std::atomic<bool> g_clockRuns{true};
// The division drops fractions: a sleep below 1000 ms does not move the clock at all. The time is
// atomic because the watchdog thread and the waiting thread both sleep through here.
void advancingSleep(unsigned milliseconds) {
  if (g_clockRuns)
    g_now += milliseconds / 1000;
  else
    std::this_thread::yield();
}

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set again for each test, since one of them stops the clock. g_now is not reset, so tests
    // measure from a start they read themselves.
    g_clockRuns = true;
    previousClock = osl_clib_set_clock([] { return g_now.load(); });
    previousSleep = osl_clib_set_sleeper(advancingSleep);
  }
  void TearDown() override {
    osl_clib_set_clock(previousClock);
    osl_clib_set_sleeper(previousSleep);
  }
  osl_clock_t previousClock;
  osl_sleeper_t previousSleep;
};

TEST_F(Watchdog, AllowsPollingTimeAndThirtySeconds) {
  OnSite drive;
  drive.setSelfTestPollingTime(121);
  int64_t start = g_now;
  // Run on the test's own thread, so no other sleeper moves the clock and the elapsed time is
  // exact: 121 s of polling time plus 30 s makes the limit 151 s.
  CliCmdDiagtestCustom::selfTestWatchdog(&drive);
  EXPECT_TRUE(drive.isSelfTestTimedOut());
  EXPECT_EQ(g_now - start, 152);  // stops once more than 151 s have passed

  OnSite unknown;
  start = g_now;
  CliCmdDiagtestCustom::selfTestWatchdog(&unknown);
  EXPECT_EQ(g_now - start, 151);  // 150 s without a polling time
}

// The declined self-test still reports 0 percent, so the wait can end only through the watchdog.
TEST_F(Watchdog, LongSelfTestIsNotReadAndDeclinedStartIsWatched) {
  OnSite drive;
  drive.pollingTime = 121;
  drive.answers[8] = _qor_qorlib_status(203, "qordex_selftest", 1);  // declined: longer than 120 s
  drive.percents[8] = 0;                                             // the drive's test never ends
  // Time passes once the wait has reached the self-test.
  g_clockRuns = false;
  // The first poll of the self-test sets the clock going. Until then both threads merely yield, so
  // waiting for the earlier steps uses up none of the 151 s.
  drive.selfTestPoll = &g_clockRuns;
  EXPECT_EQ(drive.execute(false), 0u);
  EXPECT_EQ(drive.cause(), 1u);
  EXPECT_EQ((drive.getOutputResult() >> 59) & 1, 0u);  // DstStatus
  // The declined start counts as a start: watched for 151 s, then aborted.
  EXPECT_TRUE(drive.isSelfTestTimedOut());
  EXPECT_TRUE(drive.selfTestAborted);
  // The self-test log is not read for a test this long.
  CliCmdDiagtestCustom& base = drive;
  // The qualified call passes by the empty override in OnSite and runs the real reader.
  EXPECT_EQ(base.CliCmdDiagtestCustom::readSelfTestResults(), 0u);
  EXPECT_EQ(drive.c().selfTestFailed, 0u);
}

}  // namespace
}  // namespace QordexHandlers
