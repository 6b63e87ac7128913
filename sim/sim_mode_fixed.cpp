// Fixed mode page bits: reading them from a description and holding them in
// the drive's pages.
#include "sim/sim_mode_fixed.h"

#include "sim/sim_json.h"
#include "sim/sim_mode_pages.h"

namespace QordexSim {

using namespace SimJson;

bool simReadFixedModeBits(const rapidjson::Value& v, std::vector<SimFixedModeBit>* out) {
  if (!v.IsArray()) return false;
  for (const Value& entry : v.GetArray()) {
    // Exactly four members, each then found by name, leaves no room for an unknown or repeated
    // key.
    if (!entry.IsObject() || entry.MemberCount() != 4) return false;
    SimFixedModeBit b;
    auto page = entry.FindMember("page"), byte = entry.FindMember("byte"), bit = entry.FindMember("bit"),
         value = entry.FindMember("value");
    if (page == entry.MemberEnd() || byte == entry.MemberEnd() || bit == entry.MemberEnd() ||
        value == entry.MemberEnd())
      return false;
    unsigned on = 0;
    if (!readSmall(page->value, 0x3E, &b.page) || !readSmall(byte->value, 0xFFFF, &b.byte) ||
        !readSmall(bit->value, 7, &b.bit) || !readSmall(value->value, 1, &on))
      return false;
    b.value = on != 0;
    // Entries are appended as they are read, so those before a bad entry remain in out when the
    // result is false.
    out->push_back(b);
  }
  return true;
}

// Sets the bit in the current, default and saved values, then clears it in the changeable mask, so
// that check refuses a page that would flip it. A missing page or a byte past its end changes
// nothing.
bool SimModePages::fixBit(uint8_t code, unsigned byte, unsigned bit, bool on) {
  Page* p = find(code, 0);
  if (p == nullptr || byte >= p->values[kPcCurrent].size()) return false;
  for (unsigned control : {kPcCurrent, kPcDefault, kPcSaved}) putBits(p->values[control], {byte, bit, 1}, on ? 1 : 0);
  putBits(p->values[kPcChangeable], {byte, bit, 1}, 0);
  return true;
}

}  // namespace QordexSim
