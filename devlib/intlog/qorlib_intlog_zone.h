// The Zone Table Log of the internal log: for every zone and head, the
// zone's first cylinder and its sectors per track.
//
// The table is a run of records of one length, each with its entries: a
// packed array of 32-bit cylinders and a packed array of 16-bit
// sectors-per-track values. How many records, how long, how many entries
// and where the arrays lie depends on the drive family (the shapes below).
// The RQ41 and RQ42 families keep the table transposed: one record per head
// with one entry per zone, the cylinder and the sectors per track of a zone
// 14 bytes apart in steps of 12 bytes, and the section starts 512 bytes
// into its stretch of the log.
//
// Three outputs read the same values: print and fillItems (record by
// record, silenced by the container's enable flag), and the per-zone,
// per-head items and comma-separated lines the defects part is made of,
// which the flag does not silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devlib/intlog/qorlib_intlog_dispatch.h"
#include "devlib/intlog/qorlib_intlog_section.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

// The shape of a zone table. Offsets count from a record's first byte.
struct QorIntLogZoneShape {
  unsigned records;       // records in the section
  unsigned recordLength;  // bytes of a record
  unsigned entries;       // entries of a record
  unsigned cylinderFirst, cylinderStride;
  unsigned sectorsFirst, sectorsStride;
  unsigned heads;                 // heads per zone of the per-zone outputs
  std::string_view recordTitle;   // "%u" = the record number
  bool transposed;                // records are heads, entries zones

  constexpr uint64_t end() const { return uint64_t(records) * recordLength; }
  constexpr uint64_t entriesEnd() const {
    uint64_t cylinders = cylinderFirst + uint64_t(cylinderStride) * (entries - 1) + 4;
    uint64_t sectors = sectorsFirst + uint64_t(sectorsStride) * (entries - 1) + 2;
    return cylinders > sectors ? cylinders : sectors;
  }
};

// The shapes of the families RQ43 to RQ47, in family order from RQ43.
inline constexpr QorIntLogZoneShape kQorIntLogZoneShapes[] = {
    {33, 1024, 18, 64, 4, 320, 2, 18, "Zone [%u] : ", false},   // RQ43
    {33, 1024, 18, 64, 4, 384, 2, 18, "Zone [%u] : ", false},   // RQ44
    {224, 1024, 18, 64, 4, 384, 2, 18, "Zone [%u] : ", false},  // RQ45 THT/PHT
    {224, 1024, 18, 64, 4, 384, 2, 18, "Zone [%u] : ", false},  // RQ45 TKT/PKT
    {224, 1144, 18, 64, 4, 384, 2, 18, "Zone [%u] : ", false},  // RQ46
    {240, 1280, 20, 64, 4, 384, 2, 20, "Zone [%u] : ", false},  // RQ47
};
// RQ41 and RQ42 (SATA): 12 head records of 36 zones.
inline constexpr QorIntLogZoneShape kQorIntLogZoneShapeRQ4142 = {
    12, 1024, 36, 306, 12, 320, 12, 12, "Head [%u] : ", true};
inline constexpr unsigned kQorIntLogZoneRQ4142Skip = 512;  // bytes before the section in its stretch

// Entries of a record at the most (the transposed table's 36 zones).
inline constexpr unsigned kQorIntLogZoneMaxEntries = 36;

constexpr bool qorIntLogZoneShapeValid(const QorIntLogZoneShape& shape) {
  return shape.records != 0 && shape.records <= 240 && shape.entries != 0 && shape.heads != 0 && shape.entriesEnd() <= shape.recordLength &&
         shape.end() <= ~0u && shape.entries <= kQorIntLogZoneMaxEntries && qorIntLogPatternValid(shape.recordTitle) &&
         (shape.transposed ? shape.heads == shape.records : shape.heads <= shape.entries);
}
static_assert(qorIntLogZoneShapeValid(kQorIntLogZoneShapeRQ4142));
static_assert([] {
  for (const QorIntLogZoneShape& shape : kQorIntLogZoneShapes)
    if (!qorIntLogZoneShapeValid(shape)) return false;
  return true;
}());

// What sets the two kinds of entry apart: their width, their field's name
// and the names of their items, made at compile time so that the items
// borrow them.
struct QorIntLogZoneEntryKind {
  unsigned width;                    // bytes, little-endian
  std::string_view field;            // "Cylinder", "Sector per Track"
  const std::string_view* byHead;    // "Head [i] : " and the field, i below kQorIntLogZoneMaxEntries
  const std::string_view* byZone;    // "Zone [i] : " and the field
};

