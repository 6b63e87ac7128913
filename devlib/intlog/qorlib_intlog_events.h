// The plain event sections of the internal log: one fixed table each,
// printed and emitted by the common conventions, the same on both
// transports except the failure-prediction codes.
//
// Offsets count from the first byte of the section; every value is an
// unsigned little-endian number. Bytes that no row names are not decoded.
// The item names and their order are read by the failure analysis and the
// drive-health check (by name, and as the item right after a title item),
// so they stand exactly as the drive's documentation gives them, odd
// spacing included.
#pragma once

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

// Describes the fixed-layout event sections as data: a row gives a name, a byte offset and a
// width, and a table joins a list of rows to its titles. The section templates bind each table to
// the SAS or SATA base class, so both transports share their rows except for failure prediction.
// The row walkers go through a list from top to bottom, read each number from the section's
// window, and print it or append it as an item, so row order is output order. Static assertions
// pin where each list's furthest field ends, so an edit that moves that end stops the build.
QORDEX_API_BEGIN

namespace DezozuDevlib {

// Failure Prediction Data: two time stamps, and the event's code only while
// the container enables it. SATA keeps one 32-bit code; SAS a reason and
// its qualifier, shown qualifier first.
inline constexpr QorIntLogRow kQorIntLogFailurePredictionSataRows[] = {
    {"Time Stamp to detect Failure Prediction", 992, 4},
    {"Time Stamp to detect Temperature Alarm", 996, 4},
    {"Error Code", 12, 4, kQorLittleEndian, 0, kQorIntLogWhenEnabled},
};
// Bytes 12 and 13 are two separate numbers here, while the SATA rows read bytes 12 to 15 as one.
// With 02h 01h 00h 00h from byte 12, SATA shows 258, and SAS shows ASCQ 1 and then Reason 2. ASCQ
// comes first because its row does; the walkers do not sort by offset. While the code is not
// enabled both rows are skipped, and the list yields two items instead of four.
inline constexpr QorIntLogRow kQorIntLogFailurePredictionSasRows[] = {
    {"Time Stamp to detect Failure Prediction", 992, 4},
    {"Time Stamp to detect Temperature Alarm", 996, 4},
    {"ASCQ", 13, 1, kQorLittleEndian, 0, kQorIntLogWhenEnabled},
    {"Reason", 12, 1, kQorLittleEndian, 0, kQorIntLogWhenEnabled},
};

// Adjacent 16-bit counters, so none can show more than 65535. The low byte comes first: 34h at
// byte 8 and 12h at byte 9 make 1234h, printed as 4660. A width of 4 on the first row would pull
// the DBA counter into the upper half of the SRAM value.
inline constexpr QorIntLogRow kQorIntLogMemoryCheckRows[] = {
    {"Correction Count at SRAM part", 8, 2},
    {"Correction Count at DBA part", 10, 2},
    {"Correction Count at R/W Data part", 12, 2},
};

// Write, read and verify each take 16 bytes with the same four fields in the same order:
// recovered, unrecovered, unrecovered without the user retry step, time stamp. A field therefore
// sits 16 bytes after its counterpart in the group before: the unrecovered counts are at 12, 28
// and 44. Byte 56 follows the last group and stands alone. The names stay under the 100 columns to
// which a printed name is padded, so the values line up; a longer name would push its value to the
// right.
inline constexpr QorIntLogRow kQorIntLogReportErrorRows[] = {
    {"Number of write recovered error", 8, 4},
    {"Number of write unrecovered error", 12, 4},
    {"Number of write unrecovered error which did not reach the user retry step", 16, 4},
    {"Time stamp - most recent unrecovered error on Write commands [sec.]", 20, 4},
    {"Number of read recovered error", 24, 4},
    {"Number of read unrecovered error", 28, 4},
    {"Number of read unrecovered error which did not reach the user retry step", 32, 4},
    {"Time stamp - most recent unrecovered error on Read commands [sec.]", 36, 4},
    {"Number of verify recovered error", 40, 4},
    {"Number of verify unrecovered error", 44, 4},
    {"Number of verify unrecovered error which did not reach the user retry step", 48, 4},
    {"Time stamp - most recent unrecovered error on Verify commands [sec.]", 52, 4},
    {"Number of reported errors except media errors", 56, 4},
};

// The unload counts list StandbyY before StandbyZ, the totals the reverse.
inline constexpr QorIntLogRow kQorIntLogPowerRows[] = {
    {"Current Power State", 16, 4},
    {"Unload Count of accumulated transitions to IdleB", 20, 4},
    {"Unload Count of accumulated transitions to IdleC", 24, 4},
    {"Unload Count of accumulated transitions to StandbyY", 28, 4},
    {"Unload Count of accumulated transitions to StandbyZ", 32, 4},
    {"Unload Count of accumulated transitions to Stopped", 36, 4},
    {"Total Count of accumulated transitions to IdleA", 40, 4},
    {"Total Count of accumulated transitions to IdleB", 44, 4},
    {"Total Count of accumulated transitions to IdleC", 48, 4},
    {"Total Count of accumulated transitions to StandbyZ", 52, 4},
    {"Total Count of accumulated transitions to StandbyY", 56, 4},
    {"Total Count of accumulated transitions to Active", 64, 4},
    {"Total Time of IdleA [sec.]", 72, 4},
    {"Total Time of IdleB [sec.]", 76, 4},
    {"Total Time of IdleC [sec.]", 80, 4},
    {"Total Time of StandbyZ [sec.]", 84, 4},
    {"Total Time of StandbyY [sec.]", 88, 4},
    {"Total Time of Active [sec.]", 96, 4},
    {"Total Count of accumulated transitions to Standby by Unload", 104, 4},
    {"Total Count of accumulated transitions to Idle by Unload", 108, 4},
    {"Total Idle Time [sec.]", 120, 4},
    {"Total Standby Time [sec.]", 124, 4},
    {"Total Sleep Time [sec.]", 128, 4},
};

// Widths change inside this list and have to match the offsets. Bytes 40-41 hold one 16-bit count,
// then bytes 42, 43 and 44 hold a count each, with 255 as the highest value. Reading byte 42 with
// width 2 would mix in its neighbour: counts 3 and 1 would show as 259. The sequence of offsets
// also has gaps, at 28-31, 36-39 and 45-127, so a row's offset cannot be worked out from the row
// before it.
inline constexpr QorIntLogRow kQorIntLogMicrocodeRows[] = {
    {"Cumulative FW FROM Write Failure Time[s]", 16, 4},
    {"Cumulative FW FROM Recovery Failure Time[s]", 20, 4},
    {"Cumulative FW FROM Recovery Success Time[s]", 24, 4},
    {"Cumulative FW FROM/SA Recovery Success Time[s]", 32, 4},
    {"Number of FW Download", 40, 2},
    {"Number of FW Download(FROM) Failures", 42, 1},
    {"Number of FW Download(FROM) Failures after recovery code execution", 43, 1},
    {"Number of FW Download(FROM) Success after recovery code execution", 44, 1},
    {"Number of FW Download(FROM) Success", 128, 4},
    {"Number of FW Download FROM write Failures", 132, 4},
    {"Number of FW Download SA write Failures", 136, 4},
    {"Number of FW Signature Certification Failures", 140, 4},
    {"Number of CRC Check Failures", 144, 4},
};

// Temperatures and voltages are raw unsigned bytes. The power-on group has
// no 5 V readings. The name at byte 60 begins with a blank.
inline constexpr QorIntLogRow kQorIntLogEnvironmentRows[] = {
    {"Highest temperature from shipment [Deg C]", 8, 1},
    {"Lowest temperature from shipment [Deg C]", 9, 1},
    {"Highest 12V voltage from shipment", 10, 1},
    {"Lowest 12V voltage from shipment", 11, 1},
    {"Highest 5V voltage from shipment", 12, 1},
    {"Lowest 5V voltage from shipment", 13, 1},
    {"Time stamp that detected highest temperature from shipment [sec.]", 16, 4},
    {"Time stamp that detected lowest temperature from shipment [sec.]", 20, 4},
    {"Time stamp that detected highest 12V voltage from shipment [sec.]", 24, 4},
    {"Time stamp that detected lowest 12V voltage from shipment [sec.]", 28, 4},
    {"Time stamp that detected highest 5V voltage from shipment [sec.]", 32, 4},
    {"Time stamp that detected lowest 5V voltage from shipment [sec.]", 36, 4},
    {"Highest temperature from power on [Deg C]", 40, 1},
    {"Lowest temperature from power on [Deg C]", 41, 1},
    {"Highest 12V voltage from power on", 42, 1},
    {"Lowest 12V voltage from power on", 43, 1},
    {"Time stamp that detected highest temperature from power on [sec.]", 44, 4},
    {"Time stamp that detected lowest temperature from power on [sec.]", 48, 4},
    {"Time stamp that detected highest 12V voltage from power on [sec.]", 52, 4},
    {"Time stamp that detected lowest 12V voltage from power on [sec.]", 56, 4},
    {" Times worked in an excess of a temperature threshold [sec.]", 60, 4},
    {"Total time for Over Maximum Operating Temperature in Life Time [sec.]", 996, 4},
    {"Total time for Over Minimum Operating Temperature in Life Time [sec.]", 1000, 4},
    {"Total time for Over Maximum Operating Temperature in current power on [sec.]", 1004, 4},
    {"Total time for Over Minimum Operating Temperature in current power on [sec.]", 1008, 4},
};

// From byte 32 on, the rows form pairs: a longest duration in milliseconds and, four bytes later,
// the time stamp in seconds that belongs to it. The walkers do not scale either one, so 12000 at
// byte 32 is shown as 12000, and only the unit in the name tells a reader it means 12 seconds.
// Keep each pair together when adding rows.
inline constexpr QorIntLogRow kQorIntLogBootRows[] = {
    {"Power On Count", 8, 4},
    {"Power On Count Without Firmware DownLoad", 12, 4},
    {"Power Off Retract(Unload) Count", 16, 4},
    {"Max Total Drive Ready Process Time [ms]", 32, 4},
    {"Timestamp [sec] of Max Total Drive Ready Process Time", 36, 4},
    {"Max Spin-up to Initial Ontrack Process Time [ms]", 40, 4},
    {"Timestamp [sec] of Max Spin-up to Initial Ontrack Process", 44, 4},
    {"Max Initial Ontrack to Ready Process Time [ms]", 48, 4},
    {"Timestamp [sec] of Max Initial Ontrack to Ready Process Time", 52, 4},
};

// As the only row, this is also the item that directly follows the section's title item. A row
// placed above it would take over that position for a reader that goes by position instead of by
// name.
inline constexpr QorIntLogRow kQorIntLogTimerRows[] = {
    {"Accumulated Power On Time [sec.]", 8, 4},
};

// Only the 32-bit word at byte 8 is taken from this section, and it is shown as stored, without
// any range check or conversion in the row walkers.
inline constexpr QorIntLogRow kQorIntLogWorkloadBaseRows[] = {
    {"Next storing log number", 8, 4},
};

// The reach is the largest end of a row, not the end of the last one: the time stamp at 996 ends
// at 996 + 4 = 1000, while the error code, listed last, ends at 16.
static_assert(qorIntLogRowsValid(kQorIntLogFailurePredictionSataRows) &&
              qorIntLogReach(kQorIntLogFailurePredictionSataRows) == 1000);
// Splitting the code into two single bytes leaves the reach the same as for SATA, since the second
// time stamp still ends furthest out.
static_assert(qorIntLogRowsValid(kQorIntLogFailurePredictionSasRows) &&
              qorIntLogReach(kQorIntLogFailurePredictionSasRows) == 1000);
// The last counter starts at 12 and is two bytes wide, hence 14. When a row is added beyond the
// current end, the number in its assertion has to be raised with it.
static_assert(qorIntLogRowsValid(kQorIntLogMemoryCheckRows) && qorIntLogReach(kQorIntLogMemoryCheckRows) == 14);
static_assert(qorIntLogRowsValid(kQorIntLogReportErrorRows) && qorIntLogReach(kQorIntLogReportErrorRows) == 60);
// The sleep time at 128 plus its 4 bytes. The gaps inside the list, such as bytes 60-63, do not
// affect this number, so the assertion does not notice a wrong offset that stays below the end.
static_assert(qorIntLogRowsValid(kQorIntLogPowerRows) && qorIntLogReach(kQorIntLogPowerRows) == 132);
static_assert(qorIntLogRowsValid(kQorIntLogMicrocodeRows) && qorIntLogReach(kQorIntLogMicrocodeRows) == 148);
// The furthest reach of the plain tables, set by the last operating-temperature total: 1008 + 4.
// The bulk of the rows end by byte 64; the four totals from 996 on account for the rest.
static_assert(qorIntLogRowsValid(kQorIntLogEnvironmentRows) && qorIntLogReach(kQorIntLogEnvironmentRows) == 1012);
static_assert(qorIntLogRowsValid(kQorIntLogBootRows) && qorIntLogReach(kQorIntLogBootRows) == 56);
static_assert(qorIntLogRowsValid(kQorIntLogTimerRows) && qorIntLogReach(kQorIntLogTimerRows) == 12);
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadBaseRows) && qorIntLogReach(kQorIntLogWorkloadBaseRows) == 12);

