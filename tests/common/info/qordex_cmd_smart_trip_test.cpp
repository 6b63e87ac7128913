// The SMART trip test: its answers to the failure analysis (the trip code,
// the progress states), its tree and its one-line plain answer.
#include "common/info/qordex_cmd_smart_trip.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_devinfo.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

#define QOR_STATUS_UNIT "qordex_handlers"

namespace {

using qortest::libCode;
using qortest::OnScriptedDev;
using QordexCmdlib::QorDexSmartInfo;
using QordexHandlers::CliCmdSmartTripTest;

// Runs the real command on a scripted device instead of a drive. Set the public fields after
// construction and before execute: they are read only when newQuery is called.
class ScriptedTripTest : public CliCmdSmartTripTest {
 public:
  explicit ScriptedTripTest(CliOptionMap options) : CliCmdSmartTripTest(options) {}

  bool supported = true;
  bool trip = false;
  qor_status_t readStatus = 0;

 protected:
  // Copies the switches into the query's device as they stand at this call, so a later change of a
  // field does not reach a query already made.
  QorDexSmartInfo* newQuery(const std::string& deviceId, bool enableSmart) override {
    auto* query = new OnScriptedDev<QorDexSmartInfo>(deviceId, enableSmart, 0xFFFFFFFFu, false, false, 0u);
    qortest::ScriptedDev& dev = query->useScriptedDevice();
    // With supported false the feature entry is not touched; the test expects such a run to end
    // with code 83.
    if (supported) dev.features[DezozuDevlib::QOR_FEATURE_SMART_INFO] = 1;
    dev.trip = trip;
    dev.status = readStatus;
    return query;
  }
};

struct Answer {
  std::string status;
  std::string health;
};

// Reads the answer back by walking the tree from root to "drive", its first child, then "Status"
// and "Health". The casts are unchecked, so call it only after execute, on a tree that holds these
// items.
Answer answerOf(CliCmdSmartTripTest& test) {
  CliRootItem root("Tarvello");
  // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(test.buildOutput(root), 0u);
  const auto* drives = static_cast<const CliContainerItem*>(root.findChild("drive"));
  const auto* drive = static_cast<const CliContainerItem*>(drives->childAt(0));
  return {static_cast<const CliStrItem*>(drive->findChild("Status"))->value,
          static_cast<const CliStrItem*>(drive->findChild("Health"))->value};
}

class SmartTrip : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson()};
};

// A trip is the answer of execute while the run itself succeeded: the
// progress ends "done" and the status reads "Success".
TEST_F(SmartTrip, AnswersAndProgress) {
  struct Case {
    const char* name;
    bool supported;
    bool trip;
    qor_status_t readStatus;
    int code;
    // The progress state after the run: 1 for both healthy and tripped, although tripped answers
    // 181, and 2 where the information is not supported.
    int state;
    Answer answer;
  };
  // The expected text comes from the status table, so a reworded message does not break the case.
  char unsupported[256];
  qor_get_status_msg(QOR_LIB_STATUS(83), unsupported, sizeof unsupported);
  const Case cases[] = {
      {"healthy", true, false, 0, 0, 1, {"Success", "No failure detected on device"}},
      {"tripped", true, true, 0, 181, 1, {"Success", "SMART-trip failure detected on device"}},
      {"no SMART information", false, false, 0, 83, 2, {unsupported, "Unknown"}},
  };
  for (const Case& c : cases) {
    ScriptedTripTest test(CliOptionMap{{"devid", "0"}});
    test.supported = c.supported;
    test.trip = c.trip;
    // 7 is none of the expected values, so the checks for 0 below also prove that getProgress
    // writes both variables.
    uint8_t percent = 7;
    int state = 7;
    EXPECT_TRUE(test.isRunning()) << c.name;
    ASSERT_EQ(test.getProgress(percent, state), 0u);
    EXPECT_EQ(percent, 0) << c.name;
    EXPECT_EQ(state, 0) << c.name;

    EXPECT_EQ(libCode(test.execute(false)), c.code) << c.name;
    EXPECT_FALSE(test.isRunning()) << c.name;
    ASSERT_EQ(test.getProgress(percent, state), 0u);
    // A failed run ends at 100 percent too; only the state tells it apart.
    EXPECT_EQ(percent, 100) << c.name;
    EXPECT_EQ(state, c.state) << c.name;
    Answer answer = answerOf(test);
    EXPECT_EQ(answer.status, c.answer.status) << c.name;
    EXPECT_EQ(answer.health, c.answer.health) << c.name;
    EXPECT_EQ(test.getPollInterval(), 1000u);
    EXPECT_FALSE(test.isAbortable());
  }
}

// The plain (and hex) answer is one line on the console, not in the file
// given; a failed run prints nothing.
TEST_F(SmartTrip, PlainAnswerGoesToTheConsole) {
  for (const char* format : {"", "hex"}) {
    CliOptionMap options{{"devid", "0"}};
    // The empty format adds no option, which gives the plain answer.
    if (*format != '\0') options[format] = "";
    ScriptedTripTest test(options);
    test.execute(false);
    qortest::CapturedStream console;
    // Both console streams go to one capture, set up after execute, so the exact comparison covers
    // just what print writes, on either stream.
    applog_set_console(console.file(), console.file());
    std::string given = QorTest::printedBy([&](FILE* f) { EXPECT_EQ(test.print(f), 0u); });
    // Undone within the same pass, since the capture ends with it.
    applog_set_console(nullptr, nullptr);
    EXPECT_EQ(given, "") << format;
    EXPECT_EQ(console.text(), "PHYSICALDRIVE0: No failure detected on device\n") << format;
  }
  ScriptedTripTest failed(CliOptionMap{{"devid", "0"}});
  failed.supported = false;
  failed.execute(false);
  std::string given = QorTest::printedBy([&](FILE* f) { failed.print(f); });
  EXPECT_EQ(given, "");
}

}  // namespace
