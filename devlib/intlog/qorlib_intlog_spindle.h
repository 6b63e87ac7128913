// The Spindle Motor Current Event Log of the internal log: the peaks of the
// spindle motor's current, of its difference and of the difference sum,
// each with the times it was detected and exceeded, the SA write off-track
// error heads, and a high and a low current for each of 15 temperature
// zones.
//
// Offsets count from the first byte of the section (of a zone record for
// the zone rows); every value is an unsigned little-endian number. The
// failure analysis looks up "Timestamp when number of SA write offtrack
// error heads" by name.
#pragma once

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_table.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr QorIntLogRow kQorIntLogSpindleRows[] = {
    {"Maximum Current value", 18, 2},
    {"Time Stamp - detection Maximum Current Value [sec.]", 20, 4},
    {"Time Stamp - detection an excess of Current value slice [sec.]", 24, 4},
    {"Maximum Current value difference", 34, 2},
    {"Time Stamp - detection Maximum Current difference [sec.]", 36, 4},
    {"Time Stamp - detection an excess of Current value difference slice [sec.]", 40, 4},
    {"Maximum Difference Value Sum", 52, 4},
    {"Time Stamp - detection Maximum Difference Value Sum [sec.]", 56, 4},
    {"Time Stamp - detection an excess of Difference Value Sum Slice [sec.]", 60, 4},
    {"Recent SA write offtrack error heads data", 64, 4},
    {"Error heads data when number of SA write offtrack error heads", 68, 4},
    {"Timestamp when number of SA write offtrack error heads", 72, 4},
};

inline constexpr QorIntLogRow kQorIntLogSpindleZoneRows[] = {
    {"Time stamp when detecting the highest current [sec]", 0, 4},
    {"Highest Current value", 4, 1},
    {"Voltage value when detecting the highest current", 5, 1},
    {"Time stamp when detecting the lowest current [sec]", 8, 4},
    {"Lowest Current value", 12, 1},
    {"Voltage value when detecting the lowest current", 13, 1},
};

inline constexpr unsigned kQorIntLogSpindleZones = 15;
inline constexpr QorIntLogRecordTable kQorIntLogSpindleZone = {
    "", "High/Low SPM Current per Temperature Zone [%u] : ", 80, 16, kQorIntLogSpindleZoneRows};
inline constexpr QorIntLogRecordGroup kQorIntLogSpindleZoneGroup[] = {{&kQorIntLogSpindleZone, kQorIntLogSpindleZones}};

// The print title lacks the item title's "Log".
inline constexpr QorIntLogTable kQorIntLogSpindle = {"Spindle Motor Current Event", "Spindle Motor Current Event Log",
                                                     kQorIntLogSpindleRows, kQorIntLogSpindleZoneGroup};
static_assert(qorIntLogTableValid(kQorIntLogSpindle) && qorIntLogTableReach(kQorIntLogSpindle) == 320);

template <class Base>
class QorIntLogSpindleMotorCurrentEvent : public QorIntLogTableSection<Base> {
 public:
  // Throws code 7 when the window does not fit the parent or is shorter
  // than 320 bytes, code 8 when a zone record cannot be allocated.
  QorIntLogSpindleMotorCurrentEvent(QorBuffer* parent, unsigned offset, unsigned length)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogSpindle) {}
  QorIntLogSpindleMotorCurrentEvent(QorBuffer& parent, unsigned offset, unsigned length)
      : QorIntLogTableSection<Base>(parent, offset, length, kQorIntLogSpindle) {}

  // The record of zone; code 7 for a zone of 15 or more.
  QorIntLogTableRecord<Base>* getZoneCurrent(unsigned char zone) const { return &this->record(0, zone); }
};

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalSpindleMotorCurrentEvent = QorIntLogSpindleMotorCurrentEvent<QorScsiInternalDataRQ44>;
using QorScsiInternalSPMCurrentForZoneRQ44 = QorIntLogTableRecord<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1SpindleMotorCurrentEvent = QorIntLogSpindleMotorCurrentEvent<QorAtaArea1DataRQ44>;
using QorAtaArea1SPMCurrentForZoneRQ44 = QorIntLogTableRecord<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
