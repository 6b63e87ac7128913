// Field views: a named bit range of a word at a byte offset of somebody
// else's bytes, read and written in place in either byte order.
//
// A view never owns bytes and never checks them against a length: the code
// that builds it (QorBuffer::byte/word/dword/qword, QorBufRecord) keeps it
// inside the buffer. The word a view reads spans high / 8 + 1 bytes from its
// offset, so a view never touches bytes above its own high bit.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_itemtext.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// Byte order of multi-byte words. Every value other than 2 reads as
// big-endian (most significant byte first).
enum _QorByteEndianess : uint32_t {
  QOR_BIG_ENDIAN = 1,
  QOR_LITTLE_ENDIAN = 2,
};

// The n-byte word at data (1 <= n <= 8) in the given order. Inline: a
// decoded log reads millions of fields.
inline uint64_t qorReadWord(const unsigned char* data, unsigned n, _QorByteEndianess order) {
  uint64_t word = 0;
  for (unsigned i = 0; i < n; ++i) {
    unsigned shift = order == QOR_LITTLE_ENDIAN ? 8 * i : 8 * (n - 1 - i);
    word |= uint64_t(data[i]) << shift;
  }
  return word;
}
// Bits low..high of word (low <= high <= 63), shifted down to bit 0.
inline uint64_t qorWordBits(uint64_t word, unsigned low, unsigned high) {
  unsigned count = high - low + 1;
  return (word >> low) & (count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1);
}
void qorWriteWord(unsigned char* data, unsigned n, _QorByteEndianess order, uint64_t word);

class QorBufBits {
 public:
  // Throws status code 7 when highBit is below lowBit or above 63.
  QorBufBits(unsigned char* data, unsigned offset, unsigned char lowBit, unsigned char highBit,
             _QorByteEndianess order);
  QorBufBits(const QorBufBits&) = default;
  QorBufBits& operator=(const QorBufBits&) = default;
  virtual ~QorBufBits() = default;

  // Bits low..high shifted down to bit 0.
  virtual uint64_t value() const;
  // Bits lo..hi of the word (word bit numbers) shifted down by lo; a bound
  // outside low..high falls back to low or high (so 64 means "the field's own").
  virtual uint64_t bits(unsigned char lo, unsigned char hi) const;
  // Bit n counted from the low bit; false above the high bit.
  virtual bool bit(unsigned n) const;
  // Writes v cut to the field's width; the other bits of the word keep theirs.
  virtual void setValue(uint64_t v);
  virtual bool operator<(uint64_t v) const;
  virtual bool operator<=(uint64_t v) const;
  virtual bool operator>(uint64_t v) const;
  virtual bool operator>=(uint64_t v) const;
  virtual bool operator==(uint64_t v) const;
  virtual bool operator!=(uint64_t v) const;

  unsigned getOffset() const { return offset_; }
  unsigned char getLowBit() const { return low_; }
  unsigned char getHighBit() const { return high_; }
  _QorByteEndianess getEndianess() const { return order_; }
  // Mask of hi - lo + 1 ones; 64 for either bound stands for the view's own.
  uint64_t widthMask(unsigned char lo, unsigned char hi) const;

 protected:
  unsigned wordBytes() const { return high_ / 8u + 1u; }
  uint64_t readWord() const;

  unsigned char* data_;
  unsigned offset_;
  unsigned char low_;
  unsigned char high_;
  _QorByteEndianess order_;
};

// The name is an item text: a fixed name (QorItemText::fixed, a layout's
// own text) is borrowed, any other copied.
class QorBufField : public QorBufBits {
 public:
  QorBufField(unsigned char* data, unsigned offset, unsigned char lowBit, unsigned char highBit,
              QorItemText name, _QorByteEndianess order);
  QorBufField(const QorBufField&) = default;
  QorBufField& operator=(const QorBufField&) = default;
  ~QorBufField() override = default;

  virtual std::string getName() const { return name_; }
  virtual bool isSingleBit() const { return low_ == high_; }

 private:
  QorItemText name_;
};

// Fixed-width fields: the whole 1-, 2-, 4- or 8-byte word.
class QorByteField : public QorBufField {
 public:
  QorByteField(unsigned char* data, unsigned offset, std::string name);
};

class QorWordField : public QorBufField {
 public:
  QorWordField(unsigned char* data, unsigned offset, std::string name, _QorByteEndianess order);
};

class QorDwordField : public QorBufField {
 public:
  QorDwordField(unsigned char* data, unsigned offset, std::string name, _QorByteEndianess order);
};

class QorQwordField : public QorBufField {
 public:
  QorQwordField(unsigned char* data, unsigned offset, std::string name);
};

// A byte field that writes its value when it is built (constant bytes of a
// command block or header).
class QorBufConstFld : public QorBufField {
 public:
  QorBufConstFld(uint64_t value, unsigned char* data, unsigned offset, std::string name);
};

}  // namespace DezozuDevlib

QORDEX_API_END
