// The log-page tests (35-39) and the SMART attribute detail test (34) of
// the on-site NTF suite on simulated drives: the counts and items they
// report, the SAS drive that has none of the SATA logs, a log the directory
// does not list, a failed directory read and a drive that cannot be opened.
#include "common/diagnostics/qordex_custom_test_logpages.h"

#include <gtest/gtest.h>

#include <string>

#include "common/diagnostics/qordex_custom_test_collect.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

namespace {

using qortest::libCode;
using namespace QordexHandlers;
using Suite = CliCmdCustomTests;

class NtfSuite : public CliCmdCustomTests {
 public:
  NtfSuite() : CliCmdCustomTests(CLI_SUITE_ONSITE_NTF, "On-Site NTF", CliOptionMap{{"devid", "0"}}) {}
  template <class Test>
  Test* add() {
    auto* test = new Test(this);
    addTest(test);
    return test;
  }
  // The five log-page tests in the suite's order.
  void addLogPageTests() {
    add<Suite::CliCustomTestReadStreamError>();
    add<Suite::CliCustomTestWriteStreamError>();
    add<Suite::CliCustomTestDeviceStatistics>();
    add<Suite::CliCustomTestPendingDefects>();
    add<Suite::CliCustomTestHDATemperatureHistory>();
  }
  Suite::CliCustomTest& test(int id) {
    for (CliCustomTest* t : getTests())
      if (t->getId() == id) return *t;
    throw std::out_of_range("no test " + std::to_string(id));
  }
};

std::string details(Suite::CliCustomTest& test) {
  std::stringstream out;
  test.copyDetails(out);
  return out.str();
}

// The children of the test's titled object (none: code 2).
qor_status_t outputOf(Suite::CliCustomTest& test, CliObjectItem& into) { return test.addOutputItems(into); }

uint64_t numberIn(CliContainerItem& object, const std::string& key) {
  auto* item = dynamic_cast<CliNumItem*>(object.findChild(key));
  EXPECT_NE(item, nullptr) << key;
  return item != nullptr ? item->value : ~0ull;
}

class LogPageTests : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

TEST_F(LogPageTests, SataDriveReportsEveryLog) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(
      R"("defects": [{"lba": 100}, {"lba": 300}], "stream_errors": {"write": 3}, "temperature_history": [30, 31, -128])"));
  NtfSuite suite;
  suite.addLogPageTests();
  ASSERT_EQ(suite.execute(false), 0u);
  const std::string dashes(33, '-');

  struct Count {
    int id;
    const char* label;
    uint64_t count;
  };
  for (const Count& c : {Count{35, "Read Stream Error Count", 0}, Count{36, "Write Stream Error Count", 3},
                         Count{38, "Descriptor Count", 2}}) {
    Suite::CliCustomTest& test = suite.test(c.id);
    EXPECT_EQ(test.getStatus(), 0u) << c.id;
    EXPECT_TRUE(test.getContinueOnFailure()) << c.id << ": set again in the on-site NTF suite";
    EXPECT_EQ(details(test), dashes + "\n" + c.label + " : " + std::to_string(c.count) + "\n" + dashes + "\n");
    CliObjectItem out("");
    ASSERT_EQ(outputOf(test, out), 0u) << c.id;
    EXPECT_EQ(numberIn(out, c.label), c.count);
    EXPECT_TRUE(static_cast<CliNumItem*>(out.findChild(c.label))->hex);
  }

  std::string history = details(suite.test(39));
  EXPECT_EQ(history.rfind(std::string(104, '-') + "\n\n==== HDA Temperature History Table SCT2 ====\n", 0), 0u)
      << history;
  EXPECT_NE(history.find("\n" + std::string(105, '-') + "\n\n"), std::string::npos) << history;
  CliObjectItem historyOut("");
  ASSERT_EQ(outputOf(suite.test(39), historyOut), 0u);
  auto* samples = dynamic_cast<CliArrayItem*>(historyOut.findChild("HDA Temperature History Table SCT2"));
  ASSERT_NE(samples, nullptr);
  ASSERT_GT(samples->childCount(), 0u);
  auto* first = dynamic_cast<CliContainerItem*>(samples->childAt(0));
  ASSERT_NE(first, nullptr);
  auto* field = dynamic_cast<CliStrItem*>(first->findChild("field"));
  auto* text = dynamic_cast<CliStrItem*>(first->findChild("Strvalue"));
  ASSERT_TRUE(field && text);
  char line[600];
  std::snprintf(line, sizeof line, "%-30s= %s\n", field->value.c_str(), text->value.c_str());
  EXPECT_NE(history.find(line), std::string::npos) << "each item's line: " << line;

  std::string statistics = details(suite.test(37));
  EXPECT_EQ(statistics.rfind("\n::General Statistics PHYSICALDRIVE0::\n" + std::string(104, '-') + "\n", 0), 0u)
      << statistics;
  CliObjectItem statisticsOut("");
  ASSERT_EQ(outputOf(suite.test(37), statisticsOut), 0u);
  auto* list = dynamic_cast<CliArrayItem*>(statisticsOut.findChild("Statistics"));
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->childCount(), 0u);
  auto* entry = dynamic_cast<CliContainerItem*>(list->childAt(0));
  ASSERT_NE(entry, nullptr);
  auto* id = dynamic_cast<CliStrItem*>(entry->findChild("id"));
  auto* name = dynamic_cast<CliStrItem*>(entry->findChild("field"));
  ASSERT_TRUE(id && name);
  EXPECT_EQ(id->value.size(), 10u) << "0x and eight digits";
  const uint64_t value = numberIn(*entry, "value");
  std::string upperId = "0x" + id->value.substr(2);
  for (char& c : upperId) c = char(std::toupper(static_cast<unsigned char>(c)));
  upperId[1] = 'x';
  char named[300];
  std::snprintf(named, sizeof named, "%s [%s]", name->value.c_str(), upperId.c_str());
  std::snprintf(line, sizeof line, "%-85s: %llu (0x%llX)\n", named, (unsigned long long)value,
                (unsigned long long)value);
  EXPECT_NE(statistics.find(line), std::string::npos) << line << statistics;
}

