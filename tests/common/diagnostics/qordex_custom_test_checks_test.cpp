// The threshold checks of the on-site NTF suite on simulated drives: the
// SMART data check's limits, the SMART status check and the G-list check,
// each plain and after the IO steps, and the firmware table check.
#include "common/diagnostics/qordex_custom_test_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "common/diagnostics/qordex_custom_test_fwtable.h"
#include "testutil/fixed_clock.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using qortest::libCode;
using namespace QordexHandlers;
using Check = CliCmdCustomTests::CliCustomTest;

constexpr char kDrive[] = "PHYSICALDRIVE0";

// A suite the tests can fill by hand: the NTF mode is set directly in the constructor, and adopt()
// adds the checks a test wants. Tests use it where a check reports back to its suite, as the
// firmware table check does through csvData(); the other checks are built with a null suite.
class OnSiteSuite : public CliCmdCustomTests {
 public:
  explicit OnSiteSuite(int ntfMode = 1)
      : CliCmdCustomTests(CLI_SUITE_ONSITE_NTF, suiteName(CLI_SUITE_ONSITE_NTF), CliOptionMap{{"devid", "0"}}) {
    m_ntfMode = ntfMode;
  }
  // Takes ownership.
  template <class Test>
  Test* adopt(Test* test) {
    // The suite owns the check from here on. The returned pointer is for asking the check about
    // its result and must not be deleted or used after the suite is gone.
    addTest(test);
    return test;
  }
};

// An empty string means the check wrote no report, which several tests expect after a failure.
std::string details(Check& test) {
  std::stringstream out;
  test.copyDetails(out);
  return out.str();
}

// The test's result object (the children of its titled object).
std::unique_ptr<CliObjectItem> items(Check& test) {
  auto object = std::make_unique<CliObjectItem>("");
  // A status other than 0 fails the calling test, so this helper suits prepared checks. The test
  // of unprepared checks calls addOutputItems itself, because there it expects an error.
  EXPECT_EQ(test.addOutputItems(*object), 0u) << test.getName();
  return object;
}

std::string textOf(CliContainerItem& object, const std::string& key) {
  auto* item = dynamic_cast<CliStrItem*>(object.findChild(key));
  return item ? item->value : "<none>";
}

// The expectation doesn't end the test, so a missing number still needs a return value: all bits
// set, which matches none of the figures expected here.
uint64_t numberOf(CliContainerItem& object, const std::string& key) {
  auto* item = dynamic_cast<CliNumItem*>(object.findChild(key));
  EXPECT_NE(item, nullptr) << key;
  return item ? item->value : ~0ull;
}

// Prepared and run on its own, as the suite runs each test.
qor_status_t runAlone(Check& test) {
  // Without this call run() returns at once with status 2 and asks the drive nothing;
  // UnpreparedChecksDoNothing covers that case.
  test.prepare();
  return test.run(kDrive, false);
}

// The clock stands still at 12 December 2026 because one of the counters is an age in days. With
// the real date the expected 771 would grow by one each day: 730 days to 1 November 2026, then 41
// more.
class ThresholdChecks : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  QorTest::FixedClock clock{2026, 12, 12};
};

// Counters 1000 hours, 41 degrees, 771 days (1 November 2024 to the clock's
// day), 77 power cycles and 150 load/unload cycles.
constexpr char kFigures[] = R"("serial": "Y4SATA0001", "smart_data": {"power_on_hours": 1000, "temperature": 41,
                                 "power_cycles": 77, "load_cycles": 150})";

