// The BMS Event Log of the internal log: the background media scan's log
// kept on the SA, 16 History Log records of an unrecovered-error count and
// 2048 Result Parameter records, each an event's power-on time, sense key,
// ASC, ASCQ, head and cylinder. No container places it; a creator gives it
// an offset and a length (at least 53,248 bytes), and on SATA the enable
// flag, which silences it entirely while clear.
//
// The diagnostics read its items by position after the title item (the
// History Log items first, then groups of six), so the rows stand in this
// order, ASCQ before ASC.
#pragma once

#include "devlib/intlog/qorlib_intlog_dispatch.h"
#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr QorIntLogRow kQorIntLogBmsHistoryRows[] = {
    {"Un-recovered Error Count", 34, 2},
};

// The sense key is the low nibble of byte 7; the cylinder 24 bits.
inline constexpr QorIntLogRow kQorIntLogBmsResultRows[] = {
    {"Accumulated power on sec", 0, 4},
    {"ASCQ", 5, 1},
    {"ASC", 6, 1},
    {"Sense Key", 7, 1, qorBits(0, 3)},
    {"Head", 12, 1},
    {"Cylinder", 13, 3},
};

inline constexpr unsigned kQorIntLogBmsHistoryLogs = 16;
inline constexpr unsigned kQorIntLogBmsResults = 2048;
inline constexpr QorIntLogRecordTable kQorIntLogBmsHistory = {"", "BMS Event Log on SA- History Log [%u] : ", 1024, 192,
                                                              kQorIntLogBmsHistoryRows};
inline constexpr QorIntLogRecordTable kQorIntLogBmsResult = {"", "BMS Event Log on SA- Result Parameter [%u] : ", 4096,
                                                             24, kQorIntLogBmsResultRows};
inline constexpr QorIntLogRecordGroup kQorIntLogBmsGroups[] = {{&kQorIntLogBmsHistory, kQorIntLogBmsHistoryLogs},
                                                              {&kQorIntLogBmsResult, kQorIntLogBmsResults}};

inline constexpr QorIntLogTable kQorIntLogBms = {"BMS Event Log", "BMS Event Log", {}, kQorIntLogBmsGroups, true};
static_assert(qorIntLogTableValid(kQorIntLogBms) && qorIntLogTableReach(kQorIntLogBms) == 53248);

// Throws code 7 when the window does not fit the parent or is shorter than
// 53,248 bytes, code 8 when a record cannot be allocated.
template <class Base>
class QorIntLogBmsEventLogs : public QorIntLogTableSection<Base> {
 public:
  // SAS: always shown.
  QorIntLogBmsEventLogs(QorBuffer* parent, unsigned offset, unsigned length)
    requires(!kQorIntLogSata<Base>)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogBms) {}
  QorIntLogBmsEventLogs(QorBuffer& parent, unsigned offset, unsigned length)
    requires(!kQorIntLogSata<Base>)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogBms) {}
  // SATA: shown while enable is set.
  QorIntLogBmsEventLogs(QorBuffer* parent, unsigned offset, unsigned length, bool enable)
    requires(kQorIntLogSata<Base>)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogBms, enable) {}
  QorIntLogBmsEventLogs(QorBuffer& parent, unsigned offset, unsigned length, bool enable)
    requires(kQorIntLogSata<Base>)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogBms, enable) {}

  // History Log record index; code 7 for 16 or more.
  QorIntLogTableRecord<Base>* getUnRecoveredErrorCount(unsigned short index) const {
    return &this->record(0, index);
  }
  // Result Parameter record index; code 7 for 2048 or more.
  QorIntLogTableRecord<Base>* getResultParameter(unsigned short index) const { return &this->record(1, index); }
};

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalBMSEventLogs = QorIntLogBmsEventLogs<QorScsiInternalDataRQ44>;
using QorScsiInternalBMSUnRecoveredErrorCountRQ44 = QorIntLogTableRecord<QorScsiInternalDataRQ44>;
using QorScsiInternalBMSLogOnSAResultParameter = QorIntLogTableRecord<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1BMSEventLogs = QorIntLogBmsEventLogs<QorAtaArea1DataRQ44>;
using QorAtaArea1BMSUnRecoveredErrorCountRQ44 = QorIntLogTableRecord<QorAtaArea1DataRQ44>;
using QorAtaArea1BMSLogOnSAResultParameter = QorIntLogTableRecord<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
