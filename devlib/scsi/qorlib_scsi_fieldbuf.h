// The buffer that every SCSI command block, parameter list and sense copy is
// built on: owned bytes with field tables laid over them.
//
// A buffer carries up to two static tables: the base table of its family
// (the fields every CDB of one size shares, the common part of a header)
// and the table of its own kind. Fields are read and written by name, the
// own table first; every access is checked against the bytes, so a field
// past the end of a short buffer is a status (code 7), never a read outside
// it. The tables are static, so a copy lays the same tables over its own
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

class QorScsiFieldBuffer : public QorBuffer {
 public:
  // A deep copy of the bytes under the same tables.
  QorScsiFieldBuffer(const QorScsiFieldBuffer& other) = default;
  using QorBuffer::operator=;

  // The field of that name (code 3 for an unknown name, code 7 past the end).
  uint64_t value(std::string_view name) const;
  void setValue(std::string_view name, uint64_t value);
  std::string text(std::string_view name) const;
  // A view of the field, for code that keeps or hands on a view.
  QorBufField field(std::string_view name) const;

  QorLayout baseLayout() const { return base_; }
  QorLayout ownLayout() const { return own_; }

 protected:
  // length zero bytes (throws code 6 for 0).
  QorScsiFieldBuffer(unsigned length, _QorByteEndianess order, QorLayout base, QorLayout own = {});
  // A deep copy of source's bytes and order (throws code 6 when it is empty).
  QorScsiFieldBuffer(const QorBuffer& source, QorLayout base, QorLayout own = {});
  void setOwnLayout(QorLayout own) { own_ = own; }
  // The table's record over this buffer's bytes.
  QorBufRecord record(QorLayout layout) const;

 private:
  QorBufRecord recordOf(std::string_view name) const;

  QorLayout base_;
  QorLayout own_;
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
