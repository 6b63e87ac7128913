// ATA text fields.
#include "devlib/ata/qorlib_ata_asc.h"

#include <utility>

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// Reads text fields whose characters are stored swapped in pairs, as ATA does, by undoing the swap
// on the base's text.
QorBufAtaAsc::QorBufAtaAsc(unsigned char* data, unsigned offset, unsigned char length, std::string name,
                           _QorByteEndianess order)
    : QorBufAscFld(data, offset, length, std::move(name), order) {}

std::string QorBufAtaAsc::value() const {
  std::string stored = QorBufAscFld::value();
  std::string text;
  text.reserve(stored.size());
  // Stored "BADC" reads as "ABCD"; an odd last character has no partner and is kept, so "BAC"
  // gives "ABC".
  for (size_t i = 0; i < stored.size(); i += 2) {
    if (i + 1 < stored.size()) text += stored[i + 1];
    text += stored[i];
  }
  return text;
}

void QorBufAtaAsc::setValue(std::string text) { QorBufAscFld::setValue(std::move(text)); }

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
