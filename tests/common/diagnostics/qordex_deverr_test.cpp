// The device error counters: the threshold text, the judging of counters,
// the sense-data classes of a SAS drive, and the device error check command.
#include "common/diagnostics/qordex_deverr.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/qordex_applog.h"
#include "cli/qordex_handler_helpers.h"
#include "cmdlib/cmdlib_defects.h"
#include "testutil/applog_restore.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace {

using qortest::libCode;
using qortest::OnScriptedDev;
using QordexCmdlib::DezOzuDevErr;
using namespace QordexHandlers;

// Leading zeros do not count against the length of a number: 24 digits that come to 7 are taken,
// while the 16 digits of 1234567890123456 are refused with 35. A key given twice has a code of its
// own, 20. Keys are case sensitive, and blanks and tabs around keys, numbers and commas are
// dropped.
TEST(DevErrThresholds, Texts) {
  struct Case {
    const char* text;
    int code;
    // Counter id to limit. The ids are the same ones the drive's items carry, which is how a limit
    // finds its counter: PSC is 257 and RSC is 258 here and in the items of the tests below.
    std::map<uint32_t, uint64_t> parsed;
  } cases[] = {
      {"", 0, {}},
      {"PSC=10,RSC=20", 0, {{257, 10}, {258, 20}}},
      {" \tPSC = 10 ,\t RSC=\t20 ", 0, {{257, 10}, {258, 20}}},
      {"PDC=1,GDC=2,UCN=3,CN=4", 0, {{513, 1}, {514, 2}, {515, 3}, {516, 4}}},
      {"PSC=000000000000000000000007", 0, {{257, 7}}},
      {"PSC=10,", 35, {}},
      {"psc=10", 35, {}},
      {"PSC=10,PSC=11", 20, {}},
      {"PSC=0x10", 35, {}},
      {"PSC", 35, {}},
      {"PSC=", 35, {}},
      {"=5", 35, {}},
      {"XYZ=5", 35, {}},
      {"PSC=1234567890123456", 35, {}},
  };
  for (const Case& c : cases) {
    CliDevErrThresholds parsed;
    EXPECT_EQ(libCode(deverr_parse_thresholds(c.text, parsed)), c.code) << c.text;
    // The map is compared only after a success; what a refused text leaves in it is not fixed by
    // this test.
    if (c.code == 0) {
      EXPECT_EQ(parsed, c.parsed) << c.text;
    }
  }
}

// The offending text reaches the log: the piece with its comma, the key.
TEST(DevErrThresholds, OffendingText) {
  // Declared ahead of the two captured streams, so it is destroyed after them.
  qortest::AppLogRestore restoreLog;
  qortest::CapturedStream console;
  qortest::CapturedStream errors;
  applog_set_console(console.file(), errors.file());
  applog_set_console_level(6);
  CliDevErrThresholds parsed;
  deverr_parse_thresholds("PSC=10,", parsed);
  // The first pair is valid, so the refusal comes from the second one. An unknown key is logged
  // alone, 'psc', whereas the trailing comma above is logged with its whole piece, 'PSC=10,'.
  deverr_parse_thresholds("RSC=1,psc=2", parsed);
  applog_set_console_level(2);
  // The log lets go of both streams before they are read and before they go out of scope.
  applog_set_console(nullptr, nullptr);
  EXPECT_NE(console.text().find("Invalid value: 'PSC=10,'\n"), std::string::npos) << console.text();
  EXPECT_NE(console.text().find("Invalid value: 'psc'\n"), std::string::npos) << console.text();
  EXPECT_NE(errors.text().find("Argument parsing failed [threshold: 'PSC=10,']"), std::string::npos);
}

// A drive of the test's own: items, and sense buffers on request.
class CountingDev : public qortest::ScriptedDev {
 public:
  std::vector<std::vector<uint8_t>> senses;
  // Hands out one buffer per entry of senses, then the items, and only then the status. The items
  // are filled in even when the status is a failure, and the failed-query part of CheckCommand
  // depends on that.
  qor_status_t getDefectCounts(DezozuDevlib::QorDevGenData<DezozuDevlib::_QorDataItem>& out) override {
    for (const auto& bytes : senses) {
      auto* buffer = new DezozuDevlib::QorBuffer(uint32_t(bytes.size()), DezozuDevlib::QOR_BIG_ENDIAN);
      std::copy(bytes.begin(), bytes.end(), buffer->getBuffer());
      out.addBuffer(buffer);
    }
    out.items = items;
    return status;
  }
};

