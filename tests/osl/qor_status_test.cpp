/*
 * Exercises the 64-bit status word from construction to text. The builders pack code, module, line
 * and a file id into the word, the number/name tables translate file ids and error codes both
 * ways, and the lookup functions turn a word back into a name and message. System errors take
 * their text from the host through a last-error record, so those tests depend on the order in
 * which statuses are built.
 */
#include "osl/qor_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "osl/osl_syserr.h"
#include "osl/qor_tables.h"

namespace {

// Packs the expected word independently of the builders: code from bit 0, module from bit 26, line
// from bit 32, file id from bit 48. Nothing is masked here, so callers must pass values already
// cut to their field width.
constexpr qor_status_t word(unsigned code, unsigned module, unsigned line, unsigned fileId) {
  return qor_status_t(code) | qor_status_t(module) << 26 | qor_status_t(line) << 32 | qor_status_t(fileId) << 48;
}

std::string statusMessage(qor_status_t status) {
  char text[512];
  // Filling the buffer with 'x' exposes a message that is not written or not terminated. The call
  // must return 0 even for a status without text, where the result is an empty string.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(qor_get_status_msg(status, text, sizeof text), 0);
  return text;
}

using Builder = qor_status_t (*)(unsigned short, const char*, unsigned);
// Adapts _qor_sys_status to the Builder signature so that it can stand in the same table as the
// other modules.
qor_status_t sysBuilder(unsigned short code, const char* file, unsigned line) {
  return _qor_sys_status(code, file, line);
}

struct BuilderRow {
  const char* name;
  Builder build;
  unsigned module;
};
const BuilderRow kBuilders[] = {
    {"parser", _qor_parser_status, 1}, {"fend", _qor_fend_status, 2},  {"bend", _qor_bend_status, 3},
    {"qorlib", _qor_qorlib_status, 4}, {"osl", _qor_osl_status, 5},    {"sys", sysBuilder, 6},
};

TEST(StatusWord, BuildersFillCodeModuleLineAndFile) {
  for (const auto& b : kBuilders) {
    // Code 0 yields a word of zero whatever the module, file and line, so success can be tested by
    // comparing with 0.
    EXPECT_EQ(b.build(0, "/src/qorlib_buffer.cpp", 21), 0u) << b.name;
    EXPECT_EQ(b.build(7, "/src/qorlib_buffer.cpp", 21), word(7, b.module, 21, 102)) << b.name;
  }
  // The expected value is written out here without word(), so a mistake in that helper can't hide
  // one in the builders. The directory and extension play no part in finding file id 102.
  EXPECT_EQ(_qor_qorlib_status(7, "/some/deep/build/tree/that/is/longer/than/sixty-four/characters/qorlib_buffer.cpp", 21),
            102ull << 48 | 21ull << 32 | 4ull << 26 | 7);
  EXPECT_EQ(_qor_qorlib_status(7, "C:\\src\\devlib\\qorlib_buffer.cpp", 21), word(7, 4, 21, 102));
  EXPECT_EQ(_qor_qorlib_status(7, "qorlib_buffer", 21), word(7, 4, 21, 102));
}

TEST(StatusWord, OutOfRangeFieldsAndUnknownFiles) {
  // Code 256 is a failure all the same; only its low 8 bits fit the word.
  EXPECT_EQ(_qor_qorlib_status(256, "qorlib_buffer.cpp", 5), word(0, 4, 5, 102));
  // Only the low 16 bits of the line are kept: 0x12345 becomes 0x2345. Unmasked, the extra bit
  // would land on bit 48 and turn file id 102 into 103.
  EXPECT_EQ(_qor_osl_status(3, "qorlib_buffer.cpp", 0x12345), word(3, 5, 0x2345, 102));
  EXPECT_EQ(_qor_osl_status(3, "not_in_table.cpp", 9), word(3, 5, 9, 0));
  EXPECT_EQ(_qor_osl_status(3, "QORLIB_BUFFER.cpp", 9), word(3, 5, 9, 0));  // names are case-sensitive
  EXPECT_EQ(_qor_osl_status(3, nullptr, 9), word(3, 5, 9, 0));
  // A base name of 64 characters is handled like an unknown one: the file id becomes 0 and the
  // other fields stay intact.
  std::string longName(64, 'a');
  EXPECT_EQ(_qor_osl_status(3, (longName + ".cpp").c_str(), 9), word(3, 5, 9, 0));
}

struct FileRow {
  const char* name;
  unsigned short id;
};
const FileRow kFileRows[] = {
    {"osl_alloc", 1},       {"osl_csmi", 12},        {"osl_freebsd", 13},   {"cmdlib_gencmd", 51},
    {"cmdlib_devlist", 51}, {"cmdlib_fwupdate", 53}, {"cmdlib_wrapper", 68}, {"qorlib_decl", 100},
    {"qorlib_scsi", 142},   {"qordex_common", 160},  {"qordex_raw", 170},    {"qordex_diagtest_fa_result", 178},
    {"qordex_powerport", 180}, {"cli_main", 221},    {"cli_backend", 224},   {"srv_main", 241},
    {"srv_session", 247},
};

TEST(StatusTables, SourceFileRows) {
  const qorlib_strnum_map* table = qorlib_source_file_table();
  for (const auto& row : kFileRows) {
    unsigned short id = 0;
    EXPECT_EQ(qorlib_get_num(table, row.name, &id), 0) << row.name;
    EXPECT_EQ(id, row.id) << row.name;
  }
  EXPECT_STREQ(table[0].name, "osl_alloc");
  // Index 71 pins the position of a late row, so inserting or dropping an earlier row is noticed.
  EXPECT_STREQ(table[71].name, "srv_session");

  char name[256];
  // cmdlib_gencmd and cmdlib_devlist share number 51. Going from number to name returns the row
  // that comes first in the table.
  EXPECT_EQ(qorlib_get_str(table, 51, name, sizeof name), 0);
  EXPECT_STREQ(name, "cmdlib_gencmd");
  // Result 11 means that no row has the number, and 12 that no row has the name. A failed name
  // lookup leaves the caller's id as it was.
  EXPECT_EQ(qorlib_get_str(table, 52, name, sizeof name), 11);
  EXPECT_EQ(qorlib_get_str(table, 11, name, sizeof name), 11);

  unsigned short id = 999;
  EXPECT_EQ(qorlib_get_num(table, "osl_missing", &id), 12);
  EXPECT_EQ(id, 999);
  // A table other than the two built-in ones has no rows.
  qorlib_strnum_map other[1] = {{1, "osl_alloc"}};
  EXPECT_EQ(qorlib_get_num(other, "osl_alloc", &id), 12);
}

TEST(StatusTables, GetStrIsBoundedBySize) {
  char name[8];
  std::memset(name, '#', sizeof name);
  // With size 5 the name QORERR123 is cut to four characters plus the terminator, and the byte
  // after them keeps its '#'.
  EXPECT_EQ(qorlib_get_str(qorlib_error_name_table(), 123, name, 5), 0);
  EXPECT_STREQ(name, "QORE");
  EXPECT_EQ(name[5], '#');
}

struct MessageRow {
  unsigned code;
  const char* text;
};
const MessageRow kMessageRows[] = {
    {0, "Command completed successfully"},
    {7, "Buffer index out of bound"},
    {19, "Query on device failed"},
    {20, "Duplicate optional argument"},
    {44, "Firmware download passed NOP Required"},
    {58, "User doesn't have write permission on file/directory"},
    {73, "Drive is in frozen state and needs to be power cycled and re-connected"},
    {99, "Memory mapping of file failed"},
    {143, "Format unit command failed"},
    {160, "LBA range is too small"},
    {169, "Invalid binary file"},
    {171, "ATA Trusted send command failed"},
    {187, "TCG TPer Propert read operation failed"},
    {194, "TCG Locking SP not active on device"},
    {197, "SMART error threshold value exceeded"},
    {208, "Firmware update failed"},
};

TEST(StatusTables, MessageRows) {
  for (const auto& row : kMessageRows) {
    std::string expected = "QORERR" + std::to_string(row.code) + ": " + row.text;
    EXPECT_EQ(statusMessage(word(row.code, 4, 1, 0)), expected) << row.code;
  }
  // Index and number agree up to 143, then the numbers jump to 160. From 160 to 208 there are 49
  // numbers but only 46 rows (144 to 189), because 170, 195 and 196 are absent. Row positions
  // therefore can't be computed from the code.
  const qorlib_strnum_map* names = qorlib_error_name_table();
  EXPECT_EQ(names[0].number, 0);
  EXPECT_EQ(names[143].number, 143);
  EXPECT_EQ(names[144].number, 160);
  EXPECT_EQ(names[189].number, 208);
  EXPECT_STREQ(names[189].name, "QORERR208");
  for (unsigned absent : {144u, 159u, 170u, 195u, 196u}) {
    char name[256];
    EXPECT_EQ(qorlib_get_str(names, (unsigned short)absent, name, sizeof name), 11) << absent;
  }
}

TEST(StatusText, Lookups) {
  // A zero word has no module, so the name before the colon is empty. Code 0 with module 4 does
  // get the name QORERR0, as the message rows show.
  EXPECT_EQ(statusMessage(0), ": Command completed successfully");
  EXPECT_EQ(statusMessage(_qor_qorlib_status(7, "qorlib_buffer.cpp", 21)), "QORERR7: Buffer index out of bound");
  EXPECT_EQ(statusMessage(_qor_parser_status(24, "cli_parser.cpp", 3)), "QORERR24: Invalid option");

  char out[256] = "untouched";
  // Code 150 lies in the gap between 143 and 160. Both single lookups report 11, while the
  // combined message call still returns 0 and gives an empty text.
  qor_status_t noRow = word(150, 4, 1, 0);
  EXPECT_EQ(qor_status_msgid(noRow, out, sizeof out), 11);
  EXPECT_EQ(qor_status_msgstr(noRow, out, sizeof out), 11);
  EXPECT_EQ(statusMessage(noRow), "");

  // Modules 0, 7 and 31 are outside the known range 1 to 6 and give result 9. The output must stay
  // untouched, which the check after these calls confirms.
  EXPECT_EQ(qor_status_msgid(word(5, 0, 0, 0), out, sizeof out), 9);
  EXPECT_EQ(qor_status_msgid(word(5, 7, 0, 0), out, sizeof out), 9);
  EXPECT_EQ(qor_status_msgstr(word(5, 0, 0, 0), out, sizeof out), 9);
  EXPECT_EQ(qor_status_msgstr(word(5, 31, 0, 0), out, sizeof out), 9);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(statusMessage(word(5, 9, 0, 0)), "");

  EXPECT_EQ(qor_status_msgid(word(7, 5, 0, 0), out, sizeof out), 0);
  EXPECT_STREQ(out, "QORERR7");
  EXPECT_EQ(qor_status_code(word(7, 5, 0, 0)), 7);
  EXPECT_EQ(qor_print_status(word(7, 5, 0, 0)), 0);
}

TEST(StatusText, MessageStringLookup) {
  char out[256] = "untouched";
  // The message lookup demands room for 256 bytes: 255 is refused with 1 although this text is far
  // shorter.
  EXPECT_EQ(qorlib_get_msg_string("QORERR7", out, 255), 1);
  EXPECT_STREQ(out, "untouched");
  // An unknown name also returns 0, so the result alone does not tell a caller whether out was
  // filled.
  EXPECT_EQ(qorlib_get_msg_string("QORERR150", out, sizeof out), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(qorlib_get_msg_string("QORERR1", out, sizeof out), 0);
  EXPECT_STREQ(out, "Command completed with an error");
  // Names match whole: "QORERR1" is not a prefix match of "QORERR10".
  EXPECT_EQ(qorlib_get_msg_string("QORERR10", out, sizeof out), 0);
  EXPECT_STREQ(out, "Invalid status type code");
}

TEST(StatusText, SystemErrors) {
  qor_status_t status = _qor_sys_status(ENOENT, "osl_file.cpp", 4);
  EXPECT_EQ(status, word(ENOENT, 6, 4, 5));
  EXPECT_EQ(statusMessage(status), std::string("QORSYS: ") + std::strerror(ENOENT));
  char out[256];
  // A buffer below 256 bytes produces a new status of module 5 with code 6, not the system error
  // that was being looked up.
  qor_status_t shortBuffer = qor_status_msgstr(status, out, 255);
  EXPECT_EQ(qor_status_code(shortBuffer), 6);
  EXPECT_EQ(qor_status_module_of(shortBuffer), 5u);
}

// The word keeps the low 8 bits of a system error number; the whole number
// stays in the thread's last-error record and gives the text.
TEST(StatusText, SystemErrorNumbersAreKeptWhole) {
  // 256 + ENOENT is 258, whose low 8 bits are 2, the value of ENOENT. The word alone can't tell
  // the two apart; the last-error record can.
  qor_status_t status = _qor_sys_status(256 + ENOENT, "osl_file.cpp", 4);
  EXPECT_EQ(qor_status_code(status), ENOENT);
  EXPECT_EQ(osl_sys_error_number(status), 256u + ENOENT);
  // The host has no text for 258, so only the name is written; the low bits
  // alone would have named a different error.
  EXPECT_EQ(statusMessage(status), "QORSYS");

  // Building another system status replaces the record, so the earlier word can afterwards yield
  // only its 8-bit code.
  qor_status_t other = _qor_sys_status(EACCES, "osl_file.cpp", 5);
  EXPECT_EQ(osl_sys_error_number(other), unsigned(EACCES));
  EXPECT_EQ(osl_sys_error_number(status), unsigned(ENOENT));  // no longer the last one: its code field
}

}  // namespace
