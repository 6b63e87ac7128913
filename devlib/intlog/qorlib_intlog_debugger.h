// The Debugger Event Log section of the internal log. Of the drive's
// debugger data it decodes one run: 18 GMA stroke degradation counters of
// 16 bits at section bytes E90h-EB3h, one record each, with a title of its
// own. The section shows only while the container enables it.
#pragma once

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr QorIntLogRow kQorIntLogGmaStrokeRows[] = {
    {"GMA Stroke Degradation", 0, 2},
};

inline constexpr QorIntLogRecordTable kQorIntLogGmaStrokeRecord = {
    "GMA Stroke Degradation Log Number [%u]", "", 0xE90, 2, kQorIntLogGmaStrokeRows};

inline constexpr QorIntLogRecordGroup kQorIntLogGmaStrokeRecords[] = {{&kQorIntLogGmaStrokeRecord, 18}};

inline constexpr QorIntLogTable kQorIntLogDebugger = {
    "Debugger Event Log", "Debugger Event Log", {}, kQorIntLogGmaStrokeRecords, true};
static_assert(qorIntLogTableValid(kQorIntLogDebugger) && qorIntLogTableReach(kQorIntLogDebugger) == 0xEB4);

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalGMAStrokeDegradation = QorIntLogTableRecord<QorScsiInternalDataRQ44>;
using QorScsiInternalDebuggerEventLog = QorIntLogFlaggedSection<QorScsiInternalDataRQ44, kQorIntLogDebugger>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1GMAStrokeDegradation = QorIntLogTableRecord<QorAtaArea1DataRQ44>;
using QorAtaArea1DebuggerEventLog = QorIntLogFlaggedSection<QorAtaArea1DataRQ44, kQorIntLogDebugger>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
