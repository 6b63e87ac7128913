// Print and item conventions of the internal log's sections and records.
#include "devlib/intlog/qorlib_intlog_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>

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

// Writes both value line forms, "    %-100s: " and the value text. Each
// line is put together in one buffer, which a walker reuses for all its
// rows, and written in one piece: a log of thousands of records prints over
// a million of these lines, and a formatted write with a field width, or a
// fresh string per line, costs more than decoding the value.
class LineWriter {
 public:
  explicit LineWriter(void* out) : out_(static_cast<FILE*>(out)) { line_.reserve(256); }

  // The label is prefix and then name, with the indexes given (none, one,
  // or a matrix's two) in place of the name's "%u"s, first to last.
  void write(std::string_view prefix, std::string_view name, std::string_view value,
             std::initializer_list<unsigned> indexes = {}) {
    constexpr size_t kNameWidth = 100;
    line_.assign(4, ' ');
    line_.append(prefix);
    for (unsigned index : indexes) {
      size_t at = name.find("%u");
      if (at == std::string_view::npos) break;
      line_.append(name.substr(0, at));
      char digits[12];
      auto [end, error] = std::to_chars(digits, digits + sizeof digits, index);
      (void)error;  // 10 digits at the most
      line_.append(digits, size_t(end - digits));
      name.remove_prefix(at + 2);
    }
    line_.append(name);
    size_t label = line_.size() - 4;
    if (label < kNameWidth) line_.append(kNameWidth - label, ' ');
    line_.append(": ").append(value).append(1, '\n');
    osl_file_write(line_.data(), 1, line_.size(), out_);
  }

  void write(std::string_view prefix, std::string_view name, uint64_t value,
             std::initializer_list<unsigned> indexes = {}) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;  // 20 digits at the most
    write(prefix, name, std::string_view(digits, size_t(end - digits)), indexes);
  }

 private:
  FILE* out_;
  std::string line_;
};

}  // namespace

void qorIntLogPrintTitle(void* out, std::string_view title) {
  if (out == nullptr) return;
  std::string text(title);
  osl_file_printf(static_cast<FILE*>(out), "\n\n    %s\n\n", text.c_str());
}

void qorIntLogPrintValue(void* out, std::string_view name, uint64_t value) {
  if (out == nullptr) return;
  LineWriter(out).write({}, name, value);
}

void qorIntLogPrintText(void* out, std::string_view name, std::string_view text) {
  if (out == nullptr) return;
  LineWriter(out).write({}, name, text);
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
  LineWriter line(out);
  for (const QorIntLogRow& row : rows) {
    if (!shown(row, enabled)) continue;
    switch (row.kind) {
      case QorIntLogRowKind::Number:
        line.write(prefix, printedName(row), reader.value(row.element(0)));
        break;
      case QorIntLogRowKind::Signed:
        line.write(prefix, printedName(row), signedText(reader, row));
        break;
      case QorIntLogRowKind::Array:
        for (unsigned i = 0; i < row.count; ++i) line.write(prefix, printedName(row), reader.value(row.element(i)), {i});
        break;
      case QorIntLogRowKind::Matrix:
        for (unsigned r = 0, i = 0; r < row.count; ++r)
          for (unsigned c = 0; c < row.columns; ++c, ++i)
            line.write(prefix, printedName(row), reader.value(row.element(i)), {r, c});
        break;
      case QorIntLogRowKind::Hex:
        line.write(prefix, printedName(row), qorIntLogHexText(window.getBuffer() + row.offset, row.length));
        break;
    }
  }
}

size_t qorIntLogItemCount(QorIntLogRows rows, bool enabled) {
  size_t count = 0;
  for (const QorIntLogRow& row : rows)
    if (shown(row, enabled)) count += row.elements();
  return count;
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
      case QorIntLogRowKind::Matrix:
        for (unsigned r = 0, i = 0; r < row.count; ++r) {
          std::string rowName = joined(prefix, qorIntLogFormatIndex(row.name, r));
          for (unsigned c = 0; c < row.columns; ++c, ++i) {
            QorBufField view = reader.field(row.element(i), std::string());
            items.emplace_back(qorIntLogFormatIndex(rowName, c), &view, row.itemFlags);
          }
        }
        break;
      case QorIntLogRowKind::Hex:
        items.emplace_back(joined(prefix, row.name), qorIntLogHexText(window.getBuffer() + row.offset, row.length));
        break;
    }
  }
}

}  // namespace DezozuDevlib
