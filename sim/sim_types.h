// What crosses the border of a simulated drive: one SCSI command or one ATA
// taskfile in, its outcome out; the faults a test can inject; the record of
// every command the drive received.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_bytes.h"

namespace QordexSim {

enum class SimDataDir { None, In, Out };  // In: from the drive to the host

// SCSI status bytes.
enum SimScsiStatus : uint8_t {
  kStatusGood = 0x00,
  kStatusCheckCondition = 0x02,
  kStatusBusy = 0x08,
  kStatusReservationConflict = 0x18,
  kStatusTaskSetFull = 0x28,
};

// Sense keys.
enum SimSenseKey : uint8_t {
  kKeyNoSense = 0x0,
  kKeyRecoveredError = 0x1,
  kKeyNotReady = 0x2,
  kKeyMediumError = 0x3,
  kKeyHardwareError = 0x4,
  kKeyIllegalRequest = 0x5,
  kKeyUnitAttention = 0x6,
  kKeyDataProtect = 0x7,
  kKeyAbortedCommand = 0xB,
};

struct SimScsiCommand {
  std::span<const uint8_t> cdb;
  SimDataDir dir = SimDataDir::None;
  std::span<uint8_t> data;  // In: filled by the drive; Out: read by the drive
};

struct SimScsiOutcome {
  uint8_t status = kStatusGood;
  Bytes sense;               // empty unless the drive returns sense data
  uint32_t transferred = 0;  // bytes moved through the data buffer
  uint32_t osError = 0;      // nonzero: the host's I/O control call itself fails
};

// ATA registers by index k, as in the Windows IDEREGS layout: 0 features
// (error on return), 1 sector count, 2 LBA low, 3 LBA mid, 4 LBA high,
// 5 device, 6 command (status on return), 7 reserved. `previous` holds the
// 48-bit extension of each register.
enum SimAtaReg : unsigned {
  kRegFeatures = 0,
  kRegError = 0,
  kRegCount = 1,
  kRegLbaLow = 2,
  kRegLbaMid = 3,
  kRegLbaHigh = 4,
  kRegDevice = 5,
  kRegCommand = 6,
  kRegStatus = 6,
};

struct SimAtaRegisters {
  std::array<uint8_t, 8> current{};
  std::array<uint8_t, 8> previous{};

  uint64_t lba48() const;
  uint32_t count16() const { return uint32_t(previous[kRegCount]) << 8 | current[kRegCount]; }
  uint32_t features16() const { return uint32_t(previous[kRegFeatures]) << 8 | current[kRegFeatures]; }
  void setLba48(uint64_t lba);
  // The 16-byte interleaved form: byte 2k the register, byte 2k+1 its extension.
  Bytes interleaved() const;
  static SimAtaRegisters fromInterleaved(std::span<const uint8_t> bytes);
};

enum SimAtaStatusBits : uint8_t {
  kAtaErr = 0x01,
  kAtaDrq = 0x08,
  kAtaDsc = 0x10,
  kAtaDf = 0x20,
  kAtaDrdy = 0x40,
  kAtaBsy = 0x80,
};
enum SimAtaErrorBits : uint8_t {
  kAtaAbrt = 0x04,
  kAtaIdnf = 0x10,
  kAtaUnc = 0x40,
};

struct SimAtaCommand {
  SimAtaRegisters regs;
  bool ext48 = false;  // the 48-bit form: the extension registers are meaningful
  SimDataDir dir = SimDataDir::None;
  std::span<uint8_t> data;
};

struct SimAtaOutcome {
  SimAtaRegisters regs;  // returned registers: error in 0, status in 6
  uint32_t transferred = 0;
  uint32_t osError = 0;  // nonzero: the host's I/O control call itself fails
  // Nonzero: the target answered with this SCSI status and no registers
  // (a Status fault: BUSY, RESERVATION CONFLICT...).
  uint8_t scsiStatus = 0;
  // The translator in front of the drive lost the registers of this non-data
  // command (RegistersDropped): they never reach the host.
  bool registersDropped = false;
};

// A fault injected into one drive. It matches a command by SCSI operation
// code and/or ATA command code (an ATA PASS-THROUGH CDB matches by the ATA
// command it carries too); with neither given it matches every command.
enum class SimFaultKind {
  CheckCondition,  // CHECK CONDITION with the given sense
  Status,          // a SCSI status without sense: BUSY, RESERVATION CONFLICT...
  UnitAttention,   // one UNIT ATTENTION, reported by the next command that can
  IoctlFailure,    // the host's I/O control call fails with an OS error
  AtaError,        // the ATA command ends with ERR in the status register
  // A translator that ignores CK_COND (RAID firmware, some bridges): a
  // non-data command that completes without error returns GOOD and no sense,
  // so its registers never come back.
  RegistersDropped,
};

struct SimFault {
  SimFaultKind kind = SimFaultKind::CheckCondition;
  std::optional<uint8_t> scsiOpcode;
  std::optional<uint8_t> ataCommand;
  unsigned times = 0;  // how often it fires; 0: every matching command
  unsigned after = 0;  // matching commands that pass untouched before it fires
  // Nonzero: it fires only within this many seconds of the drive's clock
  // (sim_clock.h) from the first command it fired on, and is gone after
  // (a drive becoming ready for a while, then ready).
  unsigned seconds = 0;
  std::optional<int64_t> firstFiredMs;  // when it first fired, for seconds
  // CheckCondition and UnitAttention
  uint8_t senseKey = kKeyIllegalRequest;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool descriptorSense = false;
  Bytes rawSense;  // when not empty, returned as it is
  // Status
  uint8_t scsiStatus = kStatusBusy;
  // IoctlFailure
  uint32_t osError = 5;  // EIO
  // AtaError
  uint8_t ataStatus = kAtaDrdy | kAtaDsc | kAtaErr;
  uint8_t ataError = kAtaAbrt;

