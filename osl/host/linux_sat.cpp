// SAT ATA PASS-THROUGH(16) building and returned-register reading.
#include "osl/host/linux_sat.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "devlib/ata/qorlib_ata_sense_regs.h"
#include "osl/host/host.h"

namespace osl_linux {

using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::qorAtaSenseRegisters;
using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaSenseForm;
using DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaSenseRegisters;
namespace ata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
// The returned registers are copied by number: both number them alike.
constexpr bool sameNumber(AtaRegister host, ata::QorAtaRegister library) { return int(host) == int(library); }
static_assert(sameNumber(kAtaError, ata::kQorAtaRegError) && sameNumber(kAtaCount, ata::kQorAtaRegCount) &&
              sameNumber(kAtaLbaLow, ata::kQorAtaRegLbaLow) && sameNumber(kAtaLbaMid, ata::kQorAtaRegLbaMid) &&
              sameNumber(kAtaLbaHigh, ata::kQorAtaRegLbaHigh) && sameNumber(kAtaDevice, ata::kQorAtaRegDevice) &&
              sameNumber(kAtaStatus, ata::kQorAtaRegStatus));

namespace {

// Where one task-file register sits in a byte layout: the byte of its
// current value and the byte of its 48-bit extension (kNone: not carried).
constexpr uint8_t kNone = 0xFF;
struct RegisterSlot {
  AtaRegister reg;
  uint8_t current;
  uint8_t previous;
};

// ATA PASS-THROUGH(16) CDB.
constexpr RegisterSlot kPassThrough16[] = {
    {kAtaFeatures, 4, 3}, {kAtaCount, 6, 5},    {kAtaLbaLow, 8, 7},     {kAtaLbaMid, 10, 9},
    {kAtaLbaHigh, 12, 11}, {kAtaDevice, 13, kNone}, {kAtaCommand, 14, kNone},
};
constexpr uint8_t kPassThrough16Opcode = 0x85;
constexpr uint8_t kPassThrough12Opcode = 0xA1;
constexpr uint8_t kTLengthMask = 0x03;  // CDB byte 2; 0: no data
constexpr uint8_t kExtend = 0x01;       // CDB byte 1
constexpr uint8_t kCkCond = 0x20;       // CDB byte 2
constexpr uint8_t kTType = 0x10;  // CDB byte 2: COUNT is in logical sectors
constexpr uint8_t kTDirIn = 0x08;
constexpr uint8_t kBytBlok = 0x04;
constexpr uint8_t kTLengthInCount = 0x02;

enum SatProtocol : uint8_t { kNonData = 3, kPioIn = 4, kPioOut = 5, kDma = 6 };

// Commands that move their data by DMA. Callers of the taskfile request
// leave the protocol to the port driver, so it is taken from the command
// when the DMA flag is absent.
constexpr uint8_t kDmaCommands[] = {
    0x06,  // DATA SET MANAGEMENT
    0x25,  // READ DMA EXT
    0x35,  // WRITE DMA EXT
    0x3D,  // WRITE DMA FUA EXT
    0x47,  // READ LOG DMA EXT
    0x57,  // WRITE LOG DMA EXT
    0x5D,  // TRUSTED RECEIVE DMA
    0x5F,  // TRUSTED SEND DMA
    0x93,  // DOWNLOAD MICROCODE DMA
    0xC8,  // READ DMA
    0xCA,  // WRITE DMA
    0xE9,  // READ BUFFER DMA
    0xEB,  // WRITE BUFFER DMA
};

// Commands whose Count is in logical sectors rather than 512-byte blocks:
// the media reads and writes. On a drive with 4096-byte logical sectors the
// translator must size their transfer by the logical sector (T_TYPE), or it
// expects an eighth of the data.
constexpr uint8_t kLogicalSectorCommands[] = {
    0x20, 0x24, 0x25, 0x29,  // READ SECTOR(S) (EXT), READ DMA EXT, READ MULTIPLE EXT
    0x30, 0x34, 0x35, 0x39,  // WRITE SECTOR(S) (EXT), WRITE DMA EXT, WRITE MULTIPLE EXT
    0x3D, 0xC4, 0xC5, 0xC8,  // WRITE DMA FUA EXT, READ MULTIPLE, WRITE MULTIPLE, READ DMA
    0xCA, 0xCE,              // WRITE DMA, WRITE MULTIPLE FUA EXT
};

// Commands without a data phase. Callers of the taskfile request hand
// these a data buffer and the data-in flag too (a port driver sees no DRQ and
// moves nothing); sent through SAT with a PIO protocol they end in error
// and lose their returned registers, so they go as non-data. A feature of
// kAnyFeature marks a command that never moves data; others only with that
// subcommand (SMART, DEVICE CONFIGURATION OVERLAY, DOWNLOAD MICROCODE).
constexpr uint16_t kAnyFeature = 0x100;
struct NonDataCommand {
  uint8_t command;
  uint16_t feature;
};
constexpr NonDataCommand kNonDataCommands[] = {
    {0x08, kAnyFeature},  // DEVICE RESET
    {0x0B, kAnyFeature},  // REQUEST SENSE DATA EXT
    {0x27, kAnyFeature},  // READ NATIVE MAX ADDRESS EXT
    {0x37, kAnyFeature},  // SET MAX ADDRESS EXT
    {0x40, kAnyFeature},  // READ VERIFY SECTOR(S)
    {0x42, kAnyFeature},  // READ VERIFY SECTOR(S) EXT
    {0x45, kAnyFeature},  // WRITE UNCORRECTABLE EXT
    {0x78, kAnyFeature},  // ACCESSIBLE MAX ADDRESS CONFIGURATION
    {0x92, 0x0F},         // DOWNLOAD MICROCODE: activate
    {0xB0, 0xD2},         // SMART ENABLE/DISABLE ATTRIBUTE AUTOSAVE
    {0xB0, 0xD4},         // SMART EXECUTE OFF-LINE IMMEDIATE
    {0xB0, 0xD8},         // SMART ENABLE OPERATIONS
    {0xB0, 0xD9},         // SMART DISABLE OPERATIONS
    {0xB0, 0xDA},         // SMART RETURN STATUS
    {0xB1, 0xC0},         // DEVICE CONFIGURATION RESTORE
    {0xB1, 0xC1},         // DEVICE CONFIGURATION FREEZE LOCK
    {0xB4, kAnyFeature},  // SANITIZE DEVICE
    {0xE0, kAnyFeature},  // STANDBY IMMEDIATE
    {0xE1, kAnyFeature},  // IDLE IMMEDIATE
    {0xE2, kAnyFeature},  // STANDBY
    {0xE3, kAnyFeature},  // IDLE
    {0xE5, kAnyFeature},  // CHECK POWER MODE
    {0xE6, kAnyFeature},  // SLEEP
    {0xE7, kAnyFeature},  // FLUSH CACHE
    {0xEA, kAnyFeature},  // FLUSH CACHE EXT
    {0xEF, kAnyFeature},  // SET FEATURES
    {0xF3, kAnyFeature},  // SECURITY ERASE PREPARE
    {0xF5, kAnyFeature},  // SECURITY FREEZE LOCK
    {0xF8, kAnyFeature},  // READ NATIVE MAX ADDRESS
    {0xF9, kAnyFeature},  // SET MAX ADDRESS
};

bool is_non_data(const AtaTaskFiles& registers) {
  uint8_t command = registers.current[kAtaCommand];
  uint8_t feature = registers.current[kAtaFeatures];
  return std::any_of(std::begin(kNonDataCommands), std::end(kNonDataCommands), [&](const NonDataCommand& c) {
    return c.command == command && (c.feature == kAnyFeature || c.feature == feature);
  });
}

bool is_dma(uint16_t flags, uint8_t command) {
  return (flags & QorWin::ATA_FLAGS_USE_DMA) != 0 || std::find(std::begin(kDmaCommands), std::end(kDmaCommands), command) != std::end(kDmaCommands);
}

}  // namespace

SatCommand sat_build_pass_through(uint16_t ata_flags, const AtaTaskFiles& registers, bool has_data) {
  SatCommand c;
  bool extended = (ata_flags & QorWin::ATA_FLAGS_48BIT_COMMAND) != 0;
  has_data = has_data && !is_non_data(registers);
  bool in = has_data && (ata_flags & QorWin::ATA_FLAGS_DATA_IN) != 0;
  bool out = has_data && !in && (ata_flags & QorWin::ATA_FLAGS_DATA_OUT) != 0;
  SatProtocol protocol = kNonData;
  if (in || out) protocol = is_dma(ata_flags, registers.current[kAtaCommand]) ? kDma : (in ? kPioIn : kPioOut);

  c.cdb[0] = kPassThrough16Opcode;
  c.cdb[1] = uint8_t(protocol << 1) | (extended ? kExtend : 0);
  c.registers_asked = protocol == kNonData;
  if (c.registers_asked) c.cdb[2] = kCkCond;
  if (in || out) c.cdb[2] |= kTLengthInCount | kBytBlok | (in ? kTDirIn : 0);
  uint8_t command = registers.current[kAtaCommand];
  if ((in || out) && std::find(std::begin(kLogicalSectorCommands), std::end(kLogicalSectorCommands), command) !=
                         std::end(kLogicalSectorCommands))
    c.cdb[2] |= kTType;
  for (const RegisterSlot& slot : kPassThrough16) {
    c.cdb[slot.current] = registers.current[slot.reg];
    if (extended && slot.previous != kNone) c.cdb[slot.previous] = registers.previous[slot.reg];
  }
  c.direction = in ? SgDirection::FromDevice : out ? SgDirection::ToDevice : SgDirection::None;
  return c;
}

void sat_describe_transfer(SatCommand* c, uint32_t data_len) {
  constexpr unsigned kBlock = 512;
  constexpr uint8_t kCountHigh = 5, kCountLow = 6;
  uint32_t blocks = data_len / kBlock;
  // Only a 28-bit CDB can fall short, and only by the high byte: the drive
  // reads Count 7:0 alone, so the extension changes nothing it sees.
  // Media commands count logical sectors, which the translator sizes itself.
  if (c->direction == SgDirection::None || (c->cdb[1] & kExtend) != 0 || (c->cdb[2] & kTType) != 0) return;
  if (data_len % kBlock != 0 || blocks <= 0xFF || blocks > 0xFFFF || (blocks & 0xFF) != c->cdb[kCountLow]) return;
  c->cdb[1] |= kExtend;
  c->cdb[kCountHigh] = uint8_t(blocks >> 8);
}

bool sat_cdb_moves_no_data(const uint8_t* cdb, uint8_t cdb_len) {
  constexpr uint8_t kFlagsByte = 2;
  if (cdb == nullptr || cdb_len <= kFlagsByte) return false;
  bool pass_through = (cdb[0] == kPassThrough16Opcode && cdb_len == 16) || (cdb[0] == kPassThrough12Opcode && cdb_len == 12);
  return pass_through && (cdb[kFlagsByte] & kTLengthMask) == 0;
}

int sat_read_response(const SatCommand& command, const SgResult& result, const uint8_t* sense, AtaTaskFiles* out) {
  constexpr uint8_t kGood = 0x00;
  *out = AtaTaskFiles{};
  QorAtaSenseRegisters found = qorAtaSenseRegisters(sense, result.sense_len);
  if (found.form != QorAtaSenseForm::None) {
    std::copy(std::begin(found.current), std::end(found.current), out->current);
    std::copy(std::begin(found.previous), std::end(found.previous), out->previous);
    return found.complete ? 0 : int(QorHost::kAtaRegistersCut);
  }
  // A CHECK CONDITION whose sense holds no registers is the translator's
  // refusal, whose reason cannot travel in the register image; any other
  // status (BUSY, RESERVATION CONFLICT, a CHECK CONDITION without sense) is
  // handed on as the target's answer.
  constexpr uint8_t kCheckCondition = 0x02;
  if (result.scsi_status == kCheckCondition && result.sense_len != 0) return EIO;
  if (result.scsi_status != kGood) return int(QorHost::kAtaTargetStatus);
  // RAID firmware and some bridges ignore CK_COND and answer GOOD without
  // sense: the registers that were the command's answer never came back.
  if (command.registers_asked) return int(QorHost::kAtaRegistersMissing);
  return 0;
}

}  // namespace osl_linux
