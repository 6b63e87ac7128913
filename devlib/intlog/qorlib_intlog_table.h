// Tables of the internal log's sections and records.
//
// A section or record of the maker's internal log is declared once, as a
// constexpr table of rows in the order it prints and emits them. A row is a
// number field, an array of equal words, or a run of bytes shown as hex text:
//
//   constexpr QorIntLogRow kExample[] = {
//       {"Power On Count", 8, 4},                        // LE 32-bit number
//       {"Cylinder Number", 34, 4, kQorBigEndian},       // BE number
//       {"Head", 12, 1, qorBits(4, 7)},                  // bits 4-7 of byte 12
//       {"Sense Key", 10, 1, kQorLittleEndian, kQorIntLogKeyItem},    // item flags 1
//       {"Error Zone", 41, 1, kQorBigEndian, 0, kQorIntLogWhenEnabled}, // only with the flag
//       qorIntLogArray("Seek Count Per Head [%u]", 172, 2, 18),  // 18 words from byte 172
//       qorIntLogMatrix("Head/Zone Reads [%u:%u]", 1144, 8, 18, 32), // 18 x 32, row by row
//       qorIntLogHex("CDB", 88, 16),                     // "0x%02X " per byte
//       qorIntLogSigned("Fly Height [nm]", 121, 1),      // a signed byte
//   };
//   static_assert(qorIntLogRowsValid(kExample));
//
// Offsets count from the first byte of the section or record; bit numbers
// from bit 0 of the field's whole word in its byte order (as in
// qorlib_layout.h, whose QorFieldSpec each row carries). A number field
// without a form is little-endian; a form without a byte order (qorBits
// alone) reads in the log buffer's order, as array elements do. qorIntLogReach gives the bytes a
// table needs: a section or record shorter than that is refused when it is
// built, so no read ever leaves its window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// Signed: a two's-complement number, printed "%d" and emitted as a text item
// holding that decimal (the drive stores some readings, such as fly
// heights, as signed bytes). Matrix: an array of count rows of columns
// words each, stored row after row and named with both indexes (row first).
enum class QorIntLogRowKind : unsigned char { Number, Array, Hex, Signed, Matrix };

// Rows marked WhenEnabled are printed and emitted only while the enable flag
// of their section (or record) is set.
enum class QorIntLogShow : unsigned char { Always, WhenEnabled };
inline constexpr QorIntLogShow kQorIntLogWhenEnabled = QorIntLogShow::WhenEnabled;

// Item flags value of the fields that the failure analysis keys on.
inline constexpr unsigned char kQorIntLogKeyItem = 1;

struct QorIntLogRow {
  std::string_view name;   // field name, array name pattern (one "%u"; two for a matrix), or hex-text name
  unsigned offset;         // first byte
  unsigned length;         // bytes of the field, of one array element, or of the hex run
  QorFieldForm form = kQorLittleEndian;
  unsigned char itemFlags = 0;
  QorIntLogShow show = QorIntLogShow::Always;
  QorIntLogRowKind kind = QorIntLogRowKind::Number;
  unsigned count = 1;      // array elements (matrix rows)
  // The name print gives the row when it differs from its item name (an
  // array's print pattern, with its one "%u"); empty: the name.
  std::string_view printName = {};
  unsigned columns = 1;    // words in one matrix row
  // An array's element names, made at compile time (qorIntLogNamedArray),
  // so that its items borrow them; null: each is formatted when emitted.
  const std::string_view* elementNames = nullptr;

  // The field of one element (the row itself for a number field); a
  // matrix's element (r, c) is element r x columns + c.
  constexpr QorFieldSpec element(unsigned index) const {
    return QorFieldSpec{name, offset + index * length, length, form};
  }
  constexpr uint64_t elements() const { return uint64_t(count) * columns; }
  constexpr uint64_t end() const { return uint64_t(offset) + uint64_t(length) * elements(); }
};

using QorIntLogRows = std::span<const QorIntLogRow>;

// An array of count words of width bytes from byte offset, in the log
// buffer's byte order; pattern names element i with i in place of "%u".
constexpr QorIntLogRow qorIntLogArray(std::string_view pattern, unsigned offset, unsigned width, unsigned count,
                                      unsigned char itemFlags = 0,
                                      QorIntLogShow show = QorIntLogShow::Always) {
  return QorIntLogRow{pattern,    offset, width, QorFieldForm{}, itemFlags, show, QorIntLogRowKind::Array,
                      count};
}