  // Builders, e.g. SimFault::checkCondition(3, 0x11, 0).onOpcode(0x28).count(1).
  static SimFault checkCondition(uint8_t key, uint8_t asc, uint8_t ascq, bool descriptor = false) {
    SimFault f;
    f.senseKey = key;
    f.asc = asc;
    f.ascq = ascq;
    f.descriptorSense = descriptor;
    return f;
  }
  static SimFault withSense(Bytes sense) {
    SimFault f;
    f.rawSense = std::move(sense);
    return f;
  }
  static SimFault status(uint8_t scsiStatus) {
    SimFault f;
    f.kind = SimFaultKind::Status;
    f.scsiStatus = scsiStatus;
    return f;
  }
  static SimFault ioctlFailure(uint32_t error) {
    SimFault f;
    f.kind = SimFaultKind::IoctlFailure;
    f.osError = error;
    return f;
  }
  static SimFault ataErr(uint8_t status, uint8_t error) {
    SimFault f;
    f.kind = SimFaultKind::AtaError;
    f.ataStatus = status;
    f.ataError = error;
    return f;
  }
  SimFault onOpcode(uint8_t opcode) const {
    SimFault f = *this;
    f.scsiOpcode = opcode;
    return f;
  }
  SimFault onAtaCommand(uint8_t command) const {
    SimFault f = *this;
    f.ataCommand = command;
    return f;
  }
  SimFault count(unsigned n) const {
    SimFault f = *this;
    f.times = n;
    return f;
  }
  SimFault afterCommands(unsigned n) const {
    SimFault f = *this;
    f.after = n;
    return f;
  }
};

// One command as the drive received it.
struct SimCommandRecord {
  enum class Path { Scsi, Ata };
  Path path = Path::Scsi;
  Bytes cdb;       // the CDB (SCSI path)
  Bytes taskfile;  // the 16-byte interleaved taskfile the ATA side ran
                   // (native path, or a translated ATA PASS-THROUGH)
  SimDataDir dir = SimDataDir::None;
  uint32_t dataLength = 0;
  Bytes dataOut;  // the data the host sent with it, in a record the drive keeps
  // It reached the drive while another command to it was still in flight:
  // the host had two out to the drive at once (SimDrive::overlaps).
  bool overlapped = false;

  uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
  uint8_t ataCommand() const { return taskfile.size() > 12 ? taskfile[12] : 0; }
};

}  // namespace QordexSim
