// Building the storage-query records of the Linux host backend.
#include "osl/host/linux_records.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "osl/host/win_ioctl.h"

namespace osl_linux {

namespace {

template <typename Record>
void put(std::vector<uint8_t>& out, size_t offset, const Record& record) {
  if (out.size() < offset + sizeof record) out.resize(offset + sizeof record);
  std::memcpy(out.data() + offset, &record, sizeof record);
}

// Appends a NUL-terminated text and returns its offset.
uint32_t append_text(std::vector<uint8_t>& out, const std::string& text) {
  uint32_t offset = uint32_t(out.size());
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  return offset;
}

// Each identifier starts on a 4-byte boundary, as the record's fields need.
constexpr size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

}  // namespace

std::vector<uint8_t> device_descriptor(const SysfsDisk& disk) {
  QorWin::STORAGE_DEVICE_DESCRIPTOR d{};
  std::vector<uint8_t> out(sizeof d);
  d.Version = sizeof d;
  d.DeviceType = disk.peripheral_type;
  d.RemovableMedia = disk.removable ? 1 : 0;
  d.BusType = disk.bus_type;
  // libata names every disk on a SATA port "ATA"; a native SATA port has no
  // vendor of its own, so the record carries none and the drive is taken
  // for what it is: an ATA drive on a SATA port, reached with ATA commands
  // rather than through libata's SCSI translation (which lacks pages such as
  // Informational Exceptions). Behind a SAS HBA or a USB bridge the vendor
  // stays: there the translation layer is the drive's real front.
  d.VendorIdOffset = disk.bus_type == kStorageBusSata ? 0 : append_text(out, disk.vendor);
  d.ProductIdOffset = append_text(out, disk.model);
  d.ProductRevisionOffset = append_text(out, disk.revision);
  d.SerialNumberOffset = disk.serial ? append_text(out, *disk.serial) : 0;
  d.Size = uint32_t(out.size());
  put(out, 0, d);
  return out;
}

std::vector<uint8_t> adapter_descriptor(const SysfsQueueLimits& limits, uint8_t bus_type) {
  QorWin::STORAGE_ADAPTER_DESCRIPTOR a{};
  a.Version = a.Size = sizeof a;
  a.MaximumTransferLength = limits.max_transfer_bytes;
  a.MaximumPhysicalPages = limits.max_segments;
  a.BusType = bus_type;
  std::vector<uint8_t> out;
  put(out, 0, a);
  return out;
}

std::vector<uint8_t> device_id_descriptor(const std::vector<SysfsDesignator>& designators) {
  QorWin::STORAGE_DEVICE_ID_DESCRIPTOR d{};
  std::vector<uint8_t> out(offsetof(QorWin::STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers));
  for (const SysfsDesignator& designator : designators) {
    constexpr size_t kHead = offsetof(QorWin::STORAGE_IDENTIFIER, Identifier);
    QorWin::STORAGE_IDENTIFIER id{};
    id.CodeSet = designator.code_set;
    id.Type = designator.type;
    id.Association = designator.association;
    id.IdentifierSize = uint16_t(designator.identifier.size());
    id.NextOffset = uint16_t(align4(kHead + designator.identifier.size()));
    size_t at = out.size();
    out.resize(at + id.NextOffset);
    std::memcpy(out.data() + at, &id, kHead);
    std::memcpy(out.data() + at + kHead, designator.identifier.data(), designator.identifier.size());
    ++d.NumberOfIdentifiers;
  }
  d.Version = sizeof d;
  d.Size = uint32_t(out.size());
  std::memcpy(out.data(), &d, offsetof(QorWin::STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers));
  return out;
}

std::vector<uint8_t> seek_penalty_descriptor(bool rotational) {
  QorWin::DEVICE_SEEK_PENALTY_DESCRIPTOR s{};
  s.Version = s.Size = sizeof s;
  s.IncursSeekPenalty = rotational ? 1 : 0;
  std::vector<uint8_t> out;
  put(out, 0, s);
  return out;
}

std::vector<uint8_t> drive_layout(const std::vector<SysfsPartition>& partitions, uint32_t size) {
  constexpr size_t kHead = offsetof(QorWin::DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  constexpr size_t kEntry = sizeof(QorWin::PARTITION_INFORMATION_EX);
  constexpr uint64_t kSector = 512;
  if (size < kHead) return {};
  size_t count = std::min(partitions.size(), (size - kHead) / kEntry);
  std::vector<uint8_t> out(kHead + count * kEntry);
  QorWin::DRIVE_LAYOUT_INFORMATION_EX layout{};
  layout.PartitionStyle = partitions.empty() ? QorWin::PARTITION_STYLE_RAW : QorWin::PARTITION_STYLE_MBR;
  layout.PartitionCount = uint32_t(count);
  std::memcpy(out.data(), &layout, kHead);
  for (size_t i = 0; i < count; ++i) {
    QorWin::PARTITION_INFORMATION_EX entry{};
    entry.PartitionStyle = QorWin::PARTITION_STYLE_MBR;
    entry.StartingOffset = int64_t(partitions[i].start * kSector);
    entry.PartitionLength = int64_t(partitions[i].length * kSector);
    entry.PartitionNumber = partitions[i].number;
    entry.Mbr.RecognizedPartition = 1;
    put(out, kHead + i * kEntry, entry);
  }
  return out;
}

}  // namespace osl_linux
