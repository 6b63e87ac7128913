// Sections of the maker's internal log: the base every section derives from,
// the two transports' section bases, and the table-driven sections and
// records the event sections are made of.
//
// A section is a window (QorSubBuffer) onto the stretch of the container
// that holds it; it reads the container's bytes in place, each time it is
// asked, and owns none of them. Every section prints itself as text
// (print, to a FILE* passed as void*) and appends its data items
// (fillItems), by the conventions of qorlib_intlog_rows.h. The base alone
// prints and emits nothing and takes any window that fits its parent; a
// section built from a table also refuses a window shorter than its rows
// reach (code 7), so none of its reads can leave the window.
//
// The SAS and SATA sections are the same code: each table-driven class is a
// template over the transport's section base, and the two instances carry
// the transports' class names (qorlib_intlog_events.h,
// qorlib_intlog_sense.h). Failures are thrown as library status words
// attributed to the transport's source unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "devlib/intlog/qorlib_intlog_table.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorIntLogSection : public QorSubBuffer {
 public:
  ~QorIntLogSection() override;

  // The base prints nothing and appends nothing.
  void print(void* out) override;
  virtual void fillItems(QorDevGenData<_QorDataItem>& items);

  // "Data log category": bytes 0-3 of every section, little-endian. It is
  // neither printed nor emitted. Throws code 7 for a window shorter than 4.
  uint64_t getDataLogCategory() const;

  // The source unit the section's status words are attributed to.
  const char* statusUnit() const { return unit_; }

 protected:
  // The window of length bytes at offset of parent. Throws code 7 unless
  // offset is below the parent's length and offset + length fits it (a
  // window of length 0 inside the parent is valid).
  QorIntLogSection(QorBuffer* parent, unsigned offset, unsigned length, const char* unit);
  QorIntLogSection(QorBuffer& parent, unsigned offset, unsigned length, const char* unit);

 private:
  const char* unit_;
};

// Throws the library status word of code, attributed to unit and line.
[[noreturn]] void qorIntLogThrow(unsigned short code, const char* unit, unsigned line);
// The parent of the pointer forms of the constructors; code 2 for none.
QorBuffer& qorIntLogParentOf(QorBuffer* parent, const char* unit);

// Throws the library status word of code 7, attributed to unit, when
// window is shorter than need bytes.
void qorIntLogRequireLength(const QorBuffer& window, unsigned need, const char* unit);

// Creates records 0 to N - 1 with make(index), which returns a new record or
// null when there is no memory for it. When one cannot be made, the records
// made so far are deleted and code 8 is thrown. A status thrown by a
// record's constructor passes unchanged; the records made so far stay in
// records, which the owner's members release as the status leaves its
// constructor.
template <class Record, size_t N, class Make>
void qorIntLogMakeRecords(std::array<std::unique_ptr<Record>, N>& records, const char* unit, Make make) {
  for (size_t i = 0; i < N; ++i) {
    records[i].reset(make(unsigned(i)));
    if (records[i] == nullptr) {
      for (auto& record : records) record.reset();
      throw qor_status_t(_qor_qorlib_status(8, unit, __LINE__));
    }
  }
}

// The same for a run of count records whose number is known only at run
// time; the records made so far are dropped before code 8 is thrown.
template <class Record, class Make>
void qorIntLogMakeRecords(std::vector<std::unique_ptr<Record>>& records, size_t count, const char* unit, Make make) {
  try {
    records.reserve(count);
  } catch (const std::bad_alloc&) {
    qorIntLogThrow(8, unit, __LINE__);
  }
  for (size_t i = 0; i < count; ++i) {
    records.emplace_back(make(unsigned(i)));
    if (records.back() == nullptr) {
      records.clear();
      qorIntLogThrow(8, unit, __LINE__);
    }
  }
}

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {

// The base of every SAS internal-log section.
class QorScsiInternalDataRQ44 : public QorIntLogSection {
 public:
  static constexpr char kStatusUnit[] = "qorlib_buffer_scsi";
  QorScsiInternalDataRQ44(QorBuffer* parent, unsigned offset, unsigned length);
  QorScsiInternalDataRQ44(QorBuffer& parent, unsigned offset, unsigned length);
};

}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {

// The base of every SATA internal-log ("Area 1") section.
class QorAtaArea1DataRQ44 : public QorIntLogSection {
 public:
  static constexpr char kStatusUnit[] = "qorlib_buffer_sata";
  QorAtaArea1DataRQ44(QorBuffer* parent, unsigned offset, unsigned length);
  QorAtaArea1DataRQ44(QorBuffer& parent, unsigned offset, unsigned length);
};

}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

