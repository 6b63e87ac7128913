// Workload sections and sectors: the machinery of both transports and the
// SATA workload section.
#include "devlib/intlog/qorlib_intlog_workload.h"

#include <iterator>
#include <new>

#include "devlib/intlog/qorlib_intlog_rows.h"
#include "devlib/qorlib_devrecords.h"
#include "osl/osl_file.h"

namespace DezozuDevlib {

// Records that hold no entry carry one of these numbers: an erased sector
// (FFh), and the patterns the drive writes into slots it has cleared.
bool QorIntLogWorkloadRule::holdsEntry(uint64_t logNumber) {
  // The comparison runs in 64 bits against zero-extended 32-bit patterns, so a number with any
  // upper bit set counts as an entry.
  return logNumber != 0xFFFFFFFFu && logNumber != 0xDDDDDDDDu && logNumber != 0xAAAAAAAAu;
}

// The state changes only in sector 0. If that sector holds numbers 5, 0, 0, the first 0 is emitted
// and clears zeroNumbers_, and the second 0 and those of later sectors are refused. If sector 0
// has no 0, the zeros of later sectors all pass.
bool QorIntLogWorkloadRule::admit(uint64_t logNumber, unsigned sectorNumber) {
  if (logNumber == 0 && !zeroNumbers_) return false;
  // Cleared only after the test above, so the record that ends the run of zeros is itself still
  // emitted.
  if (logNumber == 0 && sectorNumber == 0) zeroNumbers_ = false;
  return true;
}

unsigned qorIntLogWorkloadSectorOffset(unsigned index) {
  // Multiplied in 64 bits because 32 bits would wrap: index 1048576 gives 4294967296, which would
  // become 0 and alias sector 0. It is clamped to 4294967295 instead, while index 1048575 still
  // gives 4294963200.
  uint64_t offset = uint64_t(index) * kQorIntLogWorkloadSectorLength;
  return offset > ~0u ? ~0u : unsigned(offset);
}

// Sectors.

template <class Base>
QorIntLogWorkloadSector<Base>::QorIntLogWorkloadSector(QorBuffer& parent, unsigned offset, unsigned length,
                                                       unsigned number)
    : QorSubBuffer(parent, offset, length), number_(number) {}

template <class Base>
QorIntLogWorkloadSector<Base>::~QorIntLogWorkloadSector() = default;

template <class Base>
typename QorIntLogWorkloadSector<Base>::Record* QorIntLogWorkloadSector<Base>::recordAt(unsigned i) const {
  if (i >= records_.size()) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return records_[i].get();
}

template <class Base>
void QorIntLogWorkloadSector<Base>::print(void* out) {
  if (out == nullptr) return;
  // Printing applies only the fill-value test and no rule, so a record numbered 0 that the items
  // leave out is still printed.
  for (auto& record : records_)
    if (QorIntLogWorkloadRule::holdsEntry(record->getLogNumber())) record->print(out);
}

template <class Base>
void QorIntLogWorkloadSector<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  // A fresh rule knows nothing of sector 0, so a later sector decoded alone emits all its records
  // numbered 0, though the whole section might drop them.
  QorIntLogWorkloadRule rule;
  fillItemsWith(items, rule);
}

// Filling and counting both walk the records through here, which keeps the count equal to what is
// appended when both start from the same rule state. The rule has already moved on when emit runs.
template <class Base>
template <class Emit>
void QorIntLogWorkloadSector<Base>::forEachEmitted(QorIntLogWorkloadRule& rule, Emit emit) const {
  for (auto& record : records_) {
    uint64_t logNumber = record->getLogNumber();
    if (QorIntLogWorkloadRule::holdsEntry(logNumber) && rule.admit(logNumber, number_)) emit(*record);
  }
}

template <class Base>
void QorIntLogWorkloadSector<Base>::fillItemsWith(QorDevGenData<_QorDataItem>& items, QorIntLogWorkloadRule& rule) {
  forEachEmitted(rule, [&](Record& record) { record.fillItems(items); });
}

// Advances the caller's rule just as a fill would, so a caller that means to fill afterwards has
// to count with a copy.
template <class Base>
size_t QorIntLogWorkloadSector<Base>::itemCountWith(QorIntLogWorkloadRule& rule) const {
  size_t count = 0;
  forEachEmitted(rule, [&](const Record& record) { count += record.itemCount(); });
  return count;
}

