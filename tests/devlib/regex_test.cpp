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
};

TEST(QorRegex, PatternTable) {
  for (const RegexCase& c : kCases) {
    QorRegex regex(c.pattern.c_str());
    EXPECT_EQ(regex.isValid(), c.valid) << c.pattern;
    EXPECT_EQ(regex.search(c.text), c.search) << c.pattern;
    EXPECT_EQ(regex.match(c.text), c.match) << c.pattern;
  }
}

}  // namespace
