// The "Disk Event Log" section of the internal log: the drive's lifetime
// read, write and seek counts per head and position, retry-step and
// offtrack error counts, spin-up timings, a shock histogram and single
// error counters. Its layout depends on the drive family, so the section
// the container keeps is a dispatcher that builds one of three layouts over
// the same bytes and hands printing and items to it.
//
// Each layout is one table; the rows print and emit in table order (the
// drive-health check finds items by the title's name and by position after
// it). The head count and the second dimension of the head-by-position
// matrices are fixed by the family, not read from the drive. The RQ45
// family's user-retry arrays are shown only with the container's enable
// flag; the other layouts take the flag and show the same either way.
#pragma once

#include <memory>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"
#include "devlib/qorlib_devrecords.h"

#include "osl/qordex_export.h"

// Describes one log section as constexpr row tables, one per drive family, and declares the class
// that picks among them by drive model at construction. Each table is a template argument of a
// plain or flagged section type, so a family and a transport together give one concrete type
// behind the common base QorIntLogDiskEventLayout. Callers construct the dispatcher, which either
// throws or owns a layout, and then call print or fillItems, which go through that layout. Both
// transports share the tables, so a changed row changes the output of both. The static_asserts tie
// each table to its extent in bytes.
QORDEX_API_BEGIN

