// The 64-bit status word that every operation of the system returns or throws.
//
//   bits 0-7   code      error number; message "QORERR<code>"
//   bits 26-30 module    1 parser, 2 front end, 3 back end, 4 library,
//                        5 OS layer, 6 system error number
//   bits 32-47 line      source line that raised it
//   bits 48-63 file id   id of the source unit from the source-file table
//
// 0 is success; every builder returns 0 for code 0.
#pragma once

#include <cstdint>

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

typedef uint64_t qor_status_t;

// One row of the built-in number/name tables (source files, error names).
struct qorlib_strnum_map {
  unsigned short number;
  char name[256];
};

enum qor_status_module : unsigned {
  QOR_MODULE_PARSER = 1,
  QOR_MODULE_FEND = 2,
  QOR_MODULE_BEND = 3,
  QOR_MODULE_QORLIB = 4,
  QOR_MODULE_OSL = 5,
  QOR_MODULE_SYS = 6,
};

extern "C" {
qor_status_t _qor_parser_status(unsigned short code, const char* file, unsigned line);
qor_status_t _qor_fend_status(unsigned short code, const char* file, unsigned line);
qor_status_t _qor_bend_status(unsigned short code, const char* file, unsigned line);
qor_status_t _qor_qorlib_status(unsigned short code, const char* file, unsigned line);
qor_status_t _qor_osl_status(unsigned short code, const char* file, unsigned line);
// Takes the whole system error number; the word keeps its low 8 bits and the
// calling thread's last-error record the whole number (osl/osl_syserr.h).
qor_status_t _qor_sys_status(unsigned code, const char* file, unsigned line);

int qor_status_code(qor_status_t status);
unsigned qor_status_module_of(qor_status_t status);
int qor_status_msgid(qor_status_t status, char* out, unsigned size);
int qor_status_msgstr(qor_status_t status, char* out, int size);
int qor_get_status_msg(qor_status_t status, char* out, unsigned size);
int qor_print_status(qor_status_t status);
}

int qorlib_get_num(const qorlib_strnum_map* table, const char* name, unsigned short* out);
int qorlib_get_str(const qorlib_strnum_map* table, unsigned short number, char* out, unsigned size);
int qorlib_get_msg_string(const char* name, char* out, unsigned size);

// Each source file that raises status words names the unit they are
// attributed to, so that file ids stay stable however the code is split:
//   #define QOR_STATUS_UNIT "qorlib_buffer"
// (after its includes). The unit names are those of the source-file table.

#define QOR_PARSER_STATUS(code) _qor_parser_status((code), QOR_STATUS_UNIT, __LINE__)
#define QOR_FEND_STATUS(code) _qor_fend_status((code), QOR_STATUS_UNIT, __LINE__)
#define QOR_BEND_STATUS(code) _qor_bend_status((code), QOR_STATUS_UNIT, __LINE__)
#define QOR_LIB_STATUS(code) _qor_qorlib_status((code), QOR_STATUS_UNIT, __LINE__)
#define QOR_OSL_STATUS(code) _qor_osl_status((code), QOR_STATUS_UNIT, __LINE__)
#define QOR_SYS_STATUS(err) _qor_sys_status((err), QOR_STATUS_UNIT, __LINE__)

QORDEX_API_END
