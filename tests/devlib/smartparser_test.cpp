/*
 * Checks how a JSON definition is turned into a map from SMART attribute id to name. The text
 * comes from a file through the read function, from the built-in definition, or from strings put
 * together here. The parse function then looks for a device entry whose patterns fit the model and
 * firmware, follows its parser_index into the parsers array and collects that parser's attributes.
 * A table covers matching, fallback and malformed input, and later tests cover the built-in text,
 * the length limit and file errors.
 */
#include "devlib/qorlib_smartparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testutil/event_capture.h"
#include "testutil/temp_dir.h"

using namespace DezozuDevlib;

namespace {

// One device entry plus parsers, as a definition text.
std::string definition(const std::string& devices, const std::string& parsers) {
  // Both arguments are pasted in unchecked, so a caller with several entries supplies the commas,
  // and a case can inject broken content on purpose.
  return R"({"devices": [)" + devices + R"(], "parsers": [)" + parsers + "]}";
}

// An empty argument gives a valid parser without names, used below as filler.
std::string parser(const std::string& attributes) { return R"({"attributes": [)" + attributes + "]}"; }

const std::string kModel = "RQ45THT600";
const std::string kFirmware = "A1B2";

// One row of the table: the definition text and the fallback flag go in, and the status code, the
// found flag and the names are expected back.
struct ParseCase {
  const char* name;
  std::string text;
  // Permits falling back to parser 0 when no device entry fits.
  bool builtIn;
  int code;  // status code expected (0 = success)
  // Tells whether a device entry was chosen, which is separate from success: the fallback succeeds
  // with false, and an empty parsers array fails with true.
  bool found;
  QorSmartNameMap names;
};

const std::string kNine = parser(R"({"id": "0x09", "name": "Hours"})");

std::vector<ParseCase> parseCases() {
  // Seven nameless parsers put the named one at index 7, so \"Hours\" appears only if \"07\" is
  // read as 7 and the right element is taken.
  std::string eightParsers;
  for (int i = 0; i < 7; ++i) eightParsers += parser("") + ",";
  eightParsers += kNine;
  // Patterns are searched for within the text unless anchored: THT is found inside RQ45THT600,
  // while ^RQ45$ is not. If an entry has both patterns, both must fit. An index that is malformed
  // or too large (256) fails with 27, but a well-formed one beyond the array (5 with one parser)
  // succeeds with no names. Attribute ids are hex with or without a prefix, so \"0C\" is 12. An id
  // of zero, above 0xFF or not given as text is skipped, and so is an empty or absent name,
  // without failing the parse.
  return {
      {"model and firmware match", definition(R"({"model": "RQ45", "firmware": "B2$", "parser_index": "0"})", kNine),
       false, 0, true, {{9, "Hours"}}},
      {"model alone decides", definition(R"({"model": "THT", "parser_index": "0"})", kNine), false, 0, true,
       {{9, "Hours"}}},
      {"firmware alone decides", definition(R"({"firmware": "^A1", "parser_index": "0"})", kNine), false, 0, true,
       {{9, "Hours"}}},
      {"anchored model must cover the text", definition(R"({"model": "^RQ45$", "parser_index": "0"})", kNine), false,
       27, false, {}},
      {"only entry does not match", definition(R"({"model": "RQ99", "parser_index": "0"})", kNine), false, 27, false,
       {}},
      {"no match with builtIn takes parser 0", definition(R"({"model": "RQ99", "parser_index": "1"})", kNine), true, 0,
       false, {{9, "Hours"}}},
      {"firmware mismatch tries the next entry",
       definition(R"({"model": ".*", "firmware": "ZZ", "parser_index": "0"}, {"model": ".*", "parser_index": "1"})",
                  parser(R"({"id": "1", "name": "First"})") + "," + kNine),
       false, 0, true, {{9, "Hours"}}},
      {"parser_index 07", definition(R"({"model": ".*", "parser_index": "07"})", eightParsers), false, 0, true,
       {{9, "Hours"}}},
      {"parser_index 256", definition(R"({"model": ".*", "parser_index": "256"})", kNine), false, 27, false, {}},
      {"parser_index 1000", definition(R"({"model": ".*", "parser_index": "1000"})", kNine), false, 27, false, {}},
      {"parser_index not decimal", definition(R"({"model": ".*", "parser_index": "0x1"})", kNine), false, 27, false,
       {}},
      {"parser_index missing", definition(R"({"model": ".*"})", kNine), false, 27, false, {}},
      {"index beyond parsers loads nothing", definition(R"({"model": ".*", "parser_index": "5"})", kNine), false, 0,
       true, {}},
      {"empty parsers", definition(R"({"model": ".*", "parser_index": "0"})", ""), false, 27, true, {}},
      {"entry without model and firmware", definition(R"({"parser_index": "0"})", kNine), false, 27, false, {}},
      {"pattern does not compile", definition(R"({"model": "(RQ", "parser_index": "0"})", kNine), false, 27, false,
       {}},
      {"pattern the engine cannot take", definition(R"({"model": "{2}", "parser_index": "0"})", kNine), false, 27,
       false, {}},
      {"pattern with a byte the guard cannot judge",
       definition("{\"model\": \"AB\xEB\", \"parser_index\": \"0\"}", kNine), false, 27, false, {}},
      {"file not UTF-8", definition(R"({"model": ".*", "parser_index": "0"})", parser("{\"id\": \"9\", \"name\": \"H\xE9\"}")),
       false, 27, false, {}},
      {"pattern not a string", definition(R"({"model": 45, "parser_index": "0"})", kNine), false, 27, false, {}},
      {"malformed JSON", R"({"devices": [)", false, 27, false, {}},
      {"root not an object", "[]", false, 27, false, {}},
      {"no parsers member", R"({"devices": []})", false, 27, false, {}},
      {"no devices member", R"({"parsers": []})", false, 27, false, {}},
      {"attribute ids",
       definition(R"({"model": ".*", "parser_index": "0"})",
                  parser(R"({"id": "0x0A", "name": "a"}, {"id": "x0B", "name": "b"}, {"id": "0C", "name": "c"},
                           {"id": "D", "name": "d"}, {"id": "0x100", "name": "too big"}, {"id": "00", "name": "zero"},
                           {"id": "0xG1", "name": "not hex"}, {"id": 14, "name": "not text"},
                           {"id": "0F", "name": ""}, {"id": "0x10"}, {"id": "0xFF", "name": "last"})")),
       false, 0, true, {{10, "a"}, {11, "b"}, {12, "c"}, {13, "d"}, {255, "last"}}},
      {"repeated id keeps its first name",
       definition(R"({"model": ".*", "parser_index": "0"})",
                  parser(R"({"id": "9", "name": "first"}, {"id": "0x09", "name": "second"})")),
       false, 0, true, {{9, "first"}}},
  };
}

TEST(SmartParser, ParseTable) {
  for (const ParseCase& c : parseCases()) {
    QorSmartNameMap names;
    // Starts as the opposite of the expected value, so the check below fails if the parser leaves
    // the flag unwritten.
    bool found = !c.found;
    std::string why;
    qor_status_t status = qorlib_smart_parser_parse(names, c.text.data(), c.text.size(), kModel, kFirmware, found,
                                                    c.builtIn, &why);
    EXPECT_EQ(qor_status_code(status), c.code) << c.name;
    EXPECT_EQ(why.empty(), c.code == 0) << c.name << ": every refusal says why (" << why << ")";
    // The code is only part of a status; a failure must also carry the library's own module
    // number.
    if (c.code != 0) {
      EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_QORLIB)) << c.name;
    }
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(names, c.names) << c.name;
  }
}

TEST(SmartParser, BuiltinDefinitionNamesEveryDrive) {
  const char* text = qorlib_smart_parser_builtin();
  // The empty model matters: the built-in entry has to fit even a drive that reports no model
  // text.
  for (const char* model : {"", "RQ45THT600", "ANY OTHER DRIVE"}) {
    QorSmartNameMap names;
    bool found = false;
    ASSERT_EQ(qorlib_smart_parser_parse(names, text, std::strlen(text), model, "XYZ", found, true), 0u);
    // With the fallback allowed, the names alone would not prove a match; this shows that the
    // device entry itself was chosen.
    EXPECT_TRUE(found);
    // The size is checked before the lookups because operator[] on a map inserts an empty name for
    // a missing key and would change the count.
    EXPECT_EQ(names.size(), 46u);
    EXPECT_EQ(names[0x01], "Raw Read Error Rate");
    EXPECT_EQ(names[0x09], "Power-On Hours Count");
    EXPECT_EQ(names[0xFE], "Free Fall Sensor Event Count (optional)");
  }
}

TEST(SmartParser, BuiltinParsersOneAndTwo) {
  const char* text = qorlib_smart_parser_builtin();
  std::string json(text);
  // Point the one device entry at parser 1, then 2, to count their names.
  size_t at = json.find(R"("parser_index": "0")");
  ASSERT_NE(at, std::string::npos);
  const std::pair<char, size_t> kParsers[] = {{'1', 28}, {'2', 24}};
  for (auto [digit, count] : kParsers) {
    std::string edited = json;
    // The searched prefix ends with the opening quote, 17 characters in all, so this position is
    // the digit itself. Replacing one character with one keeps the JSON valid.
    edited[at + std::strlen(R"("parser_index": ")")] = digit;
    QorSmartNameMap names;
    bool found = false;
    // Without the fallback, the names can come only from the parser the edited index selects.
    ASSERT_EQ(qorlib_smart_parser_parse(names, edited.data(), edited.size(), "M", "F", found, false), 0u);
    EXPECT_EQ(names.size(), count) << digit;
  }
}

TEST(SmartParser, ParsesOnlyTheGivenLength) {
  // No terminator after the text: the parser must stop at its length.
  std::string json = definition(R"({"model": ".*", "parser_index": "0"})", kNine);
  // The vector holds exactly the characters of the JSON, so reading one more would leave its
  // storage.
  std::vector<char> exact(json.begin(), json.end());
  QorSmartNameMap names;
  bool found = false;
  EXPECT_EQ(qorlib_smart_parser_parse(names, exact.data(), exact.size(), kModel, kFirmware, found, false), 0u);
  EXPECT_EQ(names.size(), 1u);

  // A length that cuts the text short makes it malformed, whatever follows.
  EXPECT_EQ(qor_status_code(qorlib_smart_parser_parse(names, json.data(), json.size() - 1, kModel, kFirmware,
                                                      found, false)),
            27);
}

class SmartParserFile : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so the tests do not share a directory.
  qortest::TempDir dir_;
};

TEST_F(SmartParserFile, ReadsTheWholeFile) {
  std::string json = definition(R"({"model": ".*", "parser_index": "0"})", kNine);
  std::string path = dir_.path() + "/parsers.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(path, std::ios::binary) << json;
  std::string text;
  bool sizeKnown = false;
  EXPECT_EQ(qorlib_smart_parser_read(path, text, sizeKnown), 0u);
  EXPECT_TRUE(sizeKnown);
  EXPECT_EQ(text, json);
}

TEST_F(SmartParserFile, MissingFileIsReportedAndGives16) {
  // Has to exist before the call, since the message is sent while the read function runs.
  qortest::EventCapture events;
  std::string path = dir_.path() + "/absent.json";
  // Old content shows that a failed read empties the text rather than leaving it for the caller to
  // parse.
  std::string text = "stale";
  bool sizeKnown = true;
  EXPECT_EQ(qor_status_code(qorlib_smart_parser_read(path, text, sizeKnown)), 16);
  EXPECT_TRUE(text.empty());
  // The 2 is the system's error number for a file that does not exist. The whole list is compared,
  // so a second message would fail too.
  EXPECT_EQ(events.texts(), std::vector<std::string>{"File: " + path + " couldn't be opened (Error: [2])\n"});
}

TEST_F(SmartParserFile, UnreadableFileGives59) {
  std::string text;
  bool sizeKnown = false;
  // The path is the directory itself: it can be opened but not read as a file, which separates
  // this status from the 16 of a failed open.
  EXPECT_EQ(qor_status_code(qorlib_smart_parser_read(dir_.path(), text, sizeKnown)), 59);
  EXPECT_TRUE(text.empty());
}

}  // namespace
