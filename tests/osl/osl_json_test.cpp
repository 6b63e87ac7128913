// The nesting scan that readers of outside JSON run before they parse: a
// text it passes opens no more levels in a parser than it counted, whatever
// the text holds.
#include <gtest/gtest.h>

#include <string>

#include "osl/osl_json.h"

namespace {

constexpr size_t kNone = std::string_view::npos;

std::string nested(unsigned levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(OslJson, DepthScan) {
  struct Case {
    const char* name;
    std::string text;
    size_t refusedAt;
  } cases[] = {
      {"at the limit", nested(OSL_JSON_MAX_DEPTH), kNone},
      {"one past it", nested(OSL_JSON_MAX_DEPTH + 1), OSL_JSON_MAX_DEPTH},
      {"objects count as arrays do", "{\"a\":" + nested(OSL_JSON_MAX_DEPTH) + "}", 5 + OSL_JSON_MAX_DEPTH - 1},
      {"brackets inside a string are text", "[\"" + std::string(1000, '[') + "\"]", kNone},
      {"an escaped quote does not end the string", "[\"\\\"" + std::string(1000, '{') + "\"]", kNone},
      {"an escaped backslash does", "[\"\\\\\"" + std::string(200, '['), 4 + OSL_JSON_MAX_DEPTH},
      {"levels closed are free again", nested(100) + nested(100), kNone},
      {"a stray closer opens nothing", "]]]]" + nested(OSL_JSON_MAX_DEPTH + 1), 4 + OSL_JSON_MAX_DEPTH},
      {"a closed string hides nothing after it", "[\"a\"," + std::string(200, '['), 5 + OSL_JSON_MAX_DEPTH - 1},
      {"a cut text", std::string(65536, '['), OSL_JSON_MAX_DEPTH},
  };
  for (const Case& c : cases) EXPECT_EQ(osl_json_depth_exceeded(c.text), c.refusedAt) << c.name;
}

// A million levels (2 MB): refused before RapidJSON sees it, where its
// recursive parser would run off the stack; the deepest accepted text parses.
TEST(OslJson, ParseRefusesDeepTextsAndTakesTheRest) {
  rapidjson::Document document;
  EXPECT_EQ(osl_json_parse(document, nested(1000000)),
            "offset " + std::to_string(OSL_JSON_MAX_DEPTH) + ": nested deeper than " +
                std::to_string(OSL_JSON_MAX_DEPTH) + " levels");
  EXPECT_TRUE(document.IsNull());
  EXPECT_EQ(osl_json_parse(document, nested(OSL_JSON_MAX_DEPTH, "1")), "");
  ASSERT_TRUE(document.IsArray());
  EXPECT_EQ(osl_json_parse(document, "[1,]"), "offset 3: Invalid value.");
}

}  // namespace
