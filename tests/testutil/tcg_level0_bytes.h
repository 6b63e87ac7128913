// Hand-made Level 0 Discovery responses: a 48-byte header and feature
// descriptors laid out by hand from the TCG Core's layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace QorTest {

// A descriptor of code: the 4-byte header (version 1, length of body) and
// body.
inline std::vector<uint8_t> featureDesc(uint16_t code, std::vector<uint8_t> body) {
  std::vector<uint8_t> d = {uint8_t(code >> 8), uint8_t(code), 0x10, uint8_t(body.size())};
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

// Locking: byte 4 as given, 11 zero bytes.
inline std::vector<uint8_t> lockingDesc(uint8_t bits) {
  std::vector<uint8_t> body(12);
  body[0] = bits;
  return featureDesc(0x0002, body);
}

// An SSC descriptor with its Base ComID (16 bytes of body).
inline std::vector<uint8_t> sscDesc(uint16_t code, uint16_t baseComId, std::vector<uint8_t> rest = {}) {
  std::vector<uint8_t> body = {uint8_t(baseComId >> 8), uint8_t(baseComId), 0x00, 0x01};
  body.insert(body.end(), rest.begin(), rest.end());
  body.resize(16);
  return featureDesc(code, body);
}

// The header (length of parameter data, revision 1) and the descriptors
// one after another, zero-padded to 512 bytes at least.
inline std::vector<uint8_t> discoveryBytes(std::initializer_list<std::vector<uint8_t>> descriptors) {
  std::vector<uint8_t> out(48);
  for (const auto& d : descriptors) out.insert(out.end(), d.begin(), d.end());
  uint32_t length = uint32_t(out.size() - 4);
  out[0] = uint8_t(length >> 24);
  out[1] = uint8_t(length >> 16);
  out[2] = uint8_t(length >> 8);
  out[3] = uint8_t(length);
  out[7] = 1;
  out.resize(std::max<size_t>(out.size(), 512));
  return out;
}

// The supported security protocol list (SECURITY PROTOCOL IN, protocol 00h).
inline std::vector<uint8_t> protocolListBytes(std::initializer_list<uint8_t> protocols, int claimed = -1) {
  std::vector<uint8_t> out(8);
  unsigned n = claimed < 0 ? unsigned(protocols.size()) : unsigned(claimed);
  out[6] = uint8_t(n >> 8);
  out[7] = uint8_t(n);
  out.insert(out.end(), protocols.begin(), protocols.end());
  return out;
}

}  // namespace QorTest
