// TCG framing of the simulated TPer.
#include "sim/sim_tcg_packet.h"

namespace QordexSim {

using namespace SimTcgFrame;

// Converts between a ComPacket holding one Packet with one SubPacket and its ids and payload.
// simTcgUnframe checks the nested lengths from the outside in, since each later subtraction relies
// on the length before it; a failure returns none, with the reason in error if that pointer is
// given. simTcgFrame computes the same lengths from the payload, and simTcgEmptyComPacket builds a
// header alone.
std::optional<SimTcgPacket> simTcgUnframe(std::span<const uint8_t> data, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::nullopt;
  };
  if (data.size() < kPayload) return fail("shorter than the three headers");
  uint64_t comLength = getBe(data, kComPacketLength);
  uint64_t packetLength = getBe(data, kPacketLength);
  uint64_t subLength = getBe(data, kSubPacketLength);
  // The lower bound keeps the subtractions below from wrapping. Data may be longer than the
  // ComPacket; the rest is ignored.
  if (comLength < kPacketHeader + kSubPacketHeader || comLength > data.size() - kComPacketHeader)
    return fail("ComPacket length does not fit");
  if (packetLength != comLength - kPacketHeader) return fail("Packet length is not the ComPacket's less its header");
  if (subLength > packetLength - kSubPacketHeader) return fail("SubPacket length runs past the Packet");
  if ((subLength + 3) / 4 * 4 != packetLength - kSubPacketHeader) return fail("payload not padded to whole dwords");
  if (getBe(data, kSubPacketKind) != 0) return fail("not a data SubPacket");
  SimTcgPacket p;
  p.comId = uint16_t(getBe(data, kComId));
  p.tsn = uint32_t(getBe(data, kTsn));
  p.hsn = uint32_t(getBe(data, kHsn));
  auto payload = data.subspan(kPayload, size_t(subLength));
  p.payload.assign(payload.begin(), payload.end());
  return p;
}

// The SubPacket length states the true payload size while the outer lengths include the padding: 5
// bytes are stated as 5 but counted as 8 outside.
Bytes simTcgFrame(const SimTcgPacket& packet) {
  size_t padded = (packet.payload.size() + 3) / 4 * 4;
  Bytes out(kPayload + padded);
  putBe(out, kComId, packet.comId);
  putBe(out, kComPacketLength, kPacketHeader + kSubPacketHeader + padded);
  putBe(out, kTsn, packet.tsn);
  putBe(out, kHsn, packet.hsn);
  putBe(out, kPacketLength, kSubPacketHeader + padded);
  putBe(out, kSubPacketLength, packet.payload.size());
  putBytes(out, kPayload, packet.payload);
  return out;
}

Bytes simTcgEmptyComPacket(uint16_t comId, uint32_t outstanding, uint32_t minTransfer) {
  Bytes out(kComPacketHeader);
  putBe(out, kComId, comId);
  putBe(out, kOutstandingData, outstanding);
  putBe(out, kMinTransfer, minTransfer);
  return out;
}

}  // namespace QordexSim
