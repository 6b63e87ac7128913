// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "devlib/qorlib_buffer.h"
#include "osl/qor_status.h"

namespace qorfuzz {

// Runs one parse. A thrown status word is the parser's answer to bad input;
// anything else escaping (another exception, a crash) is a finding.
template <class Parse>
void parse(Parse&& run) {
  try {
    run();
  } catch (qor_status_t) {
  }
}

// The input as a library buffer of exactly its size. Empty input gives an
// empty buffer (a library buffer cannot own zero bytes).
inline DezozuDevlib::QorBuffer bufferOf(const uint8_t* data, size_t size, DezozuDevlib::_QorByteEndianess order) {
  if (size == 0) return DezozuDevlib::QorBuffer();
  DezozuDevlib::QorBuffer buffer(unsigned(size), order);
  buffer.copyData(data, unsigned(size), 0);
  return buffer;
}

// A stream that discards what the printers write.
inline FILE* sink() {
  static FILE* null = std::fopen("/dev/null", "w");
  return null;
}

// A scratch folder of this process, made on first use and removed at exit,
// for targets whose parser reads files. The name lives in a plain array, so
// the exit handler never meets a destroyed string.
inline std::string scratchFolder() {
  static char folder[] = "/tmp/qordex-fuzz-XXXXXX";
  static const bool made = [] {
    if (mkdtemp(folder) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(folder); });
    return true;
  }();
  (void)made;
  return folder;
}

}  // namespace qorfuzz
