// Every structured output of the drive information commands is a document
// its reader accepts: JSON that parses, XML that is well-formed, whether the
// run succeeded or failed, and the exit status is the status code byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil/program_runs.h"
#include "testutil/xml_check.h"

namespace {

TEST(InfoCommandsStructured, JsonParsesAndXmlIsWellFormed) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } kCases[] = {
      {{"query", "all"}, 0},       {{"query", "sas", "-vv"}, 0}, {{"identify", "0"}, 0},
      {{"identify", "3"}, 0},      {{"smart", "info", "0"}, 0},  {{"smart", "info", "0", "-src", "all"}, 0},
      {{"smart", "info", "3"}, 83}, {{"smart", "info", "all"}, 83},
  };
  qortest::ProgramRuns runs;
  for (const auto& c : kCases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    std::vector<std::string> json = c.args;
    json.push_back("-j");
    qortest::ChildResult r = runs.run(json);
    EXPECT_EQ(r.exitCode, c.exitCode) << name << r.err;
    rapidjson::Document document;
    EXPECT_EQ(qortest::jsonParseError(r.out, document), "") << name << r.out;

    std::vector<std::string> xml = c.args;
    xml.push_back("-xml");
    r = runs.run(xml);
    EXPECT_EQ(r.exitCode, c.exitCode) << name;
    EXPECT_EQ(qortest::xmlWellFormedError(r.out), "") << name << r.out;
  }
}

}  // namespace
