// The virtual backend's answers to the Windows storage requests: device
// number, property queries, drive layout, and SCSI and ATA pass-through into
// the simulated drive.
#include "sim/sim_host_requests.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

#include "osl/host/host.h"
#include "osl/host/request_checks.h"
#include "osl/host/win_ioctl.h"
#include "sim/sim_scsi_common.h"

namespace QordexSim {
namespace {

using namespace QorWin;

// Reads a request record from wherever it sits in the caller's buffer.
template <class T>
bool readRecord(std::span<const uint8_t> buf, T* record) {
  if (buf.size() < sizeof(T)) return false;
  std::memcpy(record, buf.data(), sizeof(T));
  return true;
}

bool failWith(SimIoctl& r, uint32_t error) {
  r.osError = error;
  return false;
}

// Copies a reply into the caller's output buffer; a reply longer than the
// buffer is cut, as the storage driver does (the Size field tells the whole).
bool reply(SimIoctl& r, std::span<const uint8_t> bytes, size_t minimum) {
  if (r.out.size() < minimum) return failWith(r, EINVAL);
  size_t n = std::min(bytes.size(), r.out.size());
  std::copy_n(bytes.begin(), n, r.out.begin());
  r.returned = uint32_t(n);
  return true;
}

template <class T>
Bytes bytesOf(const T& record) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &record, sizeof(T));
  return b;
}

template <class T>
void store(Bytes& b, const T& record) {
  std::memcpy(b.data(), &record, sizeof(T));
}

bool deviceNumber(SimIoctl& r) {
  STORAGE_DEVICE_NUMBER n{};
  n.DeviceType = FILE_DEVICE_DISK;
  n.DeviceNumber = uint32_t(r.index);
  return reply(r, bytesOf(n), sizeof n);
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

uint32_t busTypeOf(const SimDrive& drive) { return simAttachRow(drive.attach()).osBusType; }

// Device descriptor: on an ATA port the port driver reports no vendor and
// the whole model number; anywhere else the texts are those of the standard
// INQUIRY data (vendor "ATA" for a SATA drive; an empty vendor is absent).
Bytes deviceDescriptor(const SimDrive& drive) {
  STORAGE_DEVICE_DESCRIPTOR d{};
  Bytes b(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) + 4);
  auto addText = [&b](const std::string& text) {
    uint32_t offset = uint32_t(b.size());
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return offset;
  };
  if (!simAttachRow(drive.attach()).portDriverTexts) {
    if (!drive.inquiryVendor().empty()) d.VendorIdOffset = addText(padded(drive.inquiryVendor(), 8));
    d.ProductIdOffset = addText(padded(drive.inquiryProduct(), 16));
    d.ProductRevisionOffset = addText(padded(drive.inquiryRevision(), 4));
  } else {
    d.ProductIdOffset = addText(trimmed(drive.identity().model));
    d.ProductRevisionOffset = addText(trimmed(drive.identity().firmware));
  }
  d.SerialNumberOffset = addText(drive.identity().serial);
  d.Version = sizeof d;
  d.Size = uint32_t(b.size());
  d.DeviceType = 0;  // direct access block device
  d.CommandQueueing = 1;
  d.BusType = busTypeOf(drive);
  store(b, d);
  return b;
}

Bytes adapterDescriptor(const SimDrive& drive) {
  const SimPlacement& p = drive.placement();
  STORAGE_ADAPTER_DESCRIPTOR a{};
  a.Version = sizeof a;
  a.Size = sizeof a;
  a.MaximumTransferLength = p.maxTransfer;
  a.MaximumPhysicalPages = p.physicalPages;
  a.AlignmentMask = p.alignmentMask;
  a.CommandQueueing = 1;
  a.AcceleratedTransfer = 1;
  a.BusType = uint8_t(busTypeOf(drive));
  a.BusMajorVersion = 2;
  return bytesOf(a);
}

// Device identifiers: the designators of the drive's Device Identification
// VPD page, as the storage driver reads them at start-up (not as commands
// the drive sees now).
Bytes deviceIds(const SimDrive& drive) {
  Bytes page;
  for (const SimVpdRow& row : drive.vpdTable())
    if (row.page == 0x83) page = row.build(drive);
  STORAGE_DEVICE_ID_DESCRIPTOR head{};
  Bytes b(offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers));
  size_t end = std::min<size_t>(page.size(), 4 + getBe(page, {2, 2}));
  for (size_t at = 4; at + 4 <= end;) {
    size_t length = page[at + 3];
    if (at + 4 + length > end) break;
    STORAGE_IDENTIFIER id{};
    id.CodeSet = page[at] & 0x0F;
    id.Type = page[at + 1] & 0x0F;
    id.Association = (page[at + 1] >> 4) & 0x03;
    id.IdentifierSize = uint16_t(length);
    size_t size = offsetof(STORAGE_IDENTIFIER, Identifier) + length;
    id.NextOffset = uint16_t((size + 3) & ~size_t(3));
    size_t start = b.size();
    b.resize(start + id.NextOffset);
    std::memcpy(b.data() + start, &id, offsetof(STORAGE_IDENTIFIER, Identifier));
    std::copy_n(page.begin() + at + 4, length, b.begin() + start + offsetof(STORAGE_IDENTIFIER, Identifier));
    ++head.NumberOfIdentifiers;
    at += 4 + length;
  }
  head.Version = sizeof head;
  head.Size = uint32_t(b.size());
  std::memcpy(b.data(), &head, offsetof(STORAGE_DEVICE_ID_DESCRIPTOR, Identifiers));
  return b;
}