TEST_F(ThresholdChecks, SmartDataLimits) {
  // A limit fails when its counter is greater than it, and 0 switches it off. With 77 power cycles
  // a limit of 77 passes, 76 fails and 0 passes. The limit fields stand in the order of the
  // constructor's arguments, and one failing limit is enough for code 197, however many are in the
  // failing list.
  struct Case {
    const char* name;
    uint32_t lt;
    uint8_t mt;
    uint32_t ed;
    uint32_t pc;
    uint32_t lulc;
    int code;
    std::vector<std::string> failing;
  } cases[] = {
      {"limits off", 0, 0, 0, 0, 0, 0, {}},
      {"equal to every counter", 1000, 41, 771, 77, 150, 0, {}},
      {"one above", 1000, 41, 771, 76, 150, 197, {"pclimit"}},
      {"two above", 999, 41, 770, 0, 0, 197, {"ltlimit", "edlimit"}},
      {"temperature above", 0, 40, 0, 0, 0, 197, {"mtlimit"}},
  };
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(kFigures));
  for (const Case& c : cases) {
    CliCmdCustomTests::CliCustomSmartDataCheck check(nullptr, c.lt, c.mt, c.ed, c.pc, c.lulc);
    EXPECT_EQ(libCode(runAlone(check)), c.code) << c.name;
    // The values come back by reference in the order hours, temperature, days, power cycles, load
    // cycles. They are the same in each case, since the limits affect the verdict and not the
    // counters.
    uint64_t v[5] = {};
    check.getSmartValues(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(std::vector<uint64_t>(v, v + 5), (std::vector<uint64_t>{1000, 41, 771, 77, 150})) << c.name;
    const std::string report = details(check);
    auto data = items(check);
    auto* smart = dynamic_cast<CliContainerItem*>(data->findChild("smart data"));
    ASSERT_NE(smart, nullptr) << c.name;
    // All five limits are looked for in each case, so one that is switched off must still appear
    // in both outputs, with a pass.
    for (const char* key : {"ltlimit", "mtlimit", "edlimit", "pclimit", "lulclimit"}) {
      bool fails = std::find(c.failing.begin(), c.failing.end(), key) != c.failing.end();
      auto* limit = dynamic_cast<CliContainerItem*>(smart->findChild(key));
      ASSERT_NE(limit, nullptr) << c.name << key;
      EXPECT_EQ(textOf(*limit, "Result"), fails ? "FAIL" : "PASS") << c.name << " " << key;
      // The newline in front and the blank behind tie the match to a key that starts a row, so the
      // same letters elsewhere in the report don't count.
      size_t row = report.find(std::string("\n") + key + " ");
      ASSERT_NE(row, std::string::npos) << report;
      // row is the position of the newline before the key, so the text starts at row + 1 and ends
      // before the next newline. With newlines at 10 and 30 it takes 19 characters, 11 to 29.
      std::string line = report.substr(row + 1, report.find('\n', row + 1) - row - 1);
      // Both verdicts have four letters, so the last four characters of the row are enough. The
      // report writes "Fail" and "Pass" where the tree has capitals.
      EXPECT_EQ(line.substr(line.size() - 4), fails ? "Fail" : "Pass") << c.name << ": " << line;
    }
  }
}

// The report and the output tree in their shapes: rows, then the limits in
// the output's own order, each with its result, value and threshold.
TEST_F(ThresholdChecks, SmartDataReportAndTree) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(kFigures));
  // One limit is exceeded and one is kept, so both verdicts show up in a single report: 77 power
  // cycles against 76, and 150 load cycles against 200. The other three limits are off.
  CliCmdCustomTests::CliCustomSmartDataCheck check(nullptr, 0, 0, 0, 76, 200);
  EXPECT_EQ(libCode(runAlone(check)), 197);
  char pc[128], lulc[128];
  // The limit column ends at character 34 in both rows: 7 letters, 7 blanks and a width of 20
  // here, 9 letters, 7 blanks and a width of 18 for lulclimit. A key of another length needs its
  // width adjusted the same way.
  std::snprintf(pc, sizeof pc, "pclimit       %20u        %20llu      %20s\n", 76u, 77ull, "Fail");
  std::snprintf(lulc, sizeof lulc, "lulclimit       %18u        %20llu      %20s\n", 200u, 150ull, "Pass");
  const std::string report = details(check);
  // rfind with position 0 can match at the very start and nowhere else, so this checks that the
  // report begins with the heading.
  EXPECT_EQ(report.rfind("\n::SMART data check ::\n" + std::string(125, '-') + "\n\n", 0), 0u) << report;
  EXPECT_NE(report.find(pc), std::string::npos) << report;
  EXPECT_NE(report.find(lulc), std::string::npos) << report;
  auto data = items(check);
  auto* smart = dynamic_cast<CliContainerItem*>(data->findChild("smart data"));
  ASSERT_NE(smart, nullptr);
  std::vector<std::string> order;
  // Read by index and not by key, because the order of the children is what is being checked.
  for (unsigned i = 0; i < smart->childCount(); ++i) order.push_back(smart->childAt(i)->getKey());
  EXPECT_EQ(order, (std::vector<std::string>{"lulclimit", "edlimit", "pclimit", "mtlimit", "ltlimit"}));
  auto* pclimit = dynamic_cast<CliContainerItem*>(smart->findChild("pclimit"));
  // "Value" is the drive's counter and "Threshold" the configured limit; swapping the two would
  // show here as 76 and 77.
  EXPECT_EQ(numberOf(*pclimit, "Value"), 77u);
  EXPECT_EQ(numberOf(*pclimit, "Threshold"), 76u);
}

