// The common part of every SCSI command block.
#include "devlib/scsi/qorlib_scsi_cmd.h"

#include <cstdio>
#include <string>

#include "osl/osl_file.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// Sizes the big-endian command block from the size class's table, so kQorScsiCdb10 gives 10 bytes,
// and keeps the transport's settings beside it; printing later walks that same table.
QorScsiCmd::QorScsiCmd(QorLayout sizeLayout, osl_bus_type bus, const QorScsiCmdTraits& traits, QorLayout own)
    : QorScsiFieldBuffer(qorLayoutSize(sizeLayout), QOR_BIG_ENDIAN, sizeLayout, own),
      busType_(bus),
      direction_(traits.direction),
      timeout_(traits.timeout),
      errorCode_(traits.errorCode) {
  // Set by field name, so each size table passed in needs an "OpCode" entry; the four here put it
  // at byte 0.
  setValue("OpCode", traits.opcode);
}

// A null file prints nothing. Fields from the command's own table are not listed.
void QorScsiCmd::print(void* file) {
  if (file == nullptr) return;
  QorBufRecord fields = record(baseLayout());
  for (const QorFieldSpec& fieldSpec : baseLayout())
    osl_file_printf(static_cast<FILE*>(file), "%-10s: %lu\n", std::string(fieldSpec.name).c_str(),
                    static_cast<unsigned long>(fields.value(fieldSpec)));
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
