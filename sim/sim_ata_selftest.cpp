// The SATA drive's self-tests: SMART EXECUTE OFF-LINE IMMEDIATE starts,
// aborts or (in captive mode) runs a test over the medium, the SMART data's
// self-test execution status byte reports it, and every test that ends
// leaves a descriptor in the SMART self-test log (06h) and the Extended
// SMART self-test log (07h), as ACS lays them out.
#include <algorithm>

#include "sim/sim_ata_life.h"
#include "sim/sim_ata_state.h"
#include "sim/sim_clock.h"
#include "sim/sim_read_failures.h"

namespace QordexSim {
namespace {

constexpr uint8_t kSmartSelfTestLog = 0x06;
constexpr uint8_t kExtSelfTestLog = 0x07;
constexpr uint8_t kSelectiveLog = 0x09;
constexpr uint8_t kExtErrorLog = 0x03;

constexpr uint8_t kAbort = 0x7F;
constexpr uint8_t kCaptive = 0x80;
constexpr uint8_t kSelective = 0x04;
constexpr uint8_t kConveyance = 0x03;
constexpr uint8_t kShort = 0x01;
constexpr int64_t kMsPerMinute = 60000;

// Execution status values (bits 7:4 of the status byte).
constexpr uint8_t kPassed = 0x0;
constexpr uint8_t kAbortedByHost = 0x1;
constexpr uint8_t kReadFailure = 0x7;
constexpr uint8_t kInProgress = 0xF;

// The failure checkpoint (descriptor byte 4) names the segment of the
// routine that failed; a test that did not fail names none. The drive's
// routines run their segments in this order: a failed test whose
// checkpoint was not given gets the segment its failure belongs to.
struct FailedSegment {
  uint8_t executionStatus;
  uint8_t checkpoint;
};
constexpr FailedSegment kFailedSegments[] = {
    {0x3, 0x01},  // a fatal error before any element could be told: set-up
    {0x5, 0x02},  // the electrical element
    {0x6, 0x03},  // the servo element
    {0x4, 0x04},  // an element the drive cannot name, in the read scan
    {0x7, 0x04},  // the read element: the read scan
    {0x8, 0x05},  // handling damage, found last
};

uint8_t checkpointOf(uint8_t statusByte, uint8_t given) {
  if (given != 0) return given;
  for (const FailedSegment& f : kFailedSegments)
    if (f.executionStatus == statusByte >> 4) return f.checkpoint;
  return 0;
}

// SMART self-test log: 21 descriptors of 24 bytes from byte 2, the index
// of the newest at byte 508; LBA 27:0 in bytes 5-8.
constexpr unsigned kSmartDescriptors = 21;
constexpr unsigned kSmartDescLength = 24;
constexpr SimField kSmartIndex{508, 1};
// Extended log: 19 descriptors of 26 bytes from byte 4 on every page, the
// index (from 1 across the pages) in bytes 2-3; LBA 47:0 in bytes 5-10.
constexpr unsigned kExtDescriptors = 19;
constexpr unsigned kExtDescLength = 26;
constexpr SimField kExtIndex{2, 2};

void sealPage(std::span<uint8_t> page) {
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < kSimLogPage; ++i) sum = uint8_t(sum + page[i]);
  page[kSimLogPage - 1] = uint8_t(-sum);
}

std::span<uint8_t> pageOf(Bytes& log, size_t page) {
  return std::span<uint8_t>(log).subspan(page * kSimLogPage, kSimLogPage);
}

struct Outcome {
  uint8_t subcommand;
  uint8_t statusByte;
  uint64_t lba;
  uint8_t checkpoint = 0;
};

void recordSmartLog(SimAtaState& s, const Outcome& o) {
  auto it = s.logs.find(kSmartSelfTestLog);
  if (it == s.logs.end() || it->second.data.size() < kSimLogPage) return;
  std::span<uint8_t> page = pageOf(it->second.data, 0);
  unsigned index = unsigned(getLe(page, kSmartIndex)) % kSmartDescriptors + 1;
  unsigned at = 2 + (index - 1) * kSmartDescLength;
  std::fill(page.begin() + at, page.begin() + at + kSmartDescLength, 0);
  putLe(page, {at, 1}, o.subcommand);
  putLe(page, {at + 1, 1}, o.statusByte);
  putLe(page, {at + 2, 2}, simAtaLifeTimestamp(s));
  putLe(page, {at + 4, 1}, checkpointOf(o.statusByte, o.checkpoint));
  putLe(page, {at + 5, 4}, o.lba & 0x0FFFFFFF);
  putLe(page, {0, 2}, 1);
  putLe(page, kSmartIndex, index);
  sealPage(page);
}

void recordExtLog(SimAtaState& s, const Outcome& o) {
  auto it = s.logs.find(kExtSelfTestLog);
  if (it == s.logs.end() || it->second.data.size() < kSimLogPage) return;
  Bytes& log = it->second.data;
  size_t pages = log.size() / kSimLogPage;
  unsigned index = unsigned(getLe(pageOf(log, 0), kExtIndex) % (pages * kExtDescriptors)) + 1;
  std::span<uint8_t> page = pageOf(log, (index - 1) / kExtDescriptors);
  unsigned at = 4 + (index - 1) % kExtDescriptors * kExtDescLength;
  std::fill(page.begin() + at, page.begin() + at + kExtDescLength, 0);
  putLe(page, {at, 1}, o.subcommand);
  putLe(page, {at + 1, 1}, o.statusByte);
  putLe(page, {at + 2, 2}, simAtaLifeTimestamp(s));
  putLe(page, {at + 4, 1}, checkpointOf(o.statusByte, o.checkpoint));
  putLe(page, {at + 5, 6}, o.lba);
  for (size_t p = 0; p < pages; ++p) {
    putLe(pageOf(log, p), {0, 1}, 1);
    putLe(pageOf(log, p), kExtIndex, index);
    sealPage(pageOf(log, p));
  }
}

void record(SimAtaState& s, const Outcome& o) {
  s.selfTest.running = false;
  s.selfTest.executionStatus = o.statusByte;
  if (s.selfTest.chosen && !s.selfTest.chosen->logged) return;
  recordSmartLog(s, o);
  recordExtLog(s, o);
}

// The first unrecoverable LBA the test meets: the whole medium, or the
// spans of the Selective self-test log.
std::optional<uint64_t> firstFailure(const SimAtaState& s, const SimMedia& media, uint8_t test) {
  if ((test & 0x7F) != kSelective) return media.firstUncorrectable(0, media.blockCount());
  auto it = s.logs.find(kSelectiveLog);
  if (it == s.logs.end() || it->second.data.size() < kSimLogPage) return std::nullopt;
  for (unsigned span = 0; span < 5; ++span) {
    uint64_t start = getLe(it->second.data, {2 + 16 * span, 8});
    uint64_t end = getLe(it->second.data, {10 + 16 * span, 8});
    if ((start == 0 && end == 0) || end < start || start >= media.blockCount()) continue;
    uint64_t count = std::min(end, media.blockCount() - 1) - start + 1;
    if (auto bad = media.firstUncorrectable(start, count)) return bad;
  }
  return std::nullopt;
}

// The test's length: as the description chose, else the routine's
// recommended polling time (a selective test reads like the extended one).
int64_t durationMs(const SimAtaState& s, uint8_t subcommand) {
  if (s.selfTest.chosen && s.selfTest.chosen->seconds) return int64_t(*s.selfTest.chosen->seconds) * 1000;
  switch (subcommand & 0x7F) {
    case kShort: return s.shortSelfTestMinutes * kMsPerMinute;
    case kConveyance: return s.conveyanceSelfTestMinutes * kMsPerMinute;
    default: return simAtaWholeMediumMs(s);
  }
}

// The tenths of the running test still to run, 1 to 9 (a test just begun
// shows 90 %, as drives do).
uint8_t remainingTenths(const SimAtaState& s) {
  uint32_t done = simProgress(s.selfTest.startMs, s.selfTest.durationMs, simNowMs());
  uint32_t left = (kSimProgressDone - done) * 10 / kSimProgressDone;
  return uint8_t(std::clamp<uint32_t>(left, 1, 9));
}

// Ends the running (or captive) test: as the description chose, else
// passed, or failed reading an LBA. That block becomes pending as a host
// read's would; the failure shows in the self-test log, and neither in the
// error logs nor among the uncorrectable errors reported, which are the
// host's commands' (sim_read_failures.h).
Outcome finish(SimAtaState& s, const SimMedia& media, SimReadFailures& failures, uint8_t test, uint8_t remaining) {
  if (const auto& c = s.selfTest.chosen)
    return {test, uint8_t(c->status << 4 | (c->status == kPassed ? 0 : remaining)), c->lba};
  if (auto bad = firstFailure(s, media, test)) {
    failures.record({*bad, *bad, 1, kSimSelfTestAta, simAtaPowerOnSeconds(s)}, media);
    return {test, uint8_t(kReadFailure << 4 | remaining), *bad};
  }
  return {test, uint8_t(kPassed << 4), 0};
}

}  // namespace

