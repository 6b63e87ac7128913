// A command that changes the drive and gets no answer, or that the drive
// had not finished (BSY), through the built program: it is sent once, never
// again blindly, and the console says that the change may or may not have
// been made; the run fails. A format start
// says what it knows: started (not completed) when it was not followed, and
// where to look when its command got no answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;

constexpr char kSata[] = R"("type": "sata", "model": "RQ44THT800", "serial": "96SATA0101", "firmware": "RT04A010",
    "lba_count": 1000000, "identify_words": {"83": "0x7401", "119": "0x4150"})";
constexpr char kSas[] = R"("type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00101", "firmware": "RP05",
    "lba_count": 1000000, "device_number": 191)";

std::string drive(const char* keys, const std::string& faults = "") {
  return std::string(R"({"drives": [{)") + keys + (faults.empty() ? "" : R"(, "faults": [)" + faults + "]") + "}]}";
}

// A timeout on the commands of a code (a SCSI operation code on SAS, an ATA
// command otherwise) after the given ones of that code passed.
std::string timeoutOn(bool ata, uint8_t code, unsigned after = 0) {
  char text[128];
  std::snprintf(text, sizeof text, R"({"type": "ioctl_failure", "os_error": 110, "%s": "0x%02X", "after": %u, "times": 1})",
                ata ? "ata_command" : "opcode", code, after);
  return text;
}

// A firmware image of 64 KiB in the folder, for the download commands.
std::string firmwareImage(const qortest::TempDir& files) {
  const std::string path = files.path() + "/firmware.bin";
  std::ofstream(path) << std::string(65536, '\x5A');
  return path;
}

// How many commands of the code the drive received in the last run.
size_t sentOf(const ProgramRuns& runs, bool ata, uint8_t code) {
  size_t n = 0;
  for (const qortest::DriveCommand& c : runs.lastCommands()) n += (ata ? c.ataCommand() : c.opcode()) == code;
  return n;
}

