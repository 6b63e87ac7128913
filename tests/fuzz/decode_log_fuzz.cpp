// Saved FE log images as the decode-log command reads them: the first byte
// picks the family, the rest is split in two at the second byte's share and
// saved as the pair "<name>_0x01.bin" / "<name>_0x20.bin".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cmdlib/cmdlib_decodelog.h"
#include "fuzz/fuzz_support.h"

using namespace QordexCmdlib;

namespace {

constexpr const char* kModels[] = {"RQ43PH", "RQ44PH", "PN52TK", "RQ41PH", "PN53TK"};

void save(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 262144) return 0;
  const size_t rest = size - 2;
  const size_t first = rest * data[1] / 255;
  const std::string path = qorfuzz::scratchFolder() + "/drv_0x01.bin";
  save(path, data + 2, first);
  save(qorfuzz::scratchFolder() + "/drv_0x20.bin", data + 2 + first, rest - first);
  qorfuzz::parse([&] {
    DezOzuDecodeLog command(path.c_str(), kModels[data[0] % std::size(kModels)]);
    command.execute();
    std::string serial;
    command.getSerialNumber(serial);
    command.getResult();
  });
  return 0;
}
