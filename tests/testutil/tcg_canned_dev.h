// A drive that speaks the security protocols from a script: it keeps what
// IF-SEND hands it and answers each IF-RECV with the next canned reply (a
// payload framed as a TPer frames it), for tests and fuzzing of the session
// against replies no well-behaved TPer sends.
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

  CannedTcgDev() { securityProtocols = true; }

  qor_status_t securityProtocolOut(uint8_t protocol, DezozuDevlib::QorBuffer& data, uint16_t comId, bool) override {
    transfers.push_back({true, protocol, comId, data.getLength(), ignoreErrorDepth});
    sent.emplace_back(data.getBuffer(), data.getBuffer() + data.getLength());
    return 0;
  }
  qor_status_t securityProtocolIn(uint8_t protocol, DezozuDevlib::QorBuffer& data, uint16_t comId, bool) override {
    transfers.push_back({false, protocol, comId, data.getLength(), ignoreErrorDepth});
    if (int(received++) == failReceiveAt) return failStatus;
    std::fill(data.getBuffer(), data.getBuffer() + data.getLength(), 0);
    if (replies.empty()) return 0;
    const std::vector<uint8_t>& r = replies.front();
    std::copy_n(r.begin(), std::min<size_t>(r.size(), data.getLength()), data.getBuffer());
    replies.pop_front();
    return 0;
  }
};

}  // namespace QorTest
