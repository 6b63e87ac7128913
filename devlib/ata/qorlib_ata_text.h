// ATA texts as the drive stores them, read back raw: each pair of bytes
// swapped back, nothing trimmed. The listing and the items trim them
// (QorBufAtaAsc); identity reports keep every blank.
#pragma once

#include <string>
#include <string_view>

#include "devlib/qorlib_buffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// length bytes from offset, as bytes offset+1, offset, offset+3, offset+2,
// ...; with stopAtNul the text ends before the first zero byte in that
// order. Every byte goes through the buffer's checked index: code 7 past
// its end.
std::string qorAtaSwappedText(const QorBuffer& data, unsigned offset, unsigned length, bool stopAtNul = false);

// The raw text of one IDENTIFY DEVICE text field ("Serial number",
// "Firmware revision", "Model number", ...) written to out with a
// terminator (out holds the field's length plus 1). Code 3 for a name that
// is no text field.
void qorAtaIdentifyText(const QorBuffer& identify, std::string_view field, char* out);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
