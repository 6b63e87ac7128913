// The query command: its table, detailed listing and structured forms on
// simulated drives, the group ids, locked and RAID drives, no drives, and
// the channel placeholder.
#include "common/info/qordex_cmd_query.h"
#include "common/info/qordex_cmd_query_items.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testutil/named_process.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/xml_check.h"

namespace {

using qortest::ChildResult;
using qortest::head;
using QordexHandlers::CliCmdDevQuery;

// The format must hold exactly seven %s fields, one for each argument. snprintf cuts the text at
// 255 characters. A row at its minimum widths takes 18+12+10+40+31+10+10 = 131 characters plus two
// newlines, so it fits with room to spare.
std::string formatted(const char* format, const char* a, const char* b, const char* c, const char* d,
                      const char* e, const char* f, const char* g) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d, e, f, g);
  return text;
}

// A row carries a newline at both ends, so two rows joined directly are separated by a blank line.
// The widths are minimums: a longer value is not cut but pushes the later columns right.
constexpr char kRowFormat[] = "\n%-18s%-12s%-10s%-40s%-31s%-10s%-10s\n";

// The head stops after the dashes without a newline; the leading newline of the first row ends
// that line. Expected tables are therefore built by plain concatenation, with one more "\n" for
// the blank line after the last row.
const std::string kTableHead =
    formatted("\n%-18s%-12s%-10s%-40s%-31s%-10s%-10s", "PHYSICAL-DRIVE", "UNIT-STATUS", "FW-VER", "MODEL-NUMBER",
              "SERIAL-NUMBER", "TRANSPORT", "DEV-TYPE") +
    "\n" + std::string(126, '-');

// The built-in drives' rows, by device number. The unit status is the one
// the library reports for the drive, read from the structured form.
class QueryRuns : public ::testing::Test {
 protected:
  // Runs before each test body, so the rows describe the drives before a test writes a lock file.
  // A failed ASSERT here makes the test fail without running its body.
  void SetUp() override {
    rapidjson::Document document;
    ChildResult r = runs.run({"query", "all", "-j"});
    ASSERT_EQ(qortest::jsonParseError(r.out, document), "") << r.out;
    const auto& drives = document["Tarvello"]["drive"];
    ASSERT_EQ(drives.Size(), 4u);
    // The columns are name, firmware, model, serial, transport and device type. The unit status is
    // missing because it comes from the JSON answer and is put in after the name below. Transport
    // and device type are separate facts: PHYSICALDRIVE1 is an ATA drive on a SCSI transport.
    const char* kIdentity[][6] = {
        {"PHYSICALDRIVE0", "RT04A010", "RQ44THT800", "96SATA0001", "ATA", "ATA"},
        {"PHYSICALDRIVE1", "RT05A020", "RQ45TKT1200", "86SATA0002", "SCSI", "ATA"},
        {"PHYSICALDRIVE2", "RP05", "RQ45PKT1200", "76SAS00003", "SCSI", "SCSI"},
        {"PHYSICALDRIVE3", "RP04", "RQ44PHT800", "66SAS00004", "SCSI", "SCSI"},
    };
    // The same index picks the JSON entry and the identity row, so this relies on the program
    // listing its drives in device number order.
    for (unsigned n = 0; n < 4; ++n) {
      const char* const* id = kIdentity[n];
      builtinRows[n] = formatted(kRowFormat, id[0], drives[n]["query"]["unit_status"].GetString(), id[1], id[2],
                                 id[3], id[4], id[5]);
    }
  }

  qortest::ProgramRuns runs;
  // Complete expected rows, newlines included. They hold only for runs on the built-in drives;
  // tests that pass their own drive description must build their own rows.
  std::string builtinRows[4];
};

