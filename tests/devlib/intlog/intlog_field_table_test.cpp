// Every field of the internal-log layouts whose other tests sample a few:
// the plain event sections, Spindle Motor Current, Blocks, BMS and SMART
// Event Logs, and the three Disk Event Log layouts. Each field of the
// drive's table below (offsets, bits and names as the drive documents
// them) gets a number of its own at its offset, and the section must emit
// exactly these fields, in this order, with these numbers: a swap of two
// fields of one width, a wrong offset, width or name, or a field left out
// fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_blocks.h"
#include "devlib/intlog/qorlib_intlog_bms.h"
#include "devlib/intlog/qorlib_intlog_disk_event.h"
#include "devlib/intlog/qorlib_intlog_events.h"
#include "devlib/intlog/qorlib_intlog_smart.h"
#include "devlib/intlog/qorlib_intlog_spindle.h"
#include "testutil/intlog_fixture.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using QorTest::IntLogParent;
using QorTest::itemsOf;

namespace {

// A number field: bits low..high of the little-endian word of
// high / 8 + 1 bytes at offset.
struct PartField {
  // The name is compared character for character with what the section emits, so spelling, spacing
  // and units are part of the expectation. In the Blocks record table it is a pattern whose "%u"
  // is filled in before use.
  const char* name;
  // The offset counts from the start of the section, or from the start of a record where the table
  // is used with a base. Bits 0..23 at offset 13 mean a three-byte word in bytes 13 to 15, since
  // 23 / 8 + 1 = 3. In every table here low is 0, but check() shifts by it all the same.
  unsigned offset, low, high;
  // Expected item flags, compared for equality with the emitted ones. Rows that leave this out
  // demand 0, so a section that starts setting a flag on such a field fails; only the Blocks
  // record table asks for anything else.
  unsigned char flags = 0;
};
// A Disk Event Log row: a field (count 1), an array of count words, or
// count x columns words stored row after row; width in bytes.
struct PartRow {
  // Holds one "%u" for an array and two, row then column, for a two-dimensional table. A single
  // field is emitted under this name unchanged.
  const char* name;
  // Zero columns marks a plain field or a one-dimensional array; rows() tells those two apart by
  // count. The offset is that of the first word, and the words follow each other without padding.
  unsigned offset, width, count, columns;
};
// The start of one attribute record. The offsets in kSmartAttributeFields are added to it, so an
// attribute at 2272 has its six raw data bytes at 2278 to 2283.
struct PartAttribute {
  const char* name;
  unsigned offset;
};

// The last field takes bytes 56 to 59, which gives the length of 60 used for both Report Error
// cases. A field added at the end needs that length raised as well.
constexpr PartField kReportErrorFields[] = {
    {"Number of write recovered error", 8, 0, 31},
    {"Number of write unrecovered error", 12, 0, 31},
    {"Number of write unrecovered error which did not reach the user retry step", 16, 0, 31},
    {"Time stamp - most recent unrecovered error on Write commands [sec.]", 20, 0, 31},
    {"Number of read recovered error", 24, 0, 31},
    {"Number of read unrecovered error", 28, 0, 31},
    {"Number of read unrecovered error which did not reach the user retry step", 32, 0, 31},
    {"Time stamp - most recent unrecovered error on Read commands [sec.]", 36, 0, 31},
    {"Number of verify recovered error", 40, 0, 31},
    {"Number of verify unrecovered error", 44, 0, 31},
    {"Number of verify unrecovered error which did not reach the user retry step", 48, 0, 31},
    {"Time stamp - most recent unrecovered error on Verify commands [sec.]", 52, 0, 31},
    {"Number of reported errors except media errors", 56, 0, 31},
};
// Rows stand in the order of emission. The unload counts run StandbyY then StandbyZ, while the
// total counts and total times run StandbyZ then StandbyY, so the rows must not be brought into
// one common order. The offsets also skip words, for example 60 and 68, so they cannot be derived
// by counting rows.
constexpr PartField kPowerFields[] = {
    {"Current Power State", 16, 0, 31},
    {"Unload Count of accumulated transitions to IdleB", 20, 0, 31},
    {"Unload Count of accumulated transitions to IdleC", 24, 0, 31},
    {"Unload Count of accumulated transitions to StandbyY", 28, 0, 31},
    {"Unload Count of accumulated transitions to StandbyZ", 32, 0, 31},
    {"Unload Count of accumulated transitions to Stopped", 36, 0, 31},
    {"Total Count of accumulated transitions to IdleA", 40, 0, 31},
    {"Total Count of accumulated transitions to IdleB", 44, 0, 31},
    {"Total Count of accumulated transitions to IdleC", 48, 0, 31},
    {"Total Count of accumulated transitions to StandbyZ", 52, 0, 31},
    {"Total Count of accumulated transitions to StandbyY", 56, 0, 31},
    {"Total Count of accumulated transitions to Active", 64, 0, 31},
    {"Total Time of IdleA [sec.]", 72, 0, 31},
    {"Total Time of IdleB [sec.]", 76, 0, 31},
    {"Total Time of IdleC [sec.]", 80, 0, 31},
    {"Total Time of StandbyZ [sec.]", 84, 0, 31},
    {"Total Time of StandbyY [sec.]", 88, 0, 31},
    {"Total Time of Active [sec.]", 96, 0, 31},
    {"Total Count of accumulated transitions to Standby by Unload", 104, 0, 31},
    {"Total Count of accumulated transitions to Idle by Unload", 108, 0, 31},
    {"Total Idle Time [sec.]", 120, 0, 31},
    {"Total Standby Time [sec.]", 124, 0, 31},
    {"Total Sleep Time [sec.]", 128, 0, 31},
};
// Widths are mixed here: a 16-bit count at 40 is followed by three one-byte counts at 42, 43 and
// 44, and the 32-bit fields start again at 128. Reading one of the byte counts as a wider word
// would pull in its neighbour's number and fail the value check.
constexpr PartField kMicrocodeFields[] = {
    {"Cumulative FW FROM Write Failure Time[s]", 16, 0, 31},
    {"Cumulative FW FROM Recovery Failure Time[s]", 20, 0, 31},
    {"Cumulative FW FROM Recovery Success Time[s]", 24, 0, 31},
    {"Cumulative FW FROM/SA Recovery Success Time[s]", 32, 0, 31},
    {"Number of FW Download", 40, 0, 15},
    {"Number of FW Download(FROM) Failures", 42, 0, 7},
    {"Number of FW Download(FROM) Failures after recovery code execution", 43, 0, 7},
    {"Number of FW Download(FROM) Success after recovery code execution", 44, 0, 7},
    {"Number of FW Download(FROM) Success", 128, 0, 31},
    {"Number of FW Download FROM write Failures", 132, 0, 31},
    {"Number of FW Download SA write Failures", 136, 0, 31},
    {"Number of FW Signature Certification Failures", 140, 0, 31},
    {"Number of CRC Check Failures", 144, 0, 31},
};
// The leading space in " Times worked in an excess..." belongs to the expected name; trimming it
// breaks the comparison. The four fields from 996 on lie far behind the rest and set the section
// length, 1008 + 4 = 1012.
constexpr PartField kEnvironmentFields[] = {
    {"Highest temperature from shipment [Deg C]", 8, 0, 7},
    {"Lowest temperature from shipment [Deg C]", 9, 0, 7},
    {"Highest 12V voltage from shipment", 10, 0, 7},
    {"Lowest 12V voltage from shipment", 11, 0, 7},
    {"Highest 5V voltage from shipment", 12, 0, 7},
    {"Lowest 5V voltage from shipment", 13, 0, 7},
    {"Time stamp that detected highest temperature from shipment [sec.]", 16, 0, 31},
    {"Time stamp that detected lowest temperature from shipment [sec.]", 20, 0, 31},
    {"Time stamp that detected highest 12V voltage from shipment [sec.]", 24, 0, 31},
    {"Time stamp that detected lowest 12V voltage from shipment [sec.]", 28, 0, 31},
    {"Time stamp that detected highest 5V voltage from shipment [sec.]", 32, 0, 31},
    {"Time stamp that detected lowest 5V voltage from shipment [sec.]", 36, 0, 31},
    {"Highest temperature from power on [Deg C]", 40, 0, 7},
    {"Lowest temperature from power on [Deg C]", 41, 0, 7},
    {"Highest 12V voltage from power on", 42, 0, 7},
    {"Lowest 12V voltage from power on", 43, 0, 7},
    {"Time stamp that detected highest temperature from power on [sec.]", 44, 0, 31},
    {"Time stamp that detected lowest temperature from power on [sec.]", 48, 0, 31},
    {"Time stamp that detected highest 12V voltage from power on [sec.]", 52, 0, 31},
    {"Time stamp that detected lowest 12V voltage from power on [sec.]", 56, 0, 31},
    {" Times worked in an excess of a temperature threshold [sec.]", 60, 0, 31},
    {"Total time for Over Maximum Operating Temperature in Life Time [sec.]", 996, 0, 31},
    {"Total time for Over Minimum Operating Temperature in Life Time [sec.]", 1000, 0, 31},
    {"Total time for Over Maximum Operating Temperature in current power on [sec.]", 1004, 0, 31},
    {"Total time for Over Minimum Operating Temperature in current power on [sec.]", 1008, 0, 31},
};
constexpr PartField kBootFields[] = {
    {"Power On Count", 8, 0, 31},
    {"Power On Count Without Firmware DownLoad", 12, 0, 31},
    {"Power Off Retract(Unload) Count", 16, 0, 31},
    {"Max Total Drive Ready Process Time [ms]", 32, 0, 31},
    {"Timestamp [sec] of Max Total Drive Ready Process Time", 36, 0, 31},
    {"Max Spin-up to Initial Ontrack Process Time [ms]", 40, 0, 31},
    {"Timestamp [sec] of Max Spin-up to Initial Ontrack Process", 44, 0, 31},
    {"Max Initial Ontrack to Ready Process Time [ms]", 48, 0, 31},
    {"Timestamp [sec] of Max Initial Ontrack to Ready Process Time", 52, 0, 31},
};
constexpr PartField kMemoryCheckFields[] = {
    {"Correction Count at SRAM part", 8, 0, 15},
    {"Correction Count at DBA part", 10, 0, 15},
    {"Correction Count at R/W Data part", 12, 0, 15},
};
// Emission order differs from offset order: the two time stamps near the end of the section come
// first, then the code at 12. Sorting the rows by offset would make the test fail at the first
// name.
constexpr PartField kFailurePredictionSataFields[] = {
    {"Time Stamp to detect Failure Prediction", 992, 0, 31},
    {"Time Stamp to detect Temperature Alarm", 996, 0, 31},
    {"Error Code", 12, 0, 31},
};
// Differs from the SATA table in the bytes from 12 on: there one 32-bit word, here two separate
// bytes, with the one at 13 emitted before the one at 12. That is why the two Failure Prediction
// cases cannot share a table.
constexpr PartField kFailurePredictionSasFields[] = {
    {"Time Stamp to detect Failure Prediction", 992, 0, 31},
    {"Time Stamp to detect Temperature Alarm", 996, 0, 31},
    {"ASCQ", 13, 0, 7},
    {"Reason", 12, 0, 7},
};
constexpr PartField kTimerFields[] = {{"Accumulated Power On Time [sec.]", 8, 0, 31}};
constexpr PartField kWorkloadBaseFields[] = {{"Next storing log number", 8, 0, 31}};
// These fields come once, ahead of the temperature zones. The last one ends at byte 76, below the
// first zone record at 80.
constexpr PartField kSpindleFields[] = {
    {"Maximum Current value", 18, 0, 15},
    {"Time Stamp - detection Maximum Current Value [sec.]", 20, 0, 31},
    {"Time Stamp - detection an excess of Current value slice [sec.]", 24, 0, 31},
    {"Maximum Current value difference", 34, 0, 15},
    {"Time Stamp - detection Maximum Current difference [sec.]", 36, 0, 31},
    {"Time Stamp - detection an excess of Current value difference slice [sec.]", 40, 0, 31},
    {"Maximum Difference Value Sum", 52, 0, 31},
    {"Time Stamp - detection Maximum Difference Value Sum [sec.]", 56, 0, 31},
    {"Time Stamp - detection an excess of Difference Value Sum Slice [sec.]", 60, 0, 31},
    {"Recent SA write offtrack error heads data", 64, 0, 31},
    {"Error heads data when number of SA write offtrack error heads", 68, 0, 31},
    {"Timestamp when number of SA write offtrack error heads", 72, 0, 31},
};
// Offsets are relative to a 16-byte zone record. Bytes 6, 7, 14 and 15 of the record are not
// expected to be emitted, so nothing here checks them.
constexpr PartField kSpindleZoneFields[] = {
    {"Time stamp when detecting the highest current [sec]", 0, 0, 31},
    {"Highest Current value", 4, 0, 7},
    {"Voltage value when detecting the highest current", 5, 0, 7},
    {"Time stamp when detecting the lowest current [sec]", 8, 0, 31},
    {"Lowest Current value", 12, 0, 7},
    {"Voltage value when detecting the lowest current", 13, 0, 7},
};
constexpr PartField kBlocksHeadFields[] = {
    {"Total Re-write Count", 16, 0, 31},
    {"Total Re-write Sectors", 20, 0, 31},
    {"Total Re-assign Count", 24, 0, 31},
    {"Total Re-assign Sectors", 28, 0, 31},
};
// Separate from the head fields because the four reassign arrays are emitted between the two
// groups. Their offsets lie just below 4096, where the records begin.
constexpr PartField kBlocksTailFields[] = {
    {"Unrecovered Log Max Entries(2048=08000h)", 3584, 0, 31},
    {"Total Used Entries(Update to current entries)", 3588, 0, 31},
};
// Offsets are relative to a 48-byte record, of which bytes up to 23 are covered. The trailing 1 on
// the first three rows is the flags value the section must set on them; temperature and time must
// carry 0.
constexpr PartField kBlocksRecordFields[] = {
    {"Log [%u] Error LBA", 0, 0, 63, 1},
    {"Log [%u] Error CHS(CCCCCCHHSSSSSSSSh)", 8, 0, 63, 1},
    {"Log [%u] Registed Command", 17, 0, 7, 1},
    {"Log [%u] Temperature", 19, 0, 7, 0},
    {"Log [%u] Total Power on time sec - First", 20, 0, 31, 0},
};
// Offset within a 192-byte history entry; bms() supplies the base. Entry 2, for example, has its
// count at 1024 + 2 * 192 + 34 = 1442.
constexpr PartField kBmsHistoryFields[] = {
    {"Un-recovered Error Count", 34, 0, 15},
};
// Sense Key is narrower than its byte. stamp() fills the whole byte, so the section has to mask
// off the upper four bits. In the first result it is the 20th number field, its byte becomes 20 *
// 0x15 = 0x1A4, cut to 0xA4, and the expected value is 4.
constexpr PartField kBmsResultFields[] = {
    {"Accumulated power on sec", 0, 0, 31},
    {"ASCQ", 5, 0, 7},
    {"ASC", 6, 0, 7},
    {"Sense Key", 7, 0, 3},
    {"Head", 12, 0, 7},
    {"Cylinder", 13, 0, 23},
};
// Used by both SMART cases. For SAS this is the whole list, and its last field, 9200 + 8, gives
// the length of 9208; for SATA the attributes follow it.
constexpr PartField kSmartFields[] = {
    {"Read Sector Count Life (PIO)", 96, 0, 63},
    {"Read Sector Count Life (Multi)", 104, 0, 63},
    {"Read Sector Count Life (DMA)", 112, 0, 63},
    {"Read Sector Count Life (FPDMA)", 120, 0, 63},
    {"Write Sector Count Life (PIO)", 128, 0, 63},
    {"Write Sector Count Life (Multi)", 136, 0, 63},
    {"Write Sector Count Life (DMA)", 144, 0, 63},
    {"Write Sector Count Life (FPDMA)", 152, 0, 63},
    {"Shock count in write operation", 728, 0, 31},
    {"Read CRC Error Count", 1600, 0, 63},
    {"Write CRC Error Count", 1608, 0, 63},
    {"Total LoadedHours (sec)", 9200, 0, 63},
};
// Listed in the order of emission, not by offset: Spin Retry Count at 15056 stands between 8768
// and 8808. The highest record, at 16144, has its last field at byte 12, which gives the SATA
// length of 16144 + 13 = 16157.
constexpr PartAttribute kSmartAttributes[] = {
    {"Read Error Rate", 2272},
    {"Throughput Performance", 7944},
    {"Spin Up Time", 7968},
    {"Start/Stop Count", 8040},
    {"Reallocated Sector Count", 8080},
    {"Seek Error Rate", 8136},
    {"Seek Time Performance", 8744},
    {"Power-On Hours", 8768},
    {"Spin Retry Count", 15056},
    {"Drive Power Cycle Count", 8808},
    {"He Condition-1", 16120},
    {"He Condition-2", 16144},
    {"Shock Sense Count", 8848},
    {"Power-off Retract Count", 8888},
    {"Load Cycle Count", 8920},
    {"Temperature", 8960},
    {"Re-alloc. Sec. Event", 8992},
    {"Current Pending Sector Count", 9024},
    {"Off-line Scan Uncorrectable Sector Count", 9056},
    {"CRC Error Count", 9080},
    {"Disk Shift", 15080},
    {"Loaded Hours", 9184},
    {"Load Retry Count", 9224},
    {"Load Friction", 9264},
    {"Load In time", 9288},
    {"Write Head test", 9320},
};
// Raw Data is a 48-bit number in bytes 6 to 11, directly below Flag at 12. A 64-bit read without a
// mask would take in the flag byte. Byte 5 is not part of any field here.
constexpr PartField kSmartAttributeFields[] = {
    {"Internal ID", 0, 0, 15},
    {"Attribute Value", 2, 0, 7},
    {"Worst Value", 3, 0, 7},
    {"Threshold Value", 4, 0, 7},
    {"Raw Data", 6, 0, 47},
    {"Flag", 12, 0, 7},
};
// Array offsets cannot be worked out from the counts. The two Head/Zone tables start 5120 bytes
// apart, while 18 x 32 words of 8 bytes take 4608, so bytes remain between them. Enter each offset
// by itself when editing. The last row ends at 44514 + 2 = 44516, the length in the two cases.
constexpr PartRow kDiskEventRQ44[] = {
    {"The total number of blocks read", 16, 8, 1, 0},
    {"The total number of blocks write", 24, 8, 1, 0},
    {"The total number of seek", 32, 8, 1, 0},
    {"Head by Read number of times [%u]", 40, 8, 18, 0},
    {"Head by Write number of times [%u]", 200, 8, 18, 0},
    {"Head by Seek number of times [%u]", 360, 8, 18, 0},
    {"Seek Length by Write Seek number of times [%u]", 888, 8, 16, 0},
    {"Seek Length by Read Seek number of times [%u]", 1016, 8, 16, 0},
    {"Head/Zone by Read number of times [%u:%u]", 1144, 8, 18, 32},
    {"Head/Zone by Write number of times [%u:%u]", 6264, 8, 18, 32},
    {"Total read errors on a per retry step basis [%u]", 11720, 4, 128, 0},
    {"Total write errors on a per retry step basis [%u]", 12232, 4, 128, 0},
    {"Total seek errors on a per retry step basis [%u]", 12744, 4, 32, 0},
    {"Head by Total read errors on a per retry step basis [%u:%u]", 12872, 4, 18, 128},
    {"Head by Total write errors on a per retry step basis [%u:%u]", 23112, 4, 18, 128},
    {"Head by Total seek errors on a per retry step basis [%u:%u]", 33352, 4, 18, 32},
    {"Read Offtrack Error count by each head [%u]", 36392, 4, 18, 0},
    {"Write Offtrack Error count by each head [%u]", 36472, 4, 18, 0},
    {"Read Offtrack Error count by each zone [%u]", 36552, 4, 32, 0},
    {"Write Offtrack Error count by each zone [%u]", 36680, 4, 32, 0},
    {"Number of Write-Offtrack errors by seek difference [%u]", 36808, 4, 16, 0},
    {"Relief Count of Offset Read for Forward", 41356, 4, 1, 0},
    {"Relief Count of Offset Read for Reverse", 41360, 4, 1, 0},
    {"Error Count of 03-15-01(E9)", 41364, 2, 1, 0},
    {"Error Count of 04-44-A3", 41366, 2, 1, 0},
    {"Error Count of LBA Mismatch", 41368, 4, 1, 0},
    {"Error Count of NOSB", 41372, 4, 1, 0},
    {"Error Count of NRF of Read", 41376, 4, 1, 0},
    {"Error Count of NRF of Write", 41380, 2, 1, 0},
    {"Error Count of RG/SG active of Read", 41384, 4, 1, 0},
    {"Error Count of ECC Uncorrectable of Read", 41388, 4, 1, 0},
    {"Error Count of Positioning of Read", 41392, 4, 1, 0},
    {"Error Count of Write UnSafe of Write", 41396, 4, 1, 0},
    {"Error Count of Write Offtrack of Write", 41400, 4, 1, 0},
    {"Error Count of Other of Read", 41404, 4, 1, 0},
    {"Error Count of Other of Write", 41408, 2, 1, 0},
    {"Error Count of Sector mismatch", 41410, 2, 1, 0},
    {"HardWare Error Count of FMT", 41412, 2, 1, 0},
    {"HardWare Error Count of 04-44-A3", 41414, 2, 1, 0},
    {"HardWare Error Count of DSP", 41416, 4, 1, 0},
    {"HardWare Error Count of Other", 41420, 2, 1, 0},
    {"SpinUp Initial Ontrack Processing time", 41744, 4, 1, 0},
    {"SpinUp Initial Ontrack Detection time", 41748, 4, 1, 0},
    {"Initial Ontrack Ready Processing time", 41752, 4, 1, 0},
    {"Initial Ontrack Ready Detection time", 41756, 4, 1, 0},
    {"Detected Time of Temperature sensor failure", 41760, 4, 1, 0},
    {"Detected Value of Temperature sensor", 41764, 1, 1, 0},
    {"Count of DSP Initialize", 41766, 2, 1, 0},
    {"Total throttle Time of Low Profile", 41768, 4, 1, 0},
    {"Unload Count of Seek Error of DSP", 41772, 4, 1, 0},
    {"Shock detection Histogram [%u]", 44066, 2, 6, 0},
    {"G-Sensor Information", 44400, 4, 1, 0},
    {"Acquisition Time of G-Sensor Information", 44404, 4, 1, 0},
    {"DC Motor start-up times", 44420, 4, 1, 0},
    {"Error Count of 04-44-A8", 44512, 2, 1, 0},
    {"HardWare Error Count of 04-44-A8", 44514, 2, 1, 0},
};
// The three User Retry rows come last although their offsets lie in the middle of the section,
// because the table follows emission order. The length of 115172 therefore comes from the row
// before them, 115170 + 2, and not from the last row.
constexpr PartRow kDiskEventRQ45[] = {
    {"The total number of blocks read", 16, 8, 1, 0},
    {"The total number of blocks write", 24, 8, 1, 0},
    {"The total number of seek", 32, 8, 1, 0},
    {"Head by Read number of times [%u]", 40, 8, 18, 0},
    {"Head by Write number of times [%u]", 200, 8, 18, 0},
    {"Head by Seek number of times [%u]", 360, 8, 18, 0},
    {"Seek Length by Write Seek number of times [%u]", 888, 8, 16, 0},
    {"Seek Length by Read Seek number of times [%u]", 1016, 8, 16, 0},
    {"Head/Segment by Read number of times [%u:%u]", 1144, 8, 18, 224},
    {"Head/Segment by Write number of times [%u:%u]", 36984, 8, 18, 224},
    {"Total read errors on a per retry step basis [%u]", 73160, 4, 128, 0},
    {"Total write errors on a per retry step basis [%u]", 73672, 4, 128, 0},
    {"Total seek errors on a per retry step basis [%u]", 74184, 4, 32, 0},
    {"Head by Total read errors on a per retry step basis [%u:%u]", 74312, 4, 18, 128},
    {"Head by Total write errors on a per retry step basis [%u:%u]", 84552, 4, 18, 128},
    {"Head by Total seek errors on a per retry step basis [%u:%u]", 94792, 4, 18, 32},
    {"Read Offtrack Error count by each head [%u]", 97832, 4, 18, 0},
    {"Write Offtrack Error count by each head [%u]", 97912, 4, 18, 0},
    {"Read Offtrack Error count by each segment [%u]", 97992, 4, 224, 0},
    {"Write Offtrack Error count by each segment [%u]", 98888, 4, 224, 0},
    {"Number of Write-Offtrack errors by seek difference [%u]", 99784, 4, 16, 0},
    {"Relief Count of Offset Read for Forward", 104332, 4, 1, 0},
    {"Relief Count of Offset Read for Reverse", 104336, 4, 1, 0},
    {"Error Count of 03-15-01(E9)", 104340, 2, 1, 0},
    {"Error Count of 04-44-A3", 104342, 2, 1, 0},
    {"Error Count of LBA Mismatch", 104344, 4, 1, 0},
    {"Error Count of NOSB", 104348, 4, 1, 0},
    {"Error Count of NRF of Read", 104352, 4, 1, 0},
    {"Error Count of NRF of Write", 104356, 2, 1, 0},
    {"Error Count of RG/SG active of Read", 104360, 4, 1, 0},
    {"Error Count of ECC Uncorrectable of Read", 104364, 4, 1, 0},
    {"Error Count of Positioning of Read", 104368, 4, 1, 0},
    {"Error Count of Write UnSafe of Write", 104372, 4, 1, 0},
    {"Error Count of Write Offtrack of Write", 104376, 4, 1, 0},
    {"Error Count of Other of Read", 104380, 4, 1, 0},
    {"Error Count of Other of Write", 104384, 2, 1, 0},
    {"Error Count of Sector mismatch", 104386, 2, 1, 0},
    {"HardWare Error Count of FMT", 104388, 2, 1, 0},
    {"HardWare Error Count of 04-44-A3", 104390, 2, 1, 0},
    {"HardWare Error Count of DSP", 104392, 4, 1, 0},
    {"HardWare Error Count of Other", 104396, 2, 1, 0},
    {"SpinUp Initial Ontrack Processing time", 104720, 4, 1, 0},
    {"SpinUp Initial Ontrack Detection time", 104724, 4, 1, 0},
    {"Initial Ontrack Ready Processing time", 104728, 4, 1, 0},
    {"Initial Ontrack Ready Detection time", 104732, 4, 1, 0},
    {"Detected Time of Temperature sensor failure", 104736, 4, 1, 0},
    {"Detected Value of Temperature sensor", 104740, 1, 1, 0},
    {"Count of DSP Initialize", 104742, 2, 1, 0},
    {"Total throttle Time of Low Profile", 104744, 4, 1, 0},
    {"Unload Count of Seek Error of DSP", 104748, 4, 1, 0},
    {"Shock detection Histogram [%u]", 114722, 2, 6, 0},
    {"G-Sensor Information", 115056, 4, 1, 0},
    {"Acquisition Time of G-Sensor Information", 115060, 4, 1, 0},
    {"DC Motor start-up times", 115076, 4, 1, 0},
    {"Error Count of 04-44-A8", 115168, 2, 1, 0},
    {"HardWare Error Count of 04-44-A8", 115170, 2, 1, 0},
    {"User Retry Read Num of Errors [%u]", 97352, 4, 18, 0},
    {"User Retry Write Num of Errors [%u]", 97432, 4, 18, 0},
    {"User Retry Seek Num of Errors [%u]", 97512, 4, 18, 0},
};
// All per-head rows have 20 entries here, against 18 in the other two layouts, and the per-segment
// ones 240. The Head/Segment tables then touch: 1144 + 20 * 240 * 8 = 39544, the start of the
// second. The last row gives the length, 121058 + 2 = 121060.
constexpr PartRow kDiskEventRQ47[] = {
    {"The total number of blocks read", 16, 8, 1, 0},
    {"The total number of blocks write", 24, 8, 1, 0},
    {"The total number of seek", 32, 8, 1, 0},
    {"Head by Read number of times [%u]", 40, 8, 20, 0},
    {"Head by Write number of times [%u]", 200, 8, 20, 0},
    {"Head by Seek number of times [%u]", 360, 8, 20, 0},
    {"Seek Length by Write Seek number of times [%u]", 888, 8, 16, 0},
    {"Seek Length by Read Seek number of times [%u]", 1016, 8, 16, 0},
    {"Head/Segment by Read number of times [%u:%u]", 1144, 8, 20, 240},
    {"Head/Segment by Write number of times [%u:%u]", 39544, 8, 20, 240},
    {"Total read errors on a per retry step basis [%u]", 78280, 4, 128, 0},
    {"Total write errors on a per retry step basis [%u]", 78792, 4, 128, 0},
    {"Total seek errors on a per retry step basis [%u]", 79304, 4, 32, 0},
    {"Head by Total read errors on a per retry step basis [%u:%u]", 79432, 4, 20, 128},
    {"Head by Total write errors on a per retry step basis [%u:%u]", 89672, 4, 20, 128},
    {"Head by Total seek errors on a per retry step basis [%u:%u]", 99912, 4, 20, 32},
    {"Read Offtrack Error count by each head [%u]", 102952, 4, 20, 0},
    {"Write Offtrack Error count by each head [%u]", 103032, 4, 20, 0},
    {"Read Offtrack Error count by each segment [%u]", 103112, 4, 240, 0},
    {"Write Offtrack Error count by each segment [%u]", 104072, 4, 240, 0},
    {"Number of Write-Offtrack errors by seek difference [%u]", 105032, 4, 16, 0},
    {"Relief Count of Offset Read for Forward", 109580, 4, 1, 0},
    {"Relief Count of Offset Read for Reverse", 109584, 4, 1, 0},
    {"Error Count of 03-15-01(E9)", 109588, 2, 1, 0},
    {"Error Count of 04-44-A3", 109590, 2, 1, 0},
    {"Error Count of LBA Mismatch", 109592, 4, 1, 0},
    {"Error Count of NOSB", 109596, 4, 1, 0},
    {"Error Count of NRF of Read", 109600, 4, 1, 0},
    {"Error Count of NRF of Write", 109604, 2, 1, 0},
    {"Error Count of RG/SG active of Read", 109608, 4, 1, 0},
    {"Error Count of ECC Uncorrectable of Read", 109612, 4, 1, 0},
    {"Error Count of Positioning of Read", 109616, 4, 1, 0},
    {"Error Count of Write UnSafe of Write", 109620, 4, 1, 0},
    {"Error Count of Write Offtrack of Write", 109624, 4, 1, 0},
    {"Error Count of Other of Read", 109628, 4, 1, 0},
    {"Error Count of Other of Write", 109632, 2, 1, 0},
    {"Error Count of Sector mismatch", 109634, 2, 1, 0},
    {"HardWare Error Count of FMT", 109636, 2, 1, 0},
    {"HardWare Error Count of 04-44-A3", 109638, 2, 1, 0},
    {"HardWare Error Count of DSP", 109640, 4, 1, 0},
    {"HardWare Error Count of Other", 109644, 2, 1, 0},
    {"SpinUp Initial Ontrack Processing time", 109968, 4, 1, 0},
    {"SpinUp Initial Ontrack Detection time", 109972, 4, 1, 0},
    {"Initial Ontrack Ready Processing time", 109976, 4, 1, 0},
    {"Initial Ontrack Ready Detection time", 109980, 4, 1, 0},
    {"Detected Time of Temperature sensor failure", 109984, 4, 1, 0},
    {"Detected Value of Temperature sensor", 109988, 1, 1, 0},
    {"Count of DSP Initialize", 109990, 2, 1, 0},
    {"Total throttle Time of Low Profile", 109992, 4, 1, 0},
    {"Unload Count of Seek Error of DSP", 109996, 4, 1, 0},
    {"Shock detection Histogram [%u]", 120610, 2, 6, 0},
    {"G-Sensor Information", 120944, 4, 1, 0},
    {"Acquisition Time of G-Sensor Information", 120948, 4, 1, 0},
    {"DC Motor start-up times", 120964, 4, 1, 0},
    {"Error Count of 04-44-A8", 121056, 2, 1, 0},
    {"HardWare Error Count of 04-44-A8", 121058, 2, 1, 0},
};

// pattern with its "%u"s replaced by the numbers, first to last.
std::string formatted(std::string pattern, std::initializer_list<unsigned> numbers) {
  // Each pass replaces the first "%u" still left, and digits never form a new one, so {17, 31}
  // turns "[%u:%u]" into "[17:%u]" and then "[17:31]". A pattern must have at least as many "%u"
  // as there are numbers: otherwise find() gives npos and replace() throws std::out_of_range.
  for (unsigned n : numbers) pattern.replace(pattern.find("%u"), 2, std::to_string(n));
  return pattern;
}

// The items a section must emit after its title: title items (empty text)
// and number fields read from the bytes they name.
class Expected {
 public:
  // The zeros are placeholders. stamp() passes over titles and check() looks at their name and
  // kind only, so no bytes are tied to a title.
  void title(std::string name) { items_.push_back({std::move(name), 0, 0, 0, 0, true}); }
  // Both the name and the position are resolved here: the prefix goes in front of the name, and
  // the base turns a record-relative offset into one from the start of the section. The text is
  // copied into the item, so the caller's name may be a temporary buffer, which blocks() relies
  // on.
  void fields(std::span<const PartField> fields, const std::string& prefix = "", unsigned base = 0) {
    for (const PartField& f : fields) items_.push_back({prefix + f.name, base + f.offset, f.low, f.high, f.flags, false});
  }
  // Adds a single whole word, with flags expected to be 0. A width of 8 gives bits 0..63, a width
  // of 1 gives bits 0..7.
  void words(const std::string& name, unsigned offset, unsigned width) {
    items_.push_back({name, offset, 0, width * 8 - 1, 0, false});
  }
  void rows(std::span<const PartRow> rows) {
    for (const PartRow& r : rows) {
      // Must be tested before the array case, which would also match a single field and pass its
      // name to formatted(). Such names hold no "%u", so that call would throw.
      if (r.count == 1 && r.columns == 0) {
        words(r.name, r.offset, r.width);
      } else if (r.columns == 0) {
        // Element i sits i words behind the row's offset. "Head by Read number of times [2]" at 40
        // with width 8 is therefore expected at 56.
        for (unsigned i = 0; i < r.count; ++i) words(formatted(r.name, {i}), r.offset + r.width * i, r.width);
      } else {
        // The column runs fastest, in the names as well as in memory. In the first layout,
        // Head/Zone by Read [17:31] is word 17 * 32 + 31 = 575 and lies at 1144 + 8 * 575 = 5744.
        // Swapping the loops would keep the offsets right but change the expected order.
        for (unsigned h = 0; h < r.count; ++h)
          for (unsigned c = 0; c < r.columns; ++c)
            words(formatted(r.name, {h, c}), r.offset + r.width * (h * r.columns + c), r.width);
      }
    }
  }

