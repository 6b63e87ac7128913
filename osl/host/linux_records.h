// The storage-query answers of the Linux host backend, as the request
// records of osl/host/win_ioctl.h, built from what sysfs tells about a disk.
#pragma once

#include <cstdint>
#include <vector>

#include "osl/host/linux_sysfs.h"

namespace osl_linux {

// STORAGE_DEVICE_DESCRIPTOR with its texts (vendor, product, revision and,
// when known, serial number) after the record.
std::vector<uint8_t> device_descriptor(const SysfsDisk& disk);
// STORAGE_ADAPTER_DESCRIPTOR from the queue limits.
std::vector<uint8_t> adapter_descriptor(const SysfsQueueLimits& limits, uint8_t bus_type);
// STORAGE_DEVICE_ID_DESCRIPTOR with one STORAGE_IDENTIFIER per designator.
std::vector<uint8_t> device_id_descriptor(const std::vector<SysfsDesignator>& designators);
// DEVICE_SEEK_PENALTY_DESCRIPTOR: rotating disks incur a seek penalty.
std::vector<uint8_t> seek_penalty_descriptor(bool rotational);
// DRIVE_LAYOUT_INFORMATION_EX holding as many of the partitions as fit in
// size bytes (MBR style; RAW when there are none). Empty when size cannot
// hold the record's head.
std::vector<uint8_t> drive_layout(const std::vector<SysfsPartition>& partitions, uint32_t size);

}  // namespace osl_linux
