// READ, WRITE and VERIFY (16), WRITE LONG (16), SYNCHRONIZE CACHE, START STOP
// UNIT and TEST UNIT READY of the SAS drive. An uncorrectable block ends a
// read or verify with MEDIUM ERROR, its LBA in the sense data's INFORMATION;
// the blocks before it are moved, and a read or verify that fails so leaves
// its trace (sim_read_failures.h). A stopped drive is not ready for them.
#include <algorithm>

#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_scsi_common.h"

namespace QordexSim {
namespace {

constexpr SimField kLba16{2, 8};
constexpr SimBits kBytchk{1, 1, 2};
// WRITE LONG (16).
constexpr SimBits kCorDis{1, 7, 1};
constexpr SimBits kWrUncor{1, 6, 1};
constexpr SimBits kPblock{1, 5, 1};
constexpr SimField kByteTransferLength{12, 2};
// START STOP UNIT.
constexpr SimBits kPowerCondition{4, 4, 4};
constexpr SimBits kStart{4, 0, 1};

struct Range {
  uint64_t lba;
  uint32_t count;
};

Range rangeOf(const SimScsiCommand& cmd) { return {getBe(cmd.cdb, kLba16), uint32_t(getBe(cmd.cdb, kBlocks16))}; }

// The answer of a stopped drive to a command that needs the medium.
std::optional<SimScsiOutcome> checkSpinning(SimDrive& drive) {
  if (!simSas(drive).stopped()) return std::nullopt;
  return drive.checkCondition(kKeyNotReady, kAscInitCommandRequired);
}

// The range must lie on the medium, be open for the access and, when data
// moves, fit the host's buffer. A spindle that stops after each access
// stops once this one is past its check.
std::optional<SimScsiOutcome> checkRange(SimDrive& drive, const SimScsiCommand& cmd, Range r, bool moves,
                                         SimMediaAccess access) {
  if (auto stopped = checkSpinning(drive)) return stopped;
  if (simSas(drive).stopsAfterAccess()) simSas(drive).setStopped(true);
  if (!drive.media().inRange(r.lba, r.count)) return drive.checkCondition(kKeyIllegalRequest, kAscLbaOutOfRange);
  if (drive.mediaLocks().refuses(access, r.lba, r.count))
    return drive.checkCondition(kKeyDataProtect, kAscNoAccessRights);
  if (moves && cmd.data.size() / drive.media().blockSize() < r.count)
    return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  return std::nullopt;
}

// The INFORMATION field names what the drive's kind of firmware names: the
// bad block, the command's first block, or nothing.
SimScsiOutcome mediumError(SimDrive& drive, Range r, uint64_t bad, uint32_t transferred) {
  Bytes sense;
  switch (simSas(drive).mediumErrorInfo()) {
    case SimSasDrive::MediumErrorInfo::FirstFailing:
      sense = simSenseWithInfo(kKeyMediumError, kAscUnrecoveredRead, bad, drive.descriptorSense());
      break;
    case SimSasDrive::MediumErrorInfo::TransferStart:
      sense = simSenseWithInfo(kKeyMediumError, kAscUnrecoveredRead, r.lba, drive.descriptorSense());
      break;
    case SimSasDrive::MediumErrorInfo::None:
      sense = simSense(kKeyMediumError, kAscUnrecoveredRead, drive.descriptorSense());
      break;
  }
  SimScsiOutcome out = simCheckCondition(std::move(sense));
  out.transferred = transferred;
  return out;
}

// The error counter page a host command's failure counts in, and how many
// such failures the page had counted when it was last reset. The counter
// holds 32 bits and stays at its largest value.
struct CounterPage {
  SimFailedIn failedIn;
  uint8_t page;
  uint64_t SimSasDrive::LogResets::*before;
};
constexpr CounterPage kCounterPages[] = {
    {SimFailedIn::Read, kSimReadErrorPage, &SimSasDrive::LogResets::readsBefore},
    {SimFailedIn::Verify, kSimVerifyErrorPage, &SimSasDrive::LogResets::verifiesBefore},
};
constexpr uint64_t kCounterMax = 0xFFFFFFFFu;

void count(SimLogPages& pages, uint8_t page, uint64_t failures) {
  const uint64_t counted = pages.value(page, kSimTotalUncorrected);
  pages.setValue(page, kSimTotalUncorrected, std::min(kCounterMax, counted + std::min(failures, kCounterMax)));
}

}  // namespace

void SimSasDrive::readFailed(const SimReadFailure& failure) {
  readFailures().record(failure, media());
  for (const CounterPage& c : kCounterPages)
    if (c.failedIn == simFailedIn(failure)) count(logPages_, c.page, 1);
}

void SimSasDrive::countKeptFailures() {
  const SimFailureCounts counts = readFailures().counts();
  for (const CounterPage& c : kCounterPages) {
    const uint64_t all = counts.of(c.failedIn);
    count(logPages_, c.page, all - std::min(all, logResets_.*c.before));
  }
}

void SimSasDrive::failureCountersReset(uint8_t code) {
  const SimFailureCounts counts = readFailures().counts();
  for (const CounterPage& c : kCounterPages)
    if (code == kSimAllCounterPages || code == c.page) logResets_.*c.before = counts.of(c.failedIn);
}

SimScsiOutcome simRead16(SimDrive& drive, const SimScsiCommand& cmd) {
  Range r = rangeOf(cmd);
  if (auto fault = checkRange(drive, cmd, r, true, SimMediaAccess::Read)) return *fault;
  SimMedia& media = drive.media();
  auto bad = media.firstUncorrectable(r.lba, r.count);
  uint32_t good = bad ? uint32_t(*bad - r.lba) : r.count;
  media.read(r.lba, good, cmd.data);
  uint32_t moved = good * media.blockSize();
  if (bad) {
    simSas(drive).readFailed({*bad, r.lba, r.count, cmd.cdb[0], simSasPowerOnSeconds(simSas(drive).life())});
    return mediumError(drive, r, *bad, moved);
  }
  SimScsiOutcome out;
  out.transferred = moved;
  return out;
}

SimScsiOutcome simWrite16(SimDrive& drive, const SimScsiCommand& cmd) {
  Range r = rangeOf(cmd);
  if (auto fault = checkRange(drive, cmd, r, true, SimMediaAccess::Write)) return *fault;
  if (auto bad = drive.media().firstWriteFailing(r.lba, r.count)) {
    uint32_t good = uint32_t(*bad - r.lba);
    drive.media().write(r.lba, good, cmd.data);
    SimScsiOutcome out =
        simCheckCondition(simSenseWithInfo(kKeyMediumError, kAscWriteError, *bad, drive.descriptorSense()));
    out.transferred = good * drive.media().blockSize();
    return out;
  }
  drive.media().write(r.lba, r.count, cmd.data);
  SimScsiOutcome out;
  out.transferred = r.count * drive.media().blockSize();
  return out;
}

// Only the medium check (BYTCHK 0) is offered: no data is compared. A
// verification that fails leaves the traces a failed read leaves, but
// counts in the Verify Error Counter page.
SimScsiOutcome simVerify16(SimDrive& drive, const SimScsiCommand& cmd) {
  if (getBits(cmd.cdb, kBytchk) != 0) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  Range r = rangeOf(cmd);
  if (auto fault = checkRange(drive, cmd, r, false, SimMediaAccess::Read)) return *fault;
  if (auto bad = drive.media().firstVerifyFailing(r.lba, r.count)) {
    simSas(drive).readFailed({*bad, r.lba, r.count, cmd.cdb[0], simSasPowerOnSeconds(simSas(drive).life())});
    return mediumError(drive, r, *bad, 0);
  }
  return {};
}

// Only WR_UNCOR of one logical block is offered: it marks the block
// uncorrectable until it is written again. A medium that holds as many
// ranges of uncorrectable blocks as it keeps has no resources for another.
SimScsiOutcome simWriteLong16(SimDrive& drive, const SimScsiCommand& cmd) {
  if (getBits(cmd.cdb, kWrUncor) == 0 || getBits(cmd.cdb, kCorDis) != 0 || getBits(cmd.cdb, kPblock) != 0 ||
      getBe(cmd.cdb, kByteTransferLength) != 0)
    return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  uint64_t lba = getBe(cmd.cdb, kLba16);
  if (!drive.media().inRange(lba, 1)) return drive.checkCondition(kKeyIllegalRequest, kAscLbaOutOfRange);
  if (!drive.media().markUncorrectable(lba)) return drive.checkCondition(kKeyIllegalRequest, kAscInsufficientResources);
  return {};
}

// Nothing is cached: every write is on the medium when it completes.
SimScsiOutcome simSynchronizeCache(SimDrive&, const SimScsiCommand&) { return {}; }

// START or stop the spindle; a power condition other than 0 leaves it as
// it is, and so does a stop on a drive made to stay ready after one.
SimScsiOutcome simStartStopUnit(SimDrive& drive, const SimScsiCommand& cmd) {
  bool stop = getBits(cmd.cdb, kStart) == 0;
  if (getBits(cmd.cdb, kPowerCondition) == 0 && !(stop && drive.staysReadyAfterStop())) simSas(drive).setStopped(stop);
  return {};
}

SimScsiOutcome simSasTestUnitReady(SimDrive& drive, const SimScsiCommand&) {
  if (auto stopped = checkSpinning(drive)) return *stopped;
  return {};
}

}  // namespace QordexSim
