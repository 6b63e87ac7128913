// The CSMI requests a simulated storage port answers, one handler per
// control code, each checked against its signature and its buffer.
#include "sim/sim_csmi_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "osl/host/csmi_ioctl.h"
#include "sim/sim_sata_drive.h"

namespace QordexSim {
namespace {

using namespace QorWin;

// The SAS address of port n: a made-up NAA 5 name, one per port.
constexpr uint64_t kPortAddressBase = 0x5000000000AB0000ull;

// What one handler works on. The buffer is a view of the private copy made by simCsmiPortIoctl, so
// handlers edit the request in place and the caller's output changes only once the whole call has
// succeeded.
struct PortRequest {
  const SimCsmiPortSpec& port;
  size_t index;
  std::span<const SimPhyDrive> drives;
  std::span<uint8_t> buffer;  // the whole request, header first
  uint32_t osError = 0;       // nonzero: the I/O control call itself fails
};

// Copies the record out, because a byte buffer need not be aligned for T. There is no bounds
// check: the sizes in kRequests, or a check in the caller, must already guarantee the bytes.
template <class T>
T readAt(std::span<const uint8_t> buf, size_t offset = 0) {
  T record;
  std::memcpy(&record, buf.data() + offset, sizeof record);
  return record;
}

template <class T>
void writeAt(std::span<uint8_t> buf, const T& record, size_t offset = 0) {
  std::memcpy(buf.data() + offset, &record, sizeof record);
}

std::array<uint8_t, 8> bigEndian(uint64_t v) {
  std::array<uint8_t, 8> b{};
  for (unsigned i = 8; i-- > 0; v >>= 8) b[i] = uint8_t(v);
  return b;
}

// Fills the whole field. A text of N characters or more leaves no room for padding, so the field
// then has no terminator.
template <size_t N>
void putText(uint8_t (&field)[N], const std::string& text, char pad) {
  for (size_t i = 0; i < N; ++i) field[i] = i < text.size() ? uint8_t(text[i]) : uint8_t(pad);
}

// Null means an empty phy. If two drives claim the same phy, the first in the list wins.
const SimPhyDrive* driveOnPhy(const PortRequest& r, unsigned phy) {
  for (const SimPhyDrive& d : r.drives)
    if (d.phy == phy) return &d;
  return nullptr;
}

// Reads the whole record but clears only Information, so the header in front of it goes back
// unchanged.
uint32_t driverInfo(PortRequest& r) {
  auto info = readAt<CSMI_SAS_DRIVER_INFO_BUFFER>(r.buffer);
  std::memset(&info.Information, 0, sizeof info.Information);
  putText(info.Information.szName, "qordexsim", '\0');
  putText(info.Information.szDescription, "Simulated CSMI storage port", '\0');
  info.Information.usMajorRevision = 1;
  info.Information.usCSMIMajorRevision = 0;
  info.Information.usCSMIMinorRevision = 82;
  writeAt(r.buffer, info);
  return CSMI_SAS_STATUS_SUCCESS;
}

uint32_t phyInfo(PortRequest& r) {
  auto info = readAt<CSMI_SAS_PHY_INFO_BUFFER>(r.buffer);
  std::memset(&info.Information, 0, sizeof info.Information);
  info.Information.bNumberOfPhys = uint8_t(r.port.phys);
  // Each port takes a block of 256 addresses: index 2 gives 0x5000000000AB0200. The low byte is
  // left free for the names of attached SATA drives.
  const auto portAddress = bigEndian(kPortAddressBase + (uint64_t(r.index) << 8));
  // port.phys must not exceed the length of the Phy array.
  for (unsigned i = 0; i < r.port.phys; ++i) {
    CSMI_SAS_PHY_ENTITY& phy = info.Information.Phy[i];
    phy.Identify.bDeviceType = CSMI_SAS_END_DEVICE;
    phy.Identify.bInitiatorPortProtocol = CSMI_SAS_PROTOCOL_SSP | CSMI_SAS_PROTOCOL_STP | CSMI_SAS_PROTOCOL_SMP;
    std::copy(portAddress.begin(), portAddress.end(), phy.Identify.bSASAddress);
    phy.Identify.bPhyIdentifier = uint8_t(i);
    phy.bPortIdentifier = uint8_t(i);
    const SimPhyDrive* d = driveOnPhy(r, i);
    // An empty phy still describes its own side in Identify; just the attached side says that
    // nothing is there.
    if (d == nullptr) {
      phy.Attached.bDeviceType = CSMI_SAS_NO_DEVICE_ATTACHED;
      continue;
    }
    phy.Attached.bDeviceType = CSMI_SAS_END_DEVICE;
    phy.Attached.bTargetPortProtocol =
        d->drive->kind() == SimDriveKind::Sata ? CSMI_SAS_PROTOCOL_SATA : CSMI_SAS_PROTOCOL_SSP;
    const auto address = simCsmiAttachedAddress(r.index, *d);
    std::copy(address.begin(), address.end(), phy.Attached.bSASAddress);
  }
  writeAt(r.buffer, info);
  return CSMI_SAS_STATUS_SUCCESS;
}

uint32_t raidInfo(PortRequest& r) {
  if (!r.port.raid) return CSMI_SAS_STATUS_BAD_CNTL_CODE;
  auto info = readAt<CSMI_SAS_RAID_INFO_BUFFER>(r.buffer);
  std::memset(&info.Information, 0, sizeof info.Information);
  info.Information.uNumRaidSets = uint32_t(r.port.raidSets.size());
  // The maximum starts at zero from the memset above, so a port without sets reports zero drives
  // per set.
  for (const auto& set : r.port.raidSets)
    info.Information.uMaxDrivesPerSet = std::max(info.Information.uMaxDrivesPerSet, uint32_t(set.size()));
  writeAt(r.buffer, info);
  return CSMI_SAS_STATUS_SUCCESS;
}

// The set's drives, as many as the caller made room for; bDriveCount tells
// how many the set holds.
uint32_t raidConfig(PortRequest& r) {
  if (!r.port.raid) return CSMI_SAS_STATUS_BAD_CNTL_CODE;
  constexpr size_t kDrives = offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration.Drives);
  const size_t setOffset = offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration.uRaidSetIndex);
  const uint32_t set = readAt<uint32_t>(r.buffer, setOffset);
  if (set >= r.port.raidSets.size()) return CSMI_SAS_RAID_SET_OUT_OF_RANGE;
  const std::vector<SimRaidMember>& members = r.port.raidSets[set];
  // Clears everything behind the set index, so the index is echoed to the caller and drive slots
  // that stay unused read as zero.
  std::fill(r.buffer.begin() + setOffset + sizeof set, r.buffer.end(), 0);
  r.buffer[offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration.bDriveCount)] = uint8_t(members.size());
  // The minimum in kRequests is kDrives, so the subtraction cannot wrap. A caller that sends just
  // the fixed part has room 0 and learns the drive count alone; with 4 members and room for 2, two
  // are written and bDriveCount still says 4.
  const size_t room = (r.buffer.size() - kDrives) / sizeof(CSMI_SAS_RAID_DRIVES);
  for (size_t j = 0; j < members.size() && j < room; ++j) {
    CSMI_SAS_RAID_DRIVES d{};
    putText(d.bModel, members[j].model, ' ');
    putText(d.bFirmware, members[j].firmware, ' ');
    putText(d.bSerialNumber, members[j].serial, ' ');
    std::copy(members[j].sasAddress.begin(), members[j].sasAddress.end(), d.bSASAddress);
    d.bDriveStatus = members[j].status;
    writeAt(r.buffer, d, kDrives + j * sizeof d);
  }
  return CSMI_SAS_STATUS_SUCCESS;
}

