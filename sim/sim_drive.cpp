// The common part of every simulated drive: fault injection, unit attention,
// the command record and the table dispatch of SCSI commands.
#include "sim/sim_drive.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "sim/sim_clock.h"
#include "sim/sim_tper.h"

namespace QordexSim {
namespace {

// The OS error of a request the adapter does not handle.
constexpr uint32_t kErrorInvalidFunction = EINVAL;

// Commands that report no unit attention and leave it pending.
constexpr uint8_t kUnitAttentionExempt[] = {0x12 /*INQUIRY*/, 0x03 /*REQUEST SENSE*/, 0xA0 /*REPORT LUNS*/};

// A filter left unset matches every command, so a fault with neither filter fires on the next one
// whatever it is. A filter that is set never matches a command without that value: an unset
// optional differs from one that holds a number.
bool matches(const SimFault& f, std::optional<uint8_t> opcode, std::optional<uint8_t> ataCommand) {
  if (f.scsiOpcode && f.scsiOpcode != opcode) return false;
  if (f.ataCommand && f.ataCommand != ataCommand) return false;
  return true;
}

}  // namespace

// The medium is sized from the identity_ member, since the parameter has been moved from by then.
// This relies on identity_ being declared before media_, as members are initialised in declaration
// order.
SimDrive::SimDrive(SimIdentity identity, SimAttach attach)
    : identity_(std::move(identity)), media_(identity_.logicalSectorSize, identity_.lbaCount) {
  placement_.attach = attach;
}

// Defined here, where SimTper is a complete type, because the header only declares it and
// unique_ptr needs the whole type to delete it.
SimDrive::~SimDrive() = default;

// A unit attention goes into its own single slot and replaces one still pending; the other kinds
// queue in the order they were injected, which is the order takeFault searches.
void SimDrive::injectFault(const SimFault& fault) {
  std::lock_guard lock(mutex_);
  if (fault.kind == SimFaultKind::UnitAttention)
    unitAttention_ = SimAsc{fault.asc, fault.ascq};
  else
    faults_.push_back(fault);
}

void SimDrive::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  unitAttention_.reset();
}

void SimDrive::raiseUnitAttention(SimAsc code) {
  std::lock_guard lock(mutex_);
  unitAttention_ = code;
}

// Takes no lock: dispatchScsi calls it while scsi() holds the command mutex, which is not
// recursive.
std::optional<SimAsc> SimDrive::takeUnitAttention() {
  auto ua = unitAttention_;
  unitAttention_.reset();
  return ua;
}

std::optional<SimFault> SimDrive::takeFault(std::initializer_list<SimFaultKind> kinds, std::optional<uint8_t> opcode,
                                            std::optional<uint8_t> ataCommand) {
  // The first fault that is ready wins, and those behind it are not counted for this command. With
  // after = 2 and times = 1, two matching commands pass, the third gets the fault and the entry is
  // erased; times = 0 never runs out.
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (std::find(kinds.begin(), kinds.end(), it->kind) == kinds.end() || !matches(*it, opcode, ataCommand)) {
      ++it;
      continue;
    }
    if (it->after != 0) {
      --it->after;
      ++it;
      continue;
    }
    if (it->seconds != 0) {
      // A fault that lasts a while starts its time at its first firing.
      const int64_t now = simNowMs();
      if (!it->firstFiredMs) it->firstFiredMs = now;
      // With seconds = 5, a command that comes 5000 ms or more after the first firing removes the
      // fault, and the search goes on with the next one.
      if (now - *it->firstFiredMs >= int64_t(it->seconds) * 1000) {
        it = faults_.erase(it);
        continue;
      }
    }
    // Copied before the erase, which would leave the iterator dangling.
    SimFault fired = *it;
    if (it->times != 0 && --it->times == 0) faults_.erase(it);
    return fired;
  }
  return std::nullopt;
}

