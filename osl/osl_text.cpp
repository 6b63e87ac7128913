// Thin text and memory wrappers over the C library.
#include "osl/osl_text.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#define QOR_STATUS_UNIT "osl_clib"

namespace {

// Copies at most limit characters of source to the end of the text in
// destination, never past size, and terminates.
char* appendBounded(char* destination, size_t at, const char* source, size_t limit, size_t size) {
  if (destination == nullptr || size == 0) return destination;
  at = std::min(at, size - 1);
  size_t length = source != nullptr ? strnlen(source, limit) : 0;
  length = std::min(length, size - 1 - at);
  if (length > 0) std::memmove(destination + at, source, length);
  destination[at + length] = '\0';
  return destination;
}

size_t textLength(const char* text, size_t size) { return text != nullptr ? strnlen(text, size) : 0; }

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int osl_clib_vsnprintf(char* buffer, size_t size, size_t count, const char* format, va_list args) {
  if (buffer == nullptr || size == 0 || format == nullptr) return -1;
  size_t room = std::min(count, size - 1) + 1;
  int length = std::vsnprintf(buffer, room, format, args);
  if (length < 0) {
    buffer[0] = '\0';
    return -1;
  }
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
  return appendBounded(destination, 0, source, count > 0 ? count - 1 : 0, size);
}

char* osl_clib_strncat(char* destination, const char* source, size_t count, size_t size) {
  return appendBounded(destination, textLength(destination, size), source, count, size);
}

int osl_clib_strcmp(const char* a, const char* b) {
  int result = std::strcmp(a, b);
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
int osl_clib_isprint(int c) { return c >= 0 && c <= 255 ? std::isprint(c) : 0; }
int osl_clib_isspace(int c) { return c >= 0 && c <= 255 ? std::isspace(c) : 0; }

void* osl_clib_memset(void* buffer, int value, size_t count) { return std::memset(buffer, value, count); }
void osl_clib_memzero(void* buffer, size_t count) { std::memset(buffer, 0, count); }
void* osl_clib_memmove(void* destination, const void* source, size_t count) {
  return std::memmove(destination, source, count);
}

qor_status_t osl_clib_trim(char* text) {
  if (text == nullptr) return QOR_OSL_STATUS(25);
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
  for (size_t i = count; data != nullptr && i > 0 && data[i - 1] == from; --i) {
    data[i - 1] = to;
    ++replaced;
  }
  return replaced;
}

std::string osl_log_safe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      safe += char(c);
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    safe += escaped;
  }
  return safe;
}
