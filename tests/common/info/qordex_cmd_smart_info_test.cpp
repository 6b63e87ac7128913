// The smart info command: which information kinds each source reads, the
// SMART trip as the result, the events reset, the namespace wrapping, the
// configuration that repeats an events read, its printed forms, and whole
// runs on the simulated drives.
#include "common/info/qordex_cmd_smart_info.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_devinfo.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/temp_dir.h"
#include "testutil/xml_check.h"

namespace {

using DezozuDevlib::_QorDataItem;
using DezozuDevlib::_QorDevFeatureId;
using qortest::ChildResult;
using qortest::OnScriptedDev;
using qortest::ScriptedDev;
using QordexCmdlib::DezOzuDevInfo;
using QordexHandlers::CliCmdSmartInfo;

// Smart info whose queries run on scripted drives: each answers with the
// features, items and trip the test sets (items by kind).
class ScriptedSmartInfo : public CliCmdSmartInfo {
 public:
  explicit ScriptedSmartInfo(CliOptionMap options) : CliCmdSmartInfo(options) {}

  std::map<_QorDevFeatureId, uint32_t> features;
  std::map<int, std::vector<_QorDataItem>> items;
  bool trip = false;
  bool rejectReset = false;

 protected:
  DezOzuDevInfo* newQuery(int kind, const std::string& deviceId) override {
    auto script = [&](auto* query) {
      ScriptedDev& dev = query->useScriptedDevice();
      dev.features = features;
      dev.items = items[kind];
      dev.trip = trip;
      dev.rejectEventReset = rejectReset;
      return query;
    };
    if (kind == kKindAttributes)
      return script(new OnScriptedDev<QordexCmdlib::QorDexSmartInfo>(deviceId, false, 0xFFFFFFFFu, false, false, 0u));
    if (kind == kKindEvents)
      return script(new OnScriptedDev<QordexCmdlib::QorDexEventInfo>(deviceId, isFlagSet("r", "reset"), 0u));
    return script(new OnScriptedDev<QordexCmdlib::QorDexStatsInfo>(deviceId, kind == kKindSsdStatistics, 0u));
  }
};

const std::map<_QorDevFeatureId, uint32_t> kSmartEventsStats = {
    {DezozuDevlib::QOR_FEATURE_SMART_INFO, 1},
    {DezozuDevlib::QOR_FEATURE_EVENT_COUNTERS, 1},
    {DezozuDevlib::QOR_FEATURE_STATISTICS, 1},
};

const CliContainerItem* firstDrive(const CliContainerItem& tree) {
  const auto* drives = static_cast<const CliContainerItem*>(tree.findChild("drive"));
  return drives != nullptr ? static_cast<const CliContainerItem*>(drives->childAt(0)) : nullptr;
}

// The kinds a run put into the first drive object: its arrays, and the keys
// of its "Errors" object marked with a leading '!'.
std::set<std::string> kindsOf(const CliContainerItem& tree) {
  std::set<std::string> kinds;
  const CliContainerItem* drive = firstDrive(tree);
  for (unsigned i = 0; drive != nullptr && i < drive->childCount(); ++i) {
    const CliItem* child = drive->childAt(i);
    if (child->type == CLI_ITEM_ARRAY) kinds.insert(child->key);
    if (child->key == "Errors") {
      const auto* errors = static_cast<const CliContainerItem*>(child);
      for (unsigned e = 0; e < errors->childCount(); ++e) kinds.insert("!" + errors->childAt(e)->key);
    }
  }
  return kinds;
}

std::string printed(CliCmdSmartInfo& info) {
  qortest::CapturedStream out;
  EXPECT_EQ(info.print(out.file()), 0u);
  return out.text();
}

class SmartInfo : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
};

