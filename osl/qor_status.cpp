// Status words: the builders, the source-file and error-name tables, and the
// lookups that turn a word back into its message name and text.
#include "osl/qor_status.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "osl/osl_path.h"
#include "osl/osl_syserr.h"
#include "osl/qor_messages.h"
#include "osl/qor_tables.h"

namespace {

// Status words store a unit's id from this table, while lookups go both ways by scanning from the
// top. An id may stand on two rows: both names with 51 give 51, but 51 turned back into a name
// gives the first, cmdlib_gencmd.
const qorlib_strnum_map kSourceFiles[] = {
    {1, "osl_alloc"},        {2, "osl_clib"},          {3, "osl_log"},
    {4, "osl_cmd"},          {5, "osl_file"},          {6, "osl_util"},
    {7, "osl_mutex"},        {8, "osl_thread"},        {9, "osl_sata"},
    {10, "osl_scsi"},        {12, "osl_csmi"},         {13, "osl_freebsd"},
    {51, "cmdlib_gencmd"},   {51, "cmdlib_devlist"},   {53, "cmdlib_fwupdate"},
    {54, "cmdlib_pkg"},      {55, "cmdlib_devinfo"},   {56, "cmdlib_secerase"},
    {57, "cmdlib_features"}, {58, "cmdlib_maxlba"},    {59, "cmdlib_selftest"},
    {60, "cmdlib_diagtest"}, {61, "cmdlib_devlogs"},   {62, "cmdlib_raw"},
    {64, "cmdlib_devdump"},  {65, "cmdlib_tcg_ops"},   {66, "cmdlib_modeparams"},
    {68, "cmdlib_wrapper"},  {100, "qorlib_decl"},     {101, "qorlib_err"},
    {102, "qorlib_buffer"},  {103, "qorlib_gendev"},   {120, "qorlib_buffer_tcg"},
    {121, "qorlib_cmd_tcg"}, {122, "qorlib_tcg"},      {123, "qorlib_tcgdev"},
    {130, "qorlib_buffer_sata"}, {131, "qorlib_cmd_sata"}, {132, "qorlib_sata"},
    {140, "qorlib_buffer_scsi"}, {141, "qorlib_cmd_scsi"}, {142, "qorlib_scsi"},
    {160, "qordex_common"},  {161, "qordex_devlist"},  {162, "qordex_fwupdate"},
    {163, "qordex_devinfo"}, {164, "qordex_security"}, {165, "qordex_features"},
    {166, "qordex_maxlba"},  {167, "qordex_selftest"}, {168, "qordex_diagtest"},
    {169, "qordex_devlogs"}, {170, "qordex_raw"},      {172, "qordex_devdump"},
    {173, "qordex_tcg_ops"}, {174, "qordex_modeparams"}, {175, "qordex_version"},
    {176, "qordex_handlers"}, {178, "qordex_diagtest_fa_result"}, {179, "qordex_analyze"},
    {180, "qordex_powerport"}, {221, "cli_main"},      {222, "cli_parser"},
    {223, "cli_parser_json"}, {224, "cli_backend"},    {241, "srv_main"},
    {242, "srv_frontend"},   {243, "srv_async"},       {244, "srv_backend"},
    {245, "srv_parse_url"},  {246, "srv_read_conf"},   {247, "srv_session"},
};
constexpr unsigned kSourceFileRows = sizeof(kSourceFiles) / sizeof(kSourceFiles[0]);
// A row added or removed has to be matched here, and in the row count noted in qor_tables.h.
static_assert(kSourceFileRows == 72);

// Row i is named after kQorMessages[i], whose text is its message.
struct ErrorNameTable {
  // The size is fixed while the loop below runs to kQorMessageCount, so the message table must not
  // outgrow it without this number changing too.
  qorlib_strnum_map rows[190];
  ErrorNameTable() {
    for (unsigned i = 0; i < kQorMessageCount; ++i) {
      rows[i].number = kQorMessages[i].code;
      // Formatted by hand: the table is built in every run that reports a
      // status, and a formatted print per row cost more than the rest.
      constexpr char kPrefix[] = "QORERR";
      // The prefix goes in without its terminator, so the digits follow directly: code 25 becomes
      // "QORERR25". The limit given to to_chars keeps the last byte of name free for the
      // terminator written after it.
      std::memcpy(rows[i].name, kPrefix, sizeof kPrefix - 1);
      char* end = std::to_chars(rows[i].name + sizeof kPrefix - 1, rows[i].name + sizeof rows[i].name - 1,
                                kQorMessages[i].code).ptr;
      *end = '\0';
    }
  }
};
static_assert(sizeof(qorlib_strnum_map) == 258);

// Built on the first call, which the language makes safe between threads, and constant from then
// on, so readers need no lock.
const ErrorNameTable& errorNames() {
  static const ErrorNameTable table;
  return table;
}

// Tables are recognised by address, not content: a copy of a table, or null, counts as 0 rows, so
// lookups in it find nothing instead of reading past an unknown end.
unsigned rowCount(const qorlib_strnum_map* table) {
  if (table == kSourceFiles) return kSourceFileRows;
  if (table == errorNames().rows) return kQorMessageCount;
  return 0;
}

// The file id of a source path: its file name without the extension, looked
// up in the source-file table. The directory may be of any length; a file
// name of 64 characters or more has no id.
unsigned short fileIdOf(const char* path) {
  if (path == nullptr) return 0;
  // As long as the whole path with its terminator, so the directory part always fits and only the
  // name can be too long.
  std::vector<char> directory(std::strlen(path) + 1);
  char name[64];
  if (osl_file_split_path(path, directory.data(), unsigned(directory.size()), name, sizeof name) != 0) return 0;
  // Only the last extension goes: "osl_file.cpp" is looked up as "osl_file" and gives 5. A bare
  // unit name, as the status macros pass, stays as it is.
  if (char* dot = std::strrchr(name, '.')) *dot = '\0';
  // Stays 0 for an unlisted name, since the lookup writes only on a match.
  unsigned short id = 0;
  qorlib_get_num(kSourceFiles, name, &id);
  return id;
}

qor_status_t build(unsigned code, unsigned module, const char* file, unsigned line) {
  // Tests the whole number, before it is cut to 8 bits: a system error of 256 still gives a
  // nonzero word, though its code bits are 0.
  if (code == 0) return 0;
  return (qor_status_t(code & 0xFF)) | (qor_status_t(module) << 26) |
         (qor_status_t(line & 0xFFFF) << 32) | (qor_status_t(fileIdOf(file)) << 48);
}

}  // namespace