Bytes seekPenalty(const SimDrive& drive) {
  DEVICE_SEEK_PENALTY_DESCRIPTOR s{};
  s.Version = sizeof s;
  s.Size = sizeof s;
  s.IncursSeekPenalty = drive.identity().rpm != 1;
  return bytesOf(s);
}

struct PropertyRow {
  uint32_t id;
  Bytes (*build)(const SimDrive& drive);
  size_t minimum;  // the smallest output buffer the driver accepts
};
constexpr PropertyRow kProperties[] = {
    {StorageDeviceProperty, deviceDescriptor, 8},
    {StorageAdapterProperty, adapterDescriptor, 8},
    {StorageDeviceIdProperty, deviceIds, 8},
    {StorageDeviceSeekPenaltyProperty, seekPenalty, sizeof(DEVICE_SEEK_PENALTY_DESCRIPTOR)},
};

bool queryProperty(SimIoctl& r) {
  // Property id and query type are all a query needs.
  STORAGE_PROPERTY_QUERY q{};
  if (r.in.size() < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters)) return failWith(r, EINVAL);
  std::memcpy(&q, r.in.data(), offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
  for (const PropertyRow& row : kProperties) {
    if (row.id != q.PropertyId) continue;
    if (q.QueryType == PropertyExistsQuery) return true;
    if (q.QueryType != PropertyStandardQuery) return failWith(r, EINVAL);
    return reply(r, row.build(r.drive), row.minimum);
  }
  return failWith(r, EOPNOTSUPP);
}

// The partitions of the description, as many as the caller's buffer holds.
bool driveLayout(SimIoctl& r) {
  constexpr size_t kHead = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
  constexpr uint32_t kStyles[] = {PARTITION_STYLE_RAW, PARTITION_STYLE_MBR, PARTITION_STYLE_GPT};
  const SimPlacement& p = r.drive.placement();
  if (r.out.size() < kHead) return failWith(r, EINVAL);
  size_t count = std::min(p.partitions.size(), (r.out.size() - kHead) / sizeof(PARTITION_INFORMATION_EX));
  DRIVE_LAYOUT_INFORMATION_EX layout{};
  layout.PartitionStyle = kStyles[size_t(p.partitionStyle)];
  layout.PartitionCount = uint32_t(count);
  Bytes b(kHead + count * sizeof(PARTITION_INFORMATION_EX));
  std::memcpy(b.data(), &layout, kHead);
  for (size_t i = 0; i < count; ++i) {
    PARTITION_INFORMATION_EX entry{};
    entry.PartitionStyle = layout.PartitionStyle;
    entry.PartitionNumber = p.partitions[i];
    std::memcpy(b.data() + kHead + i * sizeof entry, &entry, sizeof entry);
  }
  return reply(r, b, kHead);
}

bool updateProperties(SimIoctl&) { return true; }

SimDataDir scsiDirection(uint8_t dataIn, uint32_t length) {
  if (length == 0 || dataIn == SCSI_IOCTL_DATA_UNSPECIFIED) return SimDataDir::None;
  return dataIn == SCSI_IOCTL_DATA_IN ? SimDataDir::In : SimDataDir::Out;
}

