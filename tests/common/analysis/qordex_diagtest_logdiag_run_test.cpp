// "logdiag" as an operator runs it on saved files.
#include <gtest/gtest.h>

#include <fstream>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

// A file that does not decode: the file-error word is shown, and the run
// fails with the status of the parse ("Invalid binary file").
TEST(LogDiagRuns, UndecodableFileIsAFileErrorAndFails) {
  qortest::ProgramRuns runs;
  qortest::TempDir folder;
  std::string file = folder.path() + "/garbage.bin";
  std::ofstream(file) << "not an internal log";
  qortest::ChildResult r = runs.run({"logdiag", file, "RQ43THT"}, R"({"drives": []})");
  EXPECT_EQ(r.exitCode, 169) << r.out << r.err;
  EXPECT_NE(r.out.find("\nLog diagnostics started...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nTest Result: File Error - Drive internal log file is incorrect\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Output Result"), std::string::npos) << r.out;
}

TEST(LogDiagRuns, ModelOfNoFamilyIsRefused) {
  qortest::ProgramRuns runs;
  qortest::TempDir folder;
  std::string file = folder.path() + "/log.bin";
  std::ofstream(file) << "x";
  qortest::ChildResult r = runs.run({"logdiag", file, "RQ46THT"}, R"({"drives": []})");
  EXPECT_EQ(r.exitCode, 43) << r.out << r.err;
  EXPECT_EQ(r.out.find("Test Result"), std::string::npos) << r.out;
}

// The internal log of a simulated RQ45THT drive, saved by the program, then
// diagnosed offline: the word that the diagnosis wrote to its log file.
uint64_t diagnoseSavedLog(const std::string& senseRecords) {
  qortest::ProgramRuns runs;
  qortest::TempDir saved, logs;
  qortest::ChildResult read = runs.run({"logs", "internal", "0", "A1", "-bin", "-nohex", "-od", saved.path()},
                                       R"({"drives": [{"type": "sata", "model": "RQ45THT1200", "serial": "Q5SATA0009",
      "firmware": "RT05A020", "lba_count": 1000000, "internal_log_area1": 4)" + senseRecords + "}]}");
  EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
  if (saved.entries().size() != 1) {
    ADD_FAILURE() << "no saved log";
    return 0;
  }
  qortest::ChildResult r = runs.run(
      {"logdiag", saved.path() + "/" + saved.entries()[0], "RQ45THT", "--logdir", logs.path()}, R"({"drives": []})");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nTest Result: "), std::string::npos) << r.out;
  return qortest::outputResultIn(qortest::folderText(logs));
}

TEST(LogDiagRuns, SavedInternalLogOfASimulatedDrive) {
  // Its Sense Log names medium errors and no sector is pending: cause 2.
  uint64_t word = diagnoseSavedLog(R"(, "internal_log_sense": [{"record": 0, "key": 3, "lba": 4096}])");
  EXPECT_EQ(word >> 60, 2u) << std::hex << word;
  EXPECT_EQ((word >> 34) & 3, 0u) << std::hex << word;    // PendingSector
  EXPECT_EQ((word >> 50) & 511, 511u) << std::hex << word;  // no serial number in a file
  EXPECT_EQ((word >> 4) & 7, 7u) << std::hex << word;       // SNExt of "ZZZZ"
  // Without medium errors the failure prediction of a drive whose SMART
  // status tripped decides: cause 3 with SMARTStatus.
  word = diagnoseSavedLog(R"(, "smart_trip": true)");
  EXPECT_EQ(word >> 60, 3u) << std::hex << word;
  EXPECT_EQ((word >> 36) & 1, 1u) << std::hex << word;
  // A healthy drive's log: no trouble found.
  word = diagnoseSavedLog("");
  EXPECT_EQ(word >> 60, 1u) << std::hex << word;
  EXPECT_EQ((word >> 36) & 1, 0u) << std::hex << word;
}

}  // namespace
