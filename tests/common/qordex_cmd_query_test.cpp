// The query command: its table, detailed listing and structured forms on
// simulated drives, the group ids, locked and RAID drives, no drives, and
// the channel placeholder.
#include "common/qordex_cmd_query.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "testutil/named_process.h"
#include "testutil/program_runs.h"
#include "testutil/xml_check.h"

namespace {

using qortest::ChildResult;
using qortest::head;
using QordexHandlers::CliCmdDevQuery;

// Checks what query prints against text built here with fixed column widths, so a changed width,
// order or blank line fails a test. The tests join a head and the expected rows and match them
// with the start of a run's standard output; the structured forms are parsed or checked for
// well-formedness instead. The QueryRuns tests start the program with its arguments and may hand
// it a description of other drives. The last test builds the command object in the test process
// and walks its tree.
std::string formatted(const char* format, const char* a, const char* b, const char* c, const char* d,
                      const char* e, const char* f, const char* g) {
  // The widths add up to 131, so a padded row with its two newlines takes 133 characters and fits.
  // A width such as %-18s pads short text but does not cut long text, which would shift the
  // columns after it.
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d, e, f, g);
  return text;
}

// A row both starts and ends with a newline, so two joined rows have an empty line between them,
// and the extra newline the tests append gives the empty line after the last row.
constexpr char kRowFormat[] = "\n%-18s%-12s%-10s%-40s%-31s%-10s%-10s\n";

// The head repeats the row's widths but has no closing newline, because the first row's own
// leading newline ends the dashes. A width changed in kRowFormat must be changed here too.
const std::string kTableHead =
    formatted("\n%-18s%-12s%-10s%-40s%-31s%-10s%-10s", "PHYSICAL-DRIVE", "UNIT-STATUS", "FW-VER", "MODEL-NUMBER",
              "SERIAL-NUMBER", "TRANSPORT", "DEV-TYPE") +
    "\n" + std::string(126, '-');

// The rows of the built-in drives, by device number.
const std::string kBuiltinRows[] = {
    formatted(kRowFormat, "PHYSICALDRIVE0", "Ready", "RT04A010", "RQ44THT800", "Q4SATA0001", "ATA", "ATA"),
    formatted(kRowFormat, "PHYSICALDRIVE1", "Ready", "RT05A020", "RQ45TKT1200", "Q5SATA0002", "SCSI", "ATA"),
    formatted(kRowFormat, "PHYSICALDRIVE2", "Ready", "RP05", "RQ45PKT1200", "Q5SAS00003", "SCSI", "SCSI"),
    formatted(kRowFormat, "PHYSICALDRIVE3", "Ready", "RP04", "RQ44PHT800", "Q4SAS00004", "SCSI", "SCSI"),
};

class QueryRuns : public ::testing::Test {
 protected:
  qortest::ProgramRuns runs;
};

