// Sense data as a drive or a translation layer returns it: the key/ASC/ASCQ
// rule, the named-field copy of fixed-format sense with its print, and the
// progress descriptors of descriptor-format sense.
#include <cstddef>
#include <cstdint>

#include "devlib/scsi/qorlib_scsi_sense.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Sense buffers are at most 252 bytes; a little more shows the length checks.
  if (size > 512) return 0;
  QorBuffer sense = qorfuzz::bufferOf(data, size, QOR_BIG_ENDIAN);
  qorfuzz::parse([&] {
    _osl_cmd_sense_code code{};
    qorScsiSenseCode(sense, code);
  });
  _osl_cmd_sense_code returned{};
  qorScsiSenseCode(data, size, returned);  // the transports' form: never throws
  qorfuzz::parse([&] {
    QorScsiSenseData copy(sense);
    copy.print(qorfuzz::sink());
    (void)copy.value("Sense key");
  });
  for (unsigned offset = kQorScsiSenseDescriptorsStart; offset + QorScsiSenseDescView::kLength <= sense.getLength();
       offset += QorScsiSenseDescView::kLength) {
    qorfuzz::parse([&] { (void)QorScsiSenseDataDescProgInd(sense, offset).value("Progress Indication"); });
    qorfuzz::parse([&] { (void)QorScsiSenseDataDescAnotherProgInd(sense, offset).value("Sense Key"); });
  }
  return 0;
}
