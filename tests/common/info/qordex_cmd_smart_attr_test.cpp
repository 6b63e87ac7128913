// The smart attr command: the customer mode's recorded values and
// thresholds, the attribute items and their thresholds, the plain table, and
// whole runs on the simulated drives.
#include "common/info/qordex_cmd_smart_attr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_smart.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using DezozuDevlib::_QorSmartAttr;
using DezozuDevlib::_QorSmartAttrThreshold;
using qortest::ChildResult;
using qortest::libCode;
using qortest::OnScriptedDev;
using QordexCmdlib::QorDexSmartAttr;
using QordexCmdlib::QorDexSmartAttrThresh;
using QordexHandlers::CliCmdSmartAttr;

// Smart attr whose two queries answer the attributes and thresholds the
// test sets.
class ScriptedSmartAttr : public CliCmdSmartAttr {
 public:
  explicit ScriptedSmartAttr(CliOptionMap options) : CliCmdSmartAttr(options) {}

  std::vector<_QorSmartAttr> attributes;
  std::vector<_QorSmartAttrThreshold> thresholds;

 protected:
  QorDexSmartAttr* newAttrQuery(const std::string& deviceId) override {
    auto* query = new OnScriptedDev<QorDexSmartAttr>(deviceId, "", 0u);
    query->useScriptedDevice().attributes = attributes;
    return query;
  }
  QorDexSmartAttrThresh* newThreshQuery(const std::string& deviceId) override {
    auto* query = new OnScriptedDev<QorDexSmartAttrThresh>(deviceId, "", 0u);
    query->useScriptedDevice().thresholds = thresholds;
    return query;
  }
};

const std::vector<_QorSmartAttr> kAttributes = {
    {0, "Unused slot", 0, 0, 0, 0},
    {5, "Re-allocated Sector Count", 0x33, 100, 99, 0x100000007ull},  // above 32 bits
    {23, "Helium Condition Lower", 0x23, 100, 90, 0},
    {24, "Helium Condition Upper", 0x23, 100, 80, 0},
    {197, "Current Pending Sector Count", 0x22, 100, 100, 3},
    {198, "Off-line Uncorrectable", 0x08, 100, 100, 4},
    {9, "Power-On Hours", 0x32, 80, 80, 70001},
};
const std::vector<_QorSmartAttrThreshold> kThresholds = {
    {5, "", 10}, {23, "", 50}, {24, "", 40}, {197, "", 0}, {198, "", 0},
};

class SmartAttr : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
};

// Customer mode records the raw values of 5, 197 and 198 and the worst
// values of 23 and 24 (the low 32 bits), and the thresholds of 23 and 24;
// nothing else, and nothing at all without it.
TEST_F(SmartAttr, CustomerModeRecordsWhatTheAnalysisReadsBack) {
  ScriptedSmartAttr customer(CliOptionMap{{"devid", "0"}, {"kelmora", ""}});
  customer.attributes = kAttributes;
  customer.thresholds = kThresholds;
  ASSERT_EQ(customer.execute(true), 0u);
  struct Case {
    uint32_t id;
    int valueCode;
    uint32_t value;
    int thresholdCode;
    uint32_t threshold;
  };
  const Case cases[] = {
      {5, 0, 7, 35, 0},     {197, 0, 3, 35, 0},  {198, 0, 4, 35, 0}, {23, 0, 90, 0, 50},
      {24, 0, 80, 0, 40},   {9, 35, 0, 35, 0},   {300, 35, 0, 7, 0}, {256, 35, 0, 7, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 12345;
    EXPECT_EQ(libCode(customer.getAttributeValue(c.id, value)), c.valueCode) << c.id;
    EXPECT_EQ(value, c.valueCode == 0 ? c.value : 12345u) << c.id;
    uint32_t threshold = 12345;
    EXPECT_EQ(libCode(customer.getAttributeThreshold(c.id, threshold)), c.thresholdCode) << c.id;
    EXPECT_EQ(threshold, c.thresholdCode == 0 ? c.threshold : 12345u) << c.id;
  }

  ScriptedSmartAttr plain(CliOptionMap{{"devid", "0"}});
  plain.attributes = kAttributes;
  plain.thresholds = kThresholds;
  ASSERT_EQ(plain.execute(true), 0u);
  uint32_t value = 0;
  EXPECT_EQ(libCode(plain.getAttributeValue(5, value)), 35);
  EXPECT_EQ(libCode(plain.getAttributeThreshold(23, value)), 35);
}

// An empty threshold list fails customer mode after the values were
// recorded; the thresholds are not.
TEST_F(SmartAttr, CustomerModeWithoutThresholds) {
  ScriptedSmartAttr customer(CliOptionMap{{"devid", "0"}, {"km", ""}});
  customer.attributes = kAttributes;
  EXPECT_EQ(libCode(customer.execute(true)), 1);
  uint32_t value = 0;
  EXPECT_EQ(libCode(customer.getAttributeValue(197, value)), 0);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(libCode(customer.getAttributeThreshold(23, value)), 35);
}

// Id 0 is never shown; an attribute the threshold list does not name has no
// threshold item and no row in the plain table.
TEST_F(SmartAttr, ItemsAndPlainTable) {
  ScriptedSmartAttr attr(CliOptionMap{{"devid", "0"}});
  attr.attributes = kAttributes;
  attr.thresholds = kThresholds;
  ASSERT_EQ(attr.execute(true), 0u);
  const auto* drives = static_cast<const CliContainerItem*>(attr.tree().findChild("drive"));
  ASSERT_NE(drives, nullptr);
  const auto* items = static_cast<const CliContainerItem*>(
      static_cast<const CliContainerItem*>(drives->childAt(0))->findChild("SMART attributes"));
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->childCount(), 6u);
  const auto* first = static_cast<const CliContainerItem*>(items->childAt(0));
  EXPECT_EQ(static_cast<const CliStrItem*>(first->findChild("Id"))->value, "0x05");
  EXPECT_EQ(static_cast<const CliNumItem*>(first->findChild("Raw value"))->value, 0x100000007ull);
  EXPECT_EQ(static_cast<const CliNumItem*>(first->findChild("Threshold Value"))->value, 10u);
  const auto* hours = static_cast<const CliContainerItem*>(items->childAt(5));
  EXPECT_EQ(hours->findChild("Threshold Value"), nullptr);

  std::string out = QorTest::printedBy([&](FILE* f) { attr.print(f); });
  char header[256];
  std::snprintf(header, sizeof header, "::SMART attributes for PHYSICALDRIVE0::\n\n%-6s%-48s%-12s%-16s%-12s%-17s%-17s\n",
                "ID", "NAME", "FLAG", "RAW VALUE", "VALUE", "WORST VALUE", "THRESHOLD VALUE");
  EXPECT_EQ(out.substr(0, std::strlen(header)), header) << out;
  char row[256];
  std::snprintf(row, sizeof row, "%-6s%-48s%-12s%-16s%-12s%-17s%-17s\n", "0x05", "Re-allocated Sector Count",
                "51 [0x33]", "4294967303 [0x100000007]", "100 [0x64]", "99 [0x63]", "10 [0xA]");
  EXPECT_NE(out.find(row), std::string::npos) << out;
  EXPECT_EQ(out.find("Power-On Hours"), std::string::npos) << out;

  ScriptedSmartAttr bare(CliOptionMap{{"devid", "0"}});
  bare.attributes = kAttributes;
  ASSERT_EQ(bare.execute(true), 0u);
  EXPECT_NE(QorTest::printedBy([&](FILE* f) { bare.print(f); }).find("-\nNot available\n-"), std::string::npos);
}