const qorlib_strnum_map* qorlib_source_file_table() { return kSourceFiles; }
const qorlib_strnum_map* qorlib_error_name_table() { return errorNames().rows; }

extern "C" {

qor_status_t _qor_parser_status(unsigned short code, const char* file, unsigned line) {
  return build(code, QOR_MODULE_PARSER, file, line);
}
qor_status_t _qor_fend_status(unsigned short code, const char* file, unsigned line) {
  return build(code, QOR_MODULE_FEND, file, line);
}
qor_status_t _qor_bend_status(unsigned short code, const char* file, unsigned line) {
  return build(code, QOR_MODULE_BEND, file, line);
}
qor_status_t _qor_qorlib_status(unsigned short code, const char* file, unsigned line) {
  return build(code, QOR_MODULE_QORLIB, file, line);
}
qor_status_t _qor_osl_status(unsigned short code, const char* file, unsigned line) {
  return build(code, QOR_MODULE_OSL, file, line);
}
qor_status_t _qor_sys_status(unsigned code, const char* file, unsigned line) {
  qor_status_t status = build(code, QOR_MODULE_SYS, file, line);
  // The word keeps too little of a large number: 1117 (0x45D) leaves only 0x5D. The record, filed
  // with the finished word, lets qor_status_msgstr ask for the full number later. Success records
  // nothing.
  if (status != 0) osl_sys_error_record(status, code);
  return status;
}

int qor_status_code(qor_status_t status) { return int(status & 0xFF); }
unsigned qor_status_module_of(qor_status_t status) { return unsigned(status >> 26) & 0x1F; }

int qor_status_msgid(qor_status_t status, char* out, unsigned size) {
  unsigned module = qor_status_module_of(status);
  if (module == QOR_MODULE_SYS) {
    if (out != nullptr) std::snprintf(out, size, "QORSYS");
    return 0;
  }
  // Success has module 0 and so ends here with 9, leaving out untouched.
  if (module < QOR_MODULE_PARSER || module > QOR_MODULE_OSL) return 9;
  return qorlib_get_str(errorNames().rows, (unsigned short)qor_status_code(status), out, size);
}

int qor_status_msgstr(qor_status_t status, char* out, int size) {
  // Module 0 would be refused below, so success borrows the library's module to reach the row of
  // code 0.
  if (status == 0) status = QOR_MODULE_QORLIB << 26;  // code 0 of the library
  unsigned module = qor_status_module_of(status);
  if (module == QOR_MODULE_SYS)
    return int(osl_clib_get_sys_msg(osl_sys_error_number(status), out, size < 0 ? 0u : unsigned(size)));
  if (module < QOR_MODULE_PARSER || module > QOR_MODULE_OSL) return 9;
  char name[256];
  // Goes from code to name and from name to text; a code without a row ends with 11.
  if (qorlib_get_str(errorNames().rows, (unsigned short)qor_status_code(status), name, sizeof name) != 0)
    return 11;
  // A negative size becomes 0, which the callee refuses with 1, as it does any size below 256.
  return qorlib_get_msg_string(name, out, size < 0 ? 0u : unsigned(size));
}

int qor_get_status_msg(qor_status_t status, char* out, unsigned size) {
  if (out == nullptr || size == 0) return 0;
  // Returns 0 even when neither lookup succeeds, so the cleared buffer is what tells the caller
  // that there is no text.
  std::memset(out, 0, size);
  std::string text;
  char name[256] = {};
  // Success gets no name, so its text starts with ": ".
  if (status != 0 && qor_status_msgid(status, name, sizeof name) == 0) text += name;
  // 256 bytes is the least qorlib_get_msg_string accepts; a smaller array would lose every message
  // of modules 1 to 5.
  char message[256] = {};
  if (qor_status_msgstr(status, message, sizeof message) == 0) {
    text += ": ";
    text += message;
  }
  std::snprintf(out, size, "%s", text.c_str());
  return 0;
}

int qor_print_status(qor_status_t) { return 0; }

}  // extern "C"

