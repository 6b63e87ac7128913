// Sources of copied ATA sector buffers.
#include "devlib/ata/qorlib_ata_sector.h"

#include "osl/qor_status.h"

// Checks a source's length before a sector buffer is copied from it.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

const QorBuffer& qorAtaSectorSource(const QorBuffer& source, unsigned length) {
  unsigned held = source.getLength();
  // With length 34, a source of 33 bytes throws, while 34 and 0 pass.
  if (held != 0 && held < length) throw qor_status_t(QOR_LIB_STATUS(7));
  return source;
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
