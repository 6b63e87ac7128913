#include "cli/qordex_common.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cli/qordex_applog.h"
#include "testutil/applog_restore.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::CapturedStream;

TEST(CommonStrToNum, ConvertsAndRefusesByTheRules) {
  struct Case {
    const char* value;
    int base;
    uint64_t maximum, minimum;
    int code;  // 0: converted to expected
    uint64_t expected;
  };
  const Case kCases[] = {
      {"0x1F", 0, 0, 0, 0, 31},
      {"0X1F", 0, 0, 0, 35, 0},  // only a lower-case x marks hexadecimal
      {"000", 0, 0, 0, 0, 0},
      {"0012", 0, 0, 0, 0, 12},
      {"+5", 0, 0, 0, 35, 0},    // the conversion takes the sign, the printed form does not
      {" 5", 0, 0, 0, 35, 0},
      {"-5", 0, 0, 0, 35, 0},
      {"1f", 16, 0, 0, 0, 31},
      {"0x1f", 16, 0, 0, 0, 31},
      {"0x10", 10, 0, 0, 35, 0},  // base 10 keeps the x, which is no digit
      {"999999999999999", 0, 0, 0, 0, 999999999999999ull},
      {"1000000000000000", 0, 0, 0, 35, 0},  // 16 digits, though it fits 64 bits
      {"0000000000000001000", 0, 0, 0, 0, 1000},  // leading zeros do not count
      {"0xFFFFFFFFFFFF", 0, 0, 0, 0, 0xFFFFFFFFFFFFull},
      {"0x1000000000000", 0, 0, 0, 35, 0},
      {"0x", 0, 0, 0, 21, 0},
      {"", 0, 0, 0, 21, 0},
      {"12ab", 10, 0, 0, 35, 0},
      {"5", 0, 4, 0, 35, 0},
      {"4", 0, 4, 0, 0, 4},
      {"3", 0, 10, 4, 35, 0},
      {"1", 0, 0, 1, 35, 0},  // maximum 0 with a minimum accepts nothing
      {"7", 8, 0, 0, 35, 0},  // only bases 0, 10 and 16
  };
  for (const auto& c : kCases) {
    uint64_t number = 0xDEAD;
    qor_status_t status = common_str_to_num(c.value, number, c.base, "", c.maximum, c.minimum);
    EXPECT_EQ(qor_status_code(status), c.code) << c.value << " base " << c.base;
    EXPECT_EQ(number, c.code == 0 ? c.expected : 0xDEAD) << c.value << " base " << c.base;
  }
}

// The operator sees the refused value at any console level, on standard
// error.
TEST(CommonStrToNum, NamedFailuresAreReportedOnStandardError) {
  qortest::AppLogRestore restoreLog;
  CapturedStream out;
  CapturedStream err;
  applog_set_console(out.file(), err.file());
  applog_set_console_level(2);
  uint64_t number = 0;
  common_str_to_num("0x1G", number, 0, "count", 0, 0);
  common_str_to_num("", number, 0, "count", 0, 0);
  common_str_to_num("abc", number, 0, "", 0, 0);
  common_str_to_num("12", number, 0, "count", 0, 0);
  EXPECT_EQ(err.text(), "Argument parsing failed [count: '0x1G']\nArgument parsing failed [count]\n");
  // A bounded value names its bounds, in the base it is read in.
  common_str_to_num("300", number, 10, "page", 255, 0);
  common_str_to_num("0x100", number, 16, "sp", 0xFF, 1);
  EXPECT_NE(err.text().find("Argument parsing failed [page: '300']\npage takes: 0 to 255\n"), std::string::npos)
      << err.text();
  EXPECT_NE(err.text().find("sp takes: 0x1 to 0xFF\n"), std::string::npos) << err.text();
  EXPECT_EQ(out.text(), "");
  common_report_arg_error(_qor_parser_status(35, "cli_parser", 1), "count", "1\n2");
  EXPECT_NE(err.text().find("[count: '1\\x0a2']\n"), std::string::npos) << "one line, escaped";
  applog_set_console(nullptr, nullptr);
}

TEST(CommonSecrets, PasswordAndPinValuesAreMasked) {
  struct Case {
    const char* name;
    const char* value;
    const char* shown;
  };
  const Case kCases[] = {
      {"--password", "#VORLANE", "********"}, {"-pwd", "ab", "********"},     {"pwd", "ab", "********"},
      {"--auth_pin", "1234", "********"},     {"-ap", "1234", "********"},    {"tcg_auth_pin", "1", "********"},
      {"-ap", "", ""},                        {"--pwdx", "ab", "ab"},         {"--count", "12", "12"},
  };
  for (const auto& c : kCases) EXPECT_EQ(common_shown_value(c.name, c.value), c.shown) << c.name;

  CapturedStream err;
  applog_set_console(nullptr, err.file());
  common_report_arg_error(_qor_parser_status(35, "cli_parser", 1), "--password", "my secret");
  EXPECT_EQ(err.text(), "Argument parsing failed [--password: '********']\n");
  applog_set_console(nullptr, nullptr);
}

