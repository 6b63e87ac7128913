// Fuzz target: a SCSI log page as a drive may return it, through every
// reader of log page data: the page end, the parameter walk, the
// supported-page searches and the error-counter page with its
// uncorrected-error sum. Input: the page bytes.
#include <cstddef>
#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "devlib/scsi/qorlib_scsi_error_counter_page.h"
#include "devlib/scsi/qorlib_scsi_log_pages.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10003) return 0;
  QorBuffer page = qorfuzz::bufferOf(data, size, QOR_BIG_ENDIAN);

  unsigned end = qorlib_scsi_log_page_end(page);
  if (end > page.getLength()) __builtin_trap();
  unsigned walked = 4;
  qorlib_scsi_walk_log_params(page, [&](const _QorScsiLogParamHdr& header, unsigned char* param, unsigned length) {
    // Every parameter lies inside the page's data, one after the other.
    if (param != page.getBuffer() + walked || length != 4u + header.length || walked + length > end)
      __builtin_trap();
    walked += length;
    return true;
  });
  _QorScsiLogParamHdr header;
  qorlib_scsi_read_log_param_header(page, data[0], header);
  qorlib_scsi_has_log_page(page, data[0] & 0x3F);
  qorlib_scsi_has_log_subpage(page, data[0] & 0x3F, uint8_t(size));

  // A page whose parameters run past its data is refused with a status.
  qorfuzz::parse([&] {
    DezozuDevlibScsiInternal::QorScsiErrorCounterPage counters(page);
    uint64_t total = 0;
    bool found = false;
    counters.sumUncorrectedErrors(total, found);
    for (const auto& [position, length] : counters.index())
      if (counters.parameter(position) == nullptr) __builtin_trap();
  });
  return 0;
}
