// The SATA statistics pages and SCT sectors as a drive returns them: the
// PHY event counter walk (log 11h), the device statistics of every page
// number (log 04h), and the SCT status and temperature history sectors
// (logs E0h and E1h), decoded and printed. Inputs of any length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devlib/ata/qorlib_ata_sct.h"
#include "devlib/ata/qorlib_ata_statnames.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  QorBuffer bytes = qorfuzz::bufferOf(data, size, QOR_LITTLE_ENDIAN);
  qorfuzz::parse([&] {
    std::vector<_QorDataItem> items;
    qorlib_sata_phy_event_items(bytes, items);
    for (uint16_t p = 0; p <= 8; ++p) qorlib_sata_devstat_items(bytes, p, items);
  });
  qorfuzz::parse([&] {
    QorAtaSctTempRespBuf history(bytes);
    QorDevGenData<_QorDataItem> out;
    history.fillItems(out);
  });
  qorfuzz::parse([&] {
    QorLogBuffer sector(bytes.getLength() != 0 ? bytes.getLength() : 1, QOR_LITTLE_ENDIAN, 0xE0, 0, "");
    sector.copyData(bytes, bytes.getLength(), 0);
    QorAtaSctStatus status(sector);
    status.print(qorfuzz::sink());
    QorAtaSctCmdSeqLenRespBuf header(bytes);
    header.print(qorfuzz::sink());
  });
  return 0;
}
