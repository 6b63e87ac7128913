// Text views: a run of bytes read and written as ASCII text in place.
// Like the number views they own nothing and check nothing; whoever builds
// one keeps it inside the buffer.
#pragma once

#include <string>

#include "devlib/qorlib_field.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorBufAscStr {
 public:
  // The order is kept for callers that ask; text is never reordered.
  QorBufAscStr(unsigned char* data, unsigned offset, unsigned char length, _QorByteEndianess order);
  QorBufAscStr(const QorBufAscStr&) = default;
  QorBufAscStr& operator=(const QorBufAscStr&) = default;
  virtual ~QorBufAscStr() = default;

  // The bytes without NULs, leading and trailing blanks (20h) removed; a
  // text of blanks only comes back unchanged.
  virtual std::string value() const;
  // The bytes without NULs, nothing trimmed.
  virtual std::string rawValue() const;
  // What value() makes of count bytes, for runs longer than a field.
  static std::string trimmedText(const unsigned char* bytes, size_t count);
  // Copies text cut to the field and fills the rest with NULs; an empty text
  // changes nothing.
  virtual void setValue(std::string text);
  // True only when text has exactly the field's length and the same bytes.
  virtual bool operator==(const std::string& text) const;
  virtual bool operator!=(const std::string& text) const;

  unsigned getOffset() const { return offset_; }
  unsigned char getLength() const { return length_; }
  _QorByteEndianess getEndianess() const { return order_; }

 protected:
  unsigned char* data_;
  unsigned offset_;
  unsigned char length_;
  _QorByteEndianess order_;
};

class QorBufAscFld : public QorBufAscStr {
 public:
  QorBufAscFld(unsigned char* data, unsigned offset, unsigned char length, std::string name,
               _QorByteEndianess order);
  QorBufAscFld(const QorBufAscFld&) = default;
  QorBufAscFld& operator=(const QorBufAscFld&) = default;
  ~QorBufAscFld() override = default;

  std::string getName() const { return name_; }

 private:
  std::string name_;
};

// A text field that writes its text when it is built (signatures, markers).
class QorBufConstAscFld : public QorBufAscFld {
 public:
  QorBufConstAscFld(std::string text, unsigned char* data, unsigned offset, unsigned char length,
                    std::string name);
};

}  // namespace DezozuDevlib

QORDEX_API_END
