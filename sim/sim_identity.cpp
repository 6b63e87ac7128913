// Identity helpers of the simulated drives.
#include "sim/sim_identity.h"

#include "qordex_settings.h"

namespace QordexSim {

unsigned SimIdentity::logicalPerPhysicalExponent() const {
  // Counts the doublings that still fit: 512 in 4096 gives 3, 4096 in 4096 gives 0. A zero logical
  // size gives 0, and the cap of 15 fits word 106's four bits.
  unsigned e = 0;
  while (logicalSectorSize != 0 && (uint64_t(logicalSectorSize) << (e + 1)) <= physicalSectorSize && e < 15) ++e;
  return e;
}

uint32_t simMakerOui() { return uint32_t(QORDEX_MAKER_OUI) & 0xFFFFFF; }

uint64_t simUniqueIdFromSerial(const std::string& serial) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (unsigned char c : serial) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h & 0xFFFFFFFFFull;
}

}  // namespace QordexSim