// A SAS drive keeps none of the SATA logs: 35, 36, 38 and 39 are skipped
// without a result object, the device statistics run.
TEST_F(LogPageTests, SasDriveRunsOnlyTheStatistics) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  NtfSuite suite;
  suite.addLogPageTests();
  EXPECT_EQ(suite.execute(false), 0u);
  for (int id : {35, 36, 38, 39}) {
    Suite::CliCustomTest& test = suite.test(id);
    EXPECT_EQ(test.getMessage(), "Skipped (Feature not supported)") << id;
    EXPECT_EQ(details(test), "") << id;
    CliObjectItem out("");
    EXPECT_EQ(libCode(outputOf(test, out)), 2) << id << ": no result object";
    EXPECT_EQ(libCode(test.run("PHYSICALDRIVE0", false)), 83) << id << ": the word the runner turns into the skip";
  }
  EXPECT_EQ(suite.test(37).getStatus(), 0u);
  EXPECT_EQ(suite.test(37).getMessage(), "");
  CliObjectItem out("");
  ASSERT_EQ(outputOf(suite.test(37), out), 0u);
  auto* list = dynamic_cast<CliArrayItem*>(out.findChild("Statistics"));
  ASSERT_NE(list, nullptr);
  EXPECT_GT(list->childCount(), 0u);
}

