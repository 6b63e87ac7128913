// The reply reader and its tokens.
#include "devlib/tcg/qorlib_tcg_response.h"

#include <algorithm>
#include <memory>

#include "devlib/qorlib_ascfield.h"
#include "devlib/qorlib_guard.h"

// Decodes a reply's token stream with one cursor, readPos_, that counts bytes from the start of
// the payload. decode() looks at the byte under the cursor: a control byte is reported as it is,
// anything else goes to readAtom(), which works out where the value lies and moves the cursor past
// it. decode() then hands out a view of the value, a joined copy for continued byte strings, or
// nothing when the caller only skips. nextToken() goes on from the cursor, while tokenAt() and
// getMethodStatus() restart at 0 and so disturb a walk in progress.
#define QOR_STATUS_UNIT "qorlib_buffer_tcg"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// The control tokens the reader reports by their own byte.
constexpr uint8_t kControlTokens[] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF};

bool isControl(uint8_t b) { return std::find(std::begin(kControlTokens), std::end(kControlTokens), b) != std::end(kControlTokens); }

// Atom headers: the form bits, where the byte-string and sign (continued)
// bits sit and how many header bytes carry the length.
constexpr uint8_t kTinyLimit = 0x80, kTinySign = 0x40, kTinyValue = 0x3F, kTinySignValue = 0x20;
constexpr uint8_t kShortMask = 0xC0, kShortForm = 0x80, kShortBytes = 0x20, kShortSign = 0x10, kShortLength = 0x0F;
constexpr uint8_t kMediumMask = 0xE0, kMediumForm = 0xC0, kMediumBytes = 0x10, kMediumSign = 0x08,
                  kMediumLength = 0x07;
constexpr uint8_t kLongFirst = 0xE0, kLongLast = 0xE3, kLongBytes = 0x02, kLongSign = 0x01;
// A long header has 24 bits for the length, so it could claim up to 16777215 bytes; above this
// limit the reader gives up with code 6.
constexpr uint32_t kLongMax = 1024;
// Header sizes include the first byte. readAtom() has already passed that byte when it uses them,
// hence the "- 1" there.
constexpr unsigned kLongHeader = 4;
constexpr unsigned kMediumHeader = 2;

}  // namespace

// ---- Tokens ----

QorTcgToken::QorTcgToken(QorBuffer& parent, unsigned offset, unsigned length, bool isInteger, QorTcgAtomForm form)
    : QorSubBuffer(parent, offset, length), integer_(isInteger), form_(form) {}

// The null check sits inside the delegation because the base needs a reference before any
// constructor body could run.
QorTcgToken::QorTcgToken(QorBuffer* parent, unsigned offset, unsigned length, bool isInteger, QorTcgAtomForm form)
    : QorTcgToken(parent != nullptr ? *parent : throw qor_status_t(QOR_LIB_STATUS(2)), offset, length, isInteger,
                  form) {}

// The base starts out empty and is pointed at joined_ only in the body, once the vector has been
// moved into the member. The vector must not change size afterwards, or data_ and length_ would go
// stale.
QorTcgToken::QorTcgToken(std::vector<unsigned char> joined) : QorSubBuffer(), integer_(false), joined_(std::move(joined)) {
  data_ = joined_.data();
  length_ = unsigned(joined_.size());
  endianness_ = QOR_BIG_ENDIAN;
}

QorTcgToken::QorTcgToken(const QorTcgToken&) : QorSubBuffer(), integer_(false) {
  throw qor_status_t(QOR_LIB_STATUS(1));
}

QorTcgToken::~QorTcgToken() = default;

QorTcgToken& QorTcgToken::operator=(const QorTcgToken&) { throw qor_status_t(QOR_LIB_STATUS(1)); }

uint64_t QorTcgToken::value() const {
  if (!integer_ || getLength() > 8) throw qor_status_t(QOR_LIB_STATUS(3));
  if (getLength() == 0) return 0;
  const unsigned char* bytes = getBuffer();
  if (form_ == QorTcgAtomForm::Tiny || form_ == QorTcgAtomForm::TinySigned) {
    uint64_t v = bytes[0] & kTinyValue;
    // Bit 0x20 is the sign within the six value bits. Header byte 0x7F gives 0x3F, has that bit
    // set and becomes all ones, which is -1; 0x41 gives plain 1.
    if (form_ == QorTcgAtomForm::TinySigned && (v & kTinySignValue) != 0) v |= ~uint64_t(kTinyValue);
    return v;
  }
  // Starting from all ones extends the sign as the bytes are shifted in: signed FF FE ends as
  // 0xFFFFFFFFFFFFFFFE, or -2, while unsigned 01 02 ends as 258.
  uint64_t v = form_ == QorTcgAtomForm::Signed && (bytes[0] & 0x80) != 0 ? ~uint64_t(0) : 0;
  for (unsigned i = 0; i < getLength(); ++i) v = v << 8 | bytes[i];
  return v;
}

