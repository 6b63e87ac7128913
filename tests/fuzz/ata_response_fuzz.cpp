// The completion of an ATA command as each transport returns it (sense data
// of a SAT translator, a Register Device-to-Host FIS, the native register
// image): every register getter and the print of the chosen view.
#include <cstddef>
#include <cstdint>

#include "devlib/ata/qorlib_ata_resp.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  QorBuffer response = qorfuzz::bufferOf(data, size, QOR_BIG_ENDIAN);
  for (osl_bus_type transport : {OSL_BUS_SAS, OSL_BUS_BROADCOM, OSL_BUS_SATA}) {
    qorfuzz::parse([&] {
      QorAtaRespBuf completion(response, transport);
      (void)completion.getStatus();
      (void)completion.getError();
      (void)completion.getDevice();
      (void)completion.getCount();
      (void)completion.getLba();
      (void)completion.isExtended();
      (void)completion.getAdditionalLength();
      (void)completion.getDescriptorCode();
      (void)completion.hasFullRegisters();
      completion.print(qorfuzz::sink());
    });
  }
  return 0;
}
