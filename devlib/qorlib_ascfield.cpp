// Text views over byte runs.
#include "devlib/qorlib_ascfield.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace DezozuDevlib {

QorBufAscStr::QorBufAscStr(unsigned char* data, unsigned offset, unsigned char length,
                           _QorByteEndianess order)
    : data_(data), offset_(offset), length_(length), order_(order) {}

std::string QorBufAscStr::rawValue() const {
  std::string text;
  const unsigned char* bytes = data_ + offset_;
  for (unsigned i = 0; i < length_; ++i)
    if (bytes[i] != 0) text += char(bytes[i]);
  return text;
}

std::string QorBufAscStr::value() const {
  std::string text = rawValue();
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return text;
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

void QorBufAscStr::setValue(std::string text) {
  if (text.empty()) return;
  unsigned count = unsigned(std::min<size_t>(text.size(), length_));
  unsigned char* bytes = data_ + offset_;
  std::memcpy(bytes, text.data(), count);
  std::memset(bytes + count, 0, length_ - count);
}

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
  setValue(std::move(text));
}

}  // namespace DezozuDevlib
