// The SMART NTF judgement on drives whose answers the test chooses: the
// order of the criteria, where judging stops, the customer codes and the
// texts of the unjudged rows.
#include "common/analysis/qordex_analyze_smartntf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_devinfo.h"
#include "cmdlib/cmdlib_devlogs.h"
#include "cmdlib/cmdlib_selftest.h"
#include "cmdlib/cmdlib_smart.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

using DezozuDevlib::_QorSelfTestResult;
using DezozuDevlib::_QorSmartAttr;
using DezozuDevlib::QorDevGenData;
using qortest::OnScriptedDev;
using QordexHandlers::CliCmdSmartNtf;

// A count is meaningful only together with valid. The default, zero and not valid, stands for a
// counter the drive does not report, which is different from a reported count of zero.
struct Counter {
  uint64_t count = 0;
  bool valid = false;
};

// What the drive answers to the four criteria.
struct NtfAnswers {
  bool trip = false;
  // Holds attribute 5 but not 197, so unless a case adds 197 the attribute criterion has nothing
  // to judge and its row is skipped.
  std::vector<_QorSmartAttr> attributes{{5, "Reallocated", 0x33, 100, 100, 0}};
  // The write counter is reported as zero, the other two are not reported. For a SAS drive this
  // one valid zero is enough for the counter row to pass.
  Counter write{0, true}, read, verify;
  // Returned by all three counter queries; any value but zero plays a library failure, not a bad
  // drive.
  qor_status_t counterStatus = 0;
  std::vector<_QorSelfTestResult> selfTests;
};

// Answers the counter and self-test queries from one NtfAnswers. The trip flag and the attributes
// go another way: they are members of the base class and have to be copied there as well, which
// onNtfDev does.
class NtfDev : public qortest::ScriptedDev {
 public:
  NtfAnswers answers;

  qor_status_t getWriteErrCount(uint64_t& count, bool& valid) override { return counter(answers.write, count, valid); }
  qor_status_t getReadErrCount(uint64_t& count, bool& valid) override { return counter(answers.read, count, valid); }
  qor_status_t getVerifyErrCount(uint64_t& count, bool& valid) override {
    return counter(answers.verify, count, valid);
  }
  qor_status_t getSelfTestResult(QorDevGenData<_QorSelfTestResult>& out) override {
    out.items = answers.selfTests;
    return 0;
  }

 private:
  // Fills count and valid even when the status reports a failure, so the caller has to look at the
  // status first.
  qor_status_t counter(const Counter& c, uint64_t& count, bool& valid) {
    count = c.count;
    valid = c.valid;
    return answers.counterStatus;
  }
};

// The judgement with every library command on an NtfDev; the identify
// command stays on the simulated drive, which gives the transport.
class ScriptedNtf : public CliCmdSmartNtf {
 public:
  ScriptedNtf(CliOptionMap options, NtfAnswers answers) : CliCmdSmartNtf(options), m_answers(std::move(answers)) {}

 protected:
  // This and the next three overrides replace the points where the judgement creates its library
  // commands. Each returns a newly allocated command and keeps no pointer to it, so its release is
  // left to the caller.
  QordexCmdlib::QorDexSmartInfo* newSmartInfo() override {
    return onNtfDev<QordexCmdlib::QorDexSmartInfo>(m_deviceId, false, 0xFFFFFFFFu, true, false, 0u);
  }
  QordexCmdlib::QorDexSmartAttr* newSmartAttr() override {
    return onNtfDev<QordexCmdlib::QorDexSmartAttr>(m_deviceId, std::string(), 0u);
  }
  QordexCmdlib::QorDexSmartNtfErrorLog* newErrorLog() override {
    return onNtfDev<QordexCmdlib::QorDexSmartNtfErrorLog>(m_deviceId, 0u);
  }
  QordexCmdlib::QorDexSelfTestResult* newSelfTestResult() override {
    return onNtfDev<QordexCmdlib::QorDexSelfTestResult>(m_deviceId, 0u);
  }