std::vector<uint64_t> SimDrive::pendingBlocks() const {
  std::vector<uint64_t> lbas = simPendingDefectLbas(defects_, media_);
  // Holds the defect blocks only, taken before the loop appends, so a block that is both a defect
  // and a failed read keeps its place among the defects and is listed once.
  const std::set<uint64_t> listed(lbas.begin(), lbas.end());
  for (uint64_t lba : readFailures_.pending(media_))
    if (!listed.count(lba)) lbas.push_back(lba);
  return lbas;
}

std::optional<uint8_t> SimDrive::ataCommandIn(std::span<const uint8_t>) const { return std::nullopt; }

void SimDrive::setKeepsCommands(bool on) {
  std::lock_guard lock(mutex_);
  keepsCommands_ = on;
  media_.setKeepsWriteRecord(on);
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  if (!on) std::vector<SimCommandRecord>().swap(commands_);
}

void SimDrive::setCommandWatcher(CommandWatcher watcher) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

SimDrive::InFlight::InFlight(SimDrive& drive)
    : drive_(drive), overlapped_(drive.inFlight_.exchange(true, std::memory_order_acquire)) {
  if (overlapped_) drive_.overlaps_.fetch_add(1, std::memory_order_relaxed);
}

// The command that raised the mark lowers it: one that met the mark up
// leaves it to the command it met.
SimDrive::InFlight::~InFlight() {
  if (!overlapped_) drive_.inFlight_.store(false, std::memory_order_release);
}

SimCommandRecord& SimDrive::record(const InFlight& arrival, SimCommandRecord::Path path, SimDataDir dir,
                                   std::span<uint8_t> data) {
  // The reference returned at the end points into current_ and is good only until endCommand
  // resets it.
  current_.emplace();
  current_->overlapped = arrival.overlapped();
  current_->path = path;
  current_->dir = dir;
  current_->dataLength = uint32_t(data.size());
  // The data is copied only for a record that is kept: a write test sends
  // megabytes a second.
  if (dir == SimDataDir::Out && keepsCommands_) current_->dataOut.assign(data.begin(), data.end());
  return *current_;
}

void SimDrive::endCommand() {
  if (!current_) return;
  // A block that a write made readable is no longer pending.
  if (media_.changes() != pendingCheckedAt_) {
    readFailures_.forgetReadable(media_);
    pendingCheckedAt_ = media_.changes();
  }
  // The watcher has to run before the record is moved into commands_.
  if (watcher_) watcher_(*current_);
  if (keepsCommands_) commands_.push_back(std::move(*current_));
  current_.reset();
}

SimScsiOutcome SimDrive::scsi(const SimScsiCommand& cmd) {
  // Made before the lock is taken, so that a command still waiting for the mutex already counts as
  // in flight.
  const InFlight arrival(*this);
  std::lock_guard lock(mutex_);
  record(arrival, SimCommandRecord::Path::Scsi, cmd.dir, cmd.data).cdb.assign(cmd.cdb.begin(), cmd.cdb.end());
  SimScsiOutcome out = dispatchScsi(cmd);
  endCommand();
  return out;
}

SimScsiOutcome SimDrive::dispatchScsi(const SimScsiCommand& cmd) {
  std::optional<uint8_t> opcode;
  if (!cmd.cdb.empty()) opcode = cmd.cdb[0];
  auto ataCommand = ataCommandIn(cmd.cdb);
  // Faults come first, even for an empty CDB, and one that fires leaves a pending unit attention
  // for a later command.
  if (auto f = takeFault({SimFaultKind::IoctlFailure, SimFaultKind::Status, SimFaultKind::CheckCondition}, opcode,
                         ataCommand))
    return simFaultOutcome(*f);
  if (!opcode) return checkCondition(kKeyIllegalRequest, kAscInvalidOpcode);
  if (unitAttention_ && std::find(std::begin(kUnitAttentionExempt), std::end(kUnitAttentionExempt), *opcode) ==
                            std::end(kUnitAttentionExempt))
    return checkCondition(kKeyUnitAttention, *takeUnitAttention());

  if (auto busy = busyOutcome(cmd)) return *busy;

  for (const SimScsiRow& row : scsiTable()) {
    if (row.opcode != *opcode || isRemoved(row.opcode)) continue;
    // The low five bits of byte 1 are compared: 0x90 there gives service action 0x10. The first
    // row that fits answers, so a row for any service action hides later rows of the same opcode.
    if (row.serviceAction >= 0 && (cmd.cdb.size() < 2 || (cmd.cdb[1] & 0x1F) != row.serviceAction)) continue;
    return row.handler(*this, cmd);
  }
  return checkCondition(kKeyIllegalRequest, kAscInvalidOpcode);
}

