// The print and item conventions that every section and record of the
// internal log follows, applied to a table of rows over a window of bytes.
//
// Text has two line forms, the title line "\n\n    %s\n\n" and the value line
// "    %-100s: %llu\n" (hex text rows use "    %-100s: %s\n"). Items are a
// title item (text kind, empty text), then one item per row in table order:
// a number item (a bit item for a one-bit field) carrying the row's item
// flags, one number item per array element (a matrix row after row), a text item per hex row and
// per signed row (the value in decimal; print writes it the same way). Rows
// marked WhenEnabled are left out while enabled is false. A prefix, when
// given, goes in front of every printed and emitted name; print uses a
// row's print name where it has one. Output goes
// through osl_file_printf, so a null stream gets nothing.
//
// The window must hold the rows (qorIntLogReach): the section and record
// classes check that once, when they are built, and the walkers rely on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/intlog/qorlib_intlog_table.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// "\n\n    %s\n\n".
void qorIntLogPrintTitle(void* out, std::string_view title);
// "    %-100s: %llu\n".
void qorIntLogPrintValue(void* out, std::string_view name, uint64_t value);
// "    %-100s: %s\n".
void qorIntLogPrintText(void* out, std::string_view name, std::string_view text);

// pattern (one "%u", see qorIntLogPatternValid) with index in decimal in
// place of the "%u"; a pattern without one comes back as it stands.
std::string qorIntLogFormatIndex(std::string_view pattern, unsigned index);
// "0x%02X " for each of count bytes: 5 characters a byte, the last a blank.
std::string qorIntLogHexText(const unsigned char* bytes, unsigned count);

// The row of that name (an array by its pattern), or null.
const QorIntLogRow* qorIntLogFindRow(QorIntLogRows rows, std::string_view name);
// The value of a number row, or of element index of an array row (index
// below the row's count), read from window now.
uint64_t qorIntLogRowValue(const QorBuffer& window, const QorIntLogRow& row, unsigned index = 0);

// The value lines of rows over window, in table order.
void qorIntLogPrintRows(void* out, const QorBuffer& window, QorIntLogRows rows, bool enabled,
                        std::string_view prefix = {});
// The number of items qorIntLogFillRows appends for rows.
size_t qorIntLogItemCount(QorIntLogRows rows, bool enabled);
// The items of rows over window, appended in table order.
void qorIntLogFillRows(std::vector<_QorDataItem>& items, const QorBuffer& window, QorIntLogRows rows,
                       bool enabled, std::string_view prefix = {});

}  // namespace DezozuDevlib

QORDEX_API_END
