// "osntf:genfile": the template's content per type and variant, its name and
// the operator's line, and the refusals that write no file.
#include "common/analysis/qordex_osntf_genfile.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "cli/qordex_applog.h"
#include "testutil/program_runs.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;

// The file name is not known beforehand, so the test lists the output folder, insists on a single
// entry and checks the parsed content of that one.
TEST(OsNtfGenFile, FullTemplateOfTheFirmwareTableVariant) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  ChildResult r = runs.run({"osntf", "genfile", "full", "-c", "vosk", "-od", out.path()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  auto names = out.entries();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("QORDEX_fntfs_", 0), 0u) << names[0];
  EXPECT_EQ(names[0].substr(names[0].size() - 5), ".json");
  EXPECT_NE(r.err.find("\nJson file '" + out.path() + "/" + names[0] + "' created successfully for 'full vosk' test.\n\n"),
            std::string::npos)
      << r.err;

  rapidjson::Document doc;
  std::string text = qortest::readFile(out.path() + "/" + names[0]);
  // An empty string means the text parsed. A failure has to end the test here, since RapidJSON's
  // operator[] asserts on a missing member instead of returning an error.
  ASSERT_EQ(qortest::jsonParseError(text, doc), "") << text;
  const auto& ntfs = doc["Tarvello"]["ntfs"];
  EXPECT_EQ(ntfs["mode"].GetUint(), 1u);
  EXPECT_TRUE(ntfs["fntfs"].GetBool());
  const auto& steps = ntfs["steps"];
  unsigned enabledSteps = 0;
  for (const auto& step : steps.GetObject()) {
    // Steps are either plain booleans, such as all_wr, or objects. IsObject has to come first
    // because HasMember may only be called on an object.
    if (!step.value.IsObject() || !step.value.HasMember("enabled")) continue;
    ++enabledSteps;
    // The extra surface test stays off until the operator asks for it.
    EXPECT_EQ(step.value["enabled"].GetBool(), std::string(step.name.GetString()) != "oba_test") << step.name.GetString();
  }
  // Without this count the loop above would pass even if no step object had an "enabled" member.
  EXPECT_EQ(enabledSteps, 9u);
  EXPECT_TRUE(steps["all_wr"].GetBool());
  EXPECT_TRUE(steps["sensecode"].GetBool());
  EXPECT_TRUE(steps["dst_short"].GetBool());
  // The key has to be absent, not merely false, although all_wr is on; the plain "fullz" template
  // below has both.
  EXPECT_FALSE(steps.HasMember("rnd_rd_cmp"));
  EXPECT_FALSE(steps["smart_attribute"].GetBool());
  ASSERT_TRUE(steps["fw_table"].IsObject());
  EXPECT_STREQ(steps["fw_table"]["fwrevision"].GetString(), "");
  EXPECT_EQ(steps["seq_rd_wr"]["cycle"].GetUint(), 5000u);
}

// Plain variant: the read tests stay off; only the zero-fill type writes the
// whole surface and compares afterwards.
TEST(OsNtfGenFile, PlainVariantPerType) {
  struct Case {
    const char* type;
    // The boolean under "ntfs" that must be true for this type, for example fntfsz for "fullz".
    const char* key;
    bool allWr;
    bool compare;
    bool fullSteps;
  };
  const Case cases[] = {
      {"short", "sntfs", false, false, false},
      {"full", "fntfs", false, false, true},
      {"fullz", "fntfsz", true, true, true},
  };
  qortest::TempDir out;
  for (const Case& c : cases) {
    // No customer is given, unlike the "vosk" run above, so mode is expected to be 0 instead of 1.
    CliOptionMap options{{"ntf_type", c.type}, {"out_dir", out.path()}};
    QordexHandlers::CliCmdOsNtfGenFile gen(options);
    ASSERT_EQ(gen.execute(true), 0u) << c.type;
    rapidjson::Document doc;
    std::string text = qortest::readFile(gen.getOutputPath());
    ASSERT_EQ(qortest::jsonParseError(text, doc), "") << text;
    const auto& ntfs = doc["Tarvello"]["ntfs"];
    EXPECT_EQ(ntfs["mode"].GetUint(), 0u);
    EXPECT_TRUE(ntfs[c.key].GetBool()) << c.type;
    const auto& steps = ntfs["steps"];
    EXPECT_EQ(steps["all_wr"].GetBool(), c.allWr) << c.type;
    EXPECT_EQ(steps.HasMember("rnd_rd_cmp"), c.compare) << c.type;
    EXPECT_EQ(steps.HasMember("post_g_list"), c.fullSteps) << c.type;
    EXPECT_FALSE(steps["rnd_rd"]["enabled"].GetBool()) << c.type;
    EXPECT_FALSE(steps["sensecode"].GetBool()) << c.type;
    EXPECT_TRUE(steps["g_list"]["enabled"].GetBool()) << c.type;
    // The three types write into one folder, so each pass removes its file before the next.
    std::remove(gen.getOutputPath().c_str());
  }
}

TEST(OsNtfGenFile, RefusalsWriteNoFile) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  // "fullx" starts with the valid type "full", so a match on the prefix alone would be caught
  // here.
  ChildResult badType = runs.run({"osntf", "genfile", "fullx", "-od", out.path()});
  EXPECT_EQ(badType.exitCode, 35) << badType.out << badType.err;
  // A caller that bypasses the command line meets the generator's own check,
  // which names the option only.
  qortest::CapturedStream err;
  // Up to the reset below only EXPECT checks are used: an ASSERT that returned early would leave
  // the log pointing at err after its destruction.
  applog_set_console(nullptr, err.file());
  CliOptionMap options{{"ntf_type", "Full"}, {"out_dir", out.path()}};
  QordexHandlers::CliCmdOsNtfGenFile gen(options);
  EXPECT_EQ(qortest::libCode(gen.execute(true)), 35);
  applog_set_console(nullptr, nullptr);
  EXPECT_EQ(err.text(), "Argument parsing failed [ntf_type]\n");
  // Differs from the accepted "vosk" only in its capital letter: the customer name is
  // case-sensitive.
  ChildResult badCustomer = runs.run({"osntf", "genfile", "short", "-c", "Vosk", "-od", out.path()});
  EXPECT_EQ(badCustomer.exitCode, 25) << badCustomer.out << badCustomer.err;
  // Covers the three refusals above at once, as they share this folder.
  EXPECT_TRUE(out.entries().empty());
  ChildResult noFolder = runs.run({"osntf", "genfile", "short", "-od", out.path() + "/missing"});
  EXPECT_EQ(noFolder.exitCode, 16) << noFolder.out << noFolder.err;
}

}  // namespace