// The whole table is compared as one text, so column widths, row order, the blank lines between
// rows and the one after the last row are all part of what is checked.
TEST_F(QueryRuns, TableOfAllDrives) {
  ChildResult r = runs.run({"query", "all"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string table = kTableHead + builtinRows[0] + builtinRows[1] + builtinRows[2] + builtinRows[3] + "\n";
  EXPECT_EQ(head(r.out, table), table) << r.out;
}

// The groups list one command set each, in any case; a single id one drive.
TEST_F(QueryRuns, GroupsAndSingleDrive) {
  // PHYSICALDRIVE1 belongs to the "sata" rows although its transport column says SCSI: the groups
  // follow the device type, not the transport. A single drive may be given by its number or by its
  // full name.
  const struct {
    const char* id;
    std::string rows;
  } kCases[] = {
      {"sata", builtinRows[0] + builtinRows[1]},
      {"SaTa", builtinRows[0] + builtinRows[1]},
      {"SAS", builtinRows[2] + builtinRows[3]},
      {"1", builtinRows[1]},
      {"PHYSICALDRIVE0", builtinRows[0]},
  };
  for (const auto& c : kCases) {
    ChildResult r = runs.run({"query", c.id});
    EXPECT_EQ(r.exitCode, 0) << c.id << r.err;
    std::string table = kTableHead + c.rows + "\n";
    EXPECT_EQ(head(r.out, table), table) << c.id;
  }
}

// The lock file holds the process id of a live process named like the program, which makes the
// drive count as held. The other drives must still be listed and the run must still succeed.
TEST_F(QueryRuns, DriveHeldByAnotherInstance) {
  qortest::TempDir programs;
  // Declared after the directory its program lives in, so it is destroyed first. It has to stay in
  // scope until the last run, since the lock is tested against a living process.
  qortest::NamedProcess holder(programs.path(), "qordex");
  std::string lockDir = runs.dataPath() + "/vorlane/QORDEX/lock";
  std::filesystem::create_directories(lockDir);
  // The stream is a temporary, closed at the end of this statement, so the process id is in the
  // file before the program starts.
  std::ofstream(lockDir + "/PHYSICALDRIVE2") << holder.pid();

  ChildResult r = runs.run({"query", "all"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The locked line replaces the whole row but keeps the 18-column name field: 14 characters of
  // name plus 4 spaces. Searching for it between the rows of drives 1 and 3 shows that the
  // neighbours are unchanged and in place.
  EXPECT_NE(r.out.find(builtinRows[1] + "\n" + std::string("PHYSICALDRIVE2") + std::string(4, ' ') +
                       "Device locked by other instance for exclusive operation\n" + builtinRows[3]),
            std::string::npos)
      << r.out;

  ChildResult detail = runs.run({"query", "all", "-vv"});
  // The detailed form ends the message with a full stop, unlike the table. The next drive's name
  // closes the expected text, to show that the listing goes on after a locked drive.
  std::string lockedDetail = "\nPHYSICALDRIVE2\n" + std::string(70, '-') +
                             "\nDevice locked by other instance for exclusive operation.\n" + std::string(70, '-') +
                             "\n\nPHYSICALDRIVE3\n";
  EXPECT_NE(detail.out.find(lockedDetail), std::string::npos) << detail.out;

  // Asked for alone, the locked drive is the run's failure.
  EXPECT_EQ(runs.run({"query", "2"}).exitCode, 166);
}

// A lock file another opener keeps from readers: a command on that drive
// fails with the lock check's status and names the file and the reason,
// not an unsupported device.
TEST_F(QueryRuns, DriveWithAnUnreadableLockFile) {
  std::string lockDir = runs.dataPath() + "/vorlane/QORDEX/lock";
  std::filesystem::create_directories(lockDir);
  std::string lockFile = lockDir + "/PHYSICALDRIVE0";
  std::ofstream(lockFile) << "1";
  // O_CLOEXEC keeps the descriptor out of the started program. An flock lock belongs to the open
  // file description, so an inherited descriptor would share this lock.
  int writer = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The lock lasts until the descriptor is closed, so the close has to come after the run. flock
  // is advisory and leaves the file's mode alone; the "Permission denied" expected below does not
  // come from file permissions.
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  ChildResult r = runs.run({"smart", "attr", "0"});
  ::close(writer);
  EXPECT_EQ(r.exitCode, 16) << r.out << r.err;
  std::string all = r.out + r.err;
  EXPECT_NE(all.find("lock file " + lockFile + " cannot be read: Permission denied"), std::string::npos) << all;
  EXPECT_EQ(all.find("Unsupported device type"), std::string::npos) << all;
}

// A drive seen through a RAID port in non-RAID mode: starred transport and
// the footnote after the rows.
TEST_F(QueryRuns, RaidPortInNonRaidMode) {
  std::string drives = R"({"drives": [{"type": "sata", "attach": "raid", "model": "RQ44THT800",
      "serial": "Q4RAID0001", "firmware": "RT04A010", "lba_count": 1000000}]})";
  ChildResult r = runs.run({"query", "all"}, drives);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The name field is 18 characters wide, so the status starts 18 past the name. The search for
  // its end skips four characters so that the space inside "Not ready" (offset 3) does not cut it:
  // that status ends at offset 9, and "Ready" at offset 5.
  size_t status = r.out.find("PHYSICALDRIVE0    ") + 18;
  std::string unitStatus = r.out.substr(status, r.out.find(' ', status + 4) - status);
  // The star takes the place of one padding space in the 10-wide transport column, so the device
  // type stays aligned. The row's own final newline and the one before the footnote leave a blank
  // line between them.
  std::string table = kTableHead +
                      formatted(kRowFormat, "PHYSICALDRIVE0", unitStatus.c_str(), "RT04A010", "RQ44THT800",
                                "Q4RAID0001", "SCSI*", "ATA") +
                      "\n* RAID is configured in non-RAID mode\n\n";
  EXPECT_EQ(head(r.out, table), table) << r.out;

  ChildResult detail = runs.run({"query", "all", "--detail"}, drives);
  EXPECT_NE(detail.out.find("Transport type                                          : SCSI*\n"), std::string::npos);
  EXPECT_NE(detail.out.find(std::string(70, '-') + "\n* RAID is configured in non-RAID mode\n"), std::string::npos);
}

