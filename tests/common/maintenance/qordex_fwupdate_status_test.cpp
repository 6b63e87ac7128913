// The firmware status: the slot table from the result tree (no information,
// a pending slot, a next slot equal to the active one) and whole runs in
// the plain, hex and JSON forms.
#include <gtest/gtest.h>

#include <string>

#include "common/maintenance/qordex_fwupdate.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"

namespace {

using namespace QordexHandlers;
using DezozuDevlib::_QorFwInfo;
using qortest::ChildResult;

// Checks the firmware status at two levels: the slot table printed from hand-made slot data, and
// the program's output for a simulated SAS drive. This helper first adds the status items to a
// result tree and then prints the table from that same tree, so a value lost on the way into the
// tree is missing from the text too. The whole runs then ask for the plain, hex and JSON forms.
std::string tableOf(const _QorFwInfo& info) {
  CliRootItem root("Tarvello");
  EXPECT_EQ(fwupdate_add_status_items(root, "PHYSICALDRIVE0", info), 0u);
  return QorTest::printedBy([&](FILE* f) { fwupdate_print_slot_table(f, root); });
}

TEST(FirmwareStatusTable, SlotsAndPendingActivation) {
  const std::string head = "\nFirmware slot information on 'PHYSICALDRIVE0'::\n\n";
  const std::string columns = "SLOT    FW-VER    READ-ONLY\n---------------------------\n";
  // The info values are the current version, the slots, the active slot and the next slot. A
  // slot's last value is its read-only flag, so 1 prints "Yes". Next slot 2 with active slot 1
  // gives the pending line, while a next slot of 0, or one equal to the active slot, leaves a
  // blank line there.
  struct Case {
    const char* name;
    _QorFwInfo info;
    std::string expected;
  } cases[] = {
      {"no information", {"Unknown", {}, 0, 0},
       head + "Current firmware version : Unknown\n\n" + columns + "\nCurrent active slot        : 0\n\n\n"},
      {"pending slot", {"RT04A010", {{1, "RT04A010", 1}, {2, "RT04A020", 0}}, 1, 2},
       head + "Current firmware version : RT04A010\n\n" + columns +
           "1       RT04A010  Yes\n2       RT04A020  No\n" +
           "\nCurrent active slot        : 1\n\n" +
           "Firmware activation is pending on slot 2. Reboot is required.\n\n"},
      {"next slot is the active one",
       {"RT04A010", {{1, "RT04A010", 0}}, 1, 1},
       head + "Current firmware version : RT04A010\n\n" + columns + "1       RT04A010  No\n" +
           "\nCurrent active slot        : 1\n\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(tableOf(c.info), c.expected) << c.name;
}

TEST(FirmwareStatusRuns, PlainHexAndJson) {
  qortest::ProgramRuns runs;
  std::string sas = QorTest::sasDriveJson();
  ChildResult plain = runs.run({"firmware", "status", "0"}, sas);
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.out.find("Current firmware version : RP05\n"), std::string::npos) << plain.out;

  ChildResult hex = runs.run({"firmware", "status", "0", "-hex"}, sas);
  EXPECT_EQ(hex.exitCode, 0) << hex.err;
  EXPECT_EQ(qortest::head(hex.out, "\nHex-dump of firmware slot information on 'PHYSICALDRIVE0'::\n\n"),
            "\nHex-dump of firmware slot information on 'PHYSICALDRIVE0'::\n\n");
  // The hex form replaces the slot table, so the table's column heading must not appear beside the
  // dump.
  EXPECT_EQ(hex.out.find("READ-ONLY"), std::string::npos) << hex.out;

  ChildResult json = runs.run({"firmware", "status", "0", "-j"}, sas);
  EXPECT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  // The lookups below need a parsed document, so a parse error ends the test here.
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "");
  const auto& status = document["Tarvello"]["drive"][0]["firmware_status"];
  EXPECT_EQ(status["current_active_slot"].GetUint(), 1u);
  EXPECT_STREQ(status["current_fw_rev"].GetString(), "RP05");

  ChildResult missing = runs.run({"firmware", "status", "7", "-j"}, sas);
  // Drive 7 is not simulated. The test asks for a failure but does not fix its code.
  EXPECT_NE(missing.exitCode, 0);
}

}  // namespace
