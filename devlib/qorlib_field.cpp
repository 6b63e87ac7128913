// Field views over bit ranges of words in either byte order.
#include "devlib/qorlib_field.h"

#include <utility>

#include "osl/qor_status.h"

// Reads and writes bit ranges of words that lie in bytes owned elsewhere. Each access assembles
// the word from memory again, so a view caches no value, and views over the same bytes see each
// other's writes. Single-field writes go through setValue, which reads, merges and stores the
// whole word. The derived field classes only fix the range, order or name and share the base
// accessors.
#define QOR_STATUS_UNIT "qorlib_buffer"

namespace DezozuDevlib {

// Mirror of qorReadWord: the word 0x1234 with n = 2 is stored as 34 12 in little-endian order and
// as 12 34 in big-endian. Bits of word above the n bytes are dropped.
void qorWriteWord(unsigned char* data, unsigned n, _QorByteEndianess order, uint64_t word) {
  for (unsigned i = 0; i < n; ++i) {
    unsigned shift = order == QOR_LITTLE_ENDIAN ? 8 * i : 8 * (n - 1 - i);
    data[i] = (unsigned char)(word >> shift);
  }
}

namespace {
// Shifting a 64-bit value by 64 is undefined in C++, so the full width needs its own case.
uint64_t onesOf(unsigned count) { return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1; }
}  // namespace

QorBufBits::QorBufBits(unsigned char* data, unsigned offset, unsigned char lowBit,
                       unsigned char highBit, _QorByteEndianess order)
    : data_(data), offset_(offset), low_(lowBit), high_(highBit), order_(order) {
  // The limit of 63 also keeps wordBytes() at 8 or less, so the shifts that assemble a word stay
  // below 64.
  if (highBit < lowBit || highBit > 63) throw qor_status_t(QOR_LIB_STATUS(7));
}

uint64_t QorBufBits::readWord() const { return qorReadWord(data_ + offset_, wordBytes(), order_); }

// Only 64 selects the view's own bound here, while bits() replaces whatever lies outside the view.
// The mask is not shifted into place: bounds 4 and 7 give 0x0F.
uint64_t QorBufBits::widthMask(unsigned char lo, unsigned char hi) const {
  if (lo == 64) lo = low_;
  if (hi == 64) hi = high_;
  return hi < lo ? 0 : onesOf(hi - lo + 1u);
}

uint64_t QorBufBits::value() const { return qorWordBits(readWord(), low_, high_); }

uint64_t QorBufBits::bits(unsigned char lo, unsigned char hi) const {
  if (lo < low_ || lo > high_) lo = low_;
  if (hi < low_ || hi > high_) hi = high_;
  // Both bounds can be valid yet reversed, such as lo 6 and hi 5 on a view of bits 4 to 7.
  if (hi < lo) return 0;
  return (readWord() >> lo) & onesOf(hi - lo + 1u);
}

bool QorBufBits::bit(unsigned n) const {
  // Added in 64 bits so that a huge n cannot wrap: in 32 bits, 4 + 0xFFFFFFFF would give 3 and
  // pass the range check.
  uint64_t at = uint64_t(low_) + n;
  if (at > high_) return false;
  return (readWord() >> at) & 1u;
}

void QorBufBits::setValue(uint64_t v) {
  uint64_t mask = onesOf(high_ - low_ + 1u);
  // With byte 0xA5, bits 4 to 7 and v = 0x1C, the mask 0x0F cuts v to 0x0C, the old byte keeps
  // 0x05, and 0xC5 is stored.
  uint64_t word = (readWord() & ~(mask << low_)) | ((v & mask) << low_);
  qorWriteWord(data_ + offset_, wordBytes(), order_, word);
}

bool QorBufBits::operator<(uint64_t v) const { return value() < v; }
bool QorBufBits::operator<=(uint64_t v) const { return value() <= v; }
bool QorBufBits::operator>(uint64_t v) const { return value() > v; }
bool QorBufBits::operator>=(uint64_t v) const { return value() >= v; }
bool QorBufBits::operator==(uint64_t v) const { return value() == v; }
bool QorBufBits::operator!=(uint64_t v) const { return value() != v; }

QorBufField::QorBufField(unsigned char* data, unsigned offset, unsigned char lowBit,
                         unsigned char highBit, QorItemText name, _QorByteEndianess order)
    : QorBufBits(data, offset, lowBit, highBit, order), name_(std::move(name)) {}

// One byte reads the same in either order, so the order passed here has no effect.
QorByteField::QorByteField(unsigned char* data, unsigned offset, std::string name)
    : QorBufField(data, offset, 0, 7, std::move(name), QOR_LITTLE_ENDIAN) {}

QorWordField::QorWordField(unsigned char* data, unsigned offset, std::string name,
                           _QorByteEndianess order)
    : QorBufField(data, offset, 0, 15, std::move(name), order) {}

QorDwordField::QorDwordField(unsigned char* data, unsigned offset, std::string name,
                             _QorByteEndianess order)
    : QorBufField(data, offset, 0, 31, std::move(name), order) {}

// Takes no order argument: the eight bytes are little-endian whatever order the surrounding buffer
// uses.
QorQwordField::QorQwordField(unsigned char* data, unsigned offset, std::string name)
    : QorBufField(data, offset, 0, 63, std::move(name), QOR_LITTLE_ENDIAN) {}

QorBufConstFld::QorBufConstFld(uint64_t value, unsigned char* data, unsigned offset, std::string name)
    : QorBufField(data, offset, 0, 7, std::move(name), QOR_LITTLE_ENDIAN) {
  // Needs writable bytes at construction. The value is cut to eight bits, so 0x1FF stores 0xFF.
  setValue(value);
}

}  // namespace DezozuDevlib
