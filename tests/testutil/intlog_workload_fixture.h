// Workload records and sectors of the internal log, for the section tests:
// the record layouts as the drive's documentation gives them (the tests'
// own table, never the library's), expected lines and items computed from
// it, and builders of workload sectors (4096 bytes, record i at
// 16 + i x size).
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_workload.h"
#include "devlib/intlog/qorlib_intlog_workload_record.h"
#include "devlib/intlog/qorlib_intlog_workload_scsi.h"
#include "testutil/intlog_fixture.h"

namespace QorTest {

// Works out what a workload record should emit and print, and builds the record classes and
// sectors to compare that with. expectedRecord walks the rows of workloadRowDocs, picks each row's
// offset for the layout and decodes the raw bytes itself. makeRecordUnderTest wraps the matching
// library class behind one common set of calls, and WorkloadBytes supplies the bytes that both
// sides read. The order of the enumerators matters: nameOf and workloadLayout use them as indexes,
// and isSas relies on the SAS ones coming last.
enum class WorkloadLayout { SataRQ43, SataRQ44, SataRQ45, SataRQ47, SasRQ43, SasRQ44, SasRQ45, SasRQ47 };

inline const char* nameOf(WorkloadLayout layout) {
  // Must list the names in the order of the enumerators, since the lookup is by position.
  static const char* const kNames[] = {"SATA RQ43", "SATA RQ44", "SATA RQ45", "SATA RQ47",
                                       "SAS RQ43",  "SAS RQ44",  "SAS RQ45",  "SAS RQ47"};
  return kNames[int(layout)];
}

// One row of the documented record layouts: its first byte in each layout
// (-1: the layout lacks it).
struct WorkloadRowDoc {
  // Plain is an unsigned little-endian number. Signed is one two's complement byte, shown as text.
  // Heads stands for a run of 2-byte counters, one per head, that share this single row.
  enum Kind { Plain, Signed, Heads, HeLeak };  // HeLeak: SATA only, shown with the flag
  // Serves as the item name and, behind the sector and log prefix, as the printed label. For Heads
  // rows expectedRecord builds the name itself, with the head number added.
  const char* name;
  // Bytes to read for Plain and HeLeak rows. Signed rows are read as one byte and Heads rows as
  // two per head, whatever stands here.
  unsigned width;
  // RQ43 needs a column for each transport because its SATA and SAS records differ; from RQ44 on
  // both transports share one.
  int sata43, sas43, rq44, rq45, rq47;
  // The default lets the table leave the kind out for ordinary rows.
  Kind kind = Plain;
};

// The order of the rows is the order in which expectedRecord lists items and lines, so moving a
// row changes what the tests demand.
inline const std::vector<WorkloadRowDoc>& workloadRowDocs() {
  using R = WorkloadRowDoc;
  // A field whose place and width differ between layouts takes several rows with -1 in the columns
  // that do not apply. "IDLE time [min.]" is one byte at 24 in SATA RQ43, and two bytes at 172 in
  // SAS RQ43 and at 116 in the others, so each layout still yields it once. Bytes 148 to 155
  // likewise hold five small health check fields up to RQ44 and two 4-byte results from RQ45 on.
  static const std::vector<WorkloadRowDoc> kRows = {
      {"Log Number", 4, 0, 0, 0, 0, 0},
      {"Time of a measurement start [sec.]", 4, 4, 4, 4, 4, 4},
      {"Poweron Count", 1, 11, 11, 11, 11, 11},
      {"Low RPM time [min.]", 1, 14, 14, 14, 14, 14},
      {"Throttle time[min]", 1, 15, 15, 15, 15, 15},
      {"Process IDLE Time [sec.]", 4, 16, 16, 16, 16, 16},
      {"Process IDLE Time with Standby (motor not ready) [sec.]", 4, 20, 20, 20, 20, 20},
      {"IDLE time [min.]", 1, 24, -1, -1, -1, -1},
      {"IDLE time [min.]", 2, -1, 172, 116, 116, 116},
      {"Stand-by time [min.]", 1, 25, 25, 25, 25, 25},
      {"Standby Time percentage / PORT", 1, 26, 26, 26, 26, 26},
      {"Number of LBAs read", 4, 28, 28, 28, 28, 28},
      {"Number of LBAs write", 4, 32, 32, 32, 32, 32},
      {"Number of LBAs specified for Read Type Commands", 4, 36, 36, 36, 36, 36},
      {"Number of LBAs specified for Write Type Commands", 4, 40, 40, 40, 40, 40},
      {"Number of READ commands", 4, 44, 44, 44, 44, 44},
      {"Number of WRITE commands", 4, 48, 48, 48, 48, 48},
      {"Number of WRITE AND VERIFY commands", 4, 52, 52, 52, 52, 52},
      {"Number of Random Read Commands", 4, 56, 56, 56, 56, 56},
      {"Number of Random Write Commands", 4, 60, 60, 60, 60, 60},
      {"Number of read seeks", 4, 64, 64, 64, 64, 64},
      {"Number of write seeks", 4, 68, 68, 68, 68, 68},
      {"Number of reads exceeding default error recovery limit", 2, 72, 72, 72, 72, 72},
      {"Number of writes exceeding default error recovery limit", 2, 74, 74, 74, 74, 74},
      {"Number of unrecoverable read errors", 2, 76, 76, 76, 76, 76},
      {"Number of unrecoverable write errors", 2, 78, 78, 78, 78, 78},
      {"Number of other commands", 2, 92, 92, 92, 92, 92},
      {"Number of task management operation", 2, 94, 94, 94, 94, 94},
      {"Maximum temperature", 1, 96, 96, 96, 96, 96},
      {"Minimum temperature", 1, 97, 97, 97, 97, 97},
      {"Maximum 12V voltage", 1, 98, 98, 98, 98, 98},
      {"Minimum 12V voltage", 1, 99, 99, 99, 99, 99},
      {"Maximum 5V voltage", 1, 100, 100, 100, 100, 100},
      {"Minimum 5V voltage", 1, 101, 101, 101, 101, 101},
      {"Starting SPM current", 1, 104, 104, 104, 104, 104},
      {"Power State when measured starting SPM current", 1, 105, 105, 105, 105, 105},
      {"Temperature when measured starting SPM current", 1, 106, 106, 106, 106, 106},
      {"12V voltage when measured starting SPM current", 1, 107, 107, 107, 107, 107},
      {"Maximum SPM current", 1, 108, 108, 108, 108, 108},
      {"Raw data when measured Maximum SPM current", 1, 109, 109, 109, 109, 109},
      {"Temperature when detected Maximum SPM current", 1, 110, 110, 110, 110, 110},
      {"12V voltage when measured Maximum SPM current", 1, 111, 111, 111, 111, 111},
      {"Minimum SPM current", 1, 112, 112, 112, 112, 112},
      {"Raw data when measured Minimum SPM current", 1, 113, 113, 113, 113, 113},
      {"Temperature when measured Minimum SPM current", 1, 114, 114, 114, 114, 114},
      {"12V voltage when measured Minimum SPM current", 1, 115, 115, 115, 115, 115},
      {"Slope value for He leak", 2, -1, -1, 118, 118, 118},
      {"Fly Height when Power On [nm]", 1, -1, -1, 120, 120, 120, R::Signed},
      {"Fly Height [nm]", 1, -1, -1, 121, 121, 121, R::Signed},
      {"Fly Height Measured Head Number", 1, -1, -1, 122, 122, 122},
      {"Temperature when measured Fly Height [Deg C]", 1, -1, -1, 123, 123, 123},
      {"VMM value", 2, 124, 124, 124, 124, 124},
      {"VMM Head Number", 1, 126, 126, 126, 126, 126},
      {"RV max value", 2, 128, 128, 128, 128, 128},
      {"RV average value", 2, 130, 130, 130, 130, 130},
      {"LV max value", 2, 132, 132, 132, 132, 132},
      {"LV average value", 2, 134, 134, 134, 134, 134},
      {"Temperature and humidity sensor - Temperature [unit 0.1 Deg C]", 2, 136, 136, 136, 136, 136},
      {"Temperature and humidity sensor - Relative Humidity [unit 0.1%]", 2, 138, 138, 138, 138, 138},
      {"Head Number of DSA calibration carried out periodically", 1, 141, 141, 141, 141, 141},
      {"Temperature of DSA calibration carried out periodically", 1, 142, 142, 142, 142, 142},
      {"12V voltage of DSA calibration carried out periodically", 1, 143, 143, 143, 143, 143},
      {"Gain of DSA calibration carried out periodically", 2, 144, 144, 144, 144, 144},
      {"Phase of DSA calibration carried out periodically", 2, 146, 146, 146, 146, 146},
      {"Drive Health check - Head Number", 1, 148, 148, 148, -1, -1},
      {"Drive Health check - Result", 1, 149, 149, 149, -1, -1},
      {"Drive Health check - Average VMM value", 2, 150, 150, 150, -1, -1},
      {"Drive Health check - Max VMM value", 2, 152, 152, 152, -1, -1},
      {"Drive Health check - Delta VMM value", 2, 154, 154, 154, -1, -1},
      {"Drive Health check - Result1", 4, -1, -1, -1, 148, 148},
      {"Drive Health check - Result2", 4, -1, -1, -1, 152, 152},
      {"Seek Count Per Head", 2, -1, -1, 172, 172, 172, R::Heads},
      {"Shock count over 1.5G during media write access", 2, -1, -1, 212, 212, 212},
      {"Motor Start Count", 1, -1, -1, 214, 214, 214},
      {"Prediction life span time for He leak [H]", 2, -1, -1, 230, 230, -1, R::HeLeak},
  };
  return kRows;
}

// Holds only while the SATA layouts all stand before SasRQ43 in the enum.
inline bool isSas(WorkloadLayout layout) { return layout >= WorkloadLayout::SasRQ43; }

// Returns -1 for a row the layout lacks; callers must test for that before using the result as an
// unsigned offset.
inline int offsetIn(const WorkloadRowDoc& row, WorkloadLayout layout) {
  switch (layout) {
    case WorkloadLayout::SataRQ43: return row.sata43;
    case WorkloadLayout::SasRQ43: return row.sas43;
    case WorkloadLayout::SataRQ44:
    case WorkloadLayout::SasRQ44: return row.rq44;
    case WorkloadLayout::SataRQ45:
    case WorkloadLayout::SasRQ45: return row.rq45;
    // Both RQ47 layouts end here, and so would a newly added enumerator without a case of its own.
    default: return row.rq47;
  }
}

// Zero for RQ43, whose records have no per-head row.
inline unsigned headsOf(WorkloadLayout layout) {
  switch (layout) {
    case WorkloadLayout::SataRQ44:
    case WorkloadLayout::SasRQ44: return 18;
    case WorkloadLayout::SataRQ43:
    case WorkloadLayout::SasRQ43: return 0;
    // RQ45 and RQ47: 20 counters of 2 bytes from byte 172 end at byte 211, right before the shock
    // count at 212.
    default: return 20;
  }
}

// Byte at is the lowest: 34 12 (hex) with width 2 gives 0x1234. The width may be at most 8, and
// the record must hold at + width bytes.
inline uint64_t leValue(const uint8_t* record, unsigned at, unsigned width) {
  uint64_t value = 0;
  // Widened before the shift, because a shift of 32 bits or more would not fit the int that a byte
  // is promoted to.
  for (unsigned i = 0; i < width; ++i) value |= uint64_t(record[at + i]) << (8 * i);
  return value;
}

// Only one of value and text carries the content: number items leave text empty, and text items
// leave value 0.
struct ExpectedItem {
  std::string name;
  // QOR_ITEM_TEXT or QOR_ITEM_NUMBER.
  unsigned char kind;
  uint64_t value;
  std::string text;
};

// What a record of layout at index of sector, over bytes record, emits and
// prints.
struct ExpectedRecord {
  std::vector<ExpectedItem> items;
  std::string text;
};

// Items and print are built in the same pass, so both follow the table's order. The sector and
// index only label the output; record must already point at the record's first byte.
inline ExpectedRecord expectedRecord(WorkloadLayout layout, const uint8_t* record, unsigned sector, unsigned index,
                                     bool flag) {
  ExpectedRecord e;
  std::string prefix = "Workload Sector [" + std::to_string(sector) + "] Log [" + std::to_string(index) + "] : ";
  // The title comes first and is a text item with no text; recordTitles finds records by it.
  e.items.push_back({"Sector Number [" + std::to_string(sector) + "] Log Number [" + std::to_string(index) + "]",
                     DezozuDevlib::QOR_ITEM_TEXT, 0, ""});
  // The print has no title line, just an empty line before the record's values.
  e.text = "\n";
  for (const WorkloadRowDoc& row : workloadRowDocs()) {
    int at = offsetIn(row, layout);
    // Has to come before the casts to unsigned below, where -1 would turn into a huge offset.
    if (at < 0) continue;
    // Dropped from items and print alike, for SAS with either flag and for SATA when the flag is
    // off.
    if (row.kind == WorkloadRowDoc::HeLeak && (isSas(layout) || !flag)) continue;
    if (row.kind == WorkloadRowDoc::Heads) {
      for (unsigned h = 0; h < headsOf(layout); ++h) {
        // Counters lie side by side: with the row at 172, head 3 is read from bytes 178 and 179.
        uint64_t value = leValue(record, unsigned(at) + 2 * h, 2);
        std::string name = "Seek Count Per Head [" + std::to_string(h) + "]";
        e.items.push_back({name, DezozuDevlib::QOR_ITEM_NUMBER, value, ""});
        // The prefix already ends in a space, so these lines have two spaces before the name where
        // the other rows have one.
        e.text += valueLine(prefix + " " + name, value);
      }
    } else if (row.kind == WorkloadRowDoc::Signed) {
      // Read through int8_t, so that byte 0xFE is expected as "-2" and not as 254.
      std::string text = std::to_string(int(int8_t(record[at])));
      e.items.push_back({row.name, DezozuDevlib::QOR_ITEM_TEXT, 0, text});
      // Built by hand because valueLine takes an unsigned value and could not show a minus sign.
      std::string label = prefix + row.name;
      // Pads to 100 columns but never cuts: a 45-character label gains 55 spaces, while one longer
      // than 100 stays whole. A plain resize to 100 would shorten it.
      label.resize(std::max<size_t>(label.size(), 100), ' ');
      e.text += "    " + label + ": " + text + "\n";
    } else {
      uint64_t value = leValue(record, unsigned(at), row.width);
      e.items.push_back({row.name, DezozuDevlib::QOR_ITEM_NUMBER, value, ""});
      e.text += valueLine(prefix + row.name, value);
    }
  }
  return e;
}

// A record of either transport, through the operations the tests use.
struct RecordUnderTest {
  // Owns the record that the two functions below point into, so they may be called only while this
  // is alive.
  std::unique_ptr<DezozuDevlib::QorSubBuffer> record;
  // Fills a new holder on each call, so repeated calls do not add up.
  std::function<std::vector<DezozuDevlib::_QorDataItem>()> items;
  std::function<uint64_t(unsigned char)> headWord;
};

// Turns a record class into a plain function with the MakeRecord signature, which lets one table
// hold classes that are unrelated in the tests' eyes. The caller keeps sector alive as long as the
// record is in use.
template <class Record>
RecordUnderTest makeRecordUnderTest(DezozuDevlib::QorBuffer* sector, unsigned char index, unsigned number,
                                    unsigned short size, unsigned char flag) {
  auto record = std::make_unique<Record>(sector, index, number, size, flag);
  // Taken before the pointer is moved into the result. The record itself stays where it is on the
  // heap, so the lambdas remain valid when the result is moved.
  Record* raw = record.get();
  return {std::move(record),
          [raw] {
            DezozuDevlib::QorDevGenData<DezozuDevlib::_QorDataItem> holder;
            raw->fillItems(holder);
            return holder.items;
          },
          [raw](unsigned char head) { return raw->getHeadWord(head); }};
}

using MakeRecord = RecordUnderTest (*)(DezozuDevlib::QorBuffer*, unsigned char, unsigned, unsigned short,
                                       unsigned char);

// The record class of each layout and its size in a full sector.
struct WorkloadLayoutCase {
  WorkloadLayout layout;
  MakeRecord make;
  // Distance in bytes from one record to the next. After the 16-byte head, 4080 bytes of a sector
  // remain: room for 18 records of 224 bytes, 14 of 288 or 11 of 368.
  unsigned short size;
};

inline const std::vector<WorkloadLayoutCase>& workloadLayouts() {
  namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
  namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
  // Entries must stand in enumerator order, because workloadLayout indexes this table by the
  // enum's value.
  static const std::vector<WorkloadLayoutCase> kCases = {
      {WorkloadLayout::SataRQ43, makeRecordUnderTest<Sata::QorAtaArea1WorkloadLogContentRQ43>, 224},
      {WorkloadLayout::SataRQ44, makeRecordUnderTest<Sata::QorAtaArea1WorkloadLogContentRQ44>, 288},
      {WorkloadLayout::SataRQ45, makeRecordUnderTest<Sata::QorAtaArea1WorkloadLogContentRQ45>, 288},
      {WorkloadLayout::SataRQ47, makeRecordUnderTest<Sata::QorAtaArea1WorkloadLogContentRQ47>, 368},
      {WorkloadLayout::SasRQ43, makeRecordUnderTest<Sas::QorScsiInternalWorkloadLogContentRQ43>, 224},
      {WorkloadLayout::SasRQ44, makeRecordUnderTest<Sas::QorScsiInternalWorkloadLogContentRQ44>, 288},
      {WorkloadLayout::SasRQ45, makeRecordUnderTest<Sas::QorScsiInternalWorkloadLogContentRQ45>, 288},
      {WorkloadLayout::SasRQ47, makeRecordUnderTest<Sas::QorScsiInternalWorkloadLogContentRQ47>, 368},
  };
  return kCases;
}

inline const WorkloadLayoutCase& workloadLayout(WorkloadLayout layout) { return workloadLayouts()[size_t(layout)]; }

// The title item of record index of sector.
inline std::string recordTitle(unsigned sector, unsigned index) {
  // Has to match the title item that expectedRecord builds, character for character.
  return "Sector Number [" + std::to_string(sector) + "] Log Number [" + std::to_string(index) + "]";
}

// The record title items among items, in order.
inline std::vector<std::string> recordTitles(const std::vector<DezozuDevlib::_QorDataItem>& items) {
  // Matches only names that begin with the title's opening words; the same words further inside a
  // name do not count.
  std::vector<std::string> names;
  for (const DezozuDevlib::_QorDataItem& item : items)
    if (item.name.rfind("Sector Number [", 0) == 0) names.push_back(item.name);
  return names;
}

// A run of workload sectors inside a parent, with writers at sector and
// record places.
class WorkloadBytes : public IntLogParent {
 public:
  static constexpr unsigned kSector = 4096;
  static constexpr unsigned recordAt(unsigned sector, unsigned index, unsigned size) {
    // Relative to the section, not the parent. Sector 1, record 2 of size 288 starts at 4096 + 16
    // + 576 = 4688.
    return sector * kSector + 16 + index * size;
  }

