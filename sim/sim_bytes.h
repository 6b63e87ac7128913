// Named byte fields for the simulated drives' own encoders and decoders.
//
// The simulated drives read CDBs and taskfiles and build responses without the
// library's buffer classes, so that a test compares two independent readings
// of the same bytes. Layouts are declared once as tables of these fields;
// every access is bounded by the buffer it works on: a field past the end
// reads as zero and is not written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace QordexSim {

// A field of a byte layout: byte offset and length.
struct SimField {
  unsigned offset;
  unsigned length;
};

// A bit range inside one byte: byte offset, lowest bit, bit count.
struct SimBits {
  unsigned offset;
  unsigned shift;
  unsigned width;
};

using Bytes = std::vector<uint8_t>;

inline bool fits(std::span<const uint8_t> buf, SimField f) {
  return f.offset <= buf.size() && f.length <= buf.size() - f.offset;
}

// Big-endian numbers (SCSI).
inline uint64_t getBe(std::span<const uint8_t> buf, SimField f) {
  if (!fits(buf, f)) return 0;
  uint64_t v = 0;
  for (unsigned i = 0; i < f.length; ++i) v = (v << 8) | buf[f.offset + i];
  return v;
}
inline void putBe(std::span<uint8_t> buf, SimField f, uint64_t v) {
  if (!fits(buf, f)) return;
  for (unsigned i = f.length; i-- > 0;) {
    buf[f.offset + i] = uint8_t(v);
    v >>= 8;
  }
}

// Little-endian numbers (ATA).
inline uint64_t getLe(std::span<const uint8_t> buf, SimField f) {
  if (!fits(buf, f)) return 0;
  uint64_t v = 0;
  for (unsigned i = f.length; i-- > 0;) v = (v << 8) | buf[f.offset + i];
  return v;
}
inline void putLe(std::span<uint8_t> buf, SimField f, uint64_t v) {
  if (!fits(buf, f)) return;
  for (unsigned i = 0; i < f.length; ++i) {
    buf[f.offset + i] = uint8_t(v);
    v >>= 8;
  }
}

inline unsigned getBits(std::span<const uint8_t> buf, SimBits b) {
  if (b.offset >= buf.size()) return 0;
  return (buf[b.offset] >> b.shift) & ((1u << b.width) - 1);
}
inline void putBits(std::span<uint8_t> buf, SimBits b, unsigned v) {
  if (b.offset >= buf.size()) return;
  uint8_t mask = uint8_t(((1u << b.width) - 1) << b.shift);
  buf[b.offset] = uint8_t((buf[b.offset] & ~mask) | ((v << b.shift) & mask));
}

// A text padded with blanks to the field (SCSI INQUIRY texts); longer texts
// are cut.
inline void putText(std::span<uint8_t> buf, SimField f, std::string_view text) {
  if (!fits(buf, f)) return;
  for (unsigned i = 0; i < f.length; ++i) buf[f.offset + i] = i < text.size() ? uint8_t(text[i]) : ' ';
}

// An ATA string: blank-padded, with the two characters of each 16-bit word
// stored high byte first, so byte 2k+1 holds character 2k in the
// little-endian data.
inline void putAtaText(std::span<uint8_t> buf, SimField f, std::string_view text) {
  if (!fits(buf, f)) return;
  for (unsigned i = 0; i < f.length; ++i) {
    uint8_t c = i < text.size() ? uint8_t(text[i]) : ' ';
    buf[f.offset + (i ^ 1u)] = c;
  }
}

inline void putBytes(std::span<uint8_t> buf, unsigned offset, std::span<const uint8_t> bytes) {
  if (!fits(buf, {offset, unsigned(bytes.size())})) return;
  for (size_t i = 0; i < bytes.size(); ++i) buf[offset + i] = bytes[i];
}

}  // namespace QordexSim
