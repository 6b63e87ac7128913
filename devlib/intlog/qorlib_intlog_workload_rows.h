// The workload record layouts of the internal log, for both transports.
//
// A workload record holds the drive's counters and readings of one
// measurement. Its layout depends on the drive family (RQ43, RQ44, RQ45,
// RQ47) and, in two rows, on the transport: the SATA RQ43 keeps "IDLE time
// [min.]" in one byte at 24, the SAS RQ43 in a word at 172; only the SATA
// RQ44 and RQ45 records carry the He-leak prediction, shown while the
// record's flag is set. The catalogue below is every row of every layout,
// in print and item order, with the layouts that declare it; each layout's
// table is drawn from it at compile time, so a name or an offset is written
// once.
//
// Offsets count from the record's first byte; every value is little-endian
// and unsigned, except the two fly heights, which the drive stores as
// signed bytes. The per-head seek counts print as "<prefix> Seek Count Per
// Head [i]" (a blank after the prefix's own) and emit without a prefix.
#pragma once

#include <array>
#include <cstddef>

#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

// Filters one constexpr catalogue of rows into eight tables, one per pair of family and transport,
// while compiling. Each catalogue row carries a mask of layout bits; qorIntLogWorkloadRows copies
// the rows whose mask holds the bit asked for. A QorIntLogWorkloadLayout then ties a table to its
// family name, and the record classes take that object as a template argument to print, emit and
// look up fields. The static assertions pin the field count and reach of each table, so a row
// added, moved or given another mask must be matched there.
QORDEX_API_BEGIN

