// A window of an ATA log page read through its field table: the common part
// of the self-test log descriptors and the error log data structures.
//
// ATA logs are little-endian by definition, so the fields are read that way
// whatever byte order the page buffer carries. The 48-bit logs store an LBA
// in register-pair order rather than as one number; a view that is given
// byte places reads its "LBA" row through them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "devlib/ata/qorlib_ata_cmd.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

inline constexpr unsigned kQorAtaLogPageLength = 512;

class QorAtaLogView : public QorSubBuffer {
 public:
  // length bytes at offset of parent (code 7 when they do not fit), read
  // through layout; lbaPlaces, when not empty, orders the bytes of "LBA".
  QorAtaLogView(QorBuffer& parent, unsigned offset, unsigned length, QorLayout layout,
                std::span<const QorAtaBytePlace> lbaPlaces = {});

  // The field of that name; code 3 for a name the table lacks.
  uint64_t value(std::string_view name) const;
  QorLayout layout() const { return layout_; }

 private:
  QorLayout layout_;
  std::span<const QorAtaBytePlace> lbaPlaces_;
};

// The view's offset of entry n (from 1) of count entries of stride bytes
// starting at first; code 7 outside 1..count.
unsigned qorAtaLogEntryOffset(unsigned n, unsigned count, unsigned first, unsigned stride);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
