// The SAS drive's self-tests (SPC SEND DIAGNOSTIC): the default self-test
// and the foreground short and extended tests run to their end before the
// command completes; the background ones run on for as long as the drive
// says they take, reported by REQUEST SENSE, and can be aborted. A test
// reads the whole medium and fails at its first uncorrectable block. Every
// test that ends leaves a result in the Self-Test Results log page.
#include <algorithm>

#include "sim/sim_clock.h"
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"

namespace QordexSim {
namespace {

// SEND DIAGNOSTIC CDB.
constexpr SimBits kSelfTestCode{1, 5, 3};
constexpr SimBits kSelfTestBit{1, 2, 1};
constexpr SimField kParameterListLength{3, 2};
enum : unsigned {
  kNoSelfTest = 0,
  kBackgroundShort = 1,
  kBackgroundExtended = 2,
  kAbortBackground = 4,
  kForegroundShort = 5,
  kForegroundExtended = 6,
};

// REQUEST SENSE CDB.
constexpr SimBits kReqSenseDesc{1, 0, 1};
constexpr SimField kReqSenseAllocation{4, 1};

// A Self-Test Results parameter's value bytes (after its 4-byte header).
constexpr SimBits kResultCode{0, 5, 3};
constexpr SimBits kResultValue{0, 0, 4};
constexpr SimField kResultSegment{1, 1};
constexpr SimField kResultHours{2, 2};
constexpr SimField kResultAddress{4, 8};
constexpr SimField kResultKey{12, 1};
constexpr SimField kResultAsc{13, 1};
constexpr SimField kResultAscq{14, 1};
constexpr unsigned kResultLength = 16;
enum : unsigned { kPassed = 0, kAbortedByHost = 1, kFailedSegment = 7 };
constexpr uint64_t kNoAddress = ~uint64_t(0);

struct Result {
  unsigned value;
  uint64_t address = kNoAddress;
  uint8_t key = kKeyNoSense;
  SimAsc code = kAscNone;
};

// A result of value at address; a failed segment names the read error.
Result resultOf(unsigned value, uint64_t address) {
  Result r{value, address};
  if (value == kFailedSegment) {
    r.key = kKeyMediumError;
    r.code = kAscUnrecoveredRead;
  }
  return r;
}

void record(SimSasDrive& drive, unsigned testCode, const Result& r) {
  if (drive.selfTestOutcome() && !drive.selfTestOutcome()->logged) return;
  Bytes p(kResultLength);
  putBits(p, kResultCode, testCode);
  putBits(p, kResultValue, r.value);
  putBe(p, kResultSegment, r.value == kFailedSegment ? 1 : 0);
  // The time stamp holds 16 bits; a drive older than that shows the most.
  putBe(p, kResultHours, std::min<uint32_t>(drive.life().powerOnHours, 0xFFFF));
  putBe(p, kResultAddress, r.address);
  putBe(p, kResultKey, r.key);
  putBe(p, kResultAsc, r.code.asc);
  putBe(p, kResultAscq, r.code.ascq);
  drive.logPages().recordSelfTest(std::move(p));
}

// As the description chose, else reads the medium: passed, or failed at
// the first uncorrectable block. That block becomes pending as a host
// read's would; the failure shows in the Self-Test Results page and the
// internal log's sense log, not in the error counter pages, which count
// the host's commands (sim_read_failures.h).
Result runOver(SimDrive& drive) {
  SimSasDrive& sas = simSas(drive);
  if (const auto& c = sas.selfTestOutcome())
    return resultOf(c->status, c->status == kFailedSegment ? c->lba : kNoAddress);
  SimMedia& media = drive.media();
  if (auto bad = media.firstUncorrectable(0, media.blockCount())) {
    sas.readFailed({*bad, *bad, 1, kSimSelfTestScsi, simSasPowerOnSeconds(sas.life())});
    return {kFailedSegment, *bad, kKeyMediumError, kAscUnrecoveredRead};
  }
  return {kPassed};
}

// The Control page's extended self-test completion time, in seconds.
constexpr uint8_t kControlPage = 0x0A;
constexpr SimField kExtendedCompletionTime{10, 2};

// A background test's length: as chosen, else the drive's own.
int64_t durationMs(SimSasDrive& sas, unsigned code) {
  if (const auto& chosen = sas.selfTestOutcome(); chosen && chosen->seconds) return int64_t(*chosen->seconds) * 1000;
  if (code == kBackgroundShort) return int64_t(SimSasDrive::kShortSelfTestSeconds) * 1000;
  return simSasWholeMediumMs(sas);
}

SimScsiOutcome startBackground(SimSasDrive& sas, unsigned code) {
  int64_t duration = durationMs(sas, code);
  if (duration == 0) {
    record(sas, code, runOver(sas));
    return {};
  }
  sas.selfTest() = SimSelfTestRun{uint8_t(code), simNowMs(), duration};
  return {};
}

SimScsiOutcome invalidField(SimDrive& drive) { return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb); }

// A test that runs before the command completes: a failure ends the
// command with CHECK CONDITION.
SimScsiOutcome foreground(SimDrive& drive, unsigned testCode) {
  Result r = runOver(drive);
  record(simSas(drive), testCode, r);
  if (r.value != kPassed) return drive.checkCondition(kKeyHardwareError, kAscSelfTestFailed);
  return {};
}

}  // namespace