namespace DezozuDevlib {

// The layouts, one bit each.
enum QorIntLogWorkloadLayoutBit : unsigned {
  // Each layout has a bit of its own, so that a catalogue row can name several layouts in one mask
  // and a single AND tells whether it belongs to one of them.
  kQorWorkloadSataRQ43 = 1u << 0,
  kQorWorkloadSataRQ44 = 1u << 1,
  kQorWorkloadSataRQ45 = 1u << 2,
  kQorWorkloadSataRQ47 = 1u << 3,
  // The SAS bits follow the SATA ones in the same family order, four places up: RQ44 is 2 for SATA
  // and 32 for SAS.
  kQorWorkloadSasRQ43 = 1u << 4,
  kQorWorkloadSasRQ44 = 1u << 5,
  kQorWorkloadSasRQ45 = 1u << 6,
  kQorWorkloadSasRQ47 = 1u << 7,
};

// Pairs a row with its mask. Only the row part is copied into the layout tables; the mask has done
// its work once the table is built.
struct QorIntLogCatalogueRow {
  QorIntLogRow row;
  unsigned layouts;  // the QorIntLogWorkloadLayoutBit of the layouts that declare it
};

namespace IntLogWorkloadColumns {
// A family mask joins both transports, here 1 | 16 = 17. Rows that differ by transport use the
// single bits instead.
inline constexpr unsigned kRQ43 = kQorWorkloadSataRQ43 | kQorWorkloadSasRQ43;
inline constexpr unsigned kRQ44 = kQorWorkloadSataRQ44 | kQorWorkloadSasRQ44;
inline constexpr unsigned kRQ45 = kQorWorkloadSataRQ45 | kQorWorkloadSasRQ45;
inline constexpr unsigned kRQ47 = kQorWorkloadSataRQ47 | kQorWorkloadSasRQ47;
// The three families after RQ43, on both transports: 34 | 68 | 136 = 238.
inline constexpr unsigned kLater = kRQ44 | kRQ45 | kRQ47;
// With the RQ43 bits added this is 255, all eight layouts.
inline constexpr unsigned kAll = kRQ43 | kLater;
// Three catalogue rows share this name at different offsets. Their masks, 1, 16 and 238, do not
// overlap and together make 255, so each layout gets the field exactly once and a lookup by name
// has one answer.
inline constexpr std::string_view kIdleTime = "IDLE time [min.]";
// Passed as a template argument to both seek count rows, so it must stay a compile-time constant
// with static storage.
inline constexpr QorIntLogPattern kSeekCount = "Seek Count Per Head [%u]";
// Replaces the pattern in print only; apart from the leading blank it has to stay equal to
// kSeekCount, so that printed and emitted names agree.
inline constexpr std::string_view kSeekCountPrinted = " Seek Count Per Head [%u]";
}  // namespace IntLogWorkloadColumns

// Position here decides output order, not the offset: the idle time comes after the field at 20
// even where it is stored at 116 or 172. Rows may reuse bytes as long as their masks do not
// overlap. Bytes 148-155 hold five health check fields in RQ43 and RQ44 but two 4-byte results in
// RQ45 and RQ47, and byte 172 starts either the SAS RQ43 idle time or the seek counts. Twenty
// 2-byte counts from 172 end at 212, just where the shock count begins, so that array has no room
// to grow.
inline constexpr QorIntLogCatalogueRow kQorIntLogWorkloadCatalogue[] = {
    // clang-format off
    {{"Log Number", 0, 4}, IntLogWorkloadColumns::kAll},
    {{"Time of a measurement start [sec.]", 4, 4}, IntLogWorkloadColumns::kAll},
    {{"Poweron Count", 11, 1}, IntLogWorkloadColumns::kAll},
    {{"Low RPM time [min.]", 14, 1}, IntLogWorkloadColumns::kAll},
    {{"Throttle time[min]", 15, 1}, IntLogWorkloadColumns::kAll},
    {{"Process IDLE Time [sec.]", 16, 4}, IntLogWorkloadColumns::kAll},
    {{"Process IDLE Time with Standby (motor not ready) [sec.]", 20, 4}, IntLogWorkloadColumns::kAll},
    {{IntLogWorkloadColumns::kIdleTime, 24, 1}, kQorWorkloadSataRQ43},
    {{IntLogWorkloadColumns::kIdleTime, 172, 2}, kQorWorkloadSasRQ43},
    {{IntLogWorkloadColumns::kIdleTime, 116, 2}, IntLogWorkloadColumns::kLater},
    {{"Stand-by time [min.]", 25, 1}, IntLogWorkloadColumns::kAll},
    {{"Standby Time percentage / PORT", 26, 1}, IntLogWorkloadColumns::kAll},
    {{"Number of LBAs read", 28, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of LBAs write", 32, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of LBAs specified for Read Type Commands", 36, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of LBAs specified for Write Type Commands", 40, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of READ commands", 44, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of WRITE commands", 48, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of WRITE AND VERIFY commands", 52, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of Random Read Commands", 56, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of Random Write Commands", 60, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of read seeks", 64, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of write seeks", 68, 4}, IntLogWorkloadColumns::kAll},
    {{"Number of reads exceeding default error recovery limit", 72, 2}, IntLogWorkloadColumns::kAll},
    {{"Number of writes exceeding default error recovery limit", 74, 2}, IntLogWorkloadColumns::kAll},
    {{"Number of unrecoverable read errors", 76, 2}, IntLogWorkloadColumns::kAll},
    {{"Number of unrecoverable write errors", 78, 2}, IntLogWorkloadColumns::kAll},
    {{"Number of other commands", 92, 2}, IntLogWorkloadColumns::kAll},
    {{"Number of task management operation", 94, 2}, IntLogWorkloadColumns::kAll},
    {{"Maximum temperature", 96, 1}, IntLogWorkloadColumns::kAll},
    {{"Minimum temperature", 97, 1}, IntLogWorkloadColumns::kAll},
    {{"Maximum 12V voltage", 98, 1}, IntLogWorkloadColumns::kAll},
    {{"Minimum 12V voltage", 99, 1}, IntLogWorkloadColumns::kAll},
    {{"Maximum 5V voltage", 100, 1}, IntLogWorkloadColumns::kAll},
    {{"Minimum 5V voltage", 101, 1}, IntLogWorkloadColumns::kAll},
    {{"Starting SPM current", 104, 1}, IntLogWorkloadColumns::kAll},
    {{"Power State when measured starting SPM current", 105, 1}, IntLogWorkloadColumns::kAll},
    {{"Temperature when measured starting SPM current", 106, 1}, IntLogWorkloadColumns::kAll},
    {{"12V voltage when measured starting SPM current", 107, 1}, IntLogWorkloadColumns::kAll},
    {{"Maximum SPM current", 108, 1}, IntLogWorkloadColumns::kAll},
    {{"Raw data when measured Maximum SPM current", 109, 1}, IntLogWorkloadColumns::kAll},
    {{"Temperature when detected Maximum SPM current", 110, 1}, IntLogWorkloadColumns::kAll},
    {{"12V voltage when measured Maximum SPM current", 111, 1}, IntLogWorkloadColumns::kAll},
    {{"Minimum SPM current", 112, 1}, IntLogWorkloadColumns::kAll},
    {{"Raw data when measured Minimum SPM current", 113, 1}, IntLogWorkloadColumns::kAll},
    {{"Temperature when measured Minimum SPM current", 114, 1}, IntLogWorkloadColumns::kAll},
    {{"12V voltage when measured Minimum SPM current", 115, 1}, IntLogWorkloadColumns::kAll},
    {{"Slope value for He leak", 118, 2}, IntLogWorkloadColumns::kLater},
    {qorIntLogSigned("Fly Height when Power On [nm]", 120, 1), IntLogWorkloadColumns::kLater},
    {qorIntLogSigned("Fly Height [nm]", 121, 1), IntLogWorkloadColumns::kLater},
    {{"Fly Height Measured Head Number", 122, 1}, IntLogWorkloadColumns::kLater},
    {{"Temperature when measured Fly Height [Deg C]", 123, 1}, IntLogWorkloadColumns::kLater},
    {{"VMM value", 124, 2}, IntLogWorkloadColumns::kAll},
    {{"VMM Head Number", 126, 1}, IntLogWorkloadColumns::kAll},
    {{"RV max value", 128, 2}, IntLogWorkloadColumns::kAll},
    {{"RV average value", 130, 2}, IntLogWorkloadColumns::kAll},
    {{"LV max value", 132, 2}, IntLogWorkloadColumns::kAll},
    {{"LV average value", 134, 2}, IntLogWorkloadColumns::kAll},
    {{"Temperature and humidity sensor - Temperature [unit 0.1 Deg C]", 136, 2}, IntLogWorkloadColumns::kAll},
    {{"Temperature and humidity sensor - Relative Humidity [unit 0.1%]", 138, 2}, IntLogWorkloadColumns::kAll},
    {{"Head Number of DSA calibration carried out periodically", 141, 1}, IntLogWorkloadColumns::kAll},
    {{"Temperature of DSA calibration carried out periodically", 142, 1}, IntLogWorkloadColumns::kAll},
    {{"12V voltage of DSA calibration carried out periodically", 143, 1}, IntLogWorkloadColumns::kAll},
    {{"Gain of DSA calibration carried out periodically", 144, 2}, IntLogWorkloadColumns::kAll},
    {{"Phase of DSA calibration carried out periodically", 146, 2}, IntLogWorkloadColumns::kAll},
    {{"Drive Health check - Head Number", 148, 1}, IntLogWorkloadColumns::kRQ43 | IntLogWorkloadColumns::kRQ44},
    {{"Drive Health check - Result", 149, 1}, IntLogWorkloadColumns::kRQ43 | IntLogWorkloadColumns::kRQ44},
    {{"Drive Health check - Average VMM value", 150, 2}, IntLogWorkloadColumns::kRQ43 | IntLogWorkloadColumns::kRQ44},
    {{"Drive Health check - Max VMM value", 152, 2}, IntLogWorkloadColumns::kRQ43 | IntLogWorkloadColumns::kRQ44},
    {{"Drive Health check - Delta VMM value", 154, 2}, IntLogWorkloadColumns::kRQ43 | IntLogWorkloadColumns::kRQ44},
    {{"Drive Health check - Result1", 148, 4}, IntLogWorkloadColumns::kRQ45 | IntLogWorkloadColumns::kRQ47},
    {{"Drive Health check - Result2", 152, 4}, IntLogWorkloadColumns::kRQ45 | IntLogWorkloadColumns::kRQ47},
    {qorIntLogPrintedAs(qorIntLogNamedArray<IntLogWorkloadColumns::kSeekCount, 18>(172, 2),
                        IntLogWorkloadColumns::kSeekCountPrinted),
     IntLogWorkloadColumns::kRQ44},
    {qorIntLogPrintedAs(qorIntLogNamedArray<IntLogWorkloadColumns::kSeekCount, 20>(172, 2),
                        IntLogWorkloadColumns::kSeekCountPrinted),
     IntLogWorkloadColumns::kRQ45 | IntLogWorkloadColumns::kRQ47},
    {{"Shock count over 1.5G during media write access", 212, 2}, IntLogWorkloadColumns::kLater},
    {{"Motor Start Count", 214, 1}, IntLogWorkloadColumns::kLater},
    {{"Prediction life span time for He leak [H]", 230, 2, kQorLittleEndian, 0, kQorIntLogWhenEnabled},
     kQorWorkloadSataRQ44 | kQorWorkloadSataRQ45},
    // clang-format on
};

// The rows of one layout, in catalogue order.
template <unsigned kLayout>
constexpr auto qorIntLogWorkloadRows() {
  // The array type needs its size as a constant, so a first pass only counts the matches. For SATA
  // RQ44 it finds 72 rows, 71 fields and one array.
  constexpr size_t kCount = [] {
    size_t count = 0;
    // The comparison adds 1 or 0. kLayout should be a single bit: a family mask such as kRQ43
    // would match both idle time rows, the one at 24 and the one at 172.
    for (const QorIntLogCatalogueRow& entry : kQorIntLogWorkloadCatalogue) count += (entry.layouts & kLayout) != 0;
    return count;
  }();
  // The braces give every element a value before the copy, which constant evaluation before C++20
  // requires.
  std::array<QorIntLogRow, kCount> rows{};
  size_t at = 0;
  // Uses the same test as the counting pass, so at ends equal to kCount: no element is left blank
  // and none is written past the end.
  for (const QorIntLogCatalogueRow& entry : kQorIntLogWorkloadCatalogue)
    if ((entry.layouts & kLayout) != 0) rows[at++] = entry.row;
  return rows;
}

// The number fields of rows, the per-head array aside.
constexpr size_t qorIntLogFieldCount(QorIntLogRows rows) {
  size_t count = 0;
  // An array row adds 0 whether it holds 18 or 20 counts, so the 72 rows of SATA RQ44 give 71.
  for (const QorIntLogRow& row : rows) count += row.kind != QorIntLogRowKind::Array;
  return count;
}

// One workload record layout: its rows and its family's name.
struct QorIntLogWorkloadLayout {
  // Both transports use the same text, so the name alone does not tell a SATA layout from a SAS
  // one.
  std::string_view family;
  // Records keep a pointer to the array row in here, so the rows need static storage, which the
  // tables below have.
  QorIntLogRows rows;
};

// The eight tables are separate objects at namespace scope because the layouts further down refer
// to them for the whole run of the program. This one has no seek count array, so getHeadWord gives
// 0 for its records.
inline constexpr auto kQorIntLogWorkloadSataRQ43Rows = qorIntLogWorkloadRows<kQorWorkloadSataRQ43>();
inline constexpr auto kQorIntLogWorkloadSataRQ44Rows = qorIntLogWorkloadRows<kQorWorkloadSataRQ44>();
// Has 20 seek counts where RQ44 has 18.
inline constexpr auto kQorIntLogWorkloadSataRQ45Rows = qorIntLogWorkloadRows<kQorWorkloadSataRQ45>();
inline constexpr auto kQorIntLogWorkloadSataRQ47Rows = qorIntLogWorkloadRows<kQorWorkloadSataRQ47>();
inline constexpr auto kQorIntLogWorkloadSasRQ43Rows = qorIntLogWorkloadRows<kQorWorkloadSasRQ43>();
inline constexpr auto kQorIntLogWorkloadSasRQ44Rows = qorIntLogWorkloadRows<kQorWorkloadSasRQ44>();
// Draws the same rows as both RQ47 tables, since no catalogue mask tells them apart; the layouts
// still stay distinct objects.
inline constexpr auto kQorIntLogWorkloadSasRQ45Rows = qorIntLogWorkloadRows<kQorWorkloadSasRQ45>();
inline constexpr auto kQorIntLogWorkloadSasRQ47Rows = qorIntLogWorkloadRows<kQorWorkloadSasRQ47>();

// The fields each layout declares, and how far its rows reach.
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadSataRQ43Rows) &&
              qorIntLogFieldCount(kQorIntLogWorkloadSataRQ43Rows) == 63 &&
              qorIntLogReach(kQorIntLogWorkloadSataRQ43Rows) == 156);
