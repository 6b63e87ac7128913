// Who a simulated drive is: the texts, the capacity and the names it reports.
#pragma once

#include <cstdint>
#include <string>

namespace QordexSim {

enum class SimDriveKind { Sata, Sas };

// The rotation rate a solid-state drive reports.
inline constexpr uint16_t kSolidStateRpm = 1;

struct SimIdentity {
  std::string vendor;    // SCSI vendor identification of a SAS drive
  std::string model;     // ATA model number, or SCSI product identification
  std::string serial;
  std::string firmware;  // ATA firmware revision, or SCSI product revision
  uint64_t lbaCount = 0;
  uint32_t logicalSectorSize = 512;
  uint32_t physicalSectorSize = 4096;
  uint32_t oui = 0;       // IEEE company id of the world wide name
  uint64_t uniqueId = 0;  // 36-bit vendor-specific part of the world wide name
  uint16_t rpm = 7200;    // kSolidStateRpm: solid state
  std::string partNumber;  // customer part number of a SAS drive (its page DCh)
  std::string partNumberRevision;
  uint8_t spt = 0;                   // SPT field of a SAS drive's Extended INQUIRY Data page
  bool extInquiryVendorBit = false;  // the maker's bit in byte 56 of that page

  // The NAA 5 world wide name: NAA, OUI, vendor-specific identifier.
  uint64_t wwn() const { return uint64_t(5) << 60 | uint64_t(oui & 0xFFFFFF) << 36 | (uniqueId & 0xFFFFFFFFFull); }
  // log2 of logical blocks per physical block.
  unsigned logicalPerPhysicalExponent() const;
};

// The maker's OUI, from the build settings.
uint32_t simMakerOui();

// A 36-bit identifier derived from a serial number, so that drives described
// only by their serials still get distinct world wide names.
uint64_t simUniqueIdFromSerial(const std::string& serial);

}  // namespace QordexSim