std::string QorTcgToken::convertStr() const {
  if (integer_) throw qor_status_t(QOR_LIB_STATUS(3));
  try {
    return QorBufAscStr::trimmedText(getBuffer(), getLength());
  } catch (...) {
    throw qor_status_t(QOR_LIB_STATUS(1));
  }
}

// ---- The reader ----

QorTcgResponse::QorTcgResponse(unsigned nominalSize) : QorTcgBuffer(nominalSize) {}

QorTcgResponse::~QorTcgResponse() = default;

unsigned QorTcgResponse::payloadEnd() const {
  uint64_t declared = getSubPacket().length.value();
  return unsigned(std::min<uint64_t>(declared, getData().getLength()));
}

void QorTcgResponse::releaseToken(QorTcgToken** token) {
  if (token == nullptr || *token == nullptr) return;
  delete *token;
  *token = nullptr;
}

qor_status_t QorTcgResponse::findNextToken(_QorTcgTokens& kind, QorTcgToken** token) {
  // Cleared before decoding, so that a failure never leaves the caller with a stale pointer to
  // release.
  if (token != nullptr) *token = nullptr;
  return qorlib_guarded([&] { return decode(kind, token); }, [](QorGuardFailure) { return QOR_LIB_STATUS(1); });
}

// Needs readPos_ below payloadEnd(), since the first header byte is read without a check; decode()
// tests this before both of its calls. An atom that overruns the payload is not an error here but
// comes back with inside false.
qor_status_t QorTcgResponse::readAtom(Atom& atom) {
  const unsigned end = payloadEnd();
  const unsigned char* payload = getData().getBuffer();
  const uint8_t b = payload[readPos_++];
  // The header bytes after the first must themselves lie inside the
  // payload.
  atom = {readPos_, 0, false, false, false};
  if (b < kTinyLimit) {
    // The value shares the header byte, so the start steps back onto it.
    atom.start = readPos_ - 1u;
    atom.length = 1;
    atom.sign = (b & kTinySign) != 0;
  } else if ((b & kShortMask) == kShortForm) {
    // For example, 0xA3 announces a byte string of 3 bytes and 0x83 an unsigned integer of 3
    // bytes.
    atom.length = b & kShortLength;
    atom.bytes = (b & kShortBytes) != 0;
    atom.sign = (b & kShortSign) != 0;
  } else if ((b & kMediumMask) == kMediumForm) {
    atom.bytes = (b & kMediumBytes) != 0;
    atom.sign = (b & kMediumSign) != 0;
    atom.start = uint64_t(readPos_) + kMediumHeader - 1;
    // The second header byte is read only if it lies within the payload. 0xD1 0x02 gives 0x102, a
    // byte string of 258 bytes. With a cut-off header the length stays 0, and the start beyond the
    // end marks the atom as not inside.
    if (atom.start <= end) atom.length = uint64_t(b & kMediumLength) << 8 | payload[readPos_];
  } else if (b >= kLongFirst && b <= kLongLast) {
    atom.bytes = (b & kLongBytes) != 0;
    atom.sign = (b & kLongSign) != 0;
    atom.start = uint64_t(readPos_) + kLongHeader - 1;
    if (atom.start <= end) {
      atom.length = uint32_t(payload[readPos_]) << 16 | uint32_t(payload[readPos_ + 1]) << 8 | payload[readPos_ + 2];
      if (atom.length > kLongMax) return QOR_LIB_STATUS(6);
    }
  } else {
    return QOR_LIB_STATUS(1);  // a reserved token byte
  }
  // Summed in 64 bits, so the comparison with the end cannot wrap. An atom that is not inside puts
  // the cursor one past the end, which makes the next read report TCG_TOKEN_END.
  uint64_t atomEnd = atom.start + atom.length;
  atom.inside = atom.start <= end && atomEnd <= end;
  // The tiny atom's value is its own byte, already passed.
  if (b >= kTinyLimit) readPos_ = unsigned(std::min<uint64_t>(atom.inside ? atomEnd : uint64_t(end) + 1, ~0u));
  return 0;
}