// The reach comes from the He leak prediction, 230 + 2 = 232. It counts even while the flag hides
// the row, so a record must be long enough for it either way.
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadSataRQ44Rows) &&
              qorIntLogFieldCount(kQorIntLogWorkloadSataRQ44Rows) == 71 &&
              qorIntLogReach(kQorIntLogWorkloadSataRQ44Rows) == 232);
// Five health check fields give way to two results: 71 - 5 + 2 = 68.
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadSataRQ45Rows) &&
              qorIntLogFieldCount(kQorIntLogWorkloadSataRQ45Rows) == 68 &&
              qorIntLogReach(kQorIntLogWorkloadSataRQ45Rows) == 232);
// Without the prediction the last field is the motor start count, one byte at 214, hence 215.
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadSataRQ47Rows) &&
              qorIntLogFieldCount(kQorIntLogWorkloadSataRQ47Rows) == 67 &&
              qorIntLogReach(kQorIntLogWorkloadSataRQ47Rows) == 215);
// As many fields as SATA RQ43, but the idle time at 172 moves the reach from 154 + 2 = 156 to 172
// + 2 = 174.
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadSasRQ43Rows) &&
              qorIntLogFieldCount(kQorIntLogWorkloadSasRQ43Rows) == 63 &&
              qorIntLogReach(kQorIntLogWorkloadSasRQ43Rows) == 174);
