// The SAS workload sections and their sectors.
#include "devlib/intlog/qorlib_intlog_workload_scsi.h"

#include <algorithm>
#include <new>

#include "devlib/qorlib_devrecords.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

namespace {

using MakeRecord = QorScsiInternalWorkloadLogContent* (*)(QorBuffer& sector, unsigned char index, unsigned number,
                                                          unsigned short size);

// Gives every record class the same function signature, so that the model table can store the
// choice as a plain pointer. The flag keeps its default of 0; no SAS layout has a row that depends
// on it.
template <class Record>
QorScsiInternalWorkloadLogContent* makeRecord(QorBuffer& sector, unsigned char index, unsigned number,
                                              unsigned short size) {
  // Only a failed allocation gives null; an exception from the record's constructor still passes
  // through.
  return new (std::nothrow) Record(sector, index, number, size);
}

struct Model {
  // Both ends belong to the range.
  int first, last;     // model indexes
  unsigned sectors;    // at most, in "Workload Log"
  unsigned sectors02;  // at most, in "Workload Log 02"; 0: the family has none
  // Must fit behind the 16-byte head: 16 + 18 x 224 = 4048 of 4096 bytes, and a 19th record would
  // not fit.
  unsigned records;    // in a whole sector
  // At least the reach of the layout, or the record's constructor throws: 224 against 174 for
  // RQ43.
  unsigned short size;  // of a record
  MakeRecord make;
};

// RQ46 pairs the RQ45 layout with 368-byte records, so size and layout are chosen separately. The
// ranges must not overlap, as the first match wins.
const Model kModels[] = {
    {QOR_MODEL_SAS_RQ43, QOR_MODEL_SAS_RQ43, 3644, 0, 18, 224, makeRecord<QorScsiInternalWorkloadLogContentRQ43>},
    {QOR_MODEL_SAS_RQ44, QOR_MODEL_SAS_RQ44, 3644, 0, 14, 288, makeRecord<QorScsiInternalWorkloadLogContentRQ44>},
    {QOR_MODEL_SAS_RQ45_PHT, QOR_MODEL_SAS_RQ45_PKT, 3072, 1100, 14, 288,
     makeRecord<QorScsiInternalWorkloadLogContentRQ45>},
    {QOR_MODEL_SAS_RQ46, QOR_MODEL_SAS_RQ46, 3072, 2384, 11, 368, makeRecord<QorScsiInternalWorkloadLogContentRQ45>},
    {QOR_MODEL_SAS_RQ47, QOR_MODEL_SAS_RQ47, 3072, 0, 11, 368, makeRecord<QorScsiInternalWorkloadLogContentRQ47>},
};

const Model* findModel(int model) {
  for (const Model& m : kModels)
    if (model >= m.first && model <= m.last) return &m;
  return nullptr;
}

// The model's layout; code 43 for an index no SAS layout serves.
const Model& modelOf(int model) {
  const Model* m = findModel(model);
  // Has to leave the function, since the next line dereferences m.
  if (m == nullptr) qorIntLogThrow(43, QorScsiInternalDataRQ44::kStatusUnit, __LINE__);
  return *m;
}

// The bytes of parent that sector index views.
unsigned sectorLength(const QorBuffer& parent, uint16_t index, bool lastPartial) {
  // A whole sector asks for its full length whatever the parent holds, so a parent that is too
  // short is refused by the window.
  if (!lastPartial) return kQorIntLogWorkloadSectorLength;
  unsigned offset = qorIntLogWorkloadSectorOffset(index);
  // The comparison keeps the unsigned subtraction from wrapping. With a parent of 10000 bytes,
  // sector 2 starts at 8192 and views 1808.
  return offset < parent.getLength() ? std::min(parent.getLength() - offset, kQorIntLogWorkloadSectorLength) : 0;
}

}  // namespace

QorScsiInternalWorkloadLogsector::QorScsiInternalWorkloadLogsector(QorBuffer* parent, int model, uint16_t index,
                                                                   unsigned char lastPartial,
                                                                   unsigned char partialCount)
    : QorScsiInternalWorkloadLogsector(qorIntLogParentOf(parent, QorScsiInternalDataRQ44::kStatusUnit), model,
                                       index, lastPartial, partialCount) {}

QorScsiInternalWorkloadLogsector::QorScsiInternalWorkloadLogsector(QorBuffer& parent, int model, uint16_t index,
                                                                   unsigned char lastPartial,
                                                                   unsigned char partialCount)
    : QorIntLogWorkloadSector(parent, qorIntLogWorkloadSectorOffset(index), sectorLength(parent, index, lastPartial),
                              index) {
  // Runs after the window is set up, so a sector that does not fit is reported before an unknown
  // model.
  const Model& m = modelOf(model);
  unsigned count = lastPartial != 0 ? partialCount : m.records;
  // The sector itself is the parent of its records, so their offsets count from the sector's first
  // byte.
  makeRecords(count, [&](unsigned i) { return m.make(*this, (unsigned char)i, index, m.size); });
}

bool QorScsiInternalWorkloadLogsector::isValidRecord(unsigned char i) const {
  return QorIntLogWorkloadRule::holdsEntry(recordAt(i)->getLogNumber());
}

QorScsiInternalWorkloadSectors::QorScsiInternalWorkloadSectors(QorBuffer* parent, int model, unsigned offset,
                                                               unsigned length, Run run)
    : QorIntLogWorkloadSection(parent, offset, length) {
  // Log insists on a known model and throws otherwise; Log02 accepts null and ends up without
  // sectors.
  const Model* m = run == Run::Log ? &modelOf(model) : findModel(model);
  unsigned most = m == nullptr ? 0 : run == Run::Log ? m->sectors : m->sectors02;
  // Also guards the uses of m below, which may be null up to here.
  if (most == 0) return;
  unsigned count = most;
  unsigned left = 0;  // bytes of a last sector cut short
  // Bytes beyond the model's maximum are ignored. A length of 10000 gives 2 whole sectors and 1808
  // bytes left, so count becomes 3, and the cut sector holds (1808 - 16) / 224 = 8 RQ43 records.
  // With fewer than 240 bytes left it is still made, but empty.
  if (length / kQorIntLogWorkloadSectorLength < most) {
    count = length / kQorIntLogWorkloadSectorLength;
    left = length % kQorIntLogWorkloadSectorLength;
    count += left != 0;
  }
  // The records that fit whole after the cut sector's 16-byte head.
  unsigned char partialCount =
      left >= kQorIntLogWorkloadFirstRecord + m->size ? (unsigned char)((left - kQorIntLogWorkloadFirstRecord) / m->size)
                                                      : 0;
  makeSectors(count, [&](unsigned i) {
    // Only the final sector can be cut short, and only when bytes were left over.
    unsigned char lastPartial = left != 0 && i + 1 == count;
    return new (std::nothrow)
        QorScsiInternalWorkloadLogsector(this, model, (uint16_t)i, lastPartial, lastPartial ? partialCount : 0);
  });
}

QorScsiInternalWorkloadLogsector* QorScsiInternalWorkloadSectors::getSector(uint16_t index) const {
  // The cast holds because the constructor above creates sectors of this class only.
  return static_cast<QorScsiInternalWorkloadLogsector*>(sectorAt(index));
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
