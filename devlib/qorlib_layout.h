// Byte layouts as tables of named fields.
//
// A page, log record, CDB or sector is declared once, as a constexpr table of
// QorFieldSpec rows: name, byte offset, byte length, and optionally a form
// (a bit range, ASCII text, a byte order other than the buffer's). A
// QorBufRecord lays such a table over a buffer and reads, writes and lists
// the fields by name, checking every field against the buffer's length: a
// field past the end of a short buffer is a status word, never a read or a
// write outside the bytes.
//
//   // A record of the example log: 16 bytes, little-endian.
//   constexpr QorFieldSpec kExampleRecord[] = {
//       {"Time Stamp",   0, 4},                    // name, byte offset, byte length
//       {"Event Code",   4, 2, kQorBigEndian},     // this field is big-endian
//       {"Head",         6, 1, qorBits(0, 3)},     // bits 0-3 of byte 6
//       {"Valid",        6, 1, qorBit(7)},         // one bit: listed as a bit item
//       {"Count",        7, 1},
//       {"LBA",          8, 6},                    // 48-bit number
//       {"Model",       14, 2, kQorAscii},         // text, NULs dropped, trimmed
//   };
//   static_assert(qorLayoutValid(kExampleRecord));
//   static_assert(qorLayoutSize(kExampleRecord) == 16);
//
//   QorBufRecord record(buffer, kExampleRecord);
//   if (qor_status_t status = record.check()) return status;  // all fields inside?
//   uint64_t lba = record.value("LBA");
//   record.setValue("Count", 3);
//   std::string model = record.text("Model");
//   record.items(out.items);  // one _QorDataItem per field, in table order
//
// Bit numbers count from the least significant bit of the field's whole
// word (byte length × 8 bits, in the field's byte order), so bits 0-3 of a
// big-endian 2-byte field live in its second byte. Number fields are 1 to 8
// bytes long, ASCII fields 1 to 255. value(), text(), setValue() and
// setText() throw the status word like QorBuffer::operator[] (code 7 past
// the end of the bytes, code 3 for an unknown name or a field of the other
// kind); check(), has() and items() let a decoder stay in returned
// statuses. Repeated records are laid over QorSubBuffer windows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/qorlib_ascfield.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_field.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

enum class QorFieldKind : unsigned char { Number, Ascii };
enum class QorFieldOrder : unsigned char { Buffer, Little, Big };

// How a field's bytes are read. The pieces combine with |, e.g.
// qorBits(4, 11) | kQorBigEndian.
struct QorFieldForm {
  static constexpr unsigned char kTopBit = 0xFF;  // the top bit of the field's bytes

  QorFieldKind kind = QorFieldKind::Number;
  QorFieldOrder order = QorFieldOrder::Buffer;
  unsigned char lowBit = 0;
  unsigned char highBit = kTopBit;

  constexpr bool wholeWord() const { return lowBit == 0 && highBit == kTopBit; }
};

inline constexpr QorFieldForm kQorAscii{QorFieldKind::Ascii};
inline constexpr QorFieldForm kQorLittleEndian{QorFieldKind::Number, QorFieldOrder::Little};
inline constexpr QorFieldForm kQorBigEndian{QorFieldKind::Number, QorFieldOrder::Big};
constexpr QorFieldForm qorBits(unsigned char low, unsigned char high) {
  return QorFieldForm{QorFieldKind::Number, QorFieldOrder::Buffer, low, high};
}
constexpr QorFieldForm qorBit(unsigned char bit) { return qorBits(bit, bit); }

constexpr QorFieldForm operator|(QorFieldForm a, QorFieldForm b) {
  QorFieldForm form = a;
  if (b.kind == QorFieldKind::Ascii) form.kind = QorFieldKind::Ascii;
  if (b.order != QorFieldOrder::Buffer) form.order = b.order;
  if (!b.wholeWord()) {
    form.lowBit = b.lowBit;
    form.highBit = b.highBit;
  }
  return form;
}

struct QorFieldSpec {
  std::string_view name;
  unsigned offset;  // byte offset from the start of the record
  unsigned length;  // bytes
  QorFieldForm form = {};

  constexpr bool isAscii() const { return form.kind == QorFieldKind::Ascii; }
  // The field's high bit inside its word of length bytes.
  constexpr unsigned highBit() const { return form.highBit == QorFieldForm::kTopBit ? length * 8 - 1 : form.highBit; }
  constexpr uint64_t end() const { return uint64_t(offset) + length; }
};

using QorLayout = std::span<const QorFieldSpec>;