inline constexpr QorIntLogZoneEntryKind kQorIntLogZoneCylinder = {
    4, "Cylinder", QorIntLogElementNames<"Head [%u] : Cylinder", kQorIntLogZoneMaxEntries>::kNames.data(),
    QorIntLogElementNames<"Zone [%u] : Cylinder", kQorIntLogZoneMaxEntries>::kNames.data()};
inline constexpr QorIntLogZoneEntryKind kQorIntLogZoneSectors = {
    2, "Sector per Track",
    QorIntLogElementNames<"Head [%u] : Sector per Track", kQorIntLogZoneMaxEntries>::kNames.data(),
    QorIntLogElementNames<"Zone [%u] : Sector per Track", kQorIntLogZoneMaxEntries>::kNames.data()};

// One entry of a zone-table record: the cylinder or the sectors per track
// of one head (of one zone, transposed), a window of 2 or 4 bytes at
// first + index x stride of its record, read as one little-endian field.
template <class Base, const QorIntLogZoneEntryKind& kKind>
class QorIntLogZoneTableEntry : public QorSubBuffer {
 public:
  // Throws code 7 when the window does not fit the parent (the record), or
  // for an index of no item name.
  QorIntLogZoneTableEntry(QorBuffer* parent, unsigned short index, unsigned short first, unsigned short stride);
  QorIntLogZoneTableEntry(QorBuffer& parent, unsigned short index, unsigned short first, unsigned short stride);
  // Entries packed one after the other.
  QorIntLogZoneTableEntry(QorBuffer* parent, unsigned short index, unsigned short first)
      : QorIntLogZoneTableEntry(parent, index, first, (unsigned short)kKind.width) {}

  // "Head [i] : " and the field's name, and its value, as a value line;
  // always by head, also in the transposed table whose items say "Zone".
  void print(void* out) override;
  // The field's item, named "Head [i] : " and the field's name for model
  // indexes above 1, "Zone [i] : " and the field's name for 0 and 1 (the
  // transposed table, whose entries are zones).
  virtual void fillItems(QorDevGenData<_QorDataItem>& items, unsigned model);
  // The same item, always named by head.
  virtual void fillHeadItems(QorDevGenData<_QorDataItem>& items);

  uint64_t value() const { return field_.value(); }
  unsigned getIndex() const { return index_; }

 private:
  QorBufField field_;
  unsigned short index_;
};

// One record of a zone table: a zone (or, transposed, a head), owning its
// entries. The entries are built in room the record is given: its table
// holds the records and the entries of all of them in one block.
template <class Base>
class QorIntLogZoneTableRecord : public QorSubBuffer {
 public:
  using Cylinder = QorIntLogZoneTableEntry<Base, kQorIntLogZoneCylinder>;
  using SecPerTrack = QorIntLogZoneTableEntry<Base, kQorIntLogZoneSectors>;

  // Room for the shape's entry count of cylinders and of sectors per track,
  // not yet built; it must outlive the record.
  struct EntryRoom {
    Cylinder* cylinders;
    SecPerTrack* sectors;
  };

  // Record index of parent (the section), laid out by the shape of model,
  // its entries built in room. Throws code 7 when the record does not fit
  // the parent.
  QorIntLogZoneTableRecord(QorBuffer* parent, unsigned model, unsigned short index, const QorIntLogZoneShape& shape,
                           EntryRoom room);
  QorIntLogZoneTableRecord(QorBuffer& parent, unsigned model, unsigned short index, const QorIntLogZoneShape& shape,
                           EntryRoom room);
  // Destroys the cylinders, then the sectors per track; their room stays.
  ~QorIntLogZoneTableRecord() override;

  // The record's title, then the cylinder and the sectors per track of each
  // entry.
  void print(void* out) override;
  // The record's title item, then the cylinder's and the sectors per
  // track's item of each entry.
  virtual void fillItems(QorDevGenData<_QorDataItem>& items);

  // Code 7 for an entry not below the entry count.
  Cylinder* getCylinder(unsigned short entry) const;
  SecPerTrack* getSectorPerTrack(unsigned short entry) const;
  unsigned getEntryCount() const { return shape_.entries; }
  unsigned getIndex() const { return index_; }

 private:
  void makeEntries();
  void destroyEntries(unsigned cylinders, unsigned sectors);

  EntryRoom entries_;
  const QorIntLogZoneShape& shape_;
  unsigned short index_;
  unsigned model_;
};

template <class Base>
class QorIntLogZoneTableData : public Base {
 public:
  using Record = QorIntLogZoneTableRecord<Base>;