// The temperature limit is a byte and meets only the counter's low byte;
// the report shows the whole counter.
TEST_F(ThresholdChecks, TemperatureLimitUsesTheLowByte) {
  // 0x125 is 293 and its low byte 0x25 is 37. Against a limit of 40 the check passes on 37, while
  // the whole counter would exceed it.
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("serial": "Y4SATA0001", "smart_data": {"temperature": "0x125"})"));
  CliCmdCustomTests::CliCustomSmartDataCheck check(nullptr, 0, 40, 0, 0, 0);
  EXPECT_EQ(runAlone(check), 0u);
  char row[128];
  // The row carries 293 next to a limit of 40 and still says "Pass", so the verdict can't be
  // worked out again from the printed figures.
  std::snprintf(row, sizeof row, "mtlimit       %20u        %20llu      %20s\n", 40u, 0x125ull, "Pass");
  EXPECT_NE(details(check).find(row), std::string::npos) << details(check);
}

// A drive that does not answer: its status, zero counters, every limit
// "PASS" in the tree and no report.
TEST_F(ThresholdChecks, SmartDataOfADriveThatFails) {
  // 176 is 0xB0, the ATA SMART command, so the drive fails the request for the counters
  // themselves. The limits of 1 lie below each of the figures and would all fail if those were
  // read.
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(std::string(kFigures) + R"(,
      "faults": [{"type": "ata_error", "ata_command": 176, "error": 4}])"));
  CliCmdCustomTests::CliCustomSmartDataCheck check(nullptr, 1, 1, 1, 1, 1);
  EXPECT_NE(runAlone(check), 0u);
  // 197 is kept for an exceeded limit. A drive that can't be read has to be told apart from one
  // that is worn.
  EXPECT_NE(libCode(check.getStatus()), 197);
  // Starting from 9 shows that the call really writes zeros and doesn't just leave the variables
  // alone.
  uint64_t v[5] = {9, 9, 9, 9, 9};
  check.getSmartValues(v[0], v[1], v[2], v[3], v[4]);
  EXPECT_EQ(std::vector<uint64_t>(v, v + 5), std::vector<uint64_t>(5, 0));
  EXPECT_EQ(details(check), "");
  auto data = items(check);
  auto* smart = dynamic_cast<CliContainerItem*>(data->findChild("smart data"));
  ASSERT_NE(smart, nullptr);
  // Asserted before the loop, which would otherwise pass without checking anything on an empty
  // object.
  ASSERT_EQ(smart->childCount(), 5u);
  for (unsigned i = 0; i < smart->childCount(); ++i)
    EXPECT_EQ(textOf(*static_cast<CliContainerItem*>(smart->childAt(i)), "Result"), "PASS") << i;
}

TEST_F(ThresholdChecks, GlistAgainstItsThreshold) {
  // As with the SMART limits, 0 switches the check off and an equal count passes. The threshold is
  // a byte but the count is compared whole: the low byte of 300 is 44, which would pass against
  // 50, yet the case expects 197.
  struct Case {
    const char* name;
    unsigned count;
    uint8_t threshold;
    bool post;
    int code;
    const char* verdict;
    const char* status;
  } cases[] = {
      {"threshold off", 300, 0, false, 0, "Passed", "PASS"},
      {"equal", 50, 50, false, 0, "Passed", "PASS"},
      {"over", 300, 50, false, 197, "Exceed Threshold", "FAIL"},
      {"over, after the IO steps", 300, 50, true, 197, "Exceed Threshold", "FAIL"},
  };
  for (const Case& c : cases) {
    // Attribute 5 is the SMART count of reallocated sectors, where a SATA drive's G-list figure
    // comes from. A new drive is built per case because the count is part of its description.
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("health": {"attributes": [{"id": 5, "raw": )" +
                                                         std::to_string(c.count) + "}]}"));
    CliCmdCustomTests::CliCustomGlist check(nullptr, c.threshold, c.post);
    // The flag for the run after the IO steps changes the id, name and title; the comparison with
    // the threshold is the same for both.
    EXPECT_EQ(check.getId(), c.post ? 24 : 23);
    EXPECT_EQ(check.getName(), c.post ? "Post G-List check" : "G-List check");
    EXPECT_EQ(check.getTitle(), c.post ? "Post glist check" : "G list check");
    EXPECT_EQ(check.isPost(), c.post);
    EXPECT_EQ(libCode(runAlone(check)), c.code) << c.name;
    EXPECT_EQ(check.getGlistCount(), c.count) << c.name;
    const std::string report = details(check);
    // The heading is built from getName(), so the check after the IO steps prints its own "Post"
    // heading.
    EXPECT_EQ(report.rfind("\n::" + check.getName() + " Data::\n", 0), 0u) << report;
    EXPECT_NE(report.find(std::string("G-list Check Result       : ") + c.verdict + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("G-list Threshold          : " + std::to_string(c.threshold) + "\n"), std::string::npos);
    EXPECT_NE(report.find("G-list Value              : " + std::to_string(c.count) + "\n"), std::string::npos);
    auto data = items(check);
    // The same verdict has two wordings: "PASS" or "FAIL" in the tree, "Passed" or "Exceed
    // Threshold" in the report. An exceeded threshold still gives a full report and all three
    // items.
    EXPECT_EQ(textOf(*data, "G list check status"), c.status) << c.name;
    EXPECT_EQ(numberOf(*data, "G list threshold"), c.threshold);
    EXPECT_EQ(numberOf(*data, "G list value"), c.count);
  }
}

// Reallocated blocks of a SAS drive are its grown list: the one entry it
// ships with and two more.
TEST_F(ThresholdChecks, GlistOfSasDrive) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(
      R"("defects": [{"lba": 10, "reallocated": true}, {"lba": 20, "reallocated": true}])"));
  // The threshold of 2 makes the shipped entry matter: 3 is over it, while the two added blocks
  // alone would equal it and pass.
  CliCmdCustomTests::CliCustomGlist check(nullptr, 2, false);
  EXPECT_EQ(libCode(runAlone(check)), 197);
  EXPECT_EQ(check.getGlistCount(), 3u);
}

