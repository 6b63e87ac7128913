// Owned SCSI buffers with field tables.
#include "devlib/scsi/qorlib_scsi_fieldbuf.h"

#include "osl/qor_status.h"

// Access by name takes one path: recordOf chooses the table that knows the name, record lays that
// table over the bytes, and the resulting record does the reading or writing. Records are built
// anew for each call, so they follow the buffer's present bytes, length and order.
#define QOR_STATUS_UNIT "qorlib_buffer_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

QorScsiFieldBuffer::QorScsiFieldBuffer(unsigned length, _QorByteEndianess order, QorLayout base, QorLayout own)
    : QorBuffer(length, order), base_(base), own_(own) {}

QorScsiFieldBuffer::QorScsiFieldBuffer(const QorBuffer& source, QorLayout base, QorLayout own)
    : QorBuffer(source), base_(base), own_(own) {}

QorBufRecord QorScsiFieldBuffer::record(QorLayout layout) const {
  return QorBufRecord(getBuffer(), getLength(), getEndianess(), layout);
}

QorBufRecord QorScsiFieldBuffer::recordOf(std::string_view name) const {
  QorBufRecord own = record(own_);
  // An own table left at its empty default finds nothing here, so the name falls through to the
  // base table.
  if (own.find(name) != nullptr) return own;
  QorBufRecord base = record(base_);
  if (base.find(name) != nullptr) return base;
  throw qor_status_t(QOR_LIB_STATUS(3));
}

uint64_t QorScsiFieldBuffer::value(std::string_view name) const { return recordOf(name).value(name); }

void QorScsiFieldBuffer::setValue(std::string_view name, uint64_t value) { recordOf(name).setValue(name, value); }

std::string QorScsiFieldBuffer::text(std::string_view name) const { return recordOf(name).text(name); }

QorBufField QorScsiFieldBuffer::field(std::string_view name) const { return recordOf(name).field(name); }

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