// Fixed-format sense data: response code 0x70, the key in byte 2, and the additional length 10,
// which is the 18 bytes less the first 8. The two additional codes sit in bytes 12 and 13, so (3,
// 0x11, 0) reads as 3-11-00. The other bytes stay zero.
std::vector<uint8_t> fixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> s(18);
  s[0] = 0x70;
  s[2] = key;
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

class DevErr : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
};

// Null goes in and comes out, so calls can be nested and a missing level ends in null instead of a
// crash. An item that is not a container also gives null.
const CliContainerItem* child(const CliContainerItem* c, const char* key) {
  return c == nullptr ? nullptr : dynamic_cast<const CliContainerItem*>(c->findChild(key));
}
std::string text(const CliContainerItem* c, const char* key) {
  auto* item = c == nullptr ? nullptr : dynamic_cast<const CliTupleItem*>(c->findChild(key));
  return item == nullptr ? "<none>" : item->getValueText();
}

// 10 pending against 10 passes (equal), 21 reassigned against 20 fails.
TEST_F(DevErr, JudgedAgainstThresholds) {
  OnScriptedDev<DezOzuDevErr> query("0", 0u);
  CountingDev& dev = query.useDevice<CountingDev>();
  dev.deviceType = OSL_DEV_ATA;
  // The reassigned count comes first although the thresholds below name PSC first; the output
  // keeps the order of these items, which the childAt() indexes rely on.
  dev.items = {{"Reassign sector count", uint64_t(21), 258}, {"Pending sector count", uint64_t(10), 257}};
  ASSERT_EQ(query.execute(), 0u);
  CliDevErrThresholds thresholds;
  // GDC has a limit but the drive has no such counter: it adds no row and does not change the
  // verdict.
  ASSERT_EQ(deverr_parse_thresholds("PSC=10,RSC=20,GDC=0", thresholds), 0u);
  CliRootItem root("Tarvello");
  // A counter over its limit gives 197, yet the tree is complete. Only a value above the limit
  // fails: 21 > 20 does, 10 > 10 does not.
  EXPECT_EQ(libCode(deverr_add_items(root, "PHYSICALDRIVE0", query, thresholds, "Device error data")), 197);
  const CliContainerItem* errors = child(child(handlers_get_first_drive_item(&root), "Device error data"), "errors");
  ASSERT_NE(errors, nullptr);
  ASSERT_EQ(errors->childCount(), 2u);
  auto* reassign = static_cast<const CliContainerItem*>(errors->childAt(0));
  auto* pending = static_cast<const CliContainerItem*>(errors->childAt(1));
  EXPECT_EQ(text(reassign, "Result"), "FAIL");
  EXPECT_EQ(text(reassign, "Threshold"), "20");
  EXPECT_EQ(text(pending, "Result"), "PASS");
  EXPECT_EQ(text(pending, "Value"), "10");

  std::stringstream report;
  deverr_report(report, query, thresholds);
  char row[160];
  std::snprintf(row, sizeof row, "%-40s%-20llu%-20s%s\n", "Reassign sector count", 21ull, "20", "FAIL");
  EXPECT_NE(report.str().find(row), std::string::npos) << report.str();
  EXPECT_EQ(report.str().find("Device error log"), std::string::npos) << "no sense data on an ATA drive";
}

