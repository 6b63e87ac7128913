#include "devlib/qorlib_regex.h"

#include <gtest/gtest.h>

#include <string>

using DezozuDevlib::QorRegex;

namespace {

struct RegexCase {
  std::string pattern;
  bool valid;
  const char* text;
  bool search;
  bool match;
};

const RegexCase kCases[] = {
    {"RQ45", true, "XRQ45THT", true, false},
    {"^RQ45", true, "XRQ45THT", false, false},
    {"THT$", true, "XRQ45THT", true, false},
    {"^RQ45$", true, "RQ45", true, true},
    {".*", true, "", true, true},
    {"^[0-9]{1,3}$", true, "255", true, true},
    {"^[0-9]{1,3}$", true, "2555", false, false},
    {"^0?x?[0-9A-Fa-f]{1,2}$", true, "0x0A", true, true},
    {"(ab|cd)+e", true, "xcdabe", true, false},
    {"a{2,}b", true, "aab", true, true},
    {"[^x]\\.", true, "a.", true, true},
    {"(a*)?b", true, "b", true, true},
    // Forms the engine would crash or loop on, and plain syntax errors.
    {"{2}", false, "a", false, false},
    {"a**", false, "a", false, false},
    {"a*+", false, "a", false, false},
    {"a{2}*", false, "a", false, false},
    {"(a*)*", false, "a", false, false},
    {"(a?|c){0,66}%", false, "xac", false, false},  // counted repeat of an empty match: exponential search
    // Counted repeats of alternations: the search walks every path anew for
    // each character, seconds of work for a short text. Over the budget.
    {"(ax?|c){0,666}%", false, "xac", false, false},
    {"((a|b)(c|d)?){0,200}", false, "ab", false, false},
    {"(ax?|c){0,8}%", true, "xac%", true, false},
    {"(a?){1}", true, "a", true, true},
    {"[0-9]{1,18}", true, "12", true, true},
    {"(a?)+", false, "a", false, false},
    {"(b|a*)*", false, "a", false, false},
    {"(a{0,3}){2,}", false, "a", false, false},
    {"b()", false, "b", false, false},
    {"($)", false, "a", false, false},
    {"(RQ", false, "RQ", false, false},
    {"RQ)", false, "RQ", false, false},
    {"a|", false, "a", false, false},
    {"|a", false, "a", false, false},
    {"[]", false, "a", false, false},
    {"[a", false, "a", false, false},
    {"\\q", false, "q", false, false},
    {"a{0}", false, "a", false, false},
    {"a{3,2}", false, "a", false, false},
    {"a{1001}", false, "a", false, false},
    {"(a{1000}){1000}", false, "a", false, false},
    {std::string(40, '(') + "a" + std::string(40, ')'), false, "a", false, false},
    {"", false, "", false, false},
    // Bytes of 80h and above start UTF-8 sequences the engine reads to their
    // announced length: a cut sequence read past the pattern, "(\xC9)" hit an
    // assertion. The guard refuses them.
    {"AB\xEB", false, "AB", false, false},
    {"(\xC9)", false, "a", false, false},
    {"[\xC3\xA9]", false, "a", false, false},
    {"\xC3\xA9", false, "\xC3\xA9", false, false},
    // Texts: well-formed UTF-8 is searched, anything else matches nothing
    // (a cut sequence at the end would be read past the terminator).
    {"RQ", true, "RQ\xC3\xA9", true, false},
    {"RQ", true, "RQ\xEB", false, false},
    {"RQ", true, "RQ\xE0\x80\x80", false, false},
    {".*", true, "\xFF", false, false},
};

TEST(QorRegex, PatternTable) {
  for (const RegexCase& c : kCases) {
    QorRegex regex(c.pattern.c_str());
    EXPECT_EQ(regex.isValid(), c.valid) << c.pattern;
    EXPECT_EQ(regex.search(c.text), c.search) << c.pattern;
    EXPECT_EQ(regex.match(c.text), c.match) << c.pattern;
  }
}

// The budget bounds the text as well: a pattern that is cheap per
// character still refuses a text long enough to pass it, and matches
// nothing in it.
TEST(QorRegex, TextsOverTheBudgetAreRefused) {
  QorRegex regex("^RQ4[0-9A-Z]+$");
  ASSERT_TRUE(regex.isValid());
  const std::string model = "RQ45THT600";
  EXPECT_TRUE(regex.withinBudget(model.c_str()));
  EXPECT_TRUE(regex.match(model.c_str()));
  std::string huge = "RQ4" + std::string(1 << 20, 'A');
  EXPECT_FALSE(regex.withinBudget(huge.c_str()));
  EXPECT_FALSE(regex.match(huge.c_str()));
  EXPECT_FALSE(regex.search(huge.c_str()));
  EXPECT_FALSE(QorRegex("(a").withinBudget("a"));
}

TEST(QorRegex, Utf8Check) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case kUtf8[] = {
      {"plain", true},          {"\xC3\xA9", true},         {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true}, {"\xC3", false},             {"\xE2\x82", false},
      {"\x80", false},          {"\xC0\xAF", false},         {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false},
  };
  for (const Case& c : kUtf8) EXPECT_EQ(DezozuDevlib::qorlib_utf8_valid(c.text.data(), c.text.size()), c.valid) << c.text;
}

}  // namespace
