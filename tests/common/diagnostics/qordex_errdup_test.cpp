// Error duplication: the limit file and its generator, and whole runs on
// simulated drives with grown defects (reproducing or not, cured by a
// rewrite, past the limit), as the operator sees them.
#include "common/diagnostics/qordex_errdup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_defects.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::libCode;
using namespace QordexHandlers;

TEST(ErrDupLimit, File) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/.errdup";
  EXPECT_EQ(errdup_read_limit(path), 3u) << "none";
  std::ofstream(path, std::ios::binary).write("\x0A\0\0\0\0\0\0\0\0", 9);
  EXPECT_EQ(errdup_read_limit(path), 3u) << "9 bytes";
  std::ofstream(path, std::ios::binary).write("\x0A\0\0\0\0\0\0\0", 8);
  EXPECT_EQ(errdup_read_limit(path), 10u);
  std::ofstream(path, std::ios::binary).write("\x01\x02\0\0\0\0\0\x80", 8);
  EXPECT_EQ(errdup_read_limit(path), 0x8000000000000201ull) << "least significant byte first";
}

class GenFileHere : public CliCmdErrDupGenFile {
 public:
  GenFileHere(CliOptionMap options, std::string path) : CliCmdErrDupGenFile(options), m_path(std::move(path)) {}

 protected:
  qor_status_t limitPath(std::string& path) override {
    path = m_path;
    return 0;
  }

 private:
  std::string m_path;
};

TEST(ErrDupLimit, Generator) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/.errdup";
  GenFileHere gen(CliOptionMap{{"limit_val", "0x20"}}, path);
  ASSERT_EQ(gen.execute(true), 0u);
  EXPECT_EQ(qortest::readFile(path), std::string("\x20\0\0\0\0\0\0\0", 8));
  std::vector<CliNamedValue> files;
  files.emplace_back("other");
  EXPECT_EQ(gen.getOutputFiles(files), 1u);
  EXPECT_EQ(files[0].name, path);
  EXPECT_EQ(files[0].value, 1u);
  EXPECT_EQ(errdup_read_limit(path), 0x20u);

  GenFileHere nowhere(CliOptionMap{{"limit_val", "1"}}, dir.path() + "/missing/.errdup");
  EXPECT_EQ(libCode(nowhere.execute(true)), 16);
}

class ErrDupRun : public ::testing::Test {
 protected:
  void SetUp() override { applog_set_console(console.file(), nullptr); }
  void TearDown() override { applog_set_console(nullptr, nullptr); }

  // The command, run with the console lines on.
  qor_status_t run(CliOptionMap options) {
    options["devid"] = "0";
    CliCmdErrorDupTest test(options);
    qor_status_t status = test.execute(true);
    size_t before = console.text().size();
    test.print(stdout);
    printed = console.text().substr(before);
    for (unsigned i = 0; i < 8; ++i) test.getStatistic(counts[i], i);
    targetsStatus = test.getTargetLbas(targets);
    uint8_t percent = 0;
    int state = 0;
    test.getProgress(percent, state);
    finalPercent = percent;
    return status;
  }
  uint64_t pending() {
    QordexCmdlib::DezOzuDevErr query("0", 0);
    EXPECT_EQ(query.execute(), 0u);
    uint64_t p = ~0ull, r = ~0ull;
    query.getPendingReassignCount(p, r);
    return p;
  }

  // Real waits: the library pauses at each stage so that its notifier
  // reports it.
  qortest::LockFolder locks;
  qortest::CapturedStream console;
  std::string printed;
  uint64_t counts[8] = {};
  std::vector<uint64_t> targets;
  qor_status_t targetsStatus = 0;
  unsigned finalPercent = 0;
};

TEST_F(ErrDupRun, NoTargets) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  EXPECT_EQ(run({}), 0u);
  EXPECT_NE(console.text().find("\nPHYSICALDRIVE0: No defective LBA(s) found on device.\n"), std::string::npos)
      << console.text();
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(finalPercent, 100u);
}

// Without rewrite the first failing LBA ends the verification.
TEST_F(ErrDupRun, FirstErrorEndsTheVerification) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("defects": [{"lba": 100000}, {"lba": 900000}])"));
  EXPECT_NE(run({}), 0u);
  EXPECT_NE(console.text().find("LBA verification terminated on first error (LBA: 0x186a0)\n"), std::string::npos)
      << console.text();
  // The failed run still reports what it verified: the reproduced error is
  // what the failure analysis reads.
  EXPECT_EQ(counts[0], 2u);  // targets
  EXPECT_EQ(counts[3], 1u);  // read verification failures
  EXPECT_EQ(targetsStatus, 0u);
  EXPECT_EQ(targets, (std::vector<uint64_t>{100000, 900000}));
}

// With rewrite and the default limit 3, the third failed LBA ends the run.
TEST_F(ErrDupRun, LimitReached) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(
      R"("defects": [{"lba": 1000000}, {"lba": 3000000}, {"lba": 5000000}, {"lba": 7000000}])"));
  run({{"rewrite", ""}});
  EXPECT_NE(console.text().find("Skipping 'LBA verification' as verification error LBA count exceeds Recovery "
                                "threshold (3 >= 3)\n"),
            std::string::npos)
      << console.text();
  EXPECT_EQ(pending(), 4u) << "nothing was rewritten";
}

// A reproducing defect that a rewrite cures: recovered, verified, and no
// longer pending; one that does not reproduce is not rewritten.
TEST_F(ErrDupRun, RewriteCures) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(
      R"("defects": [{"lba": 2000000, "write": "cure"}, {"lba": 6000000, "reproduces": false}])"));
  EXPECT_EQ(pending(), 1u);
  EXPECT_EQ(run({{"rewrite", ""}}), 0u) << console.text();
  EXPECT_EQ(counts[0], 2u);
  EXPECT_EQ(counts[3], 1u) << "one verification failure";
  EXPECT_EQ(counts[4], 1u) << "one rewrite";
  EXPECT_EQ(counts[6], 1u) << "one recovery verified";
  EXPECT_EQ(counts[7], 0u);
  EXPECT_EQ(pending(), 0u);
  EXPECT_NE(printed.find("Recovery verification success count:    1\n"), std::string::npos) << printed;
}

}  // namespace