 private:
  // Builds the command on a scripted device, swaps in an NtfDev and loads it with the answers.
  // Each command gets its own device and its own copy, so no state passes from one criterion to
  // the next through the device.
  template <class Cmd, class... Args>
  Cmd* onNtfDev(Args&&... args) {
    auto* command = new OnScriptedDev<Cmd>(std::forward<Args>(args)...);
    // The word template is required because the type of command depends on Cmd; without it the
    // angle bracket would be parsed as a comparison.
    NtfDev& dev = command->template useDevice<NtfDev>();
    dev.answers = m_answers;
    // The base class has its own trip and attributes, so setting dev.answers alone would leave
    // these two at their defaults.
    dev.trip = m_answers.trip;
    dev.attributes = m_answers.attributes;
    dev.features[DezozuDevlib::QOR_FEATURE_SMART_INFO] = 1;
    return command;
  }

  NtfAnswers m_answers;
};

// Only the status and the checkpoint differ between entries; the type is the same short test
// throughout, and the remaining fields keep their defaults.
_QorSelfTestResult selfTest(DezozuDevlib::_QorSelfTestStatus status, uint8_t checkpoint) {
  _QorSelfTestResult entry;
  entry.type = DezozuDevlib::QOR_SELFTEST_SHORT;
  entry.status = status;
  entry.checkpoint = checkpoint;
  return entry;
}

constexpr char kNoAttr[] = "SKIP (Attribute not available)";
constexpr char kPrevious[] = "SKIP (Failure in previous attribute)";

struct Case {
  const char* name;
  // Selects the simulated drive, and with it the transport whose rules the judgement applies.
  bool sas;
  NtfAnswers answers;
  // 0 for a pass, otherwise the position of the failing row counted from 1, so code 3 goes with
  // FAIL as the third text in printed.
  int customerCode;
  // Row results after print, in table order.
  std::vector<std::string> printed;
};

// Several answer sets are copies of earlier ones with one change, so the order of the statements
// matters: a change to pending or healthy also reaches the sets copied from it afterwards.
std::vector<Case> cases() {
  using namespace DezozuDevlib;
  NtfAnswers tripped;
  tripped.trip = true;
  NtfAnswers pending;
  pending.attributes.push_back({197, "Pending", 0x32, 100, 100, 1});
  NtfAnswers healthy = pending;
  // The attribute stays in the list with a raw value of 0, so its row is judged PASS; removing it
  // would give a skipped row instead.
  healthy.attributes.back().raw = 0;
  healthy.selfTests = {selfTest(QOR_SELFTEST_COMPLETED, 0), selfTest(QOR_SELFTEST_ABORTED, 0)};
  NtfAnswers writeErrors = healthy;
  writeErrors.write = {1, true};
  // Without attribute 197 and a write count the drive does not keep, the
  // self-test log is still judged.
  NtfAnswers checkpoint;
  // The count of 5 must be ignored because it is not valid. Were it judged, the case would end
  // with code 3 and not 4.
  checkpoint.write = {5, false};
  // The second entry reads as completed, yet its checkpoint 0x21 (33) fails a SATA drive. It
  // stands behind a good entry, so judging the first entry alone would miss it.
  checkpoint.selfTests = {selfTest(QOR_SELFTEST_COMPLETED, 0), selfTest(QOR_SELFTEST_COMPLETED, 0x21)};
  NtfAnswers sasNoCounters;
  // The empty braces reset write to not valid, so none of the three counters is available. The row
  // is then skipped and judging goes on to the self-test log, where the component error gives code
  // 4.
  sasNoCounters.write = {};
  sasNoCounters.selfTests = {selfTest(QOR_SELFTEST_COMPONENT_ERROR, 0)};
  NtfAnswers sasReadErrors;
  // The write count is a valid zero here, so the failure can come only from the read count: a SAS
  // drive is judged by more than its write errors.
  sasReadErrors.read = {3, true};
  NtfAnswers sasHealthy;
  // A SAS entry fails by its status only; aborted tests and checkpoints
  // are no failure there.
  sasHealthy.selfTests = {selfTest(QOR_SELFTEST_ABORTED, 9), selfTest(QOR_SELFTEST_COMPLETED, 0)};
  NtfAnswers sasHardware = sasHealthy;
  // Appended behind the aborted and completed entries, so the failure is found only if judging
  // goes past entries that are no failure.
  sasHardware.selfTests.push_back(selfTest(QOR_SELFTEST_HARDWARE_ERROR, 0));
  NtfAnswers sasLba = sasHealthy;
  sasLba.selfTests.push_back(selfTest(QOR_SELFTEST_LBA_ERROR, 0));
  return {
      {"tripped", false, tripped, 1, {"FAIL", kPrevious, kPrevious, kPrevious}},
      {"pending sector", false, pending, 2, {"PASS", "FAIL", kPrevious, kPrevious}},
      {"SATA all pass", false, healthy, 0, {"PASS", "PASS", "PASS", "PASS"}},
      {"SATA write errors", false, writeErrors, 3, {"PASS", "PASS", "FAIL", kPrevious}},
      {"SATA checkpoint", false, checkpoint, 4, {"PASS", kNoAttr, kPrevious, "FAIL"}},
      {"SAS tripped", true, tripped, 1, {"FAIL", kPrevious, kPrevious, kPrevious}},
      {"SAS no counters", true, sasNoCounters, 4, {"PASS", kNoAttr, "SKIP(Attribute not available)", "FAIL"}},
      {"SAS read errors", true, sasReadErrors, 3, {"PASS", kNoAttr, "FAIL", kPrevious}},
      {"SAS all pass", true, sasHealthy, 0, {"PASS", kNoAttr, "PASS", "PASS"}},
      {"SAS hardware error", true, sasHardware, 4, {"PASS", kNoAttr, "PASS", "FAIL"}},
      {"SAS LBA error", true, sasLba, 4, {"PASS", kNoAttr, "PASS", "FAIL"}},
  };
}