// Sections.

template <class Base>
void QorIntLogWorkloadFactory<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  // One rule spans the whole call, and the virtual fillItemsWith carries it through the sectors of
  // a derived section.
  QorIntLogWorkloadRule rule;
  fillItemsWith(items, rule);
}

// Leaves the rule untouched, so a section without records does not affect the sections that follow
// in a shared decode.
template <class Base>
void QorIntLogWorkloadFactory<Base>::fillItemsWith(QorDevGenData<_QorDataItem>&, QorIntLogWorkloadRule&) {}

template <class Base>
size_t QorIntLogWorkloadFactory<Base>::itemCountWith(QorIntLogWorkloadRule&) const {
  return 0;
}

template <class Base>
QorIntLogWorkloadSection<Base>::QorIntLogWorkloadSection(QorBuffer* parent, unsigned offset, unsigned length)
    : QorIntLogWorkloadFactory<Base>(parent, offset, length) {}

template <class Base>
QorIntLogWorkloadSection<Base>::~QorIntLogWorkloadSection() = default;

template <class Base>
typename QorIntLogWorkloadSection<Base>::Sector* QorIntLogWorkloadSection<Base>::sectorAt(unsigned j) const {
  if (j >= sectors_.size()) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return sectors_[j].get();
}

template <class Base>
void QorIntLogWorkloadSection<Base>::print(void* out) {
  if (out == nullptr) return;
  qorIntLogPrintTitle(out, "Workload Logs");
  for (auto& sector : sectors_) sector->print(out);
  osl_file_printf(static_cast<FILE*>(out), "\n");
}

template <class Base>
void QorIntLogWorkloadSection<Base>::fillItemsWith(QorDevGenData<_QorDataItem>& items, QorIntLogWorkloadRule& rule) {
  // Counting uses a copy because it advances the rule. Counting with rule itself would clear
  // zeroNumbers_ at the first 0 of sector 0, and the fill below would then drop that record.
  QorIntLogWorkloadRule ahead = rule;
  qorReserveItems(items.items, itemCountWith(ahead));
  for (auto& sector : sectors_) sector->fillItemsWith(items, rule);
}

template <class Base>
size_t QorIntLogWorkloadSection<Base>::itemCountWith(QorIntLogWorkloadRule& rule) const {
  size_t count = 0;
  // Sectors are visited in the same order as in fillItemsWith, since the outcome for later sectors
  // depends on what sector 0 did to the rule.
  for (auto& sector : sectors_) count += sector->itemCountWith(rule);
  return count;
}

// The member functions are defined in this file, and the header declares these same instantiations
// extern. Another Base needs its lines in both places, or its users fail to link.
template class QorIntLogWorkloadSector<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogWorkloadSector<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
template class QorIntLogWorkloadFactory<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogWorkloadFactory<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
template class QorIntLogWorkloadSection<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogWorkloadSection<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

// The SATA workload section.

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

using MakeRecord = QorAtaArea1WorkloadLogContent* (*)(QorBuffer& sector, unsigned char index, unsigned number,
                                                      unsigned short size, unsigned char flag);

// Gives every record class the same function pointer type, so that the table can hold it. A failed
// allocation returns null, which makeRecords reports as code 8; an exception from the record's
// constructor still passes through.
template <class Record>
QorAtaArea1WorkloadLogContent* makeRecord(QorBuffer& sector, unsigned char index, unsigned number,
                                          unsigned short size, unsigned char flag) {
  return new (std::nothrow) Record(sector, index, number, size, flag);
}

// A row must keep records x size within the 4096 bytes of a sector: 18 x 224 and 14 x 288 are both
// 4032, and 11 x 368 is 4048. The few bytes left over belong to no record.
struct Model {
  int first, last;     // model indexes
  unsigned sectors;    // sectors of a section of the section table's length
  unsigned records;    // per sector
  unsigned short size;  // of a record
  bool flagged;        // the records take the section's enable flag
  MakeRecord make;
};