TEST_F(ThresholdChecks, GlistOfADriveThatFails) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("faults": [{"type": "ata_error", "ata_command": 176, "error": 4}])"));
  CliCmdCustomTests::CliCustomGlist check(nullptr, 50, false);
  EXPECT_NE(runAlone(check), 0u);
  EXPECT_EQ(details(check), "");
  auto data = items(check);
  // With no count read, the status is "FAIL" and the value is left out of the tree. This differs
  // from the SMART data check, which lists its limits as "PASS" when the drive fails.
  EXPECT_EQ(textOf(*data, "G list check status"), "FAIL");
  EXPECT_EQ(data->findChild("G list value"), nullptr);
}

TEST_F(ThresholdChecks, SmartStatus) {
  // value is what the output tree shows and kept is what getStatusValue() returns afterwards. They
  // differ for a tripped drive: the tree still shows the value that was read, while the getter
  // gives an empty string.
  struct Case {
    const char* name;
    const char* drive;
    bool post;
    int code;
    const char* result;
    const char* value;
    const char* kept;
  } cases[] = {
      {"healthy", "", false, 0, "PASS", "0Xc24f", "0Xc24f"},
      {"healthy, after the IO steps", "", true, 0, "PASS", "0Xc24f", "0Xc24f"},
      {"tripped", R"("smart_trip": true)", false, 181, "FAIL", "0X2cf4", ""},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(c.drive));
    CliCmdCustomTests::CliCustomSmartCheck check(nullptr, c.post);
    EXPECT_EQ(check.getId(), c.post ? 26 : 25);
    EXPECT_EQ(check.getName(), c.post ? "Post SMART status check" : "SMART status check");
    EXPECT_EQ(check.getTitle(), c.post ? "Post smart status check" : "Smart status check");
    EXPECT_EQ(libCode(runAlone(check)), c.code) << c.name;
    EXPECT_EQ(check.getStatusValue(), c.kept) << c.name;
    auto data = items(check);
    EXPECT_EQ(textOf(*data, "Smart status check"), c.result) << c.name;
    EXPECT_EQ(textOf(*data, "Smart Value"), c.value) << c.name;
    const std::string report = details(check);
    // A tripped drive leaves its result in the tree and the status but writes no report, so there
    // is no text to compare.
    if (c.code != 0) {
      EXPECT_EQ(report, "") << c.name;
      continue;
    }
    // The whole report is compared, rulers and blank lines included, so any change to its layout
    // has to be made here too.
    EXPECT_EQ(report, "\n::" + check.getName() + " Data::\n" + std::string(125, '-') +
                          "\nSmart Status Check Result       : Passed\nSmart Status Check Value        : " + c.value +
                          "\n" + std::string(125, '-') + "\n\n");
  }
}

