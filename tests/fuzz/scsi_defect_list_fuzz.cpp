// Fuzz target: a READ DEFECT DATA answer as a drive may return it, through
// the list-entry reader (from an entry offset of 4 or 8, by byte 0) and the
// list-not-found test of sense data. Input: byte 0, then the answer.
#include <cstddef>
#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "devlib/scsi/qorlib_scsi_defects.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x10008) return 0;
  QorBuffer answer = qorfuzz::bufferOf(data + 1, size - 1, QOR_BIG_ENDIAN);
  unsigned offset = data[0] % 2 == 0 ? 4 : 8;
  qorfuzz::parse([&] {
    QorDevGenData<_QorSmartErrEntry> out;
    qorlib_scsi_parse_defect_list(answer, out, kQorDefectListGrown, offset);
    // Every entry lies whole inside the answer.
    if (out.items.size() * 4 > answer.getLength()) __builtin_trap();
  });
  qorfuzz::parse([&] { qorlib_scsi_is_defect_read_error(answer); });
  return 0;
}