int64_t simAtaWholeMediumMs(const SimAtaState& s) { return s.extendedSelfTestMinutes * kMsPerMinute; }

void simAddSelfTestLogs(SimAtaState& s) {
  s.logs[kSmartSelfTestLog] = SimAtaLog{false, true, false, Bytes(kSimLogPage)};
  s.logs[kExtSelfTestLog] = SimAtaLog{true, false, false, Bytes(kSimLogPage)};
  s.logs[kSelectiveLog] = SimAtaLog{true, true, true, Bytes(kSimLogPage)};
  s.logs[kExtErrorLog] = SimAtaLog{true, false, false, Bytes(kSimLogPage)};
}

void simRecordSelfTest(SimAtaState& s, uint8_t subcommand, uint8_t statusByte, uint64_t lba) {
  recordSmartLog(s, {subcommand, statusByte, lba});
  recordExtLog(s, {subcommand, statusByte, lba});
}

SimSelfTestStart simStartSelfTest(SimAtaState& s, const SimMedia& media, SimReadFailures& failures,
                                  uint8_t subcommand) {
  SimAtaState::SelfTest& t = s.selfTest;
  if (subcommand == kAbort) {
    if (t.running) record(s, {t.subcommand, uint8_t(kAbortedByHost << 4 | remainingTenths(s)), 0});
    return SimSelfTestStart::Done;
  }
  if (subcommand == 0x00) return SimSelfTestStart::Done;  // off-line data collection: nothing to show
  // A new self-test ends the one in progress, as the host's abort would.
  if (t.running) record(s, {t.subcommand, uint8_t(kAbortedByHost << 4 | remainingTenths(s)), 0});
  if (subcommand & kCaptive) {
    Outcome o = finish(s, media, failures, subcommand, 0);
    record(s, o);
    return o.statusByte >> 4 == kPassed ? SimSelfTestStart::Done : SimSelfTestStart::CaptiveFailed;
  }
  const int64_t duration = durationMs(s, subcommand);
  if (duration == 0) {
    record(s, finish(s, media, failures, subcommand, 0));
    return SimSelfTestStart::Done;
  }
  t.running = true;
  t.subcommand = subcommand;
  t.startMs = simNowMs();
  t.durationMs = duration;
  return SimSelfTestStart::Done;
}

