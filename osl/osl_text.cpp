// Thin text and memory wrappers over the C library.
#include "osl/osl_text.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

// Wraps C library text calls and adds bounded copying, in-place editing and UTF-8 aware escaping.
// The four copy and append functions differ only in the start offset and limit they hand to
// appendBounded, which does the clamping and terminating. osl_utf8_length is the base of the
// second half: validation, log escaping and shortening step through text by its result.
// osl_shown_word measures the escaped form first and lets osl_log_safe produce it, so both must
// agree on which characters are printable.
#define QOR_STATUS_UNIT "osl_clib"

namespace {

// Copies at most limit characters of source to the end of the text in
// destination, never past size, and terminates.
char* appendBounded(char* destination, size_t at, const char* source, size_t limit, size_t size) {
  if (destination == nullptr || size == 0) return destination;
  // A destination without a terminator within size arrives with at equal to size; the clamp then
  // puts the terminator on its last byte.
  at = std::min(at, size - 1);
  size_t length = source != nullptr ? strnlen(source, limit) : 0;
  // Appending "xyz" to "abcde" in 8 bytes leaves 8 - 1 - 5 = 2 characters of room, giving
  // "abcdexy".
  length = std::min(length, size - 1 - at);
  if (length > 0) std::memmove(destination + at, source, length);
  destination[at + length] = '\0';
  return destination;
}

size_t textLength(const char* text, size_t size) { return text != nullptr ? strnlen(text, size) : 0; }

// The cast matters where char is signed: isspace is undefined for negative values other than EOF.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int osl_clib_vsnprintf(char* buffer, size_t size, size_t count, const char* format, va_list args) {
  if (buffer == nullptr || size == 0 || format == nullptr) return -1;
  // Taking the minimum before adding 1 keeps a huge count from wrapping to 0. With size 8, a count
  // of 3 gives room 4 and a count of 20 gives room 8, terminator included.
  size_t room = std::min(count, size - 1) + 1;
  int length = std::vsnprintf(buffer, room, format, args);
  if (length < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // vsnprintf returns the length the full text would have had, so a length equal to room already
  // means one character was lost. The shortened text stays in the buffer, terminated.
  return size_t(length) < room ? length : -1;
}

int osl_clib_snprintf(char* buffer, size_t size, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = osl_clib_vsnprintf(buffer, size, count, format, args);
  va_end(args);
  return length;
}

int osl_clib_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = std::vprintf(format, args);
  va_end(args);
  return length;
}

char* osl_clib_strcpy(char* destination, const char* source, size_t size) {
  return appendBounded(destination, 0, source, size, size);
}

char* osl_clib_strcat(char* destination, const char* source, size_t size) {
  return appendBounded(destination, textLength(destination, size), source, size, size);
}

char* osl_clib_strncpy(char* destination, const char* source, size_t count, size_t size) {
  // A count of 0 would wrap to the largest size_t when 1 is taken off; it yields an empty text
  // instead.
  return appendBounded(destination, 0, source, count > 0 ? count - 1 : 0, size);
}

char* osl_clib_strncat(char* destination, const char* source, size_t count, size_t size) {
  return appendBounded(destination, textLength(destination, size), source, count, size);
}