  // The table of the family of model, over the window of parent; enable
  // shows print and fillItems. Throws code 7 when the window does not fit
  // the parent or is shorter than the family's records, code 43 for a
  // model index of no family the transport serves here, code 8 when the
  // records cannot be allocated.
  QorIntLogZoneTableData(QorBuffer* parent, unsigned model, unsigned offset, unsigned length, bool enable);
  QorIntLogZoneTableData(QorBuffer& parent, unsigned model, unsigned offset, unsigned length, bool enable);
  // The transposed table of the RQ41 and RQ42 families (SATA models 0 and
  // 1; code 43 for any other), 512 bytes into the stretch at offset; it
  // always shows.
  QorIntLogZoneTableData(QorBuffer* parent, unsigned model, unsigned offset, unsigned length)
    requires(QorIntLogFamilies<Base>::kFirst == 0);
  QorIntLogZoneTableData(QorBuffer& parent, unsigned model, unsigned offset, unsigned length)
    requires(QorIntLogFamilies<Base>::kFirst == 0);
  ~QorIntLogZoneTableData() override;

  // "Zone Table Logs", then the records; nothing while the flag is clear.
  void print(void* out) override;
  // "Zone Table Log", then the records' items; nothing while the flag is
  // clear.
  void fillItems(QorDevGenData<_QorDataItem>& items) override;
  // One line per zone: its cylinders, then its sectors per track, head by
  // head, all separated by commas. Shown whatever the flag.
  virtual void printZoneHeadValues(void* out);
  // Per zone z (from 0) and head h (from 0): "Cylinder [h]" with id
  // (z + 1) << 16 | (h + 1) << 8 for every head, then "Sector [h]" with id
  // (z + 1) << 16 | (h + 1). No title item; shown whatever the flag.
  virtual void fillZoneHeadItems(QorDevGenData<_QorDataItem>& items);

  // Code 7 for an index not below the record count.
  Record* getEntry(unsigned short index) const;
  unsigned getZoneCount() const { return records_.built; }
  unsigned getHeadCount() const { return shape_->heads; }
  bool isEnabled() const { return enabled_; }
  const QorIntLogZoneShape& shape() const { return *shape_; }

 private:
  // The records and their entries in one block of memory, taken at once
  // (osl_alloc_block: whole large pages for the large tables) and given
  // back at once: the records, then every record's cylinders, then every
  // record's sectors per track. A table of a few hundred records has tens
  // of thousands of entries; one heap object each would cost more than
  // decoding them.
  struct Records {
    void* block = nullptr;
    size_t bytes = 0;
    unsigned built = 0;

    Records() = default;
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    // Destroys the records built, in order, then gives the block back.
    ~Records();
    Record* first() const { return static_cast<Record*>(block); }
  };

  void makeRecords(unsigned model);
  // Zone z's entries for the per-zone outputs (records are zones, or in a
  // transposed table heads).
  unsigned zones() const;
  uint64_t cylinderOf(unsigned zone, unsigned head) const;
  uint64_t sectorsOf(unsigned zone, unsigned head) const;

  const QorIntLogZoneShape* shape_ = nullptr;
  bool enabled_;
  Records records_;
};

extern template class QorIntLogZoneTableEntry<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44,
                                              kQorIntLogZoneCylinder>;
extern template class QorIntLogZoneTableEntry<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44,
                                              kQorIntLogZoneSectors>;
extern template class QorIntLogZoneTableEntry<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44,
                                              kQorIntLogZoneCylinder>;
extern template class QorIntLogZoneTableEntry<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44,
                                              kQorIntLogZoneSectors>;
extern template class QorIntLogZoneTableRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogZoneTableRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
extern template class QorIntLogZoneTableData<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
extern template class QorIntLogZoneTableData<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

namespace DezozuDevlibScsi::DezozuDevlibScsiInternal {
using QorScsiInternalZoneTableLogContent = QorIntLogZoneTableRecord<QorScsiInternalDataRQ44>;
using QorScsiInternalZoneTableLogCylinder = QorScsiInternalZoneTableLogContent::Cylinder;
using QorScsiInternalZoneTableLogSecPerTrack = QorScsiInternalZoneTableLogContent::SecPerTrack;
using QorScsiInternalZoneTableData = QorIntLogZoneTableData<QorScsiInternalDataRQ44>;
}  // namespace DezozuDevlibScsi::DezozuDevlibScsiInternal

namespace DezozuDevlibSata::DezozuDevlibSataInternal {
using QorAtaArea1ZoneTableLogContent = QorIntLogZoneTableRecord<QorAtaArea1DataRQ44>;
using QorAtaArea1ZoneTableLogCylinder = QorAtaArea1ZoneTableLogContent::Cylinder;
using QorAtaArea1ZoneTableLogSecPerTrack = QorAtaArea1ZoneTableLogContent::SecPerTrack;
using QorAtaArea1ZoneTableData = QorIntLogZoneTableData<QorAtaArea1DataRQ44>;
}  // namespace DezozuDevlibSata::DezozuDevlibSataInternal

}  // namespace DezozuDevlib

QORDEX_API_END
