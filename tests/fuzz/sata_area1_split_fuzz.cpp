// The SATA internal-log splitter over arbitrary logs: every model index
// 0-8, with and without decipher, each list variant, with the header page,
// the block chain and the "LOG" mark taken from the input, either as the
// whole log or laid over a generated image of the model at a place the
// input picks (so that the sections read fuzzed bytes).
//
// Input: byte 0 the model index (modulo 9); byte 1 bit 0 decipher, bits 1-2
// the list variant, bit 3 lay the rest over a generated image; bytes 2-4
// the place in the image (little-endian, modulo its length); the rest the
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devlib/intlog/qorlib_intlog_sata.h"
#include "fuzz/fuzz_support.h"
#include "sim/sim_ata_area1.h"

using namespace DezozuDevlib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 5;
  if (size < kHead || size > 256 * 1024) return 0;
  unsigned model = data[0] % 9;
  bool decipher = (data[1] & 1) != 0;
  int32_t variant = (data[1] >> 1) & 3;
  bool overlay = (data[1] & 8) != 0;
  const uint8_t* bytes = data + kHead;
  size_t count = size - kHead;

  QordexSim::Bytes image;
  if (overlay && model <= 7) {
    QordexSim::SimArea1Options options;
    options.model = model;
    image = QordexSim::simArea1Image(options).bytes;
    size_t at = (data[2] | data[3] << 8 | data[4] << 16) % image.size();
    for (size_t i = 0; i < count && at + i < image.size(); ++i) image[at + i] = bytes[i];
  } else {
    image.assign(bytes, bytes + count);
  }
  if (image.empty()) return 0;

  QorLogBuffer log(unsigned(image.size()), QOR_LITTLE_ENDIAN, 0x24, 0, "");
  log.copyData(image.data(), unsigned(image.size()), 0);
  QorDevGenData<_QorInternalLogDataTuple> out;
  qor_status_t status = qorlib_sata_parse_internal_log(log, uint8_t(model), out, decipher, variant, nullptr);
  // A refused model never touches the log; a failed split appends nothing.
  if (model > 7 && std::memcmp(log.getBuffer(), image.data(), image.size()) != 0) std::abort();
  if (status != 0 && !out.items.empty()) std::abort();
  if (status == 0) {
    size_t parts = model <= 1 ? 1 : 3;
    if (out.items.size() != parts) std::abort();
  }
  uint32_t offset = 0, length = 0;
  qorlib_sata_find_workload_block(log, &offset, &length);
  if (length != 0 && uint64_t(offset) < 1024) std::abort();
  return 0;
}