// The last refusal's lines, as the console shows them, are what a run's
// document gives as its error detail: taken once, a new refusal replacing
// the one before, a secret masked.
TEST(CommonRefusalDetail, LastRefusalsLinesTakenOnce) {
  CapturedStream err;
  applog_set_console(nullptr, err.file());
  common_take_refusal_detail();
  common_report_arg_error(_qor_parser_status(35, "cli_parser", 1), "--password", "my secret");
  common_report_arg_error(_qor_parser_status(35, "cli_parser", 1), "page", "300", "0 to 63");
  EXPECT_EQ(common_take_refusal_detail(), "Argument parsing failed [page: '300']; page takes: 0 to 63");
  EXPECT_EQ(common_take_refusal_detail(), "");
  common_report_arg_error(_qor_parser_status(35, "cli_parser", 1), "--password", "my secret");
  EXPECT_EQ(common_take_refusal_detail(), "Argument parsing failed [--password: '********']");
  common_report_refusal("Erroneous parameter description: offset 9");
  common_report_takes("mask", "bits of 0x5");
  EXPECT_EQ(common_take_refusal_detail(), "Erroneous parameter description: offset 9; mask takes: bits of 0x5");
  applog_set_console(nullptr, nullptr);
  EXPECT_EQ(err.text().find("secret"), std::string::npos) << err.text();
}

// A secret joined to its option ("--password=x") is masked as one given
// after it.
TEST(CommonSecrets, JoinedValuesAreMasked) {
  const std::pair<const char*, const char*> kCases[] = {
      {"--password=secret", "--password=********"}, {"-pwd=ab", "-pwd=********"},
      {"--password=", "--password="},               {"--count=12", "--count=12"},
      {"password=secret", "password=secret"},       {"", ""},
  };
  for (const auto& [word, shown] : kCases) EXPECT_EQ(common_shown_argument(word), shown) << word;
}

// A word is echoed whole up to 256 characters; past that, its first 256
// characters as shown (an escaped byte counts as its four) and its length
// as typed. A character is never cut in two.
TEST(CommonShownWord, LongWordsAreCutWithTheirLength) {
  const std::string a256(256, 'a');
  const std::string euro = "\xE2\x82\xAC";  // one character, three bytes
  std::string euros;
  for (int i = 0; i < 300; ++i) euros += euro;
  struct Case {
    std::string word;
    std::string shown;
  };
  const Case kCases[] = {
      {"", ""},
      {a256, a256},
      {a256 + "b", a256 + "...(257 characters)"},
      {std::string(100000, 'x'), std::string(256, 'x') + "...(100000 characters)"},
      {std::string(255, 'a') + "\x01", std::string(255, 'a') + "...(256 characters)"},
      {std::string(252, 'a') + "\x01" + "b", std::string(252, 'a') + "\\x01...(254 characters)"},
      {euros, [&] {
         std::string head;
         for (int i = 0; i < 256; ++i) head += euro;
         return head + "...(300 characters)";
       }()},
  };
  for (const Case& c : kCases) EXPECT_EQ(common_shown_word(c.word), c.shown) << c.word.substr(0, 40);
}

// A path a file error names keeps its end, the file's own name, up to the
// longest path the system takes; only a longer one is cut.
TEST(CommonShownWord, PathsInFileErrorsAreWholeUpToTheSystemsLimit) {
  const std::string longest = "/" + std::string(4094, 'd') + "f";
  EXPECT_EQ(common_path_failure_text(longest, "File name too long"), "'" + longest + "': File name too long");
  const std::string past = longest + "g";
  EXPECT_EQ(common_path_failure_text(past, "File name too long"),
            "'" + longest + "...(4097 characters)': File name too long");
}

TEST(CommonPrintStatus, MessageLineGoesToStandardError) {
  CapturedStream err;
  applog_set_console(nullptr, err.file());
  common_print_status(_qor_parser_status(35, "cli_parser", 1));
  EXPECT_EQ(err.text(), "QORERR35: Invalid parameter value\n");
  applog_set_console(nullptr, nullptr);
}

TEST(CommonTrim, BlanksAndTabsAtBothEnds) {
  const std::pair<const char*, const char*> kCases[] = {
      {"\t x", "x"}, {"   ", ""}, {"a b \t", "a b"}, {"", ""}, {"\nx\n", "\nx\n"},
  };
  for (const auto& [in, expected] : kCases) {
    std::string text = in;
    EXPECT_EQ(common_trim(text), expected);
    EXPECT_EQ(text, expected);
  }
}

}  // namespace