SimScsiOutcome simSendDiagnostic(SimDrive& drive, const SimScsiCommand& cmd) {
  SimSasDrive& sas = simSas(drive);
  unsigned code = getBits(cmd.cdb, kSelfTestCode);
  bool selfTestBit = getBits(cmd.cdb, kSelfTestBit) != 0;
  // No diagnostic page is kept, so no parameter list is taken.
  if (getBe(cmd.cdb, kParameterListLength) != 0) return invalidField(drive);
  if (selfTestBit) return code == kNoSelfTest ? foreground(drive, kNoSelfTest) : invalidField(drive);
  auto& running = sas.selfTest();
  switch (code) {
    case kNoSelfTest: return {};
    case kBackgroundShort:
    case kBackgroundExtended:
      if (running) return invalidField(drive);
      return startBackground(sas, code);
    case kAbortBackground:
      if (!running) return invalidField(drive);
      record(sas, running->code, {kAbortedByHost});
      running.reset();
      return {};
    case kForegroundShort:
    case kForegroundExtended:
      if (running) return invalidField(drive);
      return foreground(drive, code);
    default: return invalidField(drive);
  }
}

int64_t simSasWholeMediumMs(const SimSasDrive& sas) {
  std::vector<Bytes> control = sas.modePages().sense(kControlPage, 0, kPcCurrent);
  if (control.empty() || !fits(control.front(), kExtendedCompletionTime)) return 0;
  return int64_t(getBe(control.front(), kExtendedCompletionTime)) * 1000;
}

void simSettleSasSelfTest(SimSasDrive& sas) {
  auto& running = sas.selfTest();
  if (!running || simProgress(running->startMs, running->durationMs, simNowMs()) != kSimProgressDone) return;
  record(sas, running->code, runOver(sas));
  running.reset();
}

std::optional<SimScsiOutcome> simSelfTestPoll(SimDrive& drive, const SimScsiCommand& cmd) {
  SimSasDrive& sas = simSas(drive);
  simSettleSasSelfTest(sas);
  auto& running = sas.selfTest();
  if (!running) return std::nullopt;
  uint32_t progress = simProgress(running->startMs, running->durationMs, simNowMs());
  bool descriptor = getBits(cmd.cdb, kReqSenseDesc) != 0;
  Bytes sense = simSenseWithProgress(kKeyNotReady, kAscSelfTestInProgress, uint16_t(progress), descriptor);
  return simRespond(cmd, sense, getBe(cmd.cdb, kReqSenseAllocation));
}

void simRecordSasSelfTest(SimSasDrive& drive, unsigned testCode, unsigned result, uint64_t address) {
  record(drive, testCode, resultOf(result, address));
}

std::vector<SimSasSelfTestEntry> simSasSelfTestHistory(const SimSasDrive& drive) {
  std::vector<SimSasSelfTestEntry> history;
  const std::vector<Bytes> results = drive.logPages().selfTestResults();
  // Newest first in the page; an unused parameter is all zero.
  for (auto it = results.rbegin(); it != results.rend(); ++it) {
    const Bytes& p = *it;
    if (std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0; })) continue;
    history.push_back({uint8_t(getBits(p, kResultCode)), uint8_t(getBits(p, kResultValue)),
                       uint8_t(getBe(p, kResultSegment)), uint16_t(getBe(p, kResultHours)), getBe(p, kResultAddress)});
  }
  return history;
}

}  // namespace QordexSim