// The source picks the kinds; a kind the drive lacks is an error unless all
// kinds were asked for; any other source text reads the events.
TEST_F(SmartInfo, SourcesPickTheKinds) {
  const struct {
    const char* source;
    std::set<std::string> kinds;
    int code;
  } kCases[] = {
      {"attr", {"SMART attributes"}, 0},
      {"events", {"Event information"}, 0},
      {"stats", {"General statistics"}, 0},
      {"ssd", {"SSD statistics", "!SSD statistics"}, 83},
      {"all", {"SMART attributes", "Event information", "General statistics"}, 0},
      {"", {"Event information"}, 0},
      {"ALL", {"Event information"}, 0},
  };
  for (const auto& c : kCases) {
    ScriptedSmartInfo info({{"devid", "0"}, {"source", c.source}});
    info.features = kSmartEventsStats;
    EXPECT_EQ(qor_status_code(info.execute(true)), c.code) << c.source;
    EXPECT_EQ(kindsOf(info.tree()), c.kinds) << c.source;
  }
}

// With "all" only a drive that offers none of the kinds fails.
TEST_F(SmartInfo, AllKindsOnDrivesThatLackSome) {
  ScriptedSmartInfo smartOnly({{"devid", "0"}, {"source", "all"}});
  smartOnly.features = {{DezozuDevlib::QOR_FEATURE_SMART_INFO, 1}};
  EXPECT_EQ(smartOnly.execute(true), 0u);
  EXPECT_EQ(kindsOf(smartOnly.tree()), (std::set<std::string>{"SMART attributes"}));

  ScriptedSmartInfo none({{"devid", "0"}, {"source", "all"}});
  EXPECT_EQ(qor_status_code(none.execute(true)), 83);
  EXPECT_EQ(kindsOf(none.tree()), std::set<std::string>{});
}

// A trip is the result only with the trip check, and the attributes are
// listed either way; the hex text shows no error line for it.
TEST_F(SmartInfo, TripCheck) {
  for (bool check : {false, true}) {
    CliOptionMap options{{"devid", "0"}, {"source", "attr"}};
    if (check) options["trip_check"] = "";
    ScriptedSmartInfo info(options);
    info.features = kSmartEventsStats;
    info.trip = true;
    info.items[CliCmdSmartInfo::kKindAttributes] = {{"Power on hours", 1234, 0x09}, {"Temperature", 40, 0xC2}};
    qor_status_t status = info.execute(true);
    EXPECT_EQ(qor_status_code(status), check ? 181 : 0);
    EXPECT_EQ(qor_status_code(info.getStatus()), check ? 181 : 0);
    const CliContainerItem* drive = firstDrive(info.tree());
    ASSERT_NE(drive, nullptr);
    const auto* attributes = static_cast<const CliContainerItem*>(drive->findChild("SMART attributes"));
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->childCount(), 2u);
    const auto* errors = static_cast<const CliContainerItem*>(drive->findChild("Errors"));
    if (!check) {
      EXPECT_EQ(errors, nullptr);
      continue;
    }
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(static_cast<const CliStrItem*>(errors->findChild("SMART attributes"))->value,
              "QORERR181: SMART-trip failure detected on device");

    std::string plain = printed(info);
    EXPECT_NE(plain.find("::Device info for PHYSICALDRIVE0::\n\nSMART attributes\n" + std::string(126, '-') + "\n"),
              std::string::npos)
        << plain;
    char row[160];
    std::snprintf(row, sizeof row, "%-85s : %llu (0x%llX)\n", "Power on hours [0x00000009]", 1234ull, 1234ull);
    EXPECT_NE(plain.find(row), std::string::npos) << plain;

    CliOptionMap hexOptions = options;
    hexOptions["hex"] = "";
    ScriptedSmartInfo hex(hexOptions);
    hex.features = kSmartEventsStats;
    hex.trip = true;
    hex.execute(true);
    std::string text = printed(hex);
    EXPECT_EQ(text.rfind("PHYSICALDRIVE0: SMART attributes Hexdump(s):\n" + std::string(57, '-') + "\nEmpty Buffer\n", 0),
              0u)
        << text;
  }
}

