/*
 * Builds the version command's items under a root, prints that root as JSON, XML or terse text and
 * checks what comes out. A second path runs the command's own print with the log console
 * redirected to a captured stream. The about option decides whether the feature list is part of
 * the items.
 */
#include "cli/qordex_version.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <sstream>

#include "cli/cli_formatter.h"
#include "cli/qordex_applog.h"
#include "testutil/temp_dir.h"
#include "testutil/xml_check.h"

namespace {

using QordexHandlers::CliCmdVersion;

// The version items under a root, written in one output form.
std::string written(int format, CliOptionMap options) {
  CliCmdVersion version(options);
  CliRootItem root("Tarvello");
  EXPECT_EQ(version.buildOutput(root), 0u);
  qortest::CapturedStream out;
  CliFormatterOutput(format).print(root, out.file());
  return out.text();
}

TEST(Version, ItemsInEveryForm) {
  rapidjson::Document json;
  json.Parse(written(CLI_OUTPUT_JSON, {{"about", ""}}).c_str());
  ASSERT_FALSE(json.HasParseError());
  // Takes the first member whatever its key, so the checks do not depend on how the root's title
  // is written in JSON.
  const auto& root = json.MemberBegin()->value;
  // Code and minor are strings because their leading zero must survive, which a JSON number cannot
  // hold.
  EXPECT_STREQ(root["version"]["config_code"].GetString(), "01");
  EXPECT_EQ(root["version"]["major"].GetUint(), 13u);
  EXPECT_STREQ(root["version"]["minor"].GetString(), "07");
  EXPECT_EQ(root["version"]["hotfix"].GetUint(), 8583u);
  ASSERT_EQ(root["supported_features"].Size(), 30u);
  EXPECT_STREQ(root["supported_features"][0]["name"].GetString(), "Deferred firmware download support");
  unsigned supported = 0;
  // Each bool adds 0 or 1, so the sum counts the features marked as supported: 20 of the 30.
  for (const auto& feature : root["supported_features"].GetArray()) supported += feature["support"].GetBool();
  EXPECT_EQ(supported, 20u);

  EXPECT_EQ(qortest::xmlWellFormedError(written(CLI_OUTPUT_XML, {{"about", ""}})), "");
  std::string terse = written(CLI_OUTPUT_TERSE, {});
  EXPECT_NE(terse.find("hotfix=8583"), std::string::npos) << terse;
  EXPECT_EQ(terse.find("supported"), std::string::npos) << "the features only with about";
}

TEST(Version, TextWhateverTheFormat) {
  qortest::CapturedStream out;
  applog_set_console(out.file(), nullptr);
  CliOptionMap options{{"json", ""}};
  CliCmdVersion version(options);
  EXPECT_EQ(version.print(nullptr), 0u);
  // Detach the console before out goes out of scope, so that no later log output is sent to its
  // FILE.
  applog_set_console(nullptr, nullptr);
  EXPECT_EQ(out.text(), "QORDEX-vorlane version: 01-13.07.8583\n");
  EXPECT_FALSE(version.isPlainOutput());
  EXPECT_FALSE(version.isFormatSupported());
  EXPECT_EQ(version.getCommandName(), "Read version:Product Version");
}

}  // namespace
