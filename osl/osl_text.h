// Thin text and memory wrappers. The bounded copies take the size of the
// destination and always leave it terminated.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Writes at most min(count, size - 1) characters and terminates. Returns the
// character count, or -1 on a formatting error or when the text was cut.
int osl_clib_snprintf(char* buffer, size_t size, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int osl_clib_vsnprintf(char* buffer, size_t size, size_t count, const char* format, va_list args);
int osl_clib_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

char* osl_clib_strcpy(char* destination, const char* source, size_t size);
char* osl_clib_strcat(char* destination, const char* source, size_t size);
// Copies at most count - 1 characters and terminates there.
char* osl_clib_strncpy(char* destination, const char* source, size_t count, size_t size);
// Appends at most count characters.
char* osl_clib_strncat(char* destination, const char* source, size_t count, size_t size);

// Byte-wise comparison of unsigned characters: -1, 0 or 1.
int osl_clib_strcmp(const char* a, const char* b);
int osl_clib_strncmp(const char* a, const char* b, size_t count);
int osl_clib_memcmp(const void* a, const void* b, size_t count);
int osl_clib_stricmp(const char* a, const char* b);
int osl_clib_strnicmp(const char* a, const char* b, size_t count);

char* osl_clib_strstr(const char* text, const char* part);
char* osl_clib_strchr(const char* text, int c);
char* osl_clib_strrchr(const char* text, int c);
size_t osl_clib_strspn(const char* text, const char* accept);
size_t osl_clib_strlen(const char* text);
int osl_clib_isprint(int c);
int osl_clib_isspace(int c);

void* osl_clib_memset(void* buffer, int value, size_t count);
void osl_clib_memzero(void* buffer, size_t count);
void* osl_clib_memmove(void* destination, const void* source, size_t count);

// Removes leading and trailing white space in place; status 25 for null.
qor_status_t osl_clib_trim(char* text);

// text without the characters of strip at either end; empty when it holds
// nothing else.
inline std::string osl_trimmed(std::string_view text, std::string_view strip) {
  size_t first = text.find_first_not_of(strip);
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of(strip) - first + 1));
}
// The length of the well-formed UTF-8 sequence that starts at text[i] (1 to
// 4 bytes), or 0 when the bytes there are none: a stray continuation byte,
// an overlong form, a surrogate, a code point past U+10FFFF or a cut
// sequence. Drives, files and command lines carry whatever bytes they hold.
size_t osl_utf8_length(std::string_view text, size_t i);
// Whether every byte of text belongs to a well-formed UTF-8 sequence.
bool osl_utf8_valid(std::string_view text);
// text with every control character (00h-1Fh, 7Fh) and every byte that is no
// UTF-8 written as "\xNN", for the logs and the console: outside text
// (arguments, drive strings, folder names) can then never end a log record,
// start a forged one or leave a record that is not text.
std::string osl_log_safe(std::string_view text);
// Outside text (an argument, a key of a file) is echoed in logs and error
// lines at most this many characters long: any length can be typed or
// written, and a record must stay a line a reader can take in.
inline constexpr size_t kOslShownWordChars = 256;
// text as it may be echoed: log-safe (an escaped byte counts as the four
// characters it is shown as) and, when longer than limit characters, cut at
// a character's end within them and followed by its full length in
// characters: "aaaa...(100000 characters)".
std::string osl_shown_word(std::string_view text, size_t limit = kOslShownWordChars);
// Replaces every byte equal to from by to; returns how many.
unsigned osl_clib_replace_char(void* bytes, size_t count, unsigned char from, unsigned char to);
// Replaces the trailing run of bytes equal to from by to; returns how many.
unsigned osl_clib_replace_trailing(void* bytes, size_t count, unsigned char from, unsigned char to);

QORDEX_API_END
