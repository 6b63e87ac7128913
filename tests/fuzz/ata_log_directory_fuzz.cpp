// Log directories as a drive returns them (log 00h through GPL or SMART):
// the page counts of the 256 addresses, and those of the typed directories.
// Inputs of any length. A directory may claim 65535 pages for each address;
// the counts are parsed as they stand, and the page-by-page lists of the
// device's directory result are only ever built from them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "devlib/ata/qorlib_ata_logdir.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  QorBuffer bytes = qorfuzz::bufferOf(data, size, QOR_LITTLE_ENDIAN);
  // The kind changes only the names; one pass covers the decoding.
  qorfuzz::parse([&] {
    std::array<uint16_t, kQorAtaLogAddresses> counts{};
    qorAtaLogDirPageCounts(bytes, counts);
  });
  qorfuzz::parse([&] {
    QorLogBuffer source(bytes.getLength() != 0 ? bytes.getLength() : 1, QOR_LITTLE_ENDIAN, 0, 0, "");
    source.copyData(bytes, 0, 0);
    QorAtaGplLogDir gpl(source);
    QorAtaSlLogDir smart(source);
    for (unsigned a = 0; a < 256; ++a) {
      (void)gpl.getPageCount(uint8_t(a));
      (void)smart.getPageCount(uint8_t(a));
    }
  });
  return 0;
}
