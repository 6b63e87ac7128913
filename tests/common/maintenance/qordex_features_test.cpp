// The feature and cache commands: feature names and value texts, reading
// all features (the throttle thresholds only in the result tree handed to
// callers, a failed read shown in place of its row), the cache tables, a
// feature change replayed from a configuration file, and whole runs on
// simulated drives, one of them a SAS drive whose write cache is fixed on.
#include "common/maintenance/qordex_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "common/qordex_tree_read.h"
#include "testutil/conf_text.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

#define QOR_STATUS_UNIT "qordex_features"

namespace {

using namespace QordexHandlers;
using qortest::ChildResult;
using qortest::libCode;

TEST(FeatureNames, ExactNamesOnly) {
  const struct {
    const char* text;
    int code;
    uint32_t id;
  } cases[] = {{"all", 0, 0},   {"wcache", 0, 1}, {"pstate", 0, 9},  {"mt1", 0, 31},
               {"mt2", 0, 32},  {"ALL", 35, 0},   {"Wcache", 35, 0}, {"wcache ", 35, 0}};
  for (const auto& c : cases) {
    qortest::CapturedStream err;
    applog_set_console(nullptr, err.file());
    uint32_t id = 99;
    EXPECT_EQ(libCode(features_name_to_id(c.text, id)), c.code) << c.text;
    applog_set_console(nullptr, nullptr);
    EXPECT_EQ(id, c.id) << c.text;
    std::string expected = c.code == 0 ? ""
                                       : std::string("Argument parsing failed [feature: '") + c.text +
                                             "']\nfeature takes: one of wcache, rcache, smart, sec, enhsec, pstate, "
                                             "ssc, all\n";
    EXPECT_EQ(err.text(), expected) << c.text;
  }
}

// Decimal digits only, within what the feature takes; a refusal names the
// range and the feature.
TEST(FeatureSetValue, DecimalDigitsWithinTheFeaturesRange) {
  const struct {
    const char* text;
    bool accepted;
    uint32_t value;
  } cases[] = {{"007", true, 7},       {"0", true, 0},       {"01", true, 1},          {"4294967295", true, 0xFFFFFFFF},
               {"00", false, 0},       {"+7", false, 0},     {"7 ", false, 0},         {" 7", false, 0},
               {"4294967296", false, 0}, {"0x7", false, 0},  {"", false, 0},           {"12345678901", false, 0}};
  for (const auto& c : cases) {
    CliOptionMap options{{"devid", "0"}, {"value", c.text}};
    CliCmdFeatureSet set(options);
    uint32_t value = 12345;
    qortest::CapturedStream err;
    applog_set_console(nullptr, err.file());
    qor_status_t status = set.parseValue(uint32_t(DezozuDevlib::QOR_FEATURE_THROTTLE_TEMPS), value);
    applog_set_console(nullptr, nullptr);
    EXPECT_EQ(status == 0, c.accepted) << "'" << c.text << "'";
    if (c.accepted) {
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_NE(err.text().find("Argument parsing failed [value"), std::string::npos) << c.text;
    }
  }
  const struct {
    DezozuDevlib::_QorDevFeatureId id;
    const char* text;
    const char* takes;  // nullptr: taken
  } kRanges[] = {
      {DezozuDevlib::QOR_FEATURE_WRITE_CACHE, "1", nullptr},
      {DezozuDevlib::QOR_FEATURE_WRITE_CACHE, "2", "value takes: 0 to 1 for feature wcache\n"},
      {DezozuDevlib::QOR_FEATURE_POWER_STATE, "2", nullptr},
      {DezozuDevlib::QOR_FEATURE_POWER_STATE, "3", "value takes: 0 to 2 for feature pstate\n"},
      {DezozuDevlib::QOR_FEATURE_SMART, "7", nullptr},  // not changeable: the library's refusal
  };
  for (const auto& c : kRanges) {
    CliOptionMap options{{"devid", "0"}, {"value", c.text}};
    CliCmdFeatureSet set(options);
    uint32_t value = 0;
    qortest::CapturedStream err;
    applog_set_console(nullptr, err.file());
    qor_status_t status = set.parseValue(uint32_t(c.id), value);
    applog_set_console(nullptr, nullptr);
    EXPECT_EQ(libCode(status), c.takes == nullptr ? 0 : 35) << c.id << " " << c.text;
    if (c.takes != nullptr) {
      EXPECT_EQ(err.text(), std::string("Argument parsing failed [value: '") + c.text + "']\n" + c.takes);
    }
  }
}

// Opens the drive list for the test's own failures.
class FeatureGetProbe : public CliCmdFeatureGet {
 public:
  using CliCmdFeatureGet::CliCmdFeatureGet;
  using CliCmdFeatureStatus::queryFeature;
  std::vector<CliDriveFeatures>& list() { return m_drives; }
};

std::vector<std::string> namesOf(const CliDriveFeatures& drive) {
  std::vector<std::string> names;
  for (const CliFeatureValue& f : drive.features) names.push_back(f.name);
  return names;
}

class Features : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{"builtin"};
};

