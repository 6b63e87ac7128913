// The Zone Table Log, for both transports.
#include "devlib/intlog/qorlib_intlog_zone.h"

#include <new>
#include <string>

#include "devlib/intlog/qorlib_intlog_rows.h"
#include "osl/osl_file.h"

namespace DezozuDevlib {

namespace {

// The per-zone, per-head items' names.
constexpr const std::string_view* kCylinderNames =
    QorIntLogElementNames<"Cylinder [%u]", kQorIntLogZoneMaxEntries>::kNames.data();
constexpr const std::string_view* kSectorNames =
    QorIntLogElementNames<"Sector [%u]", kQorIntLogZoneMaxEntries>::kNames.data();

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
  if (model > 1) qorIntLogThrow(43, Base::kStatusUnit, __LINE__);
  if (offset > ~0u - kQorIntLogZoneRQ4142Skip) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return offset + kQorIntLogZoneRQ4142Skip;
}

unsigned entryOffset(unsigned short index, unsigned short first, unsigned short stride) {
  return unsigned(index) * stride + first;
}

}  // namespace

// Entries.

template <class Base, const QorIntLogZoneEntryKind& kKind>
QorIntLogZoneTableEntry<Base, kKind>::QorIntLogZoneTableEntry(QorBuffer* parent, unsigned short index,
                                                              unsigned short first, unsigned short stride)
    : QorIntLogZoneTableEntry(qorIntLogParentOf(parent, Base::kStatusUnit), index, first, stride) {}

template <class Base, const QorIntLogZoneEntryKind& kKind>
QorIntLogZoneTableEntry<Base, kKind>::QorIntLogZoneTableEntry(QorBuffer& parent, unsigned short index,
                                                              unsigned short first, unsigned short stride)
    : QorSubBuffer(parent, entryOffset(index, first, stride), kKind.width),
      field_(getBuffer(), 0, 0, (unsigned char)(kKind.width * 8 - 1), std::string(kKind.field), QOR_LITTLE_ENDIAN),
      index_(index) {
  if (index >= kQorIntLogZoneMaxEntries) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
}

template <class Base, const QorIntLogZoneEntryKind& kKind>
void QorIntLogZoneTableEntry<Base, kKind>::print(void* out) {
  qorIntLogPrintValue(out, kKind.byHead[index_], value());
}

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
                                                         const QorIntLogZoneShape& shape)
    : QorIntLogZoneTableRecord(qorIntLogParentOf(parent, Base::kStatusUnit), model, index, shape) {}

template <class Base>
QorIntLogZoneTableRecord<Base>::QorIntLogZoneTableRecord(QorBuffer& parent, unsigned model, unsigned short index,
                                                         const QorIntLogZoneShape& shape)
    : QorSubBuffer(parent, unsigned(index) * shape.recordLength, shape.recordLength),
      shape_(shape),
      index_(index),
      model_(model) {
  makeEntries();
}

template <class Base>
void QorIntLogZoneTableRecord<Base>::makeEntries() {
  // The cylinders, then the sectors per track; when one cannot be
  // allocated, none is kept.
  auto make = [this]<class Entry>(std::array<std::unique_ptr<Entry>, kQorIntLogZoneMaxEntries>& entries,
                                  unsigned first, unsigned stride) {
    for (unsigned i = 0; i < shape_.entries; ++i) {
      entries[i].reset(new (std::nothrow) Entry(this, (unsigned short)i, (unsigned short)first, (unsigned short)stride));
      if (entries[i] == nullptr) return false;
    }
    return true;
  };
  if (!make(cylinders_, shape_.cylinderFirst, shape_.cylinderStride) ||
      !make(sectors_, shape_.sectorsFirst, shape_.sectorsStride)) {
    for (auto& entry : cylinders_) entry.reset();
    for (auto& entry : sectors_) entry.reset();
    qorIntLogThrow(8, Base::kStatusUnit, __LINE__);
  }
}

template <class Base>
typename QorIntLogZoneTableRecord<Base>::Cylinder* QorIntLogZoneTableRecord<Base>::getCylinder(
    unsigned short entry) const {
  if (entry >= shape_.entries) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return cylinders_[entry].get();
}

template <class Base>
typename QorIntLogZoneTableRecord<Base>::SecPerTrack* QorIntLogZoneTableRecord<Base>::getSectorPerTrack(
    unsigned short entry) const {
  if (entry >= shape_.entries) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return sectors_[entry].get();
}

template <class Base>
void QorIntLogZoneTableRecord<Base>::print(void* out) {
  if (out == nullptr) return;
  qorIntLogPrintTitle(out, qorIntLogFormatIndex(shape_.recordTitle, index_));
  for (unsigned i = 0; i < shape_.entries; ++i) {
    cylinders_[i]->print(out);
    sectors_[i]->print(out);
  }
}

template <class Base>
void QorIntLogZoneTableRecord<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem(qorIntLogFormatIndex(shape_.recordTitle, index_), ""));
  for (unsigned i = 0; i < shape_.entries; ++i) {
    cylinders_[i]->fillItems(items, model_);
    sectors_[i]->fillItems(items, model_);
  }
}

// The section.

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer* parent, unsigned model, unsigned offset,
                                                     unsigned length, bool enable)
    : Base(parent, offset, length), shape_(&shapeOf<Base>(model)), enabled_(enable) {
  makeRecords(model);
}

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer& parent, unsigned model, unsigned offset,
                                                     unsigned length, bool enable)
    : Base(parent, offset, length), shape_(&shapeOf<Base>(model)), enabled_(enable) {
  makeRecords(model);
}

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

template <class Base>
QorIntLogZoneTableData<Base>::~QorIntLogZoneTableData() = default;

template <class Base>
void QorIntLogZoneTableData<Base>::makeRecords(unsigned model) {
  qorIntLogRequireLength(*this, unsigned(shape_->end()), Base::kStatusUnit);
  qorIntLogMakeRecords(records_, shape_->records, Base::kStatusUnit, [this, model](unsigned index) {
    return new (std::nothrow) Record(this, model, (unsigned short)index, *shape_);
  });
}

template <class Base>
void QorIntLogZoneTableData<Base>::print(void* out) {
  if (out == nullptr || !enabled_) return;
  qorIntLogPrintTitle(out, "Zone Table Logs");
  for (auto& record : records_) record->print(out);
}

template <class Base>
void QorIntLogZoneTableData<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  if (!enabled_) return;
  items.addItem(_QorDataItem("Zone Table Log", ""));
  for (auto& record : records_) record->fillItems(items);
}

template <class Base>
unsigned QorIntLogZoneTableData<Base>::zones() const {
  return shape_->transposed ? shape_->entries : unsigned(records_.size());
}

template <class Base>
uint64_t QorIntLogZoneTableData<Base>::cylinderOf(unsigned zone, unsigned head) const {
  return shape_->transposed ? records_[head]->getCylinder((unsigned short)zone)->value()
                            : records_[zone]->getCylinder((unsigned short)head)->value();
}

template <class Base>
uint64_t QorIntLogZoneTableData<Base>::sectorsOf(unsigned zone, unsigned head) const {
  return shape_->transposed ? records_[head]->getSectorPerTrack((unsigned short)zone)->value()
                            : records_[zone]->getSectorPerTrack((unsigned short)head)->value();
}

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

template <class Base>
typename QorIntLogZoneTableData<Base>::Record* QorIntLogZoneTableData<Base>::getEntry(unsigned short index) const {
  if (index >= records_.size()) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return records_[index].get();
}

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
