// The SATA drive's ATA command set, decoded from the taskfile as ACS defines
// it: one row per command (or per feature subcommand where the subcommands
// move data differently), each with its own small handler over the drive's
// ATA state.
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "sim/sim_ata_error_entries.h"
#include "sim/sim_ata_life.h"
#include "sim/sim_ata_state.h"
#include "sim/sim_clock.h"
#include "sim/sim_identify_data.h"
#include "sim/sim_sata_drive.h"
#include "sim/sim_tper.h"

namespace QordexSim {
namespace {

constexpr uint8_t kStatusError = kAtaDrdy | kAtaDsc | kAtaErr;

// ---- Taskfile fields -------------------------------------------------------

uint8_t featureOf(const SimAtaCommand& cmd) { return cmd.regs.current[kRegFeatures]; }
uint16_t feature16Of(const SimAtaCommand& cmd) { return uint16_t(cmd.ext48 ? cmd.regs.features16() : featureOf(cmd)); }
uint32_t countOf(const SimAtaCommand& cmd) { return cmd.ext48 ? cmd.regs.count16() : cmd.regs.current[kRegCount]; }

// A 28-bit command takes LBA 27:24 from the Device register; the extension
// registers count only for 48-bit commands (ext48 is the command's own
// addressing, set from the command table).
uint64_t lbaOf(const SimAtaCommand& cmd) {
  if (cmd.ext48) return cmd.regs.lba48();
  const auto& r = cmd.regs.current;
  return uint64_t(r[kRegDevice] & 0x0F) << 24 | uint64_t(r[kRegLbaHigh]) << 16 | uint64_t(r[kRegLbaMid]) << 8 |
         r[kRegLbaLow];
}

// Sectors of a media access: a Count of 0 stands for 65536 (48-bit) or 256.
uint32_t sectorsOf(const SimAtaCommand& cmd) {
  uint32_t count = countOf(cmd);
  return count != 0 ? count : (cmd.ext48 ? 65536 : 256);
}

// The first bytes of the host's buffer, when it holds that many.
std::optional<std::span<uint8_t>> dataOf(const SimAtaCommand& cmd, size_t bytes) {
  if (bytes == 0 || cmd.data.size() < bytes) return std::nullopt;
  return cmd.data.first(bytes);
}

// The data of a command whose registers count every block it moves: the
// host must hand over exactly that much, or the count it sent is not the one
// it meant.
std::optional<std::span<uint8_t>> exactDataOf(const SimAtaCommand& cmd, size_t bytes) {
  if (cmd.data.size() != bytes) return std::nullopt;
  return dataOf(cmd, bytes);
}

// ---- Outcomes --------------------------------------------------------------

SimAtaOutcome aborted(const SimAtaCommand& cmd) { return simAtaAbort(cmd, kStatusError, kAtaAbrt); }
SimAtaOutcome idNotFound(const SimAtaCommand& cmd) { return simAtaAbort(cmd, kStatusError, kAtaIdnf); }

// A failing sector: the LBA of the first bad sector comes back, with UNC
// for a sector that cannot be read and ABRT for one that cannot be written.
SimAtaOutcome failedAt(const SimAtaCommand& cmd, uint64_t lba, uint8_t error) {
  SimAtaOutcome out = simAtaAbort(cmd, kStatusError, error);
  out.regs.setLba48(lba);
  if (!cmd.ext48) {
    out.regs.previous = {};
    out.regs.current[kRegDevice] = uint8_t((cmd.regs.current[kRegDevice] & 0xF0) | ((lba >> 24) & 0x0F));
  }
  return out;
}
SimAtaOutcome uncorrectable(const SimAtaCommand& cmd, uint64_t lba) { return failedAt(cmd, lba, kAtaUnc); }

// A good completion that moved bytes of data.
SimAtaOutcome moved(const SimAtaCommand& cmd, size_t bytes) {
  SimAtaOutcome out = simAtaGood(cmd);
  out.transferred = uint32_t(bytes);
  return out;
}

SimAtaOutcome withCount(SimAtaOutcome out, uint16_t count) {
  out.regs.current[kRegCount] = uint8_t(count);
  out.regs.previous[kRegCount] = uint8_t(count >> 8);
  return out;
}

SimAtaOutcome withLba(SimAtaOutcome out, uint64_t lba) {
  uint8_t device = out.regs.current[kRegDevice];
  out.regs.setLba48(lba);
  out.regs.current[kRegDevice] = device;
  return out;
}

bool sealed(std::span<const uint8_t> sector) {
  uint8_t sum = 0;
  for (uint8_t b : sector) sum = uint8_t(sum + b);
  return sector.size() == 512 && sector[510] == 0xA5 && sum == 0;
}

SimAtaState& stateOf(SimSataDrive& drive) { return drive.ataState(); }

// ---- Media access ----------------------------------------------------------

// The range of a media command, refused (nullopt) beyond the accessible
// capacity; a locked drive refuses every media access, a locked range the
// accesses it is locked for.
struct Range {
  uint64_t lba;
  uint32_t sectors;
};
std::optional<SimAtaOutcome> mediaRefusal(SimSataDrive& drive, const SimAtaCommand& cmd, Range* range,
                                          SimMediaAccess access) {
  SimAtaState& s = stateOf(drive);
  if (s.security.locked) return aborted(cmd);
  range->lba = lbaOf(cmd);
  range->sectors = sectorsOf(cmd);
  if (range->lba > s.accessibleMax || range->sectors - 1 > s.accessibleMax - range->lba) return idNotFound(cmd);
  if (drive.mediaLocks().refuses(access, range->lba, range->sectors)) return aborted(cmd);
  s.powerMode = 0xFF;
  return std::nullopt;
}

// A read or verification that failed at block bad, kept with the drive's
// failed reads (sim_read_failures.h).
void recordFailedRead(SimSataDrive& drive, const SimAtaCommand& cmd, const Range& r, uint64_t bad) {
  drive.readFailures().record(
      {bad, r.lba, r.sectors, cmd.regs.current[kRegCommand], simAtaPowerOnSeconds(stateOf(drive))}, drive.media());
}

SimAtaOutcome readSectors(SimSataDrive& drive, const SimAtaCommand& cmd) {
  Range r{};
  if (auto refused = mediaRefusal(drive, cmd, &r, SimMediaAccess::Read)) return *refused;
  uint32_t block = drive.media().blockSize();
  auto data = dataOf(cmd, size_t(r.sectors) * block);
  if (!data) return aborted(cmd);
  if (auto bad = drive.media().firstUncorrectable(r.lba, r.sectors)) {
    uint32_t good = uint32_t(*bad - r.lba);
    drive.media().read(r.lba, good, *data);
    recordFailedRead(drive, cmd, r, *bad);
    SimAtaOutcome out = uncorrectable(cmd, *bad);
    out.transferred = good * block;
    return out;
  }
  drive.media().read(r.lba, r.sectors, *data);
  return moved(cmd, data->size());
}

SimAtaOutcome writeSectors(SimSataDrive& drive, const SimAtaCommand& cmd) {
  Range r{};
  if (auto refused = mediaRefusal(drive, cmd, &r, SimMediaAccess::Write)) return *refused;
  auto data = dataOf(cmd, size_t(r.sectors) * drive.media().blockSize());
  if (!data) return aborted(cmd);
  if (auto bad = drive.media().firstWriteFailing(r.lba, r.sectors)) {
    uint32_t good = uint32_t(*bad - r.lba);
    drive.media().write(r.lba, good, *data);
    SimAtaOutcome out = failedAt(cmd, *bad, kAtaAbrt);
    out.transferred = good * drive.media().blockSize();
    return out;
  }
  drive.media().write(r.lba, r.sectors, *data);
  return moved(cmd, data->size());
}

// A verification that fails leaves the traces a failed read leaves.
SimAtaOutcome readVerifySectors(SimSataDrive& drive, const SimAtaCommand& cmd) {
  Range r{};
  if (auto refused = mediaRefusal(drive, cmd, &r, SimMediaAccess::Read)) return *refused;
  if (auto bad = drive.media().firstVerifyFailing(r.lba, r.sectors)) {
    recordFailedRead(drive, cmd, r, *bad);
    return uncorrectable(cmd, *bad);
  }
  return simAtaGood(cmd);
}

// Pseudo-uncorrectable (55h, 5Ah) and flagged (AAh, A5h) sectors read alike here.
SimAtaOutcome writeUncorrectable(SimSataDrive& drive, const SimAtaCommand& cmd) {
  constexpr uint8_t kModes[] = {0x55, 0x5A, 0xAA, 0xA5};
  if (std::find(std::begin(kModes), std::end(kModes), featureOf(cmd)) == std::end(kModes)) return aborted(cmd);
  Range r{};
  if (auto refused = mediaRefusal(drive, cmd, &r, SimMediaAccess::Write)) return *refused;
  // A medium that holds as many ranges of uncorrectable blocks as it keeps
  // takes no other.
  if (!drive.media().markUncorrectable(r.lba, r.sectors)) return aborted(cmd);
  return simAtaGood(cmd);
}

SimAtaOutcome flushCache(SimSataDrive&, const SimAtaCommand& cmd) { return simAtaGood(cmd); }

// ---- Power -----------------------------------------------------------------

SimAtaOutcome checkPowerMode(SimSataDrive& drive, const SimAtaCommand& cmd) {
  return withCount(simAtaGood(cmd), stateOf(drive).powerMode);
}

SimAtaOutcome idle(SimSataDrive& drive, const SimAtaCommand& cmd) {
  stateOf(drive).powerMode = 0x80;
  return simAtaGood(cmd);
}

// A sleeping drive is woken by the host's reset; it comes back in standby.
// A drive made to stay ready after a stop accepts the command and keeps
// spinning.
SimAtaOutcome standby(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (!drive.staysReadyAfterStop()) stateOf(drive).powerMode = 0x00;
  return simAtaGood(cmd);
}

// ---- IDENTIFY, SMART, logs -------------------------------------------------

SimAtaOutcome identifyDevice(SimSataDrive& drive, const SimAtaCommand& cmd) {
  return simAtaRespond(cmd, simCurrentIdentify(drive.identifyData(), stateOf(drive)));
}

// SMART commands carry the key C2h/4Fh in LBA 23:8; while SMART is off only
// ENABLE OPERATIONS runs.
std::optional<SimAtaOutcome> smartRefusal(SimSataDrive& drive, const SimAtaCommand& cmd) {
  const auto& r = cmd.regs.current;
  if (r[kRegLbaMid] != 0x4F || r[kRegLbaHigh] != 0xC2) return aborted(cmd);
  if (!stateOf(drive).smartEnabled && featureOf(cmd) != 0xD8) return aborted(cmd);
  return std::nullopt;
}

// The drive's attributes in table order from entry 1 (byte 2, 12 bytes
// each); the data structure holds 30 entries. The reallocated and pending
// counts add the drive's grown defects (sim_defects.h) and the blocks its
// failed reads left pending (sim_read_failures.h).
constexpr unsigned kSmartAttributeEntry = 12;
constexpr unsigned kSmartAttributeEntries = 30;

Bytes smartData(const SimAtaState& s, uint8_t selfTestStatus, uint64_t reallocated, uint64_t pending) {
  Bytes d(512);
  putLe(d, {0, 2}, 0x0010);    // data structure revision
  for (unsigned i = 0; i < s.smartAttributes.size() && i < kSmartAttributeEntries; ++i) {
    const SimSmartAttribute& a = s.smartAttributes[i];
    unsigned at = 2 + i * kSmartAttributeEntry;
    putLe(d, {at, 1}, a.id);
    putLe(d, {at + 1, 2}, a.flags);
    putLe(d, {at + 3, 1}, a.value);
    putLe(d, {at + 4, 1}, a.worst);
    uint64_t raw = a.id == kSimAttrReallocated ? a.raw + reallocated : a.id == kSimAttrPending ? a.raw + pending : a.raw;
    putLe(d, {at + 5, 6}, raw);
  }
  putLe(d, {363, 1}, selfTestStatus);
  putLe(d, {367, 1}, 0x7B);    // off-line capability: self-tests, conveyance, selective
  putLe(d, {368, 2}, 0x0003);  // SMART capability: saves data, supports the timer
  putLe(d, {370, 1}, 0x01);    // error logging supported
  putLe(d, {372, 1}, s.shortSelfTestMinutes);
  putLe(d, {373, 1}, 0xFF);    // extended self-test: see 375-376
  putLe(d, {374, 1}, s.conveyanceSelfTestMinutes);
  putLe(d, {375, 2}, s.extendedSelfTestMinutes);
  simSeal(d, false);
  return d;
}

Bytes smartThresholds(const SimAtaState& s) {
  Bytes d(512);
  putLe(d, {0, 2}, 0x0010);
  for (unsigned i = 0; i < s.smartAttributes.size() && i < kSmartAttributeEntries; ++i) {
    unsigned at = 2 + i * kSmartAttributeEntry;
    putLe(d, {at, 1}, s.smartAttributes[i].id);
    putLe(d, {at + 1, 1}, s.smartAttributes[i].threshold);
  }
  simSeal(d, false);
  return d;
}

SimAtaOutcome smartReadData(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (auto refused = smartRefusal(drive, cmd)) return *refused;
  return simAtaRespond(cmd, smartData(stateOf(drive), simSelfTestStatus(stateOf(drive)),
                                      simReallocatedDefects(drive.defects(), drive.media()),
                                      drive.pendingBlocks().size()));
}

SimAtaOutcome smartReadThresholds(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (auto refused = smartRefusal(drive, cmd)) return *refused;
  return simAtaRespond(cmd, smartThresholds(stateOf(drive)));
}

// A healthy drive answers with the key unchanged (4Fh/C2h), a drive with a
// threshold exceeded with F4h/2Ch.
SimAtaOutcome smartReturnStatus(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (auto refused = smartRefusal(drive, cmd)) return *refused;
  return withLba(simAtaGood(cmd), stateOf(drive).smartTripped ? 0x2CF400 : 0xC24F00);
}

SimAtaOutcome smartExecuteOffline(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (auto refused = smartRefusal(drive, cmd)) return *refused;
  constexpr uint8_t kSubcommands[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x7F, 0x81, 0x82, 0x83, 0x84};
  uint8_t sub = cmd.regs.current[kRegLbaLow];
  if (std::find(std::begin(kSubcommands), std::end(kSubcommands), sub) == std::end(kSubcommands)) return aborted(cmd);
  stateOf(drive).offlineSubcommands.push_back(sub);
  switch (simStartSelfTest(stateOf(drive), drive.media(), drive.readFailures(), sub)) {
    case SimSelfTestStart::Done: return simAtaGood(cmd);
    case SimSelfTestStart::CaptiveFailed: break;
  }
  // A captive self-test that fails ends in error with the failure
  // signature F4h/2Ch in LBA 23:8.
  SimAtaOutcome out = aborted(cmd);
  out.regs.current[kRegLbaMid] = 0xF4;
  out.regs.current[kRegLbaHigh] = 0x2C;
  return out;
}

SimAtaOutcome smartEnable(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (auto refused = smartRefusal(drive, cmd)) return *refused;
  stateOf(drive).smartEnabled = featureOf(cmd) == 0xD8;
  return simAtaGood(cmd);
}

// The log directory: version 0001h, then the page count of every log this
// route may read.
Bytes logDirectory(const SimAtaState& s, bool gpl) {
  Bytes d(kSimLogPage);
  putLe(d, {0, 2}, 0x0001);
  for (const auto& [address, log] : s.logs)
    if (address != 0 && (gpl ? log.gpl : log.smart))
      putLe(d, {2u * address, 2}, log.listedPages != 0 ? log.listedPages : log.data.size() / kSimLogPage);
  return d;
}

constexpr uint8_t kSctCommandLog = 0xE0;
constexpr uint8_t kPhyEventLog = 0x11;

// The pages of a log read or written: address, first page and count.
struct LogAccess {
  uint8_t address;
  uint32_t page;
  uint32_t pages;
};
LogAccess logAccessOf(const SimAtaCommand& cmd, bool gpl) {
  const auto& cur = cmd.regs.current;
  uint32_t page = gpl ? (uint32_t(cmd.regs.previous[kRegLbaMid]) << 8 | cur[kRegLbaMid]) : 0;
  return {cur[kRegLbaLow], page, countOf(cmd)};
}

// The logs the drive makes on need, made or brought up to date now.
void makeDeferredLogs(SimAtaState& s) {
  if (s.deferredLogs) s.deferredLogs(s);
}

// A log read spins a drive in standby up.
SimAtaOutcome readLog(SimSataDrive& drive, const SimAtaCommand& cmd, bool gpl) {
  SimAtaState& s = stateOf(drive);
  makeDeferredLogs(s);
  if (s.powerMode == 0x00) s.powerMode = 0xFF;
  LogAccess a = logAccessOf(cmd, gpl);
  if (gpl ? !s.gpl : a.address == 0 && !s.smartLogDirectory) return aborted(cmd);
  if (s.onLogRead) s.onLogRead(a.address);
  // The directory counts the pages of the pending list as it is now.
  simRefreshPendingDefectsLog(s, drive.pendingBlocks());
  simShowReadFailures(s, drive.readFailures());
  simRefreshDeviceStatistics(s, simReallocatedDefects(drive.defects(), drive.media()),
                             simReportedUncorrectable(s, drive.readFailures()));
  Bytes directory;
  const Bytes* pages = nullptr;
  if (a.address == 0) {
    directory = logDirectory(s, gpl);
    pages = &directory;
  } else if (auto it = s.logs.find(a.address); it != s.logs.end() && (gpl ? it->second.gpl : it->second.smart)) {
    pages = &it->second.data;
  }
  // The PHY event counters: a read with feature bit 0 resets them.
  bool phyReset = gpl && a.address == kPhyEventLog && (featureOf(cmd) & 0x01) != 0;
  if (pages != nullptr && a.address == kPhyEventLog && !simPhyEventRead(s, phyReset)) return aborted(cmd);
  size_t total = pages != nullptr ? pages->size() / kSimLogPage : 0;
  if (pages == nullptr || a.pages == 0 || a.page >= total || a.pages > total - a.page) return aborted(cmd);
  auto data = dataOf(cmd, size_t(a.pages) * kSimLogPage);
  if (!data) return aborted(cmd);
  SimAtaOutcome out =
      simAtaRespond(cmd, std::span<const uint8_t>(*pages).subspan(size_t(a.page) * kSimLogPage, data->size()));
  if (a.address == kPhyEventLog) simPhyEventReadDone(s, phyReset);
  return out;
}

SimAtaOutcome writeLog(SimSataDrive& drive, const SimAtaCommand& cmd, bool gpl) {
  if (gpl && !stateOf(drive).gpl) return aborted(cmd);
  makeDeferredLogs(stateOf(drive));
  LogAccess a = logAccessOf(cmd, gpl);
  auto it = stateOf(drive).logs.find(a.address);
  if (it == stateOf(drive).logs.end() || !it->second.hostWritable || !(gpl ? it->second.gpl : it->second.smart))
    return aborted(cmd);
  size_t total = it->second.data.size() / kSimLogPage;
  auto data = dataOf(cmd, size_t(a.pages) * kSimLogPage);
  if (a.pages == 0 || a.page >= total || a.pages > total - a.page || !data) return aborted(cmd);
  std::copy(data->begin(), data->end(), it->second.data.begin() + long(a.page) * kSimLogPage);
  if (a.address == kSctCommandLog) {
    if (std::optional<bool> done = simSctMediaCache(*data, stateOf(drive)))
      return *done ? moved(cmd, data->size()) : aborted(cmd);
    if (std::optional<bool> done = simSctDataTable(*data, stateOf(drive)))
      return *done ? moved(cmd, data->size()) : aborted(cmd);
    if (std::optional<bool> done = simSctVendorLog(*data, stateOf(drive)))
      return *done ? moved(cmd, data->size()) : aborted(cmd);
  }
  if (a.address != kSctCommandLog || !simIsSctFeatureControl(*data)) return moved(cmd, data->size());
  // SCT Feature Control returns its answer in Count (7:0) and LBA (7:0).
  std::optional<uint16_t> answer = simSctFeatureControl(*data, stateOf(drive));
  if (!answer) return aborted(cmd);
  return withLba(withCount(moved(cmd, data->size()), *answer & 0xFF), *answer >> 8);
}

SimAtaOutcome smartReadLog(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (auto refused = smartRefusal(drive, cmd)) return *refused;
  return readLog(drive, cmd, false);
}
SimAtaOutcome smartWriteLog(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (auto refused = smartRefusal(drive, cmd)) return *refused;
  return writeLog(drive, cmd, false);
}
SimAtaOutcome readLogExt(SimSataDrive& drive, const SimAtaCommand& cmd) { return readLog(drive, cmd, true); }
SimAtaOutcome writeLogExt(SimSataDrive& drive, const SimAtaCommand& cmd) { return writeLog(drive, cmd, true); }

// Key, ASC and ASCQ in LBA 19:0: NOT READY, SANITIZE IN PROGRESS while a
// sanitize runs, else nothing pending.
SimAtaOutcome requestSenseData(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (!simSanitizing(stateOf(drive))) return withLba(simAtaGood(cmd), 0);
  return withLba(simAtaGood(cmd), uint64_t(kKeyNotReady) << 16 | kAscSanitizeInProgress.asc << 8 |
                                      kAscSanitizeInProgress.ascq);
}

// ---- SET FEATURES ----------------------------------------------------------

struct FeatureRow {
  uint8_t subcommand;
  bool (*apply)(SimAtaState& s, uint8_t count);  // false: aborted
};
// A switch of the state: on or off whatever the Count.
template <bool SimAtaState::*Flag, bool On>
bool setFlag(SimAtaState& s, uint8_t) {
  s.*Flag = On;
  return true;
}

constexpr FeatureRow kSetFeatures[] = {
    {0x02, setFlag<&SimAtaState::writeCache, true>},
    {0x82, setFlag<&SimAtaState::writeCache, false>},
    {0x05,
     [](SimAtaState& s, uint8_t level) {
       if (level == 0x00 || level == 0xFF) return false;  // reserved levels
       s.apmLevel = level;
       return true;
     }},
    {0x85,
     [](SimAtaState& s, uint8_t) {
       s.apmLevel = 0;
       return true;
     }},
    {0x06, setFlag<&SimAtaState::powerUpInStandby, true>},
    {0x86, setFlag<&SimAtaState::powerUpInStandby, false>},
    {0x0B, setFlag<&SimAtaState::writeReadVerify, true>},
    {0x8B, setFlag<&SimAtaState::writeReadVerify, false>},
    {0xAA, setFlag<&SimAtaState::readLookAhead, true>},
    {0x55, setFlag<&SimAtaState::readLookAhead, false>},
    {0xC3,
     [](SimAtaState& s, uint8_t count) {
       if (count > 1) return false;
       s.senseDataReporting = count == 1;
       return true;
     }},
    {0x63,
     [](SimAtaState& s, uint8_t count) {
       if (count != 1 && count != 2) return false;
       s.statisticsNotification = count == 1;
       return true;
     }},
};

// Subcommands of features this drive does not have (free-fall control among
// them) are aborted.
SimAtaOutcome setFeatures(SimSataDrive& drive, const SimAtaCommand& cmd) {
  for (const FeatureRow& row : kSetFeatures)
    if (row.subcommand == featureOf(cmd))
      return row.apply(stateOf(drive), cmd.regs.current[kRegCount]) ? simAtaGood(cmd) : aborted(cmd);
  return aborted(cmd);
}

// ---- Capacity: accessible max address and device configuration overlay ----

SimAtaOutcome accessibleMaxAddress(SimSataDrive& drive, const SimAtaCommand& cmd) {
  SimAtaState& s = stateOf(drive);
  switch (feature16Of(cmd)) {
    case 0x0000:
      return withLba(simAtaGood(cmd), s.nativeMax);  // GET NATIVE MAX ADDRESS EXT
    case 0x0001:                                     // SET ACCESSIBLE MAX ADDRESS EXT
      if (s.accessibleMaxFrozen) return aborted(cmd);
      if (lbaOf(cmd) > s.nativeMax) return idNotFound(cmd);
      s.accessibleMax = lbaOf(cmd);
      return simAtaGood(cmd);
    case 0x0002:  // FREEZE ACCESSIBLE MAX ADDRESS EXT
      s.accessibleMaxFrozen = true;
      return simAtaGood(cmd);
    default:
      return aborted(cmd);
  }
}

// The overlay's identify data: the native maximum LBA in words 3-6.
constexpr SimField kDcoMaxLba{6, 8};

SimAtaOutcome dcoIdentify(SimSataDrive& drive, const SimAtaCommand& cmd) {
  if (!stateOf(drive).dcoSupported) return aborted(cmd);
  Bytes d(512);
  putLe(d, {0, 2}, 0x0002);  // revision
  putLe(d, kDcoMaxLba, stateOf(drive).nativeMax);
  simSeal(d, true);
  return simAtaRespond(cmd, d);
}

// A new maximum LBA clips the capacity the host sees; one past the native
// maximum is refused.
SimAtaOutcome dcoSet(SimSataDrive& drive, const SimAtaCommand& cmd) {
  SimAtaState& s = stateOf(drive);
  auto data = dataOf(cmd, 512);
  if (!s.dcoSupported || !data || !sealed(*data)) return aborted(cmd);
  uint64_t maxLba = getLe(*data, kDcoMaxLba);
  if (maxLba > s.nativeMax) return aborted(cmd);
  s.dcoSettings.assign(data->begin(), data->end());
  s.accessibleMax = maxLba;
  return moved(cmd, data->size());
}

SimAtaOutcome dcoRestore(SimSataDrive& drive, const SimAtaCommand& cmd) {
  SimAtaState& s = stateOf(drive);
  if (!s.dcoSupported) return aborted(cmd);
  s.dcoSettings.clear();
  s.accessibleMax = s.nativeMax;
  return simAtaGood(cmd);
}

// ---- Security --------------------------------------------------------------

// The password sector: word 0 bit 0 identifier (1 master), bit 1 enhanced
// erase, bit 8 master password capability; words 1-16 the password.
constexpr SimBits kSecMaster{0, 0, 1};
constexpr SimBits kSecEnhanced{0, 1, 1};
constexpr SimBits kSecCapabilityMax{1, 0, 1};
constexpr SimField kSecPassword{2, kSimPasswordLength};

std::optional<std::span<uint8_t>> securitySector(const SimAtaCommand& cmd) { return dataOf(cmd, 512); }

std::span<const uint8_t> passwordOf(std::span<const uint8_t> sector) {
  return sector.subspan(kSecPassword.offset, kSecPassword.length);
}

bool passwordMatches(const SimAtaState::Security& sec, std::span<const uint8_t> sector) {
  const uint64_t expected = getBits(sector, kSecMaster) ? sec.master : sec.user;
  // The master password opens a drive only at the high security level.
  if (getBits(sector, kSecMaster) && sec.masterCapabilityMaximum) return false;
  return simPasswordDigest(passwordOf(sector)) == expected;
}

SimAtaOutcome securitySetPassword(SimSataDrive& drive, const SimAtaCommand& cmd) {
  auto& sec = stateOf(drive).security;
  auto sector = securitySector(cmd);
  if (!sector || sec.locked || sec.frozen) return aborted(cmd);
  const uint64_t password = simPasswordDigest(passwordOf(*sector));
  if (getBits(*sector, kSecMaster)) {
    sec.master = password;
  } else {
    sec.user = password;
    sec.enabled = true;
    sec.masterCapabilityMaximum = getBits(*sector, kSecCapabilityMax) != 0;
  }
  return moved(cmd, sector->size());
}

SimAtaOutcome securityUnlock(SimSataDrive& drive, const SimAtaCommand& cmd) {
  auto& sec = stateOf(drive).security;
  auto sector = securitySector(cmd);
  if (!sector || sec.frozen || sec.attemptsLeft == 0) return aborted(cmd);
  if (!passwordMatches(sec, *sector)) {
    --sec.attemptsLeft;
    return aborted(cmd);
  }
  sec.locked = false;
  sec.attemptsLeft = kSimPasswordAttempts;
  return moved(cmd, sector->size());
}

SimAtaOutcome securityErasePrepare(SimSataDrive& drive, const SimAtaCommand& cmd) {
  auto& sec = stateOf(drive).security;
  if (sec.frozen) return aborted(cmd);
  sec.erasePrepared = true;
  return simAtaGood(cmd);
}

// Runs only right after SECURITY ERASE PREPARE, with the right password,
// locked or not, and not once the password attempts are used up; afterwards
// the drive is unlocked and its security off. A wrong password is aborted
// and changes nothing: the attempts count only SECURITY UNLOCK's.
SimAtaOutcome securityEraseUnit(SimSataDrive& drive, const SimAtaCommand& cmd) {
  SimAtaState& s = stateOf(drive);
  auto& sec = s.security;
  auto sector = securitySector(cmd);
  if (!sector || !sec.erasePrepared || sec.frozen || !sec.enabled || sec.attemptsLeft == 0 ||
      !passwordMatches(sec, *sector))
    return aborted(cmd);
  drive.media().erase();
  sec.lastEraseEnhanced = getBits(*sector, kSecEnhanced) != 0;
  ++sec.erasures;
  sec.enabled = sec.locked = false;
  sec.user = simPasswordDigest(Bytes(kSimPasswordLength));
  return moved(cmd, sector->size());
}

SimAtaOutcome securityFreezeLock(SimSataDrive& drive, const SimAtaCommand& cmd) {
  stateOf(drive).security.frozen = true;
  return simAtaGood(cmd);
}

SimAtaOutcome securityDisablePassword(SimSataDrive& drive, const SimAtaCommand& cmd) {
  auto& sec = stateOf(drive).security;
  auto sector = securitySector(cmd);
  if (!sector || sec.locked || sec.frozen || !passwordMatches(sec, *sector)) return aborted(cmd);
  sec.enabled = false;
  sec.user = simPasswordDigest(Bytes(kSimPasswordLength));
  return moved(cmd, sector->size());
}

// ---- Sanitize --------------------------------------------------------------

// SANITIZE STATUS EXT: Count bit 15 completed without error, 14 in
// progress, 13 frozen, 12 antifreeze; LBA 15:0 the progress, FFFFh with
// nothing in progress. A drive in the failure state aborts it with the
// failure reason in LBA 7:0, until the clear-failure bit (Count bit 0)
// takes it out of that state.
//
// An operation runs on the drives' clock for as long as the drive takes to
// pass over its whole medium (its extended self-test's time), and each
// query moves it on by a step as well: it ends when its time is up or its
// steps are done, whichever comes first.
void endSanitize(SimAtaState::Sanitize& san) {
  san.queriesLeft = 0;
  san.failed = san.failureReason != 0;
  san.completedWithoutError = !san.failed;
}

SimAtaOutcome sanitizeStatus(SimAtaState& s, const SimAtaCommand& cmd) {
  auto& san = s.sanitize;
  if (countOf(cmd) & 0x0001) san.failed = false;
  if (san.failed) return withLba(aborted(cmd), san.failureReason);
  uint32_t progress = 0xFFFF;
  simSettleSanitize(s);
  bool inProgress = san.queriesLeft != 0;
  if (inProgress) {
    progress = simSanitizeProgress(s);
    --san.queriesLeft;
    if (san.queriesLeft == 0) endSanitize(san);
  }
  uint16_t count = uint16_t((san.completedWithoutError && !inProgress ? 0x8000 : 0) | (inProgress ? 0x4000 : 0) |
                            (san.frozen ? 0x2000 : 0) | (san.antifreeze ? 0x1000 : 0));
  return withLba(withCount(simAtaGood(cmd), count), progress);
}

// Each operation carries its signature in the LBA.
struct SanitizeRow {
  uint16_t subcommand;
  uint64_t signature;
  uint64_t signatureMask;
};
constexpr SanitizeRow kSanitize[] = {
    {0x0011, 0x43727970, 0xFFFFFFFF},          // CRYPTO SCRAMBLE EXT "Cryp"
    {0x0012, 0x426B4572, 0xFFFFFFFF},          // BLOCK ERASE EXT "BkEr"
    {0x0014, 0x4F5700000000, 0xFFFF00000000},  // OVERWRITE EXT "OW", pattern in LBA 31:0
    {0x0020, 0x46724C6B, 0xFFFFFFFF},          // SANITIZE FREEZE LOCK EXT "FrLk"
    {0x0040, 0x416E7469, 0xFFFFFFFF},          // SANITIZE ANTIFREEZE LOCK EXT "Anti"
};

SimAtaOutcome sanitizeDevice(SimSataDrive& drive, const SimAtaCommand& cmd) {
  SimAtaState& s = stateOf(drive);
  uint16_t sub = feature16Of(cmd);
  if (sub == 0x0000) return sanitizeStatus(s, cmd);
  const SanitizeRow* row = nullptr;
  for (const SanitizeRow& r : kSanitize)
    if (r.subcommand == sub) row = &r;
  uint64_t lba = lbaOf(cmd);
  if (row == nullptr || (lba & row->signatureMask) != row->signature) return aborted(cmd);
  if (sub == 0x0020) {
    if (s.sanitize.antifreeze) return aborted(cmd);
    s.sanitize.frozen = true;
  } else if (sub == 0x0040) {
    s.sanitize.antifreeze = true;
  } else {
    auto& san = s.sanitize;
    if (san.frozen || san.failed || san.queriesLeft != 0 || s.security.locked) return aborted(cmd);
    drive.media().erase(sub == 0x0014 ? uint32_t(lba) : 0);
    san.lastSubcommand = sub;
    san.completedWithoutError = false;
    if (san.steps != 0) {
      san.queriesLeft = san.steps;
      san.startMs = simNowMs();
    } else {
      endSanitize(san);
    }
  }
  return simAtaGood(cmd);
}

// The commands a drive takes while a sanitize runs (ACS): it aborts every
// other one. feature < 0: whatever the Feature register holds.
struct DuringSanitize {
  uint8_t command;
  int feature;
};
constexpr DuringSanitize kDuringSanitize[] = {
    {0x0B, -1},    // REQUEST SENSE DATA EXT
    {0x2F, -1},    // READ LOG EXT
    {0x47, -1},    // READ LOG DMA EXT
    {0xB0, 0xD5},  // SMART READ LOG
    {0xB0, 0xDA},  // SMART RETURN STATUS
    {0xB4, 0x00},  // SANITIZE STATUS EXT
    {0xEC, -1},    // IDENTIFY DEVICE
};

// ---- Trusted computing -----------------------------------------------------

// Blocks of a TRUSTED SEND/RECEIVE: Count 7:0 and LBA 7:0 as bits 15:8;
// the security protocol in Feature and its specific value in LBA 23:8.
uint32_t trustedBlocks(const SimAtaCommand& cmd) {
  return uint32_t(cmd.regs.current[kRegLbaLow]) << 8 | cmd.regs.current[kRegCount];
}
constexpr uint8_t kSecurityProtocolInfo = 0x00;
uint16_t trustedSpecific(const SimAtaCommand& cmd) {
  return uint16_t(cmd.regs.current[kRegLbaHigh] << 8 | cmd.regs.current[kRegLbaMid]);
}

// Security protocol 00h (security protocol information) comes from the
// drive, the others from its TPer; without one only 00h is offered.
SimAtaOutcome trustedReceive(SimSataDrive& drive, const SimAtaCommand& cmd) {
  auto data = exactDataOf(cmd, size_t(trustedBlocks(cmd)) * 512);
  if (!data) return aborted(cmd);
  Bytes answer(data->size());
  if (featureOf(cmd) == kSecurityProtocolInfo) {
    auto info = simSecurityProtocolInfo(trustedSpecific(cmd), drive.tper());
    if (!info) return aborted(cmd);
    putBytes(answer, 0, std::span<const uint8_t>(*info).first(std::min(info->size(), answer.size())));
  } else if (drive.tper() == nullptr || !drive.tper()->ifRecv(featureOf(cmd), trustedSpecific(cmd), answer)) {
    return aborted(cmd);
  }
  return simAtaRespond(cmd, answer);
}

SimAtaOutcome trustedSend(SimSataDrive& drive, const SimAtaCommand& cmd) {
  auto data = exactDataOf(cmd, size_t(trustedBlocks(cmd)) * 512);
  if (!data || drive.tper() == nullptr || !drive.tper()->ifSend(featureOf(cmd), trustedSpecific(cmd), *data))
    return aborted(cmd);
  return moved(cmd, data->size());
}

// ---- Microcode -------------------------------------------------------------

// DOWNLOAD MICROCODE: blocks in Count and LBA 7:0 (bits 15:8), the buffer
// offset in blocks in LBA 23:8. The completion code comes back in Count:
// 01h more segments expected, 02h new microcode applied.
SimAtaOutcome downloadMicrocode(SimSataDrive& drive, const SimAtaCommand& cmd) {
  auto& mc = stateOf(drive).microcode;
  const auto& cur = cmd.regs.current;
  uint32_t blocks = uint32_t(cur[kRegLbaLow]) << 8 | cur[kRegCount];
  uint32_t offset = uint32_t(cur[kRegLbaHigh]) << 8 | cur[kRegLbaMid];
  uint8_t sub = featureOf(cmd);
  // New microcode runs: the drive reports its revision from now on.
  auto activate = [&mc] {
    ++mc.activations;
    if (!mc.nextRevision.empty()) mc.runningRevision = mc.nextRevision;
  };
  if (sub == 0x0F) {  // activate saved microcode
    if (!mc.deferred) return aborted(cmd);
    mc.deferred = false;
    activate();
    return withCount(simAtaGood(cmd), 0x02);
  }
  auto data = exactDataOf(cmd, size_t(blocks) * 512);
  if (!data) return aborted(cmd);
  if (sub == 0x07) {  // the whole image at once, applied
    mc.received.assign(data->begin(), data->end());
    activate();
    return withCount(moved(cmd, data->size()), 0x02);
  }
  if (sub != 0x03 && sub != 0x0E) return aborted(cmd);
  // Segments, in order.
  if (offset == 0) mc.received.clear();
  if (size_t(offset) * 512 != mc.received.size()) return aborted(cmd);
  mc.received.insert(mc.received.end(), data->begin(), data->end());
  mc.deferred = sub == 0x0E;
  return withCount(moved(cmd, data->size()), 0x01);
}

constexpr int kAny = -1;

constexpr SimAtaRow kAtaCommands[] = {
    {0x0B, kAny, SimAtaProtocol::NonData, true, requestSenseData},
    {0x24, kAny, SimAtaProtocol::PioIn, true, readSectors},
    {0x25, kAny, SimAtaProtocol::DmaIn, true, readSectors},
    {0x2F, kAny, SimAtaProtocol::PioIn, true, readLogExt},
    {0x34, kAny, SimAtaProtocol::PioOut, true, writeSectors},
    {0x35, kAny, SimAtaProtocol::DmaOut, true, writeSectors},
    {0x3F, kAny, SimAtaProtocol::PioOut, true, writeLogExt},
    {0x42, kAny, SimAtaProtocol::NonData, true, readVerifySectors},
    {0x45, kAny, SimAtaProtocol::NonData, true, writeUncorrectable},
    {0x47, kAny, SimAtaProtocol::DmaIn, true, readLogExt},
    {0x57, kAny, SimAtaProtocol::DmaOut, true, writeLogExt},
    {0x5C, kAny, SimAtaProtocol::PioIn, false, trustedReceive},
    {0x5E, kAny, SimAtaProtocol::PioOut, false, trustedSend},
    {0x78, kAny, SimAtaProtocol::NonData, true, accessibleMaxAddress},
    {0x92, 0x0F, SimAtaProtocol::NonData, false, downloadMicrocode},
    {0x92, kAny, SimAtaProtocol::PioOut, false, downloadMicrocode},
    {0x93, kAny, SimAtaProtocol::DmaOut, false, downloadMicrocode},
    {0xB0, 0xD0, SimAtaProtocol::PioIn, false, smartReadData},
    {0xB0, 0xD1, SimAtaProtocol::PioIn, false, smartReadThresholds},
    {0xB0, 0xD4, SimAtaProtocol::NonData, false, smartExecuteOffline},
    {0xB0, 0xD5, SimAtaProtocol::PioIn, false, smartReadLog},
    {0xB0, 0xD6, SimAtaProtocol::PioOut, false, smartWriteLog},
    {0xB0, 0xD8, SimAtaProtocol::NonData, false, smartEnable},
    {0xB0, 0xD9, SimAtaProtocol::NonData, false, smartEnable},
    {0xB0, 0xDA, SimAtaProtocol::NonData, false, smartReturnStatus},
    {0xB1, 0xC0, SimAtaProtocol::NonData, false, dcoRestore},
    {0xB1, 0xC2, SimAtaProtocol::PioIn, false, dcoIdentify},
    {0xB1, 0xC3, SimAtaProtocol::PioOut, false, dcoSet},
    {0xB4, kAny, SimAtaProtocol::NonData, true, sanitizeDevice},
    {0xE0, kAny, SimAtaProtocol::NonData, false, standby},
    {0xE1, kAny, SimAtaProtocol::NonData, false, idle},
    {0xE2, kAny, SimAtaProtocol::NonData, false, standby},
    {0xE3, kAny, SimAtaProtocol::NonData, false, idle},
    {0xE5, kAny, SimAtaProtocol::NonData, false, checkPowerMode},
    {0xE6, kAny, SimAtaProtocol::NonData, false, standby},
    {0xEA, kAny, SimAtaProtocol::NonData, true, flushCache},
    {0xEC, kAny, SimAtaProtocol::PioIn, false, identifyDevice},
    {0xEF, kAny, SimAtaProtocol::NonData, false, setFeatures},
    {0xF1, kAny, SimAtaProtocol::PioOut, false, securitySetPassword},
    {0xF2, kAny, SimAtaProtocol::PioOut, false, securityUnlock},
    {0xF3, kAny, SimAtaProtocol::NonData, false, securityErasePrepare},
    {0xF4, kAny, SimAtaProtocol::PioOut, false, securityEraseUnit},
    {0xF5, kAny, SimAtaProtocol::NonData, false, securityFreezeLock},
    {0xF6, kAny, SimAtaProtocol::PioOut, false, securityDisablePassword},
};

}  // namespace

void simSettleSanitize(SimAtaState& s) {
  auto& san = s.sanitize;
  if (san.queriesLeft != 0 && simProgress(san.startMs, simAtaWholeMediumMs(s), simNowMs()) == kSimProgressDone)
    endSanitize(san);
}

bool simSanitizing(const SimAtaState& s) { return s.sanitize.queriesLeft != 0; }

uint16_t simSanitizeProgress(const SimAtaState& s) {
  const auto& san = s.sanitize;
  if (san.queriesLeft == 0) return 0xFFFF;
  const uint64_t stepped = uint64_t(san.steps + 1 - san.queriesLeft) * kSimProgressDone / (uint64_t(san.steps) + 1);
  const uint32_t elapsed = simProgress(san.startMs, simAtaWholeMediumMs(s), simNowMs());
  return uint16_t(std::min<uint64_t>(stepped + elapsed, 0xFFFF));
}

std::optional<SimAtaOutcome> simSanitizeRefusal(SimSataDrive& drive, const SimAtaCommand& cmd) {
  simSettleSanitize(stateOf(drive));
  if (!simSanitizing(stateOf(drive))) return std::nullopt;
  for (const DuringSanitize& d : kDuringSanitize)
    if (d.command == cmd.regs.current[kRegCommand] && (d.feature < 0 || d.feature == feature16Of(cmd)))
      return std::nullopt;
  return aborted(cmd);
}

SimAtaState::SimAtaState(const SimIdentity& id)
    : nativeMax(id.lbaCount != 0 ? id.lbaCount - 1 : 0), accessibleMax(nativeMax) {
  // SCT command/status and SCT data transfer.
  logs[0xE0] = SimAtaLog{true, true, true, Bytes(kSimLogPage)};
  logs[0xE1] = SimAtaLog{true, true, true, Bytes(kSimLogPage)};
  logs[0x30] = SimAtaLog{true, true, false, simIdentifyDataLog(id)};
  simAddSelfTestLogs(*this);
  simAddStatisticsLogs(*this);
  simAddDefectLogs(*this);
  // Only a drive with a customer part number has the log.
  if (!id.partNumber.empty()) logs[0x9A] = SimAtaLog{true, false, false, simPartNumberLog(id)};
}

std::span<const SimAtaRow> simAtaCommands() { return kAtaCommands; }

Bytes simRegisterFis(const SimAtaRegisters& regs) {
  // Register Device-to-Host FIS: type 34h, interrupt bit, status, error,
  // LBA 7:0 15:8 23:16, device, LBA 31:24 39:32 47:40, reserved, count
  // 7:0 15:8. It always carries the 48-bit registers.
  Bytes fis(20);
  const auto& cur = regs.current;
  const auto& prev = regs.previous;
  putBe(fis, {0, 1}, 0x34);
  putBits(fis, {1, 6, 1}, 1);
  putBe(fis, {2, 1}, cur[kRegStatus]);
  putBe(fis, {3, 1}, cur[kRegError]);
  putBe(fis, {4, 1}, cur[kRegLbaLow]);
  putBe(fis, {5, 1}, cur[kRegLbaMid]);
  putBe(fis, {6, 1}, cur[kRegLbaHigh]);
  putBe(fis, {7, 1}, cur[kRegDevice]);
  putBe(fis, {8, 1}, prev[kRegLbaLow]);
  putBe(fis, {9, 1}, prev[kRegLbaMid]);
  putBe(fis, {10, 1}, prev[kRegLbaHigh]);
  putBe(fis, {12, 1}, cur[kRegCount]);
  putBe(fis, {13, 1}, prev[kRegCount]);
  return fis;
}

}  // namespace QordexSim
