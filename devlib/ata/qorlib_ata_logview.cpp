// Field-table windows of ATA log pages.
#include "devlib/ata/qorlib_ata_logview.h"

#include "osl/qor_status.h"

// Opens a window on part of a log page and reads its fields by name as little-endian numbers, with
// a helper that finds numbered entries.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

QorAtaLogView::QorAtaLogView(QorBuffer& parent, unsigned offset, unsigned length, QorLayout layout)
    : QorSubBuffer(parent, offset, length), layout_(layout) {
  setEndianess(QOR_LITTLE_ENDIAN);
}

uint64_t QorAtaLogView::value(std::string_view name) const {
  return QorBufRecord(getBuffer(), getLength(), QOR_LITTLE_ENDIAN, layout_).value(name);
}

unsigned qorAtaLogEntryOffset(unsigned n, unsigned count, unsigned first, unsigned stride) {
  // Refusing 0 also keeps n - 1 from wrapping. With first 4 and stride 90, entry 2 starts at 94.
  if (n < 1 || n > count) throw qor_status_t(QOR_LIB_STATUS(7));
  return first + (n - 1) * stride;
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
