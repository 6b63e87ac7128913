// "diagtest custom" as an operator runs it, on simulated drives.
#include <gtest/gtest.h>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;
using qortest::TempDir;

TEST(DiagtestCustomRuns, UnsupportedFamilyIsRefusedSilently) {
  ProgramRuns runs;
  ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0"}, R"({"drives": [{"type": "sata",
      "model": "RQ45THT1200", "serial": "Q5SATA0009", "firmware": "RT05A020", "lba_count": 1000000}]})");
  EXPECT_EQ(r.exitCode, 43) << r.out << r.err;
  EXPECT_EQ(r.out.find("Custom test started"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Test Result"), std::string::npos) << r.out;
}

TEST(DiagtestCustomRuns, WordGoesToTheLogFileOnly) {
  ProgramRuns runs;
  TempDir logs;
  ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0", "--logdir", logs.path()}, "builtin");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nCustom test started...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nCustom test completed...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nTest Result: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Output Result"), std::string::npos) << r.out;
  std::string log = qortest::folderText(logs);
  EXPECT_NE(log.find("\nOutput Result: 0x"), std::string::npos);
  EXPECT_NE(log.find("\nTest Result: "), std::string::npos);
}

// A SATA drive of one family whose internal log names no medium error and
// whose extended comprehensive error log holds the given entries (JSON), so
// that the error duplication finds no target and the last entry decides.
std::string familyDrive(const char* model, unsigned area1Model, const std::string& extErrors,
                        const std::string& more = "") {
  return std::string(R"({"drives": [{"type": "sata", "model": ")") + model +
         R"(", "serial": "X3ABCDEFGFJG", "firmware": "RT03A010", "lba_count": 1000000, "internal_log_area1": )" +
         std::to_string(area1Model) + R"(, "internal_log_sense": [], "ext_errors": )" + extErrors + more + "}]}";
}

struct LastErrorCase {
  const char* model;
  unsigned area1Model;
  const char* error;
  bool lbaMode;
  uint64_t cause;
  const char* text;
};

TEST(DiagtestCustomRuns, LastDeviceErrorDecidesTheCause) {
  const LastErrorCase kCases[] = {
      {"RQ43THT600", 2, "0x04", true, 7, "Other(Abort)"},
      {"RQ44THT800", 3, "0x84", true, 7, "Other(Abort)"},  // ABRT before ICRC
      {"RQ43THT600", 2, "0x10", true, 6, "Other(ID not found)"},
      {"RQ44THT800", 3, "0x80", true, 5, "CND-I/F CRC Error"},
      {"RQ43THT600", 2, "0x10", false, 1, "NTF"},  // IDNF counts only for an LBA command
      {"RQ41THT320", 0, "0x04", true, 7, "Other(Abort)"},  // reduced layout, same registers
      {"RQ42THT500", 1, "0x10", true, 6, "Other(ID not found)"},
  };
  for (const LastErrorCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " error " + c.error);
    // An older recovered read error, then the failing READ DMA EXT.
    std::string entries = std::string(R"([{"command": "0xC8", "count": 1, "lba": 5, "error": "0x00", "status": "0x50"},
        {"command": "0x25", "feature": 0, "count": 8, "lba": 100, "lba_mode": )") +
                          (c.lbaMode ? "true" : "false") + R"(, "error": ")" + c.error + R"(", "status": "0x51"}])";
    ProgramRuns runs;
    TempDir logs;
    ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0", "--logdir", logs.path()},
                                         familyDrive(c.model, c.area1Model, entries));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("\nTest Result: ") + c.text + "\n"), std::string::npos) << r.out;
    uint64_t word = qortest::outputResultIn(qortest::folderText(logs));
    EXPECT_EQ(word >> 60, c.cause) << std::hex << word;
    if (c.cause == 7) {
      EXPECT_EQ((word >> 24) & 0xFF, 0x51u) << std::hex << word;  // STReg
      EXPECT_EQ((word >> 16) & 0xFF, std::stoul(c.error, nullptr, 16)) << std::hex << word;  // ERReg
    }
    if (c.cause == 6) {
      // READ DMA EXT, its LBAs 100-107 inside the disk.
      EXPECT_EQ((word >> 4) & 0x7F, 5u) << std::hex << word;
    }
  }
}

TEST(DiagtestCustomRuns, FailingErrorLogCollectionStopsTheRun) {
  // A drive that keeps no extended comprehensive error log: the SMART error
  // step fails, and neither the internal log nor the error duplication runs.
  ProgramRuns runs;
  TempDir logs;
  ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0", "--logdir", logs.path()},
                                       R"({"drives": [{"type": "sata", "model": "RQ43THT600", "serial": "X3ABCDEFGFJG",
      "firmware": "RT03A010", "lba_count": 1000000, "internal_log_area1": 2, "absent_logs": [3]}]})");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nTest Result: SMART error collection failure\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Percentage"), std::string::npos) << r.out;  // nothing was waited for
  std::string log = qortest::folderText(logs);
  EXPECT_EQ(qortest::outputResultIn(log), 0x2002u);
  // Each step that opens the drive logs its properties: the identify data
  // and the first two steps did, no later one.
  size_t opened = 0;
  for (size_t at = log.find("Device property before"); at != std::string::npos;
       at = log.find("Device property before", at + 1))
    ++opened;
  EXPECT_EQ(opened, 3u);
}

TEST(DiagtestCustomRuns, ReproducedErrorIsShapedFromItsTargets) {
  // The internal log names one medium error, and the sector still fails:
  // the duplication reproduces it (its step fails), and the shape comes from
  // the one target it verified.
  ProgramRuns runs;
  TempDir logs;
  std::string drive = R"({"drives": [{"type": "sata", "model": "RQ43THT600", "serial": "X3ABCDEFGFJG",
      "firmware": "RT03A010", "lba_count": 1000000, "internal_log_area1": 2,
      "internal_log_sense": [{"record": 0, "key": 3, "lba": 4096}], "medium_errors": [4096]}]})";
  ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0", "--logdir", logs.path()}, drive);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  uint64_t word = qortest::outputResultIn(qortest::folderText(logs));
  EXPECT_EQ(word >> 60, 3u) << std::hex << word;
  EXPECT_EQ((word >> 8) & 0xF, 4u) << std::hex << word;  // ErrorShape: a single LBA
  EXPECT_NE(r.out.find("\nTest Result: HFW or Scratch\n"), std::string::npos) << r.out;
}

TEST(DiagtestCustomRuns, FailedShortSelfTestSetsDstStatus) {
  // Nothing in the logs names the unreadable sector, so nothing is
  // duplicated; the analysis's own short self-test meets it.
  ProgramRuns runs;
  TempDir logs;
  ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0", "--logdir", logs.path()},
                                       familyDrive("RQ43THT600", 2, "[]", R"(, "medium_errors": [100])"));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  uint64_t word = qortest::outputResultIn(qortest::folderText(logs));
  EXPECT_EQ(word >> 60, 1u) << std::hex << word;
  EXPECT_EQ((word >> 59) & 1, 1u) << std::hex << word;
}

TEST(DiagtestCustomRuns, TripWithoutErrorsIsCauseThree) {
  ProgramRuns runs;
  TempDir logs;
  ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0", "--logdir", logs.path()},
                                       familyDrive("RQ44THT800", 3, "[]", R"(, "smart_trip": true)"));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  uint64_t word = qortest::outputResultIn(qortest::folderText(logs));
  EXPECT_EQ(word >> 60, 3u) << std::hex << word;
  EXPECT_EQ((word >> 36) & 1, 1u) << std::hex << word;  // SMARTStatus
}

}  // namespace