// "all" reads the seven visible features and the two throttle thresholds;
// the printed forms leave the thresholds out, the callers' tree keeps them.
TEST_F(Features, GetAllOnOneDrive) {
  CliOptionMap options{{"devid", "0"}, {"feature", "all"}};
  FeatureGetProbe get(options);
  ASSERT_EQ(get.execute(false), 0u);
  ASSERT_EQ(get.drives().size(), 1u);
  EXPECT_EQ(namesOf(get.drives()[0]),
            (std::vector<std::string>{"wcache", "rcache", "smart", "sec", "enhsec", "pstate", "ssc", "mt1", "mt2"}));

  std::string plain = QorTest::printedBy([&](FILE* f) { EXPECT_EQ(get.print(f), 0u); });
  char row[160];
  std::snprintf(row, sizeof row, "%-20s%-40s%-12s%s\n", "sec", "Security", "No", "NA");
  EXPECT_NE(plain.find(row), std::string::npos) << plain;
  std::snprintf(row, sizeof row, "%-20s%-40s%-12s%s\n", "wcache", "Write cache", "Yes", "Yes");
  EXPECT_NE(plain.find(row), std::string::npos) << plain;
  EXPECT_EQ(plain.find("mt1"), std::string::npos) << plain;

  CliRootItem tree("Tarvello");
  ASSERT_EQ(get.buildOutput(tree), 0u);
  const CliContainerItem* features = tree_find_array(tree_object_at(tree_find_array(&tree, "drive"), 0), "Feature");
  ASSERT_NE(features, nullptr);
  EXPECT_EQ(features->childCount(), 9u);
  const CliContainerItem* pstate = tree_object_at(features, 5);
  EXPECT_EQ(tree_text(pstate, "id"), "pstate");
  ASSERT_NE(tree_find_num(pstate, "max"), nullptr) << "details for a run without a console";
  EXPECT_EQ(tree_find_num(pstate, "max")->value, 2u);

  // A failed read prints its status text in the SUPPORTED column and sits
  // under "Errors" in the tree.
  get.list()[0].features[2].status = QOR_LIB_STATUS(113);
  char text[256];
  qor_get_status_msg(QOR_LIB_STATUS(113), text, sizeof text);
  plain = QorTest::printedBy([&](FILE* f) { get.print(f); });
  char failedRow[400];
  std::snprintf(failedRow, sizeof failedRow, "%-20s%-40s%-12s\n", "smart", "SMART", text);
  EXPECT_NE(plain.find(failedRow), std::string::npos) << plain;
  CliRootItem failed("Tarvello");
  ASSERT_EQ(get.buildOutput(failed), 0u);
  const CliContainerItem* drive = tree_object_at(tree_find_array(&failed, "drive"), 0);
  EXPECT_EQ(tree_text(tree_find_object(drive, "Errors"), "smart"), text);
  EXPECT_EQ(tree_find_array(drive, "Feature")->childCount(), 8u);
}

// Reads of one drive under ids that differ only in form share one entry.
TEST_F(Features, OneEntryPerDrive) {
  CliOptionMap options{{"devid", "0"}, {"feature", "all"}};
  FeatureGetProbe get(options);
  EXPECT_EQ(get.queryFeature("0", "wcache", false, 1), 0u);
  EXPECT_EQ(get.queryFeature("physicalDrive0", "rcache", false, 2), 0u);
  EXPECT_EQ(get.queryFeature("PHYSICALDRIVE2", "rcache", false, 2), 0u);
  ASSERT_EQ(get.drives().size(), 2u);
  EXPECT_EQ(namesOf(get.drives()[0]), (std::vector<std::string>{"wcache", "rcache"}));
}

// One throttle threshold alone: read, but nothing of it printed.
TEST_F(Features, ThrottleAloneOnlyInTheTree) {
  CliOptionMap options{{"devid", "0"}, {"feature", "mt1"}};
  CliCmdFeatureGet get(options);
  ASSERT_EQ(get.execute(true), 0u);
  std::string plain = QorTest::printedBy([&](FILE* f) { get.print(f); });
  char heading[160];
  std::snprintf(heading, sizeof heading, "\n%-20s%-40s%-12s%s\n", "FEATURE-ID", "DESCRIPTION", "SUPPORTED",
                "VALUE/ENABLED");
  EXPECT_EQ(plain, "Feature status on 'PHYSICALDRIVE0'::\n" + std::string(heading) + std::string(85, '-') + "\n\n");
}

