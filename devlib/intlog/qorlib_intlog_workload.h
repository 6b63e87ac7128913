// Workload log sections of the internal log: a run of 4096-byte sectors,
// each holding a fixed number of fixed-size workload records
// (qorlib_intlog_workload_record.h) whose class, count and size depend on
// the drive model.
//
// A record whose "Log Number" holds a fill value (FFFFFFFFh, DDDDDDDDh,
// AAAAAAAAh) holds no entry: it is neither printed nor emitted. Among the
// others, the items follow the zero-number rule of one decode
// (QorIntLogWorkloadRule). The rule lives in the decode, not in the
// process: every decode of the same bytes gives the same items, and
// decodes on different threads share nothing.
//
// The section and sector machinery here is common to both transports; this
// file also holds the SATA ("Area 1") workload section and its sectors. The
// SAS sections are in qorlib_intlog_workload_scsi.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/intlog/qorlib_intlog_section.h"
#include "devlib/intlog/qorlib_intlog_workload_record.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr unsigned kQorIntLogWorkloadSectorLength = 4096;

// Which records of one decode are emitted. A record numbered 0 is emitted
// until one such record of sector 0 has been; from then on, records
// numbered 0 are left out for the rest of the decode (a drive that has
// wrapped its log keeps unwritten entries numbered 0 behind the first). A
// decode starts with a rule of its own; the workload sections of one
// container share one.
class QorIntLogWorkloadRule {
 public:
  // False for the fill values of records that hold no entry.
  static bool holdsEntry(uint64_t logNumber);
  // Whether a record of that number in sector sectorNumber is emitted,
  // noting it when it is. Only for records that hold an entry.
  bool admit(uint64_t logNumber, unsigned sectorNumber);

 private:
  bool zeroNumbers_ = true;
};

template <class Base>
class QorIntLogWorkloadSector : public QorSubBuffer {
 public:
  using Record = QorIntLogWorkloadRecord<Base>;
  ~QorIntLogWorkloadSector() override;

  // Every record that holds an entry, in order.
  void print(void* out) override;
  // The items of the records that hold an entry, by a rule of their own.
  virtual void fillItems(QorDevGenData<_QorDataItem>& items);
  // The same under a rule shared with the rest of a decode.
  void fillItemsWith(QorDevGenData<_QorDataItem>& items, QorIntLogWorkloadRule& rule);
  // The number of items fillItemsWith appends under rule, which it carries
  // on the same way.
  size_t itemCountWith(QorIntLogWorkloadRule& rule) const;

  unsigned getSectorNumber() const { return number_; }
  unsigned getRecordCount() const { return unsigned(records_.size()); }

 protected:
  // length bytes at offset of parent, sector number of its section.
  QorIntLogWorkloadSector(QorBuffer& parent, unsigned offset, unsigned length, unsigned number);
  // Creates count records with make(index); code 8 when one cannot be
  // allocated (those made so far are dropped).
  template <class Make>
  void makeRecords(unsigned count, Make make) {
    qorIntLogMakeRecords(records_, count, Base::kStatusUnit, make);
  }
  // Record i; code 7 at or past the count.
  Record* recordAt(unsigned i) const;

 private:
  // Calls emit with each record that holds an entry and that rule admits.
  template <class Emit>
  void forEachEmitted(QorIntLogWorkloadRule& rule, Emit emit) const;

  std::vector<std::unique_ptr<Record>> records_;
  unsigned number_;
};

// The base of the workload sections: a section that prints and emits
// nothing by itself.
template <class Base>
class QorIntLogWorkloadFactory : public Base {
 public:
  QorIntLogWorkloadFactory(QorBuffer* parent, unsigned offset, unsigned length) : Base(parent, offset, length) {}
  QorIntLogWorkloadFactory(QorBuffer& parent, unsigned offset, unsigned length) : Base(parent, offset, length) {}

  // The items of one decode of this section alone.
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
  // The items of this section within a decode that rule carries on.
  virtual void fillItemsWith(QorDevGenData<_QorDataItem>& items, QorIntLogWorkloadRule& rule);
  // The number of items fillItemsWith appends under rule, which it carries
  // on as fillItemsWith would.
  virtual size_t itemCountWith(QorIntLogWorkloadRule& rule) const;
};