// The lock folder is a member of the fixture, so each test gets its own and keeps it until the
// test ends.
class SmartNtf : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
};

TEST_F(SmartNtf, CriteriaInOrderStopAtTheFirstFailure) {
  for (const Case& c : cases()) {
    QorTest::VirtualDrives drives(c.sas ? QorTest::sasDriveJson() : QorTest::sataDriveJson());
    ScriptedNtf ntf(CliOptionMap{{"devid", "0"}}, c.answers);
    // The command counts as running from its construction on, not from the call of execute, and
    // stops when execute returns.
    EXPECT_TRUE(ntf.isRunning()) << c.name;
    qor_status_t status = ntf.execute(true);
    EXPECT_FALSE(ntf.isRunning()) << c.name;
    EXPECT_EQ(ntf.getCustomerCode(), c.customerCode) << c.name;
    // The status is the code with bit 23 set: code 3 gives 0x800003.
    EXPECT_EQ(status, c.customerCode == 0 ? 0u : qor_status_t(0x800000 | c.customerCode)) << c.name;
    // The shift binds tighter than the bitwise or, so code 3 gives 0x80000000 + 0x800000 + 0x300 =
    // 0x80800300. Bit 23 sets this apart from a library failure, whose exit code is just its
    // status shifted by 8.
    uint32_t exitCode = c.customerCode == 0 ? 0u : 0x80800000u | uint32_t(c.customerCode) << 8;
    EXPECT_EQ(ntf.getExitCode(), exitCode) << c.name;
    // The verdict is taken before print marks the unjudged rows.
    EXPECT_EQ(ntf.getFinalResult(), c.customerCode == 0 ? "PASS" : "FAIL") << c.name;

    qortest::CapturedStream console;
    // Sends both console streams into the capture. They have to be reset before console goes out
    // of scope, so no ASSERT, which would return early, belongs between the two calls.
    applog_set_console(console.file(), console.file());
    EXPECT_EQ(ntf.print(stdout), status) << c.name;
    applog_set_console(nullptr, nullptr);
    EXPECT_EQ(console.text(), "\nSMART NTF Judgement for PHYSICALDRIVE0: " + ntf.getFinalResult() + "\n") << c.name;
    std::vector<std::string> printed;
    // Has to follow print, which replaces the bare SKIP of the unjudged rows with the texts
    // compared here.
    for (const auto& row : ntf.getRows()) printed.push_back(row.result);
    EXPECT_EQ(printed, c.printed) << c.name;
    ASSERT_EQ(ntf.getRows().size(), 4u) << c.name;
    EXPECT_EQ(ntf.getRows()[3].name, "DST Log") << c.name;
  }
}

