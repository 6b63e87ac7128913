// "logdiag" as an operator runs it on saved files.
#include <gtest/gtest.h>

#include <fstream>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

// Runs logdiag on small files written to a temporary folder, with an empty drive list, so no drive
// is needed. Content that cannot be decoded still ends with 0 and a result line, while a model of
// no family ends with 43 and no result.
TEST(LogDiagRuns, UndecodableFileIsAFileErrorNotAFailure) {
  qortest::ProgramRuns runs;
  qortest::TempDir folder;
  std::string file = folder.path() + "/garbage.bin";
  // The temporary stream closes with this statement, so the run finds the text written.
  std::ofstream(file) << "not an internal log";
  qortest::ChildResult r = runs.run({"logdiag", file, "RQ43THT"}, R"({"drives": []})");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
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

}  // namespace