  // Gives every field's bytes a number of its own (a later field wins
  // where two share bytes): the field's place in the list times an odd
  // constant, so that fields of one width differ in all their bits.
  void stamp(IntLogParent& log) const {
    // Counts number fields from 1, because place 0 would give the number 0 and could not be told
    // from untouched zero bytes.
    uint64_t place = 0;
    for (const Item& item : items_) {
      // A title has the dummy offset 0, so writing for it would overwrite the start of the
      // section. Skipping it before the increment also means titles do not use up a place.
      if (item.title) continue;
      // Unsigned multiplication wraps, which is well defined. With an odd constant, the low n bits
      // of two numbers are equal only if their places differ by a multiple of 2^n. So 32-bit
      // fields in these lists all differ, while one-byte fields repeat 256 places apart; for those
      // the name check matters as well.
      uint64_t number = ++place * 0x9E3779B97F4A7C15ull;
      std::vector<uint8_t> bytes;
      // Writes the lowest byte first and whole bytes throughout, even where the field uses only
      // some of the bits. The surplus bits show whether the section masks its value.
      for (unsigned k = 0; k <= item.high / 8; ++k) bytes.push_back(uint8_t(number >> (8 * k)));
      log.put(item.offset, bytes);
    }
  }

  // Checks items (after the section's title item) against the list, the
  // values read from the section's bytes at section.
  void check(const std::vector<_QorDataItem>& items, const uint8_t* section, const std::string& what) const {
    // The count comes first because the loop indexes items by the expected list. A failed ASSERT
    // leaves only this function, so the test goes on with its next case; for Blocks the count is 1
    // + 4 + 16 + 2 + 2048 * 5 = 10263.
    ASSERT_EQ(items.size(), 1 + items_.size()) << what;
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& want = items_[i];
      const _QorDataItem& got = items[1 + i];
      // Fatal, unlike the value checks below: after one missing or swapped item the two lists are
      // out of step, and every later comparison would report a follow-on failure. The number in
      // the message counts the section's title as item 0.
      ASSERT_EQ(got.name, want.name) << what << ", item " << 1 + i;
      if (want.title) {
        EXPECT_EQ(got.kind, QOR_ITEM_TEXT) << what << ": " << want.name;
        continue;
      }
      // The expected value is built again from the section's bytes instead of taken from stamp(),
      // so it holds even where a later field has overwritten part of an earlier one. The cast to
      // 64 bits must come before the shift, which reaches 56 for an eight-byte field.
      uint64_t word = 0;
      for (unsigned k = 0; k <= want.high / 8; ++k) word |= uint64_t(section[want.offset + k]) << (8 * k);
      unsigned count = want.high - want.low + 1;
      // A 64-bit field needs its own mask, since shifting a 64-bit one by 64 is undefined. For the
      // others the mask is count ones: bits 0..3 give count 4 and the mask 0xF.
      uint64_t value = (word >> want.low) & (count == 64 ? ~0ull : (1ull << count) - 1);
      EXPECT_EQ(got.value, value) << what << ": " << want.name;
      EXPECT_EQ(got.flags, want.flags) << what << ": " << want.name;
    }
  }

 private:
  // One expected item with prefix and base already applied, so the offset counts from the start of
  // the section. For a title, only the name and the title mark carry meaning.
  struct Item {
    std::string name;
    unsigned offset, low, high;
    unsigned char flags;
    bool title;
  };
  // The position in this list is the contract: it sets the emission order that check() demands and
  // the place from which stamp() derives each number.
  std::vector<Item> items_;
};

using Make = std::function<std::unique_ptr<QorIntLogSection>(IntLogParent&)>;

// One section class paired with one table. It holds functions rather than objects because the
// section can be built only once its log exists, and the expected list is filled anew for each
// case.
struct TableCase {
  const char* what;
  // Bytes in the log made for the case. It ends with the last field, or with the last whole record
  // for Spindle, Blocks and BMS, such as 4096 + 2048 * 48 = 102400 for Blocks. Keep it in step
  // with the table when fields are added.
  unsigned length;
  const char* title;
  Make make;
  std::function<void(Expected&)> expect;
};

// For section classes whose constructor takes the parent, offset and length. The three factories
// give classes with different constructors one common signature, so that kCases can hold them side
// by side.
template <class Section>
Make plain() {
  return [](IntLogParent& log) { return std::make_unique<Section>(log.parent(), log.offset(), log.length()); };
}
// For constructors with a further bool, passed as true. The choice follows the class and not the
// log: BMS needs this one for SATA but plain() for SAS.
template <class Section>
Make enabled() {
  return [](IntLogParent& log) { return std::make_unique<Section>(log.parent(), log.offset(), log.length(), true); };
}
// The same Disk Event class serves all three layouts, and the model number handed to its
// constructor is what differs between them. It is captured by value because the factory runs long
// after this call has returned.
template <class Section>
Make diskEvent(unsigned model) {
  return [model](IntLogParent& log) {
    return std::make_unique<Section>(log.parent(), _QorDriveModel(model), log.offset(), log.length(), true);
  };
}