// A library failure is no judgement: its status stays, no customer code is
// set and nothing is printed.
TEST_F(SmartNtf, LibraryFailureEndsWithItsStatus) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  NtfAnswers answers;
  // With the default answers the status passes and the attribute is missing, so the run reaches
  // the counters and fails there.
  answers.counterStatus = QOR_LIB_STATUS(83);
  ScriptedNtf ntf(CliOptionMap{{"devid", "0"}}, answers);
  EXPECT_EQ(qortest::libCode(ntf.execute(true)), 83);
  EXPECT_EQ(ntf.getCustomerCode(), 0);
  // 83 is 0x53, so the expected value is 0x800053 shifted by 8, which is 0x80005300.
  EXPECT_EQ(ntf.getExitCode(), (83u | 0x800000u) << 8);
  qortest::CapturedStream console;
  applog_set_console(console.file(), console.file());
  EXPECT_EQ(qortest::libCode(ntf.print(stdout)), 83);
  applog_set_console(nullptr, nullptr);
  EXPECT_EQ(console.text(), "");
}

// A drive that is not there: the identify command's thrown status.
TEST_F(SmartNtf, MissingDriveGivesTheThrownStatus) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  CliOptionMap options{{"devid", "7"}};
  // The plain command is enough here, as the run ends at the identify step, before a scripted
  // device would be asked.
  CliCmdSmartNtf ntf(options);
  EXPECT_NE(ntf.execute(true), 0u);
  EXPECT_EQ(ntf.getCustomerCode(), 0);
  EXPECT_FALSE(ntf.isRunning());
}

TEST_F(SmartNtf, OutputItems) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  NtfAnswers tripped;
  tripped.trip = true;
  ScriptedNtf ntf(CliOptionMap{{"devid", "0"}}, tripped);
  // Print is deliberately not called, so unjudged rows still carry the bare SKIP that the last
  // check expects.
  ntf.execute(true);
  CliRootItem root("Tarvello");
  ASSERT_EQ(ntf.buildOutput(root), 0u);
  // The casts are unchecked: they rely on the root holding a drive container whose first child is
  // the container of this drive.
  auto* drive = static_cast<CliContainerItem*>(static_cast<CliContainerItem*>(root.findChild("drive"))->childAt(0));
  // Three leading items and then an Attribute and Result pair for each of the four rows: 3 + 4 * 2
  // = 11. The result of row i, counted from 0, is at 4 + 2 * i, so index 10 is the self-test row.
  ASSERT_EQ(drive->childCount(), 11u);
  std::vector<std::pair<std::string, std::string>> items;
  for (unsigned i = 0; i < drive->childCount(); ++i) {
    auto* item = static_cast<CliStrItem*>(drive->childAt(i));
    items.emplace_back(item->key, item->value);
  }
  EXPECT_EQ(items[0], std::make_pair(std::string("Physical Drive"), std::string("PHYSICALDRIVE0")));
  EXPECT_EQ(items[1], std::make_pair(std::string(""), std::string("SMART NTF Judgement")));
  EXPECT_EQ(items[2], std::make_pair(std::string("Final Result"), std::string("FAIL")));
  EXPECT_EQ(items[3], std::make_pair(std::string("Attribute"), std::string("SMART Status")));
  EXPECT_EQ(items[4], std::make_pair(std::string("Result"), std::string("FAIL")));
  EXPECT_EQ(items[10], std::make_pair(std::string("Result"), std::string("SKIP")));
}

}  // namespace