// A row that can be laid over bytes: a name, a length for its kind (numbers
// 1-8 bytes, text 1-255) and a bit range inside the bytes (text has none).
constexpr bool qorFieldValid(const QorFieldSpec& field) {
  if (field.name.empty() || field.length == 0) return false;
  if (field.isAscii()) return field.length <= 255 && field.form.wholeWord() && field.form.order == QorFieldOrder::Buffer;
  if (field.length > 8) return false;
  return field.form.lowBit <= field.highBit() && field.highBit() < field.length * 8;
}

// Every row valid and every name used once.
constexpr bool qorLayoutValid(QorLayout layout) {
  for (size_t i = 0; i < layout.size(); ++i) {
    if (!qorFieldValid(layout[i])) return false;
    for (size_t j = 0; j < i; ++j)
      if (layout[j].name == layout[i].name) return false;
  }
  return true;
}

// The bytes the layout spans: the end of its furthest field.
constexpr unsigned qorLayoutSize(QorLayout layout) {
  uint64_t size = 0;
  for (const QorFieldSpec& field : layout) size = field.end() > size ? field.end() : size;
  return unsigned(size);
}

// A layout laid over the bytes of a buffer. Like the field views it owns
// nothing; the buffer must outlive it and keep its size.
class QorBufRecord {
 public:
  QorBufRecord(QorBuffer& buffer, QorLayout layout);
  QorBufRecord(unsigned char* data, unsigned length, _QorByteEndianess order, QorLayout layout);

  QorLayout layout() const { return layout_; }
  unsigned length() const { return length_; }
  // The row of that name, or null.
  const QorFieldSpec* find(std::string_view name) const;
  // The field exists and lies inside the bytes.
  bool has(std::string_view name) const;
  bool fits(const QorFieldSpec& field) const { return field.end() <= length_; }
  // 0 when every field lies inside the bytes; else code 7.
  qor_status_t check() const;

  uint64_t value(std::string_view name) const;
  // Inline: decoders read millions of fields this way.
  uint64_t value(const QorFieldSpec& field) const {
    const QorFieldSpec& checked = usable(field, QorFieldKind::Number) ? field : require(field, QorFieldKind::Number);
    WordPlace place = placeOf(checked);
    return qorWordBits(qorReadWord(data_ + place.at, place.bytes, place.order), checked.form.lowBit, place.high);
  }
  std::string text(std::string_view name) const;
  std::string text(const QorFieldSpec& field) const;
  void setValue(std::string_view name, uint64_t value);
  void setText(std::string_view name, const std::string& text);

  // Views of one field for code that keeps or hands on a view; the view is
  // named by the row unless a name is given.
  QorBufField field(std::string_view name) const;
  QorBufField field(const QorFieldSpec& field, std::string viewName) const;
  QorBufAscFld ascField(std::string_view name) const;
  QorBufAscFld ascField(const QorFieldSpec& field, std::string viewName) const;

  // Appends one item per field inside the bytes, in table order: a text item
  // for ASCII, a bit item for one-bit fields, else a number item. Returns
  // code 7 when fields past the end were left out, code 3 at a row that
  // cannot be laid over bytes (see qorFieldValid).
  qor_status_t items(std::vector<_QorDataItem>& out) const;

 private:
  const QorFieldSpec& require(std::string_view name, QorFieldKind kind) const;
  // The field when it is of kind, can be laid over bytes and fits them;
  // else throws code 3 or 7.
  const QorFieldSpec& require(const QorFieldSpec& field, QorFieldKind kind) const;
  bool usable(const QorFieldSpec& field, QorFieldKind kind) const {
    return field.form.kind == kind && qorFieldValid(field) && fits(field);
  }
  // Where a number field's word lies: its first byte, its length and order,
  // and the field's high bit in it. A view reads high / 8 + 1 bytes from its
  // offset; in a big-endian field the low bits sit in the last bytes, so the
  // view starts that many bytes before the field's end, in a little-endian
  // field at the field's start.
  struct WordPlace {
    unsigned at, bytes;
    unsigned char high;
    _QorByteEndianess order;
  };
  WordPlace placeOf(const QorFieldSpec& field) const {
    WordPlace place;
    place.order = orderOf(field);
    place.high = (unsigned char)field.highBit();
    place.bytes = place.high / 8u + 1u;
    place.at = place.order == QOR_LITTLE_ENDIAN ? field.offset : field.offset + field.length - place.bytes;
    return place;
  }
  QorBufBits bitsOf(const QorFieldSpec& field) const;
  _QorByteEndianess orderOf(const QorFieldSpec& field) const {
    switch (field.form.order) {
      case QorFieldOrder::Little: return QOR_LITTLE_ENDIAN;
      case QorFieldOrder::Big: return QOR_BIG_ENDIAN;
      case QorFieldOrder::Buffer: break;
    }
    return order_;
  }

  unsigned char* data_;
  unsigned length_;
  _QorByteEndianess order_;
  QorLayout layout_;
};

}  // namespace DezozuDevlib

QORDEX_API_END
