// Hand-made internal-log bytes for the section tests.
//
// A section under test always sits at a non-zero offset of a larger parent,
// with bytes on both sides of it, so that a section reading from the
// parent's start or past its own end shows in the values. Writers take
// section offsets and write at the offsets the drive's documentation gives
// (the tests' own constants, never the library's tables).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "testutil/print_capture.h"

namespace QorTest {

class IntLogParent {
 public:
  static constexpr unsigned kOffset = 100;
  static constexpr unsigned kTail = 37;
  // Bytes before and after the section: non-zero, so a stray read shows.
  static constexpr uint8_t kOutside = 0xA5;

  explicit IntLogParent(unsigned sectionLength, unsigned offset = kOffset, unsigned tail = kTail)
      : buffer_(offset + sectionLength + tail, DezozuDevlib::QOR_LITTLE_ENDIAN),
        offset_(offset),
        length_(sectionLength) {
    buffer_.setByte(kOutside);
    for (unsigned i = 0; i < sectionLength; ++i) buffer_.getBuffer()[offset + i] = 0;
  }

  DezozuDevlib::QorBuffer* parent() { return &buffer_; }
  DezozuDevlib::QorBuffer& parentRef() { return buffer_; }
  unsigned offset() const { return offset_; }
  unsigned length() const { return length_; }

  // Bytes at section byte at.
  void put(unsigned at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) buffer_.getBuffer()[offset_ + at + i] = bytes[i];
  }
  void putLE(unsigned at, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) buffer_.getBuffer()[offset_ + at + i] = uint8_t(value >> (8 * i));
  }
  void putBE(unsigned at, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
      buffer_.getBuffer()[offset_ + at + i] = uint8_t(value >> (8 * (width - 1 - i)));
  }
  // Section bytes first to last (inclusive) set to byte.
  void fill(unsigned first, unsigned last, uint8_t byte) {
    for (unsigned i = first; i <= last; ++i) buffer_.getBuffer()[offset_ + i] = byte;
  }

 private:
  DezozuDevlib::QorBuffer buffer_;
  unsigned offset_;
  unsigned length_;
};

// Writers of one Sense Log record (16-byte head, 112-byte records).
class SenseLogBytes : public IntLogParent {
 public:
  static constexpr unsigned kLength = 16 + 240 * 112;
  static constexpr unsigned recordAt(unsigned index) { return 16 + 112 * index; }

  SenseLogBytes() : IntLogParent(kLength) {}
  void senseKey(unsigned index, uint8_t key) { put(recordAt(index) + 10, {key}); }
  void errorLba(unsigned index, uint64_t lba) { putBE(recordAt(index) + 56, lba, 8); }
  void medium(unsigned index, uint64_t lba) {
    senseKey(index, 3);
    errorLba(index, lba);
  }
};

// The items a section appends to an empty holder.
inline std::vector<DezozuDevlib::_QorDataItem> itemsOf(DezozuDevlib::QorIntLogSection& section) {
  DezozuDevlib::QorDevGenData<DezozuDevlib::_QorDataItem> holder;
  section.fillItems(holder);
  return holder.items;
}

// What the section prints.
inline std::string printOf(DezozuDevlib::QorBuffer& section) {
  return printedBy([&](FILE* out) { section.print(out); });
}

// The value line that print writes for name and value.
inline std::string valueLine(const std::string& name, uint64_t value) {
  std::string padded = name;
  if (padded.size() < 100) padded.append(100 - padded.size(), ' ');
  return "    " + padded + ": " + std::to_string(value) + "\n";
}

}  // namespace QorTest
