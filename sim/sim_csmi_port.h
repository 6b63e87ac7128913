// A simulated CSMI storage port: a controller whose driver hides the drives
// on its phys from the disk list and answers CSMI requests over the SCSI
// miniport I/O control: driver information, phy information, RAID
// information and configuration (an Intel RST port's NVMe members), and STP
// pass-through into a SATA drive on a phy.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_drive.h"

namespace QordexSim {

// A member of a RAID set. The port only reports it: NVMe drives are not
// simulated.
struct SimRaidMember {
  std::string model;
  std::string firmware;
  std::string serial;
  std::array<uint8_t, 8> sasAddress{};  // an Intel RST port puts the target in byte 3
  uint8_t status = 0;                   // bDriveStatus: 0 OK
};

struct SimCsmiPortSpec {
  bool csmi = true;  // false: a storage port of another kind, deaf to CSMI
  unsigned phys = 8;
  bool raid = false;  // answers the RAID requests
  bool statusFis = true;  // false: STP pass-through returns a zeroed status FIS
  std::vector<std::vector<SimRaidMember>> raidSets;
};

constexpr unsigned kSimCsmiMaxPhys = 32;

// A drive on one of the port's phys.
struct SimPhyDrive {
  SimDrive* drive;
  unsigned phy;
};

// Answers one I/O control call on storage port `index`. Only
// IOCTL_SCSI_MINIPORT carrying CSMI is known, and only to a CSMI port; the
// request travels in `in` and comes back in `out`.
bool simCsmiPortIoctl(const SimCsmiPortSpec& port, size_t index, std::span<const SimPhyDrive> drives, uint32_t code,
                      std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* returned, uint32_t* osError);

// The SAS address a port reports for the drive on a phy (big-endian bytes).
std::array<uint8_t, 8> simCsmiAttachedAddress(size_t index, const SimPhyDrive& drive);

}  // namespace QordexSim