namespace DezozuDevlib {

// Offsets count from the first byte of the section; every value is an
// unsigned little-endian number. Bytes that no row names are not decoded.
inline constexpr QorIntLogRow kQorIntLogDiskEventRQ44Rows[] = {
    {"The total number of blocks read", 16, 8},
    {"The total number of blocks write", 24, 8},
    {"The total number of seek", 32, 8},
    qorIntLogArray("Head by Read number of times [%u]", 40, 8, 18),
    qorIntLogArray("Head by Write number of times [%u]", 200, 8, 18),
    qorIntLogArray("Head by Seek number of times [%u]", 360, 8, 18),
    qorIntLogArray("Seek Length by Write Seek number of times [%u]", 888, 8, 16),
    qorIntLogArray("Seek Length by Read Seek number of times [%u]", 1016, 8, 16),
    qorIntLogMatrix("Head/Zone by Read number of times [%u:%u]", 1144, 8, 18, 32),
    qorIntLogMatrix("Head/Zone by Write number of times [%u:%u]", 6264, 8, 18, 32),
    qorIntLogArray("Total read errors on a per retry step basis [%u]", 11720, 4, 128),
    qorIntLogArray("Total write errors on a per retry step basis [%u]", 12232, 4, 128),
    qorIntLogArray("Total seek errors on a per retry step basis [%u]", 12744, 4, 32),
    qorIntLogMatrix("Head by Total read errors on a per retry step basis [%u:%u]", 12872, 4, 18, 128),
    qorIntLogMatrix("Head by Total write errors on a per retry step basis [%u:%u]", 23112, 4, 18, 128),
    qorIntLogMatrix("Head by Total seek errors on a per retry step basis [%u:%u]", 33352, 4, 18, 32),
    qorIntLogArray("Read Offtrack Error count by each head [%u]", 36392, 4, 18),
    qorIntLogArray("Write Offtrack Error count by each head [%u]", 36472, 4, 18),
    qorIntLogArray("Read Offtrack Error count by each zone [%u]", 36552, 4, 32),
    qorIntLogArray("Write Offtrack Error count by each zone [%u]", 36680, 4, 32),
    qorIntLogArray("Number of Write-Offtrack errors by seek difference [%u]", 36808, 4, 16),
    {"Relief Count of Offset Read for Forward", 41356, 4},
    {"Relief Count of Offset Read for Reverse", 41360, 4},
    {"Error Count of 03-15-01(E9)", 41364, 2},
    {"Error Count of 04-44-A3", 41366, 2},
    {"Error Count of LBA Mismatch", 41368, 4},
    {"Error Count of NOSB", 41372, 4},
    {"Error Count of NRF of Read", 41376, 4},
    {"Error Count of NRF of Write", 41380, 2},
    {"Error Count of RG/SG active of Read", 41384, 4},
    {"Error Count of ECC Uncorrectable of Read", 41388, 4},
    {"Error Count of Positioning of Read", 41392, 4},
    {"Error Count of Write UnSafe of Write", 41396, 4},
    {"Error Count of Write Offtrack of Write", 41400, 4},
    {"Error Count of Other of Read", 41404, 4},
    {"Error Count of Other of Write", 41408, 2},
    {"Error Count of Sector mismatch", 41410, 2},
    {"HardWare Error Count of FMT", 41412, 2},
    {"HardWare Error Count of 04-44-A3", 41414, 2},
    {"HardWare Error Count of DSP", 41416, 4},
    {"HardWare Error Count of Other", 41420, 2},
    {"SpinUp Initial Ontrack Processing time", 41744, 4},
    {"SpinUp Initial Ontrack Detection time", 41748, 4},
    {"Initial Ontrack Ready Processing time", 41752, 4},
    {"Initial Ontrack Ready Detection time", 41756, 4},
    {"Detected Time of Temperature sensor failure", 41760, 4},
    {"Detected Value of Temperature sensor", 41764, 1},
    {"Count of DSP Initialize", 41766, 2},
    {"Total throttle Time of Low Profile", 41768, 4},
    {"Unload Count of Seek Error of DSP", 41772, 4},
    qorIntLogArray("Shock detection Histogram [%u]", 44066, 2, 6),
    {"G-Sensor Information", 44400, 4},
    {"Acquisition Time of G-Sensor Information", 44404, 4},
    {"DC Motor start-up times", 44420, 4},
    {"Error Count of 04-44-A8", 44512, 2},
    {"HardWare Error Count of 04-44-A8", 44514, 2},
};
// The order matches RQ44's up to the last three rows, with segments in place of zones. Going from
// 32 zones to 224 segments widens the two matrices, which have room for 20 heads, by 2 * 192 * 20
// * 8 = 61440 bytes and moves the read retry array from 11720 to 73160. Only 18 heads are decoded:
// the first head array ends at 40 + 18 * 8 = 184, yet the next starts at 200. The user-retry rows
// have lower offsets than many rows above them but must stay last, so that hiding them does not
// shift the position of other items.
inline constexpr QorIntLogRow kQorIntLogDiskEventRQ45Rows[] = {
    {"The total number of blocks read", 16, 8},
    {"The total number of blocks write", 24, 8},
    {"The total number of seek", 32, 8},
    qorIntLogArray("Head by Read number of times [%u]", 40, 8, 18),
    qorIntLogArray("Head by Write number of times [%u]", 200, 8, 18),
    qorIntLogArray("Head by Seek number of times [%u]", 360, 8, 18),
    qorIntLogArray("Seek Length by Write Seek number of times [%u]", 888, 8, 16),
    qorIntLogArray("Seek Length by Read Seek number of times [%u]", 1016, 8, 16),
    qorIntLogMatrix("Head/Segment by Read number of times [%u:%u]", 1144, 8, 18, 224),
    qorIntLogMatrix("Head/Segment by Write number of times [%u:%u]", 36984, 8, 18, 224),
    qorIntLogArray("Total read errors on a per retry step basis [%u]", 73160, 4, 128),
    qorIntLogArray("Total write errors on a per retry step basis [%u]", 73672, 4, 128),
    qorIntLogArray("Total seek errors on a per retry step basis [%u]", 74184, 4, 32),
    qorIntLogMatrix("Head by Total read errors on a per retry step basis [%u:%u]", 74312, 4, 18, 128),
    qorIntLogMatrix("Head by Total write errors on a per retry step basis [%u:%u]", 84552, 4, 18, 128),
    qorIntLogMatrix("Head by Total seek errors on a per retry step basis [%u:%u]", 94792, 4, 18, 32),
    qorIntLogArray("Read Offtrack Error count by each head [%u]", 97832, 4, 18),
    qorIntLogArray("Write Offtrack Error count by each head [%u]", 97912, 4, 18),
    qorIntLogArray("Read Offtrack Error count by each segment [%u]", 97992, 4, 224),
    qorIntLogArray("Write Offtrack Error count by each segment [%u]", 98888, 4, 224),
    qorIntLogArray("Number of Write-Offtrack errors by seek difference [%u]", 99784, 4, 16),
    {"Relief Count of Offset Read for Forward", 104332, 4},
    {"Relief Count of Offset Read for Reverse", 104336, 4},
    {"Error Count of 03-15-01(E9)", 104340, 2},
    {"Error Count of 04-44-A3", 104342, 2},
    {"Error Count of LBA Mismatch", 104344, 4},
    {"Error Count of NOSB", 104348, 4},
    {"Error Count of NRF of Read", 104352, 4},
    {"Error Count of NRF of Write", 104356, 2},
    {"Error Count of RG/SG active of Read", 104360, 4},
    {"Error Count of ECC Uncorrectable of Read", 104364, 4},
    {"Error Count of Positioning of Read", 104368, 4},
    {"Error Count of Write UnSafe of Write", 104372, 4},
    {"Error Count of Write Offtrack of Write", 104376, 4},
    {"Error Count of Other of Read", 104380, 4},
    {"Error Count of Other of Write", 104384, 2},
    {"Error Count of Sector mismatch", 104386, 2},
    {"HardWare Error Count of FMT", 104388, 2},
    {"HardWare Error Count of 04-44-A3", 104390, 2},
    {"HardWare Error Count of DSP", 104392, 4},
    {"HardWare Error Count of Other", 104396, 2},
    {"SpinUp Initial Ontrack Processing time", 104720, 4},
    {"SpinUp Initial Ontrack Detection time", 104724, 4},
    {"Initial Ontrack Ready Processing time", 104728, 4},
    {"Initial Ontrack Ready Detection time", 104732, 4},
    {"Detected Time of Temperature sensor failure", 104736, 4},
    {"Detected Value of Temperature sensor", 104740, 1},
    {"Count of DSP Initialize", 104742, 2},
    {"Total throttle Time of Low Profile", 104744, 4},
    {"Unload Count of Seek Error of DSP", 104748, 4},
    qorIntLogArray("Shock detection Histogram [%u]", 114722, 2, 6),
    {"G-Sensor Information", 115056, 4},
    {"Acquisition Time of G-Sensor Information", 115060, 4},
    {"DC Motor start-up times", 115076, 4},
    {"Error Count of 04-44-A8", 115168, 2},
    {"HardWare Error Count of 04-44-A8", 115170, 2},
    qorIntLogArray("User Retry Read Num of Errors [%u]", 97352, 4, 18, 0, kQorIntLogWhenEnabled),
    qorIntLogArray("User Retry Write Num of Errors [%u]", 97432, 4, 18, 0, kQorIntLogWhenEnabled),
    qorIntLogArray("User Retry Seek Num of Errors [%u]", 97512, 4, 18, 0, kQorIntLogWhenEnabled),
};
// With 20 heads the per-head arrays fill their room exactly: 40 + 20 * 8 = 200, where the next one
// starts, and the first matrix ends at 1144 + 20 * 240 * 8 = 39544. No single shift turns RQ45
// offsets into these. The 16 extra segments add 2 * 16 * 20 * 8 = 5120 bytes after the matrices
// (73160 becomes 78280), the two per-segment offtrack arrays add 2 * 16 * 4 = 128 more (99784
// becomes 105032), and rows from the shock histogram on lie 5888 higher (114722 becomes 120610).
inline constexpr QorIntLogRow kQorIntLogDiskEventRQ47Rows[] = {
    {"The total number of blocks read", 16, 8},
    {"The total number of blocks write", 24, 8},
    {"The total number of seek", 32, 8},
    qorIntLogArray("Head by Read number of times [%u]", 40, 8, 20),
    qorIntLogArray("Head by Write number of times [%u]", 200, 8, 20),
    qorIntLogArray("Head by Seek number of times [%u]", 360, 8, 20),
    qorIntLogArray("Seek Length by Write Seek number of times [%u]", 888, 8, 16),
    qorIntLogArray("Seek Length by Read Seek number of times [%u]", 1016, 8, 16),
    qorIntLogMatrix("Head/Segment by Read number of times [%u:%u]", 1144, 8, 20, 240),
    qorIntLogMatrix("Head/Segment by Write number of times [%u:%u]", 39544, 8, 20, 240),
    qorIntLogArray("Total read errors on a per retry step basis [%u]", 78280, 4, 128),
    qorIntLogArray("Total write errors on a per retry step basis [%u]", 78792, 4, 128),
    qorIntLogArray("Total seek errors on a per retry step basis [%u]", 79304, 4, 32),
    qorIntLogMatrix("Head by Total read errors on a per retry step basis [%u:%u]", 79432, 4, 20, 128),
    qorIntLogMatrix("Head by Total write errors on a per retry step basis [%u:%u]", 89672, 4, 20, 128),
    qorIntLogMatrix("Head by Total seek errors on a per retry step basis [%u:%u]", 99912, 4, 20, 32),
    qorIntLogArray("Read Offtrack Error count by each head [%u]", 102952, 4, 20),
    qorIntLogArray("Write Offtrack Error count by each head [%u]", 103032, 4, 20),
    qorIntLogArray("Read Offtrack Error count by each segment [%u]", 103112, 4, 240),
    qorIntLogArray("Write Offtrack Error count by each segment [%u]", 104072, 4, 240),
    qorIntLogArray("Number of Write-Offtrack errors by seek difference [%u]", 105032, 4, 16),
    {"Relief Count of Offset Read for Forward", 109580, 4},
    {"Relief Count of Offset Read for Reverse", 109584, 4},
    {"Error Count of 03-15-01(E9)", 109588, 2},
    {"Error Count of 04-44-A3", 109590, 2},
    {"Error Count of LBA Mismatch", 109592, 4},
    {"Error Count of NOSB", 109596, 4},
    {"Error Count of NRF of Read", 109600, 4},
    {"Error Count of NRF of Write", 109604, 2},
    {"Error Count of RG/SG active of Read", 109608, 4},
    {"Error Count of ECC Uncorrectable of Read", 109612, 4},
    {"Error Count of Positioning of Read", 109616, 4},
    {"Error Count of Write UnSafe of Write", 109620, 4},
    {"Error Count of Write Offtrack of Write", 109624, 4},
    {"Error Count of Other of Read", 109628, 4},
    {"Error Count of Other of Write", 109632, 2},
    {"Error Count of Sector mismatch", 109634, 2},
    {"HardWare Error Count of FMT", 109636, 2},
    {"HardWare Error Count of 04-44-A3", 109638, 2},
    {"HardWare Error Count of DSP", 109640, 4},
    {"HardWare Error Count of Other", 109644, 2},
    {"SpinUp Initial Ontrack Processing time", 109968, 4},
    {"SpinUp Initial Ontrack Detection time", 109972, 4},
    {"Initial Ontrack Ready Processing time", 109976, 4},
    {"Initial Ontrack Ready Detection time", 109980, 4},
    {"Detected Time of Temperature sensor failure", 109984, 4},
    {"Detected Value of Temperature sensor", 109988, 1},
    {"Count of DSP Initialize", 109990, 2},
    {"Total throttle Time of Low Profile", 109992, 4},
    {"Unload Count of Seek Error of DSP", 109996, 4},
    qorIntLogArray("Shock detection Histogram [%u]", 120610, 2, 6),
    {"G-Sensor Information", 120944, 4},
    {"Acquisition Time of G-Sensor Information", 120948, 4},
    {"DC Motor start-up times", 120964, 4},
    {"Error Count of 04-44-A8", 121056, 2},
    {"HardWare Error Count of 04-44-A8", 121058, 2},
};
// The two strings differ, plural and singular, and the three family tables repeat the same pair,
// so a search by title works whatever layout was chosen. Only rows are given: unlike the debugger
// table, this one has no record groups, so each value is found by its row's offset from the start
// of the section. Being constexpr, the table can serve both as a template argument and in the
// checks below.
inline constexpr QorIntLogTable kQorIntLogDiskEventRQ44{"Disk Event Logs", "Disk Event Log",
                                                        kQorIntLogDiskEventRQ44Rows};
// The one table of the three with rows marked kQorIntLogWhenEnabled, so it has to be used through
// QorIntLogFlaggedSection, which receives the container's flag. It serves the RQ46 models as well
// as the RQ45 ones, so a change to its rows affects both generations.
inline constexpr QorIntLogTable kQorIntLogDiskEventRQ45{"Disk Event Logs", "Disk Event Log",
                                                        kQorIntLogDiskEventRQ45Rows};
// Also used through QorIntLogFlaggedSection, although none of its rows is marked
// kQorIntLogWhenEnabled; the flag therefore makes no difference to what it shows. A row that
// should depend on the flag could be marked here without changing the section type.
inline constexpr QorIntLogTable kQorIntLogDiskEventRQ47{"Disk Event Logs", "Disk Event Log",
                                                        kQorIntLogDiskEventRQ47Rows};
// Fixes the number of section bytes the table needs. The two-byte row at 44514 sets it: 44514 + 2
// = 44516. Adding a row beyond that point, or widening this one, stops the build until the figure
// is updated as well. The figure is also the shortest section the layout accepts, so raising it
// makes shorter logs fail with code 7. An offset changed to another place below the end leaves the
// reach as it is and has to be checked by hand.
static_assert(qorIntLogTableValid(kQorIntLogDiskEventRQ44) && qorIntLogTableReach(kQorIntLogDiskEventRQ44) == 44516);
// The reach is the highest end among the rows, not the end of the last one listed. The last row
// here, the user-retry seek array, ends at 97512 + 18 * 4 = 97584, while the row at 115170 ends at
// 115172. The marked rows lie below that end, so the required length is the same with the flag on
// or off.
static_assert(qorIntLogTableValid(kQorIntLogDiskEventRQ45) && qorIntLogTableReach(kQorIntLogDiskEventRQ45) == 115172);
// Set by the two-byte row at 121058: 121058 + 2 = 121060. The model thus decides the accepted
// length too: a section of 115172 bytes is just long enough for the RQ45 layout but is refused for
// an RQ47 drive.
static_assert(qorIntLogTableValid(kQorIntLogDiskEventRQ47) && qorIntLogTableReach(kQorIntLogDiskEventRQ47) == 121060);

// The layout of a drive family (the table above) over a section window.
// The section must reach the layout's extent: a shorter one is refused
// with code 7, so no read leaves it.
template <class Base>
using QorIntLogDiskEventLayout = QorIntLogTableSection<Base>;

// The dispatcher: the section window at (offset, size) of the container's
// log and the layout of the drive model's family over the same bytes.
// Throws code 7 when the window does not fit the parent or is shorter than
// the layout, 43 for a model of no family with this section (or of the
// other transport), 8 when the layout cannot be allocated. Nothing remains
// of a section whose construction failed.
template <class Base>
class QorIntLogDiskEventSection : public Base {
 public:
  // Turns the pointer into a reference through qorIntLogParentOf and delegates to the constructor
  // below, so the window, model and layout checks exist once. The conversion runs before Base is
  // constructed.
  QorIntLogDiskEventSection(QorBuffer* parent, _QorDriveModel model, unsigned offset, unsigned size,
                            bool userRetry);
  // Checks in a fixed order: first the window against parent, then the model, then the layout's
  // own length and memory. With several things wrong, the caller sees the code of the first.
  // userRetry affects the output for RQ45 and RQ46 models only.
  QorIntLogDiskEventSection(QorBuffer& parent, _QorDriveModel model, unsigned offset, unsigned size,
                            bool userRetry);
  // Overrides a virtual destructor, so deleting the section through a Base pointer also frees the
  // layout it owns.
  ~QorIntLogDiskEventSection() override;

