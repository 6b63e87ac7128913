// The Zone Table Log, for both transports.
#include "devlib/intlog/qorlib_intlog_zone.h"

#include <cstddef>
#include <new>
#include <string>

#include "devlib/intlog/qorlib_intlog_rows.h"
#include "osl/osl_alloc.h"
#include "osl/osl_file.h"

namespace DezozuDevlib {

namespace {

// The per-zone, per-head items' names.
constexpr const std::string_view* kCylinderNames =
    QorIntLogElementNames<"Cylinder [%u]", kQorIntLogZoneMaxEntries>::kNames.data();
constexpr const std::string_view* kSectorNames =
    QorIntLogElementNames<"Sector [%u]", kQorIntLogZoneMaxEntries>::kNames.data();

// Family indexes run on from the transport's kRq43, so subtracting it gives the row of
// kQorIntLogZoneShapes. An index below it or past the last row throws code 43. The lower bound is
// tested first because the unsigned subtraction would otherwise wrap.
template <class Base>
const QorIntLogZoneShape& shapeOf(unsigned model) {
  constexpr unsigned kFirst = QorIntLogFamilies<Base>::kRq43;
  if (model < kFirst || model - kFirst >= std::size(kQorIntLogZoneShapes))
    qorIntLogThrow(43, Base::kStatusUnit, __LINE__);
  return kQorIntLogZoneShapes[model - kFirst];
}

// The first byte of the transposed table: 512 bytes into its stretch.
template <class Base>
unsigned transposedOffset(unsigned model, unsigned offset) {
  // Only models 0 and 1 have the transposed table.
  if (model > 1) qorIntLogThrow(43, Base::kStatusUnit, __LINE__);
  // The limit is tested before the addition, since offset + 512 would wrap for offsets above
  // 4294966783 and yield a small, plausible offset.
  if (offset > ~0u - kQorIntLogZoneRQ4142Skip) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return offset + kQorIntLogZoneRQ4142Skip;
}

// The product is formed in unsigned, and even three 16-bit maxima stay below 2^32, so it cannot
// wrap. Zone 35 of the transposed table has its cylinder at 35 * 12 + 306 = 726 and its sectors
// per track at 35 * 12 + 320 = 740.
unsigned entryOffset(unsigned short index, unsigned short first, unsigned short stride) {
  return unsigned(index) * stride + first;
}

}  // namespace

// Entries.

template <class Base, const QorIntLogZoneEntryKind& kKind>
QorIntLogZoneTableEntry<Base, kKind>::QorIntLogZoneTableEntry(QorBuffer* parent, unsigned short index,
                                                              unsigned short first, unsigned short stride)
    : QorIntLogZoneTableEntry(qorIntLogParentOf(parent, Base::kStatusUnit), index, first, stride) {}

// Takes a window of the kind's width out of the record and lays one field over all its bits, 0 to
// 31 for a cylinder and 0 to 15 for sectors per track.
template <class Base, const QorIntLogZoneEntryKind& kKind>
QorIntLogZoneTableEntry<Base, kKind>::QorIntLogZoneTableEntry(QorBuffer& parent, unsigned short index,
                                                              unsigned short first, unsigned short stride)
    : QorSubBuffer(parent, entryOffset(index, first, stride), kKind.width),
      field_(getBuffer(), 0, 0, (unsigned char)(kKind.width * 8 - 1), QorItemText::fixed(kKind.field), QOR_LITTLE_ENDIAN),
      index_(index) {
  // The name tables hold kQorIntLogZoneMaxEntries names, and print and the fill methods index them
  // without a further check. This test keeps index_ within them for the entry's whole life.
  if (index >= kQorIntLogZoneMaxEntries) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
}

template <class Base, const QorIntLogZoneEntryKind& kKind>
void QorIntLogZoneTableEntry<Base, kKind>::print(void* out) {
  qorIntLogPrintValue(out, kKind.byHead[index_], value());
}

// The model alone picks the wording here, not the shape. The record must therefore pass on the
// model it was built with, or a transposed entry would be labelled as a head.
template <class Base, const QorIntLogZoneEntryKind& kKind>
void QorIntLogZoneTableEntry<Base, kKind>::fillItems(QorDevGenData<_QorDataItem>& items, unsigned model) {
  items.addItem(_QorDataItem(QorItemText::fixed(model > 1 ? kKind.byHead[index_] : kKind.byZone[index_]), value()));
}

template <class Base, const QorIntLogZoneEntryKind& kKind>
void QorIntLogZoneTableEntry<Base, kKind>::fillHeadItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem(QorItemText::fixed(kKind.byHead[index_]), value()));
}

// Records.

template <class Base>
QorIntLogZoneTableRecord<Base>::QorIntLogZoneTableRecord(QorBuffer* parent, unsigned model, unsigned short index,
                                                         const QorIntLogZoneShape& shape, EntryRoom room)
    : QorIntLogZoneTableRecord(qorIntLogParentOf(parent, Base::kStatusUnit), model, index, shape, room) {}

// Record index starts at index * recordLength of the section, so record 32 of an RQ43 table covers
// bytes 32768 to 33791. The shape is kept by reference and must outlive the record; the table
// passes one of the constant shapes.
template <class Base>
QorIntLogZoneTableRecord<Base>::QorIntLogZoneTableRecord(QorBuffer& parent, unsigned model, unsigned short index,
                                                         const QorIntLogZoneShape& shape, EntryRoom room)
    : QorSubBuffer(parent, unsigned(index) * shape.recordLength, shape.recordLength),
      entries_(room),
      shape_(shape),
      index_(index),
      model_(model) {
  makeEntries();
}

// Runs only for a record whose constructor finished, which means both arrays are complete and the
// full entry count can be given twice.
template <class Base>
QorIntLogZoneTableRecord<Base>::~QorIntLogZoneTableRecord() {
  destroyEntries(shape_.entries, shape_.entries);
}

template <class Base>
void QorIntLogZoneTableRecord<Base>::makeEntries() {
  // The cylinders, then the sectors per track; when one cannot be built,
  // none is kept.
  unsigned cylinders = 0, sectors = 0;
  // A constructor that throws gets no destructor call, so the entries already placed have to be
  // destroyed here. The two counters are declared outside the try block and advance only after an
  // entry is built, so they tell exactly how many of each exist. If sector 3 fails with 18
  // entries, 18 cylinders and 3 sectors are destroyed.
  try {
    for (; cylinders < shape_.entries; ++cylinders)
      new (entries_.cylinders + cylinders) Cylinder(this, (unsigned short)cylinders,
                                                    (unsigned short)shape_.cylinderFirst,
                                                    (unsigned short)shape_.cylinderStride);
    for (; sectors < shape_.entries; ++sectors)
      new (entries_.sectors + sectors) SecPerTrack(this, (unsigned short)sectors, (unsigned short)shape_.sectorsFirst,
                                                   (unsigned short)shape_.sectorsStride);
  } catch (...) {
    destroyEntries(cylinders, sectors);
    throw;
  }
}

// Entries were made by placement new in borrowed room, so they get explicit destructor calls and
// no memory is released. The separate counts let makeEntries undo a half-built record.
template <class Base>
void QorIntLogZoneTableRecord<Base>::destroyEntries(unsigned cylinders, unsigned sectors) {
  for (unsigned i = 0; i < cylinders; ++i) entries_.cylinders[i].~Cylinder();
  for (unsigned i = 0; i < sectors; ++i) entries_.sectors[i].~SecPerTrack();
}

template <class Base>
typename QorIntLogZoneTableRecord<Base>::Cylinder* QorIntLogZoneTableRecord<Base>::getCylinder(
    unsigned short entry) const {
  if (entry >= shape_.entries) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return entries_.cylinders + entry;
}

template <class Base>
typename QorIntLogZoneTableRecord<Base>::SecPerTrack* QorIntLogZoneTableRecord<Base>::getSectorPerTrack(
    unsigned short entry) const {
  if (entry >= shape_.entries) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return entries_.sectors + entry;
}

template <class Base>
void QorIntLogZoneTableRecord<Base>::print(void* out) {
  if (out == nullptr) return;
  qorIntLogPrintTitle(out, qorIntLogFormatIndex(shape_.recordTitle, index_));
  // Cylinder and sectors per track of one entry come out next to each other, although they lie in
  // two separate arrays.
  for (unsigned i = 0; i < shape_.entries; ++i) {
    entries_.cylinders[i].print(out);
    entries_.sectors[i].print(out);
  }
}

