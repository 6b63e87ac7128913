// The Time Line Management Data of the internal log: a ring of 31 entries,
// each with a 6-bit event identifier, and the count of entries the drive
// has registered. The section shows the three most recent entries, the
// ring slots just below the one the count points at (count mod 31), newest
// first, and fewer while fewer than three are registered. No container
// places it; a creator gives it an offset and a length (at least 3,984
// bytes), and on SATA the enable flag, which silences it entirely while
// clear. The diagnostics collect every item named "Time Line Management
// Data Log [n] : ".
#pragma once

#include <cstdint>
#include <vector>

#include "devlib/intlog/qorlib_intlog_dispatch.h"
#include "devlib/intlog/qorlib_intlog_rows.h"
#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr std::string_view kQorTimeLineCount = "Cumulative number of registered logs";
inline constexpr std::string_view kQorTimeLineEventId = "EventID";
inline constexpr std::string_view kQorTimeLineLabel = "Time Line Management Data Log [%u] : ";

inline constexpr QorIntLogRow kQorIntLogTimeLineRows[] = {{kQorTimeLineCount, 8, 4}};
inline constexpr QorIntLogRow kQorIntLogTimeLineEntryRows[] = {{kQorTimeLineEventId, 4, 1, qorBits(0, 5)}};

inline constexpr unsigned kQorIntLogTimeLineSlots = 31;
inline constexpr QorIntLogRecordTable kQorIntLogTimeLineEntry = {"", "", 16, 128, kQorIntLogTimeLineEntryRows};
inline constexpr QorIntLogRecordGroup kQorIntLogTimeLineGroup[] = {{&kQorIntLogTimeLineEntry, kQorIntLogTimeLineSlots}};

inline constexpr QorIntLogTable kQorIntLogTimeLine = {"Time Line Management Data", "Time Line Management Data",
                                                      kQorIntLogTimeLineRows, kQorIntLogTimeLineGroup, true};
static_assert(qorIntLogTableValid(kQorIntLogTimeLine) && qorIntLogTableReach(kQorIntLogTimeLine) == 3984);

// Throws code 7 when the window does not fit the parent or is shorter than
// 3,984 bytes, code 8 when an entry cannot be allocated.
template <class Base>
class QorIntLogTimeLineManagementData : public QorIntLogTableSection<Base> {
 public:
  // SAS: always shown.
  QorIntLogTimeLineManagementData(QorBuffer* parent, unsigned offset, unsigned length)
    requires(!kQorIntLogSata<Base>)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogTimeLine) {}
  QorIntLogTimeLineManagementData(QorBuffer& parent, unsigned offset, unsigned length)
    requires(!kQorIntLogSata<Base>)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogTimeLine) {}
  // SATA: shown while enable is set.
  QorIntLogTimeLineManagementData(QorBuffer* parent, unsigned offset, unsigned length, bool enable)
    requires(kQorIntLogSata<Base>)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogTimeLine, enable) {}
  QorIntLogTimeLineManagementData(QorBuffer& parent, unsigned offset, unsigned length, bool enable)
    requires(kQorIntLogSata<Base>)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogTimeLine, enable) {}

  // The title, then "Time Line Management Data Log [n] : " and the event id
  // of each shown slot n.
  void print(void* out) override {
    if (out == nullptr || !this->isShown()) return;
    qorIntLogPrintTitle(out, kQorIntLogTimeLine.printTitle);
    for (unsigned slot : shownSlots())
      qorIntLogPrintValue(out, qorIntLogFormatIndex(kQorTimeLineLabel, slot), getEventId(slot));
  }
  void fillItems(QorDevGenData<_QorDataItem>& items) override {
    if (!this->isShown()) return;
    items.addItem(_QorDataItem(std::string(kQorIntLogTimeLine.itemTitle), ""));
    for (unsigned slot : shownSlots())
      items.addItem(_QorDataItem(qorIntLogFormatIndex(kQorTimeLineLabel, slot), getEventId(slot)));
  }

  uint64_t getRegisteredCount() const { return this->value(kQorTimeLineCount); }
  // The event id of ring slot slot; code 7 for 31 or more.
  uint64_t getEventId(unsigned slot) const { return this->record(0, slot).value(kQorTimeLineEventId); }

  // The slots shown, newest first: the three below count mod 31 (modulo
  // 31), or as many as are registered while fewer than three are.
  std::vector<unsigned> shownSlots() const {
    const uint64_t count = getRegisteredCount();
    const unsigned ring = unsigned(count % kQorIntLogTimeLineSlots);
    const unsigned shown = count < 3 ? unsigned(count) : 3;
    std::vector<unsigned> slots;
    for (unsigned back = 1; back <= shown; ++back)
      slots.push_back((ring + kQorIntLogTimeLineSlots - back) % kQorIntLogTimeLineSlots);
    return slots;
  }
};

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalTimeLineManagementData = QorIntLogTimeLineManagementData<QorScsiInternalDataRQ44>;
using QorScsiInternalTimeLineManagementDataLog = QorIntLogTableRecord<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1TimeLineManagementData = QorIntLogTimeLineManagementData<QorAtaArea1DataRQ44>;
using QorAtaArea1TimeLineManagementDataLog = QorIntLogTableRecord<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
