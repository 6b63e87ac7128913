// Firmware package headers as a package file carries them: the header is
// read from memory and checked, and the parsed fields are copied out.
//
// Input: the header bytes (the check refuses fewer than 128).
#include <cstddef>
#include <cstdint>

#include "cmdlib/cmdlib_pkg.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qorfuzz::parse([&] {
    QordexCmdlib::QorDexPkgInfo info(data, uint32_t(size > UINT32_MAX ? UINT32_MAX : size));
    info.execute();
    QordexCmdlib::_QorFwPkgHeader header = info.getPkgHeader();
    (void)header;
  });
  return 0;
}
