// The Blocks Event Log of the internal log: how the drive rewrote and
// reassigned blocks (four totals, four arrays of the reassign paths), and
// its log of unrecovered errors, 2048 records of an error LBA, its
// cylinder/head/sector word, the command, the temperature and the power-on
// time.
//
// Offsets count from the first byte of the section (of a record for the
// record rows); every value is an unsigned little-endian number. The
// failure analysis finds the title item and reads each record's "Error LBA"
// item by its position, 23 + 5 x n, so the rows stand in this order. A
// record's items are named "Log [n] ..." where its printed lines read
// "Un-recovered log [n]: ...", and the command's item name is spelt
// "Registed Command": the analysis looks for these names.
#pragma once

#include <cstdint>
#include <string_view>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr std::string_view kQorBlocksReassign = "(REASSIGN BLOCKS) byte [%u]";
inline constexpr std::string_view kQorBlocksAutoNormal = "(Write Auto Reassign - Normal) byte [%u]";
inline constexpr std::string_view kQorBlocksAutoServo = "(Write Auto Reassign - Servo) byte [%u]";
inline constexpr std::string_view kQorBlocksAutoWv = "(Write Auto Reassign - W&V) byte [%u]";

// Each array element is a 32-bit word, "byte" in its name notwithstanding.
inline constexpr QorIntLogRow kQorIntLogBlocksRows[] = {
    {"Total Re-write Count", 16, 4},
    {"Total Re-write Sectors", 20, 4},
    {"Total Re-assign Count", 24, 4},
    {"Total Re-assign Sectors", 28, 4},
    qorIntLogArray(kQorBlocksReassign, 32, 4, 4),
    qorIntLogArray(kQorBlocksAutoNormal, 96, 4, 4),
    qorIntLogArray(kQorBlocksAutoServo, 112, 4, 4),
    qorIntLogArray(kQorBlocksAutoWv, 128, 4, 4),
    {"Unrecovered Log Max Entries(2048=08000h)", 3584, 4},
    {"Total Used Entries(Update to current entries)", 3588, 4},
};

inline constexpr QorIntLogRow kQorIntLogUnrecoveredRows[] = {
    {"Error LBA", 0, 8, kQorLittleEndian, kQorIntLogKeyItem},
    {"Error CHS(CCCCCCHHSSSSSSSSh)", 8, 8, kQorLittleEndian, kQorIntLogKeyItem},
    qorIntLogPrintedAs({"Registed Command", 17, 1, kQorLittleEndian, kQorIntLogKeyItem}, "Registered Command"),
    {"Temperature", 19, 1},
    {"Total Power on time sec - First", 20, 4},
};

inline constexpr unsigned kQorIntLogUnrecoveredLogs = 2048;
inline constexpr QorIntLogRecordTable kQorIntLogUnrecovered = {
    "", "Un-recovered log [%u]: ", 4096, 48, kQorIntLogUnrecoveredRows, "Log [%u] "};
inline constexpr QorIntLogRecordGroup kQorIntLogUnrecoveredGroup[] = {
    {&kQorIntLogUnrecovered, kQorIntLogUnrecoveredLogs}};

inline constexpr QorIntLogTable kQorIntLogBlocks = {"Blocks Event Logs", "Blocks Event Log", kQorIntLogBlocksRows,
                                                    kQorIntLogUnrecoveredGroup};
static_assert(qorIntLogTableValid(kQorIntLogBlocks) && qorIntLogTableReach(kQorIntLogBlocks) == 102400);

template <class Base>
class QorIntLogBlocksEventLog : public QorIntLogTableSection<Base> {
 public:
  // Throws code 7 when the window does not fit the parent or is shorter
  // than 102,400 bytes, code 8 when a record cannot be allocated.
  QorIntLogBlocksEventLog(QorBuffer* parent, unsigned offset, unsigned length)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogBlocks) {}
  QorIntLogBlocksEventLog(QorBuffer& parent, unsigned offset, unsigned length)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogBlocks) {}

  // Element index (0-3) of an array; code 7 for 4 or more.
  uint32_t getReassignBlocks(unsigned char index) const { return uint32_t(this->element(kQorBlocksReassign, index)); }
  uint32_t getWriteAutoReassignNormal(unsigned char index) const {
    return uint32_t(this->element(kQorBlocksAutoNormal, index));
  }
  uint32_t getWriteAutoReassignServo(unsigned char index) const {
    return uint32_t(this->element(kQorBlocksAutoServo, index));
  }
  uint32_t getWriteAutoReassignWv(unsigned char index) const { return uint32_t(this->element(kQorBlocksAutoWv, index)); }

  // Record index; code 7 for 2048 or more.
  QorIntLogTableRecord<Base>* getUnrecoveredLog(unsigned short index) const { return &this->record(0, index); }
};

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalBlocksEventLog = QorIntLogBlocksEventLog<QorScsiInternalDataRQ44>;
using QorScsiInternalUnrecoveredLogsRQ44 = QorIntLogTableRecord<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1BlocksEventLog = QorIntLogBlocksEventLog<QorAtaArea1DataRQ44>;
using QorAtaArea1UnrecoveredLogsRQ44 = QorIntLogTableRecord<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
