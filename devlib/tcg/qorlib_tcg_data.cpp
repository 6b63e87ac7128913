// The token writer.
#include "devlib/tcg/qorlib_tcg_data.h"

#include <cstring>
#include <new>

#include "devlib/tcg/qorlib_tcg_buffer.h"
#include "devlib/tcg/qorlib_tcg_uid.h"

// Appends tokens to a view of a command buffer's payload at one write position, dataLen_, which
// starts at zero and returns there on reset(). Single bytes go through put(), which does not look
// at the room left, so a caller runs testSize() first; copied blocks move dataLen_ on by hand.
// Integers and byte strings get an atom header holding their length. The caller is responsible for
// token order, since no start token is matched here with its end.
#define QOR_STATUS_UNIT "qorlib_buffer_tcg"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// Control tokens.
constexpr uint8_t kCall = 0xF8, kEndOfData = 0xF9, kEndOfSession = 0xFA, kStartTransaction = 0xFB,
                  kEndTransaction = 0xFC, kEmptyAtom = 0xFF, kStartList = 0xF0, kEndList = 0xF1, kStartName = 0xF2,
                  kEndName = 0xF3;

// Atom headers (unsigned integers; byte strings add their bit).
constexpr uint8_t kTinyMask = 0x3F;
// The low four bits take the byte count: a two-byte integer gets header 82.
constexpr uint8_t kShortAtom = 0x80;
constexpr uint8_t kShortBytes = 0xA0;
// The largest length that four header bits can hold, giving header AF for bytes.
constexpr unsigned kShortMax = 15;
constexpr uint8_t kMediumAtom = 0xC0;
constexpr uint8_t kMediumBytes = 0xD0;
// Eleven length bits: three in the header and eight in the byte after it.
constexpr unsigned kMediumMax = 2047;
constexpr uint8_t kLongAtom = 0xE0;

}  // namespace

QorTcgData::QorTcgData(QorTcgBuffer& buffer, unsigned length)
    : QorSubBuffer(buffer, QorTcgBuffer::kPayloadOffset, length) {}

// The null check sits in the delegating call, so it throws before any view is formed.
QorTcgData::QorTcgData(QorTcgBuffer* buffer, unsigned length)
    : QorTcgData(buffer != nullptr ? *buffer : throw qor_status_t(QOR_LIB_STATUS(2)), length) {}

QorTcgData::~QorTcgData() = default;

void QorTcgData::testSize(uint64_t n) const {
  // The sum is made in 64 bits so that a large n cannot wrap past the check. Filling the view
  // exactly is allowed: with length 10 and dataLen_ 8, two more bytes pass and three throw.
  if (uint64_t(dataLen_) + n > getLength()) throw qor_status_t(QOR_LIB_STATUS(7));
}

// Widths go 1, 2, 4, 8 with nothing between: 0x10000 takes four bytes, and zero still takes one.
unsigned QorTcgData::bytesLen(uint64_t value) {
  if (value < 0x100) return 1;
  if (value <= 0xFFFF) return 2;
  if (value <= 0xFFFFFFFFull) return 4;
  return 8;
}

void QorTcgData::putValue(uint64_t value, unsigned width) {
  // Counts down from the top byte, so 0x1234 at width 2 goes out as 12 34.
  for (unsigned i = width; i-- > 0;) put(uint8_t(value >> (8 * i)));
}

void QorTcgData::addToken(uint8_t token) {
  testSize(1);
  put(token);
}

void QorTcgData::addCALL() { addToken(kCall); }
void QorTcgData::addEOD() { addToken(kEndOfData); }
void QorTcgData::addEOS() { addToken(kEndOfSession); }
void QorTcgData::addST() { addToken(kStartTransaction); }
void QorTcgData::addET() { addToken(kEndTransaction); }
void QorTcgData::addMT() { addToken(kEmptyAtom); }
void QorTcgData::addSL() { addToken(kStartList); }
void QorTcgData::addEL() { addToken(kEndList); }
void QorTcgData::addEN() { addToken(kEndName); }

void QorTcgData::addSN(uint8_t name) {
  // Checks both bytes at once, so a view with one byte left does not end in a lone Start Name.
  testSize(2);
  put(kStartName);
  put(name);
}

void QorTcgData::addSN(const unsigned char* name, unsigned length) {
  testSize(uint64_t(length) + 1);
  put(kStartName);
  addStream(name, length);
}