const Model kModels[] = {
    {QOR_MODEL_SATA_RQ43, QOR_MODEL_SATA_RQ43, 40, 18, 224, false, makeRecord<QorAtaArea1WorkloadLogContentRQ43>},
    {QOR_MODEL_SATA_RQ44, QOR_MODEL_SATA_RQ44, 52, 14, 288, true, makeRecord<QorAtaArea1WorkloadLogContentRQ44>},
    {QOR_MODEL_SATA_RQ45_THT, QOR_MODEL_SATA_RQ45_TKT, 52, 14, 288, true,
     makeRecord<QorAtaArea1WorkloadLogContentRQ45>},
    {QOR_MODEL_SATA_RQ46, QOR_MODEL_SATA_RQ46, 67, 11, 368, true, makeRecord<QorAtaArea1WorkloadLogContentRQ45>},
    {QOR_MODEL_SATA_RQ47, QOR_MODEL_SATA_RQ47, 67, 11, 368, true, makeRecord<QorAtaArea1WorkloadLogContentRQ47>},
};

// The model's layout; code 43 for an index no SATA layout serves.
const Model& modelOf(int model) {
  // Both ends of a range are inclusive, and the first matching row wins, so ranges must not
  // overlap.
  for (const Model& m : kModels)
    if (model >= m.first && model <= m.last) return m;
  qorIntLogThrow(43, QorAtaArea1DataRQ44::kStatusUnit, __LINE__);
}

}  // namespace

QorAtaArea1WorkloadLogSector::QorAtaArea1WorkloadLogSector(QorBuffer* parent, int model, unsigned j,
                                                           unsigned char enable)
    : QorAtaArea1WorkloadLogSector(qorIntLogParentOf(parent, QorAtaArea1DataRQ44::kStatusUnit), model, j, enable) {}

QorAtaArea1WorkloadLogSector::QorAtaArea1WorkloadLogSector(QorBuffer& parent, int model, unsigned j,
                                                           unsigned char enable)
    : QorIntLogWorkloadSector(parent, qorIntLogWorkloadSectorOffset(j), kQorIntLogWorkloadSectorLength, j) {
  // The base has already placed the window by now, so a sector that does not fit fails with code 7
  // before the model is looked up. The records need that window too, as they are built on *this.
  const Model& m = modelOf(model);
  unsigned char flag = m.flagged ? enable : 0;
  // The cast loses nothing while a row has at most 256 records; the largest now has 18.
  makeRecords(m.records, [&](unsigned i) { return m.make(*this, (unsigned char)i, j, m.size, flag); });
}

// Tests the fill values only: a record numbered 0 is valid here even when the decode leaves it
// out.
bool QorAtaArea1WorkloadLogSector::isRecordValid(unsigned char i) const {
  return QorIntLogWorkloadRule::holdsEntry(recordAt(i)->getLogNumber());
}

QorAtaArea1WorkloadLogs::QorAtaArea1WorkloadLogs(QorBuffer* parent, int model, unsigned offset, unsigned length,
                                                 unsigned char enable, bool pagesOk)
    : QorIntLogWorkloadSection(parent, offset, length) {
  buildSectors(model, enable, pagesOk, length);
}

QorAtaArea1WorkloadLogs::QorAtaArea1WorkloadLogs(QorBuffer& parent, int model, unsigned offset, unsigned length,
                                                 unsigned char enable, bool pagesOk)
    : QorAtaArea1WorkloadLogs(&parent, model, offset, length, enable, pagesOk) {}

void QorAtaArea1WorkloadLogs::buildSectors(int model, unsigned char enable, bool pagesOk, unsigned length) {
  // Looked up even when pagesOk replaces the count, so an unknown model fails with code 43 before
  // any sector is made, however short the section.
  unsigned count = modelOf(model).sectors;
  // Division drops a partial sector: 10000 bytes give 2 sectors, and fewer than 4096 give none.
  // Without pagesOk the count ignores length, so a section too short for the model's sectors fails
  // with code 7.
  if (pagesOk) count = length / kQorIntLogWorkloadSectorLength;
  makeSectors(count, [&](unsigned j) { return new (std::nothrow) QorAtaArea1WorkloadLogSector(this, model, j, enable); });
}

QorAtaArea1WorkloadLogSector* QorAtaArea1WorkloadLogs::getSector(unsigned j) const {
  // The downcast relies on buildSectors creating every sector as a QorAtaArea1WorkloadLogSector;
  // sectors of another class must not be added to this section.
  return static_cast<QorAtaArea1WorkloadLogSector*>(sectorAt(j));
}

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib
