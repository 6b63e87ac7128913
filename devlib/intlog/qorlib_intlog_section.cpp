// Section bases of the internal log and the table-driven sections and
// records, for both transports.
#include "devlib/intlog/qorlib_intlog_section.h"

#include <string>

#include "devlib/intlog/qorlib_intlog_rows.h"
#include "osl/osl_file.h"

namespace DezozuDevlib {

namespace {

// Implements windows onto a log whose layout is given by tables of rows and records, so that one
// body of code serves both transports. A section checks on construction that its window covers
// what its table reaches, then builds its records as windows onto itself; the later reads rely on
// those checks. Printing and item filling go through the title, the rows and then the records in
// table order, while value and element look up a row by name and read the bytes at that moment.
// Failures leave as thrown status words that carry the transport's unit name.
constexpr QorIntLogRow kDataLogCategory = {"Data log category", 0, 4};
static_assert(qorIntLogRowValid(kDataLogCategory));

// The first byte of record index in its parent; code 7 past 4 GiB.
unsigned recordOffset(const QorIntLogRecordTable& table, unsigned index, const char* unit) {
  // Widening index before the multiplication keeps the product from wrapping at 32 bits. With
  // first 0x20 and stride 0x40, record 3 starts at 0x20 + 3 * 0x40 = 0xE0.
  uint64_t offset = table.first + uint64_t(index) * table.stride;
  if (offset > ~0u) qorIntLogThrow(7, unit, __LINE__);
  return unsigned(offset);
}

}  // namespace

void qorIntLogThrow(unsigned short code, const char* unit, unsigned line) {
  // The thrown object is a qor_status_t by value, so callers must catch that type.
  throw qor_status_t(_qor_qorlib_status(code, unit, line));
}

// Lets a pointer constructor test for null while it delegates, before the reference form builds
// any base or member.
QorBuffer& qorIntLogParentOf(QorBuffer* parent, const char* unit) {
  if (parent == nullptr) qorIntLogThrow(2, unit, __LINE__);
  return *parent;
}

void qorIntLogRequireLength(const QorBuffer& window, unsigned need, const char* unit) {
  if (window.getLength() < need) qorIntLogThrow(7, unit, __LINE__);
}

// Only the pointer to unit is kept, so the text must outlive the section; the transport bases pass
// a static array.
QorIntLogSection::QorIntLogSection(QorBuffer* parent, unsigned offset, unsigned length, const char* unit)
    : QorSubBuffer(parent, offset, length), unit_(unit) {}

QorIntLogSection::QorIntLogSection(QorBuffer& parent, unsigned offset, unsigned length, const char* unit)
    : QorSubBuffer(parent, offset, length), unit_(unit) {}

QorIntLogSection::~QorIntLogSection() = default;

void QorIntLogSection::print(void*) {}

void QorIntLogSection::fillItems(QorDevGenData<_QorDataItem>&) {}

uint64_t QorIntLogSection::getDataLogCategory() const {
  // The base constructor accepts windows shorter than this field, even empty ones, so the length
  // has to be tested on each call.
  qorIntLogRequireLength(*this, qorIntLogReach({&kDataLogCategory, 1}), unit_);
  return qorIntLogRowValue(*this, kDataLogCategory);
}

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {

// The SAS and SATA bases differ only in the unit name their status words carry.
QorScsiInternalDataRQ44::QorScsiInternalDataRQ44(QorBuffer* parent, unsigned offset, unsigned length)
    : QorIntLogSection(parent, offset, length, kStatusUnit) {}
QorScsiInternalDataRQ44::QorScsiInternalDataRQ44(QorBuffer& parent, unsigned offset, unsigned length)
    : QorIntLogSection(parent, offset, length, kStatusUnit) {}

}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

QorAtaArea1DataRQ44::QorAtaArea1DataRQ44(QorBuffer* parent, unsigned offset, unsigned length)
    : QorIntLogSection(parent, offset, length, kStatusUnit) {}
QorAtaArea1DataRQ44::QorAtaArea1DataRQ44(QorBuffer& parent, unsigned offset, unsigned length)
    : QorIntLogSection(parent, offset, length, kStatusUnit) {}

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

// Table sections.

template <class Base>
QorIntLogTableSection<Base>::QorIntLogTableSection(QorBuffer* parent, unsigned offset, unsigned length,
                                                   const QorIntLogTable& table, bool enabled)
    : QorIntLogTableSection(qorIntLogParentOf(parent, Base::kStatusUnit), offset, length, table, enabled) {}

template <class Base>
QorIntLogTableSection<Base>::QorIntLogTableSection(QorBuffer& parent, unsigned offset, unsigned length,
                                                   const QorIntLogTable& table, bool enabled)
    : Base(parent, offset, length), table_(table), enabled_(enabled) {
  // Runs before any record is made, and spares the row reads in print, fillItems, value and
  // element a length check of their own.
  qorIntLogRequireLength(*this, qorIntLogTableReach(table_), Base::kStatusUnit);
  for (const QorIntLogRecordGroup& group : table_.records)
    qorIntLogMakeRecords(records_, group.count, Base::kStatusUnit, [&](unsigned index) {
      // The nothrow form returns null when memory runs out, which qorIntLogMakeRecords turns into
      // code 8. With this section as parent, record offsets count from the section's first byte,
      // not the container's.
      return new (std::nothrow) QorIntLogTableRecord<Base>(this, index, *group.table, enabled_);
    });
}

template <class Base>
void QorIntLogTableSection<Base>::print(void* out) {
  // A disabled section whose table has flagSilences set prints nothing at all, not even its title
  // or records.
  if (out == nullptr || !isShown()) return;
  qorIntLogPrintTitle(out, table_.printTitle);
  qorIntLogPrintRows(out, *this, table_.rows, enabled_);
  for (auto& record : records_) record->print(out);
}

template <class Base>
void QorIntLogTableSection<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  if (!isShown()) return;
  // The title travels as an item with an empty value, ahead of the items it heads.
  items.addItem(_QorDataItem(QorItemText::fixed(table_.itemTitle), QorItemText()));
  qorIntLogFillRows(items.items, *this, table_.rows, enabled_);
  for (auto& record : records_) record->fillItems(items);
}

