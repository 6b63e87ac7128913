// The self-test event log of the SATA internal log: the drive's last 20
// self-test (DST) results, each with its parameter code, result, code and
// number, power-on hours, failing LBA and error code. No container places
// it; a creator gives it an offset, a length (at least 832 bytes) and the
// enable flag, which silences it entirely while clear.
#pragma once

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// One result, offsets from its first byte, in output order: the code
// (bits 5-7 of byte 4) comes before the result (bits 0-3); bit 4 is
// neither.
inline constexpr QorIntLogRow kQorIntLogDstResultRows[] = {
    {"Parameter Code MSB", 0, 1},
    {"Parameter Code LSB", 1, 1},
    {"FMT AND LINKING", 2, 1},
    {"parameter Length", 3, 1},
    {"Self Test Code", 4, 1, qorBits(5, 7)},
    {"Self Test Result", 4, 1, qorBits(0, 3)},
    {"Self Test Number", 5, 1, qorBits(0, 3)},
    {"Accumulated Power on hours", 6, 2},
    {"Error LBA", 8, 8},
    {"Error Code", 16, 4},
};

inline constexpr unsigned kQorIntLogDstResults = 20;
inline constexpr QorIntLogRecordTable kQorIntLogDstResult = {"DST Result Log Log Number [%u]", "", 32, 40,
                                                             kQorIntLogDstResultRows};
inline constexpr QorIntLogRecordGroup kQorIntLogDstResultGroup[] = {{&kQorIntLogDstResult, kQorIntLogDstResults}};

inline constexpr QorIntLogTable kQorIntLogSelfTest = {"Self Test Event Log", "Self Test Event Log", {},
                                                      kQorIntLogDstResultGroup, true};
static_assert(qorIntLogTableValid(kQorIntLogSelfTest) && qorIntLogTableReach(kQorIntLogSelfTest) == 0x340);

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

// Constructed with (parent, offset, length, flag); code 7 for a window
// that does not fit the parent or is shorter than 340h bytes.
using QorAtaArea1SelfTestEventLog = QorIntLogFlaggedSection<QorAtaArea1DataRQ44, kQorIntLogSelfTest>;
using QorAtaArea1DstLogResult = QorIntLogTableRecord<QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
