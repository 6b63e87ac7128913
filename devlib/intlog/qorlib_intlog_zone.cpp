// The Zone Table Log, for both transports.
#include "devlib/intlog/qorlib_intlog_zone.h"

#include <string>

#include "devlib/intlog/qorlib_intlog_rows.h"
#include "osl/osl_file.h"

namespace DezozuDevlib {

namespace {

constexpr std::string_view kCylinder = "Cylinder";
constexpr std::string_view kSectors = "Sector per Track";
// Printed entries are always named by head, also in the transposed table
// whose items name them by zone.
constexpr std::string_view kPrintPrefix = "Head [%u] : ";

std::string entryName(std::string_view prefix, unsigned entry, std::string_view field) {
  return qorIntLogFormatIndex(prefix, entry).append(field);
}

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

}  // namespace

// Records.

template <class Base>
QorIntLogZoneTableRecord<Base>::QorIntLogZoneTableRecord(QorBuffer* parent, unsigned short index,
                                                         const QorIntLogZoneShape& shape)
    : QorSubBuffer(parent, unsigned(index) * shape.recordLength, shape.recordLength), shape_(shape), index_(index) {}

template <class Base>
QorIntLogZoneTableRecord<Base>::QorIntLogZoneTableRecord(QorBuffer& parent, unsigned short index,
                                                         const QorIntLogZoneShape& shape)
    : QorSubBuffer(parent, unsigned(index) * shape.recordLength, shape.recordLength), shape_(shape), index_(index) {}

template <class Base>
uint64_t QorIntLogZoneTableRecord<Base>::cylinder(unsigned entry) const {
  return qorIntLogRowValue(*this, QorIntLogRow{kCylinder, shape_.cylinderFirst + entry * shape_.cylinderStride, 4});
}

template <class Base>
uint64_t QorIntLogZoneTableRecord<Base>::sectors(unsigned entry) const {
  return qorIntLogRowValue(*this, QorIntLogRow{kSectors, shape_.sectorsFirst + entry * shape_.sectorsStride, 2});
}

template <class Base>
uint64_t QorIntLogZoneTableRecord<Base>::getCylinder(unsigned short entry) const {
  if (entry >= shape_.entries) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return cylinder(entry);
}

template <class Base>
uint64_t QorIntLogZoneTableRecord<Base>::getSectorPerTrack(unsigned short entry) const {
  if (entry >= shape_.entries) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return sectors(entry);
}

template <class Base>
void QorIntLogZoneTableRecord<Base>::print(void* out) {
  if (out == nullptr) return;
  qorIntLogPrintTitle(out, qorIntLogFormatIndex(shape_.recordTitle, index_));
  for (unsigned i = 0; i < shape_.entries; ++i) {
    qorIntLogPrintValue(out, entryName(kPrintPrefix, i, kCylinder), cylinder(i));
    qorIntLogPrintValue(out, entryName(kPrintPrefix, i, kSectors), sectors(i));
  }
}

template <class Base>
void QorIntLogZoneTableRecord<Base>::fillItems(QorDevGenData<_QorDataItem>& items) {
  items.addItem(_QorDataItem(qorIntLogFormatIndex(shape_.recordTitle, index_), ""));
  for (unsigned i = 0; i < shape_.entries; ++i) {
    items.addItem(_QorDataItem(entryName(shape_.itemPrefix, i, kCylinder), cylinder(i)));
    items.addItem(_QorDataItem(entryName(shape_.itemPrefix, i, kSectors), sectors(i)));
  }
}

// The section.

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer* parent, unsigned model, unsigned offset,
                                                     unsigned length, bool enable)
    : Base(parent, offset, length), shape_(&shapeOf<Base>(model)), enabled_(enable) {
  makeRecords();
}

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer& parent, unsigned model, unsigned offset,
                                                     unsigned length, bool enable)
    : Base(parent, offset, length), shape_(&shapeOf<Base>(model)), enabled_(enable) {
  makeRecords();
}

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer* parent, unsigned model, unsigned offset,
                                                     unsigned length)
  requires(QorIntLogFamilies<Base>::kFirst == 0)
    : Base(parent, transposedOffset<Base>(model, offset), length), shape_(&kQorIntLogZoneShapeRQ4142), enabled_(true) {
  makeRecords();
}

template <class Base>
QorIntLogZoneTableData<Base>::QorIntLogZoneTableData(QorBuffer& parent, unsigned model, unsigned offset,
                                                     unsigned length)
  requires(QorIntLogFamilies<Base>::kFirst == 0)
    : Base(parent, transposedOffset<Base>(model, offset), length), shape_(&kQorIntLogZoneShapeRQ4142), enabled_(true) {
  makeRecords();
}

template <class Base>
QorIntLogZoneTableData<Base>::~QorIntLogZoneTableData() = default;

template <class Base>
void QorIntLogZoneTableData<Base>::makeRecords() {
  qorIntLogRequireLength(*this, unsigned(shape_->end()), Base::kStatusUnit);
  qorIntLogMakeRecords(records_, shape_->records, Base::kStatusUnit, [this](unsigned index) {
    return new (std::nothrow) Record(this, (unsigned short)index, *shape_);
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
  return shape_->transposed ? records_[head]->getCylinder((unsigned short)zone)
                            : records_[zone]->getCylinder((unsigned short)head);
}

template <class Base>
uint64_t QorIntLogZoneTableData<Base>::sectorsOf(unsigned zone, unsigned head) const {
  return shape_->transposed ? records_[head]->getSectorPerTrack((unsigned short)zone)
                            : records_[zone]->getSectorPerTrack((unsigned short)head);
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
      items.addItem(_QorDataItem(qorIntLogFormatIndex("Cylinder [%u]", h), cylinderOf(z, h), zoneId | int(h + 1) << 8));
    for (unsigned h = 0; h < heads; ++h)
      items.addItem(_QorDataItem(qorIntLogFormatIndex("Sector [%u]", h), sectorsOf(z, h), zoneId | int(h + 1)));
  }
}

template <class Base>
typename QorIntLogZoneTableData<Base>::Record* QorIntLogZoneTableData<Base>::getEntry(unsigned short index) const {
  if (index >= records_.size()) qorIntLogThrow(7, Base::kStatusUnit, __LINE__);
  return records_[index].get();
}

template class QorIntLogZoneTableRecord<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogZoneTableRecord<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;
template class QorIntLogZoneTableData<DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalDataRQ44>;
template class QorIntLogZoneTableData<DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaArea1DataRQ44>;

}  // namespace DezozuDevlib