// A check the suite did not prepare returns its status at once and builds
// nothing.
TEST_F(ThresholdChecks, UnpreparedChecksDoNothing) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  // One check of each kind, held through the common base class and deliberately not given to
  // runAlone, which would prepare them.
  std::unique_ptr<Check> checks[] = {
      std::make_unique<CliCmdCustomTests::CliCustomSmartDataCheck>(nullptr, 0, 0, 0, 0, 0),
      std::make_unique<CliCmdCustomTests::CliCustomSmartCheck>(nullptr, false),
      std::make_unique<CliCmdCustomTests::CliCustomGlist>(nullptr, 0, true),
      std::make_unique<CliCmdCustomTests::CliCustomTestFWTableCheck>(nullptr, "RQ44THT800"),
  };
  for (auto& check : checks) {
    EXPECT_EQ(libCode(check->run(kDrive, false)), 2) << check->getName();
    // The percentage reaches 100 even though nothing was done, so it tells that run() has returned
    // and not that the check took place.
    EXPECT_EQ(check->getPercent(), 100);
    CliObjectItem none("");
    // The output call refuses with the same code 2 as run(), so a caller can't mistake an
    // unprepared check for one with an empty result.
    EXPECT_EQ(libCode(check->addOutputItems(none)), 2) << check->getName();
    EXPECT_TRUE(drives.commands(0).empty()) << check->getName();
  }
}

// The drive must be one of the models (blanks or commas between them), named
// whole and in the same case. A drive that reports no model is none of them.
TEST_F(ThresholdChecks, FirmwareTableModel) {
  // The near misses go in both directions because a plain text search would let one through:
  // "RQ44THT800" is found inside "RQ44THT8000", although that is another model.
  struct Case {
    const char* name;
    const char* driveModel;
    const char* models;
    bool passes;
  } cases[] = {
      {"the model", "RQ44THT800", "RQ44THT800", true},
      {"second of two", "RQ44THT800", "RQ45TKT1200 RQ44THT800", true},
      // The surface write's form of the same table: models paired with
      // revisions and file names by their place in comma lists.
      {"second of a comma list", "RQ44THT800", "RQ45TKT1200,RQ44THT800", true},
      {"a prefix in a comma list", "RQ44THT800", "RQ44THT80,RQ45TKT1200", false},
      {"a prefix of the model", "RQ44THT800", "RQ44THT80", false},
      {"a longer model", "RQ44THT800", "RQ44THT8000", false},
      {"no model configured", "RQ44THT800", "", false},
      {"another case", "RQ44THT800", "rq44tht800", false},
      {"drive without a model", "", "RQ44THT800", false},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(std::string(R"("model": ")") + c.driveModel + "\""));
    // A real suite is needed here, since the check records its verdict in the suite's CSV data as
    // well as in its own status.
    OnSiteSuite suite;
    auto* check = suite.adopt(new CliCmdCustomTests::CliCustomTestFWTableCheck(&suite, c.models));
    EXPECT_EQ(check->getId(), 40);
    // 207 stands for any mismatch; an empty model list and a drive without a model give the same
    // code as a wrong model.
    EXPECT_EQ(libCode(runAlone(*check)), c.passes ? 0 : 207) << c.name;
    EXPECT_EQ(suite.csvData().hddTest, c.passes ? "PASS" : "FAIL") << c.name;
    // Unlike a tripped SMART status check, a mismatch still writes its report, with "Fail" in it.
    EXPECT_EQ(details(*check), std::string(56, '-') + "\n FW Table Check test status            : " +
                                   (c.passes ? "Pass" : "Fail") + "\n" + std::string(56, '-') + "\n\n")
        << c.name;
    EXPECT_EQ(textOf(*items(*check), "status"), c.passes ? "PASS" : "FAIL") << c.name;
  }
}

// In the suite, as the on-site run puts them: the firmware table check
// first; a mismatch stops the run and marks the CSV.
TEST_F(ThresholdChecks, FirmwareTableCheckFirstInTheSuite) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  OnSiteSuite suite;
  auto* table = suite.adopt(new CliCmdCustomTests::CliCustomTestFWTableCheck(&suite, "RQ44THT80"));
  // Its threshold is off, so the G-list check would have nothing to object to; the failure of the
  // run comes from the table check.
  auto* glist = suite.adopt(new CliCmdCustomTests::CliCustomGlist(&suite, 0, false));
  // The suite runs the checks in the order they were added and returns the status of the one that
  // failed, so the table check has to be adopted first for the run to stop before the others.
  EXPECT_EQ(libCode(suite.execute(false)), 207);
  EXPECT_EQ(libCode(table->getStatus()), 207);
  // A check whose run() was called would stand at 100 even when unprepared, so 0 shows that the
  // suite did not call it.
  EXPECT_EQ(glist->getPercent(), 0) << "not run after the failure";
  EXPECT_EQ(suite.csvData().hddTest, "FAIL");
}

}  // namespace
