// Fuzz target: the SAS front-end log entry points over arbitrary image
// pairs: header check, decoding, verdict and report, as the decode-log
// command runs them. None may throw or read outside its images; each
// answers a status word.
//
// Input: byte 0 picks the model code (bits 0-2: 8, 9, 14, 15, 16, 10, 0,
// 255) and the image shape (bit 3 set: the images are the input itself,
// split at byte 1, so headers and short images are reached; clear: images
// of the layouts' lengths, plus or minus bytes 1-2 and 3-4, filled with the
// rest of the input repeated, so every sub-log is read).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "devlib/intlog/qorlib_scsi_fe_log.h"
#include "fuzz/fuzz_support.h"

using namespace DezozuDevlib;

namespace {

constexpr unsigned kModels[] = {8, 9, 14, 15, 16, 10, 0, 255};
constexpr unsigned kFirstMinimum = 837847, kSecondMinimum = 2483879, kOneMinimum = 2382159;

void fill(QorLogBuffer& image, unsigned length, const uint8_t* pattern, size_t patternLength) {
  if (length == 0) return;
  image.resize(length);
  unsigned char* bytes = image.getBuffer();
  if (patternLength == 0) return;
  for (unsigned at = 0; at < length; at += unsigned(patternLength))
    std::memcpy(bytes + at, pattern, std::min<size_t>(patternLength, length - at));
}

// A length near minimum: delta's low 15 bits added, or taken away with bit 15.
unsigned near(unsigned minimum, uint16_t delta) {
  unsigned change = delta & 0x7FFF;
  return delta & 0x8000 ? minimum - change : minimum + change;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  unsigned model = kModels[data[0] & 7];
  QorLogBuffer first, second;
  if (data[0] & 8) {
    size_t split = std::min<size_t>(data[1], size - 2);
    fill(first, unsigned(split), data + 2, split);
    fill(second, unsigned(size - 2 - split), data + 2 + split, size - 2 - split);
  } else {
    bool two = model == 8 || model == 9;
    uint16_t d1 = uint16_t(data[1] | data[2] << 8), d2 = uint16_t(data[3] | data[4] << 8);
    fill(first, near(two ? kFirstMinimum : kOneMinimum, d1), data + 5, size - 5);
    if (two) fill(second, near(kSecondMinimum, d2), data + 5, size - 5);
  }
  QorDevGenData<_QorInternalLogDataTuple> headers, decoded;
  (void)qorlib_scsi_fe_read_header(first, model, &headers, second);
  if (qorlib_scsi_fe_decode_log(first, int(model), &decoded, second) != 0 && !decoded.items.empty()) __builtin_trap();
  _QorFeLogResult result;
  (void)qorlib_scsi_fe_judge(decoded, result);
  (void)qorlib_scsi_fe_write_report(decoded, result, "fuzz");
  if (result.text.compare(0, 4, "Pass") != 0 && result.text.compare(0, 4, "Fail") != 0) __builtin_trap();
  return 0;
}
