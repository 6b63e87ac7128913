/*
 * Trims blanks and tabs, but not line ends, from both ends of a string.
 */
#include "common/qordex_common.h"

std::string common_trim(std::string& text) {
  const char* const kBlanks = " \t";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    text.clear();
  } else {
    text.erase(text.find_last_not_of(kBlanks) + 1);
    text.erase(0, first);
  }
  return text;
}