// Print title, item title, rows. The print title is usually the plural of
// the item title; the timer's and the workload base's differ in wording
// from the keys the containers file them under.
inline constexpr QorIntLogTable kQorIntLogFailurePredictionSata = {
    "Failure Prediction Data", "Failure Prediction Data", kQorIntLogFailurePredictionSataRows};
// Carries the same titles as the SATA table, so the title alone does not tell the two apart; the
// names of the enabled-only rows do.
inline constexpr QorIntLogTable kQorIntLogFailurePredictionSas = {
    "Failure Prediction Data", "Failure Prediction Data", kQorIntLogFailurePredictionSasRows};
// These tables serve as template arguments of the section types below. Being inline, each is one
// object across the whole program, however many sources include the header.
inline constexpr QorIntLogTable kQorIntLogMemoryCheck = {"Memory Check Event Logs", "Memory Check Event Log",
                                                         kQorIntLogMemoryCheckRows};
inline constexpr QorIntLogTable kQorIntLogReportError = {"Report Error Event Logs", "Report Error Event Log",
                                                         kQorIntLogReportErrorRows};
inline constexpr QorIntLogTable kQorIntLogPower = {"Power Event Logs", "Power Event Log", kQorIntLogPowerRows};
inline constexpr QorIntLogTable kQorIntLogMicrocode = {"Microcode Event Logs", "Microcode Event Log",
                                                       kQorIntLogMicrocodeRows};