// rows x columns words of width bytes from byte offset, row after row, in
// the log buffer's byte order; pattern names element (r, c) with r in place
// of its first "%u" and c in place of the second.
constexpr QorIntLogRow qorIntLogMatrix(std::string_view pattern, unsigned offset, unsigned width, unsigned rows,
                                       unsigned columns) {
  return QorIntLogRow{pattern, offset, width, QorFieldForm{}, 0, QorIntLogShow::Always, QorIntLogRowKind::Matrix,
                      rows,    {},     columns};
}

// length bytes from byte offset, shown as text: "0x%02X " per byte.
constexpr QorIntLogRow qorIntLogHex(std::string_view name, unsigned offset, unsigned length,
                                    QorIntLogShow show = QorIntLogShow::Always) {
  return QorIntLogRow{name, offset, length, QorFieldForm{}, 0, show, QorIntLogRowKind::Hex, 1};
}

// length bytes from byte offset, little-endian, shown as a signed number.
constexpr QorIntLogRow qorIntLogSigned(std::string_view name, unsigned offset, unsigned length) {
  return QorIntLogRow{name, offset, length, kQorLittleEndian, 0, QorIntLogShow::Always, QorIntLogRowKind::Signed, 1};
}

// A pattern with one "%u" as a template argument.
template <size_t N>
struct QorIntLogPattern {
  char text[N];
  constexpr QorIntLogPattern(const char (&pattern)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = pattern[i];
  }
  constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

// The names of elements 0 to kCount - 1 of an array of kPattern, each
// ending in a NUL byte.
template <QorIntLogPattern kPattern, unsigned kCount>
struct QorIntLogElementNames {
  static constexpr size_t kWidth = sizeof(kPattern.text) + 10;  // "%u" becomes at most 10 digits
  static constexpr auto kTexts = [] {
    std::array<std::array<char, kWidth>, kCount> texts{};
    constexpr std::string_view pattern = kPattern.view();
    constexpr size_t at = pattern.find("%u");
    for (unsigned i = 0; i < kCount; ++i) {
      size_t n = 0;
      for (size_t k = 0; k < at; ++k) texts[i][n++] = pattern[k];
      char digits[10];
      size_t count = 0;
      for (unsigned v = i; count == 0 || v != 0; v /= 10) digits[count++] = char('0' + v % 10);
      while (count != 0) texts[i][n++] = digits[--count];
      for (size_t k = at + 2; k < pattern.size(); ++k) texts[i][n++] = pattern[k];
    }
    return texts;
  }();
  static constexpr auto kNames = [] {
    std::array<std::string_view, kCount> names{};
    for (unsigned i = 0; i < kCount; ++i) names[i] = std::string_view(kTexts[i].data());
    return names;
  }();
};

// qorIntLogArray with its element names made at compile time.
template <QorIntLogPattern kPattern, unsigned kCount>
constexpr QorIntLogRow qorIntLogNamedArray(unsigned offset, unsigned width) {
  QorIntLogRow row = qorIntLogArray(kPattern.view(), offset, width, kCount);
  row.elementNames = QorIntLogElementNames<kPattern, kCount>::kNames.data();
  return row;
}

// row, printed under printName.
constexpr QorIntLogRow qorIntLogPrintedAs(QorIntLogRow row, std::string_view printName) {
  row.printName = printName;
  return row;
}

// True when pattern holds exactly wanted "%u" (one by default) and no
// other "%".
constexpr bool qorIntLogPatternValid(std::string_view pattern, unsigned wanted = 1) {
  unsigned conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 >= pattern.size() || pattern[i + 1] != 'u') return false;
    ++conversions;
    ++i;
  }
  return conversions == wanted;
}

// Items borrow the names of the tables, so each must end in a NUL byte
// (a literal's view does).
constexpr bool qorIntLogNameTerminated(std::string_view name) {
  return name.data() == nullptr || name.data()[name.size()] == '\0';
}

constexpr bool qorIntLogRowValid(const QorIntLogRow& row) {
  if (row.name.empty() || row.count == 0 || !qorIntLogNameTerminated(row.name)) return false;
  if (row.elementNames != nullptr)
    for (unsigned i = 0; i < row.count; ++i)
      if (!qorIntLogNameTerminated(row.elementNames[i])) return false;
  switch (row.kind) {
    case QorIntLogRowKind::Number:
      return row.count == 1 && !row.element(0).isAscii() && qorFieldValid(row.element(0));
    case QorIntLogRowKind::Signed:
      return row.count == 1 && row.form.wholeWord() && !row.element(0).isAscii() && qorFieldValid(row.element(0));
    case QorIntLogRowKind::Array:
      return (row.length == 1 || row.length == 2 || row.length == 4 || row.length == 8) &&
             row.form.wholeWord() && row.form.kind == QorFieldKind::Number && qorIntLogPatternValid(row.name) &&
             (row.printName.empty() || qorIntLogPatternValid(row.printName));
    case QorIntLogRowKind::Matrix:
      return (row.length == 1 || row.length == 2 || row.length == 4 || row.length == 8) && row.columns != 0 &&
             row.form.wholeWord() && row.form.kind == QorFieldKind::Number && qorIntLogPatternValid(row.name, 2) &&
             row.printName.empty();
    case QorIntLogRowKind::Hex:
      return row.count == 1 && row.length != 0 && row.length <= 255;
  }
  return false;
}

