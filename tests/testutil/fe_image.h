// Hand-made SAS front-end (FE) log images for the FE tests, fuzz seeds and
// benchmark. Offsets are the drive documentation's, kept here on their
// own, never taken from the library's tables. Every setter marks the bytes
// it writes; a setter that writes a byte another field already holds fails
// the test, so two fields of a fixture cannot silently overlap.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"

namespace QorTest {

class FeImages {
 public:
  enum Layout { kTwoImages, kOneImage };
  // The shortest images each layout takes.
  static constexpr unsigned kFirstMinimum = 837847;
  static constexpr unsigned kSecondMinimum = 2483879;
  static constexpr unsigned kOneMinimum = 2382159;

  explicit FeImages(Layout layout, unsigned firstLength = 0, unsigned secondLength = 0)
      : layout_(layout),
        first_(firstLength != 0 ? firstLength : (layout == kTwoImages ? kFirstMinimum : kOneMinimum)),
        second_(layout == kTwoImages ? (secondLength != 0 ? secondLength : kSecondMinimum) : 0),
        firstOwner_(first_.size()),
        secondOwner_(second_.size()) {}

  // The images as the decode-log command object reads them; an image the
  // layout does not use stays empty.
  void load(DezozuDevlib::QorLogBuffer& first, DezozuDevlib::QorLogBuffer& second) const {
    fill(first, first_);
    fill(second, second_);
  }

  void signatures() {
    if (layout_ == kTwoImages) {
      put(true, 0, 0x010CD8D4010CD8D0ull, 8, true, "Header1");
      put(false, 0, 0x209678B4209678B0ull, 8, true, "Header2");
    } else {
      put(true, 0, 0x0143E1700143E16Cull, 8, true, "Header1");
    }
  }
  void header1(uint64_t value) { put(true, 0, value, 8, true, "Header1"); }
  void header2(uint64_t value) { put(false, 0, value, 8, true, "Header2"); }

  void serial(const std::string& text) { ascii(two() ? false : true, 4 + (two() ? 8 : 4), text, 12, "Serial"); }
  void firmware(const std::string& text) { ascii(two() ? false : true, 4 + (two() ? 4 : 16), text, 4, "F/W"); }
  void powerOnSeconds(uint32_t seconds) { put(true, senseAt() + (two() ? 137224 : 48), seconds, 4, false, "PoT"); }

  // Sense entry i: key, ASC, ASCQ, error LBA and, from byte 8, the 48
  // bytes of the sense dump (the key, ASC and ASCQ bytes among them).
  void senseEntry(unsigned i, uint8_t key, uint8_t asc, uint8_t ascq, uint64_t lba) {
    unsigned at = senseAt() + (two() ? 68624 : 2060) + 112 * i;
    std::string tag = "sense entry " + std::to_string(i);
    for (unsigned b = 8; b < 56; ++b) put(true, at + b, uint8_t(0x80 + b), 1, false, tag);
    put(true, at + 10, key, 1, false, tag);
    put(true, at + 20, asc, 1, false, tag);
    put(true, at + 21, ascq, 1, false, tag);
    put(true, at + 56, lba, 8, false, tag);
  }
  void bmsRecord(unsigned k, uint8_t asc, uint8_t ascq) {
    unsigned at = (two() ? 213000 + 4096 + 5 : 1999984 + 188996 + 6) + 24 * k;
    put(true, at, asc, 1, false, "bms");
    put(true, at + 1, ascq, 1, false, "bms");
  }
  void selfTestResult(unsigned n, uint8_t byte) {
    put(true, (two() ? 787544 : 2331856) + 12 + 20 * n, byte, 1, false, "self-test");
  }
  void smartTrip(uint8_t asc, uint8_t ascq) {
    unsigned at = two() ? 837816 + 8 : 2382128 + 12;
    put(true, at, asc, 1, false, "smart trip");
    put(true, at + 1, ascq, 1, false, "smart trip");
  }
  void grownDefects(uint32_t count) {
    put(two() ? false : true, two() ? 2404008 + 12 : 1920112 + 8, count, 4, true, "G-list");
  }
  // The six environment bytes, in byte order.
  void environment(const std::vector<uint8_t>& bytes) {
    unsigned at = two() ? 137728 + 8 : 2045044 + 2292;
    for (size_t i = 0; i < bytes.size(); ++i) put(true, at + unsigned(i), bytes[i], 1, false, "environment");
  }
  // The factory text from byte 4 of its sub-log (at most 507 characters).
  void factoryText(const std::string& text) {
    unsigned at = two() ? 164 + 4 : 2329200 + 4;
    for (size_t i = 0; i < text.size(); ++i) put(!two(), at + unsigned(i), uint8_t(text[i]), 1, false, "factory");
  }
  void model(const std::string& name) { factoryText("a,b,c,d,e," + name + ","); }

  // Fills every byte that no setter holds.
  void fillRest(uint8_t byte) {
    for (size_t i = 0; i < first_.size(); ++i)
      if (firstOwner_[i] == 0) first_[i] = byte;
    for (size_t i = 0; i < second_.size(); ++i)
      if (secondOwner_[i] == 0) second_[i] = byte;
  }

 private:
  bool two() const { return layout_ == kTwoImages; }
  unsigned senseAt() const { return two() ? 8 : 1999984; }

  static void fill(DezozuDevlib::QorLogBuffer& buffer, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    ASSERT_EQ(buffer.resize(unsigned(bytes.size())), 0u);
    ASSERT_EQ(buffer.copyData(bytes.data(), unsigned(bytes.size()), 0), 0u);
  }

  void put(bool firstImage, unsigned at, uint64_t value, unsigned width, bool bigEndian, const std::string& tag) {
    auto& bytes = firstImage ? first_ : second_;
    auto& owner = firstImage ? firstOwner_ : secondOwner_;
    uint16_t id = tagId(tag);
    for (unsigned i = 0; i < width; ++i) {
      size_t byte = size_t(at) + i;
      if (byte >= bytes.size()) continue;  // a short image for a failure test
      if (owner[byte] != 0 && owner[byte] != id)
        ADD_FAILURE() << tag << " overlaps " << tags_[owner[byte] - 1] << " at byte " << byte;
      owner[byte] = id;
      unsigned shift = 8 * (bigEndian ? width - 1 - i : i);
      bytes[byte] = uint8_t(value >> shift);
    }
  }
  // Tags are numbered from 1; 0 marks a byte no setter holds.
  uint16_t tagId(const std::string& tag) {
    for (size_t i = 0; i < tags_.size(); ++i)
      if (tags_[i] == tag) return uint16_t(i + 1);
    tags_.push_back(tag);
    return uint16_t(tags_.size());
  }
  void ascii(bool firstImage, unsigned at, const std::string& text, unsigned width, const std::string& tag) {
    for (unsigned i = 0; i < width; ++i)
      put(firstImage, at + i, i < text.size() ? uint8_t(text[i]) : 0, 1, false, tag);
  }

  Layout layout_;
  std::vector<uint8_t> first_, second_;
  std::vector<uint16_t> firstOwner_, secondOwner_;
  std::vector<std::string> tags_;
};

}  // namespace QorTest