// A workload section with its sectors.
template <class Base>
class QorIntLogWorkloadSection : public QorIntLogWorkloadFactory<Base> {
 public:
  using Sector = QorIntLogWorkloadSector<Base>;
  ~QorIntLogWorkloadSection() override;

  // "Workload Logs", every record that holds an entry, an empty line.
  void print(void* out) override;
  // No title item: the records' own, sector by sector. Room for all of them
  // is made at once: a full section gives a million items and more, and
  // growing the item vector step by step would hold two copies at the end.
  void fillItemsWith(QorDevGenData<_QorDataItem>& items, QorIntLogWorkloadRule& rule) override;
  size_t itemCountWith(QorIntLogWorkloadRule& rule) const override;

  unsigned getSectorCount() const { return unsigned(sectors_.size()); }

 protected:
  QorIntLogWorkloadSection(QorBuffer* parent, unsigned offset, unsigned length);
  // Creates count sectors with make(index); code 8 when one cannot be
  // allocated (those made so far are dropped).
  template <class Make>
  void makeSectors(unsigned count, Make make) {
    qorIntLogMakeRecords(sectors_, count, Base::kStatusUnit, make);
  }
  // Sector j; code 7 at or past the count.
  Sector* sectorAt(unsigned j) const;

 private:
  std::vector<std::unique_ptr<Sector>> sectors_;
};

// The window of a sector: index x 4096 of its section, length bytes; an
// offset past 4 GiB becomes one the window refuses.
unsigned qorIntLogWorkloadSectorOffset(unsigned index);

extern template class QorIntLogWorkloadSector<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogWorkloadSector<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
extern template class QorIntLogWorkloadFactory<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogWorkloadFactory<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
extern template class QorIntLogWorkloadSection<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogWorkloadSection<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

using QorAtaArea1WorkloadFactory = QorIntLogWorkloadFactory<QorAtaArea1DataRQ44>;

// Sector j of a SATA workload section: 4096 bytes at j x 4096, its records
// by model index (2: 18 RQ43 records of 224 bytes; 3: 14 RQ44 of 288; 4, 5:
// 14 RQ45 of 288; 6: 11 RQ45 of 368; 7: 11 RQ47 of 368). Every layout but
// RQ43 takes enable as its records' flag.
class QorAtaArea1WorkloadLogSector : public QorIntLogWorkloadSector<QorAtaArea1DataRQ44> {
 public:
  // Throws code 43 for a model index outside 2-7, code 7 when the sector
  // does not fit the parent, code 8 when a record cannot be allocated.
  QorAtaArea1WorkloadLogSector(QorBuffer* parent, int model, unsigned j, unsigned char enable);
  QorAtaArea1WorkloadLogSector(QorBuffer& parent, int model, unsigned j, unsigned char enable);

  // Record i; code 7 at or past the count.
  QorAtaArea1WorkloadLogContent* getRecord(unsigned char i) const { return recordAt(i); }
  // Whether record i holds an entry; code 7 at or past the count.
  bool isRecordValid(unsigned char i) const;
};

class QorAtaArea1WorkloadLogs : public QorIntLogWorkloadSection<QorAtaArea1DataRQ44> {
 public:
  // The section at offset of parent, its sectors by model index (2: 40;
  // 3-5: 52; 6, 7: 67), or, when pagesOk, as many whole sectors as length
  // holds. Throws code 43 for a model index outside 2-7, code 7 when a
  // sector does not fit the section, code 8 when one cannot be allocated.
  QorAtaArea1WorkloadLogs(QorBuffer* parent, int model, unsigned offset, unsigned length, unsigned char enable,
                          bool pagesOk);
  QorAtaArea1WorkloadLogs(QorBuffer& parent, int model, unsigned offset, unsigned length, unsigned char enable,
                          bool pagesOk);

  // Sector j; code 7 at or past the count.
  QorAtaArea1WorkloadLogSector* getSector(unsigned j) const;

 private:
  void buildSectors(int model, unsigned char enable, bool pagesOk, unsigned length);
};

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
