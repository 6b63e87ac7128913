// Print and item conventions of the internal log's sections and records.
#include "devlib/intlog/qorlib_intlog_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "devlib/qorlib_layout.h"
#include "osl/osl_file.h"

namespace DezozuDevlib {

namespace {

bool shown(const QorIntLogRow& row, bool enabled) {
  return enabled || row.show != QorIntLogShow::WhenEnabled;
}

std::string joined(std::string_view prefix, std::string_view name) {
  std::string text;
  text.reserve(prefix.size() + name.size());
  text.append(prefix).append(name);
  return text;
}

QorBufRecord readerOf(const QorBuffer& window) {
  return QorBufRecord(window.getBuffer(), window.getLength(), window.getEndianess(), QorLayout());
}

// The row's value as a two's-complement number of its width, in decimal.
std::string signedText(const QorBufRecord& reader, const QorIntLogRow& row) {
  uint64_t raw = reader.value(row.element(0));
  unsigned bits = row.length * 8;
  int64_t value = bits >= 64 ? int64_t(raw) : int64_t(raw << (64 - bits)) >> (64 - bits);
  return std::to_string(value);
}

std::string_view printedName(const QorIntLogRow& row) { return row.printName.empty() ? row.name : row.printName; }

// Both value line forms, "    %-100s: " and the value text. The line is put
// together here and written in one piece: a log of thousands of records
// prints hundreds of thousands of these lines, and a field width costs the
// stream a padding pass of its own for each.
void printLine(void* out, std::string_view name, std::string_view value) {
  constexpr size_t kNameWidth = 100;
  std::string line;
  line.reserve(4 + std::max(name.size(), kNameWidth) + 2 + value.size() + 1);
  line.append(4, ' ').append(name);
  if (name.size() < kNameWidth) line.append(kNameWidth - name.size(), ' ');
  line.append(": ").append(value).append(1, '\n');
  osl_file_printf(static_cast<FILE*>(out), "%s", line.c_str());
}

}  // namespace

void qorIntLogPrintTitle(void* out, std::string_view title) {
  if (out == nullptr) return;
  std::string text(title);
  osl_file_printf(static_cast<FILE*>(out), "\n\n    %s\n\n", text.c_str());
}

void qorIntLogPrintValue(void* out, std::string_view name, uint64_t value) {
  if (out == nullptr) return;
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 20 digits at the most
  printLine(out, name, std::string_view(digits, size_t(end - digits)));
}

void qorIntLogPrintText(void* out, std::string_view name, std::string_view text) {
  if (out == nullptr) return;
  printLine(out, name, text);
}

std::string qorIntLogFormatIndex(std::string_view pattern, unsigned index) {
  size_t at = pattern.find("%u");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string text(pattern.substr(0, at));
  text.append(std::to_string(index)).append(pattern.substr(at + 2));
  return text;
}

std::string qorIntLogHexText(const unsigned char* bytes, unsigned count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(size_t(count) * 5, ' ');
  for (unsigned i = 0; i < count; ++i) {
    char* group = &text[size_t(i) * 5];
    group[0] = '0';
    group[1] = 'x';
    group[2] = kDigits[bytes[i] >> 4];
    group[3] = kDigits[bytes[i] & 0x0F];
  }
  return text;
}

const QorIntLogRow* qorIntLogFindRow(QorIntLogRows rows, std::string_view name) {
  for (const QorIntLogRow& row : rows)
    if (row.name == name) return &row;
  return nullptr;
}

uint64_t qorIntLogRowValue(const QorBuffer& window, const QorIntLogRow& row, unsigned index) {
  return readerOf(window).value(row.element(index));
}

void qorIntLogPrintRows(void* out, const QorBuffer& window, QorIntLogRows rows, bool enabled,
                        std::string_view prefix) {
  if (out == nullptr) return;
  QorBufRecord reader = readerOf(window);
  for (const QorIntLogRow& row : rows) {
    if (!shown(row, enabled)) continue;
    switch (row.kind) {
      case QorIntLogRowKind::Number:
        qorIntLogPrintValue(out, joined(prefix, printedName(row)), reader.value(row.element(0)));
        break;
      case QorIntLogRowKind::Signed:
        qorIntLogPrintText(out, joined(prefix, printedName(row)), signedText(reader, row));
        break;
      case QorIntLogRowKind::Array:
        for (unsigned i = 0; i < row.count; ++i)
          qorIntLogPrintValue(out, joined(prefix, qorIntLogFormatIndex(printedName(row), i)),
                              reader.value(row.element(i)));
        break;
      case QorIntLogRowKind::Hex:
        qorIntLogPrintText(out, joined(prefix, printedName(row)),
                           qorIntLogHexText(window.getBuffer() + row.offset, row.length));
        break;
    }
  }
}

void qorIntLogFillRows(std::vector<_QorDataItem>& items, const QorBuffer& window, QorIntLogRows rows,
                       bool enabled, std::string_view prefix) {
  QorBufRecord reader = readerOf(window);
  for (const QorIntLogRow& row : rows) {
    if (!shown(row, enabled)) continue;
    switch (row.kind) {
      case QorIntLogRowKind::Number: {
        QorBufField view = reader.field(row.element(0), std::string());
        items.emplace_back(joined(prefix, row.name), &view, row.itemFlags);
        break;
      }
      case QorIntLogRowKind::Signed:
        items.emplace_back(joined(prefix, row.name), signedText(reader, row));
        break;
      case QorIntLogRowKind::Array:
        for (unsigned i = 0; i < row.count; ++i) {
          QorBufField view = reader.field(row.element(i), std::string());
          items.emplace_back(joined(prefix, qorIntLogFormatIndex(row.name, i)), &view, row.itemFlags);
        }
        break;
      case QorIntLogRowKind::Hex:
        items.emplace_back(joined(prefix, row.name), qorIntLogHexText(window.getBuffer() + row.offset, row.length));
        break;
    }
  }
}

}  // namespace DezozuDevlib
