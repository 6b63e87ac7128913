// Refused arguments through the built program: what the console says a
// parameter takes, and why a path it names is refused, stands in the JSON
// and XML document as well, each parameter has one range whichever check
// refuses it, and a mode field that a mask or value does not fit is
// refused before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/program_runs.h"

namespace {

using qortest::ChildResult;
using qortest::occurrences;
using qortest::ProgramRuns;

// The built-in set: 0 a SATA drive, 2 a SAS drive.
TEST(ProgramArgumentRefusals, TakesLineStandsInTheDocument) {
  struct Case {
    std::vector<std::string> args;
    std::string takes;  // the start of the console's line
  };
  const Case kCases[] = {
      {{"diagtest", "quick", "2", "-th", "PDC=abc"}, "threshold takes: KEY=VALUE pairs, each KEY once"},
      {{"feature", "get", "0", "bogus"}, "feature takes: one of "},
      {{"logs", "read", "0", "0x1ff"}, "page takes: 0x0 to 0xFF"},
      {{"smart", "info", "0", "-src", "bogus"}, "-src takes: "},
      // One range for a page code, whether the definition or the handler
      // refuses it.
      {{"mode", "get", "2", "256"}, "page takes: 0 to 63"},
      {{"mode", "get", "2", "0x48"}, "page takes: 0 to 63"},
  };
  ProgramRuns runs;
  for (const Case& c : kCases) {
    for (const char* format : {"-j", "-xml"}) {
      std::vector<std::string> args = c.args;
      args.push_back(format);
      ChildResult r = runs.run(args);  // a document asked for is checked to be one
      const std::string where = qortest::typedLine(args);
      EXPECT_EQ(r.exitCode, 35) << where << "\n" << r.out << r.err;
      EXPECT_EQ(occurrences(r.err, c.takes), 1u) << where << "\n" << r.err;
      if (std::string(format) == "-j") {
        rapidjson::Document document;
        ASSERT_EQ(qortest::jsonParseError(r.out, document), "") << where << "\n" << r.out;
        const rapidjson::Value& root = document["Tarvello"];
        ASSERT_TRUE(root.HasMember("error_detail")) << where << "\n" << r.out;
        EXPECT_NE(std::string(root["error_detail"].GetString()).find(c.takes), std::string::npos) << where;
        EXPECT_STREQ(root["error"].GetString(), "QORERR35: Invalid parameter value") << where;
      } else {
        size_t detail = r.out.find("<ERROR_DETAIL>");
        ASSERT_NE(detail, std::string::npos) << where << "\n" << r.out;
        EXPECT_NE(r.out.find(c.takes, detail), std::string::npos) << where << "\n" << r.out;
      }
    }
  }
}

// A file or folder argument that names nothing: the console's reason after
// the status ("'<path>': No such file or directory") stands in the JSON and
// XML document's error detail too, after the refusal.
TEST(ProgramArgumentRefusals, RefusedPathReasonStandsInTheDocument) {
  ProgramRuns runs;
  const std::string missing = runs.currentPath() + "/missing";
  const std::string reason = "'" + missing + "': No such file or directory";
  const std::vector<std::string> kCases[] = {
      {"firmware", "download", "0", missing},
      {"osntf", "genfile", "short", "-od", missing},
      {"diagtest", "read", "0", "seq", "-logdir", missing},
  };
  for (const std::vector<std::string>& command : kCases) {
    for (const char* format : {"-j", "-xml"}) {
      std::vector<std::string> args = command;
      args.push_back(format);
      const std::string where = qortest::typedLine(args);
      ChildResult r = runs.run(args);
      EXPECT_EQ(r.exitCode, 16) << where << "\n" << r.out << r.err;
      EXPECT_EQ(occurrences(r.err, reason + "\n"), 1u) << where << "\n" << r.err;
      std::string detail;
      if (std::string(format) == "-j") {
        rapidjson::Document document;
        ASSERT_EQ(qortest::jsonParseError(r.out, document), "") << where << "\n" << r.out;
        const rapidjson::Value& root = document["Tarvello"];
        ASSERT_TRUE(root.HasMember("error_detail")) << where << "\n" << r.out;
        detail = root["error_detail"].GetString();
      } else {
        const size_t start = r.out.find("<ERROR_DETAIL>"), end = r.out.find("</ERROR_DETAIL>");
        ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << where << "\n" << r.out;
        detail = r.out.substr(start, end - start);
        for (size_t at = detail.find("&apos;"); at != std::string::npos; at = detail.find("&apos;", at))
          detail.replace(at, 6, "'");
      }
      EXPECT_NE(detail.find("Argument parsing failed ["), std::string::npos) << where << "\n" << detail;
      EXPECT_NE(detail.find("; " + reason), std::string::npos) << where << "\n" << detail;
    }
  }
}

// A SCSI subpage is one byte; an ATA log address takes a 16-bit page.
TEST(ProgramArgumentRefusals, ScsiLogSubpageIsOneByte) {
  ProgramRuns runs;
  ChildResult sas = runs.run({"logs", "read", "2", "0x0", "-sp", "0x100"});
  EXPECT_EQ(sas.exitCode, 35) << sas.out << sas.err;
  EXPECT_NE(sas.err.find("Argument parsing failed [subpage: '0x100']\nsubpage takes: 0x0 to 0xFF on a SCSI drive\n"),
            std::string::npos)
      << sas.err;
  EXPECT_EQ(runs.run({"logs", "read", "2", "0x0", "-sp", "0xFF"}).err.find("subpage takes"), std::string::npos);
}

// The caching page's byte 2 is one byte of flags, of which the drive lets
// change WCE (bit 2) and RCD (bit 0); byte 3 holds two retention
// priorities. A mask or value the field does not take is refused with what
// it takes, and no MODE SELECT is sent; one it takes is written.
TEST(ProgramArgumentRefusals, ModeFieldRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* offset;
    const char* mask;
    const char* value;
    int status;
    const char* takes;  // empty: written
  };
  const Case kCases[] = {
      // A field is as wide as its mask: one that would reach past the page
      // is refused with the offsets the page takes for it.
      {"19", "0x100", "0x0", 35, "offset 19: page 0x08 takes offsets 0 to 18 for a field of 2 byte(s)\n"},
      {"2", "0x08", "0x0", 182, "mask takes: bits of 0x5, those the drive lets change in the 1 byte(s) at offset 2\n"},
      {"2", "0x04", "0x100", 198, "value takes: only bits of mask 0x4 (0x0 clears them, 0x4 sets them all)\n"},
      {"2", "0x04", "0x1", 35, "value takes: only bits of mask 0x4 (0x0 clears them, 0x4 sets them all)\n"},
      {"2", "0x04", "0x0", 0, ""},
      // Two bytes the page declares as one parameter (disable pre-fetch
      // transfer length) take a two-byte mask.
      {"4", "0xFFFF", "0x10", 182, "mask takes: no bits: the drive lets change none of the 2 byte(s) at offset 4\n"},
  };
  for (const Case& c : kCases) {
    ProgramRuns runs;
    std::vector<std::string> args = {"mode", "setfield", "2", "0x08", c.offset, c.mask, c.value};
    ChildResult r = runs.run(args);
    const std::string where = qortest::typedLine(args);
    EXPECT_EQ(r.exitCode, c.status) << where << "\n" << r.out << r.err;
    size_t selects = 0;
    for (const qortest::DriveCommand& command : runs.lastCommands())
      selects += command.opcode() == 0x55 || command.opcode() == 0x15;
    EXPECT_EQ(selects, *c.takes == '\0' ? 1u : 0u) << where;
    if (*c.takes != '\0') {
      EXPECT_EQ(occurrences(r.err, c.takes), 1u) << where << "\n" << r.err;
    }
  }
}

}  // namespace