// One field fewer than SATA RQ44, the prediction.
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadSasRQ44Rows) &&
              qorIntLogFieldCount(kQorIntLogWorkloadSasRQ44Rows) == 70 &&
              qorIntLogReach(kQorIntLogWorkloadSasRQ44Rows) == 215);
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadSasRQ45Rows) &&
              qorIntLogFieldCount(kQorIntLogWorkloadSasRQ45Rows) == 67 &&
              qorIntLogReach(kQorIntLogWorkloadSasRQ45Rows) == 215);
static_assert(qorIntLogRowsValid(kQorIntLogWorkloadSasRQ47Rows) &&
              qorIntLogFieldCount(kQorIntLogWorkloadSasRQ47Rows) == 67 &&
              qorIntLogReach(kQorIntLogWorkloadSasRQ47Rows) == 215);

// These objects serve as reference template arguments of QorIntLogWorkloadLayoutRecord, so they
// need static storage, and each one makes a record class of its own. Name and table are paired by
// hand here; no assertion checks that they belong together.
inline constexpr QorIntLogWorkloadLayout kQorIntLogWorkloadSataRQ43 = {"RQ43", kQorIntLogWorkloadSataRQ43Rows};
inline constexpr QorIntLogWorkloadLayout kQorIntLogWorkloadSataRQ44 = {"RQ44", kQorIntLogWorkloadSataRQ44Rows};
inline constexpr QorIntLogWorkloadLayout kQorIntLogWorkloadSataRQ45 = {"RQ45", kQorIntLogWorkloadSataRQ45Rows};
inline constexpr QorIntLogWorkloadLayout kQorIntLogWorkloadSataRQ47 = {"RQ47", kQorIntLogWorkloadSataRQ47Rows};
inline constexpr QorIntLogWorkloadLayout kQorIntLogWorkloadSasRQ43 = {"RQ43", kQorIntLogWorkloadSasRQ43Rows};
inline constexpr QorIntLogWorkloadLayout kQorIntLogWorkloadSasRQ44 = {"RQ44", kQorIntLogWorkloadSasRQ44Rows};
// Also serves the SAS RQ46 model, whose records are longer but use the same rows.
inline constexpr QorIntLogWorkloadLayout kQorIntLogWorkloadSasRQ45 = {"RQ45", kQorIntLogWorkloadSasRQ45Rows};
inline constexpr QorIntLogWorkloadLayout kQorIntLogWorkloadSasRQ47 = {"RQ47", kQorIntLogWorkloadSasRQ47Rows};

}  // namespace DezozuDevlib

QORDEX_API_END
