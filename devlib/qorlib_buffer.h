// Byte buffers: the container every command block, data area, page, log and
// dump record is built on.
//
// QorBuffer owns its bytes (zero-filled, the tail beyond the length kept
// zero) or, with capacity 0, views bytes it does not free. QorSubBuffer is a
// window into a parent buffer. Both carry the byte order in which their
// multi-byte words are read, hand out bit views of themselves, and dump
// themselves as hex. Errors are library status words: returned by the
// operations, thrown by constructors, assignment and operator[].
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "devlib/qorlib_field.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorBuffer {
 public:
  // Empty, little-endian.
  QorBuffer();
  // length zero bytes. Throws code 6 for length 0, code 8 when out of memory.
  QorBuffer(unsigned length, _QorByteEndianess order);
  // A copy of other's bytes and byte order. Throws code 6 when other is empty.
  QorBuffer(const QorBuffer& other);
  virtual ~QorBuffer();

  // Deep copy. Throws code 6 when other is empty, or the status of resize.
  virtual QorBuffer& operator=(const QorBuffer& other);
  // Replaces the contents with length bytes of src in the given order.
  virtual qor_status_t setBuffer(unsigned char* src, unsigned length, _QorByteEndianess order);
  // Copies from src starting at offset into this buffer from byte 0. length 0
  // copies as much as fits: min(src length, this length) - offset.
  virtual qor_status_t copyData(QorBuffer& src, unsigned length, unsigned offset);
  // Copies length bytes from src + offset into this buffer from byte 0; the
  // offset counts against this buffer's length.
  virtual qor_status_t copyData(const unsigned char* src, unsigned length, unsigned offset);
  // Grows (zero-filled) or shrinks (tail zeroed, allocation kept). A failed
  // resize leaves the buffer as it was.
  virtual qor_status_t resize(unsigned length);
  virtual unsigned char* getBuffer() const { return data_; }
  virtual unsigned getLength() const { return length_; }
  // Fills: the pattern repeated, each unit least significant byte first.
  virtual void setByte(unsigned char pattern);
  virtual void setWord(unsigned short pattern);
  virtual void setDWord(unsigned pattern);
  virtual void setQWord(uint64_t pattern);
  // Hex dump to a stdio stream (FILE*), or into a text stream (replacing
  // its contents).
  virtual void hexDump(void* file);
  virtual void hexDump(std::stringstream& out);
  // Decoded print of derived buffers; a plain buffer prints nothing.
  virtual void print(void* file);
  virtual std::string getName() const { return std::string(); }

  _QorByteEndianess getEndianess() const { return endianness_; }
  void setEndianess(_QorByteEndianess order) { endianness_ = order; }
  // Throws code 7 at or beyond the length.
  unsigned char& operator[](unsigned index);
  const unsigned char& operator[](unsigned index) const;
  void resetZero();
  // Fills every byte from the system's cryptographic random source.
  void setRandom();
  // Appends "%02x " per byte, or "Empty Buffer".
  void strDump(std::stringstream& out) const;
  // Writes the bytes unchanged to a stdio stream.
  void binDump(void* file) const;
  bool compare(const QorBuffer& other) const;
  bool compare(const unsigned char* bytes, unsigned length) const;
  // The count bytes at offset of both buffers; false when either is too short.
  bool compare(const QorBuffer& other, unsigned offset, unsigned count) const;

  // Views of bitCount bits from lowBit of the 8/16/32/64-bit word at offset
  // in this buffer's order, cut to the bytes the buffer has. Throws code 7 at
  // an offset outside the buffer or when nothing of the word is left.
  QorBufBits byte(unsigned offset, unsigned char lowBit = 0, unsigned char bitCount = 64) const;
  QorBufBits word(unsigned offset, unsigned char lowBit = 0, unsigned char bitCount = 64) const;
  QorBufBits dword(unsigned offset, unsigned char lowBit = 0, unsigned char bitCount = 64) const;
  QorBufBits qword(unsigned offset, unsigned char lowBit = 0, unsigned char bitCount = 64) const;

 protected:
  QorBufBits bitsValue(unsigned offset, unsigned char lowBit, unsigned char bitCount,
                       unsigned char width) const;
  // The dump lines (rule, rows, rule) appended to out.
  void appendHexDump(std::stringstream& out) const;
  // Writes text to a stdio stream; a null stream gets nothing.
  static void writeText(void* file, const std::string& text);

  unsigned char* data_;
  unsigned length_;
  unsigned capacity_;  // 0: owns nothing
  _QorByteEndianess endianness_;

 private:
  void fillPattern(uint64_t pattern, unsigned unit);
};

// A window of a parent buffer's bytes. It never owns or frees anything, and
// cannot be resized or assigned; the parent must outlive it and must not be
// resized while it exists.
class QorSubBuffer : public QorBuffer {
 public:
  // An empty window (no bytes).
  QorSubBuffer();
  // length bytes at offset of the parent. Throws code 7 unless offset is
  // below the parent's length and offset + length fits in it.
  QorSubBuffer(QorBuffer* parent, unsigned offset, unsigned length);
  QorSubBuffer(QorBuffer& parent, unsigned offset, unsigned length);
  ~QorSubBuffer() override;

  using QorBuffer::operator=;
  qor_status_t setBuffer(unsigned char* src, unsigned length, _QorByteEndianess order) override;
  qor_status_t resize(unsigned length) override;
  // Throws code 1.
  virtual QorSubBuffer& operator=(const QorSubBuffer& other);

 private:
  // Throws code 1: a window is not copied.
  QorSubBuffer(const QorSubBuffer& other);
};

}  // namespace DezozuDevlib

QORDEX_API_END