// The closure keeps a span, not a copy of the rows, so the table must live as long as the case
// does. The tables at namespace scope do; a local array passed here would leave the span dangling.
std::function<void(Expected&)> only(std::span<const PartField> fields) {
  return [fields](Expected& e) { e.fields(fields); };
}

void spindle(Expected& e) {
  e.fields(kSpindleFields);
  // Fifteen zone records of 16 bytes follow from 80. The last, zone 14, starts at 80 + 224 = 304
  // and ends at 320, the length of the case.
  for (unsigned z = 0; z < 15; ++z)
    e.fields(kSpindleZoneFields, formatted("High/Low SPM Current per Temperature Zone [%u] : ", {z}), 80 + 16 * z);
}

void blocks(Expected& e) {
  e.fields(kBlocksHeadFields);
  // The names say byte, but each element is a 4-byte word, so index 1 of the first array lies at
  // 36 and not at 33. The array may be local because rows() copies names and offsets into the list
  // at once.
  const PartRow kArrays[] = {{"(REASSIGN BLOCKS) byte [%u]", 32, 4, 4, 0},
                             {"(Write Auto Reassign - Normal) byte [%u]", 96, 4, 4, 0},
                             {"(Write Auto Reassign - Servo) byte [%u]", 112, 4, 4, 0},
                             {"(Write Auto Reassign - W&V) byte [%u]", 128, 4, 4, 0}};
  e.rows(kArrays);
  e.fields(kBlocksTailFields);
  // The record fields' names are patterns of the record number.
  for (unsigned n = 0; n < 2048; ++n)
    for (PartField f : kBlocksRecordFields) {
      // The string must be a named variable: f.name only points into it, and it has to live until
      // fields() has copied the text. The row is copied for each record so that the constant table
      // keeps its pattern for the next number.
      std::string name = formatted(f.name, {n});
      f.name = name.c_str();
      e.fields(std::span(&f, 1), "", 4096 + 48 * n);
    }
}

void bms(Expected& e) {
  // All history entries come before the first result. The sixteen entries of 192 bytes fill 1024
  // to 4096, exactly where the results begin.
  for (unsigned i = 0; i < 16; ++i)
    e.fields(kBmsHistoryFields, formatted("BMS Event Log on SA- History Log [%u] : ", {i}), 1024 + 192 * i);
  // The results fill the rest of the section: 4096 + 2048 * 24 = 53248, the length given for both
  // BMS cases.
  for (unsigned i = 0; i < 2048; ++i)
    e.fields(kBmsResultFields, formatted("BMS Event Log on SA- Result Parameter [%u] : ", {i}), 4096 + 24 * i);
}

void smartSas(Expected& e) { e.fields(kSmartFields); }

void smartSata(Expected& e) {
  e.fields(kSmartFields);
  for (const PartAttribute& a : kSmartAttributes) {
    // Each attribute is announced by a text item of its own ahead of its six fields. The field
    // names repeat from one attribute to the next, so this title is what tells them apart in the
    // output.
    e.title(std::string("[") + a.name + "] SMART Attribute Data");
    e.fields(kSmartAttributeFields, "", a.offset);
  }
}

// The counterpart of only() for row tables, with the same condition that the table outlives the
// returned function.
std::function<void(Expected&)> diskEventRows(std::span<const PartRow> rows) {
  return [rows](Expected& e) { e.rows(rows); };
}

