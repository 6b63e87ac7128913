// The IO test commands: option reading, the write permission and block-size
// checks (all before any IO), the LBA lists of a failed run, the spin-down
// rule of each kind and the whole command on the built-in drives.
#include "common/diagnostics/qordex_diagtest_io.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/cli_cmdlib_link.h"
#include "testutil/lock_folder.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"

namespace {

using QordexHandlers::CliCmdDiagTestRead;
using QordexHandlers::CliCmdDiagTestVerify;
using QordexHandlers::CliCmdDiagTestWrite;
using QordexSim::SimCommandRecord;

bool isMediaCommand(const SimCommandRecord& c) {
  if (c.path == SimCommandRecord::Path::Ata) {
    const uint8_t a = c.ataCommand();
    return a == 0x25 || a == 0x35 || a == 0xC8 || a == 0xCA || a == 0x60 || a == 0x61 || a == 0x42;
  }
  const uint8_t op = c.opcode();
  return op == 0x88 || op == 0x8A || op == 0x8F || op == 0x28 || op == 0x2A || op == 0x2F;
}
size_t mediaCommands(QorTest::VirtualDrives& drives) {
  size_t n = 0;
  for (const SimCommandRecord& c : drives.commands(0)) n += isMediaCommand(c);
  return n;
}
// START STOP UNIT with the start bit clear (SAS drive).
bool stoppedUnit(QorTest::VirtualDrives& drives) {
  for (const SimCommandRecord& c : drives.commands(0))
    if (c.opcode() == 0x1B && (c.cdb.at(4) & 1) == 0) return true;
  return false;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DiagTestIo, DurationUnits) {
  struct Case {
    const char* text;
    uint32_t seconds;  // 0: refused with 35
  } cases[] = {{"", 900},    {"90", 90},       {"15M", 900}, {"20s", 20}, {"8760H", 31536000},
               {"8761H", 0}, {"0", 0},         {"5x", 0},    {"h", 0},    {"1d", 0}};
  for (const Case& c : cases) {
    uint32_t seconds = 7;
    qor_status_t status = QordexHandlers::diagtest_parse_duration(c.text, seconds);
    if (c.seconds == 0) {
      EXPECT_EQ(status & 0xFFFF, 35u) << c.text;
      EXPECT_EQ(seconds, 7u) << c.text;
    } else {
      EXPECT_EQ(status, 0u) << c.text;
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

// Every refusal comes before the first transfer.
TEST(DiagTestIo, RefusalsComeBeforeAnyIo) {
  struct Case {
    const char* name;
    std::string json;
    CliOptionMap options;
    bool console;
    unsigned code;
  } cases[] = {
      {"io_type Seq", QorTest::sasDriveJson(), {{"devid", "0"}, {"io_type", "Seq"}}, false, 35},
      {"count 101%", QorTest::sasDriveJson(), {{"devid", "0"}, {"io_type", "seq"}, {"count", "101%"}}, false, 35},
      {"count 0%", QorTest::sasDriveJson(), {{"devid", "0"}, {"io_type", "seq"}, {"count", "0%"}, {"f", ""}}, false,
       160},
      {"a percentage of no block", QorTest::sasDriveOfBlocks(50),
       {{"devid", "0"}, {"io_type", "seq"}, {"count", "1%"}, {"f", ""}}, false, 160},
      {"dur 0", QorTest::sasDriveJson(), {{"devid", "0"}, {"io_type", "rand"}, {"dur", "0"}}, false, 35},
      {"write not console, no force", QorTest::sasDriveJson(), {{"devid", "0"}, {"io_type", "seq"}}, false, 66},
      {"write silent, no force", QorTest::sasDriveJson(), {{"devid", "0"}, {"io_type", "seq"}, {"s", ""}}, true, 66},
      {"write on an active partition", QorTest::sasDriveJson(R"("partition_style": "mbr", "partitions": [1])"),
       {{"devid", "0"}, {"io_type", "seq"}, {"f", ""}}, false, 184},
      {"blksz above the maximum", QorTest::sasDriveJson(R"("max_transfer": 131072)"),
       {{"devid", "0"}, {"io_type", "seq"}, {"b", "1024"}, {"f", ""}}, false, 180},
  };
  for (Case& c : cases) {
    QorTest::VirtualDrives drives(c.json);
    CliCmdDiagTestWrite write(c.options);
    EXPECT_EQ(write.execute(c.console) & 0xFFFF, c.code) << c.name;
    EXPECT_FALSE(write.isRunning()) << c.name;
    EXPECT_EQ(mediaCommands(drives), 0u) << c.name;
  }
}

TEST(DiagTestIo, HostManagedDriveRefusesTheWriteWith200) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  auto saved = cli_cmdlib_link().hostManaged;
  cli_cmdlib_link().hostManaged = [](const std::string&, bool& managed) {
    managed = true;
    return qor_status_t(0);
  };
  CliOptionMap options{{"devid", "0"}, {"io_type", "seq"}, {"f", ""}};
  qor_status_t status = CliCmdDiagTestWrite(options).execute(false);
  cli_cmdlib_link().hostManaged = saved;
  EXPECT_EQ(status & 0xFFFF, 200u);
  EXPECT_EQ(mediaCommands(drives), 0u);
}

// Five unreadable LBAs: four on the first line, one on the next, the total;
// the run log holds them with the statistics, and the drive, on a host that
// starts it again, is stopped.
TEST(DiagTestIo, FailedRunListsItsLbasAndReadAlwaysStopsTheUnit) {
  qortest::LockFolder data;  // the run log goes to a program-data folder of the test's own
  QorTest::VirtualDrives drives(
      QorTest::sasDriveJson(R"("medium_errors": [10, 20, 30, 40, 50], "host_restarts": true)"));
  std::string log;
  {
    CliOptionMap options{{"devid", "0"}, {"io_type", "seq"}, {"count", "64"}, {"b", "1"}, {"s", ""}};
    CliCmdDiagTestRead read(options);
    EXPECT_NE(read.execute(false), 0u);
    log = fileText(read.runLogPath());
    uint8_t percent = 0;
    int state = 0;
    read.getProgress(percent, state);
    EXPECT_EQ(state, 2);
  }
  EXPECT_NE(log.find("PHYSICALDRIVE0: Read IO Statistics::\n" + std::string(40, '-') + "\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Read command failure count    : "), std::string::npos) << log;
  const std::string list = "PHYSICALDRIVE0: Read operation failed on following LBA(s)::\n" + std::string(67, '-') +
                           "\n0x000000000a 0x0000000014 0x000000001e 0x0000000028 \n0x0000000032 \nTotal: 5\n\n";
  EXPECT_NE(log.find(list), std::string::npos) << log;
  EXPECT_TRUE(stoppedUnit(drives));
}

// The write spins the drive (on a host that starts it again) down only
// after a run that reached 100 %: a run that covered its range with a
// failing block does, a refused one not.
TEST(DiagTestIo, WriteStopsTheUnitOnlyAfterACompleteRun) {
  struct Case {
    const char* name;
    const char* keys;
    const char* force;
    bool fails, stops;
  } cases[] = {{"clean", R"("host_restarts": true)", "f", false, true},
               {"failing block", R"("write_errors": [40], "host_restarts": true)", "f", true, true},
               {"refused", R"("host_restarts": true)", "nf", true, false}};
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(c.keys));
    {
      CliOptionMap options{{"devid", "0"}, {"io_type", "seq"}, {"count", "64"}, {"b", "8"}, {c.force, ""}};
      CliCmdDiagTestWrite write(options);
      EXPECT_EQ(write.execute(false) != 0, c.fails) << c.name;
      uint8_t percent = 0;
      int state = 0;
      write.getProgress(percent, state);
      EXPECT_EQ(percent == 100, c.stops) << c.name << " " << int(percent);
      EXPECT_EQ(state, c.fails ? 2 : 1) << c.name;
    }
    EXPECT_EQ(stoppedUnit(drives), c.stops) << c.name;
  }
}

TEST(DiagTestIoRuns, ConsoleRuns) {
  qortest::ProgramRuns runs;
  // The write asks (default yes), warns, counts down and writes.
  qortest::ChildResult w = runs.runWithoutWaits({"diagtest", "write", "2", "seq", "-c", "100"}, "builtin", "y\n");
  EXPECT_EQ(w.exitCode, 0) << w.err;
  EXPECT_NE(w.out.find("Warning: Write test will over-write the LBA(s) in test range.\n"
                       "         This may destroy data on the device.\n"),
            std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("Do you want to continue? [Y/n] "), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("\nPHYSICALDRIVE2: Write operation on all LBA(s) in given range completed successfully.\n\n"),
            std::string::npos)
      << w.out;
  // "n" ends it with 64.
  qortest::ChildResult n = runs.runWithoutWaits({"diagtest", "write", "2", "seq", "-c", "100"}, "builtin", "n\n");
  EXPECT_EQ(n.exitCode, 64) << n.out;
  // A small block size asks first.
  qortest::ChildResult b = runs.runWithoutWaits({"diagtest", "lbatest", "0", "seq", "-c", "100", "-b", "64"},
                                                "builtin", "n\n");
  EXPECT_NE(b.out.find("Warning: IO on block size (64 < 128) will be very slow.\n"), std::string::npos) << b.out;
  EXPECT_EQ(b.exitCode, 64) << b.out;
  qortest::ChildResult r = runs.run({"diagtest", "read", "0", "rand", "-r", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Remained time: "), std::string::npos) << r.out;
}

}  // namespace
