// REPORT SUPPORTED OPERATION CODES, READ BUFFER (10) and (16) and SECURITY
// PROTOCOL IN of the SAS drive.
#include <algorithm>

#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_tper.h"

namespace QordexSim {
namespace {

SimScsiOutcome invalidField(SimDrive& drive) { return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb); }

// REPORT SUPPORTED OPERATION CODES: CDB, command descriptor (all
// commands), one-command header, command timeouts descriptor.
constexpr SimBits kRsocRctd{2, 7, 1};
constexpr SimBits kRsocOptions{2, 0, 3};
constexpr SimField kRsocOpcode{3, 1};
constexpr SimField kRsocAction{4, 2};
constexpr SimField kRsocAllocation{6, 4};
enum : unsigned { kReportAll = 0, kReportOpcode = 1, kReportOpcodeAction = 2 };
constexpr unsigned kAllHeader = 4;
constexpr SimField kAllDataLength{0, 4};
constexpr unsigned kDescriptorSize = 8;
constexpr SimField kDescOpcode{0, 1};
constexpr SimField kDescAction{2, 2};
constexpr SimBits kDescCtdp{5, 1, 1};
constexpr SimBits kDescServactv{5, 0, 1};
constexpr SimField kDescCdbLength{6, 2};
constexpr unsigned kOneHeader = 4;
constexpr SimBits kOneCtdp{1, 7, 1};
constexpr SimBits kOneSupport{1, 0, 3};
constexpr SimField kOneCdbSize{2, 2};
enum : unsigned { kNotSupported = 1, kSupported = 3 };
constexpr uint8_t kOpFormatUnit = 0x04;
constexpr SimBits kFormatUsageFfmt{4, 0, 2};  // the usage of FORMAT UNIT byte 4
constexpr unsigned kTimeoutsSize = 12;
constexpr SimField kTimeoutsLength{0, 2};

// The CDB length by the operation code's group; the maker's vendor
// commands (groups 6 and 7) are 10 bytes long.
constexpr unsigned kCdbLengthByGroup[8] = {6, 10, 10, 0, 16, 12, 10, 10};

unsigned cdbLength(uint8_t opcode) { return kCdbLengthByGroup[opcode >> 5]; }

// The bits of each CDB byte the drive looks at: every bit but those of the
// control byte.
Bytes usageData(const SimScsiRow& row) {
  Bytes usage(cdbLength(row.opcode), 0xFF);
  usage.front() = row.opcode;
  if (row.serviceAction >= 0) usage[1] = uint8_t(0xE0 | row.serviceAction);
  usage.back() = 0x00;
  return usage;
}

Bytes timeoutsDescriptor() {
  Bytes t(kTimeoutsSize);  // nominal and recommended timeouts unspecified
  putBe(t, kTimeoutsLength, kTimeoutsSize - 2);
  return t;
}

Bytes allCommands(const std::vector<SimScsiRow>& rows, bool rctd) {
  Bytes data(kAllHeader);
  for (const SimScsiRow& row : rows) {
    Bytes d(kDescriptorSize);
    putBe(d, kDescOpcode, row.opcode);
    putBits(d, kDescServactv, row.serviceAction >= 0 ? 1 : 0);
    putBe(d, kDescAction, row.serviceAction >= 0 ? unsigned(row.serviceAction) : 0);
    putBits(d, kDescCtdp, rctd ? 1 : 0);
    putBe(d, kDescCdbLength, cdbLength(row.opcode));
    data.insert(data.end(), d.begin(), d.end());
    if (rctd) {
      Bytes t = timeoutsDescriptor();
      data.insert(data.end(), t.begin(), t.end());
    }
  }
  putBe(data, kAllDataLength, data.size() - kAllHeader);
  return data;
}

// READ BUFFER (10) and (16).
constexpr SimBits kRbMode{1, 0, 5};
constexpr SimField kRb10BufferId{2, 1};
constexpr SimField kRb10Allocation{6, 3};
constexpr SimField kRb16Offset{2, 8};
constexpr SimField kRb16Allocation{10, 4};
constexpr SimField kRb16BufferId{14, 1};
constexpr unsigned kRbModeDescriptor = 3;
constexpr unsigned kRbModeVendor = 1;
constexpr uint8_t kCslHeaderBuffer = 0x10;
constexpr uint8_t kCslDataBuffer = 0x11;
// Buffer descriptor of buffer 0: the drive's offset boundary, 64 KiB.
constexpr SimField kDescOffsetBoundary{0, 1};
constexpr SimField kDescCapacity{1, 3};
constexpr unsigned kBufferDescriptorSize = 4;
constexpr uint64_t kBufferCapacity = 0x10000;
// Command Sequence Log header.
constexpr SimField kCslSignature{0, 4};
constexpr SimField kCslMajor{4, 1};
constexpr SimField kCslMinor{5, 1};
constexpr SimField kCslLength{8, 4};  // little-endian
constexpr unsigned kCslHeaderSize = 16;

Bytes cslHeader(const Bytes& log) {
  Bytes h(kCslHeaderSize);
  putText(h, kCslSignature, "CSLH");
  putBe(h, kCslMajor, 1);
  putBe(h, kCslMinor, 0);
  putLe(h, kCslLength, log.size());
  return h;
}

// SECURITY PROTOCOL IN and OUT: protocol 00h (security protocol
// information) from the drive, the others from its TPer.
constexpr SimField kSpProtocol{1, 1};
constexpr SimField kSpSpecific{2, 2};
constexpr SimBits kSpInc512{4, 7, 1};
constexpr SimField kSpLength{6, 4};
constexpr uint8_t kSecurityProtocolInfo = 0x00;

// The transfer length in bytes: in 512-byte units with INC_512.
uint64_t securityTransferBytes(const SimScsiCommand& cmd) {
  uint64_t length = getBe(cmd.cdb, kSpLength);
  return getBits(cmd.cdb, kSpInc512) != 0 ? length * 512 : length;
}

}  // namespace