TEST_F(QueryRuns, TableOfAllDrives) {
  ChildResult r = runs.run({"query", "all"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string table = kTableHead + kBuiltinRows[0] + kBuiltinRows[1] + kBuiltinRows[2] + kBuiltinRows[3] + "\n";
  EXPECT_EQ(head(r.out, table), table) << r.out;
}

// The groups list one command set each, in any case; a single id one drive.
TEST_F(QueryRuns, GroupsAndSingleDrive) {
  const struct {
    const char* id;
    std::string rows;
  } kCases[] = {
      {"sata", kBuiltinRows[0] + kBuiltinRows[1]},
      {"SaTa", kBuiltinRows[0] + kBuiltinRows[1]},
      {"SAS", kBuiltinRows[2] + kBuiltinRows[3]},
      {"1", kBuiltinRows[1]},
      {"PHYSICALDRIVE3", kBuiltinRows[3]},
  };
  for (const auto& c : kCases) {
    ChildResult r = runs.run({"query", c.id});
    EXPECT_EQ(r.exitCode, 0) << c.id << r.err;
    std::string table = kTableHead + c.rows + "\n";
    EXPECT_EQ(head(r.out, table), table) << c.id;
  }
}

TEST_F(QueryRuns, DriveHeldByAnotherInstance) {
  qortest::TempDir programs;
  // The holder runs under the program's name and lives to the end of the test, so both runs below
  // meet a lock whose owner still exists. Declared after the folder, it is destroyed before it.
  qortest::NamedProcess holder(programs.path(), "qordex");
  std::string lockDir = runs.dataPath() + "/vorlane/QORDEX/lock";
  std::filesystem::create_directories(lockDir);
  // The temporary stream is closed at the end of this statement, so the process id is in the lock
  // file before the run starts.
  std::ofstream(lockDir + "/PHYSICALDRIVE2") << holder.pid();

  ChildResult r = runs.run({"query", "all"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A held drive keeps its place between its neighbours, and the run still ends with 0. The 14
  // characters of PHYSICALDRIVE2 and 4 spaces fill the 18 of the first column, so the message
  // starts where UNIT-STATUS does.
  EXPECT_NE(r.out.find(kBuiltinRows[1] + "\n" + std::string("PHYSICALDRIVE2") + std::string(4, ' ') +
                       "Device locked by other instance for exclusive operation\n" + kBuiltinRows[3]),
            std::string::npos)
      << r.out;

  ChildResult detail = runs.run({"query", "2", "-vv"});
  std::string lockedDetail = "PHYSICALDRIVE2\n" + std::string(70, '-') +
                             "\nDevice locked by other instance for exclusive operation.\n" + std::string(70, '-') +
                             "\n\n";
  EXPECT_EQ(head(detail.out, lockedDetail), lockedDetail) << detail.out;
}

// A drive seen through a RAID port in non-RAID mode: starred transport and
// the footnote after the rows.
TEST_F(QueryRuns, RaidPortInNonRaidMode) {
  std::string drives = R"({"drives": [{"type": "sas", "attach": "raid", "model": "RQ45PKT1200",
      "serial": "Q5RAID0001", "firmware": "RP05", "lba_count": 1000000}]})";
  ChildResult r = runs.run({"query", "all"}, drives);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Only the transport is starred; the device type stays SCSI. The row ends with a newline and the
  // note begins with one, which leaves an empty line between them.
  std::string table =
      kTableHead + formatted(kRowFormat, "PHYSICALDRIVE0", "Ready", "RP05", "RQ45PKT1200", "Q5RAID0001", "SCSI*", "SCSI") +
      "\n* RAID is configured in non-RAID mode\n\n";
  EXPECT_EQ(head(r.out, table), table) << r.out;

  ChildResult detail = runs.run({"query", "all", "--detail"}, drives);
  EXPECT_NE(detail.out.find("Transport type                                          : SCSI*\n"), std::string::npos);
  // In the detailed form the note follows the dashes directly, without the table's empty line.
  EXPECT_NE(detail.out.find(std::string(70, '-') + "\n* RAID is configured in non-RAID mode\n"), std::string::npos);
}

TEST_F(QueryRuns, NoDrivesEndsWithCodeFive) {
  ChildResult r = runs.run({"query", "all"}, R"({"drives": []})");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out.find("PHYSICAL-DRIVE"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("No devices found"), std::string::npos) << r.err;
}

// The detailed listing: every "Query" item of a drive, the capabilities in
// the wording of its command set.
TEST_F(QueryRuns, DetailedListing) {
  ChildResult sata = runs.run({"query", "0", "-vv"});
  EXPECT_EQ(sata.exitCode, 0) << sata.err;
  std::string start = "PHYSICALDRIVE0\n" + std::string(70, '-') + "\n";
  EXPECT_EQ(head(sata.out, start), start) << sata.out;
  // The security item is matched up to its colon, so its value is left open.
  for (const char* line : {"Firmware Version                                        : RT04A010\n",
                           "Unit Status                                             : Ready\n",
                           "Dev type                                                : ATA\n",
                           "Smart support                                           : Yes\n",
                           "Security support                                        : "})
    EXPECT_NE(sata.out.find(line), std::string::npos) << line << sata.out;
  EXPECT_EQ(sata.out.find("Read Log support "), std::string::npos);

  ChildResult sas = runs.run({"query", "2", "-vv"});
  EXPECT_NE(sas.out.find("Secure erase support (Block Erase)                      : "), std::string::npos)
      << sas.out;
  EXPECT_EQ(sas.out.find("Security support"), std::string::npos);
}

