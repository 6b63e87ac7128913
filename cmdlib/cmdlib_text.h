// Text helpers shared by the command objects.
#pragma once

#include <string>

namespace QordexCmdlib {

// text without the characters of strip at either end; empty when it holds
// nothing else.
inline std::string cmdlib_trimmed(const std::string& text, const char* strip) {
  size_t first = text.find_first_not_of(strip);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(strip) - first + 1);
}

}  // namespace QordexCmdlib
