// The SATA drive's logs of blocks and streams in trouble (GPL only):
// - Pending Defects (0Ch): a 32-bit descriptor count at byte 0, then one
//   16-byte descriptor per block from byte 16 (power-on hours at 0-3, the
//   LBA at 8-15). It is rebuilt from the medium before every log read, so a
//   write that cures or reallocates a block takes it off the list;
// - Write and Read Stream Error (21h, 22h): version 1 at byte 0, the 16-bit
//   error count at byte 2, then up to 31 entries of 16 bytes from byte 16
//   (here: the stream number and a failing LBA). The count may be larger
//   than the entries the page holds.
#include <algorithm>

#include "sim/sim_ata_life.h"
#include "sim/sim_ata_state.h"

namespace QordexSim {
namespace {

constexpr uint8_t kPendingDefectsLog = 0x0C;
constexpr uint8_t kWriteStreamErrorLog = 0x21;
constexpr uint8_t kReadStreamErrorLog = 0x22;

constexpr SimField kDescriptorCount{0, 4};
constexpr unsigned kFirstDescriptor = 16;
constexpr unsigned kDescriptorLength = 16;
constexpr SimField kDescriptorHours{0, 4};
constexpr SimField kDescriptorLba{8, 8};

constexpr SimField kStreamVersion{0, 1};
constexpr SimField kStreamErrorCount{2, 2};
constexpr unsigned kFirstStreamEntry = 16;
constexpr unsigned kStreamEntryLength = 16;
constexpr unsigned kStreamEntries = 31;
constexpr SimField kEntryStream{0, 2};
constexpr SimField kEntryLba{8, 8};

Bytes pendingDefects(const std::vector<uint64_t>& lbas, uint16_t powerOnHours) {
  const size_t bytes = kFirstDescriptor + lbas.size() * kDescriptorLength;
  Bytes log(std::max<size_t>(1, (bytes + kSimLogPage - 1) / kSimLogPage) * kSimLogPage);
  putLe(log, kDescriptorCount, lbas.size());
  for (size_t n = 0; n < lbas.size(); ++n) {
    std::span<uint8_t> d = std::span<uint8_t>(log).subspan(kFirstDescriptor + n * kDescriptorLength, kDescriptorLength);
    putLe(d, kDescriptorHours, powerOnHours);
    putLe(d, kDescriptorLba, lbas[n]);
  }
  return log;
}

Bytes streamErrors(uint16_t count, uint64_t firstLba) {
  Bytes log(kSimLogPage);
  putLe(log, kStreamVersion, 1);
  putLe(log, kStreamErrorCount, count);
  for (unsigned n = 0; n < std::min<unsigned>(count, kStreamEntries); ++n) {
    std::span<uint8_t> e = std::span<uint8_t>(log).subspan(kFirstStreamEntry + n * kStreamEntryLength, kStreamEntryLength);
    putLe(e, kEntryStream, n % 16);
    putLe(e, kEntryLba, firstLba + n * 0x1000);
  }
  return log;
}

}  // namespace

void simAddDefectLogs(SimAtaState& s) {
  s.logs[kPendingDefectsLog] = SimAtaLog{true, false, false, pendingDefects({}, simAtaLifeTimestamp(s))};
  simSetStreamErrors(s, 0, 0);
}

void simSetStreamErrors(SimAtaState& s, uint16_t writeErrors, uint16_t readErrors) {
  s.logs[kWriteStreamErrorLog] = SimAtaLog{true, false, false, streamErrors(writeErrors, 0x10000)};
  s.logs[kReadStreamErrorLog] = SimAtaLog{true, false, false, streamErrors(readErrors, 0x20000)};
}

void simRefreshPendingDefectsLog(SimAtaState& s, const std::vector<uint64_t>& pendingLbas) {
  auto log = s.logs.find(kPendingDefectsLog);
  if (log != s.logs.end()) log->second.data = pendingDefects(pendingLbas, simAtaLifeTimestamp(s));
}

}  // namespace QordexSim