inline constexpr QorIntLogTable kQorIntLogEnvironment = {"Environment Event Logs", "Environment Event Log",
                                                         kQorIntLogEnvironmentRows};
inline constexpr QorIntLogTable kQorIntLogBoot = {"Boot Event Logs", "Boot Event Log", kQorIntLogBootRows};
// The title says "Time" where the constant says "Timer". Code that looks for the section's title
// item has to use the string, not the constant's name.
inline constexpr QorIntLogTable kQorIntLogTimer = {"Time Event Logs", "Time Event Log", kQorIntLogTimerRows};
// Both titles are the same text here, as with failure prediction, so the plural "s" of the other
// print titles cannot be assumed when deriving one title from the other.
inline constexpr QorIntLogTable kQorIntLogWorkloadBase = {"Work Load Base Data", "Work Load Base Data",
                                                          kQorIntLogWorkloadBaseRows};

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {

using QorScsiInternalFailurePredictiondata =
    QorIntLogFlaggedSection<QorScsiInternalDataRQ44, kQorIntLogFailurePredictionSas>;
using QorScsiInternalMemoryCheckEventLog = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogMemoryCheck>;
using QorScsiInternalRptErrEventLog = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogReportError>;
using QorScsiInternalPowerEventLog = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogPower>;
using QorScsiInternalMicrocodeEventLog = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogMicrocode>;
using QorScsiInternalEnvEventLog = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogEnvironment>;
using QorScsiInternalBootEventLog = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogBoot>;
using QorScsiInternalTimeEventLog = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogTimer>;
using QorScsiInternalWorkloadBaseData = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogWorkloadBase>;

}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

using QorAtaArea1FailurePredictiondata =
    QorIntLogFlaggedSection<QorAtaArea1DataRQ44, kQorIntLogFailurePredictionSata>;
using QorAtaArea1MemoryCheckEventLog = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogMemoryCheck>;
using QorAtaArea1RptErrEventLog = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogReportError>;
using QorAtaArea1PowerEventLog = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogPower>;
using QorAtaArea1MicrocodeEventLog = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogMicrocode>;
using QorAtaArea1EnvEventLog = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogEnvironment>;
using QorAtaArea1BootEventLog = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogBoot>;
using QorAtaArea1TimeEventLog = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogTimer>;
using QorAtaArea1WorkloadBaseData = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogWorkloadBase>;

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

// Closes the region opened after the includes; the two macros have to stay paired around all the
// declarations.
QORDEX_API_END
