// A buffer that holds one log page and knows which: page id, sub-page id and
// display name, or the name alone.
#pragma once

#include <string>

#include "devlib/qorlib_buffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorLogBuffer : public QorBuffer {
 public:
  // Empty, little-endian, ids 0, no name.
  QorLogBuffer();
  // length zero bytes plus the identification; throws code 6 for length 0.
  QorLogBuffer(unsigned length, _QorByteEndianess order, unsigned char pageId, unsigned short subPageId,
               std::string name);
  // Bytes, byte order and identification.
  QorLogBuffer(const QorLogBuffer& other);
  ~QorLogBuffer() override;

  using QorBuffer::hexDump;
  using QorBuffer::operator=;
  // The dump with a header line naming the page.
  void hexDump(std::stringstream& out) override;
  std::string getName() const override { return name_; }
  // Bytes, byte order and identification.
  virtual QorLogBuffer& operator=(const QorLogBuffer& other);

  void setIdentification(unsigned char pageId, unsigned short subPageId, std::string name);
  // Identified by name alone; the ids keep their values but read as 0.
  void setIdentification(std::string name);
  unsigned char getPageId() const { return nameOnly_ ? 0 : pageId_; }
  unsigned short getSubPageId() const { return nameOnly_ ? 0 : subPageId_; }
  bool isNameOnly() const { return nameOnly_; }

  // Set once the bytes have been deciphered in place (an internal log), so
  // that the keystream is never applied to them a second time; copies keep
  // it.
  void setDeciphered(bool deciphered) { deciphered_ = deciphered; }
  bool isDeciphered() const { return deciphered_; }

 private:
  bool nameOnly_;
  unsigned short subPageId_;
  unsigned char pageId_;
  bool deciphered_ = false;
  std::string name_;
};

}  // namespace DezozuDevlib

QORDEX_API_END
