// The media cache commands on simulated drives: the usage line and tree,
// initialising it after the question and countdown, flushing it with its
// warnings, and SAS drives refused.
#include "common/maintenance/qordex_mediacache.h"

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

// Three drives, addressed by position both as "devid" and in usage(n). Drives 0 and 1 are SATA
// with different fill levels, 42 and 17, so a test can tell which one a command touched; drive 2
// is SAS and serves the refusals. Reordering them breaks the numbers the tests expect.
std::string mediaCachePair() {
  return R"({"drives": [
      {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010",
       "lba_count": 15628053168, "media_cache_usage": 42},
      {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0002", "firmware": "RT04A010",
       "lba_count": 15628053168, "media_cache_usage": 17},
      {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05",
       "lba_count": 23437770752}]})";
}

// Console text piles up in out for the whole test, so a test notes out.text().size() before a
// command and looks only at what follows.
class MediaCache : public ::testing::Test {
 protected:
  qortest::AppLogRestore restoreLog;  // the level and logger set below
  void SetUp() override {
    applog_set_console(out.file(), err.file());
    // The console level of a run without "verbose", whatever an earlier test
    // of this process left: device tables stay off the console.
    applog_set_console_level(2);
  }
  // Runs before the members are destroyed, so the console no longer points at the files of out and
  // err when those go away.
  void TearDown() override { applog_set_console(nullptr, nullptr); }
  // Must be called before the command that asks. The counter gives each script a file of its own,
  // stdin1, then stdin2. A failed ASSERT here leaves only this helper, not the calling test.
  void answer(const std::string& text) {
    ASSERT_TRUE(qortest::scriptStdin(dir.path() + "/stdin" + std::to_string(++inputs), text));
  }
  // Reads the simulator's own state instead of asking through a command, so the check does not
  // depend on the code under test. 0xFFFF, which is no percentage, stands for a drive that is not
  // SATA or has no usage value.
  uint16_t usage(size_t n) {
    auto* sata = dynamic_cast<QordexSim::SimSataDrive*>(&drives.drive(n));
    return sata != nullptr && sata->ataState().mediaCacheUsage ? *sata->ataState().mediaCacheUsage : 0xFFFF;
  }

  qortest::LockFolder locks;
  QorTest::FakeSleeper sleeper;
  QorTest::VirtualDrives drives{mediaCachePair()};
  qortest::TempDir dir;
  qortest::CapturedStream out;
  qortest::CapturedStream err;
  int inputs = 0;
};

TEST_F(MediaCache, Usage) {
  CliOptionMap plain{{"devid", "0"}};
  CliCmdMcUsage read(plain);
  ASSERT_EQ(read.execute(true), 0u);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { read.print(f); }), "Media cache usage on PHYSICALDRIVE0: 42%\n\n");

  CliOptionMap sas{{"devid", "2"}};
  CliCmdMcUsage refused(sas);
  // A refused read must also leave print with nothing to show.
  EXPECT_EQ(libCode(refused.execute(true)), 83);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { refused.print(f); }), "");
}

// Enter goes on (default yes) and counts down; "n" is 64 with no
// countdown; "force" skips the question, not the countdown. Only the drive
// initialised loses its cache content.
TEST_F(MediaCache, InitAsksAndCountsDown) {
  // Ends before the drive number so that the same text matches the runs on drive 0 and on drive 1.
  const char* kCountdown =
      "WARNING: OPERATION 'Media cache initialization' MAY CAUSE DATA LOSS on 'PHYSICALDRIVE";
  answer("n\n");
  size_t before = out.text().size();
  CliOptionMap plain{{"devid", "0"}};
  EXPECT_EQ(libCode(CliCmdMcInit(plain).execute(true)), 64);
  // Comparing the whole text proves that nothing follows the question once it is declined.
  EXPECT_EQ(out.text().substr(before),
            "This operation will clear all the content of media cache.\nDo you want to continue? [Y/n] ");
  EXPECT_TRUE(sleeper.waits().empty());
  EXPECT_EQ(usage(0), 42);

  answer("y\n");
  before = out.text().size();
  CliCmdMcInit init(plain);
  ASSERT_EQ(init.execute(true), 0u);
  EXPECT_NE(out.text().find(kCountdown, before), std::string::npos) << out.text().substr(before);
  EXPECT_EQ(usage(0), 0);
  EXPECT_EQ(usage(1), 17);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { init.print(f); }),
            "\nPHYSICALDRIVE0: Media cache initialization command completed successfully.\n\n");

  sleeper.clear();
  before = out.text().size();
  // Drive 1 still holds 17 here, so its drop to 0 shows that this run did the work; drive 0 is
  // already at 0.
  CliOptionMap force{{"devid", "1"}, {"force", ""}};
  ASSERT_EQ(CliCmdMcInit(force).execute(true), 0u);
  EXPECT_EQ(out.text().find("Do you want", before), std::string::npos);
  EXPECT_NE(out.text().find(kCountdown, before), std::string::npos);
  EXPECT_EQ(usage(1), 0);
}

