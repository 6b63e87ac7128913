// Text views over byte runs.
#include "devlib/qorlib_ascfield.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace DezozuDevlib {

QorBufAscStr::QorBufAscStr(unsigned char* data, unsigned offset, unsigned char length,
                           _QorByteEndianess order)
    : data_(data), offset_(offset), length_(length), order_(order) {}

namespace {

std::string withoutNuls(const unsigned char* bytes, size_t count) {
  std::string text;
  // A NUL is skipped and does not end the text, so the bytes 41 00 42 give "AB".
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) text += char(bytes[i]);
  return text;
}

}  // namespace

std::string QorBufAscStr::rawValue() const { return withoutNuls(data_ + offset_, length_); }

std::string QorBufAscStr::trimmedText(const unsigned char* bytes, size_t count) {
  // NULs go first so that blanks standing before NUL padding count as trailing and are trimmed
  // too.
  std::string text = withoutNuls(bytes, count);
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return text;
  size_t last = text.find_last_not_of(' ');
  // Both positions are inclusive, hence the + 1: two blanks, "AB" and a blank give first 2, last 3
  // and a length of 2.
  return text.substr(first, last - first + 1);
}

std::string QorBufAscStr::value() const { return trimmedText(data_ + offset_, length_); }

void QorBufAscStr::setValue(std::string text) {
  if (text.empty()) return;
  // The minimum is taken in size_t before narrowing, so a 300-character text for an 8-byte field
  // gives 8.
  unsigned count = unsigned(std::min<size_t>(text.size(), length_));
  unsigned char* bytes = data_ + offset_;
  std::memcpy(bytes, text.data(), count);
  std::memset(bytes + count, 0, length_ - count);
}

// Raw bytes are compared, NUL padding included: a 4-byte field set to "AB" does not equal "AB",
// although value() returns just that.
bool QorBufAscStr::operator==(const std::string& text) const {
  if (text.size() != length_) return false;
  return length_ == 0 || std::memcmp(text.data(), data_ + offset_, length_) == 0;
}

bool QorBufAscStr::operator!=(const std::string& text) const { return !(*this == text); }

QorBufAscFld::QorBufAscFld(unsigned char* data, unsigned offset, unsigned char length,
                           std::string name, _QorByteEndianess order)
    : QorBufAscStr(data, offset, length, order), name_(std::move(name)) {}

QorBufConstAscFld::QorBufConstAscFld(std::string text, unsigned char* data, unsigned offset,
                                     unsigned char length, std::string name)
    : QorBufAscFld(data, offset, length, std::move(name), QOR_LITTLE_ENDIAN) {
  // The bytes are written during construction, so data must already point at writable memory.
  setValue(std::move(text));
}

}  // namespace DezozuDevlib
