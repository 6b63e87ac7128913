// Workload records of the internal log: one measurement each, a fixed-size
// window of a 4096-byte workload sector (record i at sector byte
// 16 + i x size), laid out by its family's table
// (qorlib_intlog_workload_rows.h).
//
// A record prints an empty line, then one line per row labelled
// "Workload Sector [s] Log [i] : " and the row's name; it emits a title item
// "Sector Number [s] Log Number [i]", then one item per row under the row's
// own name. s is the sector's place in its section and i the record's in its
// sector. Its "Log Number" (bytes 0-3) tells the sector whether the record
// holds an entry at all. The SAS and SATA records are one template over the
// transport's section base, which only names the unit of their status
// words.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_workload_rows.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// Sector bytes before record 0.
inline constexpr unsigned kQorIntLogWorkloadFirstRecord = 16;

template <class Base>
class QorIntLogWorkloadRecord : public QorSubBuffer {
 public:

  ~QorIntLogWorkloadRecord() override;

  void print(void* out) override;
  // The seek count of head: 0 for a layout without per-head counts; code 7
  // for a head past the layout's count.
  virtual uint64_t getHeadWord(unsigned char head) const;
  virtual void fillItems(QorDevGenData<_QorDataItem>& items);

  // The number of items fillItems appends.
  size_t itemCount() const;
  // The drive's own number of the entry, bytes 0-3.
  uint64_t getLogNumber() const;
  // The value of the number field of that name; code 3 for a name the
  // layout does not have.
  uint64_t value(std::string_view name) const;

  unsigned getIndex() const { return index_; }
  unsigned getSectorNumber() const { return sector_; }
  bool isEnabled() const { return flag_ != 0; }
  const QorIntLogWorkloadLayout& layout() const { return layout_; }

 protected:
  // Record index of parent (its sector), size bytes long, laid out by
  // layout; flag shows the rows marked WhenEnabled. Throws code 7 when the
  // record does not fit the parent or its rows do not fit size.
  QorIntLogWorkloadRecord(QorBuffer& parent, unsigned char index, unsigned sector, unsigned short size,
                          const QorIntLogWorkloadLayout& layout, unsigned char flag);

 private:
  std::string printPrefix() const;

  const QorIntLogWorkloadLayout& layout_;
  const QorIntLogRow* heads_;  // the per-head counts, or null
  unsigned char index_;
  unsigned sector_;
  unsigned char flag_;
};

// A record of one family's layout. Records of different families are
// different classes even where their rows agree.
template <class Base, const QorIntLogWorkloadLayout& kLayout>
class QorIntLogWorkloadLayoutRecord : public QorIntLogWorkloadRecord<Base> {
 public:
  QorIntLogWorkloadLayoutRecord(QorBuffer* parent, unsigned char index, unsigned sector, unsigned short size,
                                unsigned char flag = 0);
  QorIntLogWorkloadLayoutRecord(QorBuffer& parent, unsigned char index, unsigned sector, unsigned short size,
                                unsigned char flag = 0)
      : QorIntLogWorkloadRecord<Base>(parent, index, sector, size, kLayout, flag) {}
};

template <class Base, const QorIntLogWorkloadLayout& kLayout>
QorIntLogWorkloadLayoutRecord<Base, kLayout>::QorIntLogWorkloadLayoutRecord(QorBuffer* parent, unsigned char index,
                                                                            unsigned sector, unsigned short size,
                                                                            unsigned char flag)
    : QorIntLogWorkloadLayoutRecord(qorIntLogParentOf(parent, Base::kStatusUnit), index, sector, size, flag) {}

extern template class QorIntLogWorkloadRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogWorkloadRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalWorkloadLogContent = QorIntLogWorkloadRecord<QorScsiInternalDataRQ44>;
using QorScsiInternalWorkloadLogContentRQ43 =
    QorIntLogWorkloadLayoutRecord<QorScsiInternalDataRQ44, kQorIntLogWorkloadSasRQ43>;
using QorScsiInternalWorkloadLogContentRQ44 =
    QorIntLogWorkloadLayoutRecord<QorScsiInternalDataRQ44, kQorIntLogWorkloadSasRQ44>;
using QorScsiInternalWorkloadLogContentRQ45 =
    QorIntLogWorkloadLayoutRecord<QorScsiInternalDataRQ44, kQorIntLogWorkloadSasRQ45>;
using QorScsiInternalWorkloadLogContentRQ47 =
    QorIntLogWorkloadLayoutRecord<QorScsiInternalDataRQ44, kQorIntLogWorkloadSasRQ47>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1WorkloadLogContent = QorIntLogWorkloadRecord<QorAtaArea1DataRQ44>;
using QorAtaArea1WorkloadLogContentRQ43 = QorIntLogWorkloadLayoutRecord<QorAtaArea1DataRQ44, kQorIntLogWorkloadSataRQ43>;
using QorAtaArea1WorkloadLogContentRQ44 = QorIntLogWorkloadLayoutRecord<QorAtaArea1DataRQ44, kQorIntLogWorkloadSataRQ44>;
using QorAtaArea1WorkloadLogContentRQ45 = QorIntLogWorkloadLayoutRecord<QorAtaArea1DataRQ44, kQorIntLogWorkloadSataRQ45>;
using QorAtaArea1WorkloadLogContentRQ47 = QorIntLogWorkloadLayoutRecord<QorAtaArea1DataRQ44, kQorIntLogWorkloadSataRQ47>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
