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
#include "osl/osl_time.h"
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

// For the lifetime of the object the OS layer's pauses take no time: a
// target whose parser waits (between DataStore chunks, for a TPer that is
// not ready) runs an input at full speed, and the process's sleep is as it
// was afterwards.
class NoPauses {
 public:
  NoPauses() : previous_(osl_clib_set_sleeper([](unsigned) {})) {}
  ~NoPauses() { osl_clib_set_sleeper(previous_); }
  NoPauses(const NoPauses&) = delete;
  NoPauses& operator=(const NoPauses&) = delete;

 private:
  osl_sleeper_t previous_;
};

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
