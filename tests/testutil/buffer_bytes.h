// Buffers holding hand-made bytes, for tests of decoders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "devlib/qorlib_buffer.h"

namespace QorTest {

// A buffer of length bytes (at least the bytes given) starting with bytes,
// zero-filled after them.
inline DezozuDevlib::QorBuffer bufferOf(const std::vector<uint8_t>& bytes,
                                        DezozuDevlib::_QorByteEndianess order = DezozuDevlib::QOR_LITTLE_ENDIAN,
                                        unsigned length = 0) {
  DezozuDevlib::QorBuffer buffer(std::max(length, unsigned(bytes.size())), order);
  std::copy(bytes.begin(), bytes.end(), buffer.getBuffer());
  return buffer;
}

}  // namespace QorTest
