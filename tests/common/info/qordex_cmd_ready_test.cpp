// The ready command: the unit started or stopped, and the success line.
#include "common/info/qordex_cmd_ready.h"

#include <gtest/gtest.h>

#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"

namespace {

using QordexHandlers::CliCmdDevReady;

// Either way the operation is reported as "Unit start".
TEST(ReadyRuns, SuccessLine) {
  qortest::ProgramRuns runs;
  for (const char* stop : {"", "-n"}) {
    std::vector<std::string> args{"ready", "2"};
    if (*stop != '\0') args.push_back(stop);
    qortest::ChildResult r = runs.run(args);
    EXPECT_EQ(r.exitCode, 0) << stop << r.err;
    EXPECT_EQ(qortest::head(r.out, "\nPHYSICALDRIVE2: Unit start command completed successfully.\n\n"),
              "\nPHYSICALDRIVE2: Unit start command completed successfully.\n\n")
        << stop;
  }
}

// START STOP UNIT reaches the drive with the start bit as asked.
TEST(Ready, StartsOrStopsTheUnit) {
  for (bool stop : {false, true}) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson());
    CliOptionMap options{{"devid", "0"}};
    if (stop) options["not_ready"] = "";
    CliCmdDevReady ready(options);
    ASSERT_EQ(ready.execute(true), 0u) << stop;
    const auto& commands = drives.commands(0);
    ASSERT_FALSE(commands.empty());
    const auto& cdb = commands.back().cdb;
    ASSERT_EQ(cdb.at(0), 0x1B) << stop;
    EXPECT_EQ(cdb.at(4) & 1, stop ? 0 : 1);
  }
}

TEST(Ready, UnknownDriveFails) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  CliOptionMap options{{"devid", "7"}};
  CliCmdDevReady ready(options);
  EXPECT_NE(ready.execute(true), 0u);
  EXPECT_NE(ready.getStatus(), 0u);
}

}  // namespace