void QorTcgData::addSN(const std::string& name) {
  addSN(reinterpret_cast<const unsigned char*>(name.data()), unsigned(name.size()));
}

void QorTcgData::addByte(uint8_t byte) { addToken(byte); }

void QorTcgData::addBytes(const unsigned char* bytes, unsigned length) {
  testSize(length);
  // Returns before the null check: a null pointer is accepted with length zero.
  if (length == 0) return;
  if (bytes == nullptr) throw qor_status_t(QOR_LIB_STATUS(25));
  std::memcpy(getBuffer() + dataLen_, bytes, length);
  dataLen_ += length;
}

// The empty string is the short atom A0 with nothing behind it.
void QorTcgData::addStream(const unsigned char* bytes, unsigned length) {
  if (length > kMediumMax) throw qor_status_t(QOR_LIB_STATUS(7));
  if (length != 0 && bytes == nullptr) throw qor_status_t(QOR_LIB_STATUS(25));
  unsigned header = length <= kShortMax ? 1 : 2;
  testSize(uint64_t(header) + length);
  if (header == 1) {
    put(uint8_t(kShortBytes | length));
  } else {
    // For 300 bytes (0x12C) the header is D1 2C.
    put(uint8_t(kMediumBytes | (length >> 8)));
    put(uint8_t(length));
  }
  if (length != 0) std::memcpy(getBuffer() + dataLen_, bytes, length);
  dataLen_ += length;
}

// Higher bits are dropped without an error, so 64 would go out as 0; addUint() picks this form
// only up to 63.
void QorTcgData::addTinyAtom(uint64_t value) { addToken(uint8_t(value & kTinyMask)); }

void QorTcgData::addShortAtom(uint64_t value) {
  unsigned width = bytesLen(value);
  testSize(width + 1);
  put(uint8_t(kShortAtom | width));
  putValue(value, width);
}

void QorTcgData::addMedimAtom(uint64_t value) {
  unsigned width = bytesLen(value);
  testSize(width + 2);
  put(kMediumAtom);
  // The width is at most 8, so the length bits in the header byte stay zero: 5 goes out as C0 01
  // 05.
  put(uint8_t(width));
  putValue(value, width);
}

void QorTcgData::addLongAtom(uint64_t value) {
  unsigned width = bytesLen(value);
  testSize(width + 4);
  put(kLongAtom);
  // A long atom has a three-byte length, of which a width up to 8 fills just the last.
  put(0);
  put(0);
  put(uint8_t(width));
  putValue(value, width);
}

void QorTcgData::addNum(uint64_t value, _TcgAtom kind) {
  switch (kind) {
    case TCG_ATOM_TINY: return addTinyAtom(value);
    case TCG_ATOM_SHORT: return addShortAtom(value);
    case TCG_ATOM_MEDIUM: return addMedimAtom(value);
    case TCG_ATOM_LONG: return addLongAtom(value);
  }
}

// 63 goes out as 3F, 64 as 81 40.
void QorTcgData::addUint(uint64_t value) { addNum(value, value <= kTinyMask ? TCG_ATOM_TINY : TCG_ATOM_SHORT); }

void QorTcgData::addTableRow(qor_status_t (*fetch)(unsigned, QorBuffer&), unsigned row) {
  try {
    // The UID is fetched into a scratch buffer first, so a failing fetch appends nothing.
    QorBuffer uid(kQorTcgUidLength, QOR_BIG_ENDIAN);
    if (qor_status_t status = fetch(row, uid)) throw status;
    addStream(uid.getBuffer(), kQorTcgUidLength);
  } catch (qor_status_t) {
    throw;
  } catch (...) {
    throw qor_status_t(QOR_LIB_STATUS(1));
  }
}

void QorTcgData::addUid(uint8_t uid) { addTableRow(qorTcgUidStream, uid); }

void QorTcgData::addMethod(uint8_t method) { addTableRow(qorTcgMethodStream, method); }

void QorTcgData::addMethodCall(const QorBuffer& invoking, uint8_t method) {
  // The argument list is left to the caller, which must add it next even when it is empty.
  addCALL();
  addStream(invoking.getBuffer(), invoking.getLength());
  addMethod(method);
}

// Each padding byte is checked like any other append: a payload view whose
// length is no multiple of 4 cannot take the padding at its very end.
void QorTcgData::alignDWord() {
  while (dataLen_ % 4 != 0) addToken(0);
}

void QorTcgData::reset() {
  resetZero();
  dataLen_ = 0;
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
