// The 512 bytes of IDENTIFY DEVICE data of a simulated SATA drive.
#pragma once

#include "sim/sim_identity.h"
#include "sim/sim_bytes.h"

namespace QordexSim {

// Builds the data (little-endian words) from the identity: texts in ATA byte
// order, capacity in words 60-61 and 100-103, sector sizes in words 106 and
// 117-118, the world wide name in words 108-111 and the checksum in word 255.
Bytes simBuildIdentify(const SimIdentity& identity);

}  // namespace QordexSim
