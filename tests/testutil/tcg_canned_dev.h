// A drive that speaks the security protocols from a script: it keeps what
// IF-SEND hands it and answers each IF-RECV with the next canned reply (a
// payload framed as a TPer frames it), for tests and fuzzing of the session
// against replies no well-behaved TPer sends. A canned SyncSession carries
// the HostSessionID of the StartSession it answers, as a TPer's does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "testutil/gendev_stub.h"

namespace QorTest {

// A ComPacket around payload, with the given session numbers.
inline std::vector<uint8_t> framedReply(const std::vector<uint8_t>& payload, uint32_t tsn = 0, uint32_t hsn = 0) {
  size_t padded = (payload.size() + 3) / 4 * 4;
  std::vector<uint8_t> out(56 + padded);
  auto put = [&](unsigned at, unsigned width, uint64_t v) {
    for (unsigned i = 0; i < width; ++i) out[at + i] = uint8_t(v >> (8 * (width - 1 - i)));
  };
  put(16, 4, padded + 36);
  put(20, 4, tsn);
  put(24, 4, hsn);
  put(40, 4, padded + 12);
  put(52, 4, payload.size());
  std::copy(payload.begin(), payload.end(), out.begin() + 56);
  return out;
}

namespace CannedDetail {

// CALL, the Session Manager, and StartSession's or SyncSession's UID, then
// Start List: what precedes the HostSessionID.
inline std::vector<uint8_t> sessionManagerCall(uint8_t method) {
  return {0xF8, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA8, 0, 0, 0, 0, 0, 0, 0xFF, method, 0xF0};
}

// The length of the integer atom at p[at] (tiny or short), 0 for another.
inline size_t atomLength(const std::vector<uint8_t>& p, size_t at) {
  if (at >= p.size()) return 0;
  if (p[at] < 0x80) return 1;
  if ((p[at] & 0xF0) == 0x80) return 1 + (p[at] & 0x0F);
  return 0;
}

inline uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

}  // namespace CannedDetail

class CannedTcgDev : public qortest::GenDevStub {
 public:
  // One security protocol command as it reached the drive.
  struct Transfer {
    bool out;
    uint8_t protocol;
    uint16_t comId;
    unsigned length;
    uint8_t ignoreDepth;  // the drive's error-ignore depth at the time
  };
  std::vector<std::vector<uint8_t>> sent;      // each IF-SEND's buffer
  std::deque<std::vector<uint8_t>> replies;    // raw bytes; none left: zeros
  unsigned received = 0;                       // IF-RECVs answered
  std::vector<Transfer> transfers;             // every command, in order
  int failReceiveAt = -1;                      // this IF-RECV (from 0) fails
  qor_status_t failStatus = 0;
  bool echoHostSessionId = true;               // false: SyncSessions as canned

  CannedTcgDev() { securityProtocols = true; }

  qor_status_t securityProtocolOut(uint8_t protocol, DezozuDevlib::QorBuffer& data, uint16_t comId, bool) override {
    transfers.push_back({true, protocol, comId, data.getLength(), ignoreErrorDepth});
    sent.emplace_back(data.getBuffer(), data.getBuffer() + data.getLength());
    noteHostSessionId(sent.back());
    return 0;
  }
  qor_status_t securityProtocolIn(uint8_t protocol, DezozuDevlib::QorBuffer& data, uint16_t comId, bool) override {
    transfers.push_back({false, protocol, comId, data.getLength(), ignoreErrorDepth});
    if (int(received++) == failReceiveAt) return failStatus;
    std::fill(data.getBuffer(), data.getBuffer() + data.getLength(), 0);
    if (replies.empty()) return 0;
    const std::vector<uint8_t> r = withHostSessionId(replies.front());
    std::copy_n(r.begin(), std::min<size_t>(r.size(), data.getLength()), data.getBuffer());
    replies.pop_front();
    return 0;
  }

 private:
  static constexpr size_t kPayload = 56;
  std::vector<uint8_t> hostSessionAtom_;  // of the latest StartSession

  static std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& framed) {
    if (framed.size() < kPayload) return {};
    size_t length = std::min<size_t>(CannedDetail::be32(&framed[52]), framed.size() - kPayload);
    return std::vector<uint8_t>(framed.begin() + kPayload, framed.begin() + kPayload + length);
  }
  void noteHostSessionId(const std::vector<uint8_t>& framed) {
    std::vector<uint8_t> p = payloadOf(framed), head = CannedDetail::sessionManagerCall(0x02);
    if (p.size() <= head.size() || !std::equal(head.begin(), head.end(), p.begin())) return;
    size_t n = CannedDetail::atomLength(p, head.size());
    if (n != 0) hostSessionAtom_.assign(p.begin() + head.size(), p.begin() + head.size() + n);
  }
  // A TPer's SyncSession echoes the host's HostSessionID: a canned one
  // answers with the number the host drew.
  std::vector<uint8_t> withHostSessionId(const std::vector<uint8_t>& framed) const {
    std::vector<uint8_t> p = payloadOf(framed), head = CannedDetail::sessionManagerCall(0x03);
    if (!echoHostSessionId || hostSessionAtom_.empty() || p.size() <= head.size() ||
        !std::equal(head.begin(), head.end(), p.begin()))
      return framed;
    size_t n = CannedDetail::atomLength(p, head.size());
    if (n == 0) return framed;
    p.erase(p.begin() + head.size(), p.begin() + head.size() + n);
    p.insert(p.begin() + head.size(), hostSessionAtom_.begin(), hostSessionAtom_.end());
    return framedReply(p, CannedDetail::be32(&framed[20]), CannedDetail::be32(&framed[24]));
  }
};

}  // namespace QorTest
