// Device dump collection over several drives (a failing drive, an abort,
// the optional decode of the first dump) and the binary view.
#include "common/info/qordex_cmd_devdump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "cmdlib/cmdlib_devdump.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/temp_dir.h"

namespace {

using QordexHandlers::CliCmdBinDumpCollect;
using qortest::ChildResult;

// SATA drives; those marked failing refuse READ LOG EXT, so their dump
// cannot be collected.
std::string sataDrives(std::initializer_list<bool> failing) {
  // The result is one JSON object with a "drives" array. Position in `failing` sets the drive
  // number, so {false, true} gives a good PHYSICALDRIVE0 and a failing PHYSICALDRIVE1.
  std::string json = R"({"drives": [)";
  unsigned n = 0;
  for (bool fails : failing) {
    // `n` still counts the drives already written here, because it only advances inside the serial
    // number below; the first drive therefore gets no comma.
    if (n != 0) json += ",";
    json += R"({"type": "sata", "model": "RQ44THT800", "serial": "Q4DUMP000)" + std::to_string(n++) +
            R"(", "firmware": "RT04A010", "lba_count": 15628053168)";
    // JSON has no hex numbers: 47 is 0x2F, READ LOG EXT, and 81 is 0x51, a status with the ERR bit
    // set; error 4 is the ABRT bit.
    if (fails) json += R"(, "faults": [{"type": "ata_error", "ata_command": 47, "status": 81, "error": 4}])";
    json += "}";
  }
  return json + "]}";
}

TEST(DevDumpRuns, SecondDriveFailing) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  ChildResult r = runs.run({"devdump", "all", "-od", out.path()}, sataDrives({false, true}));
  EXPECT_NE(r.exitCode, 0);
  auto files = out.entries();
  // Stops the test here on a wrong count, since `files[0]` is read next.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex("PHYSICALDRIVE0-[0-9]+\\.bin"))) << files[0];
  // The failure appears on stderr twice: once for the drive itself, and again in the closing
  // summary checked below. The successful drives are summarised on stdout.
  EXPECT_NE(r.err.find("\nPHYSICALDRIVE1: Device binary dump collection failed on device.\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("\nDevice binary dump collection was successful on devices:\nPHYSICALDRIVE0\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("\nDevice binary dump collection failed on devices:\nPHYSICALDRIVE1\n"), std::string::npos)
      << r.err;
}

TEST(DevDumpRuns, OutputFolderNamingAFile) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  std::string file = out.path() + "/plain";
  // The temporary stream is closed at the end of this statement, so the file is on disk before the
  // program starts.
  std::ofstream(file) << "x";
  ChildResult r = runs.run({"devdump", "0", "-od", file});
  EXPECT_EQ(r.exitCode, 16) << r.err;
  EXPECT_EQ(r.out.find("Device binary dump"), std::string::npos) << r.out;
  // The one entry is the plain file itself: the refused run leaves nothing beside it.
  EXPECT_EQ(out.entries().size(), 1u);
}

// A collector that lets the test act when a given drive's collection is
// about to start.
class ObservedCollect : public CliCmdBinDumpCollect {
 public:
  using CliCmdBinDumpCollect::CliCmdBinDumpCollect;
  std::function<void(unsigned)> onDrive;
  // Advances only while `onDrive` is set, because the increment is part of the call's argument.
  unsigned started = 0;

 protected:
  std::unique_ptr<QordexCmdlib::DezOzuDevDumpCollect> newCollector(const std::string& deviceId,
                                                                   const std::string& folder, bool withCsl,
                                                                   bool exclusive) override {
    // Runs before the base class creates the collector, so an abort from the callback arrives
    // after the previous drive has finished and before this one begins.
    if (onDrive) onDrive(++started);
    return CliCmdBinDumpCollect::newCollector(deviceId, folder, withCsl, exclusive);
  }
};

TEST(DevDump, AbortDuringSecondDriveDeletesTheDumps) {
  QorTest::VirtualDrives drives(sataDrives({false, false, false}));
  qortest::TempDir out;
  CliOptionMap options{{"devid", "all"}, {"out_dir", out.path()}};
  ObservedCollect collect(options);
  collect.onDrive = [&](unsigned n) {
    // At n == 2 the first drive's dump is complete and the third drive has not been reached.
    if (n == 2) collect.abort();
  };
  // The return value and the status differ on purpose: 0 tells that at least one dump was written,
  // while the abort shows only in getStatus().
  EXPECT_EQ(collect.execute(false), 0u);  // a dump was written
  EXPECT_EQ(qor_status_code(collect.getStatus()), 130);
  // The count stays at 2 because the third drive is never started after the abort.
  EXPECT_EQ(collect.started, 2u);
  // Even the first drive's finished dump is gone.
  EXPECT_TRUE(out.entries().empty());
  uint8_t percent = 0;
  int state = 0;
  collect.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_ABORTED);
}

// Only the first good dump is decoded, and its decode does not clear the
// failure of a drive before it.
TEST(DevDump, DecodeOfTheFirstDumpKeepsAnEarlierFailure) {
  QorTest::VirtualDrives drives(sataDrives({true, false, false}));
  qortest::TempDir out;
  std::string text = out.path() + "/first.txt";
  // "outfile" is what asks for the decode; "out_dir" receives the binary dumps.
  CliOptionMap options{{"devid", "all"}, {"out_dir", out.path()}, {"outfile", text}};
  CliCmdBinDumpCollect collect(options);
  EXPECT_EQ(collect.execute(false), 0u);
  EXPECT_NE(collect.getStatus(), 0u);
  ASSERT_EQ(collect.results().size(), 3u);
  // The overall status is that of the failed drive 0, although drives 1 and 2 and the decode came
  // later.
  EXPECT_EQ(collect.getStatus(), collect.results()[0].status);
  EXPECT_TRUE(std::filesystem::exists(text));
  std::vector<QordexHandlers::CliNamedValue> files;
  // A failed drive keeps its place in the list with an empty name, so index 1 is still the second
  // drive.
  EXPECT_EQ(collect.getOutputFiles(files), 3u);
  EXPECT_TRUE(files[0].name.empty());
  EXPECT_EQ(files[1].name, collect.results()[1].path);
}

TEST(BinViewRuns, DecodesADumpOrReportsTheFailure) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  ChildResult dump = runs.run({"devdump", "0", "-od", out.path()});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  ASSERT_EQ(out.entries().size(), 1u);
  // entries() gives bare file names, so the folder is put in front.
  std::string in = out.path() + "/" + out.entries()[0];
  std::string text = out.path() + "/dump.txt";
  ChildResult view = runs.run({"binview", in, text});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  // The success message is expected on stderr, not on stdout.
  EXPECT_NE(view.err.find("\nBinary file '" + in + "' extracted successfully as '" + text + "'.\n\n"),
            std::string::npos)
      << view.err;
  EXPECT_GT(std::filesystem::file_size(text), 0u);

  ChildResult missing = runs.run({"binview", out.path() + "/none.bin", out.path() + "/none.txt"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(missing.err.find("extracted successfully"), std::string::npos) << missing.err;
}

}  // namespace