// A handler made by the failure analysis checks the parser file itself:
// 35, and no query runs.
TEST_F(SmartAttr, MissingParserFile) {
  ScriptedSmartAttr attr(CliOptionMap{{"devid", "0"}, {"parse_file", " /nonexistent/parser.json "}});
  attr.attributes = kAttributes;
  qortest::CapturedStream err;
  applog_set_console(nullptr, err.file());
  EXPECT_EQ(libCode(attr.execute(true)), 35);
  applog_set_console(nullptr, nullptr);
  EXPECT_EQ(err.text(), "Argument parsing failed [parse_file: '/nonexistent/parser.json']\n");
  EXPECT_EQ(attr.tree().childCount(), 0u);
}

class SmartAttrRuns : public ::testing::Test {
 protected:
  qortest::ProgramRuns runs;
};

TEST_F(SmartAttrRuns, SimulatedDrives) {
  ChildResult plain = runs.run({"smart", "attr", "0"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.out.find("0x05  Re-allocated Sector Count"), std::string::npos) << plain.out;

  ChildResult json = runs.run({"smart", "attr", "0", "-j"});
  EXPECT_EQ(json.exitCode, 0);
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  EXPECT_GT(document["Tarvello"]["drive"][0]["smart_attributes"].Size(), 0u) << json.out;

  ChildResult sas = runs.run({"smart", "attr", "2", "-j"});
  EXPECT_EQ(sas.exitCode, 83) << sas.out << sas.err;
  EXPECT_EQ(qortest::jsonParseError(sas.out, document), "") << sas.out;

  // The command line's own check of the file comes first.
  ChildResult missing = runs.run({"smart", "attr", "0", "-pf", "/nonexistent/parser.json"});
  EXPECT_EQ(missing.exitCode, 16) << missing.out << missing.err;
  EXPECT_NE(missing.err.find("Argument parsing failed [-pf]"), std::string::npos) << missing.err;
}

// A parser file nested a million levels (2 MB) would end a recursive parse
// on its stack: it is refused as the malformed file it is, and the console
// and the run's log name it and say where and why. So is a file that names
// no entry for the drive.
TEST_F(SmartAttrRuns, RefusedParserFileIsNamedWithWhy) {
  const std::string file = runs.currentPath() + "/deep.json";
  std::ofstream(file) << std::string(1000000, '[');
  ChildResult r = runs.run({"smart", "attr", "0", "-pf", file});
  EXPECT_EQ(r.exitCode, 27) << r.out << r.err;
  EXPECT_NE(r.err.find("QORERR27: File parsing error\n'" + file + "': offset 128: nested deeper than 128 levels\n"),
            std::string::npos)
      << r.err;
  const std::string log = runs.applicationLog();
  EXPECT_NE(log.find("Error: SMART parser file " + file + " cannot be parsed: offset 128: nested deeper than 128 levels\n"),
            std::string::npos)
      << log;

  const std::string other = runs.currentPath() + "/other.json";
  std::ofstream(other) << R"({"devices": [{"model": "^XX", "parser_index": "0"}], "parsers": [{}]})";
  ChildResult none = runs.run({"smart", "attr", "0", "-pf", other});
  EXPECT_EQ(none.exitCode, 27) << none.err;
  EXPECT_NE(none.err.find("'" + other + "': no entry of \"devices\" for model \"RQ44THT800\" firmware \"RT04A010\"\n"),
            std::string::npos)
      << none.err;
}

}  // namespace