qor_status_t QorTcgResponse::decode(_QorTcgTokens& kind, QorTcgToken** token) {
  if (readPos_ >= payloadEnd()) {
    kind = TCG_TOKEN_END;
    return 0;
  }
  const uint8_t b = getData().getBuffer()[readPos_];
  if (isControl(b)) {
    ++readPos_;
    kind = _QorTcgTokens(b);
    return 0;
  }
  Atom atom{};
  if (qor_status_t status = readAtom(atom)) return status;
  kind = atom.bytes ? TCG_TOKEN_BYTES : TCG_TOKEN_INT;

  if (atom.bytes && atom.sign) {
    // A continued byte string: its parts follow as byte strings, the last
    // one without the continued bit.
    std::vector<unsigned char> joined;
    while (true) {
      // When skipping, an overrunning part counts as passed; the cursor is then beyond the end and
      // the next call reports it.
      if (!atom.inside) return token != nullptr ? QOR_LIB_STATUS(7) : 0;
      const unsigned char* part = getData().getBuffer() + atom.start;
      joined.insert(joined.end(), part, part + atom.length);
      if (!atom.sign) break;
      // The continued bit promised another part, so the end or a control token here breaks the
      // string. The test also keeps readAtom() within the payload.
      if (readPos_ >= payloadEnd() || isControl(getData().getBuffer()[readPos_])) return QOR_LIB_STATUS(1);
      if (qor_status_t status = readAtom(atom)) return status;
      if (!atom.bytes) return QOR_LIB_STATUS(1);
    }
    if (token != nullptr) *token = new QorTcgToken(std::move(joined));
    return 0;
  }

  // Skipping accepts an atom that overruns the payload, but a reserved byte or an oversized long
  // atom has already failed in readAtom().
  if (token == nullptr) return 0;
  if (!atom.inside) return QOR_LIB_STATUS(7);
  // The form tells value() how to read the bytes. The view is cut from the whole buffer while
  // atom.start counts from the payload, so kPayloadOffset is added.
  QorTcgAtomForm form = QorTcgAtomForm::Unsigned;
  if (b < kTinyLimit)
    form = atom.sign ? QorTcgAtomForm::TinySigned : QorTcgAtomForm::Tiny;
  else if (!atom.bytes && atom.sign)
    form = QorTcgAtomForm::Signed;
  *token = new QorTcgToken(*this, kPayloadOffset + unsigned(atom.start), unsigned(atom.length), !atom.bytes, form);
  return 0;
}

qor_status_t QorTcgResponse::nextToken(_QorTcgTokens& kind, QorTcgToken** token) {
  if (token == nullptr) return QOR_LIB_STATUS(25);
  return findNextToken(kind, token);
}

qor_status_t QorTcgResponse::tokenAt(unsigned index, _QorTcgTokens& kind, QorTcgToken** token) {
  if (token == nullptr) return QOR_LIB_STATUS(25);
  readPos_ = 0;
  kind = TCG_TOKEN_EMPTY;
  *token = nullptr;
  // Skipped tokens are not built, and a byte string in continued parts counts as one.
  for (unsigned i = 0; i < index; ++i) {
    if (qor_status_t status = findNextToken(kind, nullptr)) return status;
    if (kind == TCG_TOKEN_END) return 0;
  }
  return findNextToken(kind, token);
}

// The status list closes the response: End of Data, then [status 0 0] and
// nothing after it. The status is an integer atom of any width.
uint8_t QorTcgResponse::getMethodStatus() {
  constexpr uint8_t kNone = 0xFF;
  readPos_ = 0;
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  uint8_t status = kNone;
  // Atoms are passed whole, so a 0xF9 inside a byte string is not taken for End of Data.
  do {
    if (findNextToken(kind, nullptr) != 0) {
      readPos_ = 0;
      return kNone;
    }
  } while (kind != TCG_TOKEN_EOD && kind != TCG_TOKEN_END);
  if (kind == TCG_TOKEN_EOD) status = readStatusList();
  readPos_ = 0;
  return status;
}

uint8_t QorTcgResponse::readStatusList() {
  constexpr uint8_t kNone = 0xFF;
  constexpr unsigned kReserved = 2;
  _QorTcgTokens kind = TCG_TOKEN_EMPTY;
  // Tests the width before calling value(), which throws for more than 8 bytes, and releases the
  // token whether or not it fits.
  auto integer = [&](uint64_t& value) {
    QorTcgToken* token = nullptr;
    bool ok = findNextToken(kind, &token) == 0 && kind == TCG_TOKEN_INT && token != nullptr &&
              token->getLength() <= sizeof value;
    if (ok) value = token->value();
    releaseToken(&token);
    return ok;
  };
  uint64_t status = 0, reserved = 0;
  if (findNextToken(kind, nullptr) != 0 || kind != TCG_TOKEN_SL) return kNone;
  // 0xFF is kept for "no status", and the bound also protects the narrowing at the end: a status
  // of 0x100 would otherwise come out as 0, meaning success.
  if (!integer(status) || status >= kNone) return kNone;
  for (unsigned i = 0; i < kReserved; ++i)
    if (!integer(reserved) || reserved != 0) return kNone;
  if (findNextToken(kind, nullptr) != 0 || kind != TCG_TOKEN_EL) return kNone;
  if (findNextToken(kind, nullptr) != 0 || kind != TCG_TOKEN_END) return kNone;
  return uint8_t(status);
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
