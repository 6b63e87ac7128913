// Field tables laid over buffers.
#include "devlib/qorlib_layout.h"

#include <utility>

#include "osl/qor_status.h"

// Resolves table rows by name and turns them into reads, writes, views and list items over bytes
// it borrows. The throwing accessors pass through require, which settles the status code, before
// bitsOf or ascField builds the view that touches the bytes. The functions has, check and items
// report through their results instead.
#define QOR_STATUS_UNIT "qorlib_buffer"

namespace DezozuDevlib {

QorBufRecord::QorBufRecord(QorBuffer& buffer, QorLayout layout)
    : QorBufRecord(buffer.getBuffer(), buffer.getLength(), buffer.getEndianess(), layout) {}

// Null data forces the length to 0, so no valid row fits and the pointer is never followed.
QorBufRecord::QorBufRecord(unsigned char* data, unsigned length, _QorByteEndianess order, QorLayout layout)
    : data_(data), length_(data != nullptr ? length : 0), order_(order), layout_(layout) {}

const QorFieldSpec* QorBufRecord::find(std::string_view name) const {
  for (const QorFieldSpec& field : layout_)
    if (field.name == name) return &field;
  return nullptr;
}

bool QorBufRecord::has(std::string_view name) const {
  const QorFieldSpec* field = find(name);
  return field != nullptr && fits(*field);
}

// Tests bounds only: a malformed row inside the bytes passes here and throws code 3 when it is
// read.
qor_status_t QorBufRecord::check() const {
  for (const QorFieldSpec& field : layout_)
    if (!fits(field)) return QOR_LIB_STATUS(7);
  return 0;
}

const QorFieldSpec& QorBufRecord::require(const QorFieldSpec& field, QorFieldKind kind) const {
  if (usable(field, kind)) return field;
  // Kind and form are judged before bounds, so a row wrong in both ways gives code 3, not 7. The
  // cast fixes the thrown type, because a catch of qor_status_t does not convert from other
  // integer types.
  if (field.form.kind != kind || !qorFieldValid(field)) throw qor_status_t(QOR_LIB_STATUS(3));
  if (!fits(field)) throw qor_status_t(QOR_LIB_STATUS(7));
  return field;
}

const QorFieldSpec& QorBufRecord::require(std::string_view name, QorFieldKind kind) const {
  const QorFieldSpec* field = find(name);
  if (field == nullptr) throw qor_status_t(QOR_LIB_STATUS(3));
  return require(*field, kind);
}

// Checks nothing itself, so callers pass the row through require first. For example, bits 0-11 of
// a big-endian 4-byte field at offset 8 need 11 / 8 + 1 = 2 bytes, and the word starts at 8 + 4 -
// 2 = 10.
QorBufBits QorBufRecord::bitsOf(const QorFieldSpec& field) const {
  WordPlace place = placeOf(field);
  return QorBufBits(data_, place.at, field.form.lowBit, place.high, place.order);
}

uint64_t QorBufRecord::value(std::string_view name) const { return value(require(name, QorFieldKind::Number)); }

std::string QorBufRecord::text(const QorFieldSpec& field) const {
  return ascField(require(field, QorFieldKind::Ascii), std::string()).value();
}

std::string QorBufRecord::text(std::string_view name) const { return text(require(name, QorFieldKind::Ascii)); }

void QorBufRecord::setValue(std::string_view name, uint64_t value) {
  bitsOf(require(name, QorFieldKind::Number)).setValue(value);
}

void QorBufRecord::setText(std::string_view name, const std::string& text) {
  ascField(require(name, QorFieldKind::Ascii), std::string()).setValue(text);
}

QorBufField QorBufRecord::field(const QorFieldSpec& fieldSpec, std::string viewName) const {
  QorBufBits bits = bitsOf(require(fieldSpec, QorFieldKind::Number));
  return QorBufField(data_, bits.getOffset(), bits.getLowBit(), bits.getHighBit(), std::move(viewName),
                     bits.getEndianess());
}

QorBufField QorBufRecord::field(std::string_view name) const {
  const QorFieldSpec& fieldSpec = require(name, QorFieldKind::Number);
  return field(fieldSpec, std::string(fieldSpec.name));
}

QorBufAscFld QorBufRecord::ascField(const QorFieldSpec& fieldSpec, std::string viewName) const {
  require(fieldSpec, QorFieldKind::Ascii);
  // The narrowing loses nothing, since require has limited text rows to 255 bytes; they carry no
  // byte order of their own, so the record's is passed.
  return QorBufAscFld(data_, fieldSpec.offset, (unsigned char)fieldSpec.length, std::move(viewName), order_);
}

QorBufAscFld QorBufRecord::ascField(std::string_view name) const {
  const QorFieldSpec& fieldSpec = require(name, QorFieldKind::Ascii);
  return ascField(fieldSpec, std::string(fieldSpec.name));
}

qor_status_t QorBufRecord::items(std::vector<_QorDataItem>& out) const {
  qor_status_t status = 0;
  for (const QorFieldSpec& fieldSpec : layout_) {
    // A malformed row ends the listing at once, and its code 3 replaces an earlier 7; items
    // already appended stay in out.
    if (!qorFieldValid(fieldSpec)) return QOR_LIB_STATUS(3);
    if (!fits(fieldSpec)) {
      if (status == 0) status = QOR_LIB_STATUS(7);
      // Rows need not be sorted by offset, so a later one may still fit: with 10 bytes, a row
      // ending at 14 is skipped and a following one ending at 8 is listed.
      continue;
    }
    if (fieldSpec.isAscii()) {
      QorBufAscFld view = ascField(fieldSpec, std::string(fieldSpec.name));
      out.emplace_back(&view);
    } else {
      QorBufField view = field(fieldSpec, std::string(fieldSpec.name));
      out.emplace_back(&view);
    }
  }
  return status;
}

}  // namespace DezozuDevlib