// Every row valid and every name used once.
constexpr bool qorIntLogRowsValid(QorIntLogRows rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!qorIntLogRowValid(rows[i])) return false;
    for (size_t j = 0; j < i; ++j)
      if (rows[j].name == rows[i].name) return false;
  }
  return true;
}

// The bytes a table spans: the end of its furthest row.
constexpr unsigned qorIntLogReach(QorIntLogRows rows) {
  uint64_t reach = 0;
  for (const QorIntLogRow& row : rows) reach = row.end() > reach ? row.end() : reach;
  return unsigned(reach);
}

// One record of a section: stride bytes at first + index x stride of its
// parent, laid out by rows. Its printed names carry the prefix (if any)
// formatted with the index, its item names the item prefix (the prefix
// when none is given); a title pattern (if any) gives it a title line and
// a title item of its own, after a blank line when spacedTitle is set.
// Each pattern holds one "%u" for the index, or none.
struct QorIntLogRecordTable {
  std::string_view titlePattern;   // empty: no title
  std::string_view prefixPattern;  // empty: names as they stand
  unsigned first;
  unsigned stride;
  QorIntLogRows rows;
  std::string_view itemPrefixPattern = {};
  bool spacedTitle = false;

  constexpr std::string_view itemPrefix() const { return itemPrefixPattern.empty() ? prefixPattern : itemPrefixPattern; }
};

// count records of one kind, numbered from 0.
struct QorIntLogRecordGroup {
  const QorIntLogRecordTable* table;
  unsigned count;

  constexpr uint64_t end() const { return table->first + uint64_t(table->stride) * count; }
};

using QorIntLogRecordGroups = std::span<const QorIntLogRecordGroup>;

// A pattern with one "%u", or none (and no other "%").
constexpr bool qorIntLogOptionalPatternValid(std::string_view pattern) {
  return pattern.find('%') == std::string_view::npos || qorIntLogPatternValid(pattern);
}

constexpr bool qorIntLogRecordTableValid(const QorIntLogRecordTable& table) {
  return table.stride != 0 && qorIntLogRowsValid(table.rows) && qorIntLogReach(table.rows) <= table.stride &&
         qorIntLogOptionalPatternValid(table.titlePattern) && qorIntLogOptionalPatternValid(table.prefixPattern) &&
         qorIntLogOptionalPatternValid(table.itemPrefixPattern);
}

// A section declared by a table alone: its titles, its rows, then its
// records group by group. An enable flag that is clear hides the rows
// marked WhenEnabled; in a table that flagSilences, it hides everything,
// the titles too.
struct QorIntLogTable {
  std::string_view printTitle;  // title line of print ("Sense Logs")
  std::string_view itemTitle;   // title item of fillItems ("Sense Log")
  QorIntLogRows rows;
  QorIntLogRecordGroups records = {};
  bool flagSilences = false;
};

// A group's table is not compared with null: gcc with AddressSanitizer
// does not take the address of a variable as a constant in that comparison,
// and a null table fails the constant evaluation of *group.table anyway.
constexpr bool qorIntLogTableValid(const QorIntLogTable& table) {
  if (!qorIntLogRowsValid(table.rows) || !qorIntLogNameTerminated(table.itemTitle)) return false;
  for (const QorIntLogRecordGroup& group : table.records)
    if (group.count == 0 || !qorIntLogRecordTableValid(*group.table) || group.end() > ~0u) return false;
  return true;
}

// The bytes a section of the table needs: its rows and all its records.
constexpr unsigned qorIntLogTableReach(const QorIntLogTable& table) {
  uint64_t reach = qorIntLogReach(table.rows);
  for (const QorIntLogRecordGroup& group : table.records) reach = group.end() > reach ? group.end() : reach;
  return unsigned(reach);
}

}  // namespace DezozuDevlib

QORDEX_API_END
