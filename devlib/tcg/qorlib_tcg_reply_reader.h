// Token-by-token checks of a method reply for the device operations'
// parsers: each step reads the next token and compares it with what the
// reply must hold there. A mismatch is the parser's own status code; a
// failure of the reader itself (an atom past the payload) is returned as
// the reader gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devlib/tcg/qorlib_tcg_response.h"

namespace DezozuDevlib::DezozuDevlibTcg {

class QorTcgReplyReader {
 public:
  // Starts at the beginning of the reply's payload.
  QorTcgReplyReader(QorTcgResponse& reply, qor_status_t mismatch) : reply_(reply), mismatch_(mismatch) {
    reply_.rewind();
  }

  // The next token: its kind, and the atom (null for control tokens).
  qor_status_t next(_QorTcgTokens& kind, std::unique_ptr<QorTcgToken>& atom) {
    QorTcgToken* token = nullptr;
    qor_status_t status = reply_.nextToken(kind, &token);
    atom.reset(token);
    return status;
  }
  // The next token is the control token (or the end of the payload) kind.
  qor_status_t expect(_QorTcgTokens kind) {
    _QorTcgTokens got = TCG_TOKEN_EMPTY;
    std::unique_ptr<QorTcgToken> atom;
    if (qor_status_t status = next(got, atom)) return status;
    return got == kind ? 0 : mismatch_;
  }
  // The next token is an integer atom of at most 8 bytes.
  qor_status_t expectInt(uint64_t& value) {
    _QorTcgTokens got = TCG_TOKEN_EMPTY;
    std::unique_ptr<QorTcgToken> atom;
    if (qor_status_t status = next(got, atom)) return status;
    return integer(got, atom, value);
  }
  // The next token is a byte-string atom.
  qor_status_t expectBytes(std::unique_ptr<QorTcgToken>& atom) {
    _QorTcgTokens got = TCG_TOKEN_EMPTY;
    if (qor_status_t status = next(got, atom)) return status;
    return got == TCG_TOKEN_BYTES && atom ? 0 : mismatch_;
  }
  // The next token is a byte string holding exactly these bytes.
  qor_status_t expectBytesOf(const QorBuffer& expected) {
    std::unique_ptr<QorTcgToken> atom;
    if (qor_status_t status = expectBytes(atom)) return status;
    return atom->getLength() == expected.getLength() && atom->compare(expected) ? 0 : mismatch_;
  }
  // An integer atom already read, as a number; the mismatch otherwise.
  qor_status_t integer(_QorTcgTokens kind, const std::unique_ptr<QorTcgToken>& atom, uint64_t& value) const {
    if (kind != TCG_TOKEN_INT || !atom || atom->getLength() > sizeof(uint64_t)) return mismatch_;
    value = atom->value();
    return 0;
  }
  // A byte-string atom's bytes as they are.
  static std::string bytesOf(const QorTcgToken& atom) {
    return std::string(reinterpret_cast<const char*>(atom.getBuffer()), atom.getLength());
  }
  qor_status_t mismatch() const { return mismatch_; }

 private:
  QorTcgResponse& reply_;
  qor_status_t mismatch_;
};

}  // namespace DezozuDevlib::DezozuDevlibTcg
