// Sense data as a drive or a translation layer returns it: the key/ASC/ASCQ
// rule, the INFORMATION the drive marked valid, the named-field copy of
// fixed-format sense with its print, and the progress descriptors of
// descriptor-format sense, and the walk that reads an operation's progress
// from them.
#include <cstddef>
#include <cstdint>

#include "devlib/scsi/qorlib_scsi_sense.h"
#include "devlib/scsi/qorlib_scsi_sense_progress.h"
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
  uint64_t information = 0;
  qorScsiSenseInformation(sense, information);  // stays inside the sense data: never throws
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
  // The walk stays inside the sense data by itself: it must never throw.
  // The operation asked for is the one the header names, so the walk runs
  // whenever the header is descriptor format.
  _osl_cmd_sense_code operation{size > 1 ? uint8_t(data[1] & 0x0F) : uint8_t(0), size > 2 ? data[2] : uint8_t(0),
                                size > 3 ? data[3] : uint8_t(0)};
  QorScsiOperationProgress progress = qorScsiOperationProgress(sense, operation);
  if (progress.progress && !progress.inProgress) __builtin_trap();
  if (progress.progress && qorScsiProgressPercent(*progress.progress) > 99) __builtin_trap();
  return 0;
}
