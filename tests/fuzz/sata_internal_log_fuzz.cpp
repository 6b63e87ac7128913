// The SATA internal status log as a drive or a saved file hands it over:
// the header page's fields, the page check, the decipher in place, and the
// plain copy the decoder makes for every model index with and without
// decipher (the caller's bytes must come back unchanged). Inputs of any
// length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  QorLogBuffer log(size != 0 ? unsigned(size) : 1, QOR_LITTLE_ENDIAN, 0x24, 0, "");
  if (size != 0) log.copyData(data, unsigned(size), 0);
  for (unsigned model = 0; model <= 8; ++model)
    for (bool decipher : {false, true}) {
      QorLogBuffer plain;
      qorlib_sata_plain_internal_log(log, model, decipher, plain);
      QorDevGenData<_QorInternalLogDataTuple> out;
      qorlib_sata_parse_internal_log(log, uint8_t(model), out, decipher, int32_t(model % 4), nullptr);
      if (size != 0 && std::memcmp(log.getBuffer(), data, size) != 0) std::abort();
    }
  return 0;
}
