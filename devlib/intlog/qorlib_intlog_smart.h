// The SMART Event Log of the internal log: lifetime sector counts by
// transfer mode, the shock count during writes, the CRC error counts and
// the loaded hours; on SATA also 26 SMART attribute records, each under
// the name of its attribute. No container places it; a creator gives it an
// offset, a length (SATA at least 16,157 bytes, SAS 9,208) and the enable
// flag, which silences it entirely while clear.
//
// The attribute records are shown in the order of the attribute list, not
// of their offsets: the diagnostics read the items at fixed distances
// after each attribute's title item ("Raw Data" five after it).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr QorIntLogRow kQorIntLogSmartRows[] = {
    {"Read Sector Count Life (PIO)", 96, 8},
    {"Read Sector Count Life (Multi)", 104, 8},
    {"Read Sector Count Life (DMA)", 112, 8},
    {"Read Sector Count Life (FPDMA)", 120, 8},
    {"Write Sector Count Life (PIO)", 128, 8},
    {"Write Sector Count Life (Multi)", 136, 8},
    {"Write Sector Count Life (DMA)", 144, 8},
    {"Write Sector Count Life (FPDMA)", 152, 8},
    {"Shock count in write operation", 728, 4},
    {"Read CRC Error Count", 1600, 8},
    {"Write CRC Error Count", 1608, 8},
    {"Total LoadedHours (sec)", 9200, 8},
};

// One attribute record, 13 bytes; byte 5 is not decoded.
inline constexpr QorIntLogRow kQorIntLogSmartAttributeRows[] = {
    {"Internal ID", 0, 2},      {"Attribute Value", 2, 1}, {"Worst Value", 3, 1},
    {"Threshold Value", 4, 1},  {"Raw Data", 6, 6},        {"Flag", 12, 1},
};

// An attribute at offset, titled "[name] SMART Attribute Data" and printed
// after a blank line.
constexpr QorIntLogRecordTable qorIntLogSmartAttribute(std::string_view title, unsigned offset) {
  return QorIntLogRecordTable{title, "", offset, 13, kQorIntLogSmartAttributeRows, {}, true};
}

inline constexpr QorIntLogRecordTable kQorIntLogSmartAttributes[] = {
    qorIntLogSmartAttribute("[Read Error Rate] SMART Attribute Data", 2272),
    qorIntLogSmartAttribute("[Throughput Performance] SMART Attribute Data", 7944),
    qorIntLogSmartAttribute("[Spin Up Time] SMART Attribute Data", 7968),
    qorIntLogSmartAttribute("[Start/Stop Count] SMART Attribute Data", 8040),
    qorIntLogSmartAttribute("[Reallocated Sector Count] SMART Attribute Data", 8080),
    qorIntLogSmartAttribute("[Seek Error Rate] SMART Attribute Data", 8136),
    qorIntLogSmartAttribute("[Seek Time Performance] SMART Attribute Data", 8744),
    qorIntLogSmartAttribute("[Power-On Hours] SMART Attribute Data", 8768),
    qorIntLogSmartAttribute("[Spin Retry Count] SMART Attribute Data", 15056),
    qorIntLogSmartAttribute("[Drive Power Cycle Count] SMART Attribute Data", 8808),
    qorIntLogSmartAttribute("[He Condition-1] SMART Attribute Data", 16120),
    qorIntLogSmartAttribute("[He Condition-2] SMART Attribute Data", 16144),
    qorIntLogSmartAttribute("[Shock Sense Count] SMART Attribute Data", 8848),
    qorIntLogSmartAttribute("[Power-off Retract Count] SMART Attribute Data", 8888),
    qorIntLogSmartAttribute("[Load Cycle Count] SMART Attribute Data", 8920),
    qorIntLogSmartAttribute("[Temperature] SMART Attribute Data", 8960),
    qorIntLogSmartAttribute("[Re-alloc. Sec. Event] SMART Attribute Data", 8992),
    qorIntLogSmartAttribute("[Current Pending Sector Count] SMART Attribute Data", 9024),
    qorIntLogSmartAttribute("[Off-line Scan Uncorrectable Sector Count] SMART Attribute Data", 9056),
    qorIntLogSmartAttribute("[CRC Error Count] SMART Attribute Data", 9080),
    qorIntLogSmartAttribute("[Disk Shift] SMART Attribute Data", 15080),
    qorIntLogSmartAttribute("[Loaded Hours] SMART Attribute Data", 9184),
    qorIntLogSmartAttribute("[Load Retry Count] SMART Attribute Data", 9224),
    qorIntLogSmartAttribute("[Load Friction] SMART Attribute Data", 9264),
    qorIntLogSmartAttribute("[Load In time] SMART Attribute Data", 9288),
    qorIntLogSmartAttribute("[Write Head test] SMART Attribute Data", 9320),
};

// One record of each attribute, in list order.
inline constexpr auto kQorIntLogSmartAttributeGroups = [] {
  std::array<QorIntLogRecordGroup, std::size(kQorIntLogSmartAttributes)> groups{};
  for (size_t i = 0; i < groups.size(); ++i) groups[i] = {&kQorIntLogSmartAttributes[i], 1};
  return groups;
}();

// The SATA section prints the item title; the SAS one its plural.
inline constexpr QorIntLogTable kQorIntLogSmartSata = {"Smart Event Log", "Smart Event Log", kQorIntLogSmartRows,
                                                       kQorIntLogSmartAttributeGroups, true};
inline constexpr QorIntLogTable kQorIntLogSmartSas = {"Smart Event Logs", "Smart Event Log", kQorIntLogSmartRows, {},
                                                      true};
static_assert(qorIntLogTableValid(kQorIntLogSmartSata) && qorIntLogTableReach(kQorIntLogSmartSata) == 16157);
static_assert(qorIntLogTableValid(kQorIntLogSmartSas) && qorIntLogTableReach(kQorIntLogSmartSas) == 9208);

// Constructed with (parent, offset, length, flag); code 7 for a window that
// does not fit the parent or is shorter than the fields and records reach.
namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalSmartEventLogs = QorIntLogFlaggedSection<QorScsiInternalDataRQ44, kQorIntLogSmartSas>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1SmartEventLogs = QorIntLogFlaggedSection<QorAtaArea1DataRQ44, kQorIntLogSmartSata>;
using QorAtaArea1SmartAttributeData = QorIntLogTableRecord<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