// Two forms of one drive's id share one entry; "all" becomes the cache table.
TEST_F(Features, CacheStatusTables) {
  CliOptionMap all{{"devid", "all"}};
  CliCmdCacheStatus every(all);
  ASSERT_EQ(every.execute(true), 0u);
  EXPECT_EQ(every.drives().size(), 4u);
  std::string table = QorTest::printedBy([&](FILE* f) { every.print(f); });
  EXPECT_EQ(qortest::head(table, "Feature status of 'cache' (Device cache)\n"),
            "Feature status of 'cache' (Device cache)\n");
  char row[80];
  std::snprintf(row, sizeof row, "%-18s%-15s%s\n", "PHYSICALDRIVE3", "Enabled", "Enabled");
  EXPECT_NE(table.find(row), std::string::npos) << table;

  CliOptionMap one{{"devid", "2"}};
  CliCmdCacheStatus single(one);
  ASSERT_EQ(single.execute(true), 0u);
  ASSERT_EQ(single.drives().size(), 1u);
  EXPECT_EQ(namesOf(single.drives()[0]), (std::vector<std::string>{"wcache", "rcache"}));
  table = QorTest::printedBy([&](FILE* f) { single.print(f); });
  EXPECT_EQ(qortest::head(table, "Feature status on 'PHYSICALDRIVE2'::\n"), "Feature status on 'PHYSICALDRIVE2'::\n");
}

// The configuration names the feature and its value as feature get's JSON
// shows them; a value too wide for a feature is refused whole, not cut down
// to its low 32 bits.
TEST_F(Features, SetFromConfiguration) {
  const std::string drive = R"({"Tarvello": {"drive": [{"physical_drive": "0", "feature": [%s]}]}})";
  auto conf = [&](const char* feature) {
    char text[256];
    std::snprintf(text, sizeof text, drive.c_str(), feature);
    return std::string(text);
  };
  CliOptionMap options{{"devid", "0"}};
  CliCmdFeatureSet off(options);
  ASSERT_EQ(qortest::applyConfText(off, conf(R"({"id": "wcache", "enabled": false})")), 0u);
  EXPECT_EQ(off.getOption("feature", "feature", ""), "wcache");
  EXPECT_EQ(off.getOption("value", "value", ""), "0");
  ASSERT_EQ(off.execute(true), 0u);
  std::string printed = QorTest::printedBy([&](FILE* f) { off.print(f); });
  EXPECT_EQ(printed, "\nPHYSICALDRIVE0: Disable device feature 'Write cache' command completed successfully.\n\n");

  CliCmdFeatureSet wide(options);
  ASSERT_EQ(qortest::applyConfText(wide, conf(R"({"id": "wcache", "value": 4294967297})")), 0u);
  EXPECT_EQ(wide.getOption("value", "value", ""), "4294967297");
  EXPECT_EQ(libCode(wide.execute(true)), 35);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { wide.print(f); }), "");

  for (const char* bad : {R"("wcache")", R"({"id": "wcache"})", R"({"id": "wcache", "enabled": "yes"})"}) {
    CliCmdFeatureSet refused(options);
    EXPECT_EQ(libCode(qortest::applyConfText(refused, conf(bad))), 30) << bad;
    EXPECT_EQ(libCode(refused.getStatus()), 30) << bad;
  }
}

constexpr char kFixedWriteCacheOn[] = R"("fixed_mode_bits": [{"page": 8, "byte": 2, "bit": 2, "value": 1}])";
constexpr char kNoWriteCache[] = R"("fixed_mode_bits": [{"page": 8, "byte": 2, "bit": 2, "value": 0}])";

