// Token bytes of TCG method calls as tests write and look for them: parts
// put together, a UID as its 8-byte string atom, a run of bytes searched
// for in what was sent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace QorTest {

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A8 and the UID's 8 bytes, big-endian.
inline std::vector<uint8_t> uidAtom(uint64_t uid) {
  std::vector<uint8_t> out = {0xA8};
  for (int i = 7; i >= 0; --i) out.push_back(uint8_t(uid >> (8 * i)));
  return out;
}

inline bool holds(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace QorTest
