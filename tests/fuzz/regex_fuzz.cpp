// Regular expressions from definition files: the guard, the compile of what
// it lets through, and a search and a full match over a text. The input is
// the pattern, a NUL, then the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devlib/qorlib_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string pattern = input.substr(0, split);
  std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);
  DezozuDevlib::QorRegex regex(pattern.c_str());
  regex.search(text.c_str());
  regex.match(text.c_str());
  return 0;
}
