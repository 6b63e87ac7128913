// The ATA register image shared by the native and the translated paths.
#include "sim/sim_types.h"

namespace QordexSim {

// Bits 47-24 come from previous, bits 23-0 from current, each taken high byte first: previous low
// 0x01 and current low 0x02, all else zero, give 0x01000002.
uint64_t SimAtaRegisters::lba48() const {
  uint64_t lba = 0;
  for (unsigned k : {kRegLbaHigh, kRegLbaMid, kRegLbaLow}) lba = lba << 8 | previous[k];
  for (unsigned k : {kRegLbaHigh, kRegLbaMid, kRegLbaLow}) lba = lba << 8 | current[k];
  return lba;
}

// Inverse of lba48(): the low three bytes go in first, and bits above 47 are dropped.
void SimAtaRegisters::setLba48(uint64_t lba) {
  for (unsigned k : {kRegLbaLow, kRegLbaMid, kRegLbaHigh}) {
    current[k] = uint8_t(lba);
    lba >>= 8;
  }
  for (unsigned k : {kRegLbaLow, kRegLbaMid, kRegLbaHigh}) {
    previous[k] = uint8_t(lba);
    lba >>= 8;
  }
}

Bytes SimAtaRegisters::interleaved() const {
  Bytes b(16);
  for (unsigned k = 0; k < 8; ++k) {
    b[2 * k] = current[k];
    b[2 * k + 1] = previous[k];
  }
  return b;
}

// Bytes past the sixteenth are ignored; registers a short input doesn't reach stay zero.
SimAtaRegisters SimAtaRegisters::fromInterleaved(std::span<const uint8_t> bytes) {
  SimAtaRegisters r;
  for (unsigned i = 0; i < bytes.size() && i < 16; ++i) (i % 2 ? r.previous : r.current)[i / 2] = bytes[i];
  return r;
}

}  // namespace QordexSim
