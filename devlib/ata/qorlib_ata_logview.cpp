// Field-table windows of ATA log pages.
#include "devlib/ata/qorlib_ata_logview.h"

#include "osl/qor_status.h"

#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

QorAtaLogView::QorAtaLogView(QorBuffer& parent, unsigned offset, unsigned length, QorLayout layout,
                             std::span<const QorAtaBytePlace> lbaPlaces)
    : QorSubBuffer(parent, offset, length), layout_(layout), lbaPlaces_(lbaPlaces) {
  setEndianess(QOR_LITTLE_ENDIAN);
}

uint64_t QorAtaLogView::value(std::string_view name) const {
  QorBufRecord record(getBuffer(), getLength(), QOR_LITTLE_ENDIAN, layout_);
  if (name == "LBA" && !lbaPlaces_.empty()) {
    const QorFieldSpec* row = record.find(name);
    if (row == nullptr) throw qor_status_t(QOR_LIB_STATUS(3));
    if (!record.fits(*row)) throw qor_status_t(QOR_LIB_STATUS(7));
    return QorAtaLbaField(getBuffer(), row->offset, lbaPlaces_).value();
  }
  return record.value(name);
}

unsigned qorAtaLogEntryOffset(unsigned n, unsigned count, unsigned first, unsigned stride) {
  if (n < 1 || n > count) throw qor_status_t(QOR_LIB_STATUS(7));
  return first + (n - 1) * stride;
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
