// The suite runner with tests of its own: verdicts and skip rules, the chain
// of tests skipped after a failure, weighted progress, abort between tests,
// and the plain reports.
#include "common/diagnostics/qordex_custom_tests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace {

using qortest::libCode;
using QordexHandlers::CliCmdCustomTests;

// A test that answers a chosen status; during() runs inside the run.
class FakeTest : public CliCmdCustomTests::CliCustomTest {
 public:
  FakeTest(CliCmdCustomTests* owner, int id, int answerCode, bool cont, std::function<void(FakeTest&)> during = {})
      : CliCustomTest(owner, id, QordexHandlers::custom_test_info(id).name, QordexHandlers::custom_test_info(id).weight,
                      cont),
        m_answer(answerCode == 0 ? 0 : QOR_LIB_STATUS(answerCode)),
        m_during(std::move(during)) {}
  qor_status_t run(const std::string&, bool interactive) override {
    m_interactive = interactive;
    ran = true;
    m_percent = 0;
    if (m_during) m_during(*this);
    m_details << "details of " << m_name << "\n";
    m_status = m_answer;
    m_percent = 100;
    return m_status;
  }
  std::string getTitle() override { return "Fake"; }
  void setPercent(uint8_t percent) { m_percent = percent; }

  bool ran = false;

 private:
  qor_status_t m_answer;
  std::function<void(FakeTest&)> m_during;
};

class FakeSuite : public CliCmdCustomTests {
 public:
  explicit FakeSuite(CliOptionMap options, int kind = QordexHandlers::CLI_SUITE_QUICK)
      : CliCmdCustomTests(kind, suiteName(kind), options) {}
  FakeTest* add(int id, int answerCode, bool cont, std::function<void(FakeTest&)> during = {}) {
    auto* test = new FakeTest(this, id, answerCode, cont, std::move(during));
    addTest(test);
    return test;
  }
  void addTestForTest(CliCustomTest* test) { addTest(test); }
};

class SuiteRunner : public ::testing::Test {
 protected:
  void SetUp() override { applog_set_console(console.file(), errors.file()); }
  void TearDown() override { applog_set_console(nullptr, nullptr); }

  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
  qortest::CapturedStream console;
  qortest::CapturedStream errors;
  CliOptionMap options{{"devid", "0"}};
};

struct Expect {
  const char* message;  // empty: not skipped
  int code;             // the test's status code after the run
  bool ran;
};

void expectTests(FakeSuite& suite, const std::vector<Expect>& expected) {
  auto tests = suite.getTests();
  ASSERT_EQ(tests.size(), expected.size());
  for (size_t i = 0; i < tests.size(); ++i) {
    SCOPED_TRACE(tests[i]->getName());
    EXPECT_EQ(tests[i]->getMessage(), expected[i].message);
    EXPECT_EQ(libCode(tests[i]->getStatus()), expected[i].code);
    EXPECT_EQ(static_cast<FakeTest*>(tests[i])->ran, expected[i].ran);
  }
}

// Feature unsupported skips only the listed ids; restricted commands and
// missing log pages always skip; write tests need the write permission; the
// result is the first failure.
TEST_F(SuiteRunner, VerdictsAndSkips) {
  FakeSuite suite(options);
  suite.add(4, 83, true);
  suite.add(9, 83, true);
  suite.add(2, 200, true);
  suite.add(3, 201, true);
  suite.add(11, 0, true);
  suite.add(13, 0, true);
  suite.add(1, 5, true);
  suite.add(6, 0, true);
  EXPECT_EQ(libCode(suite.execute(true)), 83);
  expectTests(suite, {{"Skipped (Feature not supported)", 0, true},
                      {"", 83, true},
                      {"Skipped (Command restricted on SMR drives)", 0, true},
                      {"Skipped (Requested log page not available)", 0, true},
                      {"Skipped ('write' test is not selected)", 0, false},
                      {"Skipped ('write' test is not selected)", 0, false},
                      {"", 5, true},
                      {"", 0, true}});
  std::string text = console.text();
  EXPECT_NE(text.find("Sequential read test                     - Failed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Random write test                        - Skipped ('write' test is not selected)\n"),
            std::string::npos);
  uint8_t percent = 0;
  int state = 0;
  EXPECT_EQ(suite.getProgress(percent, state), 0u);
  EXPECT_EQ(state, CLI_PROGRESS_FAILED);
}

// A failure of a test that does not continue skips the tests after it up to
// the next one that does, without console lines; the chain stays broken.
TEST_F(SuiteRunner, FailureChain) {
  FakeSuite suite(options);
  suite.add(7, 1, false);
  suite.add(8, 0, false);
  suite.add(9, 0, false);
  suite.add(1, 0, true);
  suite.add(10, 0, false);
  suite.add(2, 3, true);
  EXPECT_EQ(libCode(suite.execute(true)), 1);
  const char* skipped = "Skipped (Due to 'Error-duplication test' failure)";
  expectTests(suite, {{"", 1, true}, {skipped, 0, false}, {skipped, 0, false}, {"", 0, true}, {skipped, 0, false},
                      {"", 3, true}});
  std::string text = console.text();
  EXPECT_EQ(text.find("Start-stop unit test"), std::string::npos) << text;
  EXPECT_NE(text.find("\n                             Quick Diagnostic Tests\n" + std::string(81, '#') + "\n"),
            std::string::npos)
      << text;
}

