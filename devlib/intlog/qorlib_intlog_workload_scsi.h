// The SAS workload sections: "Workload Log" (every family) and "Workload
// Log 02" (the RQ45 and RQ46 families), each a run of 4096-byte sectors of
// workload records (qorlib_intlog_workload.h).
//
// A section holds at most its model's number of sectors; a shorter section
// holds as many as its length starts, and when the last of them is cut
// short it holds only the records that fit whole in the bytes left after
// its 16-byte head, so that no record reaches past the section.
#pragma once

#include <cstdint>

#include "devlib/intlog/qorlib_intlog_workload.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

using QorScsiInternalWorkloadFactory = QorIntLogWorkloadFactory<QorScsiInternalDataRQ44>;

// Sector index of a SAS workload section, its records by model index (8: 18
// RQ43 records of 224 bytes; 9: 14 RQ44 of 288; 10, 11: 14 RQ45 of 288; 12:
// 11 RQ45 of 368; 13: 11 RQ47 of 368).
class QorScsiInternalWorkloadLogsector : public QorIntLogWorkloadSector<QorScsiInternalDataRQ44> {
 public:
  // 4096 bytes at index x 4096 of parent. When lastPartial is set, the
  // sector is the section's last and is cut short: it views the parent's
  // bytes from index x 4096 to the end and holds partialCount records.
  // Throws code 43 for a model index outside 8-13, code 7 when the sector or
  // a record does not fit the parent, code 8 when a record cannot be
  // allocated.
  QorScsiInternalWorkloadLogsector(QorBuffer* parent, int model, uint16_t index, unsigned char lastPartial,
                                   unsigned char partialCount);
  QorScsiInternalWorkloadLogsector(QorBuffer& parent, int model, uint16_t index, unsigned char lastPartial,
                                   unsigned char partialCount);

  // Record i; code 7 at or past the count.
  QorScsiInternalWorkloadLogContent* getRecord(uint16_t i) const { return recordAt(i); }
  // Whether record i holds an entry; code 7 at or past the count.
  bool isValidRecord(unsigned char i) const;
};

// What the two sections share: the split into sectors.
class QorScsiInternalWorkloadSectors : public QorIntLogWorkloadSection<QorScsiInternalDataRQ44> {
 public:
  // Sector index; code 7 at or past the count.
  QorScsiInternalWorkloadLogsector* getSector(uint16_t index) const;

 protected:
  enum class Run { Log, Log02 };
  // Throws code 43 for "Workload Log" with a model index outside 8-13 (a
  // "Workload Log 02" of a model without one has no sector), code 7 when
  // the window does not fit the parent, code 8 when a sector cannot be
  // allocated.
  QorScsiInternalWorkloadSectors(QorBuffer* parent, int model, unsigned offset, unsigned length, Run run);
};

class QorScsiInternalWorkloadLogs : public QorScsiInternalWorkloadSectors {
 public:
  QorScsiInternalWorkloadLogs(QorBuffer* parent, int model, unsigned offset, unsigned length)
      : QorScsiInternalWorkloadSectors(parent, model, offset, length, Run::Log) {}
  QorScsiInternalWorkloadLogs(QorBuffer& parent, int model, unsigned offset, unsigned length)
      : QorScsiInternalWorkloadSectors(&parent, model, offset, length, Run::Log) {}
};

class QorScsiInternalWorkloadLogs02 : public QorScsiInternalWorkloadSectors {
 public:
  QorScsiInternalWorkloadLogs02(QorBuffer* parent, int model, unsigned offset, unsigned length)
      : QorScsiInternalWorkloadSectors(parent, model, offset, length, Run::Log02) {}
  QorScsiInternalWorkloadLogs02(QorBuffer& parent, int model, unsigned offset, unsigned length)
      : QorScsiInternalWorkloadSectors(&parent, model, offset, length, Run::Log02) {}
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