int osl_clib_strcmp(const char* a, const char* b) {
  int result = std::strcmp(a, b);
  // Only the sign of strcmp is specified, so it is reduced to the three promised values.
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

int osl_clib_strncmp(const char* a, const char* b, size_t count) { return std::strncmp(a, b, count); }
int osl_clib_memcmp(const void* a, const void* b, size_t count) { return std::memcmp(a, b, count); }
int osl_clib_stricmp(const char* a, const char* b) { return strcasecmp(a, b); }
int osl_clib_strnicmp(const char* a, const char* b, size_t count) { return strncasecmp(a, b, count); }

char* osl_clib_strstr(const char* text, const char* part) { return const_cast<char*>(std::strstr(text, part)); }
char* osl_clib_strchr(const char* text, int c) { return const_cast<char*>(std::strchr(text, c)); }
char* osl_clib_strrchr(const char* text, int c) { return const_cast<char*>(std::strrchr(text, c)); }
size_t osl_clib_strspn(const char* text, const char* accept) { return std::strspn(text, accept); }
size_t osl_clib_strlen(const char* text) { return std::strlen(text); }
// The character tests are defined only for unsigned char values and EOF, so other numbers answer 0
// without reaching the library.
int osl_clib_isprint(int c) { return c >= 0 && c <= 255 ? std::isprint(c) : 0; }
int osl_clib_isspace(int c) { return c >= 0 && c <= 255 ? std::isspace(c) : 0; }

void* osl_clib_memset(void* buffer, int value, size_t count) { return std::memset(buffer, value, count); }
void osl_clib_memzero(void* buffer, size_t count) { std::memset(buffer, 0, count); }
void* osl_clib_memmove(void* destination, const void* source, size_t count) {
  return std::memmove(destination, source, count);
}

qor_status_t osl_clib_trim(char* text) {
  if (text == nullptr) return QOR_OSL_STATUS(25);
  // The end is cut first, so an all-blank text has length 0 before start moves. For "  ab " length
  // becomes 4 and start 2, and two bytes move to the front.
  size_t length = std::strlen(text);
  while (length > 0 && isBlank(text[length - 1])) --length;
  size_t start = 0;
  while (start < length && isBlank(text[start])) ++start;
  std::memmove(text, text + start, length - start);
  text[length - start] = '\0';
  return 0;
}

unsigned osl_clib_replace_char(void* bytes, size_t count, unsigned char from, unsigned char to) {
  unsigned char* data = static_cast<unsigned char*>(bytes);
  unsigned replaced = 0;
  for (size_t i = 0; data != nullptr && i < count; ++i) {
    if (data[i] == from) {
      data[i] = to;
      ++replaced;
    }
  }
  return replaced;
}

unsigned osl_clib_replace_trailing(void* bytes, size_t count, unsigned char from, unsigned char to) {
  unsigned char* data = static_cast<unsigned char*>(bytes);
  unsigned replaced = 0;
  // Walks back from the end and stops at the first other byte, so equal bytes further in stay as
  // they are.
  for (size_t i = count; data != nullptr && i > 0 && data[i - 1] == from; --i) {
    data[i - 1] = to;
    ++replaced;
  }
  return replaced;
}

size_t osl_utf8_length(std::string_view text, size_t i) {
  // Positions past the end read as 100h, which lies above every accepted range; a cut sequence
  // thus fails the ordinary comparisons without separate length checks.
  auto byte = [&](size_t k) -> unsigned { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0x100; };
  unsigned c = byte(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // The lead byte narrows the second one: after E0 or F0 a low value would be an overlong form,
    // after ED a high one a surrogate, and after F4 a high one a code point past U+10FFFF. E0 80
    // 80 therefore returns 0.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

bool osl_utf8_valid(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = osl_utf8_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string osl_log_safe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t length = osl_utf8_length(text, i);
    // A malformed sequence is escaped one byte at a time, so a valid character right after a bad
    // byte is still recognised. A backslash in text passes unchanged, so the result cannot be
    // decoded back unambiguously.
    if (length > 1 || (length == 1 && c >= 0x20 && c != 0x7F)) {
      safe.append(text.substr(i, length));
      i += length;
      continue;
    }
    // Four shown characters and the terminator; c is unsigned, so %02x gives exactly two digits.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    safe += escaped;
    ++i;
  }
  return safe;
}

std::string osl_shown_word(std::string_view text, size_t limit) {
  constexpr size_t kEscapedWidth = 4;  // "\xNN"
  size_t cut = 0;
  size_t shown = 0;
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++characters) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t length = osl_utf8_length(text, i);
    bool printable = length > 1 || (length == 1 && c >= 0x20 && c != 0x7F);
    size_t width = printable ? 1 : kEscapedWidth;
    i += printable ? length : 1;
    // With limit 5, "ab" followed by a newline and "cd" accepts a and b; the newline needs 4 more,
    // making 6, so cut stays at 2 and the result is "ab...(5 characters)". The note comes on top
    // of limit.
    if (shown + width <= limit) {
      shown += width;
      cut = i;
    } else {
      // Without this a later narrow character could still fit and move cut past the one that was
      // refused.
      shown = limit + 1;  // past the limit: the rest is only counted
    }
  }
  std::string safe = osl_log_safe(text.substr(0, cut));
  if (cut < text.size()) safe += "...(" + std::to_string(characters) + " characters)";
  return safe;
}