TEST(ProgramUnsureChanges, AChangeWithoutAnAnswerIsSentOnceAndSaidSo) {
  qortest::TempDir files;
  const std::string firmware = firmwareImage(files);
  struct Case {
    const char* name;
    bool ata;
    uint8_t code;
    unsigned after;  // commands of the code that pass first
    std::vector<std::string> args;
    int exitCode;
    std::string command;  // as the console names it
  };
  const Case cases[] = {
      {"SET FEATURES", true, 0xEF, 0, {"feature", "set", "0", "wcache", "0"}, 84, "SET FEATURES (EFh)"},
      // The two GET NATIVE MAX ADDRESS EXT that come first pass.
      {"SET ACCESSIBLE MAX ADDRESS", true, 0x78, 2, {"maxlba", "set", "0", "50000", "-f", "-s"}, 165,
       "ACCESSIBLE MAX ADDRESS CONFIGURATION (78h)"},
      {"DOWNLOAD MICROCODE", true, 0x92, 0, {"firmware", "download", "0", firmware, "-s"}, 38,
       "DOWNLOAD MICROCODE (92h)"},
      {"MODE SELECT", false, 0x55, 0, {"mode", "set", "191", "0x08", "NCS=16"}, 115, "MODE SELECT(10) (55h)"},
      {"WRITE BUFFER", false, 0x3B, 0, {"firmware", "download", "191", firmware, "-s"}, 112, "WRITE BUFFER (3Bh)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, drive(c.ata ? kSata : kSas, timeoutOn(c.ata, c.code, c.after)));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.err.find(c.command + " got no answer: the change it makes may or may not have been made."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(sentOf(runs, c.ata, c.code), c.after + 1) << "sent again blindly";
  }
}

// An ATA drive that completes a command with BSY set had not finished it:
// a command that changes the drive may have made its change all the same,
// so it is sent once and named as after no answer, with the status the
// drive gave, on a native port and behind a translating adapter alike
// (which hands the registers back only with ERR, so BSY comes with it
// there). A read so answered is sent again, and the run passes.
TEST(ProgramUnsureChanges, AChangeTheDriveHadNotFinishedIsSentOnceAndSaidSo) {
  qortest::TempDir files;
  const std::string firmware = firmwareImage(files);
  // Security supported and off (word 128), with its erase times.
  constexpr char kSecureSata[] = R"("type": "sata", "model": "RQ44THT800", "serial": "96SATA0102",
      "firmware": "RT04A010", "lba_count": 1000000,
      "identify_words": {"82": 28779, "83": "0x7401", "89": 3, "90": 5, "119": "0x4150", "128": 33})";
  const std::string behindAdapter = std::string(kSecureSata) + R"(, "attach": "sat")";
  auto bsyOn = [](uint8_t code, uint8_t status, unsigned after = 0) {
    char text[128];
    std::snprintf(text, sizeof text,
                  R"({"type": "ata_error", "ata_command": "0x%02X", "status": %u, "error": 4, "after": %u, "times": 1})",
                  code, status, after);
    return std::string(text);
  };
  struct Case {
    const char* name;
    std::string drive;
    uint8_t status;  // the Status register the drive returns
    uint8_t code;
    unsigned after;  // commands of the code that pass first
    std::vector<std::string> args;
    int exitCode;
    std::string command;  // as the console names it
  };
  const Case cases[] = {
      {"SECURITY ERASE UNIT", kSecureSata, 0x80, 0xF4, 0, {"secerase", "0", "-s"}, 69, "SECURITY ERASE UNIT (F4h)"},
      {"SECURITY ERASE UNIT behind an adapter", behindAdapter, 0x81, 0xF4, 0, {"secerase", "0", "-s"}, 69,
       "SECURITY ERASE UNIT (F4h)"},
      {"SECURITY SET PASSWORD", kSecureSata, 0x80, 0xF1, 0, {"secerase", "0", "-s"}, 67,
       "SECURITY SET PASSWORD (F1h)"},
      {"SET FEATURES", kSata, 0x80, 0xEF, 0, {"feature", "set", "0", "wcache", "0"}, 84, "SET FEATURES (EFh)"},
      {"SET ACCESSIBLE MAX ADDRESS", kSata, 0x80, 0x78, 2, {"maxlba", "set", "0", "50000", "-f", "-s"}, 165,
       "ACCESSIBLE MAX ADDRESS CONFIGURATION (78h)"},
      {"DOWNLOAD MICROCODE", kSata, 0x80, 0x92, 0, {"firmware", "download", "0", firmware, "-s"}, 38,
       "DOWNLOAD MICROCODE (92h)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRuns runs;
    ChildResult r = runs.runWithoutSleeps(c.args, drive(c.drive.c_str(), bsyOn(c.code, c.status, c.after)));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    char status[8];
    std::snprintf(status, sizeof status, "%02Xh", c.status);
    EXPECT_NE(r.err.find(c.command + " was answered ATA status " + status +
                         " (BSY): the change it makes may or may not have been made."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("completed successfully"), std::string::npos) << r.out;
    EXPECT_EQ(sentOf(runs, true, c.code), c.after + 1) << "sent again blindly";
  }

  struct Read {
    const char* name;
    uint8_t code;
    std::vector<std::string> args;
  };
  const Read reads[] = {
      {"IDENTIFY DEVICE", 0xEC, {"identify", "0"}},
      {"READ DMA EXT of a read test", 0x25, {"diagtest", "read", "0", "seq", "-c", "1000", "-s"}},
  };
  for (const Read& c : reads) {
    SCOPED_TRACE(c.name);
    ProgramRuns runs;
    ASSERT_EQ(runs.runWithoutSleeps(c.args, drive(kSata)).exitCode, 0);
    const size_t alone = sentOf(runs, true, c.code);
    ChildResult r = runs.runWithoutSleeps(c.args, drive(kSata, bsyOn(c.code, 0x80)));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(sentOf(runs, true, c.code), alone + 1);
    EXPECT_EQ(r.err.find("may or may not"), std::string::npos) << r.err;
  }
}

// Without following, a format has started, and "format status" then shows
// it running; a format whose command got no answer points there and claims
// no error of the drive's.
TEST(ProgramUnsureChanges, FormatStartSaysStartedOrThatNobodyKnows) {
  ProgramRuns runs;
  ChildResult started = runs.runWithoutSleeps({"format", "start", "191", "-s"}, drive(kSas));
  EXPECT_EQ(started.exitCode, 0) << started.out << started.err;
  EXPECT_NE(started.out.find("Device format: Started; the drive formats on its own ('format status' shows how far "
                             "it is)\n"),
            std::string::npos)
      << started.out;
  EXPECT_NE(started.out.find("PHYSICALDRIVE191: Format unit started successfully."), std::string::npos) << started.out;
  EXPECT_EQ(started.out.find("Completed"), std::string::npos) << started.out;
  ChildResult status = runs.run({"format", "status", "191"}, drive(kSas));
  EXPECT_NE(status.out.find("Active:     Yes"), std::string::npos) << status.out;

  ProgramRuns lost;
  ChildResult unsure = lost.runWithoutSleeps({"format", "start", "191", "-s"}, drive(kSas, timeoutOn(false, 0x04)));
  EXPECT_EQ(unsure.exitCode, 143) << unsure.out << unsure.err;
  EXPECT_NE(unsure.out.find("Device format: May or may not have started (the drive gave no account of the command); "
                            "'format status' shows whether it runs\n"),
            std::string::npos)
      << unsure.out;
  EXPECT_EQ(unsure.out.find("Aborted due to error"), std::string::npos) << unsure.out;
  EXPECT_NE(unsure.err.find("FORMAT UNIT (04h) got no answer"), std::string::npos) << unsure.err;
  EXPECT_EQ(sentOf(lost, false, 0x04), 1u);
}

}  // namespace
