// The internal and vendor log commands: modes on the wrong drive type, the
// size line, the hex dump and dump files, and the decoded sections the
// diagnostics read.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/info/qordex_cmd_logs.h"
#include "sim/sim_drive_set.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/temp_dir.h"

namespace {

using QordexHandlers::CliCmdDevInternalLog;
using QordexHandlers::CliCmdDevVendorLog;
using qortest::ChildResult;

constexpr uint8_t kInternalLogRead = 0xFE;

size_t internalLogReads(QorTest::VirtualDrives& drives) {
  size_t reads = 0;
  for (const auto& record : drives.commands(0)) reads += record.opcode() == kInternalLogRead ? 1 : 0;
  return reads;
}

// A mode on the wrong drive type is refused after the drive was opened,
// before anything is read.
TEST(InternalLog, ModeOnWrongDriveTypeIsRefused) {
  struct Case {
    std::string drive;
    const char* mode;
  };
  const Case cases[] = {{QorTest::sasDriveJson(), "A1"}, {QorTest::sataDriveJson(), "DS"}};
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(c.drive);
    for (bool sizeOnly : {false, true}) {
      CliOptionMap options{{"devid", "0"}, {"mode", c.mode}};
      if (sizeOnly) options["logsize"] = "";
      CliCmdDevInternalLog log(options);
      EXPECT_EQ(qor_status_code(log.execute(true)), 35) << c.mode;
      EXPECT_EQ(internalLogReads(drives), 0u) << c.mode;
    }
  }
}

TEST(InternalLog, UnknownModeFailsBeforeTheDrive) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  for (const char* mode : {"ds", "A4", ""}) {
    CliOptionMap options{{"devid", "0"}, {"mode", mode}};
    CliCmdDevInternalLog log(options);
    EXPECT_EQ(qor_status_code(log.execute(true)), 35) << mode;
    EXPECT_TRUE(drives.commands(0).empty()) << mode;
  }
}

// The diagnostics' run: Area 1 decoded into sections on a SATA drive; on a
// SAS drive the mode is refused and no sections are handed out.
TEST(InternalLog, DiagnosticsGetTheDecodedSections) {
  {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("internal_log_area1": 3)"));
    CliOptionMap options{{"devid", "0"}, {"mode", "A1"}, {"km", "kelmora"}};
    CliCmdDevInternalLog log(options);
    ASSERT_EQ(log.execute(false), 0u);
    QordexCmdlib::QorLogParts parts;
    ASSERT_EQ(log.getInternalLogData(parts), 0u);
    ASSERT_FALSE(parts.items.empty());
    size_t items = 0;
    for (const auto& part : parts.items) items += part.items.size();
    EXPECT_GT(items, 0u);
  }
  {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("internal_log_sas": 11)"));
    CliOptionMap options{{"devid", "0"}, {"mode", "A1"}, {"km", "kelmora"}};
    CliCmdDevInternalLog log(options);
    EXPECT_EQ(qor_status_code(log.execute(false)), 35);
    QordexCmdlib::QorLogParts parts;
    parts.items.push_back({"kept", {}});
    EXPECT_EQ(qor_status_code(log.getInternalLogData(parts)), 1);
    ASSERT_EQ(parts.items.size(), 1u);
    EXPECT_EQ(parts.items[0].name, "kept");
  }
}

// Without the decoding flag the log is read but nothing is decoded.
TEST(InternalLog, PlainReadHandsOutNoSections) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("internal_log_area1": 3)"));
  CliOptionMap options{{"devid", "0"}, {"mode", "A1"}, {"count", "2"}};
  CliCmdDevInternalLog log(options);
  ASSERT_EQ(log.execute(false), 0u);
  QordexCmdlib::QorLogParts parts;
  EXPECT_EQ(log.getInternalLogData(parts), 0u);
  EXPECT_TRUE(parts.items.empty());
  CliRootItem tree("Tarvello");
  ASSERT_EQ(log.buildOutput(tree), 0u);
  auto* drive = static_cast<CliContainerItem*>(static_cast<CliContainerItem*>(tree.childAt(0))->childAt(0));
  auto* logData = static_cast<CliContainerItem*>(drive->findChild("Log data"));
  ASSERT_NE(logData, nullptr);
  auto* count = static_cast<CliNumItem*>(logData->findChild("Count"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->value, 2u * 512);
}