void simSettleSelfTest(SimAtaState& s, const SimMedia& media, SimReadFailures& failures) {
  SimAtaState::SelfTest& t = s.selfTest;
  if (t.running && simProgress(t.startMs, t.durationMs, simNowMs()) == kSimProgressDone)
    record(s, finish(s, media, failures, t.subcommand, 1));
}

uint8_t simSelfTestStatus(const SimAtaState& s) {
  if (!s.selfTest.running) return s.selfTest.executionStatus;
  return uint8_t(kInProgress << 4 | remainingTenths(s));
}

std::vector<SimAtaSelfTestEntry> simSelfTestHistory(const SimAtaState& s) {
  std::vector<SimAtaSelfTestEntry> history;
  auto it = s.logs.find(kExtSelfTestLog);
  if (it == s.logs.end() || it->second.data.size() < kSimLogPage) return history;
  const Bytes& log = it->second.data;
  const size_t slots = log.size() / kSimLogPage * kExtDescriptors;
  const size_t newest = getLe(log, kExtIndex);
  if (newest == 0 || newest > slots) return history;
  // The slot after the newest holds the oldest once the log has wrapped;
  // an unused slot is all zero.
  for (size_t n = 1; n <= slots; ++n) {
    size_t slot = (newest + n - 1) % slots;
    size_t at = slot / kExtDescriptors * kSimLogPage + 4 + slot % kExtDescriptors * kExtDescLength;
    std::span<const uint8_t> d(log.data() + at, kExtDescLength);
    if (d[0] == 0) continue;
    history.push_back({d[0], d[1], uint16_t(getLe(d, {2, 2})), d[4], getLe(d, {5, 6})});
  }
  return history;
}

void simRecordSelfTest(SimAtaState& s, uint8_t subcommand, uint8_t statusByte, uint64_t lba, uint8_t checkpoint) {
  Outcome past{subcommand, statusByte, lba, checkpoint};
  recordSmartLog(s, past);
  recordExtLog(s, past);
}

}  // namespace QordexSim
