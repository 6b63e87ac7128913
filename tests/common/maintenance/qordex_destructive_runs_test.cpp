// Destructive commands run by the built program as a script or an operator
// would run them: no answer on standard input is no consent, and what the
// drive cannot do is refused before any warning or countdown. What the
// drives received is read from the simulated drives' journal of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testutil/program_runs.h"

namespace {

using qortest::ChildResult;
using qortest::DriveCommand;

// A SATA drive with the security, sanitize and Accessible Max Address
// Configuration feature sets (IDENTIFY words 59, 82, 128, 119), and a SAS
// drive that offers the fast format.
constexpr char kEraseDrives[] = R"({"drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010",
     "lba_count": 15628053168, "identify_words": {"59": 53520, "82": 28779, "128": 33, "119": 16704}},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05",
     "lba_count": 23437770752, "fast_format": true}]})";

// A SAS drive that takes only the 6-byte mode commands: its block
// descriptor holds a 32-bit count.
constexpr char kSixByteSas[] = R"({"drives": [
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0003", "firmware": "RP05",
     "lba_count": 23437770752, "unsupported_opcodes": ["0x5A", "0x55"]}]})";

constexpr uint8_t kFormatUnit = 0x04;
constexpr uint8_t kModeSelect6 = 0x15;
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kWrite16 = 0x8A;
constexpr uint8_t kAtaSanitize = 0xB4;
constexpr uint8_t kAtaSetPassword = 0xF1;
constexpr uint8_t kAtaErasePrepare = 0xF3;
constexpr uint8_t kAtaEraseUnit = 0xF4;

using Forbidden = std::function<bool(const DriveCommand&)>;

Forbidden scsi(size_t drive, std::vector<uint8_t> opcodes) {
  return [=](const DriveCommand& c) {
    return c.drive == drive && std::find(opcodes.begin(), opcodes.end(), c.opcode()) != opcodes.end();
  };
}
Forbidden ata(size_t drive, std::vector<uint8_t> commands) {
  return [=](const DriveCommand& c) {
    return c.drive == drive && std::find(commands.begin(), commands.end(), c.ataCommand()) != commands.end();
  };
}

// SANITIZE DEVICE but its status query (Feature 0000h), which changes
// nothing: a drive is asked whether a sanitize runs before it is warned of.
Forbidden sanitizing(size_t drive) {
  return [=](const DriveCommand& c) {
    return c.drive == drive && c.ataCommand() == kAtaSanitize && c.taskfile.size() > 1 &&
           (c.taskfile[0] != 0 || c.taskfile[1] != 0);
  };
}

struct DestructiveCase {
  std::vector<std::string> args;
  const char* drives;
  Forbidden changes;  // a command that changes the drive
};

std::vector<DestructiveCase> destructiveCases() {
  return {
      {{"format", "start", "2"}, "builtin", scsi(2, {kFormatUnit})},
      {{"format", "fast", "1", "4096"}, kEraseDrives, scsi(1, {kFormatUnit, kModeSelect10})},
      {{"secerase", "0", "-st", "block"}, kEraseDrives, sanitizing(0)},
      {{"secerase", "0", "-pwd", "pass1234"}, kEraseDrives,
       ata(0, {kAtaSetPassword, kAtaErasePrepare, kAtaEraseUnit})},
      {{"diagtest", "write", "2", "seq", "-c", "100"}, "builtin", scsi(2, {kWrite10, kWrite16})},
      // Forced: the only question is whether a small block size may be slow.
      {{"diagtest", "write", "2", "seq", "-c", "100", "-b", "8", "-f"}, "builtin", scsi(2, {kWrite10, kWrite16})},
      {{"maxlba", "set", "2", "1000000", "-f"}, "builtin", scsi(2, {kModeSelect6, kModeSelect10})},
  };
}