template <class Base>
class QorIntLogTableRecord;

// A section declared by a table alone: the print title, then the rows, then
// the records; the item title, then the rows' items, then the records'.
// enabled shows or hides the rows marked WhenEnabled (everything, for a
// table that flagSilences). Throws code 7 when the window does not fit the
// parent or is shorter than the table reaches, code 8 when a record cannot
// be allocated.
template <class Base>
class QorIntLogTableSection : public Base {
 public:
  QorIntLogTableSection(QorBuffer* parent, unsigned offset, unsigned length, const QorIntLogTable& table,
                        bool enabled = true);
  QorIntLogTableSection(QorBuffer& parent, unsigned offset, unsigned length, const QorIntLogTable& table,
                        bool enabled = true);

  void print(void* out) override;
  void fillItems(QorDevGenData<_QorDataItem>& items) override;

  // The value of the number field of that name, read now. Throws code 3
  // for a name the table does not hold.
  uint64_t value(std::string_view name) const;
  // Element index of the array of that pattern. Throws code 3 for an
  // unknown array, code 7 for an index not below its count.
  uint64_t element(std::string_view pattern, unsigned index) const;
  // Element (row, column) of the matrix of that pattern. Throws code 3 for
  // an unknown matrix, code 7 for an index not below its bound.
  uint64_t element(std::string_view pattern, unsigned row, unsigned column) const;

  // Record index of record group group. Throws code 7 for a group or an
  // index not below its count.
  QorIntLogTableRecord<Base>& record(unsigned group, unsigned index) const;

  const QorIntLogTable& table() const { return table_; }
  bool isEnabled() const { return enabled_; }
  bool isShown() const { return enabled_ || !table_.flagSilences; }

 private:
  QorIntLogTable table_;
  bool enabled_;
  std::vector<std::unique_ptr<QorIntLogTableRecord<Base>>> records_;
};

// A table section whose class takes no further argument.
template <class Base, const QorIntLogTable& kTable>
class QorIntLogPlainSection : public QorIntLogTableSection<Base> {
 public:
  QorIntLogPlainSection(QorBuffer* parent, unsigned offset, unsigned length)
      : QorIntLogTableSection<Base>(parent, offset, length, kTable) {}
  QorIntLogPlainSection(QorBuffer& parent, unsigned offset, unsigned length)
      : QorIntLogTableSection<Base>(parent, offset, length, kTable) {}
};

// A table section whose class takes the container's enable flag.
template <class Base, const QorIntLogTable& kTable>
class QorIntLogFlaggedSection : public QorIntLogTableSection<Base> {
 public:
  QorIntLogFlaggedSection(QorBuffer* parent, unsigned offset, unsigned length, bool enable)
      : QorIntLogTableSection<Base>(parent, offset, length, kTable, enable) {}
  QorIntLogFlaggedSection(QorBuffer& parent, unsigned offset, unsigned length, bool enable)
      : QorIntLogTableSection<Base>(parent, offset, length, kTable, enable) {}
};

template <class Base>
class QorIntLogTableRecord : public QorSubBuffer {
 public:
  // Throws code 7 when the record does not fit the parent, or its rows do
  // not fit the stride.
  QorIntLogTableRecord(QorBuffer* parent, unsigned index, const QorIntLogRecordTable& table, bool enabled);
  QorIntLogTableRecord(QorBuffer& parent, unsigned index, const QorIntLogRecordTable& table, bool enabled);

  void print(void* out) override;
  virtual void fillItems(QorDevGenData<_QorDataItem>& items);

  unsigned getIndex() const { return index_; }
  bool isEnabled() const { return enabled_; }
  // As the table section's.
  uint64_t value(std::string_view name) const;

 protected:
  const QorIntLogRecordTable& recordTable() const { return table_; }

 private:
  QorIntLogRecordTable table_;
  unsigned index_;
  bool enabled_;
};

extern template class QorIntLogTableSection<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogTableSection<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
extern template class QorIntLogTableRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogTableRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlib

QORDEX_API_END