TEST(FeatureRuns, ListGetAndSet) {
  qortest::ProgramRuns runs;
  runs.passSleeps();  // the pause after a change of power state
  ChildResult list = runs.run({"feature", "list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out.find("mt1"), std::string::npos) << list.out;
  const std::string note =
      "\nNote: Minimum and Maximum are boundary values; however device may support only subset of this specified "
      "range.\n\n";
  // The note follows the last row.
  EXPECT_NE(list.out.find("Yes\n" + note), std::string::npos) << list.out;
  // The power states a drive takes.
  char pstateRow[160];
  std::snprintf(pstateRow, sizeof pstateRow, "%-20s%-40s%-30s%-10s%-8u%-8u%s\n", "pstate", "Power management",
                "Power state", "Numeric", 0u, 2u, "Yes");
  EXPECT_NE(list.out.find(pstateRow), std::string::npos) << list.out;

  ChildResult json = runs.run({"feature", "get", "2", "all", "-j"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  EXPECT_EQ(document["Tarvello"]["drive"][0]["feature"].Size(), 7u);

  ChildResult unknown = runs.run({"feature", "get", "0", "Wcache", "-j"});
  EXPECT_EQ(unknown.exitCode, 35) << unknown.out;
  EXPECT_EQ(qortest::jsonParseError(unknown.out, document), "") << unknown.out;

  // A value or name a parameter does not take is named with what it takes.
  const std::string wcacheTwo = "Argument parsing failed [value: '2']\nvalue takes: 0 to 1 for feature wcache\n";
  const std::string pstateThree = "Argument parsing failed [value: '3']\nvalue takes: 0 to 2 for feature pstate\n";
  const std::string allTaken =
      "Argument parsing failed [feature: 'all']\nfeature takes: one of wcache, rcache, smart, sec, enhsec, pstate, "
      "ssc\n";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* success;  // the success line, or null when there is none
    std::string says = "";  // on standard error
  } sets[] = {
      {{"feature", "set", "0", "pstate", "32"}, 35, nullptr},
      {{"feature", "set", "0", "pstate", "3"}, 35, nullptr, pstateThree},
      {{"feature", "set", "0", "wcache", "2"}, 35, nullptr, wcacheTwo},
      {{"feature", "set", "0", "pstate", "1"}, 0, "PHYSICALDRIVE0: Change device feature 'Power management'"},
      {{"feature", "set", "0", "smart", "1"}, 118, nullptr},
      {{"feature", "set", "0", "all", "1"}, 35, nullptr, allTaken},
      {{"feature", "set", "0", "wcache", "01"}, 0, "PHYSICALDRIVE0: Enable device feature 'Write cache'"},
      {{"cache", "enable", "0", "Write"}, 35, nullptr},
      {{"cache", "disable", "2", "read"}, 0, "PHYSICALDRIVE2: Disable read cache command completed successfully."},
      {{"cache", "flush", "3"}, 0, "PHYSICALDRIVE3: Flush cache command completed successfully."},
  };
  for (const auto& c : sets) {
    ChildResult r = runs.run(c.args);
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << line << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << line << r.err;
    if (c.success != nullptr)
      EXPECT_NE(r.out.find(c.success), std::string::npos) << line << r.out;
    else
      EXPECT_EQ(r.out.find("successfully."), std::string::npos) << line << r.out;
  }
}

// A write cache fixed on cannot be switched off: the drive layer's refusal
// ends the run with 118. A drive with no write cache has none to flush.
TEST(FeatureRuns, FixedWriteCache) {
  qortest::ProgramRuns runs;
  ChildResult fixed = runs.run({"cache", "disable", "0", "write"}, QorTest::sasDriveJson(kFixedWriteCacheOn));
  EXPECT_EQ(fixed.exitCode, 118) << fixed.out << fixed.err;
  EXPECT_EQ(fixed.out.find("successfully."), std::string::npos) << fixed.out;
  ChildResult kept = runs.run({"cache", "enable", "0", "write"}, QorTest::sasDriveJson(kFixedWriteCacheOn));
  EXPECT_EQ(kept.exitCode, 0) << kept.out << kept.err;

  ChildResult flush = runs.run({"cache", "flush", "0"}, QorTest::sasDriveJson(kNoWriteCache));
  EXPECT_EQ(flush.exitCode, 83) << flush.out << flush.err;
  EXPECT_EQ(flush.out.find("successfully."), std::string::npos) << flush.out;
  ChildResult status = runs.run({"cache", "status", "0"}, QorTest::sasDriveJson(kNoWriteCache));
  EXPECT_EQ(status.exitCode, 0) << status.err;
  char row[160];
  std::snprintf(row, sizeof row, "%-20s%-40s%-12s%s\n", "wcache", "Write cache", "No", "NA");
  EXPECT_NE(status.out.find(row), std::string::npos) << status.out;
}

// A SATA drive on a CSMI port that aborts SET FEATURES: the port carried the
// command, the drive's status FIS says ERR, and the run fails with the
// command's number instead of reporting the change made.
TEST(FeatureRuns, ADriveAbortOnACsmiPortFailsTheRun) {
  qortest::ProgramRuns runs;
  const std::string drives = R"({"storage_ports": [{"phys": 4}], "drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4CSMI0001", "firmware": "RT04A010", "lba_count": 100000,
     "csmi": {"port": 0, "phy": 2}, "faults": [{"type": "ata_error", "ata_command": "0xEF", "error": 4}]}]})";
  ChildResult r = runs.run({"feature", "set", "SCSI0:p2", "wcache", "0"}, drives);
  EXPECT_EQ(r.exitCode, 84) << r.out << r.err;
  EXPECT_EQ(r.out.find("completed successfully."), std::string::npos) << r.out;
}

}  // namespace