// Command FIS byte -> register (k, extension).
struct FisRegister {
  // The extension flag chooses the register set: false goes to the current registers, true to the
  // previous ones, which carry the high-order bytes of a 48-bit command.
  unsigned fis;
  unsigned reg;
  bool extension;
};
constexpr FisRegister kFisRegisters[] = {
    {2, kRegCommand, false}, {3, kRegFeatures, false}, {4, kRegLbaLow, false}, {5, kRegLbaMid, false},
    {6, kRegLbaHigh, false}, {7, kRegDevice, false},   {8, kRegLbaLow, true},  {9, kRegLbaMid, true},
    {10, kRegLbaHigh, true}, {11, kRegFeatures, true}, {12, kRegCount, false}, {13, kRegCount, true},
};
constexpr uint8_t kFisHostToDevice = 0x27;
constexpr uint8_t kFisCommand = 0x80;

// Runs one ATA command on the SATA drive behind a phy. Just the fixed part is copied into a local
// record, because the data that follows it has a variable length and is used where it lies.
uint32_t stpPassThrough(PortRequest& r) {
  constexpr size_t kData = offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer);
  CSMI_SAS_STP_PASSTHRU_BUFFER request{};
  std::memcpy(&request, r.buffer.data(), kData);
  const CSMI_SAS_STP_PASSTHRU& p = request.Parameters;
  // The buffer holds at least kData bytes by the minimum in kRequests, so the difference cannot
  // wrap.
  if (p.uDataLength > r.buffer.size() - kData) return CSMI_SAS_STATUS_INVALID_PARAMETER;
  if (p.bPhyIdentifier >= r.port.phys) return CSMI_SAS_PHY_DOES_NOT_EXIST;
  const SimPhyDrive* d = driveOnPhy(r, p.bPhyIdentifier);
  if (d == nullptr || d->drive->kind() != SimDriveKind::Sata) return CSMI_SAS_NO_SATA_DEVICE;
  const auto address = simCsmiAttachedAddress(r.index, *d);
  // The phy alone is not enough: the caller must also name the address that phyInfo reported for
  // this drive.
  if (!std::equal(address.begin(), address.end(), p.bDestinationSASAddress))
    return CSMI_SAS_STATUS_INVALID_PARAMETER;
  // The top bit of byte 1 marks a FIS that carries a command rather than a device control update.
  if (p.bCommandFIS[0] != kFisHostToDevice || (p.bCommandFIS[1] & kFisCommand) == 0)
    return CSMI_SAS_STATUS_INVALID_PARAMETER;

  SimAtaCommand cmd;
  for (const FisRegister& f : kFisRegisters)
    (f.extension ? cmd.regs.previous : cmd.regs.current)[f.reg] = p.bCommandFIS[f.fis];
  cmd.ext48 = true;  // a FIS carries every register
  // Without data or without a direction flag the command stays a non-data one. If both flags are
  // set, read wins.
  if (p.uDataLength != 0 && (p.uFlags & CSMI_SAS_STP_READ))
    cmd.dir = SimDataDir::In;
  else if (p.uDataLength != 0 && (p.uFlags & CSMI_SAS_STP_WRITE))
    cmd.dir = SimDataDir::Out;
  // The drive gets a view into the request itself, so data it reads lands in the reply without
  // another copy.
  if (cmd.dir != SimDataDir::None) cmd.data = r.buffer.subspan(kData, p.uDataLength);
  SimAtaOutcome out = d->drive->ata(cmd);
  // The status returned here never reaches the caller, since simCsmiPortIoctl fails the whole call
  // when osError is set.
  if (out.osError != 0) {
    r.osError = out.osError;
    return CSMI_SAS_STATUS_FAILED;
  }
  // Status still holds what the caller sent. Clearing it gives a port without statusFis its zeroed
  // FIS.
  std::memset(&request.Status, 0, sizeof request.Status);
  if (r.port.statusFis) {
    const Bytes fis = simRegisterFis(out.regs);
    std::copy_n(fis.begin(), sizeof request.Status.bStatusFIS, request.Status.bStatusFIS);
  }
  request.Status.uDataBytes = out.transferred;
  // Writes back Status alone; the parameters stay as sent and the data is already in place.
  writeAt(r.buffer, request.Status, offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, Status));
  return CSMI_SAS_STATUS_SUCCESS;
}

