// Hand-made TCG replies for tests of the reply reader and the session: a
// payload placed in a response buffer with the headers a TPer would fill.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "devlib/tcg/qorlib_tcg_response.h"

namespace QorTest {

// The payload bytes with SubPacket "Length" = payload size (unless given),
// and the Packet and ComPacket lengths that frame it.
inline void putReply(DezozuDevlib::DezozuDevlibTcg::QorTcgResponse& reply, const std::vector<uint8_t>& payload,
                     int64_t subPacketLength = -1) {
  reply.reset();
  std::copy(payload.begin(), payload.end(), reply.getData().getBuffer());
  uint64_t sub = subPacketLength < 0 ? payload.size() : uint64_t(subPacketLength);
  uint64_t padded = (payload.size() + 3) / 4 * 4;
  reply.getSubPacket().length.setValue(sub);
  reply.getPacket().length.setValue(padded + 12);
  reply.getComPacket().length.setValue(padded + 36);
  reply.rewind();
}

// The bytes a writer has put in a buffer's payload.
inline std::vector<uint8_t> payloadOf(const DezozuDevlib::DezozuDevlibTcg::QorTcgBuffer& buffer) {
  const unsigned char* p = buffer.getData().getBuffer();
  return std::vector<uint8_t>(p, p + buffer.getData().getDataLen());
}

}  // namespace QorTest
