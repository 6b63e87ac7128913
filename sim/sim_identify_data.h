// The 512 bytes of IDENTIFY DEVICE data of a simulated SATA drive.
#pragma once

#include "sim/sim_identity.h"
#include "sim/sim_bytes.h"

namespace QordexSim {

// Builds the data (little-endian words) from the identity: texts in ATA byte
// order, capacity in words 60-61 and 100-103, sector sizes in words 106 and
// 117-118, the world wide name in words 108-111 and the checksum in word 255.
Bytes simBuildIdentify(const SimIdentity& identity);
// The integrity byte ACS uses in IDENTIFY, SMART and DCO data: with
// signature A5h in byte 510, and a last byte that makes all bytes sum to
// zero.
void simSeal(std::span<uint8_t> sector, bool signature);
// Replaces word (0-254) of the data and makes the integrity word fit again.
void simSetIdentifyWord(Bytes& identify, unsigned word, uint16_t value);

}  // namespace QordexSim