// A reset the drive did not take is told in the hex text only, as long as
// the read itself succeeded.
TEST_F(SmartInfo, EventsResetNotTaken) {
  ScriptedSmartInfo info({{"devid", "0"}, {"source", "events"}, {"reset", ""}, {"hex", ""}});
  EXPECT_EQ(info.getKind(), 2);
  info.features = kSmartEventsStats;
  info.rejectReset = true;
  ASSERT_EQ(info.execute(true), 0u);
  EXPECT_EQ(firstDrive(info.tree())->findChild("Warning"), nullptr);
  std::string text = printed(info);
  EXPECT_NE(text.find("Empty Buffer\n" + std::string(57, '-') + "\nWarning: Event log(s) reset failed on device.\n\n"),
            std::string::npos)
      << text;
}

// A namespace id wraps the attributes with it; the plain heading names it.
TEST_F(SmartInfo, NamespaceWrapsTheAttributes) {
  ScriptedSmartInfo info({{"devid", "0"}, {"source", "attr"}, {"namespace", "0x5"}});
  info.features = kSmartEventsStats;
  info.items[CliCmdSmartInfo::kKindAttributes] = {{"Temperature", 40, 0xC2}};
  ASSERT_EQ(info.execute(true), 0u);
  const auto* namespaces = static_cast<const CliContainerItem*>(firstDrive(info.tree())->findChild("namespace"));
  ASSERT_NE(namespaces, nullptr);
  const auto* entry = static_cast<const CliContainerItem*>(namespaces->childAt(0));
  EXPECT_EQ(static_cast<const CliNumItem*>(entry->findChild("nsid"))->value, 5u);
  EXPECT_NE(entry->findChild("SMART attributes"), nullptr);
  EXPECT_NE(printed(info).find("\nSMART attributes for namespace '0x00000005'\n"), std::string::npos);

  ScriptedSmartInfo refused({{"devid", "0"}, {"namespace", "0"}});
  EXPECT_EQ(qor_status_code(refused.execute(true)), 35);
  EXPECT_EQ(refused.tree().childCount(), 0u);
}

// A configuration holding "event_information" (the JSON of an events run)
// turns the run into an events read with a reset.
TEST_F(SmartInfo, ConfigurationRepeatsTheEventsRead) {
  CliRootItem conf("Tarvello");
  CliObjectItem drive("");
  CliArrayItem events("event_information");
  drive.addItem(&events);
  CliArrayItem drivesArray("drive");
  drivesArray.addItem(&drive);
  conf.addItem(&drivesArray);

  ScriptedSmartInfo info({{"devid", "0"}, {"source", "attr"}});
  info.features = kSmartEventsStats;
  EXPECT_EQ(info.getKind(), 1);
  info.setStatus(0x1234);
  EXPECT_EQ(info.applyConfig(conf), 0u);
  EXPECT_EQ(info.getStatus(), 0u);
  EXPECT_EQ(info.getKind(), 2) << "the reset is asked for";
  ASSERT_EQ(info.execute(true), 0u);
  EXPECT_EQ(kindsOf(info.tree()), (std::set<std::string>{"Event information"}));

  CliRootItem other("Tarvello");
  ScriptedSmartInfo unchanged({{"devid", "0"}, {"source", "attr"}});
  EXPECT_EQ(unchanged.applyConfig(other), 0u);
  EXPECT_EQ(unchanged.getKind(), 1);
}

class SmartInfoRuns : public ::testing::Test {
 protected:
  qortest::ProgramRuns runs;
};

// A tripped simulated drive with the trip check fails with 181 and still
// lists its attributes.
TEST_F(SmartInfoRuns, TripFailure) {
  std::string drives = QorTest::sataDriveJson(R"("smart_trip": true)");
  ChildResult r = runs.run({"smart", "info", "0", "-tc"}, drives);
  EXPECT_EQ(r.exitCode, 181) << r.out << r.err;
  EXPECT_NE(r.err.find("SMART-trip failure detected on device"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\nSMART attributes\n" + std::string(126, '-') + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Not available"), std::string::npos) << r.out;

  ChildResult json = runs.run({"smart", "info", "0", "-tc", "-j"}, drives);
  EXPECT_EQ(json.exitCode, 181);
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const auto& drive = document["Tarvello"]["drive"][0];
  EXPECT_GT(drive["smart_attributes"].Size(), 0u);
  EXPECT_NE(std::string(drive["errors"]["smart_attributes"].GetString()).find("SMART-trip failure"),
            std::string::npos);
}