// The signature compare spans the whole header field, so the zero that ends a seven-letter
// signature must match too.
struct RequestRow {
  uint32_t code;
  char signature[9];
  size_t minimum;  // the smallest request the handler reads
  uint32_t (*handler)(PortRequest& r);
};
constexpr RequestRow kRequests[] = {
    {CC_CSMI_SAS_GET_DRIVER_INFO, "CSMIALL", sizeof(CSMI_SAS_DRIVER_INFO_BUFFER), driverInfo},
    {CC_CSMI_SAS_GET_RAID_INFO, "CSMIARY", sizeof(CSMI_SAS_RAID_INFO_BUFFER), raidInfo},
    {CC_CSMI_SAS_GET_RAID_CONFIG, "CSMIARY", offsetof(CSMI_SAS_RAID_CONFIG_BUFFER, Configuration.Drives),
     raidConfig},
    {CC_CSMI_SAS_GET_PHY_INFO, "CSMISAS", sizeof(CSMI_SAS_PHY_INFO_BUFFER), phyInfo},
    {CC_CSMI_SAS_STP_PASSTHRU, "CSMISAS", offsetof(CSMI_SAS_STP_PASSTHRU_BUFFER, bDataBuffer), stpPassThrough},
};

// The return code of a request whose header was readable.
uint32_t answer(PortRequest& r, const SRB_IO_CONTROL& header) {
  for (const RequestRow& row : kRequests) {
    if (row.code != header.ControlCode) continue;
    if (std::memcmp(header.Signature, row.signature, sizeof header.Signature) != 0 || r.buffer.size() < row.minimum)
      return CSMI_SAS_STATUS_INVALID_PARAMETER;
    return row.handler(r);
  }
  return CSMI_SAS_STATUS_BAD_CNTL_CODE;
}

}  // namespace