// A log the directory lists no page of is skipped: no report, but a result
// object with the count 0.
TEST_F(LogPageTests, UnlistedLogIsSkippedWithCountZero) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("absent_logs": [12], "defects": [{"lba": 100}])"));
  NtfSuite suite;
  auto* pending = suite.add<Suite::CliCustomTestPendingDefects>();
  auto* writes = suite.add<Suite::CliCustomTestWriteStreamError>();
  EXPECT_EQ(suite.execute(false), 0u);
  EXPECT_EQ(pending->getMessage(), "Skipped (Requested log page not available)");
  EXPECT_EQ(details(*pending), "");
  CliObjectItem out("");
  ASSERT_EQ(outputOf(*pending, out), 0u);
  EXPECT_EQ(numberIn(out, "Descriptor Count"), 0u);
  EXPECT_EQ(writes->getStatus(), 0u) << "the next test still runs";
  EXPECT_EQ(libCode(pending->run("PHYSICALDRIVE0", false)), 201) << "the word the runner turns into the skip";
}

// The directory read fails (also when asked once more after the abort):
// the drive's error is the status, the result object still written with the
// count 0, and a later test of the family still runs although the suite
// stops others after a failure.
TEST_F(LogPageTests, FailedDirectoryReadIsTheStatus) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("faults": [{"type": "ata_error", "ata_command": "0x2F",
      "times": 2, "status": "0x51", "error": "0x04"}])"));
  NtfSuite suite;
  auto* writes = suite.add<Suite::CliCustomTestWriteStreamError>();
  auto* reads = suite.add<Suite::CliCustomTestReadStreamError>();
  EXPECT_NE(suite.execute(false), 0u);
  EXPECT_NE(writes->getStatus(), 0u);
  EXPECT_EQ(details(*writes), "");
  CliObjectItem out("");
  ASSERT_EQ(outputOf(*writes, out), 0u);
  EXPECT_EQ(numberIn(out, "Write Stream Error Count"), 0u);
  EXPECT_EQ(reads->getStatus(), 0u);
  EXPECT_EQ(reads->getMessage(), "");
}

// A drive that cannot be opened: the command's constructor throws, and
// its status word is the test's.
TEST_F(LogPageTests, DriveThatCannotBeOpened) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  NtfSuite suite;
  suite.addLogPageTests();
  ASSERT_EQ(suite.execute(false), 0u);
  for (int id : {35, 37, 38, 39}) {
    Suite::CliCustomTest& test = suite.test(id);
    const qor_status_t status = test.run("PHYSICALDRIVE7", false);
    EXPECT_NE(status, 0u) << id;
    EXPECT_NE(libCode(status), 83) << id << ": the drive is SATA";
    EXPECT_EQ(test.getPercent(), 100) << id;
  }
}

// Test 34 on a SATA drive lists the attributes with thresholds under its
// own title; on a SAS drive the attribute command fails and the object
// holds an empty array.
TEST_F(LogPageTests, SmartAttributeDetail) {
  {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson());
    NtfSuite suite;
    auto* detail = suite.add<Suite::CliCustomTestSmartAttr>();
    ASSERT_EQ(suite.execute(false), 0u);
    EXPECT_TRUE(detail->getContinueOnFailure());
    EXPECT_NE(details(*detail).find("::SMART attributes for PHYSICALDRIVE0::"), std::string::npos);
    EXPECT_NE(details(*detail).find("0x09  "), std::string::npos) << details(*detail);
    CliObjectItem out("");
    ASSERT_EQ(outputOf(*detail, out), 0u);
    auto* data = dynamic_cast<CliArrayItem*>(out.findChild("SMART data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->childCount(), 3u);
  }
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  NtfSuite suite;
  auto* detail = suite.add<Suite::CliCustomTestSmartAttr>();
  suite.execute(false);
  EXPECT_EQ(detail->getMessage(), "Skipped (Feature not supported)");
  EXPECT_EQ(details(*detail), "");
  CliObjectItem out("");
  ASSERT_EQ(outputOf(*detail, out), 0u);
  auto* data = dynamic_cast<CliArrayItem*>(out.findChild("SMART data"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->childCount(), 0u);
  EXPECT_EQ(libCode(detail->run("PHYSICALDRIVE0", false)), 83) << "the library's word for no attributes";
}

}  // namespace
