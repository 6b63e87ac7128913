#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "osl/osl_file.h"
#include "testutil/cli_front_end_fixture.h"

namespace {

using CliFrontEndNs::CliParamDef;

CliParamDef typed(const char* type, const char* min = "", const char* max = "") {
  CliParamDef def;
  def.name = "value";
  def.p_type = type;
  def.min = min;
  def.max = max;
  return def;
}

struct ValueCase {
  CliParamDef def;
  std::string value;
  int code;                // 0 accepted
  const char* normalised;  // the value after an accepted check
};

TEST(CliParserValues, TypesBoundsAndNormalisation) {
  const std::string sixteenF = "0x" + std::string(16, 'F');
  const ValueCase kCases[] = {
      // Numbers: hexadecimal needs the prefix, leading zeros go, the case stays.
      {typed("NUMBER"), "0x00FF", 0, "0xFF"},
      {typed("NUMBER"), "0010", 0, "10"},
      {typed("NUMBER"), "000", 0, "0"},
      {typed("NUMBER"), "0x0", 0, "0x0"},
      {typed("NUMBER"), "ff", 35, ""},
      {typed("NUMBER"), "0XFF", 35, ""},
      {typed("NUMBER"), sixteenF, 35, ""},             // digit limit, though it fits 64 bits
      {typed("NUMBER"), std::string(18, '9'), 0, "999999999999999999"},
      {typed("NUMBER"), std::string(19, '1'), 35, ""},
      {typed("NUMBER"), "0x" + std::string(15, 'F'), 0, "0xFFFFFFFFFFFFFFF"},
      {typed("HEX_DEC"), "ff", 0, "ff"},
      {typed("HEX_DEC"), "0xff", 0, "0xff"},
      {typed("DECIMAL"), "0x10", 35, ""},
      {typed("DECIMAL", "0", "2048"), "2048", 0, "2048"},
      {typed("DECIMAL", "0", "2048"), "2049", 35, ""},
      {typed("DECIMAL", "1"), "0", 35, ""},
      {typed("NUMBER", "0x100000", "0xFA00000"), "0xfa00000", 0, "0xfa00000"},
      {typed("NUMBER", "0x100000", "0xFA00000"), "0xFA00001", 35, ""},
      {typed("NUMBER", "0", "4294967295"), "4294967296", 35, ""},
      // Range lists.
      {typed("RANGE_LIST", "0x1", "0x18"), "0x01-0x0A,3", 0, "0x1-0xA,3"},
      {typed("RANGE_LIST"), "1,,2", 35, ""},
      {typed("RANGE_LIST"), "1-", 0, "1"},
      {typed("RANGE_LIST"), "1,", 0, "1"},
      {typed("RANGE_LIST"), "5-2", 0, "5-2"},
      {typed("RANGE_LIST"), "1--2", 35, ""},
      {typed("RANGE_LIST", "0x1", "0x18"), "1-25", 35, ""},
      // Device ids fail with their own code.
      {typed("DEVID"), std::string(18, 'a'), 0, "aaaaaaaaaaaaaaaaaa"},
      {typed("DEVID"), std::string(19, 'a'), 43, ""},
      {typed("DEVID"), "", 43, ""},
      // String lengths in bytes.
      {typed("STRING", "2", "4"), "abcd", 0, "abcd"},
      {typed("STRING", "2", "4"), "abcde", 35, ""},
      {typed("STRING", "2", "4"), "a", 35, ""},
      {typed("STRING"), "", 35, ""},
      {typed("EMPTY_STRING", "", "32"), "", 0, ""},
      // Patterns match whole values only.
      {typed("YESNO"), "Y", 0, "Y"},
      {typed("YESNO"), "YN", 35, ""},
      // Y and N in either case; the words are no answer of this type.
      {typed("YESNO"), "n", 0, "n"},
      {typed("YESNO"), "y", 0, "y"},
      {typed("YESNO"), "yes", 35, ""},
      {typed("YESNO"), "No", 35, ""},
      {typed("SMART_SRC"), "stats", 0, "stats"},
      {typed("SMART_SRC"), "attrs", 35, ""},
      {typed("ACTION"), "6", 35, ""},
      {typed("SECTOR_SIZE"), "4160", 0, "4160"},
      {typed("SECTOR_SIZE"), "5120", 35, ""},
      {typed("INTERNAL_LOG_TYPE"), "DS", 0, "DS"},
      {typed("INTERNAL_LOG_TYPE"), "ds", 35, ""},
      {typed("DATE"), "31022024", 0, "31022024"},
      {typed("DATE"), "32012024", 35, ""},
      {typed("DIAG_IO_BLKSZ"), "2048", 0, "2048"},
      {typed("DIAG_IO_BLKSZ"), "2049", 35, ""},
      {typed("DIAG_IO_BLKSZ"), "0100", 35, ""},
      {typed("THREAD_COUNT"), "10", 0, "10"},
      {typed("THREAD_COUNT"), "11", 35, ""},
      // A byte that is not UTF-8 would end the match early: "Y" and a tail.
      {typed("YESNO"), "Y\xff", 35, ""},
      {typed("DEVID"), "0\xff" + std::string(30, 'a'), 43, ""},
      // Types the table does not declare take anything.
      {typed("RANGENUMBER_LIST", "0x0", "0xFF"), "0x1FF", 0, "0x1FF"},
  };
  auto captured = testutil::makeFrontEnd();
  for (const ValueCase& c : kCases) {
    std::string value = c.value;
    qor_status_t status = captured->frontEnd->checkValue(c.def, value);
    EXPECT_EQ(qor_status_code(status), c.code) << c.def.p_type << " '" << c.value << "'";
    if (status == 0) {
      EXPECT_EQ(value, c.normalised) << c.def.p_type << " '" << c.value << "'";
    } else {
      EXPECT_EQ(qor_status_module_of(status), QOR_MODULE_PARSER) << c.def.p_type;
      EXPECT_EQ(value, c.value) << "a failed check keeps the value as typed";
    }
  }
}

// A refused path is noted with what is there, named as what it is, for the
// line after "File open failed".
TEST(CliParserValues, PathTypesCheckTheFileSystem) {
  const std::string dir = ::testing::TempDir();
  const std::string file = dir + "/cli_parser_values_test.bin";
  const std::string fifo = dir + "/cli_parser_values_test.fifo";
  std::ofstream(file) << "x";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* type;
    std::string value;
    const char* refusal;  // null: accepted
  } kCases[] = {
      {"FOLDER", dir, nullptr},
      {"FOLDER", file, "Not a directory"},
      {"FOLDER", "/dev/null", "Not a directory"},
      {"FILE", file, nullptr},
      {"FILE", dir, "Is a directory"},
      {"FILE", "/dev/null", "Is a character device"},
      {"FILE", fifo, "Is a FIFO"},
      {"FILE", dir + "/nosuch", "No such file or directory"},
      {"PATH", dir, nullptr},
      {"PATH", file, nullptr},
      {"PATH", "/dev/null", nullptr},
      {"PATH", "", "No such file or directory"},
  };
  auto captured = testutil::makeFrontEnd();
  for (const auto& c : kCases) {
    std::string value = c.value;
    std::string path, reason;
    osl_file_take_failure(path, reason);
    qor_status_t status = captured->frontEnd->checkValue(typed(c.type), value);
    EXPECT_EQ(status == 0, c.refusal == nullptr) << c.type << " " << c.value;
    if (status == 0) continue;
    EXPECT_EQ(qor_status_module_of(status), QOR_MODULE_OSL);
    EXPECT_EQ(qor_status_code(status), 16);
    ASSERT_TRUE(osl_file_take_failure(path, reason)) << c.type << " " << c.value;
    EXPECT_EQ(path, c.value);
    EXPECT_EQ(reason, c.refusal) << c.type << " " << c.value;
  }
  ::unlink(fifo.c_str());
}

