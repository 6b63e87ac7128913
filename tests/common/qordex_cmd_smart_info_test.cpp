// The smart info command: which information kinds each source reads, the
// SMART trip as the result, the configuration that repeats an events read,
// SAS drives without SMART information, and its printed forms.
#include "common/qordex_cmd_smart_info.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/xml_check.h"

namespace {

using qortest::ChildResult;
using QordexHandlers::CliCmdSmartInfo;

// The kinds a run put into the first drive object: its arrays, and the keys
// of its "Errors" object marked with a leading '!'.
std::set<std::string> kindsOf(const CliContainerItem& tree) {
  std::set<std::string> kinds;
  const auto* drives = static_cast<const CliContainerItem*>(tree.findChild("drive"));
  if (drives == nullptr) return kinds;
  const auto* drive = static_cast<const CliContainerItem*>(drives->childAt(0));
  for (unsigned i = 0; i < drive->childCount(); ++i) {
    const CliItem* child = drive->childAt(i);
    if (child->type == CLI_ITEM_ARRAY) kinds.insert(child->key);
    if (child->key == "Errors") {
      const auto* errors = static_cast<const CliContainerItem*>(child);
      for (unsigned e = 0; e < errors->childCount(); ++e) kinds.insert("!" + errors->childAt(e)->key);
    }
  }
  return kinds;
}

// The source option picks the kinds; a kind the drive lacks is an error
// unless all kinds were asked for.
TEST(SmartInfo, SourcesPickTheKinds) {
  const struct {
    const char* source;
    std::set<std::string> kinds;
  } kCases[] = {
      {"attr", {"SMART attributes"}},
      {"events", {"Event information", "!Event information"}},
      {"stats", {"General statistics", "!General statistics"}},
      {"ssd", {"SSD statistics", "!SSD statistics"}},
      {"all", {"SMART attributes"}},
      {"", {"Event information", "!Event information"}},
      {"ALL", {"Event information", "!Event information"}},
  };
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  for (const auto& c : kCases) {
    CliOptionMap options{{"devid", "0"}, {"source", c.source}};
    CliCmdSmartInfo info(options);
    info.execute(true);
    EXPECT_EQ(kindsOf(info.tree()), c.kinds) << c.source;
  }
}

// A configuration holding "event_information" (the JSON of an events run)
// turns the run into an events read with a reset.
TEST(SmartInfo, ConfigurationRepeatsTheEventsRead) {
  CliRootItem conf("Tarvello");
  CliObjectItem drive("");
  CliArrayItem events("event_information");
  drive.addItem(&events);
  CliArrayItem drivesArray("drive");
  drivesArray.addItem(&drive);
  conf.addItem(&drivesArray);

  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  CliOptionMap options{{"devid", "0"}, {"source", "attr"}};
  CliCmdSmartInfo info(options);
  EXPECT_EQ(info.getKind(), 1);
  info.setStatus(0x1234);
  EXPECT_EQ(info.applyConfig(conf), 0u);
  EXPECT_EQ(info.getStatus(), 0u);
  EXPECT_EQ(info.getKind(), 2) << "the reset is asked for";
  info.execute(true);
  std::set<std::string> kinds = kindsOf(info.tree());
  EXPECT_EQ(kinds.count("Event information"), 1u);
  EXPECT_EQ(kinds.count("SMART attributes"), 0u);

  CliRootItem other("Tarvello");
  CliCmdSmartInfo unchanged(options);
  EXPECT_EQ(unchanged.applyConfig(other), 0u);
  EXPECT_EQ(unchanged.getKind(), 1);
}

class SmartInfoRuns : public ::testing::Test {
 protected:
  qortest::ProgramRuns runs;
};

// With the trip check a tripped drive fails with 181, and still lists its
// attributes.
TEST_F(SmartInfoRuns, TripFailure) {
  std::string drives = R"({"drives": [)" + QorTest::sataDriveJson(R"("smart_trip": true)") + "]}";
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

  ChildResult unchecked = runs.run({"smart", "info", "0"}, drives);
  EXPECT_EQ(unchecked.exitCode, 0) << "without the check the trip is no failure";
}

// SAS drives have no SMART information yet: the kind's status is the
// result, and the error is in the tree.
TEST_F(SmartInfoRuns, SasDriveFeatureUnsupported) {
  ChildResult r = runs.run({"smart", "info", "2"});
  EXPECT_EQ(r.exitCode, 83);
  EXPECT_NE(r.err.find("Feature unsupported"), std::string::npos) << r.err;

  ChildResult xml = runs.run({"smart", "info", "2", "-xml"});
  EXPECT_EQ(xml.exitCode, 83);
  EXPECT_EQ(qortest::xmlWellFormedError(xml.out), "") << xml.out;
  EXPECT_NE(xml.out.find("Feature unsupported"), std::string::npos) << xml.out;
}

// Every drive of "all" is tried; the run ends with the first failure (the
// SAS drives), and the plain and hex forms show each drive.
TEST_F(SmartInfoRuns, AllDrives) {
  ChildResult json = runs.run({"smart", "info", "all", "-j"});
  EXPECT_EQ(json.exitCode, 83);
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  EXPECT_EQ(document["Tarvello"]["drive"].Size(), 4u);

  ChildResult plain = runs.run({"smart", "info", "all"});
  for (const char* id : {"PHYSICALDRIVE0", "PHYSICALDRIVE1", "PHYSICALDRIVE2", "PHYSICALDRIVE3"})
    EXPECT_NE(plain.out.find(std::string("::Device info for ") + id + "::\n"), std::string::npos) << id;

  ChildResult hex = runs.run({"smart", "info", "0", "-hex"});
  EXPECT_EQ(hex.exitCode, 0);
  EXPECT_EQ(qortest::head(hex.out, "PHYSICALDRIVE0: SMART attributes Hexdump(s):\n" + std::string(57, '-')),
            "PHYSICALDRIVE0: SMART attributes Hexdump(s):\n" + std::string(57, '-'))
      << hex.out;
}

}  // namespace