template <class Base>
void QorIntLogZoneTableRecord<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem(qorIntLogFormatIndex(shape_.recordTitle, index_), ""));
  // The stored model goes to each entry, which uses it to choose between its head and zone names.
  for (unsigned i = 0; i < shape_.entries; ++i) {
    entries_.cylinders[i].fillItems(items, model_);
    entries_.sectors[i].fillItems(items, model_);
  }
}

// The section.

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer* parent, unsigned model, unsigned offset,
                                                     unsigned length, bool enable)
    : Base(parent, offset, length), shape_(&shapeOf<Base>(model)), enabled_(enable) {
  // Runs in the body, after the base window and shape_ are set, because makeRecords checks the
  // length of the one and reads the other.
  makeRecords(model);
}

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer& parent, unsigned model, unsigned offset,
                                                     unsigned length, bool enable)
    : Base(parent, offset, length), shape_(&shapeOf<Base>(model)), enabled_(enable) {
  makeRecords(model);
}

// The offset is adjusted while the base's arguments are evaluated, so a wrong model throws code 43
// before the window is even formed. The length is passed unchanged and counts from the shifted
// start.
template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer* parent, unsigned model, unsigned offset,
                                                     unsigned length)
  requires(QorIntLogFamilies<Base>::kFirst == 0)
    : Base(parent, transposedOffset<Base>(model, offset), length), shape_(&kQorIntLogZoneShapeRQ4142), enabled_(true) {
  makeRecords(model);
}

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer& parent, unsigned model, unsigned offset,
                                                     unsigned length)
  requires(QorIntLogFamilies<Base>::kFirst == 0)
    : Base(parent, transposedOffset<Base>(model, offset), length), shape_(&kQorIntLogZoneShapeRQ4142), enabled_(true) {
  makeRecords(model);
}

// Members are destroyed before the base class, so the records go while the section they are
// windows of still exists.
template <class Base>
QorIntLogZoneTableData<Base>::~QorIntLogZoneTableData() = default;

// Counts by built, not by the shape, so it also cleans up after a constructor that threw midway.
// The block's size is kept because the release call takes it.
template <class Base>
QorIntLogZoneTableData<Base>::Records::~Records() {
  for (unsigned i = 0; i < built; ++i) first()[i].~Record();
  osl_alloc_free_block(block, bytes);
}

template <class Base>
void QorIntLogZoneTableData<Base>::makeRecords(unsigned model) {
  using Cylinder = typename Record::Cylinder;
  using SecPerTrack = typename Record::SecPerTrack;
  // The three arrays follow one another without padding. These conditions ensure that the end of
  // the records is aligned for a cylinder and the end of the cylinders for a sectors entry.
  static_assert(alignof(Record) <= alignof(std::max_align_t) && alignof(Cylinder) <= alignof(Record) &&
                alignof(SecPerTrack) <= alignof(Cylinder) && sizeof(Record) % alignof(Cylinder) == 0 &&
                sizeof(Cylinder) % alignof(SecPerTrack) == 0);
  // The whole table must fit before memory is taken: an RQ43 section needs 33 * 1024 = 33792
  // bytes.
  qorIntLogRequireLength(*this, unsigned(shape_->end()), Base::kStatusUnit);
  const size_t count = shape_->records, entries = shape_->entries;
  // Size and block go straight into records_, whose destructor releases them if a later step
  // throws. With 224 records of 18 entries the block holds 4032 cylinders and as many sectors
  // entries.
  records_.bytes = count * (sizeof(Record) + entries * (sizeof(Cylinder) + sizeof(SecPerTrack)));
  records_.block = osl_alloc_block(records_.bytes);
  if (records_.block == nullptr) qorIntLogThrow(8, Base::kStatusUnit, __LINE__);
  auto* cylinders = reinterpret_cast<Cylinder*>(records_.first() + count);
  auto* sectors = reinterpret_cast<SecPerTrack*>(cylinders + count * entries);
  // built grows only once a record is complete. If record r throws, it has already destroyed its
  // own entries, and the destructor of records_ handles records 0 to r - 1. Each record gets its
  // own slice of both arrays; with 18 entries, record 2 starts at element 36.
  for (unsigned r = 0; r < count; ++r, ++records_.built)
    new (records_.first() + r) Record(this, model, (unsigned short)r, *shape_,
                                      {cylinders + r * entries, sectors + r * entries});
}

