// The SATA drive's SCSI side: a SCSI-to-ATA translation front (SAT). It
// answers INQUIRY (vendor "ATA"), READ CAPACITY, TEST UNIT READY, START STOP
// UNIT, REQUEST SENSE, MODE SENSE and SELECT(10) of the Control page, LOG
// SENSE of the Informational Exceptions page and a READ or WRITE(16) of no
// block itself and runs ATA PASS-THROUGH(12) and (16) on the ATA side.
#include <algorithm>

#include "sim/sim_sata_drive.h"
#include "sim/sim_scsi_common.h"

namespace QordexSim {
namespace {

// ATA PASS-THROUGH: the fields both CDB forms share.
constexpr SimBits kPtProtocol{1, 1, 4};
constexpr SimBits kPtExtend{1, 0, 1};  // (16) only
constexpr SimBits kPtCkCond{2, 5, 1};
constexpr SimBits kPtTType{2, 4, 1};
constexpr SimBits kPtTDir{2, 3, 1};
constexpr SimBits kPtByteBlock{2, 2, 1};
constexpr SimBits kPtTLength{2, 0, 2};

// Where each register sits in one CDB form; an extension byte of offset 0
// does not exist in that form.
struct PassThroughLayout {
  uint8_t opcode;
  unsigned length;
  unsigned current[7];   // features, count, LBA low, mid, high, device, command
  unsigned previous[5];  // features, count, LBA low, mid, high extensions
};
constexpr PassThroughLayout kPassThrough16{0x85, 16, {4, 6, 8, 10, 12, 13, 14}, {3, 5, 7, 9, 11}};
constexpr PassThroughLayout kPassThrough12{0xA1, 12, {3, 4, 5, 6, 7, 8, 9}, {0, 0, 0, 0, 0}};

const PassThroughLayout* layoutOf(std::span<const uint8_t> cdb) {
  for (const PassThroughLayout* l : {&kPassThrough16, &kPassThrough12})
    if (!cdb.empty() && cdb[0] == l->opcode && cdb.size() >= l->length) return l;
  return nullptr;
}

// SAT protocol field values.
enum : unsigned {
  kProtoSoftReset = 1,
  kProtoNonData = 3,
  kProtoPioIn = 4,
  kProtoPioOut = 5,
  kProtoDma = 6,
  kProtoUdmaIn = 10,
  kProtoUdmaOut = 11,
  kProtoFpdma = 12,
  kProtoReturnResponse = 15,
};

// Which ATA protocol a CDB's protocol field and T_DIR name; none for
// protocols this front does not run (resets, diagnostics, response
// information).
std::optional<SimAtaProtocol> protocolOf(unsigned field, bool fromDevice) {
  switch (field) {
    case kProtoNonData: return SimAtaProtocol::NonData;
    case kProtoPioIn: return SimAtaProtocol::PioIn;
    case kProtoPioOut: return SimAtaProtocol::PioOut;
    case kProtoDma:
    case kProtoFpdma: return fromDevice ? SimAtaProtocol::DmaIn : SimAtaProtocol::DmaOut;
    case kProtoUdmaIn: return SimAtaProtocol::DmaIn;
    case kProtoUdmaOut: return SimAtaProtocol::DmaOut;
    default: return std::nullopt;
  }
}

// Sense for an ATA command that ended with ERR, by the error register.
struct ErrorSense {
  uint8_t errorBit;
  uint8_t key;
  SimAsc code;
};
constexpr ErrorSense kErrorSense[] = {
    {kAtaUnc, kKeyMediumError, kAscUnrecoveredReadError},
    {kAtaIdnf, kKeyIllegalRequest, kAscLbaOutOfRange},
    {kAtaAbrt, kKeyAbortedCommand, kAscNone},
};

// Transfer length in bytes that the CDB announces.
uint64_t transferLength(std::span<const uint8_t> cdb, const SimAtaRegisters& regs, uint32_t logicalBlock) {
  uint64_t units = 0;
  switch (getBits(cdb, kPtTLength)) {
    case 1: units = regs.features16(); break;
    case 2: units = regs.count16(); break;
    default: return 0;
  }
  if (getBits(cdb, kPtByteBlock) == 0) return units;
  return units * (getBits(cdb, kPtTType) ? logicalBlock : 512);
}

// The returned registers in sense data, in descriptor format unless the
// front follows D_SENSE and it is off.
Bytes ataReturnSense(const SimSataDrive& drive, uint8_t key, SimAsc code, const SimAtaRegisters& regs, bool ext48) {
  if (drive.ataReturnFollowsDSense() && !drive.descriptorSense())
    return simFixedSenseWithAtaReturn(key, code, regs, ext48);
  return simSenseWithAtaReturn(key, code, regs, ext48);
}

// A software reset: the device answers with its signature (Count 1, LBA 1,
// diagnostics passed).
SimAtaOutcome softReset() {
  SimAtaOutcome out;
  out.regs.current[kRegError] = 0x01;
  out.regs.current[kRegCount] = 0x01;
  out.regs.current[kRegLbaLow] = 0x01;
  out.regs.current[kRegStatus] = kAtaDrdy | kAtaDsc;
  return out;
}

SimScsiOutcome ataPassThrough(SimDrive& base, const SimScsiCommand& cmd) {
  auto& drive = static_cast<SimSataDrive&>(base);
  const PassThroughLayout* layout = layoutOf(cmd.cdb);
  if (layout == nullptr) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  if (getBits(cmd.cdb, kPtProtocol) == kProtoReturnResponse)
    return simCheckCondition(ataReturnSense(drive, kKeyRecoveredError, kAscAtaInfoAvailable,
                                            drive.lastAtaReturn().regs, drive.lastAtaReturnExt48()));

  SimAtaCommand ata;
  for (unsigned k = 0; k < 7; ++k) ata.regs.current[k] = cmd.cdb[layout->current[k]];
  ata.ext48 = layout == &kPassThrough16 && getBits(cmd.cdb, kPtExtend) != 0;
  if (ata.ext48)
    for (unsigned k = 0; k < 5; ++k) ata.regs.previous[k] = cmd.cdb[layout->previous[k]];

  bool fromDevice = getBits(cmd.cdb, kPtTDir) != 0;
  if (getBits(cmd.cdb, kPtProtocol) == kProtoSoftReset) {
    SimAtaOutcome reset = softReset();
    drive.setLastAtaReturn(reset, false);
    if (!getBits(cmd.cdb, kPtCkCond)) return SimScsiOutcome{};
    return simCheckCondition(ataReturnSense(drive, kKeyRecoveredError, kAscAtaInfoAvailable, reset.regs, false));
  }
  auto protocol = protocolOf(getBits(cmd.cdb, kPtProtocol), fromDevice);
  uint64_t length = transferLength(cmd.cdb, ata.regs, drive.media().blockSize());
  bool moves = protocol && *protocol != SimAtaProtocol::NonData;
  if (!protocol || moves != (length != 0)) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  // A protocol that does not fit the command would leave a real bridge
  // waiting for data that never comes; here the command is refused so that a
  // test sees the mistake.
  const SimAtaRow* row = SimSataDrive::ataRow(ata.regs.current[kRegCommand], ata.regs.current[kRegFeatures]);
  if (row != nullptr && row->protocol != *protocol)
    return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  if (moves) {
    ata.dir = fromDevice ? SimDataDir::In : SimDataDir::Out;
    // The CDB's transfer length and the host's data phase must agree: a
    // bridge moves what the CDB announces, so any difference is data lost
    // or read past.
    if (ata.dir != cmd.dir || length != cmd.data.size())
      return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
    ata.data = cmd.data;
  }

  SimAtaOutcome result = drive.runAta(ata);
  drive.setLastAtaReturn(result, ata.ext48);
  SimScsiOutcome out;
  out.transferred = result.transferred;
  uint8_t status = result.regs.current[kRegStatus];
  if (status & kAtaErr) {
    ErrorSense e{0, kKeyAbortedCommand, kAscNone};
    for (const ErrorSense& row : kErrorSense)
      if (result.regs.current[kRegError] & row.errorBit) {
        e = row;
        break;
      }
    out = simCheckCondition(ataReturnSense(drive, e.key, e.code, result.regs, ata.ext48));
    out.transferred = 0;
  } else if (getBits(cmd.cdb, kPtCkCond) && !result.registersDropped) {
    out.status = kStatusCheckCondition;
    out.sense = ataReturnSense(drive, kKeyRecoveredError, kAscAtaInfoAvailable, result.regs, ata.ext48);
  }
  return out;
}

// LOG SENSE: the Supported Log Pages page and the Informational Exceptions
// page, whose IE ASC and ASCQ the front learns from SMART RETURN STATUS: a
// threshold exceeded reads as HARDWARE IMPENDING FAILURE GENERAL HARD DRIVE
// FAILURE (5Dh/10h).
constexpr SimBits kLogSensePage{2, 0, 6};
constexpr SimField kLogSenseSubpage{3, 1};
constexpr SimField kLogSenseAllocation{7, 2};
constexpr uint8_t kSupportedLogPages = 0x00;
constexpr uint8_t kInformationalExceptions = 0x2F;

Bytes informationalExceptions(SimSataDrive& drive) {
  SimAtaCommand status;
  status.regs.current[kRegFeatures] = 0xDA;  // SMART RETURN STATUS
  status.regs.current[kRegLbaMid] = 0x4F;
  status.regs.current[kRegLbaHigh] = 0xC2;
  status.regs.current[kRegCommand] = 0xB0;
  SimAtaOutcome out = drive.runAta(status);
  const auto& r = out.regs.current;
  bool tripped = !(r[kRegStatus] & kAtaErr) && r[kRegLbaMid] == 0xF4 && r[kRegLbaHigh] == 0x2C;
  // Header, then parameter 0000h (4 bytes): IE ASC, IE ASCQ, the most recent
  // temperature (not reported: FFh) and a reserved byte.
  Bytes page{kInformationalExceptions, 0, 0, 8, 0, 0, 0x03, 4, 0, 0, 0xFF, 0};
  if (tripped) {
    page[8] = 0x5D;
    page[9] = 0x10;
  }
  if (auto cut = drive.iePageLength(); cut && *cut < page.size() - 4) {
    page.resize(4 + *cut);
    page[3] = *cut;
    if (*cut >= 4) page[7] = uint8_t(*cut - 4);
  }
  return page;
}

SimScsiOutcome logSense(SimDrive& base, const SimScsiCommand& cmd) {
  auto& drive = static_cast<SimSataDrive&>(base);
  auto code = uint8_t(getBits(cmd.cdb, kLogSensePage));
  if (getBe(cmd.cdb, kLogSenseSubpage) != 0) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  Bytes page;
  if (code == kSupportedLogPages)
    page = {kSupportedLogPages, 0, 0, 2, kSupportedLogPages, kInformationalExceptions};
  else if (code == kInformationalExceptions)
    page = informationalExceptions(drive);
  else
    return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  return simRespond(cmd, page, getBe(cmd.cdb, kLogSenseAllocation));
}

// Device Identification: the logical unit's NAA name from the world wide
// name of the IDENTIFY data, and the SAT vendor-id designator made of "ATA",
// the model and the serial number.
Bytes deviceIdentification(const SimDrive& drive) {
  const SimIdentity& id = drive.identity();
  Bytes t10(8 + 40 + 20);
  putText(t10, {0, 8}, "ATA");
  putText(t10, {8, 40}, id.model);
  putText(t10, {48, 20}, id.serial);
  Bytes payload = simDesignator(0x01, 0x03, simBigEndian(id.wwn(), 8));
  Bytes vendor = simDesignator(0x02, 0x01, t10);
  payload.insert(payload.end(), vendor.begin(), vendor.end());
  return simVpdPage(0x83, payload);
}

Bytes unitSerialNumber(const SimDrive& drive) {
  std::string serial = drive.identity().serial;
  serial.resize(20, ' ');
  return simVpdSerialNumber(serial);
}

// ATA Information: the translating layer's names, the device signature (a
// register device-to-host FIS), the IDENTIFY command code and the IDENTIFY
// data.
constexpr SimField kAtaInfoSatVendor{4, 8};
constexpr SimField kAtaInfoSatProduct{12, 16};
constexpr SimField kAtaInfoSatRevision{28, 4};
constexpr SimField kAtaInfoSignature{32, 20};
constexpr SimField kAtaInfoCommand{52, 1};
constexpr unsigned kAtaInfoIdentify = 56;
constexpr unsigned kAtaInfoPayload = 568;
constexpr uint8_t kDeviceSignature[] = {0x34, 0x00, 0x50, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

Bytes ataInformation(const SimDrive& base) {
  const auto& drive = static_cast<const SimSataDrive&>(base);
  Bytes payload(kAtaInfoPayload);
  putText(payload, kAtaInfoSatVendor, "QORDEX");
  putText(payload, kAtaInfoSatProduct, "SIMULATED SATL");
  putText(payload, kAtaInfoSatRevision, "1.0");
  if (fits(payload, kAtaInfoSignature)) putBytes(payload, kAtaInfoSignature.offset, kDeviceSignature);
  putBe(payload, kAtaInfoCommand, 0xEC);
  putBytes(payload, kAtaInfoIdentify, drive.identifyData());
  return simVpdPage(0x89, payload);
}

// READ(16) and WRITE(16) of no block: a transfer length of 0 is no error,
// and a translating layer completes it without passing a command to the
// drive. This front translates no block transfer.
SimScsiOutcome noBlockAccess(SimDrive& drive, const SimScsiCommand& cmd) {
  if (cmd.cdb.size() < 16 || getBe(cmd.cdb, kBlocks16) != 0)
    return drive.checkCondition(kKeyIllegalRequest, kAscInvalidOpcode);
  return {};
}

constexpr SimVpdRow kVpdPages[] = {
    {0x80, unitSerialNumber},
    {0x83, deviceIdentification},
    {0x89, ataInformation},
};

constexpr SimScsiRow kCommands[] = {
    {0x00, -1, simSatTestUnitReady},
    {0x03, -1, simRequestSense},
    {0x12, -1, simInquiry},
    {0x1B, -1, simSatStartStopUnit},
    {0x25, -1, simReadCapacity10},
    {0x4D, -1, logSense},
    {0x55, -1, simSatModeSelect10},
    {0x5A, -1, simSatModeSense10},
    {0x85, -1, ataPassThrough},
    {0x88, -1, noBlockAccess},
    {0x8A, -1, noBlockAccess},
    {0x9E, 0x10, simReadCapacity16},
    {0xA1, -1, ataPassThrough},
};

}  // namespace

std::span<const SimVpdRow> SimSataDrive::vpdTable() const { return kVpdPages; }
std::span<const SimScsiRow> SimSataDrive::scsiTable() const { return kCommands; }

std::optional<uint8_t> SimSataDrive::ataCommandIn(std::span<const uint8_t> cdb) const {
  if (const PassThroughLayout* l = layoutOf(cdb)) return cdb[l->current[kRegCommand]];
  return std::nullopt;
}

}  // namespace QordexSim
