// Raw ATA texts: byte pairs swapped back, nothing trimmed.
#include "devlib/ata/qorlib_ata_text.h"

#include <cstring>

#include "devlib/ata/qorlib_ata_identify.h"

// Rebuilds readable text from ATA fields by swapping the bytes of each pair, and finds IDENTIFY
// fields by name in the layout table.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {
constexpr unsigned short kInvalidArgument = 3;
}  // namespace

std::string qorAtaSwappedText(const QorBuffer& data, unsigned offset, unsigned length, bool stopAtNul) {
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    // The XOR pairs 0 with 1 and 2 with 3, so an odd length would read one byte past the field.
    char c = char(data[offset + (i ^ 1u)]);
    if (stopAtNul && c == 0) break;
    text += c;
  }
  return text;
}

void qorAtaIdentifyText(const QorBuffer& identify, std::string_view field, char* out) {
  for (const QorFieldSpec& row : kQorAtaIdentifyLayout) {
    if (row.name != field || !row.isAscii()) continue;
    std::string text = qorAtaSwappedText(identify, row.offset, row.length);
    // Zero bytes inside the field are copied too, so the length comes from text.size().
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return;
  }
  throw qor_status_t(QOR_LIB_STATUS(kInvalidArgument));
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
