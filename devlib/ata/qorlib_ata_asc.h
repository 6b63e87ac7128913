// ATA text fields. ATA stores a text two characters to a 16-bit word with
// the first character in the word's high byte, so in the little-endian data
// the characters of each pair come swapped.
#pragma once

#include <string>

#include "devlib/qorlib_ascfield.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

class QorBufAtaAsc : public QorBufAscFld {
 public:
  QorBufAtaAsc(unsigned char* data, unsigned offset, unsigned char length, std::string name, _QorByteEndianess order);

  // The stored text without NULs and outer blanks, with each pair of
  // characters swapped back; an odd last character stays in place.
  std::string value() const override;
  // Writes the text as given, without swapping (see QorBufAscStr::setValue):
  // the bytes reach the drive in the caller's order.
  void setValue(std::string text) override;
};

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