template <class Base>
void QorIntLogZoneTableData<Base>::print(void* out) {
  if (out == nullptr || !enabled_) return;
  qorIntLogPrintTitle(out, "Zone Table Logs");
  for (unsigned r = 0; r < records_.built; ++r) records_.first()[r].print(out);
}

template <class Base>
void QorIntLogZoneTableData<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  if (!enabled_) return;
  items.addItem(_QorDataItem("Zone Table Log", ""));
  for (unsigned r = 0; r < records_.built; ++r) records_.first()[r].fillItems(items);
}

// In a transposed table the records are heads, so the zones are counted by the entries of a
// record: 36 there, as against 33 records for RQ43.
template <class Base>
unsigned QorIntLogZoneTableData<Base>::zones() const {
  return shape_->transposed ? shape_->entries : records_.built;
}

// Swaps the two indexes for a transposed table, where zone 5 of head 2 is entry 5 of record 2;
// otherwise it is entry 2 of record 5. The record index is not checked here, so callers must stay
// below zones() and the shape's heads.
template <class Base>
uint64_t QorIntLogZoneTableData<Base>::cylinderOf(unsigned zone, unsigned head) const {
  return shape_->transposed ? records_.first()[head].getCylinder((unsigned short)zone)->value()
                            : records_.first()[zone].getCylinder((unsigned short)head)->value();
}

template <class Base>
uint64_t QorIntLogZoneTableData<Base>::sectorsOf(unsigned zone, unsigned head) const {
  return shape_->transposed ? records_.first()[head].getSectorPerTrack((unsigned short)zone)->value()
                            : records_.first()[zone].getSectorPerTrack((unsigned short)head)->value();
}

// Every value is followed by a comma, and the last comma of a line is then overwritten by the
// newline. That needs at least one head, which the shape's compile-time check guarantees. An RQ43
// line has 18 cylinders followed by 18 sector values.
template <class Base>
void QorIntLogZoneTableData<Base>::printZoneHeadValues(void* out) {
  if (out == nullptr) return;
  const unsigned heads = shape_->heads;
  std::string line;
  for (unsigned z = 0; z < zones(); ++z) {
    line.clear();
    for (unsigned h = 0; h < heads; ++h) line.append(std::to_string(cylinderOf(z, h))).append(1, ',');
    for (unsigned h = 0; h < heads; ++h) line.append(std::to_string(sectorsOf(z, h))).append(1, ',');
    line.back() = '\n';
    osl_file_printf(static_cast<FILE*>(out), "%s", line.c_str());
  }
}

// The shift binds tighter than the bitwise or, so zone, cylinder head and sector head each get
// their own byte range. Zone 2, head 3 gives 0x30400 for the cylinder and 0x30004 for the sectors.
// The ranges stay apart because the shapes have at most 20 heads.
template <class Base>
void QorIntLogZoneTableData<Base>::fillZoneHeadItems(QorDevGenData<_QorDataItem>& items) {
  const unsigned heads = shape_->heads;
  for (unsigned z = 0; z < zones(); ++z) {
    const int zoneId = int(z + 1) << 16;
    for (unsigned h = 0; h < heads; ++h)
      items.addItem(_QorDataItem(QorItemText::fixed(kCylinderNames[h]), cylinderOf(z, h), zoneId | int(h + 1) << 8));
    for (unsigned h = 0; h < heads; ++h)
      items.addItem(_QorDataItem(QorItemText::fixed(kSectorNames[h]), sectorsOf(z, h), zoneId | int(h + 1)));
  }
}

// The pointer refers into the table's block and is valid only as long as the table lives.
template <class Base>
typename QorIntLogZoneTableData<Base>::Record* QorIntLogZoneTableData<Base>::getEntry(unsigned short index) const {
  if (index >= records_.built) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return records_.first() + index;
}

// The member definitions are in this source file and the header declares these instantiations
// extern, so a further Base needs an entry in both places.
template class QorIntLogZoneTableEntry<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44,
                                       kQorIntLogZoneCylinder>;
template class QorIntLogZoneTableEntry<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44,
                                       kQorIntLogZoneSectors>;
template class QorIntLogZoneTableEntry<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44,
                                       kQorIntLogZoneCylinder>;
template class QorIntLogZoneTableEntry<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44,
                                       kQorIntLogZoneSectors>;
template class QorIntLogZoneTableRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogZoneTableRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
template class QorIntLogZoneTableData<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogZoneTableData<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlib
