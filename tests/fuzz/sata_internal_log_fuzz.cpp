// The SATA internal status log as a drive or a saved file hands it over:
// the header page's fields, the page check and the decipher in place.
// Inputs of any length; the splitter has a target of its own
// (sata_area1_split_fuzz.cpp).
#include <cstddef>
#include <cstdint>

#include "devlib/ata/qorlib_ata_intlog.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  QorBuffer bytes = qorfuzz::bufferOf(data, size, QOR_LITTLE_ENDIAN);
  qorlib_sata_intlog_check_pages(bytes);
  qorfuzz::parse([&] {
    QorLogBuffer page(bytes.getLength() != 0 ? bytes.getLength() : 1, QOR_LITTLE_ENDIAN, 0x24, 0, "");
    page.copyData(bytes, bytes.getLength(), 0);
    QorAtaIntStatusHdrLog header(page);
    for (const QorFieldSpec& field : kQorAtaIntStatusHdrLayout) header.value(field.name);
    header.reasonIdentifier().hexDump(qorfuzz::sink());
  });
  if (size != 0) {
    QorBuffer copy = bytes;
    qorlib_sata_decipher_log(copy.getBuffer(), copy.getLength());
  }
  return 0;
}
