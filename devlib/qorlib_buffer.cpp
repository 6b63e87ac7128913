// Byte buffers and sub-buffers.
#include "devlib/qorlib_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "osl/osl_alloc.h"
#include "osl/osl_file.h"
#include "osl/osl_hexdump.h"
#include "osl/osl_system.h"

#define QOR_STATUS_UNIT "qorlib_buffer"

namespace DezozuDevlib {

namespace {

constexpr unsigned kDumpRow = OSL_HEX_LINE_BYTES;
constexpr unsigned kLargeBuffer = 4u << 20;
// sizeof counts the literal's closing NUL, hence the - 1. A rule line of another width stops the
// build.
static_assert(sizeof OSL_HEX_RULE - 1 == 57);

}  // namespace

QorBuffer::QorBuffer() : data_(nullptr), length_(0), capacity_(0), endianness_(QOR_LITTLE_ENDIAN) {}

QorBuffer::QorBuffer(unsigned length, _QorByteEndianess order)
    : data_(nullptr), length_(0), capacity_(0), endianness_(order) {
  if (length == 0) throw qor_status_t(QOR_LIB_STATUS(6));
  // The buffer is still empty here, so resize takes its allocating branch and calloc supplies the
  // zero bytes. Inside a constructor the virtual call stops at this class, also while a derived
  // buffer is being built.
  if (qor_status_t status = resize(length)) throw status;
}

QorBuffer::QorBuffer(const QorBuffer& other)
    : data_(nullptr), length_(0), capacity_(0), endianness_(other.getEndianess()) {
  unsigned length = other.getLength();
  if (length == 0) throw qor_status_t(QOR_LIB_STATUS(6));
  if (qor_status_t status = QorBuffer::resize(length)) throw status;
  std::memcpy(data_, other.getBuffer(), length);
}

QorBuffer::~QorBuffer() {
  // The test is on capacity_, not data_: a view has a non-null pointer to bytes that belong to
  // someone else.
  if (capacity_ != 0) std::free(data_);
}

QorBuffer& QorBuffer::operator=(const QorBuffer& other) {
  if (&other == this) return *this;
  unsigned length = other.getLength();
  if (length == 0) throw qor_status_t(QOR_LIB_STATUS(6));
  // resize is virtual, so a derived class that refuses resizing also refuses assignment here,
  // before its bytes or byte order change.
  if (qor_status_t status = resize(length)) throw status;
  std::memmove(data_, other.getBuffer(), length);
  endianness_ = other.getEndianess();
  return *this;
}

qor_status_t QorBuffer::resize(unsigned length) {
  if (length == 0) return QOR_LIB_STATUS(6);
  if (length > capacity_) {
    // The new block is filled before the old one is let go, so running out of memory returns with
    // pointer, length and contents untouched. calloc zeroes the part beyond the old contents.
    auto* grown = static_cast<unsigned char*>(std::calloc(length, 1));
    if (grown == nullptr) return QOR_LIB_STATUS(8);
    // A whole internal log is tens of megabytes, copied in at once.
    if (length >= kLargeBuffer) osl_alloc_advise_filled(grown, length);
    if (length_ != 0) std::memcpy(grown, data_, length_);
    if (capacity_ != 0) std::free(data_);
    data_ = grown;
    capacity_ = length;
  } else if (length < length_) {
    // Clearing the cut-off bytes keeps everything between length_ and capacity_ zero. A later
    // growth within the capacity relies on this and only moves length_: with capacity 100,
    // shrinking to 40 and growing to 60 leaves bytes 40 to 59 zero.
    std::memset(data_ + length, 0, length_ - length);
  }
  length_ = length;
  return 0;
}

qor_status_t QorBuffer::setBuffer(unsigned char* src, unsigned length, _QorByteEndianess order) {
  if (length == 0) return QOR_LIB_STATUS(6);
  if (src == nullptr) return QOR_LIB_STATUS(2);
  // The byte order is stored only after this succeeds, so a refused resize leaves the old order in
  // force.
  if (qor_status_t status = resize(length)) return status;
  std::memmove(data_, src, length);
  endianness_ = order;
  return 0;
}

qor_status_t QorBuffer::copyData(QorBuffer& src, unsigned length, unsigned offset) {
  if (getLength() == 0) return QOR_LIB_STATUS(2);
  uint64_t srcLength = src.getLength();
  if (length != 0) {
    // The sum is formed in 64 bits because offset + length could wrap in 32 bits and slip under
    // the limit.
    if (uint64_t(offset) + length > srcLength || length > getLength()) return QOR_LIB_STATUS(7);
  } else {
    // With a source of 100 bytes, a target of 40 and offset 10, fits is 40 and 30 bytes are
    // copied. An offset equal to fits copies nothing and still returns 0.
    uint64_t fits = std::min<uint64_t>(srcLength, getLength());
    if (offset > fits) return QOR_LIB_STATUS(7);
    length = unsigned(fits - offset);
  }
  if (length != 0) std::memmove(getBuffer(), src.getBuffer() + offset, length);
  return 0;
}

qor_status_t QorBuffer::copyData(const unsigned char* src, unsigned length, unsigned offset) {
  if (src == nullptr || getLength() == 0) return QOR_LIB_STATUS(2);
  if (uint64_t(offset) + length > getLength()) return QOR_LIB_STATUS(7);
  if (length != 0) std::memmove(getBuffer(), src + offset, length);
  return 0;
}

// The pattern is repeated in whole units least significant byte first. A
// tail shorter than a unit takes the pattern's bytes in the buffer's order:
// from the low byte up in a little-endian buffer, from the high byte down in
// a big-endian one (so a 3-byte big-endian setWord(0x1234) is 34 12 12).
void QorBuffer::fillPattern(uint64_t pattern, unsigned unit) {
  unsigned char* bytes = getBuffer();
  unsigned length = getLength();
  // Length rounded down to whole units: a 4-byte pattern in a 6-byte buffer gives 4, leaving a
  // tail of 2 bytes.
  unsigned whole = length - length % unit;
  for (unsigned i = 0; i < whole; ++i) bytes[i] = (unsigned char)(pattern >> (8 * (i % unit)));
  for (unsigned j = 0; whole + j < length; ++j) {
    // For setDWord(0x11223344) on 6 bytes the tail is 44 33 in a little-endian buffer and 11 22 in
    // a big-endian one.
    unsigned byteOfPattern = endianness_ == QOR_LITTLE_ENDIAN ? j : unit - 1 - j;
    bytes[whole + j] = (unsigned char)(pattern >> (8 * byteOfPattern));
  }
}

void QorBuffer::setByte(unsigned char pattern) {
  if (getLength() != 0) std::memset(getBuffer(), pattern, getLength());
}
void QorBuffer::setWord(unsigned short pattern) { fillPattern(pattern, 2); }
void QorBuffer::setDWord(unsigned pattern) { fillPattern(pattern, 4); }
void QorBuffer::setQWord(uint64_t pattern) { fillPattern(pattern, 8); }

void QorBuffer::appendHexDump(std::stringstream& out) const {
  out << OSL_HEX_RULE << "\n";
  const unsigned char* bytes = getBuffer();
  unsigned length = getLength();
  if (length == 0) out << "Empty Buffer\n";
  char line[80];
  for (unsigned row = 0; row < length; row += kDumpRow) {
    unsigned count = osl_hex_line(line, sizeof line, bytes, length, row);
    out << line;
    // Three blanks stand in for each byte a short last row lacks, so its text column lines up with
    // the rows above.
    for (unsigned i = count; i < kDumpRow; ++i) out << "   ";
    out << "  '";
    for (unsigned i = 0; i < count; ++i) {
      unsigned char c = bytes[row + i];
      out << (c >= 0x20 && c <= 0x7E ? char(c) : '.');
    }
    out << "'\n";
  }
  out << OSL_HEX_RULE << "\n";
}

void QorBuffer::hexDump(std::stringstream& out) {
  out.str(std::string());
  // str() replaces the contents but not the state flags; a stream already read to its end would
  // otherwise refuse the dump.
  out.clear();
  appendHexDump(out);
}

void QorBuffer::writeText(void* file, const std::string& text) {
  // The text is passed as an argument and not as the format, so a percent sign in it is printed as
  // it is.
  if (file != nullptr) osl_file_printf(static_cast<FILE*>(file), "%s", text.c_str());
}

void QorBuffer::hexDump(void* file) {
  std::stringstream text;
  // Goes through the virtual stream overload, so a derived class that overrides that one changes
  // this output as well.
  hexDump(text);
  writeText(file, text.str());
}

void QorBuffer::print(void*) {}

unsigned char& QorBuffer::operator[](unsigned index) {
  if (index >= getLength()) throw qor_status_t(QOR_LIB_STATUS(7));
  return getBuffer()[index];
}

const unsigned char& QorBuffer::operator[](unsigned index) const {
  if (index >= getLength()) throw qor_status_t(QOR_LIB_STATUS(7));
  return getBuffer()[index];
}

void QorBuffer::resetZero() {
  if (getLength() != 0) std::memset(getBuffer(), 0, getLength());
}

void QorBuffer::setRandom() {
  unsigned char* bytes = getBuffer();
  unsigned length = getLength();
  for (unsigned at = 0; at < length; at += 8) {
    uint64_t draw = 0;
    osl_clib_rand64(&draw);
    // Each draw serves eight bytes, low byte first, and the inner bound cuts the last one: 13
    // bytes take two draws, the second giving only five bytes.
    for (unsigned i = 0; i < 8 && at + i < length; ++i) bytes[at + i] = (unsigned char)(draw >> (8 * i));
  }
}

void QorBuffer::strDump(std::stringstream& out) const {
  if (getLength() == 0) {
    out << "Empty Buffer";
    return;
  }
  char cell[8];
  for (unsigned i = 0; i < getLength(); ++i) {
    std::snprintf(cell, sizeof cell, "%02x ", getBuffer()[i]);
    out << cell;
  }
}

void QorBuffer::binDump(void* file) const {
  if (file != nullptr && getLength() != 0)
    osl_file_write(getBuffer(), 1, getLength(), static_cast<FILE*>(file));
}

bool QorBuffer::compare(const QorBuffer& other) const {
  return compare(other.getBuffer(), other.getLength());
}

bool QorBuffer::compare(const unsigned char* bytes, unsigned length) const {
  if (length != getLength()) return false;
  // Two empty buffers are equal even when bytes is null; a null pointer with a nonzero length
  // compares unequal.
  if (length == 0) return true;
  return bytes != nullptr && std::memcmp(bytes, getBuffer(), length) == 0;
}

bool QorBuffer::compare(const QorBuffer& other, unsigned offset, unsigned count) const {
  uint64_t end = uint64_t(offset) + count;
  // An offset at or past either end fails even for count 0, while count 0 at an offset inside both
  // buffers is true.
  if (offset >= getLength() || offset >= other.getLength()) return false;
  if (end > getLength() || end > other.getLength()) return false;
  return count == 0 || std::memcmp(getBuffer() + offset, other.getBuffer() + offset, count) == 0;
}

QorBufBits QorBuffer::bitsValue(unsigned offset, unsigned char lowBit, unsigned char bitCount,
                                unsigned char width) const {
  unsigned length = getLength();
  if (offset >= length) throw qor_status_t(QOR_LIB_STATUS(7));
  // A low bit beyond the word falls back to bit 0. The default bitCount of 64 is then cut to the
  // bits above low, so it means "up to the top bit".
  unsigned low = lowBit > width - 1u ? 0u : lowBit;
  unsigned count = std::min<unsigned>(bitCount, width - low);
  uint64_t bitsLeft = uint64_t(length - offset) * 8;
  // Applies when the word runs past the end of the buffer. word(7) on 8 bytes has 8 bits left, so
  // 16 becomes 8; with lowBit 4 the count drops from 12 to 4, and with lowBit 8 nothing remains
  // and code 7 is thrown.
  if (uint64_t(offset) + width / 8 > length) count = unsigned(std::min<uint64_t>(count, bitsLeft > low ? bitsLeft - low : 0));
  if (count == 0) throw qor_status_t(QOR_LIB_STATUS(7));
  // The view takes its first and last bit, both inclusive: lowBit 4 with 8 bits becomes 4 to 11.
  return QorBufBits(getBuffer(), offset, (unsigned char)low, (unsigned char)(low + count - 1), endianness_);
}

QorBufBits QorBuffer::byte(unsigned offset, unsigned char lowBit, unsigned char bitCount) const {
  return bitsValue(offset, lowBit, bitCount, 8);
}
QorBufBits QorBuffer::word(unsigned offset, unsigned char lowBit, unsigned char bitCount) const {
  return bitsValue(offset, lowBit, bitCount, 16);
}
QorBufBits QorBuffer::dword(unsigned offset, unsigned char lowBit, unsigned char bitCount) const {
  return bitsValue(offset, lowBit, bitCount, 32);
}
QorBufBits QorBuffer::qword(unsigned offset, unsigned char lowBit, unsigned char bitCount) const {
  return bitsValue(offset, lowBit, bitCount, 64);
}

// Sub-buffers.

QorSubBuffer::QorSubBuffer() : QorBuffer() {}

QorSubBuffer::QorSubBuffer(QorBuffer& parent, unsigned offset, unsigned length) : QorBuffer() {
  unsigned parentLength = parent.getLength();
  // An offset equal to the parent's length is refused even for length 0, so an empty window must
  // still start inside the parent.
  if (offset >= parentLength || uint64_t(offset) + length > parentLength)
    throw qor_status_t(QOR_LIB_STATUS(7));
  // capacity_ stays 0 from the base constructor, which keeps the destructor from freeing the
  // parent's bytes. Pointer and byte order are taken once: a later setEndianess on the parent does
  // not reach this window.
  data_ = parent.getBuffer() + offset;
  length_ = length;
  endianness_ = parent.getEndianess();
}

QorSubBuffer::QorSubBuffer(QorBuffer* parent, unsigned offset, unsigned length)
    : QorSubBuffer(parent != nullptr ? *parent : throw qor_status_t(QOR_LIB_STATUS(2)), offset, length) {}

// A compiler-generated copy would run QorBuffer's copy constructor and end up owning separate
// bytes instead of viewing the parent's.
QorSubBuffer::QorSubBuffer(const QorSubBuffer&) : QorBuffer() { throw qor_status_t(QOR_LIB_STATUS(1)); }

QorSubBuffer::~QorSubBuffer() = default;

qor_status_t QorSubBuffer::setBuffer(unsigned char*, unsigned, _QorByteEndianess) {
  return QOR_LIB_STATUS(1);
}

// The base version would move the window onto an allocation of its own, cut off from the parent.
// QorBuffer's assignment also calls this, so assigning a non-empty plain buffer to a window throws
// code 1 with no byte written.
qor_status_t QorSubBuffer::resize(unsigned) { return QOR_LIB_STATUS(1); }

QorSubBuffer& QorSubBuffer::operator=(const QorSubBuffer&) { throw qor_status_t(QOR_LIB_STATUS(1)); }

}  // namespace DezozuDevlib