// Most tables serve a SAS and a SATA class alike, so a change to one of them alters what both must
// emit. SAS and SATA number their drive models separately: the same layout is chosen by 9 and 3,
// by 10 and 6, and by 13 and 7. A new layout needs its table, its length and a case for each
// class.
const TableCase kCases[] = {
    {"SAS Report Error", 60, "Report Error Event Log", plain<Sas::QorScsiInternalRptErrEventLog>(), only(kReportErrorFields)},
    {"SATA Report Error", 60, "Report Error Event Log", plain<Sata::QorAtaArea1RptErrEventLog>(), only(kReportErrorFields)},
    {"SAS Power", 132, "Power Event Log", plain<Sas::QorScsiInternalPowerEventLog>(), only(kPowerFields)},
    {"SATA Power", 132, "Power Event Log", plain<Sata::QorAtaArea1PowerEventLog>(), only(kPowerFields)},
    {"SAS Microcode", 148, "Microcode Event Log", plain<Sas::QorScsiInternalMicrocodeEventLog>(), only(kMicrocodeFields)},
    {"SATA Microcode", 148, "Microcode Event Log", plain<Sata::QorAtaArea1MicrocodeEventLog>(), only(kMicrocodeFields)},
    {"SAS Environment", 1012, "Environment Event Log", plain<Sas::QorScsiInternalEnvEventLog>(), only(kEnvironmentFields)},
    {"SATA Environment", 1012, "Environment Event Log", plain<Sata::QorAtaArea1EnvEventLog>(), only(kEnvironmentFields)},
    {"SAS Boot", 56, "Boot Event Log", plain<Sas::QorScsiInternalBootEventLog>(), only(kBootFields)},
    {"SATA Boot", 56, "Boot Event Log", plain<Sata::QorAtaArea1BootEventLog>(), only(kBootFields)},
    {"SAS Memory Check", 14, "Memory Check Event Log", plain<Sas::QorScsiInternalMemoryCheckEventLog>(), only(kMemoryCheckFields)},
    {"SATA Memory Check", 14, "Memory Check Event Log", plain<Sata::QorAtaArea1MemoryCheckEventLog>(), only(kMemoryCheckFields)},
    {"SAS Timer", 12, "Time Event Log", plain<Sas::QorScsiInternalTimeEventLog>(), only(kTimerFields)},
    {"SATA Timer", 12, "Time Event Log", plain<Sata::QorAtaArea1TimeEventLog>(), only(kTimerFields)},
    {"SAS Workload Base", 12, "Work Load Base Data", plain<Sas::QorScsiInternalWorkloadBaseData>(), only(kWorkloadBaseFields)},
    {"SATA Workload Base", 12, "Work Load Base Data", plain<Sata::QorAtaArea1WorkloadBaseData>(), only(kWorkloadBaseFields)},
    {"SAS Failure Prediction", 1000, "Failure Prediction Data", enabled<Sas::QorScsiInternalFailurePredictiondata>(),
     only(kFailurePredictionSasFields)},
    {"SATA Failure Prediction", 1000, "Failure Prediction Data", enabled<Sata::QorAtaArea1FailurePredictiondata>(),
     only(kFailurePredictionSataFields)},
    {"SAS Spindle", 320, "Spindle Motor Current Event Log", plain<Sas::QorScsiInternalSpindleMotorCurrentEvent>(), spindle},
    {"SATA Spindle", 320, "Spindle Motor Current Event Log", plain<Sata::QorAtaArea1SpindleMotorCurrentEvent>(), spindle},
    {"SAS Blocks", 102400, "Blocks Event Log", plain<Sas::QorScsiInternalBlocksEventLog>(), blocks},
    {"SATA Blocks", 102400, "Blocks Event Log", plain<Sata::QorAtaArea1BlocksEventLog>(), blocks},
    {"SAS BMS", 53248, "BMS Event Log", plain<Sas::QorScsiInternalBMSEventLogs>(), bms},
    {"SATA BMS", 53248, "BMS Event Log", enabled<Sata::QorAtaArea1BMSEventLogs>(), bms},
    {"SAS SMART", 9208, "Smart Event Log", enabled<Sas::QorScsiInternalSmartEventLogs>(), smartSas},
    {"SATA SMART", 16157, "Smart Event Log", enabled<Sata::QorAtaArea1SmartEventLogs>(), smartSata},
    {"SAS Disk Event RQ44", 44516, "Disk Event Log", diskEvent<Sas::QorScsiInternalDiskEventLogData>(9),
     diskEventRows(kDiskEventRQ44)},
    {"SATA Disk Event RQ44", 44516, "Disk Event Log", diskEvent<Sata::QorAtaArea1DiskEventLogData>(3),
     diskEventRows(kDiskEventRQ44)},
    {"SAS Disk Event RQ45", 115172, "Disk Event Log", diskEvent<Sas::QorScsiInternalDiskEventLogData>(10),
     diskEventRows(kDiskEventRQ45)},
    {"SATA Disk Event RQ45", 115172, "Disk Event Log", diskEvent<Sata::QorAtaArea1DiskEventLogData>(6),
     diskEventRows(kDiskEventRQ45)},
    {"SAS Disk Event RQ47", 121060, "Disk Event Log", diskEvent<Sas::QorScsiInternalDiskEventLogData>(13),
     diskEventRows(kDiskEventRQ47)},
    {"SATA Disk Event RQ47", 121060, "Disk Event Log", diskEvent<Sata::QorAtaArea1DiskEventLogData>(7),
     diskEventRows(kDiskEventRQ47)},
};

}  // namespace

TEST(IntLogFieldTables, EveryFieldAtItsPlaceInItsOrder) {
  for (const TableCase& c : kCases) {
    // A new list for each case, since its functions only append; a reused one would still hold the
    // items of the case before.
    Expected expected;
    c.expect(expected);
    IntLogParent log(c.length);
    // The bytes are written before the section is made, so the numbers are in place whether the
    // section reads them while being constructed or only when its items are collected.
    expected.stamp(log);
    std::unique_ptr<QorIntLogSection> section = c.make(log);
    std::vector<_QorDataItem> items = itemsOf(*section);
    // Guards the access to items[0] below. This ASSERT stands in the test body itself, so unlike
    // those in check() it ends the whole test and the remaining cases do not run.
    ASSERT_FALSE(items.empty()) << c.what;
    EXPECT_EQ(items[0].name, c.title) << c.what;
    // The section starts at log.offset() within the parent's buffer, while the expected offsets
    // count from the section itself, hence the sum. The title was compared just above, and check()
    // begins with the item after it.
    expected.check(items, log.parent()->getBuffer() + log.offset(), c.what);
  }
}
