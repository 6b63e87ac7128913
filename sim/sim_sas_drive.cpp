// The SAS drive's command and VPD page tables.
#include "sim/sim_sas_drive.h"

#include "sim/sim_scsi_common.h"

namespace QordexSim {
namespace {

// Device Identification: the logical unit's NAA 5 name, the name of the
// target port the host is connected to (port A: the next name up) and its
// relative port number.
Bytes deviceIdentification(const SimDrive& drive) {
  uint64_t wwn = drive.identity().wwn();
  Bytes payload;
  auto add = [&](const Bytes& d) { payload.insert(payload.end(), d.begin(), d.end()); };
  add(simDesignator(0x01, 0x03, simBigEndian(wwn, 8)));  // binary; logical unit, NAA
  add(simDesignator(0x61, 0x93, simBigEndian(wwn + 1, 8)));  // SAS, binary; PIV, target port, NAA
  add(simDesignator(0x61, 0x94, simBigEndian(1, 4)));        // SAS, binary; PIV, target port, relative port
  return simVpdPage(0x83, payload);
}

Bytes unitSerialNumber(const SimDrive& drive) { return simVpdSerialNumber(drive.identity().serial); }

constexpr SimVpdRow kVpdPages[] = {
    {0x80, unitSerialNumber},
    {0x83, deviceIdentification},
};

constexpr SimScsiRow kCommands[] = {
    {0x00, -1, simTestUnitReady},
    {0x03, -1, simRequestSense},
    {0x12, -1, simInquiry},
    {0x25, -1, simReadCapacity10},
    {0x9E, 0x10, simReadCapacity16},
};

}  // namespace

std::span<const SimVpdRow> SimSasDrive::vpdTable() const { return kVpdPages; }
std::span<const SimScsiRow> SimSasDrive::scsiTable() const { return kCommands; }

}  // namespace QordexSim
