// Chosen entries of the simulated SATA drive's Extended Comprehensive SMART
// error log, read back through the program.
#include <gtest/gtest.h>

#include "testutil/program_runs.h"

namespace {

// Two entries go in through the drive description and must come out in the program's report. The
// checks look at the second, whose LBA 0x123456789A needs more than 32 bits, so a truncated
// address would show.
TEST(SimExtErrorEntries, ChosenEntriesAreTheDrivesErrorLog) {
  qortest::ProgramRuns runs;
  qortest::ChildResult r = runs.run({"smart", "errors", "0"}, R"({"drives": [{"type": "sata",
      "model": "RQ43THT600", "serial": "Q3SATA0009", "firmware": "RT03A010", "lba_count": 1000000,
      "ext_errors": [{"command": "0x60", "count": 1, "lba": 7, "error": "0x40", "status": "0x51"},
                     {"command": "0x25", "count": 8, "lba": "0x123456789A", "lba_mode": true,
                      "error": "0x04", "status": "0x51"}]}]})");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Total                             : 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Command (OpCode)          : 0x25"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LBA                       : 0x123456789a"), std::string::npos) << r.out;
  // The newline matters: without it the text would also match 0x40, the error value of the first
  // entry.
  EXPECT_NE(r.out.find("Error                     : 0x4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Status                    : 0x51"), std::string::npos) << r.out;
}

TEST(SimExtErrorEntries, DescriptionIsChecked) {
  qortest::ProgramRuns runs;
  // In turn: a command that does not fit in a byte (0x100 = 256), an unknown key, and a list of
  // five entries. Each piece is pasted in as the last member of the drive object.
  const char* const kBad[] = {
      R"("ext_errors": [{"command": "0x100"}])",
      R"("ext_errors": [{"opcode": 1}])",
      R"("ext_errors": [{}, {}, {}, {}, {}])",
  };
  for (const char* bad : kBad) {
    qortest::ChildResult r = runs.run({"smart", "errors", "0"},
                                      std::string(R"({"drives": [{"type": "sata", "model": "RQ43THT600",
      "serial": "Q3SATA0009", "firmware": "RT03A010", "lba_count": 1000000, )") + bad + "}]}");
    EXPECT_NE(r.exitCode, 0) << bad;
    // A non-zero exit alone could have another cause, so the message must name the key as well.
    EXPECT_NE(r.err.find("ext_errors"), std::string::npos) << bad << r.err;
  }
}

}  // namespace