// Both SCSI pass-through forms share the header; they differ in where the
// data sits: inside the request (buffered) or in the caller's buffer (direct).
template <class Request>
bool scsiPassThrough(SimIoctl& r) {
  Request req{};
  if (!readRecord(r.in, &req) || req.Length != sizeof(Request) || r.out.size() < sizeof(Request))
    return failWith(r, EINVAL);
  // The request travels both ways: work on a copy of it, as large as the
  // larger of the two buffers.
  Bytes work(std::max(r.in.size(), r.out.size()));
  std::copy(r.in.begin(), r.in.end(), work.begin());
  uint32_t length = req.DataTransferLength;
  if (!scsi_request_fits(req, work.size())) return failWith(r, EINVAL);
  std::span<uint8_t> data;
  if constexpr (std::is_same_v<Request, SCSI_PASS_THROUGH>) {
    if (length != 0) data = std::span<uint8_t>(work).subspan(req.DataBufferOffset, length);
  } else {
    if (length != 0 && req.DataBuffer == nullptr) return failWith(r, EINVAL);
    if (length != 0) data = std::span<uint8_t>(static_cast<uint8_t*>(req.DataBuffer), length);
  }
  SimScsiCommand cmd;
  cmd.cdb = std::span<const uint8_t>(req.Cdb, req.CdbLength);
  cmd.dir = scsiDirection(req.DataIn, length);
  cmd.data = cmd.dir == SimDataDir::None ? std::span<uint8_t>() : data;
  SimScsiOutcome out = r.drive.scsi(cmd);
  if (out.osError != 0) return failWith(r, out.osError);

  req.ScsiStatus = out.status;
  req.PathId = 0;
  req.TargetId = uint8_t(r.index);
  req.Lun = 0;
  size_t sense = std::min<size_t>(out.sense.size(), req.SenseInfoLength);
  std::copy_n(out.sense.begin(), sense, work.begin() + req.SenseInfoOffset);
  req.SenseInfoLength = uint8_t(sense);
  if (cmd.dir != SimDataDir::None) req.DataTransferLength = out.transferred;
  std::memcpy(work.data(), &req, sizeof req);
  std::copy_n(work.begin(), r.out.size(), r.out.begin());
  r.returned = uint32_t(r.out.size());
  return true;
}

bool scsiBuffered(SimIoctl& r) { return scsiPassThrough<SCSI_PASS_THROUGH>(r); }
bool scsiDirect(SimIoctl& r) { return scsiPassThrough<SCSI_PASS_THROUGH_DIRECT>(r); }

bool ataPassThrough(SimIoctl& r) {
  ATA_PASS_THROUGH_DIRECT req{};
  if (!readRecord(r.in, &req) || req.Length != sizeof req || r.out.size() < sizeof req) return failWith(r, EINVAL);
  uint32_t length = req.DataTransferLength;
  if (length != 0 && req.DataBuffer == nullptr) return failWith(r, EINVAL);
  SimAtaCommand cmd;
  std::copy_n(req.CurrentTaskFile, 8, cmd.regs.current.begin());
  std::copy_n(req.PreviousTaskFile, 8, cmd.regs.previous.begin());
  cmd.ext48 = (req.AtaFlags & ATA_FLAGS_48BIT_COMMAND) != 0;
  if (length != 0 && (req.AtaFlags & ATA_FLAGS_DATA_IN))
    cmd.dir = SimDataDir::In;
  else if (length != 0 && (req.AtaFlags & ATA_FLAGS_DATA_OUT))
    cmd.dir = SimDataDir::Out;
  if (cmd.dir != SimDataDir::None) cmd.data = std::span<uint8_t>(static_cast<uint8_t*>(req.DataBuffer), length);
  SimAtaOutcome out = r.drive.ata(cmd);
  if (out.osError != 0) return failWith(r, out.osError);
  // A status without registers: the request fails and carries it back, as
  // the Linux backend hands on what its translator answered.
  if (out.scsiStatus != 0) {
    req.ReservedAsUchar = out.scsiStatus;
    reply(r, bytesOf(req), sizeof req);
    return failWith(r, QorHost::kAtaTargetStatus);
  }
  // The request returns registers, and these are lost: the same answer the
  // Linux backend gives when a translator drops them.
  if (out.registersDropped) return failWith(r, QorHost::kAtaRegistersMissing);
  std::copy_n(out.regs.current.begin(), 8, req.CurrentTaskFile);
  std::copy_n(out.regs.previous.begin(), 8, req.PreviousTaskFile);
  req.PathId = 0;
  req.TargetId = uint8_t(r.index);
  req.Lun = 0;
  if (cmd.dir != SimDataDir::None) req.DataTransferLength = out.transferred;
  return reply(r, bytesOf(req), sizeof req);
}

constexpr SimIoctlRow kIoctls[] = {
    {IOCTL_STORAGE_GET_DEVICE_NUMBER, deviceNumber},
    {IOCTL_STORAGE_QUERY_PROPERTY, queryProperty},
    {IOCTL_DISK_GET_DRIVE_LAYOUT_EX, driveLayout},
    {IOCTL_DISK_UPDATE_PROPERTIES, updateProperties},
    {IOCTL_SCSI_PASS_THROUGH, scsiBuffered},
    {IOCTL_SCSI_PASS_THROUGH_DIRECT, scsiDirect},
    {IOCTL_ATA_PASS_THROUGH_DIRECT, ataPassThrough},
};

}  // namespace

std::span<const SimIoctlRow> simIoctlTable() { return kIoctls; }

}  // namespace QordexSim
