// Comprehensive SMART error logs as a drive returns them: a page of the
// extended log (03h) turned into error entries and short entries, a page of
// the 28-bit log (02h or the summary log 01h) turned into error entries, and a data structure laid over a buffer of any
// length as the internal-log decoder does.
#include <cstddef>
#include <cstdint>

#include "devlib/ata/qorlib_ata_errlog.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

namespace {

QorLogBuffer pageOf(const QorBuffer& bytes, unsigned char log) {
  QorLogBuffer page(bytes.getLength() != 0 ? bytes.getLength() : 1, QOR_LITTLE_ENDIAN, log, 0, "");
  page.copyData(const_cast<QorBuffer&>(bytes), 0, 0);
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  QorBuffer bytes = qorfuzz::bufferOf(data, size, QOR_LITTLE_ENDIAN);
  qorfuzz::parse([&] {
    QorAtaExtComprSmartErrLogPage page(pageOf(bytes, kQorAtaExtComprErrLog));
    (void)page.value("Error Log Index");
    (void)page.value("Device error count");
    for (unsigned n = 1; n <= kQorAtaExtComprErrDsPerPage; ++n) {
      _QorSmartErrEntry entry;
      qorAtaSmartErrEntry(*page.getErrLogDs(n), entry);
      (void)qorAtaExtCompErr(*page.getErrLogDs(n));
    }
  });
  qorfuzz::parse([&] {
    QorAtaComprSmartErrLogPage page(pageOf(bytes, kQorAtaComprErrLog));
    for (unsigned n = 1; n <= kQorAtaComprErrDsPerPage; ++n) {
      QorAtaComprSmartErrLogDs& ds = *page.getErrLogDs(n);
      _QorSmartErrEntry entry;
      qorAtaSmartErrEntry(ds, entry);
      (void)ds.errDs.lba.value();
      for (unsigned k = 1; k <= kQorAtaErrLogCommands; ++k) (void)ds.getCmdDs(k)->value("Timestamp");
    }
  });
  for (unsigned n = 1; n <= kQorAtaExtComprErrDsPerPage; ++n) {
    qorfuzz::parse([&] {
      QorAtaExtComprSmartErrLogDs ds(bytes, n);
      _QorSmartErrEntry entry;
      qorAtaSmartErrEntry(ds, entry);
    });
  }
  return 0;
}
