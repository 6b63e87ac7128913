// The SATA drive's ATA side: its command table and the native path.
#include "sim/sim_sata_drive.h"

#include <algorithm>

#include "sim/sim_identify_data.h"
#include "sim/sim_tper.h"

namespace QordexSim {
namespace {

constexpr uint8_t kSecurityErasePrepare = 0xF3;

// The command as the device reads it: a 48-bit command with its extension
// registers, a 28-bit one without them, whatever form the host sent.
SimAtaCommand asDeviceReadsIt(const SimAtaCommand& cmd, bool lba48) {
  SimAtaCommand device = cmd;
  device.ext48 = lba48;
  if (!lba48) device.regs.previous = {};
  return device;
}

bool isDataIn(SimAtaProtocol p) { return p == SimAtaProtocol::PioIn || p == SimAtaProtocol::DmaIn; }
bool isDataOut(SimAtaProtocol p) { return p == SimAtaProtocol::PioOut || p == SimAtaProtocol::DmaOut; }

}  // namespace

// The base takes the identity by move, so the members after it read this->identity(). The
// parameter of the same name has already been moved from and must not be used there.
SimSataDrive::SimSataDrive(SimIdentity identity, SimAttach attach)
    : SimDrive(std::move(identity), attach),
      identify_(simBuildIdentify(this->identity())),
      ataState_(this->identity()) {}

// Scans the table in order and returns the first match. A row with a negative feature matches
// every Feature value, so it would hide a row for a particular feature of the same command placed
// after it. The pointer refers to the table's own row.
const SimAtaRow* SimSataDrive::ataRow(uint8_t command, uint8_t feature) {
  for (const SimAtaRow& row : simAtaCommands())
    if (row.command == command && (row.feature < 0 || row.feature == feature)) return &row;
  return nullptr;
}

SimAtaOutcome SimSataDrive::ata(const SimAtaCommand& cmd) {
  // Built before the lock is taken, so it covers the time the command waits for the mutex. Being
  // destroyed in reverse order, it also outlives the lock.
  const InFlight arrival(*this);
  std::lock_guard lock(commandMutex());
  record(arrival, SimCommandRecord::Path::Ata, cmd.dir, cmd.data);
  uint8_t command = cmd.regs.current[kRegCommand];
  SimAtaOutcome out;
  // These two faults stand in for the whole ATA side: runAta is not entered, so the taskfile it
  // would have recorded is recorded here and the host gets its own registers back.
  if (auto f = takeFault({SimFaultKind::IoctlFailure, SimFaultKind::Status}, std::nullopt, command)) {
    currentRecord()->taskfile = cmd.regs.interleaved();
    out.regs = cmd.regs;
    if (f->kind == SimFaultKind::Status)
      out.scsiStatus = f->scsiStatus;
    else
      out.osError = f->osError;
  } else {
    out = runAta(cmd);
  }
  endCommand();
  return out;
}

// Takes no lock itself; ata() calls it with the command mutex held. There may be no current
// record, hence the check before the taskfile is stored.
SimAtaOutcome SimSataDrive::runAta(const SimAtaCommand& cmd) {
  if (SimCommandRecord* r = currentRecord()) r->taskfile = cmd.regs.interleaved();
  simSettleSelfTest(ataState_, media(), readFailures());
  uint8_t command = cmd.regs.current[kRegCommand];
  if (auto f = takeFault({SimFaultKind::AtaError}, std::nullopt, command))
    return simAtaAbort(cmd, f->ataStatus, f->ataError);
  const SimAtaRow* row = ataRow(command, cmd.regs.current[kRegFeatures]);
  SimAtaOutcome out;
  // A data command without a buffer in its direction cannot run.
  if (row == nullptr || (isDataIn(row->protocol) && cmd.dir != SimDataDir::In) ||
      (isDataOut(row->protocol) && cmd.dir != SimDataDir::Out))
    out = simAtaAbort(cmd, kAtaDrdy | kAtaDsc | kAtaErr, kAtaAbrt);
  else if (auto refused = simSanitizeRefusal(*this, asDeviceReadsIt(cmd, row->lba48)))
    out = *refused;
  else
    out = row->handler(*this, asDeviceReadsIt(cmd, row->lba48));
  // A clear ERR bit counts as success. The fault that drops registers is asked for last, so a data
  // command or a failed one never reaches that call.
  bool ended = (out.regs.current[kRegStatus] & kAtaErr) == 0;
  if (row != nullptr && row->protocol == SimAtaProtocol::NonData && ended &&
      takeFault({SimFaultKind::RegistersDropped}, std::nullopt, command))
    out.registersDropped = true;
  // SECURITY ERASE UNIT runs only right after SECURITY ERASE PREPARE.
  if (command != kSecurityErasePrepare) ataState_.security.erasePrepared = false;
  return out;
}

void SimSataDrive::setIdentifyWord(unsigned word, uint16_t value) {
  simSetIdentifyWord(identify_, word, value);
  simTakeIdentifyState(identify_, ataState_);
}

// Word 48: bits 15:14 01b mark the word valid, bit 0 the trusted computing
// feature set.
constexpr unsigned kTrustedComputingWord = 48;
constexpr uint16_t kTrustedComputingSupported = 0x4001;

// Whether there is a TPer must be noted before the move, which leaves the pointer null. Passing
// null clears the word to 0.
void SimSataDrive::attachTper(std::unique_ptr<SimTper> tper) {
  bool speaks = tper != nullptr;
  SimDrive::attachTper(std::move(tper));
  setIdentifyWord(kTrustedComputingWord, speaks ? kTrustedComputingSupported : 0);
}

void SimSataDrive::setDcoSupported() {
  constexpr unsigned kCommandSetWord = 83;
  constexpr uint16_t kDcoBit = 0x0800;
  ataState_.dcoSupported = true;
  // IDENTIFY words are little-endian, so word 83 is read at byte 166. The OR keeps its other bits.
  setIdentifyWord(kCommandSetWord, uint16_t(getLe(identify_, {2 * kCommandSetWord, 2}) | kDcoBit));
}

std::string SimSataDrive::inquiryProduct() const { return identity().model.substr(0, 16); }

// The last four characters of the eight-character firmware revision, or the
// first four when those are blank.
std::string SimSataDrive::inquiryRevision() const {
  std::string fw = identity().firmware;
  // Padding to eight characters keeps substr(4, 4) in range for a short revision: "AB12" becomes
  // "AB12" and four blanks, so the first half is returned, while "AB12CD34" gives "CD34".
  fw.resize(8, ' ');
  std::string tail = fw.substr(4, 4);
  return tail == "    " ? fw.substr(0, 4) : tail;
}

SimAtaOutcome simAtaGood(const SimAtaCommand& cmd) {
  SimAtaOutcome out;
  out.regs.current[kRegDevice] = cmd.regs.current[kRegDevice];
  out.regs.current[kRegStatus] = kAtaDrdy | kAtaDsc;
  return out;
}

// Starts from the good outcome to keep the Device register, then replaces the status. The caller's
// status needs the ERR bit, or runAta takes the command as successful.
SimAtaOutcome simAtaAbort(const SimAtaCommand& cmd, uint8_t status, uint8_t error) {
  SimAtaOutcome out = simAtaGood(cmd);
  out.regs.current[kRegStatus] = status;
  out.regs.current[kRegError] = error;
  return out;
}

SimAtaOutcome simAtaRespond(const SimAtaCommand& cmd, std::span<const uint8_t> data) {
  SimAtaOutcome out = simAtaGood(cmd);
  // A buffer smaller than the response cuts it without an error: 512 bytes into a 256-byte buffer
  // copy 256, and transferred says so.
  size_t n = std::min(data.size(), cmd.data.size());
  std::copy_n(data.begin(), n, cmd.data.begin());
  out.transferred = uint32_t(n);
  return out;
}

}  // namespace QordexSim
