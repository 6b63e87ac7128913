// The nesting scan that every reader of outside JSON runs before it parses.
#include "osl/osl_json.h"

size_t osl_json_depth_exceeded(std::string_view text, unsigned max_depth) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;  // the escaped character is text, a quote among them
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket with none open ends a parse there; one that does
      // not match its opener does too, so counting it down never lets a
      // level a parser would open go uncounted.
      --depth;
    }
  }
  return std::string_view::npos;
}