TEST(InternalLogRuns, SizeLineInTheDrivesUnit) {
  qortest::ProgramRuns runs;
  ChildResult sas = runs.run({"logs", "internal", "2", "DS", "-ls"});
  ASSERT_EQ(sas.exitCode, 0) << sas.err;
  EXPECT_TRUE(std::regex_search(sas.out, std::regex("\n\\[PHYSICALDRIVE2\\] Internal log \\(mode 'DS'\\) size: "
                                                    "[1-9][0-9]* bytes\n\n")))
      << sas.out;
  ChildResult sata = runs.run({"logs", "internal", "0", "A1", "-ls"});
  ASSERT_EQ(sata.exitCode, 0) << sata.err;
  EXPECT_TRUE(std::regex_search(sata.out, std::regex("\n\\[PHYSICALDRIVE0\\] Internal log \\(mode 'A1'\\) size: "
                                                     "[1-9][0-9]* pages\n\n")))
      << sata.out;
}

// "nohex" only counts together with "bin"; the dump file carries the mode,
// offset, count and serial number in its name.
TEST(InternalLogRuns, HexDumpAndDumpFile) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  ChildResult plain = runs.run({"logs", "internal", "0", "A1", "-c", "1", "-nohex", "-od", out.path()});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.out.find("00000000: "), std::string::npos) << plain.out;
  EXPECT_TRUE(out.entries().empty());

  ChildResult bin = runs.run({"logs", "internal", "0", "A1", "-o", "16", "-c", "1", "-bin", "-nohex", "-od", out.path()});
  ASSERT_EQ(bin.exitCode, 0) << bin.err;
  EXPECT_EQ(bin.out.find("00000000: "), std::string::npos) << bin.out;
  auto files = out.entries();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex("QORDEX-[0-9]+-PHYSICALDRIVE0-0c-10-1-96SATA0001\\.bin")))
      << files[0];
  EXPECT_NE(bin.out.find("\nBinary dump file (mode 'A1') : '" + out.path() + "/" + files[0] + "'\n"),
            std::string::npos)
      << bin.out;
  EXPECT_EQ(std::filesystem::file_size(out.path() + "/" + files[0]), 512u);
}

// The built-in SAS drives keep a whole generated log: read in full it
// decodes into its sections.
TEST(InternalLog, BuiltInSasLogDecodes) {
  QorTest::VirtualDrives drives(QordexSim::SimDriveSet::builtinJson());
  CliOptionMap options{{"devid", "2"}, {"mode", "RI"}, {"km", "kelmora"}};
  CliCmdDevInternalLog log(options);
  ASSERT_EQ(log.execute(false), 0u);
  QordexCmdlib::QorLogParts parts;
  ASSERT_EQ(log.getInternalLogData(parts), 0u);
  EXPECT_EQ(parts.items.size(), 3u);
}

// A serial number is drive-supplied text: in a file name its separators
// become "_", so the file stays in the output folder.
TEST(VendorLog, AlwaysWritesABinaryFileNamedSafely) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("serial": "../X/Y")"));
  qortest::TempDir out;
  CliOptionMap options{{"devid", "0"}, {"mode", "CSL"}, {"out_dir", out.path()}, {"json", ""}};
  CliCmdDevVendorLog log(options);
  ASSERT_EQ(log.execute(true), 0u);
  auto files = out.entries();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex("QORDEX-[0-9]+-PHYSICALDRIVE0-01-\\.\\._X_Y\\.bin"))) << files[0];
  EXPECT_GT(std::filesystem::file_size(out.path() + "/" + files[0]), 0u);
}

TEST(VendorLog, UnknownModeAndMissingFolder) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  {
    CliOptionMap options{{"devid", "0"}, {"mode", "csl"}};
    CliCmdDevVendorLog log(options);
    EXPECT_EQ(qor_status_code(log.execute(true)), 35);
  }
  {
    CliOptionMap options{{"devid", "0"}, {"mode", "CSL"}, {"out_dir", "/nonexistent/folder"}};
    CliCmdDevVendorLog log(options);
    EXPECT_EQ(qor_status_code(log.execute(true)), 57);
  }
}

}  // namespace
