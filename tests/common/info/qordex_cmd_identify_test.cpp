// The identify command: INQUIRY data of a SAS drive and IDENTIFY DEVICE data
// of a SATA drive in the plain, hex and structured forms, and the plain
// table of a result without items.
#include "common/info/qordex_cmd_identify.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"
#include "testutil/xml_check.h"

namespace {

using qortest::ChildResult;
using qortest::head;

// The parentheses matter: with braces this would be a two-character string, as 125 would be taken
// as a character code.
const std::string kRule(125, '-');

// Builds the exact text a plain table opens with: blank line, heading, blank line, column titles,
// rule. "Attribute" is padded to 100 characters and followed by two spaces, so values start at
// column 103. With the ids and titles used here the text is about 140 characters, well within the
// buffer.
std::string tableHead(const char* id, const char* title) {
  char text[256];
  std::snprintf(text, sizeof text, "\n%s %s\n\n%-100s  %s\n", id, title, "Attribute", "Value");
  return text + kRule + "\n";
}

class IdentifyRuns : public ::testing::Test {
 protected:
  qortest::ProgramRuns runs;
};

// A SAS drive's headings say "Inquiry"; its items still sit in the array
// "Identify data".
TEST_F(IdentifyRuns, SasDriveShowsInquiryData) {
  ChildResult plain = runs.run({"identify", "2"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  std::string start = tableHead("PHYSICALDRIVE2", "Inquiry data");
  EXPECT_EQ(head(plain.out, start), start) << plain.out;
  // Looks for a numeric row: 100 characters of attribute, two spaces, then the value in decimal
  // and in hex, such as "5 [0x5]". A dot does not match a line break, so the 100 characters must
  // lie on one line.
  EXPECT_TRUE(std::regex_search(plain.out, std::regex("\n.{100}  [0-9]+ \\[0x[0-9a-f]+\\]\n"))) << plain.out;
  // The blank line after the rule marks the end of the table; the rule under the column titles is
  // followed directly by a row.
  EXPECT_NE(plain.out.find("\n" + kRule + "\n\n"), std::string::npos);

  ChildResult hex = runs.run({"identify", "2", "-hex"});
  EXPECT_EQ(head(hex.out, "\nPHYSICALDRIVE2 Inquiry data Hexdump\n"), "\nPHYSICALDRIVE2 Inquiry data Hexdump\n")
      << hex.out;

  ChildResult json = runs.run({"identify", "2", "-j"});
  rapidjson::Document document;
  // Must stop the test on a parse error, because rapidjson asserts when a missing member is
  // indexed below.
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const auto& drive = document["Tarvello"]["drive"][0];
  EXPECT_STREQ(drive["physical_drive"].GetString(), "PHYSICALDRIVE2");
  EXPECT_TRUE(drive.HasMember("identify_data")) << json.out;
}


TEST_F(IdentifyRuns, SataDriveStructured) {
  ChildResult json = runs.run({"identify", "0", "-j"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const auto& items = document["Tarvello"]["drive"][0]["identify_data"];
  ASSERT_TRUE(items.IsArray());
  std::string model, serial;
  for (const auto& item : items.GetArray()) {
    std::string field = item["field"].GetString();
    // "strvalue" is read only once the field name matches, so items of other kinds need not have
    // that member. If an item is absent, its string stays empty and the comparison after the loop
    // fails.
    if (field == "Model number") model = item["strvalue"].GetString();
    if (field == "Serial number") serial = item["strvalue"].GetString();
  }
  EXPECT_EQ(model, "RQ44THT800");
  EXPECT_EQ(serial, "96SATA0001");

  ChildResult xml = runs.run({"identify", "0", "-xml"});
  EXPECT_EQ(qortest::xmlWellFormedError(xml.out), "") << xml.out;
  EXPECT_NE(xml.out.find("96SATA0001"), std::string::npos);

  ChildResult plain = runs.run({"identify", "0"});
  std::string start = tableHead("PHYSICALDRIVE0", "Identify data");
  EXPECT_EQ(head(plain.out, start), start) << plain.out;
}

TEST(Identify, UnknownDriveFailsWithoutOutput) {
  qortest::ProgramRuns runs;
  ChildResult r = runs.run({"identify", "9"});
  EXPECT_EQ(r.exitCode, 43) << r.err;
  // "Attribute" is a column title, so its absence shows that not even an empty table was started.
  EXPECT_EQ(r.out.find("Attribute"), std::string::npos) << r.out;
}

// Items without a value kind print no row; a drive without rows shows
// "Not available" between the rules.
TEST(Identify, PlainTableWithoutRows) {
  // Builds by hand the tree the printer expects: root, "drive" array, one drive object, and in it
  // the drive's name and the "Identify data" array. addStr takes the value first and the key
  // second.
  CliRootItem tree("Tarvello");
  CliObjectItem drive("");
  drive.addStr("PHYSICALDRIVE4", "Physical Drive");
  CliArrayItem items("Identify data");
  CliObjectItem noValue("");
  // Only the "field" name is set and no value member, which makes this the item that must print no
  // row.
  noValue.addStr("Reserved", "field");
  items.addItem(&noValue);
  drive.addItem(&items);
  CliArrayItem drives("drive");
  drives.addItem(&drive);
  tree.addItem(&drives);

  qortest::CapturedStream out;
  QordexHandlers::identify_print_plain(out.file(), tree, "Identify data");
  // Compares the whole output, so a stray row for "Reserved" would fail the test as well.
  EXPECT_EQ(out.text(), tableHead("PHYSICALDRIVE4", "Identify data") + "Not available\n" + kRule + "\n\n");
}

}  // namespace
