// Mode page bits a simulated SAS drive keeps fixed: a drive whose write
// cache (or any other page bit) cannot be changed by MODE SELECT.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <vector>

namespace QordexSim {

// One bit of a page without subpage: the byte counts from the page header's
// first byte, as in the standard's page tables.
struct SimFixedModeBit {
  uint8_t page = 0;
  unsigned byte = 0;
  unsigned bit = 0;
  bool value = false;
};

// The description key "fixed_mode_bits": an array of objects with "page",
// "byte", "bit" (0-7) and "value" (0 or 1), e.g. the Caching page's WCE
// held off: [{"page": 8, "byte": 2, "bit": 2, "value": 0}]. False for any
// other shape. A bit of a page the drive does not have changes nothing.
bool simReadFixedModeBits(const rapidjson::Value& v, std::vector<SimFixedModeBit>* out);

}  // namespace QordexSim