// The question is asked, nobody answers: the command stops with 64 before
// its countdown, and the drive receives nothing that changes it. Standard
// input closed, at its end (/dev/null), or an empty line from a script.
TEST(DestructiveRuns, NoAnswerIsNoConsent) {
  qortest::ProgramRuns runs;
  for (const DestructiveCase& c : destructiveCases()) {
    struct Input {
      const char* name;
      std::function<ChildResult()> run;
    };
    const Input inputs[] = {
        {"closed", [&] { return runs.runWithStdinClosed(c.args, c.drives); }},
        {"/dev/null", [&] { return runs.run(c.args, c.drives); }},
        {"empty line", [&] { return runs.runWithInput(c.args, "\n", c.drives); }},
    };
    for (const Input& input : inputs) {
      ChildResult r = input.run();
      std::string where = qortest::typedLine(c.args) + " with standard input " + input.name;
      EXPECT_EQ(r.exitCode, 64) << where << "\n" << r.out << r.err;
      EXPECT_NE(r.out.find("Do you want to continue?"), std::string::npos) << where << "\n" << r.out;
      EXPECT_EQ(r.out.find("Application will wait"), std::string::npos) << where << "\n" << r.out;
      EXPECT_NE(r.err.find("QORERR64: Operation cancelled by user"), std::string::npos) << where << "\n" << r.err;
      std::vector<DriveCommand> sent = runs.lastCommands();
      EXPECT_FALSE(sent.empty()) << where << ": the journal holds the commands of the run";
      EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), c.changes)) << where << ": the drive was changed";
    }
  }
}

// Support, the drive's state and the options are known before the medium
// is touched: a command the drive cannot carry out, or a value past what
// the drive reported it takes, ends with the drive's answer (naming the
// limit where there is one), without the question, the warning or the
// countdown.
TEST(DestructiveRuns, RefusedBeforeAnyWarning) {
  struct Case {
    std::vector<std::string> args;
    const char* drives;
    int exitCode;
    const char* says;  // on standard output or error; empty: nothing asked
  };
  const Case kCases[] = {
      {{"format", "start", "0", "-s"}, "builtin", 83, ""},             // SATA: no FORMAT UNIT
      {{"format", "fast", "0", "4096"}, "builtin", 83, ""},            // SATA
      {{"secerase", "1", "-st", "crypto", "-s"}, "builtin", 83, ""},   // SATA without sanitize
      {{"secerase", "2", "-st", "block", "-s"}, "builtin", 83, ""},    // SAS: no sanitize offered
      {{"secerase", "2", "-s"}, "builtin", 83, ""},                    // SAS: no ATA security
      {{"secerase", "0", "-pwd", "x", "-s"}, kEraseDrives, 35, ""},    // a password shorter than its type
      {{"maxlba", "set", "0", "1000000", "-s"}, "builtin", 83, ""},    // SATA without a way to change it
      {{"maxlba", "restore", "1", "-s"}, "builtin", 83, ""},
      {{"mediacache", "init", "2", "-f"}, "builtin", 83, ""},          // SAS: no media cache
      {{"mediacache", "init", "0", "-f"}, "builtin", 83, ""},          // SATA without the media cache
      // One sector past the native capacity, silent or not.
      {{"maxlba", "set", "0", "15628053169", "-s"}, kEraseDrives, 25,
       "Requested LBA count is more than actual capacity of device (15628053168).\n"},
      {{"maxlba", "set", "0", "99999999999999", "-f"}, kEraseDrives, 25,
       "Requested LBA count is more than actual capacity of device (15628053168).\n"},
      {{"maxlba", "set", "0", "5000000000", "-f"}, kSixByteSas, 35,
       "Requested LBA count is more than the drive's block descriptor holds (4294967294).\n"},
      // A range past the capacity, in the write test and in a suite that writes.
      {{"diagtest", "write", "0", "seq", "-l", "99999999999999", "-f"}, "builtin", 91,
       "lba takes: 0 to 15628053167 (the drive's last LBA)\n"},
      {{"diagtest", "standard", "0", "-w", "-l", "99999999999999", "-s"}, "builtin", 91, ""},
      {{"diagtest", "extended", "0", "-w", "-c", "1", "-l", "15628053168", "-s"}, "builtin", 91, ""},
      // Blocks of 2048 sectors where the adapter moves 256 at once.
      {{"diagtest", "write", "0", "seq", "-b", "2048", "-f"}, "builtin", 180,
       "Error: IO block size (2048) > max transfer size (256) on device.\n"},
      {{"diagtest", "write", "0", "seq", "-b", "2048", "-f", "-s"}, "builtin", 180,
       "Error: IO block size (2048) > max transfer size (256) on device.\n"},
  };
  qortest::ProgramRuns runs;
  for (const Case& c : kCases) {
    ChildResult r = runs.run(c.args, c.drives);
    std::string where = qortest::typedLine(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << where << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << where << "\n" << r.out << r.err;
    for (const char* text : {"Do you want to continue?", "Warning:", "WARNING", "Application will wait",
                             "DO NOT POWER OFF", "Proceeding with operation"})
      EXPECT_EQ(r.out.find(text), std::string::npos) << where << " printed " << text << ":\n" << r.out;
  }
}

}  // namespace