  // Passes out to the layout unchanged and writes nothing itself; title and rows both come from
  // the layout's table.
  void print(void* out) override;
  // Adds no item of its own. The layout supplies the title item and the rows after it, and an
  // extra item put between them here would upset readers that count positions from the title.
  void fillItems(QorDevGenData<_QorDataItem>& items) override;

  // Refers to the object this section owns, so the reference must not outlive the section. It is
  // valid after any successful construction, and although the method is const, the layout it gives
  // can be modified.
  QorIntLogDiskEventLayout<Base>& layout() const { return *layout_; }

 private:
  // Set once, in the constructor, and not replaced afterwards, which is why print, fillItems and
  // layout can dereference it without a test. As the sole owner it also makes the section
  // non-copyable.
  std::unique_ptr<QorIntLogDiskEventLayout<Base>> layout_;
};

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalDiskEventLog = QorIntLogDiskEventLayout<QorScsiInternalDataRQ44>;
using QorScsiInternalDiskEventLogRQ44 = QorIntLogPlainSection<QorScsiInternalDataRQ44, kQorIntLogDiskEventRQ44>;
using QorScsiInternalDiskEventLogRQ45 = QorIntLogFlaggedSection<QorScsiInternalDataRQ44, kQorIntLogDiskEventRQ45>;
using QorScsiInternalDiskEventLogRQ47 = QorIntLogFlaggedSection<QorScsiInternalDataRQ44, kQorIntLogDiskEventRQ47>;
using QorScsiInternalDiskEventLogData = QorIntLogDiskEventSection<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1DiskEventLog = QorIntLogDiskEventLayout<QorAtaArea1DataRQ44>;
using QorAtaArea1DiskEventLogRQ44 = QorIntLogPlainSection<QorAtaArea1DataRQ44, kQorIntLogDiskEventRQ44>;
using QorAtaArea1DiskEventLogRQ45 = QorIntLogFlaggedSection<QorAtaArea1DataRQ44, kQorIntLogDiskEventRQ45>;
using QorAtaArea1DiskEventLogRQ47 = QorIntLogFlaggedSection<QorAtaArea1DataRQ44, kQorIntLogDiskEventRQ47>;
using QorAtaArea1DiskEventLogData = QorIntLogDiskEventSection<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
