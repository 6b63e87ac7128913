// Commands that ask the operator before they go on, run with a JSON or XML
// answer: the question, the warning lines around it and the countdown go to
// standard error, and standard output is the one document, whether the
// operator says yes or no.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/maintenance/qordex_selftest.h"
#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"
#include "testutil/xml_check.h"

namespace {

using qortest::ChildResult;

// A healthy SATA drive keeping the maker's internal log, small enough that
// the suites' reads are short, and whose self-tests take a minute (not the
// model's twelve hours, which the suites would poll for).
const char* const kDrive = R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "Q4QUEST001",
    "firmware": "RT04A010", "lba_count": 2000000, "internal_status_areas": [8, 12, 16],
    "health": {"self_test_outcome": {"seconds": 60}}}]})";

// A background self-test on the drive, so that starting another one asks.
void startSelfTest() {
  CliOptionMap options{{"devid", "0"}};
  QordexHandlers::CliCmdSelftestExecShort(options).execute(false);
}

TEST(StructuredQuestions, AskedOnStandardErrorBesideOneDocument) {
  const std::string runningTest = "Running new self-test will abort the old self-test.\n";
  const std::string writeWarning = "This may destroy data on the device.\n";
  qortest::TempDir outDir;
  const struct {
    std::vector<std::string> args;
    bool xml;
    std::function<void()> before;
    std::string warning;  // the line before the question
    bool countdown;       // after a yes
  } cases[] = {
      {{"selftest", "short", "0", "-j"}, false, startSelfTest, runningTest, false},
      {{"selftest", "long", "0", "-xml"}, true, startSelfTest, runningTest, false},
      {{"diagtest", "standard", "0", "-w", "-xml", "--out_dir", outDir.path()}, true, nullptr, writeWarning, true},
      {{"diagtest", "extended", "0", "-w", "-j", "--out_dir", outDir.path()}, false, nullptr, writeWarning, true},
  };
  for (const auto& c : cases) {
    for (bool yes : {true, false}) {
      std::string command = c.args[0] + " " + c.args[1] + (yes ? " answered yes" : " answered no");
      qortest::ProgramRuns runs;
      ChildResult r = runs.runWithoutWaits(c.args, kDrive, yes ? "y\n" : "n\n", c.before);
      EXPECT_EQ(r.exitCode, yes ? 0 : 64) << command << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find(c.warning + "Do you want to continue? [Y/n] "), std::string::npos) << command << "\n"
                                                                                            << r.err;
      bool counted = r.err.find("WARNING: OPERATION 'Write' MAY CAUSE DATA LOSS") != std::string::npos;
      EXPECT_EQ(counted, yes && c.countdown) << command << "\n" << r.err;
      EXPECT_EQ(r.out.find("Do you want"), std::string::npos) << command << "\n" << r.out;
      if (c.xml) {
        EXPECT_EQ(qortest::xmlWellFormedError(r.out), "") << command << "\n" << r.out;
      } else {
        rapidjson::Document document;
        EXPECT_EQ(qortest::jsonParseError(r.out, document), "") << command << "\n" << r.out;
      }
    }
  }
}

}  // namespace
