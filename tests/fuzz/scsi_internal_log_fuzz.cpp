// Fuzz target: the SAS internal log as a drive may return it, through the
// readers the SAS device applies to it: the directory's mode list, the
// sense-section locator and the restoring of a scrambled section.
// Input: byte 0 picks a layout of mode 01h (or, above 7, none: the input is
// the whole log); the rest is placed at that layout's sense section, so the
// section's own size word and entries come from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "devlib/qorlib_buffer.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/scsi_intlog_layouts.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;

namespace {

using Layout = qorfuzz::ScsiIntLogLayout;
constexpr auto& kLayouts = qorfuzz::kScsiIntLogLayouts;

void readLog(QorBuffer& log) {
  uint8_t variant = 0;
  uint32_t offset = 0, size = 0, entry = 0, command = 0;
  if (qorlib_scsi_locate_sense_log(log, variant, offset, size, entry, command) != 0) return;
  if (uint64_t(offset) + size > log.getLength()) __builtin_trap();
  if (qorlib_scsi_unscramble_sense_log(log, offset, size) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x10010) return 0;
  if (data[0] >= std::size(kLayouts)) {
    QorBuffer log = qorfuzz::bufferOf(data + 1, size - 1, QOR_BIG_ENDIAN);
    for (uint8_t code : qorlib_scsi_intlog_mode_list(log))
      if (code == 0xFF) __builtin_trap();  // FFh ends the list
    qorfuzz::parse([&] { readLog(log); });
    return 0;
  }
  // The log is cut right after the input: a section size word larger than
  // the input reaches past the log.
  const Layout& layout = kLayouts[data[0]];
  QorBuffer log(unsigned(layout.sectionOffset + size - 1), QOR_BIG_ENDIAN);
  uint32_t length = layout.totalSize - 4;
  log[1] = uint8_t(length >> 16), log[2] = uint8_t(length >> 8), log[3] = uint8_t(length);
  std::memcpy(log.getBuffer() + layout.sectionOffset, data + 1, size - 1);
  qorfuzz::parse([&] { readLog(log); });
  return 0;
}
