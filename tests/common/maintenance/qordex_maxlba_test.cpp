// The capacity commands on a simulated SATA drive with the Accessible Max
// Address Configuration feature set: the capacity unchanged, above the
// native one, smaller with and without force, restored; the configuration
// file's keys; and the structured forms.
#include "common/maintenance/qordex_maxlba.h"

#include <gtest/gtest.h>

#include "cli/qordex_applog.h"
#include "sim/sim_sata_drive.h"
#include "testutil/applog_restore.h"
#include "testutil/fake_sleeper.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/scripted_stdin.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::libCode;

constexpr uint64_t kNative = 15628053168;

// Word 119 bit 8: the Accessible Max Address Configuration feature set.
std::string amacPair() {
  return R"({"drives": [
      {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010",
       "lba_count": 15628053168, "identify_words": {"119": 16704}},
      {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0002", "firmware": "RT04A010",
       "lba_count": 15628053168, "identify_words": {"119": 16704}}]})";
}

class MaxLba : public ::testing::Test {
 protected:
  qortest::AppLogRestore restoreLog;  // the level and logger set below
  void SetUp() override {
    applog_set_console(out.file(), err.file());
    // The console level of a run without "verbose", whatever an earlier test
    // of this process left: device tables stay off the console.
    applog_set_console_level(2);
  }
  void TearDown() override { applog_set_console(nullptr, nullptr); }
  void answer(const std::string& text) {
    ASSERT_TRUE(qortest::scriptStdin(dir.path() + "/stdin" + std::to_string(++inputs), text));
  }
  // Whether the drive reads the sector at lba (the host sees it).
  bool readable(size_t n, uint64_t lba) {
    QordexSim::Bytes data(512);
    auto outcome = QorTest::sendAta(drives.drive(n), QorTest::ataTaskfile(0x24, 0, 1, lba, true),
                                    QordexSim::SimDataDir::In, data);
    return (outcome.regs.current[6] & 0x01) == 0;
  }
  struct Run {
    qor_status_t status;
    std::string printed;
    std::string tree;
    std::string console;
  };
  Run set(CliOptionMap options, bool interactive = true) {
    size_t before = out.text().size();
    CliCmdMaxLbaSet handler(options);
    Run r;
    r.status = handler.execute(interactive);
    r.printed = QorTest::printedBy([&](FILE* f) { handler.print(f); });
    CliRootItem root("Tarvello");
    handler.buildOutput(root);
    r.tree = QorTest::printedBy([&](FILE* f) { CliFormatterOutput(CLI_OUTPUT_JSON).print(root, f); });
    r.console = out.text().substr(before);
    return r;
  }

  qortest::LockFolder locks;
  QorTest::FakeSleeper sleeper;
  QorTest::VirtualDrives drives{amacPair()};
  qortest::TempDir dir;
  qortest::CapturedStream out;
  qortest::CapturedStream err;
  int inputs = 0;
};

// The current count changes nothing and asks nothing.
TEST_F(MaxLba, Unchanged) {
  Run r = set({{"devid", "0"}, {"num_sec", std::to_string(kNative)}});
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.printed, "\nRequested size is same as previous capacity of device. Device capacity is unchanged.\n"
                       "\nCapacity of device is'15628053168'.\n"
                       "\nPHYSICALDRIVE0: Set Max LBA command completed successfully.\n\n");
  EXPECT_EQ(r.console.find("Do you want"), std::string::npos);
  EXPECT_TRUE(sleeper.waits().empty()) << "no countdown";
  EXPECT_NE(r.tree.find("\"change_status\": \"Unchanged\""), std::string::npos) << r.tree;
  EXPECT_NE(r.tree.find("\"reason\": \"Requested size is same as previous capacity of device\""), std::string::npos);
}