// What a parameter takes, for the report of a value it refused: the bounds
// as the definition writes them (a number with a lower bound alone up to the
// largest number the check takes), a pattern's list of words or lengths,
// else the type's description; nothing for a refusal of another kind.
TEST(CliParserValues, WhatAParameterTakes) {
  auto captured = testutil::makeFrontEnd();
  const qor_status_t invalid = _qor_parser_status(35, "cli_parser", 1);
  const struct {
    CliParamDef def;
    qor_status_t status;
    const char* takes;
  } kCases[] = {
      {typed("NUMBER", "0x0", "0xFF"), invalid, "0x0 to 0xFF"},
      {typed("DECIMAL", "1"), invalid, "1 to 999999999999999999"},
      {typed("NUMBER", "0x0"), invalid, "0x0 to 0xFFFFFFFFFFFFFFF"},
      {typed("STRING", "2"), invalid, "2 characters or more"},
      {typed("RANGE_LIST", "", "0x18"), invalid, "at most 0x18"},
      {typed("STRING", "1", "8"), invalid, "1 to 8 characters"},
      {typed("IO_TYPE"), invalid, "one of seq, rand"},
      {typed("MODELNUMBER_DECODELOG"), invalid, "one of PN52TK, PN53TK, RQ41PH, RQ43PH, RQ44PH"},
      {typed("ATA_SEC_PASS"), invalid, "2 to 32 characters"},
      {typed("YESNO"), invalid, "Y or N (Y: Yes/N:No)"},
      {typed("DECIMAL"), invalid, "Non-empty decimal"},
      {typed("NO_SUCH_TYPE"), invalid, ""},
      {typed("DEVID"), _qor_parser_status(43, "cli_parser", 1), ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(captured->frontEnd->valuesTaken(c.def, c.status), c.takes) << c.def.p_type;
}

TEST(CliParserValues, BoundTextsReadAsTheirTypeSays) {
  auto captured = testutil::makeFrontEnd();
  const struct {
    const char* type;
    const char* bound;
    uint64_t limit;
  } kCases[] = {
      {"NUMBER", "0xFF", 255},  {"NUMBER", "100", 100},   {"HEX_DEC", "10", 16},
      {"DECIMAL", "0x10", 0},   {"STRING", "32", 32},     {"NUMBER", "12abc", 12},
      {"NUMBER", "junk", 0},    {"RANGE_LIST", "0x18", 24},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(captured->frontEnd->getLimit(typed(c.type), c.bound), c.limit) << c.type << " " << c.bound;
}

}  // namespace
