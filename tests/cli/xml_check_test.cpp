// The well-formedness check that the XML output tests rely on runs and
// refuses what it must (among them bytes that are no UTF-8).
#include "testutil/xml_check.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlCheck, AcceptsWellFormedAndRefusesBroken) {
  struct Case {
    const char* text;
    bool good;
  };
  const Case kCases[] = {
      {"<?xml version=\"1.0\"?>\n<a x=\"1\" y='2'>t<b/><c>&lt;&#38;&#x3C;</c><!-- c --></a>\n", true},
      {"<a>\n</a>", true},
      {"", false},
      {"<a>", false},
      {"<a></b>", false},
      {"<a><b></a></b>", false},
      {"<a>x</a><b/>", false},
      {"<a>x & y</a>", false},
      {"<a>x &nbsp; y</a>", false},
      {"<a>x < y</a>", false},
      {"<a>]]></a>", false},
      {"<a x=1/>", false},
      {"<a x=\"<\"/>", false},
      {"<a x=\"1\" x=\"2\"/>", false},
      {"<1a/>", false},
      {"<a>\x01</a>", false},
      {"<a b c=\"1\"/>", false},
      {"<a>\xC3\xA9</a>", true},
      {"<a>\xE9</a>", false},
      {"<_1a/>", true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(qortest::xmlWellFormedError(c.text).empty(), c.good) << c.text;
}

}  // namespace
