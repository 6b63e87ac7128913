// The smart errors command: the ATA error log (first entry or all), the SAS
// defect lists, their plain forms, and a whole run on a simulated drive.
#include "common/info/qordex_cmd_smart_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdlib/cmdlib_smart.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/xml_check.h"

namespace {

using DezozuDevlib::_QorSmartErrEntry;
using qortest::ChildResult;
using qortest::OnScriptedDev;
using QordexCmdlib::QorDexSmartError;
using QordexHandlers::CliCmdSmartErrors;

// Runs the real command logic against a scripted device. Tests set `type` and `entries` before
// execute(), because newQuery() hands both to the device when the query is created and later
// changes would not reach that query.
class ScriptedSmartErrors : public CliCmdSmartErrors {
 public:
  explicit ScriptedSmartErrors(CliOptionMap options) : CliCmdSmartErrors(options) {}

  osl_dev_type type = OSL_DEV_ATA;
  std::vector<_QorSmartErrEntry> entries;

 protected:
  // The query is allocated here and passed on as a raw pointer; this class neither keeps nor
  // deletes it.
  QorDexSmartError* newQuery(const std::string& deviceId) override {
    auto* query = new OnScriptedDev<QorDexSmartError>(deviceId, 0u);
    qortest::ScriptedDev& dev = query->useScriptedDevice();
    dev.deviceType = type;
    dev.errorEntries = entries;
    return query;
  }
};

// Builds one ATA log entry whose preceding commands each carry different values, so a mixed-up
// index shows in the output. The second command (i = 1) gets opcode 0x61, LBA 0x1001 and timestamp
// 1000. `commands` must fit the entry's array, as nothing here checks it. Fields left unset, such
// as transport and count, are expected to print as 0x0, so the tests rely on the entry type
// zeroing itself.
_QorSmartErrEntry ataEntry(uint8_t commands, uint32_t state) {
  _QorSmartErrEntry entry;
  entry.ata.command_count = commands;
  for (uint8_t i = 0; i < commands; ++i) {
    entry.ata.commands[i].command = uint8_t(0x60 + i);
    entry.ata.commands[i].lba = 0x1000 + i;
    entry.ata.commands[i].timestamp_ms = 500u * (i + 1);
  }
  entry.ata.error = 0x40;
  // Needs 40 bits, so an LBA cut to 32 bits anywhere on the way to the printout would fail the
  // comparison.
  entry.ata.err_lba = 0x123456789Aull;
  entry.ata.status = 0x51;
  entry.ata.device_state = state;
  entry.ata.life_hours = 1234;
  return entry;
}

// The tests treat list type 2 as a primary defect and 1 as a grown one; 7 stands for a type that
// belongs to neither list.
_QorSmartErrEntry defect(uint64_t lba, uint32_t list) {
  _QorSmartErrEntry entry;
  entry.defect.defect = lba;
  entry.defect.list_type = list;
  return entry;
}

// Members are built in declaration order before each test and destroyed in reverse, so the lock
// folder outlives the drives. The SAS list test shares this SATA fixture and switches the device
// type through the script instead.
class SmartErrors : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
};

TEST(SmartErrorsText, DeviceStates) {
  // The value 16 checks that the state is not masked to four bits: masking would turn it into 0
  // and give "Unknown" instead of "Reserved".
  const std::pair<unsigned, const char*> cases[] = {
      {0, "Unknown"}, {1, "Sleep"},           {2, "Standby"},          {3, "Active/Idle"},
      {4, "Execute SMART offline or self-test"}, {11, "Reserved"},     {15, "Vendor specific"}, {16, "Reserved"},
  };
  for (const auto& [state, text] : cases)
    EXPECT_STREQ(QordexHandlers::smart_errors_device_state_str(state), text) << state;
}

// Without "all" only the first entry is listed, although the total counts
// every one; an entry without preceding commands reads "Last command-
// Unknown". A drive that gave no log page gave no error count either.
TEST_F(SmartErrors, AtaLogFirstEntryOrAll) {
  ScriptedSmartErrors first(CliOptionMap{{"devid", "0"}});
  first.entries = {ataEntry(0, 11), ataEntry(2, 3)};
  ASSERT_EQ(first.execute(true), 0u);
  std::string out = QorTest::printedBy([&](FILE* f) { first.print(f); });
  // The whole text is compared, so an extra second entry would fail the test as surely as a wrong
  // field. State 11 of the first entry accounts for "Reserved".
  std::string expected = "::Comprehensive error information 'PHYSICALDRIVE0'::\n"
                         "Total                             : 2\n" +
                         std::string(61, '-') +
                         "\nError counter 1\n"
                         "    ATA Status\n"
                         "        Transport                 : 0x0\n"
                         "        Error                     : 0x40\n"
                         "        Count                     : 0x0\n"
                         "        LBA                       : 0x123456789a\n"
                         "        Device                    : 0x0\n"
                         "        Status                    : 0x51\n"
                         "        Device State              : Reserved\n"
                         "        Life timestamp (Hours)    : 1234\n"
                         "    Last command- Unknown\n\n";
  EXPECT_EQ(out, expected);

  // The option counts by its presence; its value is empty.
  ScriptedSmartErrors all(CliOptionMap{{"devid", "0"}, {"all", ""}});
  all.entries = first.entries;
  ASSERT_EQ(all.execute(true), 0u);
  out = QorTest::printedBy([&](FILE* f) { all.print(f); });
  EXPECT_NE(out.find("Error counter 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("        Device State              : Active/Idle\n"), std::string::npos) << out;
  // Commands are numbered from 1 in the text, so "Previous command 2" is index 1 of ataEntry(2,
  // 3): 0x60 + 1, 0x1000 + 1 and 500 * 2.
  EXPECT_NE(out.find("    Previous command 2\n"
                     "        Device Control            : 0x0\n"
                     "        Feature                   : 0x0\n"
                     "        Count                     : 0x0\n"
                     "        LBA                       : 0x1001\n"
                     "        Device                    : 0x0\n"
                     "        Command (OpCode)          : 0x61\n"
                     "        Timestamp (milliseconds)  : 1000\n"),
            std::string::npos)
      << out;

  // An empty log is still a success: the heading and a zero total are printed, with no ruler and
  // no entry block.
  ScriptedSmartErrors empty(CliOptionMap{{"devid", "0"}});
  ASSERT_EQ(empty.execute(true), 0u);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { empty.print(f); }),
            "::Comprehensive error information 'PHYSICALDRIVE0'::\nTotal                             : 0\n\n");
}

