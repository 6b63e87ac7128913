// INQUIRY data and the Supported VPD Pages list as a drive returns them:
// the named fields, their print and items, and the page search.
#include <cstddef>
#include <cstdint>

#include "devlib/scsi/qorlib_scsi_inquiry.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  QorBuffer answer = qorfuzz::bufferOf(data, size, QOR_BIG_ENDIAN);
  qorfuzz::parse([&] {
    QorScsiInquiryBuffer inquiry(answer);
    inquiry.print(qorfuzz::sink());
    QorDevGenData<_QorDataItem> items;
    inquiry.fillItems(items);
  });
  qorfuzz::parse([&] {
    QorScsiVpdDirectory directory(answer);
    for (unsigned page = 0; page < 256; ++page) directory.isPageSupported(uint8_t(page));
  });
  return 0;
}
