// The reply reader: a TCG buffer that IF-RECV fills and that walks the
// reply's token stream one token at a time.
//
// The payload ends where the TPer's SubPacket "Length" says (never beyond
// the payload view). Atoms can be handed out as tokens, small views of the
// atom's value bytes; a token borrows the reply's bytes and must not outlive
// it. A byte string the TPer sent in continued parts is handed out whole,
// its parts joined in a token that owns them. Every length is checked
// against the payload before a token is made: an atom that claims more
// bytes than the TPer sent is status code 7. A reserved token byte is no
// token at all: status code 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/tcg/qorlib_tcg_buffer.h"

namespace DezozuDevlib::DezozuDevlibTcg {

// The kind of the token just read.
enum _QorTcgTokens : uint32_t {
  TCG_TOKEN_INT = 0,
  TCG_TOKEN_BYTES = 1,
  TCG_TOKEN_SL = 0xF0,
  TCG_TOKEN_EL = 0xF1,
  TCG_TOKEN_SN = 0xF2,
  TCG_TOKEN_EN = 0xF3,
  TCG_TOKEN_CALL = 0xF8,
  TCG_TOKEN_EOD = 0xF9,
  TCG_TOKEN_EOS = 0xFA,
  TCG_TOKEN_ST = 0xFB,
  TCG_TOKEN_ET = 0xFC,
  TCG_TOKEN_EMPTY = 0xFF,  // the empty atom, a byte that is no token, or nothing read yet
  TCG_TOKEN_END = 0xFFFF,  // the end of the payload
};

// How an atom's header says its value is to be read.
enum class QorTcgAtomForm : uint8_t {
  Unsigned,  // an unsigned integer or a byte string, bytes as they are
  Signed,    // a two's-complement integer
  Tiny,      // the tiny atom's header byte: six value bits, unsigned
  TinySigned,
};

class QorTcgToken : public QorSubBuffer {
 public:
  QorTcgToken(QorBuffer& parent, unsigned offset, unsigned length, bool isInteger,
              QorTcgAtomForm form = QorTcgAtomForm::Unsigned);
  QorTcgToken(QorBuffer* parent, unsigned offset, unsigned length, bool isInteger,
              QorTcgAtomForm form = QorTcgAtomForm::Unsigned);
  // A byte string joined from continued parts; the token owns the bytes.
  explicit QorTcgToken(std::vector<unsigned char> joined);
  ~QorTcgToken() override;

  bool isInteger() const { return integer_; }
  bool isSigned() const { return form_ == QorTcgAtomForm::Signed || form_ == QorTcgAtomForm::TinySigned; }
  // An integer token's value: big-endian, a signed atom's sign extended
  // over 64 bits, a tiny atom's six value bits (0 without bytes). Throws
  // code 3 for a byte string or an integer of more than 8 bytes.
  uint64_t value() const;
  // A byte string's bytes as text: NULs dropped, blanks trimmed at both
  // ends. Throws code 3 for an integer.
  std::string convertStr() const;

  using QorSubBuffer::operator=;
  // Throws code 1.
  virtual QorTcgToken& operator=(const QorTcgToken& other);

 private:
  QorTcgToken(const QorTcgToken& other);

  bool integer_;
  QorTcgAtomForm form_ = QorTcgAtomForm::Unsigned;
  std::vector<unsigned char> joined_;
};

class QorTcgResponse : public QorTcgBuffer {
 public:
  explicit QorTcgResponse(unsigned nominalSize = kDefaultSize);
  ~QorTcgResponse() override;

  // Reads the token at the read position and moves past it. *token gets a
  // new token for atoms (the caller owns it) and null otherwise. Code 25
  // for a null token pointer, 6 for a long atom of more than 1024 bytes,
  // 7 for an atom that runs past the payload, 1 for a reserved token byte,
  // a continued byte string that does not go on with byte strings, or any
  // other failure.
  qor_status_t nextToken(_QorTcgTokens& kind, QorTcgToken** token);
  // The token with that index from the start of the payload (every token
  // counts one). Past the last token: 0, TCG_TOKEN_END and no token.
  qor_status_t tokenAt(unsigned index, _QorTcgTokens& kind, QorTcgToken** token);
  // The status code of the method status list, or 0xFF when the response
  // does not end in one: End of Data, Start List, the status, two zeros,
  // End List and nothing after. Leaves the read position at 0.
  uint8_t getMethodStatus();
  static void releaseToken(QorTcgToken** token);

  unsigned getReadPosition() const { return readPos_; }
  void rewind() { readPos_ = 0; }
  // Where the TPer's payload ends: its SubPacket "Length", bounded by the
  // payload view.
  unsigned payloadEnd() const;

 private:
  qor_status_t findNextToken(_QorTcgTokens& kind, QorTcgToken** token);
  qor_status_t decode(_QorTcgTokens& kind, QorTcgToken** token);
  // One atom's header at the read position: its value's place and length,
  // whether it is a byte string and whether its sign (for byte strings:
  // continued) bit is set. Moves past the atom.
  struct Atom {
    uint64_t start, length;
    bool bytes, sign, inside;
  };
  qor_status_t readAtom(Atom& atom);
  // The status list after End of Data; 0xFF when it is not the last thing.
  uint8_t readStatusList();

  unsigned readPos_ = 0;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg
