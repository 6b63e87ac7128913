// A saved internal-log file as the offline parser reads it: the first byte
// picks the drive model, the rest is the file. Dumps are recognised by
// their signature and go to the dump decoder, so both ways are taken.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cmdlib/cmdlib_parselogs.h"
#include "fuzz/fuzz_support.h"

using namespace QordexCmdlib;

namespace {

constexpr const char* kModels[] = {"RQ41THT", "RQ43THT", "RQ47THT", "RQ43PHT", "RQ45PKT", "RQ47PHT"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string input = qorfuzz::scratchFolder() + "/log.bin";
  FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);
  qorfuzz::parse([&] {
    QorDexParseLogs logs(input, kModels[data[0] % std::size(kModels)], qorfuzz::scratchFolder(), data[0] & 0x80, true,
                         true);
    logs.execute();
    QorLogParts parts;
    logs.getParsedLogData(parts);
  });
  return 0;
}