// Weighted progress: Quick weights 2, 2, 2, 1, 7, 2, 7 (23).
TEST_F(SuiteRunner, Progress) {
  FakeSuite suite(options);
  std::vector<int> seen;
  auto look = [&](uint8_t percentOfTest) {
    return [&, percentOfTest](FakeTest& test) {
      test.setPercent(percentOfTest);
      uint8_t percent = 0;
      int state = 9;
      suite.getProgress(percent, state);
      EXPECT_EQ(state, CLI_PROGRESS_RUNNING);
      seen.push_back(percent);
    };
  };
  for (int id : {1, 2, 3}) suite.add(id, 0, true);
  suite.add(4, 0, true, look(50));
  suite.add(5, 0, true);
  suite.add(6, 0, true);
  suite.add(7, 0, true, look(100));
  EXPECT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(seen, (std::vector<int>{28, 99}));
  uint8_t percent = 1;
  int state = 9;
  suite.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_COMPLETED);
  EXPECT_FALSE(suite.isRunning());
  EXPECT_EQ(console.text(), "") << "no console lines for a drive of a parallel run";
}

// An abort between two tests ends the run: later tests do not run and keep
// status 0 without a message; the progress reads aborted. The report keeps
// the test that ended, and has no summary that would pass the others.
TEST_F(SuiteRunner, AbortBetweenTests) {
  CliOptionMap json = options;
  json["json"] = "1";
  FakeSuite suite(json);
  suite.add(1, 0, true, [&](FakeTest&) { suite.abort(); });
  FakeTest* later = suite.add(2, 0, true);
  EXPECT_EQ(suite.execute(false), 0u);
  EXPECT_FALSE(later->ran);
  EXPECT_EQ(later->getStatus(), 0u);
  EXPECT_EQ(later->getMessage(), "");
  const std::string log = qortest::readFile(suite.runLogPath());
  EXPECT_NE(log.find("details of Identify data collection\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(later->getName()), std::string::npos) << log;
  EXPECT_EQ(log.find("Tests Summary"), std::string::npos) << log;
  uint8_t percent = 9;
  int state = 0;
  suite.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_ABORTED);
  EXPECT_EQ(percent, 0);
  EXPECT_FALSE(suite.isRunning());
}

TEST_F(SuiteRunner, EmptyListAndFailedPrepare) {
  FakeSuite empty(options, QordexHandlers::CLI_SUITE_NTF);
  EXPECT_EQ(libCode(empty.execute(true)), 25);
  EXPECT_NE(console.text().find("Invalid argument. No NTF test is selected.\n"), std::string::npos);
  EXPECT_EQ(empty.print(stdout), 0u) << "nothing to print";

  struct Refusing : FakeTest {
    using FakeTest::FakeTest;
    qor_status_t prepare() override { return m_status = QOR_LIB_STATUS(35); }
  };
  FakeSuite suite(options);
  FakeTest* first = suite.add(1, 0, true);
  suite.addTestForTest(new Refusing(&suite, 6, 0, true));
  EXPECT_EQ(libCode(suite.execute(true)), 35);
  EXPECT_FALSE(first->ran) << "no test runs after a failed preparation";
}

// The plain reports, written while the suite runs (into the run log when a
// structured form is asked for): drive block, header, a box per test (a
// long name whole, its closing star three blanks on), the skip reason or
// the details and failure text, and the summary.
TEST_F(SuiteRunner, PlainReports) {
  CliOptionMap json = options;
  json["json"] = "1";
  FakeSuite suite(json);
  suite.add(1, 0, true);
  suite.add(17, 0, true);
  suite.add(11, 0, true);
  suite.add(3, 1, true);
  ASSERT_EQ(libCode(suite.execute(false)), 1);
  ASSERT_FALSE(suite.runLogPath().empty());
  std::string text = qortest::readFile(suite.runLogPath());
  const std::string stars(49, '*');
  const char* expectedPieces[] = {
      "HDD drive information [PHYSICALDRIVE0]\n",
      "Model Number                                            : RQ44THT800\n",
      "                                    Quick Diagnostic Test Output\n",
      "*Sequential write read compare test   *\n",
      "Skipped ('write' test is not selected)\n\n",
      "details of Smart error collection\n\n",
      "QORERR1: Command completed with an error\n",
      "Identify data collection                 : PASS\n",
      "Random write test                        : SKIP\n",
      "Smart error collection                   : FAIL\n",
      "                   *   FAIL   *\n",
  };
  for (const char* piece : expectedPieces) EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  EXPECT_NE(text.find(stars + "\n*    Identify data collection  *\n" + stars + "\n"), std::string::npos) << text;
}

}  // namespace