// With no drive at all the message goes to standard error and not even the table head is printed.
// Foreign drives give the same exit code 5, but another text, and on standard output.
TEST_F(QueryRuns, NoDrivesEndsWithCodeFive) {
  ChildResult r = runs.run({"query", "all"}, R"({"drives": []})");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out.find("PHYSICAL-DRIVE"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("No devices found"), std::string::npos) << r.err;
}

// A SAS target that fills the ATA Information page (a device signature at
// byte 36) but refuses ATA PASS-THROUGH is listed ready as a SCSI device,
// and identify answers with its INQUIRY data.
TEST(QueryAtaClaim, TargetWithoutPassThroughIsScsi) {
  qortest::ProgramRuns runs;
  // The two literals join into one string, so the space that opens the second one is needed to
  // keep the bytes apart.
  const std::string drives = QorTest::sasDriveJson(
      R"("ata_information_page": "00 89 02 38 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00)"
      R"( 00 00 00 00 00 00 00 00 00 00 34")");
  ChildResult query = runs.run({"query", "all", "-j"}, drives);
  ASSERT_EQ(query.exitCode, 0) << query.out << query.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(query.out, document), "") << query.out;
  const auto& entry = document["Tarvello"]["drive"][0]["query"];
  EXPECT_STREQ(entry["dev_type"].GetString(), "SCSI");
  EXPECT_STREQ(entry["unit_status"].GetString(), "Ready");
  ChildResult identify = runs.run({"identify", "0", "-j"}, drives);
  EXPECT_EQ(identify.exitCode, 0) << identify.out << identify.err;
  EXPECT_NE(identify.out.find("\"RQ45PKT1200\""), std::string::npos) << identify.out;
}