  // The length is in bytes, so two full sectors need 2 * kSector. The section starts out zeroed.
  explicit WorkloadBytes(unsigned length) : IntLogParent(length) {}

  void logNumber(unsigned sector, unsigned index, unsigned size, uint32_t number) {
    // Little-endian at record byte 0, where the table places "Log Number".
    putLE(recordAt(sector, index, size), number, 4);
  }
  // Every record slot of the first sectors holds number.
  void logNumbers(unsigned sectors, unsigned records, unsigned size, uint32_t number) {
    // Touches just the four number bytes of each slot. The caller chooses a records count that
    // fits the sector, as a larger one would run on into the next.
    for (unsigned s = 0; s < sectors; ++s)
      for (unsigned i = 0; i < records; ++i) logNumber(s, i, size, number);
  }
  // Section bytes from first on hold a pattern in which no two nearby bytes
  // agree.
  void pattern(unsigned first, unsigned count, unsigned seed = 0) {
    // Steps of 7 give 3, 10, 17 and so on; since 7 is odd, a value returns only after 256 bytes. A
    // different seed shifts the whole run, so two areas can be told apart.
    for (unsigned i = 0; i < count; ++i) put(first + i, {uint8_t(i * 7 + 3 + seed)});
  }
};

}  // namespace QorTest
