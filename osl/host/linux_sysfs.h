// The disks of a Linux host as sysfs shows them: the SCSI disks (sd*) under
// <root>/block with the identity, limits, identifiers and partitions that the
// storage queries of the host layer answer from. The sysfs root is a
// parameter so that tests read a tree they built themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace osl_linux {

// Storage bus types as the storage model reports them.
constexpr uint8_t kStorageBusScsi = 1;
constexpr uint8_t kStorageBusUsb = 7;
constexpr uint8_t kStorageBusSas = 10;
constexpr uint8_t kStorageBusSata = 11;

struct SysfsDisk {
  std::string name;      // "sda"
  unsigned number = 0;   // device number, from the name (sysfs_disk_number)
  uint8_t host = 0, channel = 0, target = 0, lun = 0;  // SCSI address h:c:t:l
  uint8_t peripheral_type = 0;
  bool removable = false;
  std::string vendor;    // INQUIRY texts as the kernel keeps them (blank-padded)
  std::string model;
  std::string revision;
  std::optional<std::string> serial;  // unit serial number (VPD page 80h)
  uint8_t bus_type = kStorageBusScsi;
  std::string parent_instance_id;     // "USB\VID_xxxx&PID_xxxx\serial" for USB disks
};

struct SysfsQueueLimits {
  uint32_t max_transfer_bytes = 0;  // queue/max_sectors_kb
  uint32_t max_segments = 0;        // queue/max_segments
};

// One designation descriptor of VPD page 83h.
struct SysfsDesignator {
  uint8_t code_set = 0;
  uint8_t type = 0;
  uint8_t association = 0;
  std::vector<uint8_t> identifier;
};

struct SysfsPartition {
  unsigned number = 0;
  uint64_t start = 0;   // in 512-byte sectors
  uint64_t length = 0;  // in 512-byte sectors
};

// The device number of a SCSI disk, from its kernel name: sda 0, sdb 1, ...,
// sdz 25, sdaa 26, ... A number keeps naming the same disk when another disk
// goes away, as a Windows device number does. name must be an sd name.
unsigned sysfs_disk_number(const std::string& name);

// The SCSI disks in kernel order (sda, sdb, ..., sdz, sdaa, ...), that is by
// device number. Disks whose SCSI device cannot be read are left out.
std::vector<SysfsDisk> sysfs_list_disks(const std::filesystem::path& root);

// Queries for one disk by name; nullopt when sysfs does not answer.
std::optional<SysfsQueueLimits> sysfs_queue_limits(const std::filesystem::path& root, const std::string& disk);
std::optional<bool> sysfs_rotational(const std::filesystem::path& root, const std::string& disk);
// Whether the kernel's SCSI disk driver starts the disk again when one of
// its commands finds the unit stopped: the allow_restart attribute of the
// disk's scsi_disk (<root>/class/scsi_disk/<h:c:t:l>). libata, USB storage
// and some RAID drivers set it; a plain SAS or SCSI adapter leaves it 0.
std::optional<bool> sysfs_allow_restart(const std::filesystem::path& root, const std::string& disk);
std::optional<std::vector<SysfsDesignator>> sysfs_designators(const std::filesystem::path& root, const std::string& disk);
std::vector<SysfsPartition> sysfs_partitions(const std::filesystem::path& root, const std::string& disk);

// Parsers of the VPD pages as sysfs hands them out (whole page, header
// included). Malformed pages give nullopt; a descriptor that runs past the
// page ends the list.
std::optional<std::string> vpd_unit_serial(const std::string& page);
std::optional<std::vector<SysfsDesignator>> vpd_designators(const std::string& page);

}  // namespace osl_linux
