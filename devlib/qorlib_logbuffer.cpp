// Log-page buffers.
#include "devlib/qorlib_logbuffer.h"

#include <cstdio>
#include <utility>

namespace DezozuDevlib {

// Attaches an identity to a byte buffer and prints it above the hex dump. One flag chooses between
// ids with a name and the name alone; each setIdentification overload sets it, and the id getters
// and the dump header follow it. Copying and assignment carry the identity along with the bytes.
QorLogBuffer::QorLogBuffer() : QorBuffer(), nameOnly_(false), subPageId_(0), pageId_(0) {}

QorLogBuffer::QorLogBuffer(unsigned length, _QorByteEndianess order, unsigned char pageId,
                           unsigned short subPageId, std::string name)
    : QorBuffer(length, order), nameOnly_(false), subPageId_(subPageId), pageId_(pageId),
      name_(std::move(name)) {}

QorLogBuffer::QorLogBuffer(const QorLogBuffer& other)
    : QorBuffer(other), nameOnly_(other.nameOnly_), subPageId_(other.subPageId_),
      pageId_(other.pageId_), deciphered_(other.deciphered_), name_(other.name_) {}

QorLogBuffer::~QorLogBuffer() = default;

QorLogBuffer& QorLogBuffer::operator=(const QorLogBuffer& other) {
  QorBuffer::operator=(other);
  nameOnly_ = other.nameOnly_;
  subPageId_ = other.subPageId_;
  pageId_ = other.pageId_;
  deciphered_ = other.deciphered_;
  name_ = other.name_;
  return *this;
}

// Leaves the deciphered mark alone, since renaming does not change the bytes.
void QorLogBuffer::setIdentification(unsigned char pageId, unsigned short subPageId, std::string name) {
  pageId_ = pageId;
  subPageId_ = subPageId;
  name_ = std::move(name);
  nameOnly_ = false;
}

void QorLogBuffer::setIdentification(std::string name) {
  name_ = std::move(name);
  nameOnly_ = true;
}

void QorLogBuffer::hexDump(std::stringstream& out) {
  char header[256];
  if (nameOnly_)
    std::snprintf(header, sizeof header, "%s Hex-Dump\n", name_.c_str());
  else
    std::snprintf(header, sizeof header, "%s [Page: 0x%02X, SubPage: 0x%04X] Hex-Dump\n", name_.c_str(),
                  pageId_, subPageId_);
  // Both calls are needed to reuse a stream: str drops its old text, while clear only resets error
  // flags that would block the writes below.
  out.str(std::string());
  out.clear();
  out << header;
  appendHexDump(out);
}

}  // namespace DezozuDevlib