std::array<uint8_t, 8> simCsmiAttachedAddress(size_t index, const SimPhyDrive& drive) {
  // A SAS drive reports its world wide name; the port names a SATA drive
  // after its own address and the phy.
  if (drive.drive->kind() == SimDriveKind::Sas) return bigEndian(drive.drive->identity().wwn());
  // Port 1, phy 3 gives 0x5000000000AB0183. The added 0x80 keeps drive names apart from the port's
  // own address, which ends in 00.
  return bigEndian(kPortAddressBase + (uint64_t(index) << 8) + 0x80 + drive.phy);
}

// Failures come at two levels. A call that is malformed or that the drive cannot carry out returns
// false with osError set and no bytes returned; a CSMI refusal is a successful call whose reason
// stands in the header's ReturnCode.
bool simCsmiPortIoctl(const SimCsmiPortSpec& port, size_t index, std::span<const SimPhyDrive> drives, uint32_t code,
                      std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t* returned, uint32_t* osError) {
  *returned = 0;
  if (code != IOCTL_SCSI_MINIPORT || !port.csmi) {
    *osError = EINVAL;
    return false;
  }
  // The header says how long the request is; both buffers must hold it.
  if (in.size() < sizeof(SRB_IO_CONTROL)) {
    *osError = EINVAL;
    return false;
  }
  auto header = readAt<SRB_IO_CONTROL>(in);
  // Added as size_t, so that on a 64-bit build a Length near the 32-bit limit does not wrap to a
  // small size.
  const size_t size = size_t(header.HeaderLength) + header.Length;
  if (header.HeaderLength != sizeof header || size > in.size() || size > out.size()) {
    *osError = EINVAL;
    return false;
  }
  // Handlers work on a copy of exactly the announced size; input bytes beyond it are ignored.
  Bytes work(in.begin(), in.begin() + long(size));
  PortRequest request{port, index, drives, work};
  header.ReturnCode = answer(request, header);
  if (request.osError != 0) {
    *osError = request.osError;
    return false;
  }
  // The header must go in after the handler has run, because handlers write back whole records
  // with the old header, which would overwrite the return code.
  writeAt(std::span<uint8_t>(work), header);
  std::copy(work.begin(), work.end(), out.begin());
  *returned = uint32_t(size);
  return true;
}

}  // namespace QordexSim