SimScsiOutcome simReportOpCodes(SimDrive& drive, const SimScsiCommand& cmd) {
  bool rctd = getBits(cmd.cdb, kRsocRctd) != 0;
  uint64_t allocation = getBe(cmd.cdb, kRsocAllocation);
  unsigned options = getBits(cmd.cdb, kRsocOptions);
  std::vector<SimScsiRow> rows = drive.supportedCommands();
  if (options == kReportAll) return simRespond(cmd, allCommands(rows, rctd), allocation);
  if (options != kReportOpcode && options != kReportOpcodeAction) return invalidField(drive);

  uint8_t opcode = uint8_t(getBe(cmd.cdb, kRsocOpcode));
  int action = int(getBe(cmd.cdb, kRsocAction));
  bool hasActions = std::any_of(rows.begin(), rows.end(),
                                [&](const SimScsiRow& r) { return r.opcode == opcode && r.serviceAction >= 0; });
  // Asked without a service action for a command that has them, or with one
  // for a command that has none.
  if (hasActions != (options == kReportOpcodeAction)) return invalidField(drive);
  auto row = std::find_if(rows.begin(), rows.end(), [&](const SimScsiRow& r) {
    return r.opcode == opcode && (!hasActions || r.serviceAction == action);
  });
  Bytes data(kOneHeader);
  if (row == rows.end()) {
    putBits(data, kOneSupport, kNotSupported);
    return simRespond(cmd, data, allocation);
  }
  Bytes usage = usageData(*row);
  // A drive without fast format does not look at FORMAT UNIT's FFMT bits.
  if (row->opcode == kOpFormatUnit && !simSas(drive).fastFormatSupported()) putBits(usage, kFormatUsageFfmt, 0);
  putBits(data, kOneCtdp, rctd ? 1 : 0);
  putBits(data, kOneSupport, kSupported);
  putBe(data, kOneCdbSize, usage.size());
  data.insert(data.end(), usage.begin(), usage.end());
  if (rctd) {
    Bytes t = timeoutsDescriptor();
    data.insert(data.end(), t.begin(), t.end());
  }
  return simRespond(cmd, data, allocation);
}

SimScsiOutcome simReadBuffer10(SimDrive& drive, const SimScsiCommand& cmd) {
  if (getBits(cmd.cdb, kRbMode) != kRbModeDescriptor || getBe(cmd.cdb, kRb10BufferId) != 0) return invalidField(drive);
  Bytes descriptor(kBufferDescriptorSize);
  putBe(descriptor, kDescOffsetBoundary, simSas(drive).offsetBoundary());
  putBe(descriptor, kDescCapacity, kBufferCapacity);
  return simRespond(cmd, descriptor, getBe(cmd.cdb, kRb10Allocation));
}

// The maker's buffers: 10h the Command Sequence Log header, 11h its data.
SimScsiOutcome simReadBuffer16(SimDrive& drive, const SimScsiCommand& cmd) {
  if (getBits(cmd.cdb, kRbMode) != kRbModeVendor) return invalidField(drive);
  const Bytes& log = simSas(drive).commandSequenceLog();
  uint8_t id = uint8_t(getBe(cmd.cdb, kRb16BufferId));
  Bytes header = cslHeader(log);
  const Bytes* buffer = id == kCslHeaderBuffer ? &header : id == kCslDataBuffer ? &log : nullptr;
  uint64_t offset = getBe(cmd.cdb, kRb16Offset);
  // A drive without the log refuses both buffers.
  if (buffer == nullptr || log.empty() || offset >= buffer->size()) return invalidField(drive);
  return simRespond(cmd, std::span<const uint8_t>(*buffer).subspan(offset), getBe(cmd.cdb, kRb16Allocation));
}

SimScsiOutcome simSecurityProtocolIn(SimDrive& drive, const SimScsiCommand& cmd) {
  uint8_t protocol = uint8_t(getBe(cmd.cdb, kSpProtocol));
  uint16_t specific = uint16_t(getBe(cmd.cdb, kSpSpecific));
  uint64_t allocation = securityTransferBytes(cmd);
  if (protocol == kSecurityProtocolInfo) {
    auto data = simSecurityProtocolInfo(specific, drive.tper());
    if (!data) return invalidField(drive);
    return simRespond(cmd, *data, allocation);
  }
  Bytes data(size_t(std::min<uint64_t>(allocation, cmd.data.size())));
  if (drive.tper() == nullptr || !drive.tper()->ifRecv(protocol, specific, data)) return invalidField(drive);
  return simRespond(cmd, data, allocation);
}

SimScsiOutcome simSecurityProtocolOut(SimDrive& drive, const SimScsiCommand& cmd) {
  uint8_t protocol = uint8_t(getBe(cmd.cdb, kSpProtocol));
  uint64_t length = securityTransferBytes(cmd);
  if (cmd.dir != SimDataDir::Out || length > cmd.data.size()) return invalidField(drive);
  auto data = cmd.data.first(size_t(length));
  if (drive.tper() == nullptr || !drive.tper()->ifSend(protocol, uint16_t(getBe(cmd.cdb, kSpSpecific)), data))
    return invalidField(drive);
  SimScsiOutcome out;
  out.transferred = uint32_t(length);
  return out;
}

}  // namespace QordexSim