// Smaller without force: the warning lines and 66, the drive unchanged;
// without a console the same 66. With force: the countdown and the change,
// after which the sectors past the new end cannot be read, on this drive
// only; restoring brings them back.
TEST_F(MaxLba, SmallerAndRestore) {
  const uint64_t smaller = 1000000;
  answer("y\n");
  Run refused = set({{"devid", "0"}, {"num_sec", std::to_string(smaller)}});
  EXPECT_EQ(libCode(refused.status), 66);
  EXPECT_NE(refused.console.find("This operation will change the disk size\nDo you want to continue? [Y/n] "
                                 "WARNING: New disk size 1000000 is less than current size 15628053168.\n"
                                 "         Reducing the disk size may cause data loss.\n"
                                 "         Use option --force to forcefully reduce the size.\n"),
            std::string::npos)
      << refused.console;
  EXPECT_EQ(refused.printed, "");
  EXPECT_EQ(libCode(set({{"devid", "0"}, {"num_sec", std::to_string(smaller)}}, false).status), 66);
  EXPECT_TRUE(readable(0, smaller));

  Run forced = set({{"devid", "0"}, {"num_sec", std::to_string(smaller)}, {"force", ""}, {"silent", ""}});
  EXPECT_EQ(forced.status, 0u);
  EXPECT_EQ(forced.console.find("Do you want"), std::string::npos) << "silent skips the question";
  EXPECT_NE(forced.console.find("WARNING: OPERATION 'Set disk size' MAY CAUSE DATA LOSS on 'PHYSICALDRIVE0'."),
            std::string::npos);
  EXPECT_EQ(forced.printed, "\nNew capacity of device is changed to '1000000'.\n"
                            "\nPHYSICALDRIVE0: Set Max LBA command completed successfully.\n\n");
  EXPECT_NE(forced.tree.find("\"change_status\": \"Changed\""), std::string::npos) << forced.tree;
  EXPECT_NE(forced.tree.find("\"new_sector_count\": 1000000"), std::string::npos) << forced.tree;
  EXPECT_TRUE(readable(0, smaller - 1));
  EXPECT_FALSE(readable(0, smaller));
  EXPECT_TRUE(readable(1, smaller));

  answer("y\n");
  Run restored = set({{"devid", "0"}});
  EXPECT_EQ(restored.status, 0u);
  EXPECT_EQ(restored.printed, "\nNew capacity of device is '15628053168'.\n"
                              "\nPHYSICALDRIVE0: Restore Max LBA command completed successfully.\n\n");
  EXPECT_NE(restored.tree.find("\"change_status\": \"Restored\""), std::string::npos) << restored.tree;
  EXPECT_TRUE(readable(0, smaller));

  Run again = set({{"devid", "0"}, {"silent", ""}});
  EXPECT_EQ(again.status, 0u);
  EXPECT_NE(again.tree.find("\"change_status\": \"Unchanged\""), std::string::npos) << again.tree;
  EXPECT_NE(again.tree.find("\"reason\": \"Device capacity is already set to default\""), std::string::npos);
  EXPECT_NE(again.console.find("MAY CAUSE DATA LOSS"), std::string::npos) << "silent keeps the countdown";
}

// Above the native capacity the drive keeps its capacity and the command
// fails with the library's answer.
TEST_F(MaxLba, AboveNative) {
  Run r = set({{"devid", "0"}, {"num_sec", std::to_string(kNative + 1)}, {"silent", ""}});
  EXPECT_EQ(libCode(r.status), 25);
  EXPECT_EQ(r.printed, "");
  auto* sata = dynamic_cast<QordexSim::SimSataDrive*>(&drives.drive(0));
  ASSERT_NE(sata, nullptr);
  EXPECT_EQ(sata->ataState().accessibleMax, kNative - 1);
}

// The configuration file's "maxlba"/"sector_count" (any case) is the count;
// anything else is 30.
TEST_F(MaxLba, ConfigurationKeys) {
  CliOptionMap options{{"devid", "0"}};
  CliCmdMaxLbaSet handler(options);
  CliRootItem good("Tarvello");
  CliObjectItem maxlba("MaxLBA");
  maxlba.addNum(123456, "Sector_Count", true);
  good.addItem(&maxlba);
  EXPECT_EQ(handler.applyConfig(good), 0u);
  EXPECT_EQ(handler.getOption("", "num_sec", ""), "123456");
  EXPECT_EQ(handler.getStatus(), 0u);

  CliRootItem text("Tarvello");
  CliObjectItem wrong("maxlba");
  wrong.addStr("123456", "sector_count");
  text.addItem(&wrong);
  EXPECT_EQ(libCode(handler.applyConfig(text)), 30);
  CliRootItem empty("Tarvello");
  EXPECT_EQ(libCode(handler.applyConfig(empty)), 30);
  EXPECT_EQ(libCode(handler.getStatus()), 30);
}

TEST_F(MaxLba, Get) {
  CliOptionMap plain{{"devid", "0"}};
  CliCmdMaxLbaGet get(plain);
  ASSERT_EQ(get.execute(true), 0u);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { get.print(f); }),
            "\nPHYSICALDRIVE0: No. of user addressable sectors: 15628053168 (Sector size: 512 bytes)\n\n");
}

TEST(MaxLbaRuns, StructuredAndConfiguration) {
  qortest::ProgramRuns runs;
  qortest::ChildResult get = runs.runWithoutWaits({"maxlba", "get", "0", "-j"}, amacPair());
  ASSERT_EQ(get.exitCode, 0) << get.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(get.out, document), "");
  const auto& drive = document["Tarvello"]["drive"][0];
  EXPECT_EQ(drive["maxlba"]["sector_count"].GetUint64(), kNative);
  EXPECT_EQ(drive["maxlba"]["sector_size"].GetUint(), 512u);

  qortest::ChildResult smaller = runs.runWithoutWaits({"maxlba", "set", "0", "1000"}, amacPair(), "y\n");
  EXPECT_EQ(smaller.exitCode, 66) << smaller.out;
  qortest::ChildResult restore = runs.runWithoutWaits({"maxlba", "restore", "0"}, amacPair(), "y\n");
  EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  EXPECT_NE(restore.out.find("\nPHYSICALDRIVE0: Restore Max LBA command completed successfully.\n\n"),
            std::string::npos)
      << restore.out;
}

}  // namespace
