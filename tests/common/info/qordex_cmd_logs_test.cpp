// The log directory and log page reads: ranges, dump file names, failures
// of single ranges, the SCSI page limit, the access option and the naming
// of SCSI sub-pages.
#include "common/info/qordex_cmd_logs.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/temp_dir.h"

namespace {

using QordexHandlers::CliCmdDevLogDir;
using QordexHandlers::CliCmdDevLogRead;
using qortest::ChildResult;

// GPL reads of the drive beyond its log directory: READ LOG EXT or READ LOG
// DMA EXT, as {log address, first page, page count}.
struct LogRead {
  unsigned address, page, count;
};

std::vector<LogRead> gplReads(QordexSim::SimDrive& drive) {
  std::vector<LogRead> reads;
  for (const auto& record : drive.commands()) {
    if (record.taskfile.size() < 16) continue;
    uint8_t command = record.taskfile[12];
    const auto& t = record.taskfile;
    if ((command != 0x2F && command != 0x47) || t[4] == 0) continue;
    reads.push_back({t[4], unsigned(t[6]) | unsigned(t[7]) << 8, unsigned(t[2]) | unsigned(t[3]) << 8});
  }
  return reads;
}

// Each range is one request; a range that fails is reported on its own and
// does not stop the next one, and each successful range writes a file
// named by its first page.
TEST(LogRead, RangesAreReadOnePerRequest) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  qortest::TempDir out;
  CliOptionMap options{{"devid", "0"}, {"page", "0x04"}, {"subpage", "0x1-0x3,0x5"},
                       {"access", "gpl"}, {"bin_dump", ""}, {"out_dir", out.path()}};
  CliCmdDevLogRead read(options);
  ASSERT_EQ(read.execute(true), 0u);
  auto reads = gplReads(drives.drive(0));
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].address, 0x04u);
  EXPECT_EQ(reads[0].page, 1u);
  EXPECT_EQ(reads[0].count, 3u);
  EXPECT_EQ(reads[1].page, 5u);
  EXPECT_EQ(reads[1].count, 1u);
  auto files = out.entries();
  ASSERT_EQ(files.size(), 2u);
  std::regex name("QORDEX-[0-9]+-PHYSICALDRIVE0-04-0[15]-gpl-[A-Za-z0-9]+\\.bin");
  for (const auto& file : files) EXPECT_TRUE(std::regex_match(file, name)) << file;
}

TEST(LogReadRuns, FailedRangeIsReportedAndTheOthersWritten) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  ChildResult r = runs.run({"logs", "read", "0", "0x04", "-sp", "0x1-0x3,0x8", "-a", "gpl", "-bin", "-od", out.path()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("\nPHYSICALDRIVE0: Failed reading Log [Page:0x04, Subpage:0x0008] : "), std::string::npos)
      << r.err;
  auto files = out.entries();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex("QORDEX-[0-9]+-PHYSICALDRIVE0-04-01-gpl-96SATA0001\\.bin")))
      << files[0];
  EXPECT_NE(r.out.find("\nBinary dump file: '" + out.path() + "/" + files[0] + "'\n\n"), std::string::npos) << r.out;
}

// Only the exact lower-case words choose an access; the rest is automatic.
TEST(LogAccess, ExactWordsOnly) {
  struct Case {
    const char* text;
    DezozuDevlib::_QorDevLogType type;
  };
  const Case cases[] = {{"gpl", DezozuDevlib::QOR_LOG_TYPE_ATA_GPL},
                        {"sl", DezozuDevlib::QOR_LOG_TYPE_ATA_SMART},
                        {"auto", DezozuDevlib::QOR_LOG_TYPE_AUTO},
                        {"GPL", DezozuDevlib::QOR_LOG_TYPE_AUTO},
                        {"SL", DezozuDevlib::QOR_LOG_TYPE_AUTO}};
  for (const Case& c : cases) {
    CliOptionMap options{{"devid", "0"}, {"access", c.text}};
    CliCmdDevLogRead read(options);
    EXPECT_EQ(read.getLogAccessType(), c.type) << c.text;
  }
}

// SCSI log pages stop at 0x3F: refused before any read; an ATA log address
// of 0x40 or more is read (the drive aborts an address it has no log at,
// and is asked once more).
TEST(LogRead, ScsiPageLimit) {
  {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson());
    CliOptionMap options{{"devid", "0"}, {"page", "0x40"}};
    CliCmdDevLogRead read(options);
    size_t before = drives.commands(0).size();
    EXPECT_EQ(qor_status_code(read.execute(true)), 35);
    for (size_t i = before; i < drives.commands(0).size(); ++i) EXPECT_NE(drives.commands(0)[i].opcode(), 0x4D);
  }
  {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson());
    CliOptionMap options{{"devid", "0"}, {"page", "0x80"}, {"access", "gpl"}};
    CliCmdDevLogRead read(options);
    read.execute(true);
    auto reads = gplReads(drives.drive(0));
    ASSERT_EQ(reads.size(), 2u);
    for (const auto& r : reads) EXPECT_EQ(r.address, 0x80u);
  }
}

