// Print and item conventions of the internal log's sections and records.
#include "devlib/intlog/qorlib_intlog_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "devlib/qorlib_layout.h"
#include "osl/osl_file.h"

namespace DezozuDevlib {

namespace {

bool shown(const QorIntLogRow& row, bool enabled) {
  return enabled || row.show != QorIntLogShow::WhenEnabled;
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

// The name of a line or an item: prefix, then name with the indexes given
// (none, one, or a matrix's two) in place of its "%u"s, first to last, put
// together in place: a decoded log names millions of lines and items this
// way. The tables' names and prefixes are far shorter than the buffer; a
// longer label would be cut.
class Label {
 public:
  Label(std::string_view prefix, std::string_view name, std::initializer_list<unsigned> indexes = {}) {
    append(prefix);
    for (unsigned index : indexes) {
      size_t at = name.find("%u");
      if (at == std::string_view::npos) break;
      append(name.substr(0, at));
      char digits[12];
      auto [end, error] = std::to_chars(digits, digits + sizeof digits, index);
      (void)error;  // 10 digits at the most
      append(std::string_view(digits, size_t(end - digits)));
      name.remove_prefix(at + 2);
    }
    append(name);
  }
  std::string_view view() const { return std::string_view(text_, size_); }

 private:
  void append(std::string_view part) {
    size_t count = std::min(part.size(), sizeof text_ - size_);
    if (count == 0) return;  // an empty view may have no bytes at all
    std::memcpy(text_ + size_, part.data(), count);
    size_ += count;
  }

  char text_[512];
  size_t size_ = 0;
};

// Writes both value line forms, "    %-100s: " and the value text. Lines are
// put together in one buffer and written in pieces of many lines: a log of
// thousands of records prints over a million of these lines, and a
// formatted write with a field width, or a write per line, costs more than
// decoding the value.
class LineWriter {
 public:
  // capacity: the bytes gathered before they are written.
  LineWriter(void* out, size_t capacity) : out_(static_cast<FILE*>(out)), capacity_(capacity) {}
  ~LineWriter() { flush(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void write(const Label& label, std::string_view value) {
    constexpr size_t kNameWidth = 100;
    std::string_view name = label.view();
    size_t padding = name.size() < kNameWidth ? kNameWidth - name.size() : 0;
    size_t length = 4 + name.size() + padding + 2 + value.size() + 1;
    if (used_ + length > capacity_) flush();
    if (buffer_ == nullptr || length > capacity_) {
      capacity_ = std::max(capacity_, length);
      buffer_.reset(new char[capacity_]);
    }
    char* at = buffer_.get() + used_;
    std::memset(at, ' ', 4);
    std::memcpy(at + 4, name.data(), name.size());
    std::memset(at + 4 + name.size(), ' ', padding);
    at += 4 + name.size() + padding;
    at[0] = ':';
    at[1] = ' ';
    std::memcpy(at + 2, value.data(), value.size());
    at[2 + value.size()] = '\n';
    used_ += length;
  }

  void write(const Label& label, uint64_t value) {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;  // 20 digits at the most
    write(label, std::string_view(digits, size_t(end - digits)));
  }

 private:
  void flush() {
    if (used_ != 0) osl_file_write(buffer_.get(), 1, used_, out_);
    used_ = 0;
  }

  FILE* out_;
  size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// One line, or the many lines of a walker over rows.
constexpr size_t kOneLine = 256;
constexpr size_t kManyLines = 65536;

}  // namespace

void qorIntLogPrintTitle(void* out, std::string_view title) {
  if (out == nullptr) return;
  std::string text(title);
  osl_file_printf(static_cast<FILE*>(out), "\n\n    %s\n\n", text.c_str());
}

void qorIntLogPrintValue(void* out, std::string_view name, uint64_t value) {
  if (out == nullptr) return;
  LineWriter(out, kOneLine).write(Label({}, name), value);
}

void qorIntLogPrintText(void* out, std::string_view name, std::string_view text) {
  if (out == nullptr) return;
  LineWriter(out, kOneLine).write(Label({}, name), text);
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
  LineWriter line(out, kManyLines);
  for (const QorIntLogRow& row : rows) {
    if (!shown(row, enabled)) continue;
    switch (row.kind) {
      case QorIntLogRowKind::Number:
        line.write(Label(prefix, printedName(row)), reader.value(row.element(0)));
        break;
      case QorIntLogRowKind::Signed:
        line.write(Label(prefix, printedName(row)), signedText(reader, row));
        break;
      case QorIntLogRowKind::Array:
        for (unsigned i = 0; i < row.count; ++i)
          line.write(Label(prefix, printedName(row), {i}), reader.value(row.element(i)));
        break;
      case QorIntLogRowKind::Matrix:
        for (unsigned r = 0, i = 0; r < row.count; ++r)
          for (unsigned c = 0; c < row.columns; ++c, ++i)
            line.write(Label(prefix, printedName(row), {r, c}), reader.value(row.element(i)));
        break;
      case QorIntLogRowKind::Hex:
        line.write(Label(prefix, printedName(row)), qorIntLogHexText(window.getBuffer() + row.offset, row.length));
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
  // Without a prefix an item borrows its row's name; names made here are
  // copied into the item.
  auto nameOf = [&](std::string_view name) {
    return prefix.empty() ? QorItemText::fixed(name) : QorItemText(Label(prefix, name).view());
  };
  auto number = [&](QorItemText name, const QorFieldSpec& field, unsigned char flags) {
    _QorDataItem& item = items.emplace_back(std::move(name), reader.value(field), 0, flags);
    if (field.form.lowBit == field.highBit()) item.kind = QOR_ITEM_BIT;
  };
  // A holder filled section after section grows by doubling, as a vector
  // does.
  qorReserveItems(items, qorIntLogItemCount(rows, enabled), 2 * items.capacity());
  for (const QorIntLogRow& row : rows) {
    if (!shown(row, enabled)) continue;
    switch (row.kind) {
      case QorIntLogRowKind::Number:
        number(nameOf(row.name), row.element(0), row.itemFlags);
        break;
      case QorIntLogRowKind::Signed:
        items.emplace_back(nameOf(row.name), QorItemText(signedText(reader, row)));
        break;
      case QorIntLogRowKind::Array:
        for (unsigned i = 0; i < row.count; ++i) {
          QorItemText name = row.elementNames != nullptr ? nameOf(row.elementNames[i])
                                                         : QorItemText(Label(prefix, row.name, {i}).view());
          number(std::move(name), row.element(i), row.itemFlags);
        }
        break;
      case QorIntLogRowKind::Matrix:
        for (unsigned r = 0, i = 0; r < row.count; ++r)
          for (unsigned c = 0; c < row.columns; ++c, ++i)
            number(QorItemText(Label(prefix, row.name, {r, c}).view()), row.element(i), row.itemFlags);
        break;
      case QorIntLogRowKind::Hex:
        items.emplace_back(nameOf(row.name), QorItemText(qorIntLogHexText(window.getBuffer() + row.offset, row.length)));
        break;
    }
  }
}

}  // namespace DezozuDevlib
