// Every structured output of the drive information commands is a document
// its reader accepts: JSON that parses, XML that is well-formed, whether the
// run succeeded or failed, and the exit status is the status code byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/xml_check.h"

namespace {

// The exit status of a failed run is the code byte of the status it
// reported ("QORERR<code>: ..." on standard error); a run that reported
// none exits with 0.
void expectExitIsReportedCode(const qortest::ChildResult& r, const std::string& name) {
  size_t at = r.err.find("QORERR");
  if (at == std::string::npos) {
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    return;
  }
  EXPECT_EQ(r.err.substr(at, r.err.find(':', at) - at + 1), "QORERR" + std::to_string(r.exitCode) + ":")
      << name << r.err;
}

TEST(InfoCommandsStructured, JsonParsesAndXmlIsWellFormed) {
  const std::vector<std::string> kCommands[] = {
      {"query", "all"},         {"query", "sas", "-vv"},
      {"identify", "0"},        {"identify", "3"},
      {"smart", "info", "0"},   {"smart", "info", "0", "-src", "all"},
      {"smart", "info", "3"},   {"smart", "info", "all"},
      // Failures: a drive that is not there, a missing and an unknown
      // parameter (the command line does not parse).
      {"identify", "9"},        {"query", "7"},
      {"smart", "info", "9"},   {"identify"},
      {"identify", "0", "--bogus"},
  };
  qortest::ProgramRuns runs;
  for (const auto& command : kCommands) {
    std::string name;
    for (const std::string& arg : command) name += arg + " ";
    std::vector<std::string> json = command;
    json.push_back("-j");
    qortest::ChildResult r = runs.run(json);
    expectExitIsReportedCode(r, name);
    rapidjson::Document document;
    EXPECT_EQ(qortest::jsonParseError(r.out, document), "") << name << r.out;

    std::vector<std::string> xml = command;
    xml.push_back("-xml");
    r = runs.run(xml);
    expectExitIsReportedCode(r, name);
    EXPECT_EQ(qortest::xmlWellFormedError(r.out), "") << name << r.out;
    // identify and query print nothing of a failed run: the document then
    // carries the error.
    if (r.exitCode != 0 && command[0] != "smart") {
      EXPECT_NE(r.out.find("<ERROR>QORERR"), std::string::npos) << name << r.out;
    }
  }
}

}  // namespace