// A host whose drives are all foreign, one of them failing MODE SENSE: the
// answer is the no-supported-drive status with its own text, in every form.
TEST_F(QueryRuns, OnlyForeignDrives) {
  // Opcodes 0x5A and 0x1A are MODE SENSE(10) and MODE SENSE(6). Both are made to fail, so falling
  // back from one form to the other does not help. The plain run must not mention that failure,
  // since the drive is not a supported one anyway.
  const std::string drives = R"({"drives": [
    {"type": "sas", "vendor": "OTHERCO", "oui": "0x001122", "model": "FOREIGN-DISK", "serial": "F1", "firmware": "A",
     "lba_count": 131072, "faults": [{"type": "check_condition", "opcode": "0x5A", "sense_key": 5, "asc": "0x20"},
                                     {"type": "check_condition", "opcode": "0x1A", "sense_key": 5, "asc": "0x20"}]},
    {"type": "sata", "oui": "0x001122", "model": "OTHER SATA", "serial": "F2", "firmware": "B", "lba_count": 131072}]})";
  ChildResult plain = runs.run({"query", "all"}, drives);
  EXPECT_EQ(plain.exitCode, 5) << plain.err;
  EXPECT_EQ(plain.out.find("PHYSICAL-DRIVE"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("No supported device found\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.err.find("Mode Sense"), std::string::npos) << plain.err;

  ChildResult json = runs.run({"query", "all", "-j"}, drives);
  EXPECT_EQ(json.exitCode, 5);
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  EXPECT_STREQ(document["Tarvello"]["error"].GetString(), "No supported device found");

  ChildResult xml = runs.run({"query", "SAS", "-xml"}, drives);
  EXPECT_EQ(xml.exitCode, 5);
  EXPECT_NE(xml.out.find("<ERROR>No supported device found</ERROR>"), std::string::npos) << xml.out;
  EXPECT_NE(xml.err.find("See log file"), std::string::npos) << "the note goes to standard error";
}

// The detailed listing: per drive its name, a rule, every "Query" item as
// a labelled line and a closing rule.
TEST_F(QueryRuns, DetailedListing) {
  ChildResult r = runs.run({"query", "0", "-vv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string rule(70, '-');
  std::string start = "PHYSICALDRIVE0\n" + rule + "\n";
  EXPECT_EQ(head(r.out, start), start) << r.out;
  // Each text starts and ends with a newline, so it must match a whole line. Labels are padded to
  // 56 columns before the colon.
  for (const char* line : {"\nFirmware Version                                        : RT04A010\n",
                           "\nModel Number                                            : RQ44THT800\n",
                           "\nDev type                                                : ATA\n" })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_NE(r.out.find("\n" + rule + "\n\n"), std::string::npos) << r.out;
}

// A SAS drive alone, and its detailed listing with the capabilities it
// reports: SMART and both caches on, log pages and a whole block
// descriptor, no diagnostics or download commands reported.
TEST_F(QueryRuns, SasDriveWithItsCapabilities) {
  ChildResult r = runs.run({"query", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string table = kTableHead + builtinRows[2] + "\n";
  EXPECT_EQ(head(r.out, table), table) << r.out;

  ChildResult detail = runs.run({"query", "all", "-vv"});
  EXPECT_EQ(detail.exitCode, 0) << detail.err;
  const std::string rule(70, '-');
  std::string lines;
  // The lines are joined into one text and searched for as a block, so their order matters and an
  // extra line between them would fail the test.
  for (const char* line : {"Smart support                                           : Yes",
                           "Download Firmware support                               : Yes",
                           "Deferred Download Firmware support                      : Yes",
                           "Provision support                                       : Yes",
                           "Write Cache support                                     : Yes",
                           "Read Cache support                                      : Yes",
                           "Self-Test support                                       : Yes",
                           "Sense data reporting                                    : Yes",
                           "Secure erase support (Block Erase)                      : No",
                           "Enhanced Secure erase support (Cryptographic Erase)     : No",
                           "Read Log support                                        : Yes"})
    lines += std::string(line) + "\n";
  for (const char* drive : {"PHYSICALDRIVE2", "PHYSICALDRIVE3"}) {
    // The leading newline ties the name to the start of a line, and the rule after it tells the
    // drive's heading from other mentions of the name.
    size_t at = detail.out.find(std::string("\n") + drive + "\n" + rule + "\n");
    ASSERT_NE(at, std::string::npos) << drive << detail.out;
    // The opening rule is followed by a single newline, so looking for a rule with a blank line
    // after it passes over the opening one and stops at the closing one. Without this limit, drive
    // 2 could pass on the lines of drive 3.
    size_t end = detail.out.find(rule + "\n\n", at);  // the drive's closing rule
    std::string block = detail.out.substr(at, end - at);
    EXPECT_NE(block.find("Max Transfer Size (in KB)                               : 128\n" + lines), std::string::npos)
        << drive << detail.out;
  }
}

// The "Query" items of one drive record: capabilities only with the detail
// flag and when the drive reported them, in the wording of its command set;
// the note for a RAID port in non-RAID mode; "Locked" alone for a drive
// another instance holds.
TEST(QueryItems, CapabilitiesNoteAndLock) {
  // The record starts zeroed, so a capability not set below is expected as false. The same record
  // is changed step by step through the test; each later case builds on the fields left by the one
  // before.
  DezozuDevlib::_QorDevProperty drive{};
  std::strcpy(drive.fw_rev, "RT04A010");
  std::strcpy(drive.model, "RQ44THT800");
  std::strcpy(drive.serial, "96SATA0001");
  drive.dev_type = OSL_DEV_ATA;
  drive.bus_type = OSL_BUS_SAS;
  drive.transport = OSL_BUS_RAID_DEV;
  drive.unit_ready = 1;
  drive.max_xfer_len = 131072;
  drive.smart_supported = 1;
  drive.security_supported = 1;
  drive.read_log_supported = 1;
  drive.details_valid = 1;

  // Collects the child keys in their stored order, so the comparisons check the order of the items
  // as well as their presence.
  auto keys = [](const CliContainerItem& query) {
    std::vector<std::string> result;
    for (unsigned i = 0; i < query.childCount(); ++i) result.push_back(query.childAt(i)->key);
    return result;
  };
  const std::vector<std::string> kIdentity = {"Firmware Version", "Unit Status", "Model Number", "Serial Number",
                                              "Transport type",   "Dev type"};
  // details_valid is already 1 here, so the missing capabilities come from the detail argument
  // being false. The note does not depend on it. The item holds plain "SCSI"; the star belongs to
  // the printed forms.
  CliObjectItem brief("Query");
  ASSERT_EQ(QordexHandlers::query_add_items(brief, drive, "", false), 0u);
  std::vector<std::string> expected = kIdentity;
  expected.push_back("Note");
  EXPECT_EQ(keys(brief), expected);
  EXPECT_EQ(static_cast<const CliStrItem*>(brief.findChild("Transport type"))->value, "SCSI");
  EXPECT_EQ(static_cast<const CliStrItem*>(brief.findChild("Note"))->value, "RAID is configured in non-RAID mode");

  CliObjectItem ata("Query");
  // A channel text that is not empty puts "Channel Number" ahead of the identity items; the empty
  // one in the other cases adds no item.
  ASSERT_EQ(QordexHandlers::query_add_items(ata, drive, "7", true), 0u);
  expected = {"Channel Number"};
  expected.insert(expected.end(), kIdentity.begin(), kIdentity.end());
  for (const char* key : {"Max Transfer Size (in KB)", "Smart support", "Download Firmware support",
                          "Deferred Download Firmware support", "Provision support", "Write Cache support",
                          "Read Cache support", "Self-Test support", "Sense data reporting", "Security support",
                          "Enhanced secure erase mode support", "Download Firmware DMA support", "Read Log DMA support",
                          "Note"})
    expected.push_back(key);
  EXPECT_EQ(keys(ata), expected);
  // The record holds bytes and the item kilobytes: 131072 / 1024 = 128.
  EXPECT_EQ(static_cast<const CliNumItem*>(ata.findChild("Max Transfer Size (in KB)"))->value, 128u);
  EXPECT_TRUE(static_cast<const CliBoolItem*>(ata.findChild("Security support"))->value);
  EXPECT_FALSE(static_cast<const CliBoolItem*>(ata.findChild("Provision support"))->value);

  drive.dev_type = OSL_DEV_SCSI;
  drive.transport = OSL_BUS_SAS;
  CliObjectItem scsi("Query");
  ASSERT_EQ(QordexHandlers::query_add_items(scsi, drive, "", true), 0u);
  std::vector<std::string> scsiKeys = keys(scsi);
  // The 12 are the transfer size, the eight capabilities shared with ATA and the three checked by
  // name below. There is no room for a note, as the transport is no longer the RAID one.
  ASSERT_EQ(scsiKeys.size(), kIdentity.size() + 12);
  EXPECT_EQ(std::vector<std::string>(scsiKeys.end() - 3, scsiKeys.end()),
            (std::vector<std::string>{"Secure erase support (Block Erase)",
                                      "Enhanced Secure erase support (Cryptographic Erase)", "Read Log support"}));
  EXPECT_TRUE(static_cast<const CliBoolItem*>(scsi.findChild("Secure erase support (Block Erase)"))->value);

  // Asking for details is not enough: when the drive did not report them, the items are left out
  // instead of being shown as false.
  drive.details_valid = 0;
  CliObjectItem unreported("Query");
  ASSERT_EQ(QordexHandlers::query_add_items(unreported, drive, "", true), 0u);
  EXPECT_EQ(keys(unreported), kIdentity);

  // The lock outranks the rest: the identity fields are still filled in, yet none of them may
  // appear.
  drive.op_locked = 1;
  CliObjectItem locked("Query");
  ASSERT_EQ(QordexHandlers::query_add_items(locked, drive, "", true), 0u);
  EXPECT_EQ(keys(locked), std::vector<std::string>{"Locked"});
}

// In JSON the item labels become lower case keys with underscores, so "Serial Number" is read as
// serial_number. smart_support is a capability and is there only because of -vv; it must be a JSON
// boolean, not the "Yes" of the listing.
TEST_F(QueryRuns, StructuredForms) {
  ChildResult json = runs.run({"query", "all", "-j", "-vv"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  ASSERT_TRUE(document.IsObject());
  const auto& drives = document["Tarvello"]["drive"];
  ASSERT_EQ(drives.Size(), 4u);
  EXPECT_STREQ(drives[0]["physical_drive"].GetString(), "PHYSICALDRIVE0");
  EXPECT_STREQ(drives[3]["query"]["serial_number"].GetString(), "66SAS00004");
  EXPECT_TRUE(drives[0]["query"]["smart_support"].IsBool());

  ChildResult xml = runs.run({"query", "all", "-xml"});
  EXPECT_EQ(xml.exitCode, 0);
  EXPECT_EQ(qortest::xmlWellFormedError(xml.out), "") << xml.out;
  EXPECT_NE(xml.out.find("76SAS00003"), std::string::npos);
}

// A channel without a drive: a placeholder entry, no drive touched (the
// test program has no drives at all).
TEST(Query, ChannelPlaceholder) {
  // The handler runs inside the test process. The name given as devid comes back as drive name,
  // model and serial number, and the channel as text.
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
  // Items are read by position, which fixes their order. The cast to a text item is not checked at
  // run time, so it relies on these seven being texts; the transfer size after them is not one.
  for (unsigned i = 0; i < 7; ++i) {
    const CliItem* item = items->childAt(i);
    EXPECT_EQ(item->key, kTexts[i][0]);
    EXPECT_EQ(static_cast<const CliStrItem*>(item)->value, kTexts[i][1]) << kTexts[i][0];
  }
  EXPECT_EQ(items->childAt(7)->key, "Max Transfer Size (in KB)");
  // 23 is the seven texts, the transfer size and 15 booleans. Being an ASSERT, it stops the test
  // before the loop could read past the last child.
  ASSERT_EQ(items->childCount(), 23u);
  for (unsigned i = 8; i < 23; ++i) {
    // The type must be asserted before the cast, because static_cast would read an item of another
    // type as a boolean without complaint.
    ASSERT_EQ(items->childAt(i)->type, CLI_ITEM_BOOL) << items->childAt(i)->key;
    EXPECT_FALSE(static_cast<const CliBoolItem*>(items->childAt(i))->value);
  }
  EXPECT_EQ(items->childAt(22)->key, "Read Log support");
}

}  // namespace
