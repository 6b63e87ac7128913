// The gathering tests of the on-site NTF suite on simulated drives: the
// output details (30) and the SMART error log (31) report what the checks
// before them read, choose the checks before or after the IO steps, fill the
// CSV summary, and go into their detail log files.
#include "common/diagnostics/qordex_custom_test_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/diagnostics/qordex_custom_test_checks.h"
#include "common/diagnostics/qordex_custom_test_collect.h"
#include "osl/osl_time.h"
#include "testutil/custom_test_suite.h"
#include "testutil/fixed_clock.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::details;
using qortest::libCode;
using Suite = CliCmdCustomTests;

class OnSiteSuite : public qortest::TestSuite {
 public:
  explicit OnSiteSuite(CliOptionMap options = {{"devid", "0"}})
      : TestSuite(std::move(options), CLI_SUITE_ONSITE_NTF) {}
  void setOutDir(const std::string& dir) { m_outDir = dir; }
};

// Counters 1000 hours, 41 degrees, 771 days (1 November 2024 to the clock's
// day), 77 power cycles and 150 load/unload cycles; a G-list of count.
std::string driveWith(unsigned glist, const std::string& more = "") {
  return QorTest::sataDriveJson(
      R"("serial": "Y4SATA0001", "smart_data": {"power_on_hours": 1000, "temperature": 41, "power_cycles": 77, "load_cycles": 150},
         "health": {"attributes": [{"id": 5, "raw": )" +
      std::to_string(glist) + "}]}" + more);
}

// Prepared and run on its own, as the suite runs each test.
qor_status_t runAlone(Suite::CliCustomTest& test) {
  test.prepare();
  return test.run("PHYSICALDRIVE0", false);
}

std::string report(const std::string& name, const char* header, const std::vector<std::string>& rows) {
  const std::string dashes(125, '-');
  std::string text = "\n::" + name + " ::\n" + dashes + "\n\n" + header + "\n" + dashes + "\n";
  for (const std::string& row : rows) text += row + "\n";
  return text + dashes + "\n\n";
}

std::string smartErrorLogReport(uint64_t lifetime, uint64_t loadCycles, uint64_t glist, const std::string& sense) {
  return report("Output SMART Error Log", "Field                              Value      ",
                {"Lifetime                          " + std::to_string(lifetime),
                 "Load/Unload Cycles                " + std::to_string(loadCycles),
                 "G-list                            " + std::to_string(glist),
                 "SenseCode                         " + sense});
}

// The keys of the test's result object in order, each number with its value.
struct Item {
  std::string key;
  std::string value;
  bool operator==(const Item&) const = default;
};
std::vector<Item> itemsOf(Suite::CliCustomTest& test) {
  CliObjectItem out("");
  EXPECT_EQ(test.addOutputItems(out), 0u) << test.getName();
  std::vector<Item> items;
  for (unsigned i = 0; i < out.childCount(); ++i) {
    CliItem* child = out.childAt(i);
    if (auto* number = dynamic_cast<CliNumItem*>(child)) {
      EXPECT_TRUE(number->hex) << child->getKey();
      items.push_back({child->getKey(), std::to_string(number->value)});
    } else if (auto* text = dynamic_cast<CliStrItem*>(child)) {
      items.push_back({child->getKey(), text->value});
    } else {
      items.push_back({child->getKey(), "<container>"});
    }
  }
  return items;
}

std::string csvColumn(CliCmdCustomTests& suite, const std::string& name) {
  for (const auto& [column, text] : suite.csvData().columns())
    if (column == name) return text;
  return "<none>";
}

// The first item keyed key anywhere under container.
CliItem* findDeep(CliContainerItem& container, const std::string& key) {
  for (unsigned i = 0; i < container.childCount(); ++i) {
    CliItem* child = container.childAt(i);
    if (child->getKey() == key) return child;
    if (auto* inner = dynamic_cast<CliContainerItem*>(child))
      if (CliItem* found = findDeep(*inner, key)) return found;
  }
  return nullptr;
}

class OutputTests : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  QorTest::FixedClock clock{2026, 12, 12};
  // Where a suite writes its detail files when a test names no folder.
  qortest::TempDir out;
};

// In the suite's order after the checks before the IO steps: the report,
// the result object and the four CSV columns, also in the "CSV Data" of a
// channel run.
TEST_F(OutputTests, SmartErrorLogAfterTheChecks) {
  // The CSV of a channel run reads the customer part number.
  QorTest::VirtualDrives drives(driveWith(7, R"(, "part_number": "CPN0001", "part_number_revision": "A1")"));
  OnSiteSuite suite({{"devid", "0"}, {"ch", "3"}});
  // The run writes its report, and with it test 31's file.
  suite.setOutDir(out.path());
  suite.add<Suite::CliCustomSmartDataCheck>(0u, uint8_t(0), 0u, 0u, 0u);
  suite.add<Suite::CliCustomGlist>(uint8_t(0), false);
  suite.add<Suite::CliCustomSmartCheck>(false);
  auto* log = suite.add<Suite::CliCustomSmartErrorLog>();
  ASSERT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(log->getId(), 31);
  EXPECT_EQ(log->getName(), "Output SMART Error Log");
  EXPECT_EQ(log->getTitle(), "Senselog Check");
  EXPECT_FALSE(log->getContinueOnFailure());
  EXPECT_EQ(log->getStatus(), 0u);
  EXPECT_EQ(details(*log), smartErrorLogReport(1000, 150, 7, "0Xc24f"));
  EXPECT_EQ(itemsOf(*log), (std::vector<Item>{{"Lifetime", "1000"}, {"Lul Cycle", "150"}, {"Glist", "7"}}));

  const std::pair<const char*, const char*> columns[] = {
      {"Life Time", "1000"}, {"G List", "7"}, {"LUL Cycle", "150"}, {"Max HDA Temp", "41"}};
  for (const auto& [column, value] : columns) EXPECT_EQ(csvColumn(suite, column), value) << column;
  CliRootItem root("Tarvello");
  ASSERT_EQ(suite.buildOutput(root), 0u);
  auto* csv = dynamic_cast<CliContainerItem*>(findDeep(root, "CSV Data"));
  ASSERT_NE(csv, nullptr);
  for (const auto& [column, value] : columns) {
    auto* item = dynamic_cast<CliStrItem*>(csv->findChild(column));
    ASSERT_NE(item, nullptr) << column;
    EXPECT_EQ(item->value, value) << column;
  }
}

// Identity, counters and the G-list after the IO steps, in the report and
// the result object.
TEST_F(OutputTests, DetailOutputAfterThePostChecks) {
  QorTest::VirtualDrives drives(driveWith(12));
  OnSiteSuite suite;
  suite.setOutDir(out.path());
  suite.add<Suite::CliCustomTestIdentify>();
  suite.add<Suite::CliCustomSmartDataCheck>(0u, uint8_t(0), 0u, 0u, 0u);
  suite.add<Suite::CliCustomGlist>(uint8_t(0), true);
  auto* detail = suite.add<Suite::CliCustomDetailOutput>();
  ASSERT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(detail->getId(), 30);
  EXPECT_EQ(detail->getName(), "Output details");
  EXPECT_EQ(detail->getTitle(), "Output Detail");
  EXPECT_EQ(detail->getStatus(), 0u);
  EXPECT_EQ(details(*detail), report("Output details", "Field                             Value",
                                     {"Firmware Version                  RT04A010",
                                      "Model Number                      RQ44THT800",
                                      "Serial Number                     Y4SATA0001",
                                      "Max Temperature                   41",
                                      "Elapsed Date                      771",
                                      "Power Cycles                      77",
                                      "Load/Unload Cycles                150",
                                      "G-list                            12"}));
  EXPECT_EQ(itemsOf(*detail), (std::vector<Item>{{"Fw Revision", "RT04A010"},
                                                 {"Model No", "RQ44THT800"},
                                                 {"Serial No", "Y4SATA0001"},
                                                 {"Elapse Date", "771"},
                                                 {"Max HDA Temp", "41"},
                                                 {"Power Cycle", "77"},
                                                 {"Lifetime", "1000"},
                                                 {"Lul Cycle", "150"},
                                                 {"Glist", "12"}}));
  EXPECT_EQ(csvColumn(suite, "Life Time"), "0") << "only the SMART error log fills the CSV";
}

// Each gathering test takes the G-list and SMART status checks of its side
// of the IO steps, and a later test of a kind wins: checks read on drives
// that changed between them.
TEST_F(OutputTests, EachTakesItsSideOfTheIoSteps) {
  OnSiteSuite suite;
  auto* plainGlist = suite.add<Suite::CliCustomGlist>(uint8_t(0), false);
  auto* plainStatus = suite.add<Suite::CliCustomSmartCheck>(false);
  auto* earlierData = suite.add<Suite::CliCustomSmartDataCheck>(0u, uint8_t(0), 0u, 0u, 0u);
  auto* laterData = suite.add<Suite::CliCustomSmartDataCheck>(0u, uint8_t(0), 0u, 0u, 0u);
  auto* postGlist = suite.add<Suite::CliCustomGlist>(uint8_t(0), true);
  auto* postStatus = suite.add<Suite::CliCustomSmartCheck>(true);
  auto* log = suite.add<Suite::CliCustomSmartErrorLog>();
  auto* detail = suite.add<Suite::CliCustomDetailOutput>();
  {
    QorTest::VirtualDrives before(driveWith(7));
    for (Suite::CliCustomTest* check : std::vector<Suite::CliCustomTest*>{plainGlist, plainStatus, earlierData})
      ASSERT_EQ(runAlone(*check), 0u) << check->getName();
  }
  {
    QorTest::VirtualDrives after(QorTest::sataDriveJson(
        R"("serial": "Y4SATA0001", "smart_trip": true, "smart_data": {"power_on_hours": 1010, "temperature": 45, "power_cycles": 78,
            "load_cycles": 160}, "health": {"attributes": [{"id": 5, "raw": 300}]})"));
    ASSERT_EQ(runAlone(*laterData), 0u);
    ASSERT_EQ(runAlone(*postGlist), 0u);
    ASSERT_NE(runAlone(*postStatus), 0u);
  }
  EXPECT_EQ(runAlone(*log), 0u);
  EXPECT_EQ(runAlone(*detail), 0u);
  EXPECT_EQ(details(*log), smartErrorLogReport(1010, 160, 7, "0Xc24f"));
  EXPECT_EQ(csvColumn(suite, "Max HDA Temp"), "45");
  const std::string text = details(*detail);
  EXPECT_NE(text.find("\nG-list                            300\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMax Temperature                   45\n"), std::string::npos) << text;
}

// Without sources both pass with empty texts and zero counters; a G-list
// check before the IO steps is not the post one test 30 shows.
TEST_F(OutputTests, MissingSourcesGiveZeros) {
  QorTest::VirtualDrives drives(driveWith(7));
  OnSiteSuite suite;
  suite.setOutDir(out.path());
  suite.add<Suite::CliCustomGlist>(uint8_t(0), false);
  auto* detail = suite.add<Suite::CliCustomDetailOutput>();
  auto* log = suite.add<Suite::CliCustomSmartErrorLog>();
  suite.csvData().lifeTime = 5;
  ASSERT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(itemsOf(*detail), (std::vector<Item>{{"Fw Revision", ""},
                                                 {"Model No", ""},
                                                 {"Serial No", ""},
                                                 {"Elapse Date", "0"},
                                                 {"Max HDA Temp", "0"},
                                                 {"Power Cycle", "0"},
                                                 {"Lifetime", "0"},
                                                 {"Lul Cycle", "0"},
                                                 {"Glist", "0"}}));
  EXPECT_NE(details(*detail).find("\nFirmware Version                  \n"), std::string::npos) << details(*detail);
  EXPECT_EQ(details(*log), smartErrorLogReport(0, 0, 7, ""));
  EXPECT_EQ(csvColumn(suite, "Life Time"), "0") << "a passed test 31 writes what it found";
  EXPECT_EQ(csvColumn(suite, "G List"), "7");

  Suite::CliCustomSmartErrorLog orphan(nullptr);
  EXPECT_EQ(runAlone(orphan), 0u) << "a test without a suite finds nothing";
  EXPECT_EQ(orphan.getPercent(), 100);
}

// A SMART status check that failed keeps no value: the SenseCode row is
// empty. The sense data test 31 keeps is that of the last check it read,
// here a SMART data check whose drive failed the command.
TEST_F(OutputTests, FailedChecksLeaveTheirMarks) {
  OnSiteSuite suite;
  auto* status = suite.add<Suite::CliCustomSmartCheck>(false);
  auto* data = suite.add<Suite::CliCustomSmartDataCheck>(0u, uint8_t(0), 0u, 0u, 0u);
  auto* log = suite.add<Suite::CliCustomSmartErrorLog>();
  {
    QorTest::VirtualDrives tripped(QorTest::sataDriveJson(R"("smart_trip": true)"));
    ASSERT_NE(runAlone(*status), 0u);
  }
  {
    QorTest::VirtualDrives refusing(QorTest::sasDriveJson(QorTest::checkConditionFault(0x4D, 4, 0x44, 0)));
    ASSERT_NE(runAlone(*data), 0u);
  }
  ASSERT_NE(data->getSenseCode().key, 0u);
  EXPECT_EQ(runAlone(*log), 0u);
  EXPECT_EQ(details(*log), smartErrorLogReport(0, 0, 0, ""));
  const _osl_cmd_sense_code kept = log->getSenseCode();
  EXPECT_EQ(std::vector<unsigned>({kept.key, kept.asc, kept.ascq}),
            std::vector<unsigned>({data->getSenseCode().key, data->getSenseCode().asc, data->getSenseCode().ascq}));
}

// The report of the run puts the details of tests 30 and 31 into log files
// of their own in the output folder, named by the time, each once however
// often the run is printed and its output built.
TEST_F(OutputTests, DetailLogFiles) {
  QorTest::VirtualDrives drives(driveWith(7));
  OnSiteSuite suite;
  suite.setOutDir(out.path());
  suite.add<Suite::CliCustomSmartDataCheck>(0u, uint8_t(0), 0u, 0u, 0u);
  auto* log = suite.add<Suite::CliCustomSmartErrorLog>();
  auto* detail = suite.add<Suite::CliCustomDetailOutput>();
  ASSERT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(suite.print(stdout), 0u);
  CliObjectItem built("");
  EXPECT_EQ(suite.buildOutput(built), 0u);
  const std::string stamp = "QORDEX-" + std::to_string(osl_clib_time(nullptr));
  const std::string files[] = {stamp + "-output_details.log", stamp + "-smart_data.log"};
  EXPECT_EQ(out.entries(), std::vector<std::string>(std::begin(files), std::end(files)));
  for (const auto& [file, test] : {std::pair{files[0], static_cast<Suite::CliCustomTest*>(detail)}, {files[1], log}}) {
    std::ifstream in(out.path() + "/" + file);
    std::stringstream body;
    body << in.rdbuf();
    EXPECT_EQ(body.str(), details(*test)) << file;
  }
}

}  // namespace
