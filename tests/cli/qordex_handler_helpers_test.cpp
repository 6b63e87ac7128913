#include "cli/qordex_handler_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "cli/cli_cmdlib_link.h"
#include "cli/qordex_applog.h"
#include "osl/osl_time.h"
#include "testutil/applog_restore.h"
#include "testutil/cmdlib_link_scope.h"
#include "testutil/scripted_stdin.h"
#include "testutil/temp_dir.h"

namespace {

// Members are destroyed in reverse order of declaration, so restoreLog outlives the two streams.
// TearDown runs before that and takes the console off out and err while both still exist.
class Helpers : public ::testing::Test {
 protected:
  void SetUp() override { applog_set_console(out.file(), err.file()); }
  void TearDown() override { applog_set_console(nullptr, nullptr); }
  qortest::AppLogRestore restoreLog;  // some tests log at the verbose levels
  // Standard input reads text from here on.
  void input(const std::string& text) {
    // The counter gives a new file name per call (stdin1, stdin2 and so on), so a later script
    // does not overwrite an earlier one. A failed assertion leaves this function, not the test
    // that called it.
    ASSERT_TRUE(qortest::scriptStdin(dir.path() + "/stdin" + std::to_string(++m_inputs), text));
  }

  qortest::CapturedStream out;
  qortest::CapturedStream err;
  qortest::TempDir dir;
  int m_inputs = 0;
};

// An answer is y or n in either case. Pressing Enter keeps the default only
// at a terminal; from a script an empty line, the end of the input and an
// input that cannot be read never consent.
TEST_F(Helpers, Confirm) {
  struct Case {
    const char* answer;
    bool defaultYes;
    bool result;
    const char* console;
  };
  // Spaces around the letter are dropped, but a whole word is refused: "yes" brings the error line
  // and a second prompt, which the next line, "n", answers. At the end of the input a line break
  // follows the prompt, after an empty line none does, which is how the third and fourth rows
  // differ.
  const Case kCases[] = {
      {" y \n", false, true, "Do you want to continue? [y/N] "},
      {"N\n", true, false, "Do you want to continue? [Y/n] "},
      {"\n", true, false, "Do you want to continue? [Y/n] "},
      {"", true, false, "Do you want to continue? [Y/n] \n"},
      {"", false, false, "Do you want to continue? [y/N] \n"},
      {"yes\nn\n", true, false,
       "Do you want to continue? [Y/n] Invalid input! Try again.\nDo you want to continue? [Y/n] "},
      {"maybe\n", true, false,
       "Do you want to continue? [Y/n] Invalid input! Try again.\nDo you want to continue? [Y/n] \n"},
  };
  for (const Case& c : kCases) {
    input(c.answer);
    // The captured text grows through the whole loop, so its length before the call marks where
    // this case's prompt begins.
    std::string before = out.text();
    EXPECT_EQ(handlers_confirm(c.defaultYes), c.result) << c.answer;
    EXPECT_EQ(out.text().substr(before.size()), c.console) << c.answer;
  }

  // A folder as standard input: every read fails.
  ASSERT_NE(std::freopen(dir.path().c_str(), "r", stdin), nullptr);
  EXPECT_FALSE(handlers_confirm(true));
}

TEST_F(Helpers, ConfirmAtATerminal) {
  struct Case {
    const char* typed;
    bool defaultYes;
    bool result;
  };
  // The first two rows type the same bare Enter and differ in the default alone, so the result
  // must follow it. The last two give an answer against the default, and the answer wins.
  const Case kCases[] = {{"\n", true, true}, {"\n", false, false}, {"n\n", true, false}, {"Y\n", false, true}};
  for (const Case& c : kCases) {
    qortest::TerminalStdin terminal(c.typed);
    ASSERT_TRUE(terminal.ok());
    EXPECT_EQ(handlers_confirm(c.defaultYes), c.result) << c.typed << " default " << c.defaultYes;
  }
}

// A global, because a plain function such as recordSleep has no other place to leave what it was
// called with.
std::vector<unsigned> g_sleeps;
void recordSleep(unsigned milliseconds) { g_sleeps.push_back(milliseconds); }

TEST_F(Helpers, DataLossCountdown) {
  // The recorder stands in for the real sleep, so the countdown takes no time here. The previous
  // sleeper goes back right after the call, before the checks, so later tests do not record into
  // this list.
  osl_sleeper_t previous = osl_clib_set_sleeper(recordSleep);
  handlers_data_loss_countdown("PHYSICALDRIVE1", "Format Unit");
  osl_clib_set_sleeper(previous);
  EXPECT_EQ(out.text(),
            "\nWARNING: OPERATION 'Format Unit' MAY CAUSE DATA LOSS on 'PHYSICALDRIVE1'.\n"
            "Application will wait for '10 seconds' before starting 'Format Unit' on device.\n"
            "User can cancel the operation in this time frame either by pressing 'CTRL + C' or by sending TERM "
            "signal to process.\n"
            "..........\nContinuing the operation...\n");
  // Ten waits of 1000 ms make up the announced 10 seconds, one for each dot in the text above.
  EXPECT_EQ(g_sleeps, std::vector<unsigned>(10, 1000));
}

TEST_F(Helpers, RangeLists) {
  struct Case {
    const char* text;
    bool ok;
    CliRangeList ranges;
  };
  // The result is sorted and free of overlaps, but touching ranges stay apart: 1-2 and 3 remain
  // two entries. A range inside another vanishes, and a partial overlap is cut, so 1-5 with 5-8
  // gives 1-5 and 6-8. Hexadecimal and one trailing comma are accepted; a descending range, an
  // empty place in the middle, a space before a comma and 70000 are refused.
  const Case kCases[] = {
      {"3,1-2", true, {{1, 2}, {3, 3}}},
      {"1-5,3-4", true, {{1, 5}}},
      {"1-5,5-8", true, {{1, 5}, {6, 8}}},
      {"0x10", true, {{16, 16}}},
      {"2,2,", true, {{2, 2}}},
      {"9-4,1", false, {}},
      {"1,,2", false, {}},
      {"70000", false, {}},
      {"1 ,2", false, {}},
  };
  for (const Case& c : kCases) {
    CliRangeList list;
    qor_status_t status = handlers_parse_range_list(c.text, list, "page");
    EXPECT_EQ(status == 0, c.ok) << c.text;
    // A refused text leaves the list empty, even where a part of it was valid, as the 1 in
    // "9-4,1".
    EXPECT_EQ(list, c.ok ? c.ranges : CliRangeList()) << c.text;
  }
  CliRangeList existing = {{4, 4}};
  ASSERT_EQ(handlers_parse_range_list("1", existing, "page"), 0u);
  EXPECT_EQ(existing, (CliRangeList{{1, 1}, {4, 4}})) << "added to the caller's list and sorted";
}

// Bus and device types are numbered separately: SCSI is 6 as a bus but 2 as a device. Numbers
// without a name give UNKNOWN instead of an empty string.
TEST_F(Helpers, TypeNames) {
  EXPECT_EQ(handlers_bus_type_name(6), "SCSI");
  EXPECT_EQ(handlers_bus_type_name(12), "UNKNOWN");
  EXPECT_EQ(handlers_bus_type_name(0), "UNKNOWN");
  EXPECT_EQ(handlers_bus_type_name(8), "CSMI");
  EXPECT_EQ(handlers_dev_type_name(2), "SCSI");
  EXPECT_EQ(handlers_media_type_name(3), "UNKNOWN");
}

TEST_F(Helpers, DriveEntries) {
  CliRootItem tree("Tarvello");
  CliContainerItem* first = nullptr;
  CliContainerItem* second = nullptr;
  ASSERT_EQ(handlers_add_drive_item(tree, "PHYSICALDRIVE0", first), 0u);
  ASSERT_EQ(handlers_add_drive_item(tree, "PHYSICALDRIVE1", second), 0u);
  ASSERT_EQ(first->addStr("x", "extra"), 0u) << "the handed-out object lives in the tree";
  // The second call must reuse the "Drive" entry that the first one made, so the root still has
  // one child.
  EXPECT_EQ(tree.childCount(), 1u);
  auto* drives = static_cast<CliContainerItem*>(tree.findChild("Drive"));
  ASSERT_EQ(drives->childCount(), 2u);
  // One child came with the new entry, the other is the "extra" string added through the returned
  // pointer.
  EXPECT_EQ(static_cast<CliContainerItem*>(drives->childAt(0))->childCount(), 2u);
  EXPECT_EQ(second, drives->childAt(1));
  EXPECT_EQ(handlers_get_first_drive_item(&tree), drives->childAt(0));

  CliRootItem wrong("Tarvello");
  // Here "Drive" is a single object, not a list that can take entries, so adding a drive is
  // refused with code 25.
  CliObjectItem object("Drive");
  wrong.addItem(&object);
  EXPECT_EQ(qor_status_code(handlers_add_drive_item(wrong, "PHYSICALDRIVE0", first)), 25);
}

TEST_F(Helpers, ErrorEntries) {
  CliRootItem tree("Tarvello");
  const qor_status_t failed = _qor_qorlib_status(16, "test", 1);
  // A status of 0 is no error: the call succeeds and does not even make the "Errors" container.
  EXPECT_EQ(handlers_add_error_item(tree, 0, "PHYSICALDRIVE0"), 0u);
  EXPECT_EQ(tree.childCount(), 0u);
  EXPECT_EQ(handlers_add_error_item(tree, failed, "PHYSICALDRIVE0"), 0u);
  // A second error for the same device is refused with code 20 and the first entry stays the only
  // one. An empty device name follows the same rule, as the last two calls show.
  EXPECT_EQ(qor_status_code(handlers_add_error_item(tree, failed, "PHYSICALDRIVE0")), 20);
  auto* errors = static_cast<CliContainerItem*>(tree.findChild("Errors"));
  ASSERT_EQ(errors->childCount(), 1u);
  EXPECT_EQ(static_cast<CliStrItem*>(errors->childAt(0))->getValue(), "QORERR16: File open failed");
  EXPECT_EQ(handlers_add_error_item(tree, failed, ""), 0u);
  EXPECT_EQ(qor_status_code(handlers_add_error_item(tree, failed, "")), 20);
}

TEST_F(Helpers, FirstDriveItemOfAConfiguration) {
  EXPECT_EQ(handlers_get_first_drive_item(nullptr), nullptr);
  CliRootItem empty("Tarvello");
  // The list is present but has no entries, which must give null and not an attempt to take entry
  // 0.
  CliArrayItem none("drive");
  empty.addItem(&none);
  EXPECT_EQ(handlers_get_first_drive_item(&empty), nullptr);

  CliRootItem nested("Tarvello");
  CliObjectItem data("data");
  CliArrayItem drives("drive");
  for (const char* value : {"first", "second"}) {
    CliObjectItem drive("");
    drive.addStr(value, "name");
    drives.addItem(&drive);
  }
  data.addItem(&drives);
  nested.addItem(&data);
  CliContainerItem* found = handlers_get_first_drive_item(&nested);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(static_cast<CliStrItem*>(found->findChild("name"))->getValue(), "first");

  CliRootItem dataString("Tarvello");
  dataString.addStr("x", "data");
  // This list holds two drives, so the null result comes from the "data" string beside it: the
  // search does not fall back to the root's own list.
  dataString.addItem(&drives);
  EXPECT_EQ(handlers_get_first_drive_item(&dataString), nullptr) << "a data entry that is no object";
}

TEST_F(Helpers, LastErrorAndSuccessLines) {
  qortest::CmdlibLinkScope link;
  qortest::TempDir logDir;
  ASSERT_EQ(applog_init(3, 6, logDir.path()), 0u);
  cli_cmdlib_link().lastError = [] { return std::string("QORERR43: Unsupported device type"); };
  handlers_log_last_error("PHYSICALDRIVE2");
  handlers_log_last_error("");
  // The two success calls differ in their final flags as well as in the command name; the expected
  // text has a line for Format and none for Sanitize.
  handlers_print_success(nullptr, "PHYSICALDRIVE2", "Format", false, true);
  handlers_print_success(nullptr, "PHYSICALDRIVE2", "Sanitize", true, false);
  EXPECT_EQ(out.text(),
            "[PHYSICALDRIVE2] Error description: QORERR43: Unsupported device type.\n"
            "Error description: QORERR43: Unsupported device type.\n"
            "\nPHYSICALDRIVE2: Format command completed successfully.\n\n");
  applog_close(0x80000000);
}

// The property log, with the security lines only for ATA drives.
TEST_F(Helpers, DevicePropertyLog) {
  qortest::TempDir logDir;
  ASSERT_EQ(applog_init(3, 6, logDir.path()), 0u);
  // The braces zero the whole structure, so a flag that is not set below must be logged as "No".
  DezozuDevlib::_QorDevProperty property{};
  std::snprintf(property.dev_id, sizeof property.dev_id, "PHYSICALDRIVE1");
  // All nine characters must appear in the row, so the logger has to stop at the field's size and
  // not search for a zero byte.
  std::memcpy(property.fw_rev, "ABCDEFGHI", 9);  // no terminating zero
  std::snprintf(property.model, sizeof property.model, "MODEL X");
  std::snprintf(property.serial, sizeof property.serial, "SN1");
  property.bus_type = OSL_BUS_SAS;
  property.dev_type = OSL_DEV_ATA;
  property.transport = OSL_BUS_RAID_DEV;
  property.unit_ready = 1;
  property.smart_supported = 1;
  property.write_cache_enabled = 1;
  property.security_frozen = 1;
  property.zoned = 1;
  handlers_log_dev_property(property);
  const std::string rule(70, '-');
  // Pads the label to 55 columns, so a change of the log's column width shows up as a mismatch in
  // these rows.
  auto row = [](const char* label, const char* value) {
    char text[128];
    std::snprintf(text, sizeof text, "%-55s : %s\n", label, value);
    return std::string(text);
  };
  std::string expected = "Device property before command execution [PHYSICALDRIVE1]\n" + rule + "\n" +
                         row("Firmware Version", "ABCDEFGHI") + row("Unit Status", "Ready") +
                         row("Model Number", "MODEL X") + row("Serial Number", "SN1") + row("Bus type", "SCSI") +
                         row("Device type", "ATA") + row("Transport type", "SCSI") + row("SMART support", "Yes") +
                         row("SMART enabled", "No") + row("Write Cache support", "No") +
                         row("Write Cache enabled", "Yes") + row("Read Cache support", "No") +
                         row("Read Cache enabled", "No") + row("Security enabled", "No") +
                         row("Security locked", "No") + row("Security frozen", "Yes") + row("Host-managed", "Yes") +
                         rule + "\n\n";
  EXPECT_EQ(out.text(), expected);
  std::string before = out.text();
  // Nothing but the device type changes, and security_frozen is still 1, so the missing lines are
  // due to the type and not to the flags.
  property.dev_type = OSL_DEV_SCSI;
  handlers_log_dev_property(property);
  EXPECT_EQ(out.text().substr(before.size()).find("Security"), std::string::npos);
  applog_close(0x80000000);
}

}  // namespace