// Sense data of a SAS drive sorted by key; keys of no class are left out.
TEST_F(DevErr, SenseClasses) {
  OnScriptedDev<DezOzuDevErr> query("0", 0u);
  CountingDev& dev = query.useDevice<CountingDev>();
  // Keys 3 and 0xB both land in the medium class, key 1 in the recovered one, and key 7 in none.
  // That gives the counts 2, 1 and 0 below.
  dev.senses = {fixedSense(3, 0x11, 0), fixedSense(1, 0x17, 1), fixedSense(7, 0x27, 0), fixedSense(0xB, 0x47, 0)};
  ASSERT_EQ(query.execute(), 0u);
  CliRootItem root("Tarvello");
  EXPECT_EQ(deverr_add_items(root, "PHYSICALDRIVE0", query, {}, "Device Error Data"), 0u);
  const CliContainerItem* data = child(handlers_get_first_drive_item(&root), "Device Error Data");
  const CliContainerItem* medium = child(data, "Sense data-Medium errors");
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(medium->childCount(), 2u);
  EXPECT_EQ(text(static_cast<const CliContainerItem*>(medium->childAt(0)), "Sense Type"), " 3-11-00");
  EXPECT_EQ(child(data, "Sense data-Recovered errors")->childCount(), 1u);
  // A class without entries still has its container, with no children; the report prints "None"
  // for it.
  EXPECT_EQ(child(data, "Sense data-Non-medium errors")->childCount(), 0u);

  std::stringstream report;
  deverr_report(report, query, {});
  std::string r = report.str();
  // The dump starts with the first three bytes set by fixedSense(): 70, 00 and the key 03.
  EXPECT_NE(r.find("  SNS=3-11-00:\n    70 00 03 "), std::string::npos) << r;
  EXPECT_NE(r.find("Sense data with sense key = 2,5,6 (Non medium errors)\n" + std::string(53, '-') + "\nNone\n\n"),
            std::string::npos)
      << r;
  EXPECT_EQ(r.find("SNS=7-"), std::string::npos);
}

// Replaces the command's query factory, so execute(), print() and buildOutput() run as they are on
// scripted counters.
class ScriptedCheck : public CliCmdDevErrCheck {
 public:
  explicit ScriptedCheck(CliOptionMap options) : CliCmdDevErrCheck(options) {}
  // Read when newQuery() is called, so it has to be set before execute().
  qor_status_t status = 0;

 protected:
  DezOzuDevErr* newQuery(const std::string& deviceId) override {
    auto* query = new OnScriptedDev<DezOzuDevErr>(deviceId, 0u);
    CountingDev& dev = query->useDevice<CountingDev>();
    dev.deviceType = OSL_DEV_ATA;
    dev.items = {{"Reassign sector count", uint64_t(2), 258}, {"Pending sector count", uint64_t(1), 257}};
    dev.status = status;
    return query;
  }
};

// The command reads "-" and "PASS" for every counter; a failed query is its
// result (its items are still shown); the progress is 0, then 100.
TEST_F(DevErr, CheckCommand) {
  ScriptedCheck check(CliOptionMap{{"devid", "0"}});
  uint8_t percent = 7;
  int state = 0;
  check.getProgress(percent, state);
  EXPECT_EQ(percent, 0);
  // The command counts as running from its construction until execute() has ended, not only while
  // execute() is active.
  EXPECT_TRUE(check.isRunning());
  EXPECT_EQ(check.execute(false), 0u);
  check.getProgress(percent, state);
  EXPECT_EQ(percent, 100);
  EXPECT_FALSE(check.isRunning());
  std::string table = QorTest::printedBy([&](FILE* f) { EXPECT_EQ(check.print(f), 0u); });
  char row[160];
  // No thresholds are in the options, so there is nothing to judge against: the limit column shows
  // "-" and the verdict is PASS.
  std::snprintf(row, sizeof row, "%-40s%-20llu%-20s%s\n", "Pending sector count", 1ull, "-", "PASS");
  EXPECT_NE(table.find("\n::Device Error Data\n"), std::string::npos) << table;
  EXPECT_NE(table.find(row), std::string::npos) << table;
  CliRootItem merged("Tarvello");
  EXPECT_EQ(check.buildOutput(merged), 0u);
  EXPECT_NE(handlers_get_first_drive_item(&merged), nullptr);

  ScriptedCheck failing(CliOptionMap{{"devid", "0"}});
  failing.status = QOR_LIB_STATUS(100);
  EXPECT_EQ(libCode(failing.execute(false)), 100) << "a failed query is not a success";
  EXPECT_FALSE(failing.isRunning());
  // The helper takes a non-const root, hence the cast; the tree is only looked at.
  EXPECT_NE(handlers_get_first_drive_item(const_cast<CliRootItem*>(&failing.tree())), nullptr);

  // The fixture has one drive, number 0, so 9 finds none. Even this early failure must end the
  // running state, or a caller polling isRunning() would wait forever.
  ScriptedCheck missing(CliOptionMap{{"devid", "9"}});
  EXPECT_NE(missing.execute(false), 0u);
  EXPECT_FALSE(missing.isRunning());
}

}  // namespace
