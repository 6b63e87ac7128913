// Hex dumps of byte buffers, to a stream and (through osl_log) to the log.
#pragma once

#include <cstddef>
#include <cstdio>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// A rule of 57 "-", offsets as "%08x: " and bytes as "%02x ", 16 per line.
void osl_clib_hex_dump(FILE* stream, const void* bytes, size_t count);
// Lines of "%08x: ", the bytes as "%02x " and the printable characters
// between two "|" (others as ".").
void osl_clib_hex_char_dump(FILE* stream, const void* bytes, size_t count);

// The hex part of one dump line: "%08x: " and up to 16 bytes from offset,
// written into line (at least 64 bytes). Returns the number of bytes shown.
constexpr unsigned OSL_HEX_LINE_BYTES = 16;
constexpr const char OSL_HEX_RULE[] = "---------------------------------------------------------";
unsigned osl_hex_line(char* line, size_t line_size, const unsigned char* data, size_t length, size_t offset);

// The ruled dump: the rule, one hex line per 16 bytes and the rule again,
// each handed to emit without a line feed.
typedef void (*osl_hex_emit_t)(void* context, const char* line);
void osl_hex_dump_lines(const unsigned char* data, size_t length, osl_hex_emit_t emit, void* context);

QORDEX_API_END