bool SimDrive::isRemoved(uint8_t opcode) const {
  return std::find(removedOpcodes_.begin(), removedOpcodes_.end(), opcode) != removedOpcodes_.end();
}

// Takes no lock, so a command handler, which runs under the mutex, can call it.
std::vector<SimScsiRow> SimDrive::supportedCommands() const {
  std::vector<SimScsiRow> rows;
  for (const SimScsiRow& row : scsiTable())
    if (!isRemoved(row.opcode)) rows.push_back(row);
  return rows;
}

std::vector<SimVpdRow> SimDrive::offeredVpdPages() const {
  std::vector<SimVpdRow> rows;
  for (const SimVpdRow& row : vpdTable())
    if (std::find(removedVpdPages_.begin(), removedVpdPages_.end(), row.page) == removedVpdPages_.end())
      rows.push_back(row);
  return rows;
}

void SimDrive::removeVpdPage(uint8_t page) {
  std::lock_guard lock(mutex_);
  removedVpdPages_.push_back(page);
}

void SimDrive::removeCommand(uint8_t opcode) {
  std::lock_guard lock(mutex_);
  if (!isRemoved(opcode)) removedOpcodes_.push_back(opcode);
}

void SimDrive::restoreCommand(uint8_t opcode) {
  std::lock_guard lock(mutex_);
  std::erase(removedOpcodes_, opcode);
}

void SimDrive::attachTper(std::unique_ptr<SimTper> tper) {
  std::lock_guard lock(mutex_);
  tper_ = std::move(tper);
  // The TPer keeps pointers to members of this drive. They stay good because a drive cannot be
  // copied and tper_, declared after both members, is destroyed before them.
  if (tper_) tper_->attachMedia(&media_, &mediaLocks_);
}

SimAtaOutcome SimDrive::ata(const SimAtaCommand&) {
  SimAtaOutcome out;
  out.osError = kErrorInvalidFunction;
  return out;
}

SimScsiOutcome simRespond(const SimScsiCommand& cmd, std::span<const uint8_t> response, uint64_t allocation) {
  SimScsiOutcome out;
  if (cmd.dir != SimDataDir::In) return out;
  // The shortest of the three decides: a 96-byte response to an allocation of 36 and a 512-byte
  // buffer transfers 36 bytes, and cutting it is no error.
  size_t n = std::min<uint64_t>({response.size(), allocation, cmd.data.size()});
  std::copy_n(response.begin(), n, cmd.data.begin());
  out.transferred = uint32_t(n);
  return out;
}

SimScsiOutcome simFaultOutcome(const SimFault& fault) {
  SimScsiOutcome out;
  switch (fault.kind) {
    case SimFaultKind::IoctlFailure:
      out.osError = fault.osError;
      break;
    case SimFaultKind::Status:
      out.status = fault.scsiStatus;
      break;
    default:
      // Raw sense bytes, when given, replace the key, ASC, ASCQ and format altogether.
      out = simCheckCondition(fault.rawSense.empty()
                                  ? simSense(fault.senseKey, {fault.asc, fault.ascq}, fault.descriptorSense)
                                  : fault.rawSense);
      break;
  }
  return out;
}

}  // namespace QordexSim
