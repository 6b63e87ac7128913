// FORMAT UNIT and SANITIZE of the SAS drive, the background operation an
// immediate one leaves running (in time, as the drive formats whether or
// not anyone asks), and REQUEST SENSE, through which the host follows it.
#include <algorithm>

#include "sim/sim_clock.h"
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_scsi_common.h"

namespace QordexSim {
namespace {

constexpr uint32_t kProgressDone = 0x10000;

// Commands a drive busy with a format or sanitize still answers.
constexpr uint8_t kAnsweredWhileBusy[] = {0x12 /*INQUIRY*/, 0x03 /*REQUEST SENSE*/, 0xA0 /*REPORT LUNS*/};

// REQUEST SENSE CDB.
constexpr SimBits kReqSenseDesc{1, 0, 1};
constexpr SimField kReqSenseAllocation{4, 1};

// FORMAT UNIT CDB and parameter list header (short and long).
constexpr SimBits kFmtPInfo{1, 6, 2};
constexpr SimBits kFmtLongList{1, 5, 1};
constexpr SimBits kFmtData{1, 4, 1};
constexpr SimBits kFmtFfmt{4, 0, 2};
constexpr unsigned kFmtFfmtReserved = 3;
// FMTPINFO with protection field usage 0: 2 formats with type 1 protection,
// 3 with type 2.
constexpr unsigned kFmtPInfoType1 = 2;
constexpr unsigned kFmtPInfoType2 = 3;
constexpr SimBits kFmtFov{1, 7, 1};
constexpr SimBits kFmtOptionBits{1, 3, 4};  // DPRY, DCRT, STPF, IP: valid only with FOV
constexpr SimBits kFmtImmed{1, 1, 1};
constexpr unsigned kShortHeader = 4;
constexpr SimField kShortDefectLength{2, 2};
constexpr unsigned kLongHeader = 8;
constexpr SimField kLongDefectLength{4, 4};

// SANITIZE CDB and OVERWRITE parameter list.
constexpr SimBits kSanImmed{1, 7, 1};
constexpr SimBits kSanAction{1, 0, 5};
constexpr SimField kSanLength{7, 2};
constexpr SimBits kOwCount{0, 0, 5};
constexpr SimField kOwPatternLength{2, 2};
constexpr unsigned kOwHeader = 4;
constexpr SimField kOwPattern32{4, 4};  // a 4-byte pattern, as the medium repeats it

// The service actions: OVERWRITE takes its parameter list, the others none;
// EXIT FAILURE MODE erases nothing (the drive is never in failure mode).
struct SanitizeAction {
  unsigned action;
  bool takesList;
  bool erases;
};
constexpr SanitizeAction kSanitizeActions[] = {
    {0x01, true, true},    // OVERWRITE
    {0x02, false, true},   // BLOCK ERASE
    {0x03, false, true},   // CRYPTOGRAPHIC ERASE
    {0x1F, false, false},  // EXIT FAILURE MODE
};

SimScsiOutcome illegal(SimDrive& drive, SimAsc code) { return drive.checkCondition(kKeyIllegalRequest, code); }

// Whether the drive formats with the protection FMTPINFO asks for. The types
// it offers follow its SPT field (SPC-4: 0 type 1, 1 types 1 and 2, 2 type 2,
// 3 types 1 and 3, 4 type 3, 5 types 2 and 3, 7 all three); a drive
// described without an SPT field offers none.
bool protectionOffered(const SimDrive& drive, unsigned pinfo) {
  if (pinfo == 0) return true;
  constexpr uint8_t kType1 = 1, kType2 = 2, kType3 = 4;
  constexpr uint8_t kTypesOfSpt[8] = {kType1,          kType1 | kType2, kType2, kType1 | kType3,
                                      kType3,          kType2 | kType3, 0,      kType1 | kType2 | kType3};
  const uint8_t spt = drive.identity().spt;
  const uint8_t types = spt == 0 ? 0 : kTypesOfSpt[spt & 7];
  if (pinfo == kFmtPInfoType1) return (types & kType1) != 0;
  if (pinfo == kFmtPInfoType2) return (types & kType2) != 0;
  return false;
}

// Runs the operation, which leaves the medium reading as the pattern: at
// once, or in the background with IMMED.
SimScsiOutcome start(SimDrive& drive, SimAsc code, bool immediate, uint32_t pattern = 0) {
  drive.media().erase(pattern);
  simSas(drive).erasure() = SimErasure{drive.media().blockSize(), pattern};
  if (immediate) simSas(drive).operation() = SimBackgroundOp{code, 0, simNowMs()};
  return {};
}

// The FORMAT UNIT parameter list: its header's IMMED bit, or a fault.
std::optional<SimScsiOutcome> checkFormatList(SimDrive& drive, const SimScsiCommand& cmd, bool* immediate) {
  bool longList = getBits(cmd.cdb, kFmtLongList) != 0;
  unsigned header = longList ? kLongHeader : kShortHeader;
  std::span<const uint8_t> list = cmd.dir == SimDataDir::Out ? cmd.data : std::span<const uint8_t>();
  if (list.size() < header) return illegal(drive, kAscParameterListLength);
  uint64_t defects = getBe(list, longList ? kLongDefectLength : kShortDefectLength);
  if (defects > list.size() - header) return illegal(drive, kAscParameterListLength);
  if (getBits(list, kFmtFov) == 0 && getBits(list, kFmtOptionBits) != 0)
    return illegal(drive, kAscInvalidFieldInParameterList);
  *immediate = getBits(list, kFmtImmed) != 0;
  return std::nullopt;
}

// The OVERWRITE list: at least one pass of a pattern that fits the list.
bool overwriteListValid(std::span<const uint8_t> list) {
  if (list.size() <= kOwHeader || getBits(list, kOwCount) == 0) return false;
  uint64_t pattern = getBe(list, kOwPatternLength);
  return pattern != 0 && pattern <= list.size() - kOwHeader;
}

}  // namespace

uint32_t SimSasDrive::operationProgress() const {
  if (!operation_) return kProgressDone;
  const uint32_t elapsed = simProgress(operation_->startMs, simSasWholeMediumMs(*this), simNowMs());
  return std::min(kProgressDone, operation_->progress + elapsed);
}

// An operation whose time is up has ended, whoever asks first.
std::optional<SimScsiOutcome> SimSasDrive::busyOutcome(const SimScsiCommand& cmd) {
  simSettleSasSelfTest(*this);
  if (operation_ && operationProgress() == kProgressDone) operation_.reset();
  if (!operation_ || cmd.cdb.empty() ||
      std::find(std::begin(kAnsweredWhileBusy), std::end(kAnsweredWhileBusy), cmd.cdb[0]) !=
          std::end(kAnsweredWhileBusy))
    return std::nullopt;
  return simCheckCondition(
      simSenseWithProgress(kKeyNotReady, operation_->code, uint16_t(operationProgress()), descriptorSense()));
}

// While an operation runs, each poll moves it on and reports NOT READY with
// its progress; the poll that finishes it reports no sense.
SimScsiOutcome simSasRequestSense(SimDrive& drive, const SimScsiCommand& cmd) {
  SimSasDrive& sas = simSas(drive);
  auto& op = sas.operation();
  if (op) {
    op->progress = std::min(kProgressDone, op->progress + SimSasDrive::kProgressStep);
    if (const uint32_t progress = sas.operationProgress(); progress < kProgressDone) {
      bool descriptor = getBits(cmd.cdb, kReqSenseDesc) != 0;
      Bytes sense = simSenseWithProgress(kKeyNotReady, op->code, uint16_t(progress), descriptor);
      return simRespond(cmd, sense, getBe(cmd.cdb, kReqSenseAllocation));
    }
    op.reset();
  }
  if (auto selfTest = simSelfTestPoll(drive, cmd)) return *selfTest;
  return simRequestSense(drive, cmd);
}

// A format clears the medium; the protection information it may ask for
// changes nothing the host reads or writes without RDPROTECT or WRPROTECT. A fast format (FFMT) is refused by a drive described
// without it.
SimScsiOutcome simFormatUnit(SimDrive& drive, const SimScsiCommand& cmd) {
  SimSasDrive& sas = simSas(drive);
  unsigned ffmt = getBits(cmd.cdb, kFmtFfmt);
  if (!protectionOffered(drive, getBits(cmd.cdb, kFmtPInfo)) || ffmt == kFmtFfmtReserved || (ffmt != 0 && !sas.fastFormatSupported()))
    return illegal(drive, kAscInvalidFieldInCdb);
  bool immediate = false;
  if (getBits(cmd.cdb, kFmtData) != 0)
    if (auto fault = checkFormatList(drive, cmd, &immediate)) return *fault;
  // The format gives the medium the block length MODE SELECT chose.
  if (auto length = sas.pendingBlockLength()) {
    drive.media().reformat(*length);
    sas.pendingBlockLength().reset();
  }
  return start(drive, kAscFormatInProgress, immediate);
}

SimScsiOutcome simSanitize(SimDrive& drive, const SimScsiCommand& cmd) {
  uint64_t length = getBe(cmd.cdb, kSanLength);
  unsigned action = getBits(cmd.cdb, kSanAction);
  auto row = std::find_if(std::begin(kSanitizeActions), std::end(kSanitizeActions),
                          [&](const SanitizeAction& a) { return a.action == action; });
  if (row == std::end(kSanitizeActions)) return illegal(drive, kAscInvalidFieldInCdb);
  uint32_t pattern = 0;
  if (row->takesList) {
    if (cmd.dir != SimDataDir::Out || cmd.data.size() < length) return illegal(drive, kAscParameterListLength);
    auto list = cmd.data.first(length);
    if (!overwriteListValid(list)) return illegal(drive, kAscInvalidFieldInParameterList);
    if (getBe(list, kOwPatternLength) == kOwPattern32.length) pattern = uint32_t(getLe(list, kOwPattern32));
  } else if (length != 0) {
    return illegal(drive, kAscInvalidFieldInCdb);
  }
  if (!row->erases) return {};
  return start(drive, kAscSanitizeInProgress, getBits(cmd.cdb, kSanImmed) != 0, pattern);
}

}  // namespace QordexSim
