// A window of an ATA log page read through its field table: the common part
// of the self-test log descriptors and the error log data structures.
//
// ATA logs are little-endian by definition, so the fields are read that way
// whatever byte order the page buffer carries. Fields that are no plain
// number (the error logs' LBAs, a status byte and its halves) are field
// classes of the view that holds them.
#pragma once

#include <cstdint>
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
  // through layout.
  QorAtaLogView(QorBuffer& parent, unsigned offset, unsigned length, QorLayout layout);

  // The field of that name; code 3 for a name the table lacks.
  uint64_t value(std::string_view name) const;
  QorLayout layout() const { return layout_; }

 private:
  QorLayout layout_;
};

// The view's offset of entry n (from 1) of count entries of stride bytes
// starting at first; code 7 outside 1..count.
unsigned qorAtaLogEntryOffset(unsigned n, unsigned count, unsigned first, unsigned stride);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
