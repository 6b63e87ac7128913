// The ComPacket / Packet / SubPacket framing of TCG traffic, as the
// simulated TPer reads the host's packets and frames its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/sim_bytes.h"

namespace QordexSim {

// ComPacket header (20 bytes), Packet header (24) and data SubPacket header
// (12), then the payload padded to whole dwords.
namespace SimTcgFrame {
constexpr SimField kComId{4, 2};
constexpr SimField kComIdExtension{6, 2};
constexpr SimField kOutstandingData{8, 4};
constexpr SimField kMinTransfer{12, 4};
constexpr SimField kComPacketLength{16, 4};
constexpr unsigned kComPacketHeader = 20;
constexpr SimField kTsn{20, 4};
constexpr SimField kHsn{24, 4};
constexpr SimField kPacketLength{40, 4};
constexpr unsigned kPacketHeader = 24;
constexpr SimField kSubPacketKind{50, 2};
constexpr SimField kSubPacketLength{52, 4};
constexpr unsigned kSubPacketHeader = 12;
constexpr unsigned kPayload = 56;
}  // namespace SimTcgFrame

struct SimTcgPacket {
  uint16_t comId = 0;
  uint32_t tsn = 0;
  uint32_t hsn = 0;
  Bytes payload;  // without the padding
};

// The host's ComPacket, checked: the lengths nest inside what was sent, one
// data SubPacket.
std::optional<SimTcgPacket> simTcgUnframe(std::span<const uint8_t> data, std::string* error);
// A ComPacket holding one packet with one data SubPacket.
Bytes simTcgFrame(const SimTcgPacket& packet);
// A ComPacket header without a packet: nothing to hand out (outstanding 0),
// or a reply of that many bytes not handed out yet.
Bytes simTcgEmptyComPacket(uint16_t comId, uint32_t outstanding, uint32_t minTransfer);

}  // namespace QordexSim