// "nohex" only counts with a dump file: then nothing is kept; alone it only
// drops the hex text from the structured result.
TEST(LogRead, NoHexKeepsOrDropsBuffers) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  qortest::TempDir out;
  for (bool bin : {false, true}) {
    CliOptionMap options{{"devid", "0"}, {"page", "0x04"}, {"subpage", "1"}, {"access", "gpl"},
                         {"nohex", ""},  {"out_dir", out.path()}};
    if (bin) options["bin_dump"] = "";
    CliCmdDevLogRead read(options);
    ASSERT_EQ(read.execute(true), 0u);
    CliRootItem tree("Tarvello");
    ASSERT_EQ(read.buildOutput(tree), 0u);
    auto* drive = static_cast<CliContainerItem*>(static_cast<CliContainerItem*>(tree.childAt(0))->childAt(0));
    auto* logData = static_cast<CliContainerItem*>(drive->childAt(drive->childCount() - 1));
    auto* subPages = static_cast<CliContainerItem*>(logData->childAt(1));
    EXPECT_EQ(subPages->childCount(), bin ? 0u : 1u);
    if (!bin) {
      auto* entry = static_cast<CliContainerItem*>(subPages->childAt(0));
      for (unsigned i = 0; i < entry->childCount(); ++i) EXPECT_NE(entry->childAt(i)->key, "Hex Dump");
    }
    std::vector<QordexHandlers::CliNamedValue> files;
    EXPECT_EQ(read.getOutputFiles(files), 1u);
    EXPECT_EQ(files.at(0).value, bin ? 1u : 0u);
  }
}

TEST(LogDirectoryRuns, ScsiSubPageNames) {
  qortest::ProgramRuns runs;
  ChildResult r = runs.run({"logs", "directory", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\nLog Directory: PHYSICALDRIVE2\nSCSI Log Directory\n"), std::string::npos) << r.out;
  for (const char* row : {"Log Directory                                     0x0     0x0 \n",
                          "Log Directory Subpages                            0x0     0xFF\n",
                          "Statistics_1                                      0x19    0x0 \n",
                          "Statistics_2                                      0x19    0x1 \n",
                          "Statistics_3                                      0x19    0x20\n"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << r.out;

  ChildResult hex = runs.run({"logs", "directory", "2", "-hex"});
  EXPECT_EQ(qortest::head(hex.out, "::Log Directory Buffer(s): PHYSICALDRIVE2::\n"),
            "::Log Directory Buffer(s): PHYSICALDRIVE2::\n");
  EXPECT_NE(hex.out.find("00000000: 00 00 00 "), std::string::npos) << hex.out;
  EXPECT_EQ(hex.out.find("PAGE NAME"), std::string::npos);
}

// A drive without GPL and without a SMART log directory (as QEMU's AHCI
// disk): its logs are read through SMART READ LOG, asked for and chosen;
// GPL asked for is sent and refused by the drive; the directory's failure
// is the directory command's answer.
TEST(LogReadRuns, DriveWithoutGpl) {
  qortest::ProgramRuns runs;
  const std::string drive = QorTest::sataDriveJson(R"("gpl": false, "smart_log_directory": false)");
  for (const char* access : {"sl", "auto"}) {
    ChildResult r = runs.run({"logs", "read", "0", "6", "-a", access}, drive);
    EXPECT_EQ(r.exitCode, 0) << access << r.err;
    EXPECT_NE(r.out.find("Smart Self-test Log [Page: 0x06, SubPage: 0x0000] Hex-Dump\n"), std::string::npos)
        << access << r.out;
  }
  EXPECT_EQ(runs.run({"logs", "read", "0", "7", "-a", "gpl"}, drive).exitCode, 100);
  ChildResult directory = runs.run({"logs", "directory", "0", "-j"}, drive);
  EXPECT_EQ(directory.exitCode, 102) << directory.out;
}

// Both ATA directories, each log with its page count; the structured form
// is one document.
TEST(LogDirectoryRuns, SataListsBothDirectories) {
  qortest::ProgramRuns runs;
  ChildResult r = runs.run({"logs", "directory", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("GPL Directory\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SMART Log Directory\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDevice Statistics +0x04 +8\n"))) << r.out;

  ChildResult json = runs.run({"logs", "directory", "0", "-j"});
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const auto& dir = document["Tarvello"]["drive"][0]["log_directory"];
  ASSERT_TRUE(dir.HasMember("gpl")) << json.out;
  for (const auto& entry : dir["gpl"].GetArray()) {
    ASSERT_TRUE(entry["page_count"].IsUint()) << json.out;
    EXPECT_NE(entry["page_count"].GetUint(), 0u);
  }
}

}  // namespace