// A SAS drive's lists: primary then grown, LBAs four to a line.
TEST_F(SmartErrors, SasDefectLists) {
  ScriptedSmartErrors lists(CliOptionMap{{"devid", "0"}});
  lists.type = OSL_DEV_SCSI;
  // The grown defect 0xAB sits between primary ones, so the lists must be separated by type while
  // keeping the order within each. The entry of type 7 must appear in neither list nor in either
  // total.
  lists.entries = {defect(1, 2), defect(2, 2), defect(0xAB, 1), defect(3, 2), defect(4, 2), defect(5, 2),
                   defect(9, 7)};
  ASSERT_EQ(lists.execute(true), 0u);
  std::string rule(67, '-');
  // Five primary defects fill one line of four and start a second. Each LBA is padded to 16 hex
  // digits and followed by a space, even at the end of a line.
  std::string expected = "::SCSI LBA defect list 'PHYSICALDRIVE0'::\n\n" + rule + "\nTotal Primary defects : 5\n" +
                         rule +
                         "\n0000000000000001 0000000000000002 0000000000000003 0000000000000004 \n"
                         "0000000000000005 \n\n\n" +
                         rule + "\nTotal Grown defects : 1\n" + rule + "\n00000000000000ab \n\n";
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { lists.print(f); }), expected);
}

TEST(SmartErrorsRuns, SimulatedSataDrive) {
  qortest::ProgramRuns runs;
  ChildResult plain = runs.run({"smart", "errors", "0"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  // Only the start is compared, up to "Total ", which leaves the padding and the number of errors
  // open.
  EXPECT_EQ(qortest::head(plain.out, "::Comprehensive error information 'PHYSICALDRIVE0'::\nTotal "),
            "::Comprehensive error information 'PHYSICALDRIVE0'::\nTotal ")
      << plain.out;
  ChildResult xml = runs.run({"smart", "errors", "0", "-xml", "-a"});
  EXPECT_EQ(xml.exitCode, 0);
  EXPECT_EQ(qortest::xmlWellFormedError(xml.out), "") << xml.out;
}

// A drive without GPL: its errors come from the summary SMART error log,
// with 28-bit LBAs whole.
TEST(SmartErrorsRuns, DriveWithoutGpl) {
  qortest::ProgramRuns runs;
  // The LBA 85079126 is 0x5123456. Its top digit lies in bits 24 to 27, which 28-bit ATA commands
  // carry in the device register, so losing that part would yield 0x123456.
  ChildResult r = runs.run({"smart", "errors", "0", "-j"},
                           QorTest::sataDriveJson(R"("gpl": false, "ext_errors": [{"command": "0xC8", "lba": 85079126,)"
                                                  R"( "error": "0x40", "status": "0x51"}])"));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(r.out, document), "") << r.out;
  const auto& info = document["Tarvello"]["drive"][0]["comprehensive_error_information"];
  EXPECT_EQ(info["total"].GetUint(), 1u) << r.out;
  EXPECT_EQ(info["device_error_count"].GetUint(), 1u) << "the summary log's count\n" << r.out;
  EXPECT_EQ(info["error_entry"][0]["ata_status"]["lba"].GetUint64(), 0x5123456u) << r.out;
}

// Twelve failed reads (six blocks, each read again once) in a log of four
// data structures: the drive counts every error, its log holds the latest
// four.
TEST(SmartErrorsRuns, DriveCountsMoreErrorsThanItsLogHolds) {
  // Both later reads use the same `runs` object and drive description as the read test, since they
  // must see the errors that test left behind.
  qortest::ProgramRuns runs;
  runs.passSleeps();  // the pause after the read test spins the drive down
  const std::string drive = QorTest::sataDriveJson(R"("medium_errors": [100, 200, 300, 400, 500, 600])");
  // The read test has to fail with 135 here; without its failed reads the log checks below would
  // have nothing to find.
  ASSERT_EQ(runs.run({"diagtest", "read", "0", "seq", "-c", "1000", "-s"}, drive).exitCode, 135);
  ChildResult plain = runs.run({"smart", "errors", "0"}, drive);
  const std::string expected = "::Comprehensive error information 'PHYSICALDRIVE0'::\n"
                               "Total                             : 4\n"
                               "Device error count                : 12\n";
  EXPECT_EQ(qortest::head(plain.out, expected), expected) << plain.out;
  ChildResult json = runs.run({"smart", "errors", "0", "-j"}, drive);
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const auto& info = document["Tarvello"]["drive"][0]["comprehensive_error_information"];
  // "total" counts the entries read from the log, while "device_error_count" is the drive's own
  // running count, so the two may differ.
  EXPECT_EQ(info["total"].GetUint(), 4u) << json.out;
  EXPECT_EQ(info["device_error_count"].GetUint(), 12u) << json.out;
}

}  // namespace
