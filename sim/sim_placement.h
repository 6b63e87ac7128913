// Where a simulated drive sits on the host, as the OS storage stack reports
// it: the bus, the parent device, the adapter's transfer limits and the
// partitions on the disk. The drive itself does not know any of this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QordexSim {

// How the host reaches the drive.
enum class SimAttach {
  Sata,  // a SATA port: native ATA pass-through, no vendor text
  Ata,   // a parallel ATA port, the same way
  Sat,   // a SATA port whose driver shows the drive through SCSI translation
  Sas,   // a SAS adapter: SCSI pass-through (a SATA drive answers through SAT)
  Scsi,  // a SCSI adapter
  Usb,   // a USB bridge
  Nvme,  // an NVMe controller's SCSI translation
  Raid,  // an OS RAID port
};

enum class SimPartitionStyle { Raw, Mbr, Gpt };

// A phy of a CSMI storage port of the set.
struct SimPhyPlace {
  size_t port = 0;
  unsigned phy = 0;
};

struct SimPlacement {
  SimAttach attach = SimAttach::Sata;
  std::optional<uint32_t> deviceNumber;  // PHYSICALDRIVEn; none: the drive's place in the set
  std::string parentInstanceId;          // empty: the attach's default
  uint32_t maxTransfer = 0x20000;
  uint32_t physicalPages = 33;
  uint32_t alignmentMask = 1;
  SimPartitionStyle partitionStyle = SimPartitionStyle::Raw;
  std::vector<uint32_t> partitions;  // partition numbers in table order
  std::optional<SimPhyPlace> csmi;   // on a CSMI port's phy: no disk of the host
  // Whether the host starts the disk again by itself when one of its own
  // commands finds the unit stopped; none: as the drive's kind has it (an
  // ATA drive is woken by its next command, a SAS drive on a SAS adapter is
  // not restarted).
  std::optional<bool> hostRestarts;
};

// One attach as the OS shows it.
struct SimAttachRow {
  SimAttach attach;
  const char* name;             // in drive descriptions
  uint32_t osBusType;           // STORAGE_BUS_TYPE of the device descriptor
  bool portDriverTexts;         // the ATA port driver's texts, without vendor
  bool takesSasDrive;           // a SAS drive can sit there
  const char* parentPrefix;     // default parent instance id, the drive number follows
};

const SimAttachRow* simAttachByName(std::string_view name);
const SimAttachRow& simAttachRow(SimAttach attach);

// The parent instance id of drive number n.
std::string simParentInstanceId(const SimPlacement& placement, size_t n);

}  // namespace QordexSim