TEST_F(QueryRuns, StructuredForms) {
  ChildResult json = runs.run({"query", "all", "-j", "-vv"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  ASSERT_TRUE(document.IsObject());
  const auto& drives = document["Tarvello"]["drive"];
  // This has to stop the test on a wrong count, because the indexes 0 and 3 below need four
  // entries.
  ASSERT_EQ(drives.Size(), 4u);
  EXPECT_STREQ(drives[0]["physical_drive"].GetString(), "PHYSICALDRIVE0");
  EXPECT_STREQ(drives[3]["query"]["serial_number"].GetString(), "Q4SAS00004");
  // What the detailed listing prints as Yes is a JSON boolean here, not text.
  EXPECT_TRUE(drives[0]["query"]["smart_support"].IsBool());

  ChildResult xml = runs.run({"query", "all", "-xml"});
  EXPECT_EQ(xml.exitCode, 0);
  EXPECT_EQ(qortest::xmlWellFormedError(xml.out), "") << xml.out;
  EXPECT_NE(xml.out.find("Q5SAS00003"), std::string::npos);
}

// A channel without a drive: a placeholder entry, no drive touched (the
// test program has no drives at all).
TEST(Query, ChannelPlaceholder) {
  CliOptionMap options{{"devid", "DNR_5"}, {"ch", "5"}};
  CliCmdDevQuery query(options);
  ASSERT_EQ(query.execute(true), 0u);
  const CliContainerItem& tree = query.tree();
  ASSERT_EQ(tree.childCount(), 1u);
  const auto* channels = static_cast<const CliContainerItem*>(tree.childAt(0));
  EXPECT_EQ(channels->key, "Channel");
  const auto* entry = static_cast<const CliContainerItem*>(channels->childAt(0));
  EXPECT_EQ(static_cast<const CliStrItem*>(entry->findChild("Physical Drive"))->value, "DNR_5");
  const auto* items = static_cast<const CliContainerItem*>(entry->findChild("Query"));
  ASSERT_NE(items, nullptr);
  const char* kTexts[][2] = {{"Channel Number", "5"},       {"Firmware Version", "0000"}, {"Unit Status", "Not ready"},
                             {"Model Number", "DNR_5"},     {"Serial Number", "DNR_5"},   {"Transport type", "UNKNOWN"},
                             {"Dev type", "UNKNOWN"}};
  for (unsigned i = 0; i < 7; ++i) {
    const CliItem* item = items->childAt(i);
    EXPECT_EQ(item->key, kTexts[i][0]);
    EXPECT_EQ(static_cast<const CliStrItem*>(item)->value, kTexts[i][1]) << kTexts[i][0];
  }
  EXPECT_EQ(items->childAt(7)->key, "Max Transfer Size (in KB)");
  // The entry holds 7 texts, 1 size and 15 flags, 23 items in all. Checking the count first keeps
  // the indexes up to 22 valid.
  ASSERT_EQ(items->childCount(), 23u);
  for (unsigned i = 8; i < 23; ++i) {
    // A static_cast does not check the item's kind, so a wrong one must end the test before it is
    // read as a boolean.
    ASSERT_EQ(items->childAt(i)->type, CLI_ITEM_BOOL) << items->childAt(i)->key;
    EXPECT_FALSE(static_cast<const CliBoolItem*>(items->childAt(i))->value);
  }
  EXPECT_EQ(items->childAt(22)->key, "Read Log support");
}

}  // namespace