// The warnings only with a console, before the flush; the success line only
// after a successful one.
TEST_F(MediaCache, FlushWarnings) {
  const char* warning = "WARNING: MEDIA CACHE FLUSH OPERATION MAY TAKE VERY-VERY LONG TIME DEPENDING ON THE DISK "
                        "CAPACITY AND CURRENT MEDIA CACHE USAGE.\n"
                        "         (FOR 1 TB DISK, IT MAY TAKE 7-8 HOURS.)\n"
                        "         DO NOT CANCEL THE OPERATION OR PERFORM ANY OTHER OPERATION ON DISK. THIS MAY "
                        "CAUSE LOSS OF DATA.\n";
  // The same drive is flushed twice, so the second, silent pass also shows that a repeated flush
  // succeeds.
  for (bool interactive : {true, false}) {
    size_t before = out.text().size();
    CliOptionMap options{{"devid", "0"}};
    CliCmdMcFlush flush(options);
    // A new handler counts as running even before execute is called, and stops doing so once
    // execute has returned.
    EXPECT_TRUE(flush.isRunning());
    ASSERT_EQ(flush.execute(interactive), 0u);
    EXPECT_FALSE(flush.isRunning());
    EXPECT_EQ(out.text().substr(before), interactive ? warning : "");
    EXPECT_EQ(QorTest::printedBy([&](FILE* f) { flush.print(f); }),
              "\nPHYSICALDRIVE0: Media cache flush command completed successfully.\n\n");
  }
  CliOptionMap sas{{"devid", "2"}};
  CliCmdMcFlush refused(sas);
  EXPECT_EQ(libCode(refused.execute(false)), 83);
  uint8_t percent = 0;
  int state = -1;
  // The failure stays readable as a progress state after execute has returned.
  refused.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_FAILED);
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { refused.print(f); }), "");
}

// Runs the whole program, where the library codes 64 and 83 become the exit codes. Both spellings,
// "mc" and "mediacache", reach the commands.
TEST(MediaCacheRuns, UsageInitAndSas) {
  qortest::ProgramRuns runs;
  qortest::ChildResult json = runs.runWithoutWaits({"mc", "usage", "0", "-j"}, mediaCachePair());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "");
  // The structured form carries the bare number, without the percent sign of the printed line.
  EXPECT_EQ(document["Tarvello"]["drive"][0]["media_cache_usage"]["usage"].GetUint(), 42u);

  qortest::ChildResult cancelled = runs.runWithoutWaits({"mediacache", "init", "0"}, mediaCachePair(), "n\n");
  EXPECT_EQ(cancelled.exitCode, 64);
  EXPECT_EQ(cancelled.out.find("MAY CAUSE DATA LOSS"), std::string::npos);
  qortest::ChildResult init = runs.runWithoutWaits({"mediacache", "init", "0"}, mediaCachePair(), "y\n");
  EXPECT_EQ(init.exitCode, 0) << init.err;
  EXPECT_NE(init.out.find("WARNING: OPERATION 'Media cache initialization' MAY CAUSE DATA LOSS"), std::string::npos);

  qortest::ChildResult sas = runs.runWithoutWaits({"mc", "usage", "2"}, mediaCachePair());
  EXPECT_EQ(sas.exitCode, 83);
  EXPECT_EQ(sas.out.find("Media cache usage on"), std::string::npos);
}

}  // namespace
