// SCSI commands that SAS drives and the SCSI-to-ATA translation front answer
// alike (SPC/SBC): TEST UNIT READY, REQUEST SENSE, INQUIRY with the VPD
// pages of the drive's table, READ CAPACITY(10) and (16).
#pragma once

#include "sim/sim_drive.h"

namespace QordexSim {

// The transfer length of READ(16) and WRITE(16) and the verification
// length of VERIFY(16), in blocks: the same bytes of each CDB.
constexpr SimField kBlocks16{10, 4};

SimScsiOutcome simTestUnitReady(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simRequestSense(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simInquiry(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simReadCapacity10(SimDrive& drive, const SimScsiCommand& cmd);
SimScsiOutcome simReadCapacity16(SimDrive& drive, const SimScsiCommand& cmd);

// VPD pages built from the drive's identity.
Bytes simVpdSerialNumber(std::string_view serial);
// A designation descriptor of the Device Identification page.
Bytes simDesignator(uint8_t protocolAndCodeSet, uint8_t pivAssociationType, std::span<const uint8_t> designator);
// The VPD page header over a payload.
Bytes simVpdPage(uint8_t page, std::span<const uint8_t> payload);
Bytes simBigEndian(uint64_t value, unsigned length);

}  // namespace QordexSim
