// Hex dumps of byte buffers to a stream.
#include "osl/osl_hexdump.h"

#include <algorithm>

#include "osl/osl_file.h"

// A return of 0 is what ends the callers' loops; line is then an empty string, provided it has
// room for one.
unsigned osl_hex_line(char* line, size_t line_size, const unsigned char* data, size_t length, size_t offset) {
  if (line == nullptr || line_size == 0) return 0;
  line[0] = '\0';
  if (data == nullptr || offset >= length) return 0;
  // The last line may be short: with length 20, offset 16 shows 4 bytes.
  unsigned shown = unsigned(std::min<size_t>(OSL_HEX_LINE_BYTES, length - offset));
  int at = std::snprintf(line, line_size, "%08x: ", unsigned(offset));
  // snprintf returns the length it wanted to write, so at can pass line_size; testing it first
  // keeps the subtraction from wrapping. A full line takes 10 + 16 * 3 = 58 characters.
  for (unsigned i = 0; i < shown && at > 0 && size_t(at) < line_size; ++i)
    at += std::snprintf(line + at, line_size - size_t(at), "%02x ", data[offset + i]);
  return shown;
}

void osl_hex_dump_lines(const unsigned char* data, size_t length, osl_hex_emit_t emit, void* context) {
  emit(context, OSL_HEX_RULE);
  char line[80];
  for (size_t offset = 0; offset < length; offset += OSL_HEX_LINE_BYTES) {
    // Null data with a nonzero length stops here, leaving just the two rules.
    if (osl_hex_line(line, sizeof line, data, length, offset) == 0) break;
    emit(context, line);
  }
  emit(context, OSL_HEX_RULE);
}

void osl_clib_hex_dump(FILE* stream, const void* bytes, size_t count) {
  osl_hex_dump_lines(static_cast<const unsigned char*>(bytes), count,
                     [](void* context, const char* line) { osl_file_printf(static_cast<FILE*>(context), "%s\n", line); },
                     stream);
}

void osl_clib_hex_char_dump(FILE* stream, const void* bytes, size_t count) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  char line[80];
  for (size_t offset = 0; offset < count; offset += OSL_HEX_LINE_BYTES) {
    unsigned shown = osl_hex_line(line, sizeof line, data, count, offset);
    if (shown == 0) break;
    // Zero-filled with one spare byte, so the text is terminated after any number of characters
    // shown.
    char characters[OSL_HEX_LINE_BYTES + 1] = {};
    for (unsigned i = 0; i < shown; ++i) {
      unsigned char c = data[offset + i];
      characters[i] = c >= 32 && c <= 126 ? char(c) : '.';
    }
    osl_file_printf(stream, "%s|%s|\n", line, characters);
  }
}