int qorlib_get_num(const qorlib_strnum_map* table, const char* name, unsigned short* out) {
  if (name == nullptr) return 12;
  unsigned rows = rowCount(table);
  for (unsigned i = 0; i < rows; ++i) {
    if (std::strcmp(table[i].name, name) == 0) {
      // With a null out the call only tests whether the name, compared case-sensitively, is
      // listed.
      if (out) *out = table[i].number;
      return 0;
    }
  }
  return 12;
}

// The copy is bounded by size: a name that does not fit is cut, never
// written past the caller's buffer.
int qorlib_get_str(const qorlib_strnum_map* table, unsigned short number, char* out, unsigned size) {
  unsigned rows = rowCount(table);
  for (unsigned i = 0; i < rows; ++i) {
    if (table[i].number == number) {
      // A cut name still counts as found: "QORERR25" with size 7 leaves "QORERR" and returns 0.
      if (out && size > 0) std::snprintf(out, size, "%s", table[i].name);
      return 0;
    }
  }
  return 11;
}

// The message of the first row so named, cut to what fits the size.
int qorlib_get_msg_string(const char* name, char* out, unsigned size) {
  // Checked before the pointers, so a short size gives 1 even when they are null. It also keeps
  // size - 1 below from wrapping.
  if (size < 256) return 1;
  if (name == nullptr || out == nullptr) return 0;
  const qorlib_strnum_map* rows = errorNames().rows;
  for (unsigned i = 0; i < kQorMessageCount; ++i) {
    if (std::strcmp(rows[i].name, name) != 0) continue;
    // The index found among the names is used on the messages, which works only while both tables
    // keep the same order.
    std::string_view text(kQorMessages[i].text);
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return 0;
  }
  // An unknown name also returns 0 and leaves out unwritten, so a caller that must tell the cases
  // apart has to clear the buffer first.
  return 0;
}
