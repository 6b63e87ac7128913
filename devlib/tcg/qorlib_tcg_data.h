// The token writer: appends the atoms and control tokens of a TCG method
// call to the payload of a QorTcgBuffer.
//
// Integers go out unsigned and big-endian in the atom class the caller asks
// for; byte strings in the shortest of the short and medium forms. Every
// append checks the room left in the payload first and throws status code 7
// when it does not fit, writing nothing of that append (the writer is used
// by payload builders that catch and return the status word).
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_buffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgBuffer;

class QorTcgData : public QorSubBuffer {
 public:
  enum _TcgAtom : uint8_t {
    TCG_ATOM_TINY = 0,
    TCG_ATOM_SHORT = 1,
    TCG_ATOM_MEDIUM = 2,
    TCG_ATOM_LONG = 3,
  };

  // The payload view of buffer: length bytes behind its headers.
  QorTcgData(QorTcgBuffer& buffer, unsigned length);
  QorTcgData(QorTcgBuffer* buffer, unsigned length);
  ~QorTcgData() override;

  void addCALL();
  void addEOD();
  void addEOS();
  void addST();
  void addET();
  void addMT();
  void addSL();
  void addEL();
  void addEN();
  // Start Name and the name: a tiny atom (names 0-63), or a byte string.
  void addSN(uint8_t name);
  void addSN(const unsigned char* name, unsigned length);
  void addSN(const std::string& name);
  // Raw bytes, no atom header.
  void addByte(uint8_t byte);
  void addBytes(const unsigned char* bytes, unsigned length);
  // A byte-string atom: A0 for the empty string, short up to 15 bytes,
  // medium up to 2047; longer strings throw code 7.
  void addStream(const unsigned char* bytes, unsigned length);
  // An unsigned integer atom of the asked class: tiny keeps the low six
  // bits; the others carry 1, 2, 4 or 8 value bytes. Another class appends
  // nothing.
  void addNum(uint64_t value, _TcgAtom kind);
  // An unsigned integer in the smallest form: tiny below 64, short from 64.
  void addUint(uint64_t value);
  // The 8-byte UID of a table row as a byte string; code 25 for a row
  // beyond the table.
  void addUid(uint8_t uid);
  void addMethod(uint8_t method);
  // CALL, the invoking object's UID bytes as a byte string, the method.
  void addMethodCall(const QorBuffer& invoking, uint8_t method);
  // Zero bytes until the payload length is a multiple of 4.
  void alignDWord();
  // Zero-fills the view; nothing written.
  void reset();
  unsigned getDataLen() const { return dataLen_; }

  using QorSubBuffer::operator=;

 private:
  void testSize(uint64_t n) const;
  static unsigned bytesLen(uint64_t value);
  void put(uint8_t byte) { getBuffer()[dataLen_++] = byte; }
  void putValue(uint64_t value, unsigned width);
  void addToken(uint8_t token);
  void addTinyAtom(uint64_t value);
  void addShortAtom(uint64_t value);
  void addMedimAtom(uint64_t value);
  void addLongAtom(uint64_t value);
  void addTableRow(qor_status_t (*fetch)(unsigned, QorBuffer&), unsigned row);

  unsigned dataLen_ = 0;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg

QORDEX_API_END
