// Self-test logs as a drive returns them: a page of the Extended SMART
// self-test log (07h) and the SMART self-test log (06h) read into history
// entries, and the Selective
// self-test log (09h) with its spans, flags and checksum. Inputs of any
// length: a page shorter than 512 bytes is refused with a status.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "devlib/ata/qorlib_ata_selftest_log.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  QorBuffer bytes = qorfuzz::bufferOf(data, size, QOR_LITTLE_ENDIAN);
  qorfuzz::parse([&] {
    QorLogBuffer source(bytes.getLength() != 0 ? bytes.getLength() : 1, QOR_LITTLE_ENDIAN, 7, 0, "");
    source.copyData(bytes, 0, 0);
    QorAtaExtSmartSelfTestLog page(source);
    (void)page.value("Descriptor index");
    for (unsigned n = 1; n <= kQorAtaSelfTestDescriptors; ++n) {
      _QorSelfTestResult entry;
      qorAtaSelfTestResult(*page.getDescriptor(n), uint16_t(n), entry);
    }
  });
  qorfuzz::parse([&] {
    QorAtaSmartSelfTestLog page;
    page.copyData(bytes, std::min(bytes.getLength(), page.getLength()), 0);
    (void)page.value("Self-test index");
    for (unsigned n = 1; n <= kQorAtaSmartSelfTestDescriptors; ++n) {
      _QorSelfTestResult entry;
      qorAtaSelfTestResult(*page.getDescriptor(n), uint16_t(n), entry);
    }
  });
  qorfuzz::parse([&] {
    QorLogBuffer source(bytes.getLength() != 0 ? bytes.getLength() : 1, QOR_LITTLE_ENDIAN, 9, 0, "");
    source.copyData(bytes, 0, 0);
    QorAtaSelfTestLogBuffer log(source);
    for (unsigned n = 0; n <= kQorAtaSelectiveSpans + 1; ++n) {
      uint64_t start = 0, end = 0;
      log.getSpan(n, start, end);
    }
    (void)log.getCurrentLba();
    (void)log.getCurrentSpan();
    (void)log.isOfflineScanPending();
    (void)log.getPendingTime();
    (void)qorAtaDataStructureChecksum(log);
  });
  return 0;
}