// A translator that ignores CK_COND drops the registers of SMART RETURN
// STATUS: the health is unknown, never "not tripped", and the run fails.
TEST_F(SmartInfoRuns, HealthUnknownWhenTheRegistersAreDropped) {
  for (const char* attach : {"sata"}) {
    std::string drives = QorTest::sataDriveJson(std::string(R"("attach": ")") + attach +
                                                R"(", "faults": [{"type": "registers_dropped", "ata_command": 176}])");
    ChildResult r = runs.run({"smart", "info", "0", "-tc"}, drives);
    EXPECT_NE(r.exitCode, 0) << attach << r.out << r.err;
    EXPECT_NE(r.exitCode, 181) << attach << r.out << r.err;
    EXPECT_EQ(r.out.find("SMART trip failure"), std::string::npos) << attach << r.out;
    EXPECT_EQ(r.out.find("SMART trip status"), std::string::npos) << attach << r.out;

    ChildResult json = runs.run({"smart", "info", "0", "-tc", "-j"}, drives);
    EXPECT_NE(json.exitCode, 0) << attach;
    rapidjson::Document document;
    ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  }
}

// A SAS drive's SMART information comes from its Informational Exceptions
// and vendor SMART log pages, shown as items and as page dumps.
TEST_F(SmartInfoRuns, SasDriveLogPages) {
  ChildResult r = runs.run({"smart", "info", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\nSMART trip failure [0x2f000000] "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nRecent temperature (in Celsius) [0x2f060000] "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPosCap Capacity 2 [0x3800000b] "), std::string::npos) << r.out;

  ChildResult xml = runs.run({"smart", "info", "2", "-xml"});
  EXPECT_EQ(xml.exitCode, 0);
  EXPECT_EQ(qortest::xmlWellFormedError(xml.out), "") << xml.out;
  EXPECT_NE(xml.out.find("SMART trip failure"), std::string::npos) << xml.out;

  ChildResult hex = runs.run({"smart", "info", "2", "-hex"});
  std::string text =
      "PHYSICALDRIVE2: SMART attributes Hexdump(s):\n"
      "Information Exceptions Log Page [Page: 0x2F, SubPage: 0x0000] Hex-Dump\n";
  EXPECT_EQ(qortest::head(hex.out, text), text) << hex.out;
  EXPECT_NE(hex.out.find("SMART Log page [Page: 0x38, SubPage: 0x0000] Hex-Dump\n"), std::string::npos) << hex.out;

  ChildResult json = runs.run({"smart", "info", "2", "-j"});
  EXPECT_EQ(json.exitCode, 0);
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const auto& items = document["Tarvello"]["drive"][0]["smart_attributes"];
  ASSERT_EQ(items.Size(), 9u);
  EXPECT_EQ(std::string(items[3]["field"].GetString()), "Recent temperature (in Celsius)");
  EXPECT_EQ(items[3]["value"].GetInt(), 35);
}

// Every drive of "all" is tried and shown; the run ends with the first
// failure.
TEST_F(SmartInfoRuns, AllDrives) {
  ChildResult json = runs.run({"smart", "info", "all", "-j"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  EXPECT_EQ(document["Tarvello"]["drive"].Size(), 4u);

  ChildResult plain = runs.run({"smart", "info", "all"});
  for (const char* id : {"PHYSICALDRIVE0", "PHYSICALDRIVE1", "PHYSICALDRIVE2", "PHYSICALDRIVE3"})
    EXPECT_NE(plain.out.find(std::string("::Device info for ") + id + "::\n"), std::string::npos) << id;
}

}  // namespace
