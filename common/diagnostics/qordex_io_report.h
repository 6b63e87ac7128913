// Pieces of the IO statistics reports that the suite tests share: the
// counter lines and the block of failed (or mismatching) LBAs.
#pragma once

#include <cstdint>
#include <string>

#include "cli/qordex_common.h"

namespace QordexHandlers {

// "<name padded to 50>: <value>" and a line end.
inline std::string handlers_counter_line(const std::string& name, uint64_t value) {
  return common_format("%-50s: %llu\n", name.c_str(), static_cast<unsigned long long>(value));
}

// "\n", a rule of 67 dashes, heading (which carries its own line end), the rule, every
// LBA of [begin, end) as "0x%010llx " with a line break after each fourth
// and after a partial last line, then "Total: <total>" and an empty line.
template <class It>
std::string handlers_lba_list_block(const std::string& heading, It begin, It end, uint64_t total) {
  static const std::string kRule(67, '-');
  std::string text = "\n" + kRule + "\n" + heading + kRule + "\n";
  unsigned onLine = 0;
  for (It lba = begin; lba != end; ++lba) {
    text += common_format("0x%010llx ", static_cast<unsigned long long>(*lba));
    if (++onLine == 4) {
      text += "\n";
      onLine = 0;
    }
  }
  if (onLine != 0) text += "\n";
  return text + common_format("Total: %llu\n\n", static_cast<unsigned long long>(total));
}

}  // namespace QordexHandlers
