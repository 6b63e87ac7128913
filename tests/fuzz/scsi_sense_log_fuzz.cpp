// Fuzz target: the sense log of a SAS drive's internal log as a drive may
// return it, through the entry walk the error-LBA list, the defect counts
// and the last-sense text share. Input: byte 0 picks a layout of mode 01h;
// the rest is placed at that layout's sense section (its size word and
// entries come from the input) and the log is cut right after it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "devlib/qorlib_buffer.h"
#include "devlib/scsi/qorlib_scsi_sense_log.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/scsi_intlog_layouts.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;

namespace {

using Layout = qorfuzz::ScsiIntLogLayout;
constexpr auto& kLayouts = qorfuzz::kScsiIntLogLayouts;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x10010) return 0;
  const Layout& layout = kLayouts[data[0] % std::size(kLayouts)];
  QorBuffer log(unsigned(layout.sectionOffset + size - 1), QOR_BIG_ENDIAN);
  uint32_t length = layout.totalSize - 4;
  log[1] = uint8_t(length >> 16), log[2] = uint8_t(length >> 8), log[3] = uint8_t(length);
  std::memcpy(log.getBuffer() + layout.sectionOffset, data + 1, size - 1);
  const unsigned char* end = log.getBuffer() + log.getLength();
  qorfuzz::parse([&] {
    qorlib_scsi_walk_sense_log(log, 210, [&](const QorScsiSenseLogEntry& e) {
      if (e.senseArea < log.getBuffer() || e.senseArea + kQorScsiSenseAreaLength > end) __builtin_trap();
      return true;
    });
  });
  return 0;
}
