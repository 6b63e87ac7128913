// Fuzz target: what a SAS drive says about its self-tests: REQUEST SENSE
// data read for the running test's progress, and the Self-Test Results log
// page read into result records. Input: byte 0 picks the reader (even:
// sense, odd: page); the rest is the drive's answer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/scsi/qorlib_scsi_selftest.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x10004) return 0;
  QorBuffer answer = qorfuzz::bufferOf(data + 1, size - 1, QOR_BIG_ENDIAN);
  if (data[0] % 2 == 0) {
    qorfuzz::parse([&] {
      uint8_t percent = 0;
      _QorSelfTestStatus status = QOR_SELFTEST_COMPLETED;
      if (qorlib_scsi_self_test_progress(answer, percent, status) == 0 && percent > 100) __builtin_trap();
    });
    return 0;
  }
  qorfuzz::parse([&] {
    std::vector<_QorSelfTestResult> results;
    qorlib_scsi_parse_self_test_results(answer, results);
    if (results.size() > kQorScsiSelfTestResultsMax) __builtin_trap();
    for (const _QorSelfTestResult& r : results)
      if (r.number < 1 || r.number > kQorScsiSelfTestResultsMax) __builtin_trap();
  });
  return 0;
}
