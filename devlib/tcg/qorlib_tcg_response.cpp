// The reply reader and its tokens.
#include "devlib/tcg/qorlib_tcg_response.h"

#include <algorithm>
#include <memory>

#include "devlib/qorlib_ascfield.h"
#include "devlib/qorlib_guard.h"

#define QOR_STATUS_UNIT "qorlib_buffer_tcg"

namespace DezozuDevlib::DezozuDevlibTcg {
namespace {

// The control tokens the reader reports by their own byte.
constexpr uint8_t kControlTokens[] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF};

bool isControl(uint8_t b) { return std::find(std::begin(kControlTokens), std::end(kControlTokens), b) != std::end(kControlTokens); }

// Atom headers: the form bits, where the byte-string bit sits and how many
// header bytes carry the length.
constexpr uint8_t kTinyLimit = 0x80;
constexpr uint8_t kShortMask = 0xC0, kShortForm = 0x80, kShortBytes = 0x20, kShortLength = 0x0F;
constexpr uint8_t kMediumMask = 0xE0, kMediumForm = 0xC0, kMediumBytes = 0x10, kMediumLength = 0x07;
constexpr uint8_t kLongFirst = 0xE0, kLongLast = 0xE3, kLongBytes = 0x02;
constexpr uint32_t kLongLengthMask = 0x7FFFFF;  // bit 23 of the length is not part of it
constexpr uint32_t kLongMax = 1024;
constexpr unsigned kLongHeader = 4;
constexpr unsigned kMediumHeader = 2;

}  // namespace

// ---- Tokens ----

QorTcgToken::QorTcgToken(QorBuffer& parent, unsigned offset, unsigned length, bool isInteger)
    : QorSubBuffer(parent, offset, length), integer_(isInteger) {}

QorTcgToken::QorTcgToken(QorBuffer* parent, unsigned offset, unsigned length, bool isInteger)
    : QorTcgToken(parent != nullptr ? *parent : throw qor_status_t(QOR_LIB_STATUS(2)), offset, length, isInteger) {}

QorTcgToken::QorTcgToken(const QorTcgToken&) : QorSubBuffer(), integer_(false) {
  throw qor_status_t(QOR_LIB_STATUS(1));
}

QorTcgToken::~QorTcgToken() = default;

QorTcgToken& QorTcgToken::operator=(const QorTcgToken&) { throw qor_status_t(QOR_LIB_STATUS(1)); }

uint64_t QorTcgToken::value() const {
  if (!integer_ || getLength() > 8) throw qor_status_t(QOR_LIB_STATUS(3));
  uint64_t v = 0;
  for (unsigned i = 0; i < getLength(); ++i) v = v << 8 | getBuffer()[i];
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
  if (token != nullptr) *token = nullptr;
  return qorlib_guarded([&] { return decode(kind, token); }, [](QorGuardFailure) { return QOR_LIB_STATUS(1); });
}

qor_status_t QorTcgResponse::decode(_QorTcgTokens& kind, QorTcgToken** token) {
  const unsigned end = payloadEnd();
  const unsigned char* payload = getData().getBuffer();
  if (readPos_ >= end) {
    kind = TCG_TOKEN_END;
    return 0;
  }
  const uint8_t b = payload[readPos_++];
  if (isControl(b)) {
    kind = _QorTcgTokens(b);
    return 0;
  }

  // The atom: where its value starts, how long it is, and whether it is a
  // byte string. The header bytes after the first must themselves lie
  // inside the payload.
  uint64_t start = readPos_;
  uint64_t length = 0;
  bool bytes = false;
  if (b < kTinyLimit) {
    start = readPos_ - 1u;
    length = 1;
  } else if ((b & kShortMask) == kShortForm) {
    length = b & kShortLength;
    bytes = (b & kShortBytes) != 0;
  } else if ((b & kMediumMask) == kMediumForm) {
    bytes = (b & kMediumBytes) != 0;
    start = uint64_t(readPos_) + kMediumHeader - 1;
    if (start <= end) length = uint64_t(b & kMediumLength) << 8 | payload[readPos_];
  } else if (b >= kLongFirst && b <= kLongLast) {
    bytes = (b & kLongBytes) != 0;
    start = uint64_t(readPos_) + kLongHeader - 1;
    if (start <= end) {
      length = (uint32_t(payload[readPos_]) << 16 | uint32_t(payload[readPos_ + 1]) << 8 | payload[readPos_ + 2]) &
               kLongLengthMask;
      if (length > kLongMax) return QOR_LIB_STATUS(6);
    }
  } else {
    kind = TCG_TOKEN_EMPTY;  // a reserved byte: consumed, nothing to hand out
    return 0;
  }

  kind = bytes ? TCG_TOKEN_BYTES : TCG_TOKEN_INT;
  uint64_t atomEnd = start + length;
  bool inside = start <= end && atomEnd <= end;
  // The tiny atom's value is its own byte, already passed.
  if (b >= kTinyLimit) readPos_ = unsigned(std::min<uint64_t>(inside ? atomEnd : uint64_t(end) + 1, ~0u));
  if (token == nullptr) return 0;
  if (!inside) return QOR_LIB_STATUS(7);
  *token = new QorTcgToken(*this, kPayloadOffset + unsigned(start), unsigned(length), !bytes);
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
  if (!integer(status) || status >= kNone) return kNone;
  for (unsigned i = 0; i < kReserved; ++i)
    if (!integer(reserved) || reserved != 0) return kNone;
  if (findNextToken(kind, nullptr) != 0 || kind != TCG_TOKEN_EL) return kNone;
  if (findNextToken(kind, nullptr) != 0 || kind != TCG_TOKEN_END) return kNone;
  return uint8_t(status);
}

}  // namespace DezozuDevlib::DezozuDevlibTcg
