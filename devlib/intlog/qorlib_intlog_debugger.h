// The Debugger Event Log section of the internal log. Of the drive's
// debugger data it decodes one run: 18 GMA stroke degradation counters of
// 16 bits at section bytes E90h-EB3h, one record each. The section shows
// only while the container enables it. The SAS and SATA sections are one
// template over the transport's section base.
#pragma once

#include <array>
#include <memory>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

namespace DezozuDevlib {

inline constexpr QorIntLogRow kQorIntLogGmaStrokeRows[] = {
    {"GMA Stroke Degradation", 0, 2},
};
static_assert(qorIntLogRowsValid(kQorIntLogGmaStrokeRows));

inline constexpr QorIntLogRecordTable kQorIntLogGmaStrokeRecord = {
    "GMA Stroke Degradation Log Number [%u]", "", 0xE90, 2, kQorIntLogGmaStrokeRows};

// Counter index (0-17) of the debugger section: a title of its own, then
// its value.
template <class Base>
class QorIntLogGmaStrokeRecord : public QorIntLogTableRecord<Base> {
 public:
  QorIntLogGmaStrokeRecord(QorBuffer* parent, unsigned index)
      : QorIntLogTableRecord<Base>(parent, index, kQorIntLogGmaStrokeRecord, true) {}
  QorIntLogGmaStrokeRecord(QorBuffer& parent, unsigned index)
      : QorIntLogTableRecord<Base>(parent, index, kQorIntLogGmaStrokeRecord, true) {}
};

template <class Base>
class QorIntLogDebuggerEventLog : public Base {
 public:
  using Record = QorIntLogGmaStrokeRecord<Base>;
  static constexpr unsigned kRecordCount = 18;
  // The bytes the counters need: the section must reach past the last one.
  static constexpr unsigned kLength = 0xE90 + 2 * kRecordCount;

  // The section at offset of parent; enable 0 silences it. Throws code 7
  // when the window does not fit the parent or is shorter than kLength,
  // code 8 when a record cannot be allocated.
  QorIntLogDebuggerEventLog(QorBuffer* parent, unsigned offset, unsigned length, unsigned char enable);
  QorIntLogDebuggerEventLog(QorBuffer& parent, unsigned offset, unsigned length, unsigned char enable);
  ~QorIntLogDebuggerEventLog() override;

  // While enabled: "Debugger Event Log", then counters 0 to 17.
  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;

  bool isEnabled() const { return enable_ != 0; }

 private:
  std::array<std::unique_ptr<Record>, kRecordCount> records_;
  unsigned char enable_;
};

extern template class QorIntLogDebuggerEventLog<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogDebuggerEventLog<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalGMAStrokeDegradation = QorIntLogGmaStrokeRecord<QorScsiInternalDataRQ44>;
using QorScsiInternalDebuggerEventLog = QorIntLogDebuggerEventLog<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1GMAStrokeDegradation = QorIntLogGmaStrokeRecord<QorAtaArea1DataRQ44>;
using QorAtaArea1DebuggerEventLog = QorIntLogDebuggerEventLog<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib
