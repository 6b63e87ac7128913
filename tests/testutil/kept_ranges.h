// Ranges of a kept medium as a state file lists them, for tests that write
// such files by hand.
#pragma once

#include <cstddef>
#include <string>

namespace qortest {

// count ranges of one block each, every other block from 0, as a kept
// medium lists them ([lba, count] or, withPattern, [lba, count, pattern]).
inline std::string keptRangesText(size_t count, bool withPattern) {
  std::string text;
  for (size_t n = 0; n < count; ++n)
    text += (n ? "," : "") + std::string("[") + std::to_string(2 * n) + ",1" + (withPattern ? ",2779096485]" : "]");
  return text;
}

}  // namespace qortest
