// A saved internal-log file as the offline parser reads it: the first byte
// picks the drive model, the rest is the file. Dumps are recognised by
// their signature and go to the dump decoder, so both ways are taken.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cmdlib/cmdlib_parselogs.h"
#include "fuzz/fuzz_support.h"

using namespace QordexCmdlib;

namespace {

constexpr const char* kModels[] = {"RQ41THT", "RQ43THT", "RQ47THT", "RQ43PHT", "RQ45PKT", "RQ47PHT"};

// One scratch folder per process, removed at exit: the input file and its
// CSV files.
// A plain array, so that the exit handler never meets a destroyed string.
char g_folder[] = "/tmp/qordex-intlog-fuzz-XXXXXX";

std::string folder() {
  static const bool made = [] {
    if (mkdtemp(g_folder) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return true;
  }();
  (void)made;
  return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const std::string input = folder() + "/log.bin";
  FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);
  qorfuzz::parse([&] {
    QorDexParseLogs logs(input, kModels[data[0] % std::size(kModels)], folder(), data[0] & 0x80, true, true);
    logs.execute();
    QorLogParts parts;
    logs.getParsedLogData(parts);
  });
  return 0;
}
