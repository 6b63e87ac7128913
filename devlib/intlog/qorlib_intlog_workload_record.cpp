// Workload records, for both transports.
#include "devlib/intlog/qorlib_intlog_workload_record.h"

#include "devlib/intlog/qorlib_intlog_rows.h"
#include "osl/osl_file.h"

namespace DezozuDevlib {

namespace {

// Holds the same name, offset and width as the catalogue's first row, so getLogNumber needs no
// lookup; the two must change together.
constexpr QorIntLogRow kLogNumber = {"Log Number", 0, 4};

// The first byte of record index in its sector; past 4 GiB the window
// cannot fit, and ~0 makes the window refuse it.
unsigned recordOffset(unsigned char index, unsigned short size) {
  // Record 2 of 288 bytes starts at 16 + 2 x 288 = 592.
  uint64_t offset = kQorIntLogWorkloadFirstRecord + uint64_t(index) * size;
  return offset > ~0u ? ~0u : unsigned(offset);
}

// The result points into the table behind rows, so that table must outlive the record. RQ43
// layouts have no array row and give null.
const QorIntLogRow* headsOf(QorIntLogRows rows) {
  for (const QorIntLogRow& row : rows)
    if (row.kind == QorIntLogRowKind::Array) return &row;
  return nullptr;
}

}  // namespace

template <class Base>
QorIntLogWorkloadRecord<Base>::QorIntLogWorkloadRecord(QorBuffer& parent, unsigned char index, unsigned sector,
                                                       unsigned short size, const QorIntLogWorkloadLayout& layout,
                                                       unsigned char flag)
    : QorSubBuffer(parent, recordOffset(index, size), size),
      layout_(layout),
      heads_(headsOf(layout.rows)),
      index_(index),
      sector_(sector),
      flag_(flag) {
  // Checked once here, against the furthest byte of the layout; the reading methods below do not
  // compare the layout with the record size again.
  qorIntLogRequireLength(*this, qorIntLogReach(layout_.rows), Base::kStatusUnit);
}

template <class Base>
QorIntLogWorkloadRecord<Base>::~QorIntLogWorkloadRecord() = default;

template <class Base>
std::string QorIntLogWorkloadRecord<Base>::printPrefix() const {
  // to_string turns the one-byte index into digits; appended as it is, it would become a
  // character.
  return "Workload Sector [" + std::to_string(sector_) + "] Log [" + std::to_string(index_) + "] : ";
}

template <class Base>
void QorIntLogWorkloadRecord<Base>::print(void* out) {
  if (out == nullptr) return;
  osl_file_printf(static_cast<FILE*>(out), "\n");
  qorIntLogPrintRows(out, *this, layout_.rows, flag_ != 0, printPrefix());
}

template <class Base>
void QorIntLogWorkloadRecord<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  // The title goes in first with an empty value, and itemCount adds 1 for it.
  items.addItem(_QorDataItem(
      "Sector Number [" + std::to_string(sector_) + "] Log Number [" + std::to_string(index_) + "]", ""));
  qorIntLogFillRows(items.items, *this, layout_.rows, flag_ != 0);
}

template <class Base>
size_t QorIntLogWorkloadRecord<Base>::itemCount() const {
  // Must use the same rows and flag as fillItems, or the count and the items part ways.
  return 1 + qorIntLogItemCount(layout_.rows, flag_ != 0);  // with the title
}

template <class Base>
uint64_t QorIntLogWorkloadRecord<Base>::getHeadWord(unsigned char head) const {
  // Tested before the count is read; without an array row every head gives 0, however large.
  if (heads_ == nullptr) return 0;
  if (head >= heads_->count) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  // Head 3 is read at 172 + 3 x 2 = 178.
  return qorIntLogRowValue(*this, *heads_, head);
}

template <class Base>
uint64_t QorIntLogWorkloadRecord<Base>::getLogNumber() const {
  return qorIntLogRowValue(*this, kLogNumber);
}

template <class Base>
uint64_t QorIntLogWorkloadRecord<Base>::value(std::string_view name) const {
  // The flag takes no part in the lookup, so a row that print leaves out is still found by name.
  const QorIntLogRow* row = qorIntLogFindRow(layout_.rows, name);
  if (row == nullptr || row->kind != QorIntLogRowKind::Number) qorIntLogThrow(3, Base::kStatusUnit, __LINE__);
  return qorIntLogRowValue(*this, *row);
}

// The member bodies live only in this file, so each transport base needs its instantiation here
// and the matching extern declaration in the header.
template class QorIntLogWorkloadRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogWorkloadRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlib
