// The Debugger Event Log section, for both transports.
#include "devlib/intlog/qorlib_intlog_debugger.h"

#include <new>

#include "devlib/intlog/qorlib_intlog_rows.h"

namespace DezozuDevlib {

// Makes one record per index at construction and passes printing and item output on to them,
// provided the enable byte is nonzero. Both constructors meet in the pointer one, and the records
// take this section, not the outer buffer, as their parent. Explicit instantiations at the end
// supply the code for the two transports.
template <class Base>
QorIntLogDebuggerEventLog<Base>::QorIntLogDebuggerEventLog(QorBuffer* parent, unsigned offset, unsigned length,
                                                           unsigned char enable)
    : Base(parent, offset, length), enable_(enable) {
  // Comes before the records are made, because they are built over this section's bytes.
  qorIntLogRequireLength(*this, kLength, Base::kStatusUnit);
  qorIntLogMakeRecords(records_, Base::kStatusUnit,
                       [this](unsigned index) { return new (std::nothrow) Record(this, index); });
}

template <class Base>
QorIntLogDebuggerEventLog<Base>::QorIntLogDebuggerEventLog(QorBuffer& parent, unsigned offset, unsigned length,
                                                           unsigned char enable)
    : QorIntLogDebuggerEventLog(&parent, offset, length, enable) {}

template <class Base>
QorIntLogDebuggerEventLog<Base>::~QorIntLogDebuggerEventLog() = default;

template <class Base>
void QorIntLogDebuggerEventLog<Base>::print(void* out) {
  // A zero flag suppresses the title as well as the records.
  if (out == nullptr || enable_ == 0) return;
  qorIntLogPrintTitle(out, "Debugger Event Log");
  for (auto& record : records_) record->print(out);
}

template <class Base>
void QorIntLogDebuggerEventLog<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  // The same flag hides the items, the empty-valued title item included.
  if (enable_ == 0) return;
  items.addItem(_QorDataItem("Debugger Event Log", ""));
  for (auto& record : records_) record->fillItems(items);
}

template class QorIntLogDebuggerEventLog<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogDebuggerEventLog<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlib
