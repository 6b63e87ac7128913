// What a printer writes to a stdio stream, captured in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace QorTest {

// The text that print(FILE*) writes.
template <class Print>
std::string printedBy(Print&& print) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return "<open_memstream failed>";
  print(out);
  std::fclose(out);
  std::string printed(text, size);
  std::free(text);
  return printed;
}

// The lines of text that end in a line feed and are not empty.
inline size_t nonEmptyLines(const std::string& text) {
  size_t count = 0;
  size_t start = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
    count += at > start;
    start = at + 1;
  }
  return count;
}

}  // namespace QorTest