template <class Base>
QorIntLogTableRecord<Base>& QorIntLogTableSection<Base>::record(unsigned group, unsigned index) const {
  if (group >= table_.records.size() || index >= table_.records[group].count)
    qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  // The records of all groups lie in one vector, group after group. With groups of 3 and 5
  // records, record 2 of group 1 is element 3 + 2 = 5.
  size_t first = 0;
  for (unsigned g = 0; g < group; ++g) first += table_.records[g].count;
  return *records_[first + index];
}

template <class Base>
uint64_t QorIntLogTableSection<Base>::value(std::string_view name) const {
  const QorIntLogRow* row = qorIntLogFindRow(table_.rows, name);
  // A name that exists but belongs to an array or matrix also gives code 3; those are read through
  // element.
  if (row == nullptr || row->kind != QorIntLogRowKind::Number) qorIntLogThrow(3, Base::kStatusUnit, __LINE__);
  return qorIntLogRowValue(*this, *row);
}

template <class Base>
uint64_t QorIntLogTableSection<Base>::element(std::string_view pattern, unsigned index) const {
  const QorIntLogRow* row = qorIntLogFindRow(table_.rows, pattern);
  if (row == nullptr || row->kind != QorIntLogRowKind::Array) qorIntLogThrow(3, Base::kStatusUnit, __LINE__);
  if (index >= row->count) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return qorIntLogRowValue(*this, *row, index);
}

template <class Base>
uint64_t QorIntLogTableSection<Base>::element(std::string_view pattern, unsigned row, unsigned column) const {
  const QorIntLogRow* matrix = qorIntLogFindRow(table_.rows, pattern);
  if (matrix == nullptr || matrix->kind != QorIntLogRowKind::Matrix) qorIntLogThrow(3, Base::kStatusUnit, __LINE__);
  // Both bounds are tested separately, because a column that is too large could still give an
  // index inside the matrix, namely an element of a later row.
  if (row >= matrix->count || column >= matrix->columns) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  // Elements are numbered row by row: with 4 columns, row 2 and column 1 give 2 * 4 + 1 = 9.
  return qorIntLogRowValue(*this, *matrix, row * matrix->columns + column);
}

// Table records.

template <class Base>
QorIntLogTableRecord<Base>::QorIntLogTableRecord(QorBuffer* parent, unsigned index,
                                                 const QorIntLogRecordTable& table, bool enabled)
    : QorIntLogTableRecord(qorIntLogParentOf(parent, Base::kStatusUnit), index, table, enabled) {}

template <class Base>
QorIntLogTableRecord<Base>::QorIntLogTableRecord(QorBuffer& parent, unsigned index,
                                                 const QorIntLogRecordTable& table, bool enabled)
    : QorSubBuffer(parent, recordOffset(table, index, Base::kStatusUnit), table.stride),
      table_(table),
      index_(index),
      enabled_(enabled) {
  // The window is exactly one stride long, so this refuses a table whose rows would run into the
  // next record.
  qorIntLogRequireLength(*this, qorIntLogReach(table_.rows), Base::kStatusUnit);
}

template <class Base>
void QorIntLogTableRecord<Base>::print(void* out) {
  if (out == nullptr) return;
  // The blank line depends on spacedTitle alone, so it appears even for a record without a title.
  if (table_.spacedTitle) osl_file_printf(static_cast<FILE*>(out), "\n");
  if (!table_.titlePattern.empty()) qorIntLogPrintTitle(out, qorIntLogFormatIndex(table_.titlePattern, index_));
  // Passing enabled_ hides only rows marked for it; silencing a whole record is left to the
  // section, which then never calls this.
  qorIntLogPrintRows(out, *this, table_.rows, enabled_, qorIntLogFormatIndex(table_.prefixPattern, index_));
}

template <class Base>
void QorIntLogTableRecord<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  if (!table_.titlePattern.empty())
    items.addItem(_QorDataItem(qorIntLogFormatIndex(table_.titlePattern, index_), ""));
  // Item names take their prefix from itemPrefix(), whereas print uses prefixPattern, so a change
  // to one form of output should be checked against the other.
  qorIntLogFillRows(items.items, *this, table_.rows, enabled_, qorIntLogFormatIndex(table_.itemPrefix(), index_));
}

template <class Base>
uint64_t QorIntLogTableRecord<Base>::value(std::string_view name) const {
  const QorIntLogRow* row = qorIntLogFindRow(table_.rows, name);
  if (row == nullptr || row->kind != QorIntLogRowKind::Number) qorIntLogThrow(3, Base::kStatusUnit, __LINE__);
  return qorIntLogRowValue(*this, *row);
}

// The member bodies are visible only in this source file and the header declares these four
// instances extern, so a further section base needs its own instantiations here or its users will
// not link.
template class QorIntLogTableSection<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogTableSection<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
template class QorIntLogTableRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogTableRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlib
