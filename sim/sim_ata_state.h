// What the ATA side of a simulated SATA drive remembers between commands:
// power mode, features, accessible capacity, logs,
// the security, sanitize and microcode state, and the commands' own records
// (self-tests started, microcode received).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_bytes.h"
#include "sim/sim_identity.h"
#include "sim/sim_media.h"
#include "sim/sim_selftest_outcome.h"

namespace QordexSim {

class SimReadFailures;

constexpr unsigned kSimLogPage = 512;

// The 32-byte password field of the security commands, and the wrong
// passwords SECURITY UNLOCK takes before it and SECURITY ERASE UNIT are
// aborted until the drive is reset.
constexpr size_t kSimPasswordLength = 32;
constexpr unsigned kSimPasswordAttempts = 5;
// A 64-bit digest (FNV-1a) of a password field: what the drive holds of a
// password.
uint64_t simPasswordDigest(std::span<const uint8_t> password);

// One log: its pages, and through which commands the host may read and
// write it.
struct SimAtaLog {
  bool gpl = true;            // READ/WRITE LOG (DMA) EXT
  bool smart = true;          // SMART READ/WRITE LOG
  bool hostWritable = false;  // WRITE LOG
  Bytes data;                 // whole pages
  // Pages the log directory claims; 0: those data holds. A drive that lists
  // more than it holds aborts reads of the missing pages.
  uint32_t listedPages = 0;
};

// The IDENTIFY DEVICE data log (30h, pages 00h-03h) and the maker's
// customer part number log (9Ah) of a drive (sim_ata_logs.cpp).
Bytes simIdentifyDataLog(const SimIdentity& id);
Bytes simPartNumberLog(const SimIdentity& id);

// One SATA PHY event counter: identifier (bits 0-11, bit 15 for a vendor's
// counter), value size in 16-bit units (1-4) and value.
struct SimPhyEvent {
  uint16_t identifier;
  uint8_t size;
  uint64_t value;
};

// One SMART attribute: id, flags, value, worst, 48-bit raw value and
// threshold.
struct SimSmartAttribute {
  uint8_t id;
  uint16_t flags;
  uint8_t value;
  uint8_t worst;
  uint64_t raw;
  uint8_t threshold;
};

struct SimAtaState {
  explicit SimAtaState(const SimIdentity& id);

  // CHECK POWER MODE: FFh active or idle, 80h idle, 00h standby.
  uint8_t powerMode = 0xFF;
  bool smartEnabled = true;
  bool smartTripped = false;
  // General Purpose Logging (IDENTIFY words 84 and 87 bit 5): a drive
  // without it aborts READ LOG (DMA) EXT and WRITE LOG (DMA) EXT.
  bool gpl = true;
  // A drive may keep SMART logs without a SMART log directory: it then
  // aborts SMART READ LOG of address 00h.
  bool smartLogDirectory = true;  // SMART RETURN STATUS: a threshold exceeded
  std::vector<uint8_t> offlineSubcommands;  // SMART EXECUTE OFF-LINE IMMEDIATE, in order
  // The attributes of SMART READ DATA and their thresholds, in table order.
  std::vector<SimSmartAttribute> smartAttributes = {
      {0x05, 0x0033, 100, 100, 0, 10},                   // reallocated sectors
      {0x09, 0x0032, 80, 80, 0x000100011171ull, 0},      // 70001 power-on hours (8 years), past 65535
      {0xC2, 0x0022, 36, 50, 0x0000002F001E0024ull, 0},  // temperature 36, lowest 30, highest 47
  };

  // A self-test started in off-line mode runs on the drives' clock
  // (sim_clock.h) for the routine's recommended polling time (the SMART
  // data's): every command the drive takes first ends a test whose time is
  // up, and then its outcome goes to the self-test logs (06h and 07h). It
  // reads the medium and fails at the first unrecoverable LBA.
  struct SelfTest {
    bool running = false;
    uint8_t subcommand = 0;        // 01h-04h
    int64_t startMs = 0;           // on the drives' clock
    int64_t durationMs = 0;
    uint8_t executionStatus = 0;   // SMART data byte 363 while none runs
    std::optional<SimSelfTestOutcome> chosen;  // how every test that runs ends
  } selfTest;
  // The SMART data's recommended polling times, in minutes: the time each
  // routine takes.
  uint8_t shortSelfTestMinutes = 2;
  uint8_t conveyanceSelfTestMinutes = 5;
  uint16_t extendedSelfTestMinutes = 720;  // SMART data's recommended polling time

  // SET FEATURES settings.
  bool writeCache = true;
  bool readLookAhead = true;
  bool powerUpInStandby = false;
  bool writeReadVerify = false;
  bool senseDataReporting = false;
  bool statisticsNotification = false;
  uint8_t apmLevel = 0;  // 0: advanced power management off
  uint16_t sscState = 2;  // spread spectrum clocking (SCT feature E101h): 1 off, else on

  uint64_t nativeMax;      // the last LBA the medium has
  uint64_t accessibleMax;  // the last LBA the host may address
  bool accessibleMaxFrozen = false;

  // Logs by address; the log directory (00h) is built from this map.
  std::map<uint8_t, SimAtaLog> logs;
  // The error logs (01h, 03h) as described, taken once the drive has failed
  // reads to enter in them, and how many failures of host commands they show
  // (sim_ata_error_entries.h).
  struct ErrorLogs {
    bool taken = false;
    std::map<uint8_t, Bytes> described;
    uint64_t shown = 0;
  } errorLogs;
  // The counters behind log 11h, and whether a read may reset them.
  std::vector<SimPhyEvent> phyEvents;
  bool phyEventResetRefused = false;
  bool phyEventsReset = false;  // a read of log 11h reset them since the description
  Bytes phyEventPageAsIs;  // a page served instead of the counters' (tests' hand-made pages)
  // SCT Data Table 2, one signed byte a sample (-128: invalid); none for a
  // drive without the table.
  std::optional<std::vector<int8_t>> temperatureHistory;

  // The passwords are held as digests (simPasswordDigest): the drive only
  // compares them, and what it keeps between runs holds no password.
  struct Security {
    bool enabled = false;  // a user password is set
    bool locked = false;
    bool frozen = false;
    bool erasePrepared = false;  // SECURITY ERASE PREPARE was the last command
    bool masterCapabilityMaximum = false;
    unsigned attemptsLeft = kSimPasswordAttempts;
    uint64_t user = simPasswordDigest(Bytes(kSimPasswordLength));
    uint64_t master = simPasswordDigest(Bytes(kSimPasswordLength));
    unsigned erasures = 0;
    bool lastEraseEnhanced = false;
  } security;

  struct Sanitize {
    bool frozen = false;
    bool antifreeze = false;
    bool failed = false;
    bool completedWithoutError = false;
    uint16_t lastSubcommand = 0;
    // Scripted runs: an operation stays in progress for this many status
    // queries, each showing more progress, or until its time on the drives'
    // clock is up (sim_ata_commands.cpp), and then ends; with a failure
    // reason (1-255) it ends in the failure state instead, reporting it.
    unsigned steps = 0;
    uint8_t failureReason = 0;
    unsigned queriesLeft = 0;  // of the operation in progress; 0: none
    int64_t startMs = 0;       // when it began, on the drives' clock
  } sanitize;

  struct Microcode {
    Bytes received;         // the segments so far, in order
    bool deferred = false;  // saved, waiting for activation
    unsigned activations = 0;
    // The revision the drive reports once new microcode runs (empty: the
    // revision stays), and the one it reports now (empty: the described one).
    std::string nextRevision;
    std::string runningRevision;
  } microcode;

  // The Device Configuration Overlay feature set (IDENTIFY word 83 bit 11);
  // a drive without it aborts the DCO commands.
  bool dcoSupported = false;
  Bytes dcoSettings;

  // The maker's media cache: its usage, none for a drive without one, and
  // the flushes and initialisations done.
  std::optional<uint16_t> mediaCacheUsage;
  unsigned mediaCacheActions = 0;  // the last DEVICE CONFIGURATION SET data

  // The internal status log (24h) as the drive keeps it before enciphering
  // (sim_ata_vendor_logs.cpp); empty for a drive without the log.
  Bytes internalStatusPlain;
  // Logs made when the host reads or writes any log (the internal status
  // log takes megabytes and its enciphering): a run that never asks for a
  // log, and every run's start, skip the work. Called before every such
  // access; it makes again only what has changed since.
  std::function<void(SimAtaState&)> deferredLogs;
  // The maker's command sequence log: its length in 512-byte blocks (none:
  // the drive lacks the log) and the tag its length answer opens with.
  std::optional<uint32_t> cslBlocks;
  std::string cslTag = "CSL ";
  // The maker's FIR dump, and the locations asked for (cylinder, head,
  // sector, offset).
  bool firDump = false;
  struct FirRequest {
    uint32_t cylinder;
    uint8_t head;
    uint16_t sector;
    uint16_t offset;
  };
  std::vector<FirRequest> firRequests;

  // Called with the log address as each log read begins (tests act at a
  // chosen point of a long read, e.g. ask the host to abort).
  std::function<void(uint8_t)> onLogRead;
};

// The self-test logs a drive starts with: SMART self-test log (06h),
// Extended SMART self-test log (07h, one page), Selective self-test log
// (09h, host-writable) and an empty Extended Comprehensive SMART error log
// (03h) (sim_ata_selftest.cpp).
void simAddSelfTestLogs(SimAtaState& s);

// SMART EXECUTE OFF-LINE IMMEDIATE of a self-test subcommand (01h-04h
// off-line, 81h-84h captive, 7Fh abort) on the drive's medium. Off-line
// tests start (refused while one runs); captive tests run to the end at
// once; a captive test that fails is reported as CaptiveFailed. A test that
// fails reading a block enters it in the drive's failed reads.
enum class SimSelfTestStart { Done, CaptiveFailed };
SimSelfTestStart simStartSelfTest(SimAtaState& s, const SimMedia& media, SimReadFailures& failures,
                                  uint8_t subcommand);
// Records a self-test that ended with statusByte (execution status in bits
// 7:4) at lba in both self-test logs, as a test that ran would.
void simRecordSelfTest(SimAtaState& s, uint8_t subcommand, uint8_t statusByte, uint64_t lba);
// The time the drive takes to pass over its whole medium, as its extended
// self-test does: the routine's recommended polling time.
int64_t simAtaWholeMediumMs(const SimAtaState& s);
// Ends the running self-test when its time is up (before every command).
void simSettleSelfTest(SimAtaState& s, const SimMedia& media, SimReadFailures& failures);
// SMART data byte 363: the running test with the tenths it has still to
// run, else the status the last one ended with.
uint8_t simSelfTestStatus(const SimAtaState& s);
// A self-test that ended earlier, written to both self-test logs: its
// subcommand, status byte (execution status in bits 7:4), failing LBA and
// failure checkpoint (descriptor byte 4).
void simRecordSelfTest(SimAtaState& s, uint8_t subcommand, uint8_t statusByte, uint64_t lba, uint8_t checkpoint);

// The self-tests the Extended SMART self-test log (07h) holds, oldest
// first: subcommand, status byte, life time stamp, failure checkpoint and
// failing LBA of each.
struct SimAtaSelfTestEntry {
  uint8_t subcommand;
  uint8_t statusByte;
  uint16_t timestamp;
  uint8_t checkpoint;
  uint64_t lba;
};
std::vector<SimAtaSelfTestEntry> simSelfTestHistory(const SimAtaState& s);

// The SATA PHY event counters' statistics logs (04h and 11h) a drive
// starts with (sim_ata_statistics.cpp).
void simAddStatisticsLogs(SimAtaState& s);
// Brings the Device Statistics that repeat the drive's own figures up to
// date from them before a read: reallocated counts the grown defects
// reallocated since the description (as attribute 05h adds them),
// uncorrectable the uncorrectable errors the drive has reported
// (sim_ata_error_entries.h).
void simRefreshDeviceStatistics(SimAtaState& s, uint64_t reallocated, uint64_t uncorrectable);
// Before a read of log 11h: false when the read asks for a reset the drive
// refuses; else the page is rebuilt from the counters. After it: a reset
// read sets the counters to zero.
bool simPhyEventRead(SimAtaState& s, bool reset);
void simPhyEventReadDone(SimAtaState& s, bool reset);
// The Pending Defects log (0Ch) with no descriptor and the Write and Read
// Stream Error logs (21h, 22h) with no error that every drive starts with;
// the stream error counts of a drive that has some; and the Pending Defects
// log rebuilt from the blocks still pending (nothing for a drive without
// the log) (sim_ata_defect_logs.cpp).
void simAddDefectLogs(SimAtaState& s);
void simSetStreamErrors(SimAtaState& s, uint16_t writeErrors, uint16_t readErrors);
void simRefreshPendingDefectsLog(SimAtaState& s, const std::vector<uint64_t>& pendingLbas);
// An SCT Data Table command sector: nullopt for another action; false when
// the drive has no such table (the SCT status then names action 5 with
// extended status 0010h); true with the table in log E1h.
std::optional<bool> simSctDataTable(std::span<const uint8_t> sector, SimAtaState& s);
// Writes the SCT status (log E0h) of an action: format version 3, the
// action code and its extended status.
void simSctWriteStatus(SimAtaState& s, uint16_t action, uint16_t extended);

// A sanitize under way whose time on the drives' clock is up ends (before
// every command, as a self-test's does); whether one is under way then.
void simSettleSanitize(SimAtaState& s);
bool simSanitizing(const SimAtaState& s);
// Its progress in 65536ths (FFFFh when none runs), by the queries and the
// time it has had.
uint16_t simSanitizeProgress(const SimAtaState& s);

// IDENTIFY DEVICE data as the state shows it: the enabled bits of the
// settings (SMART, write cache, read look-ahead, sense data reporting), the
// accessible capacity (words 60-61, 100-103), the security status (word 85
// bit 1, word 128) and the running firmware revision; and the settings an
// IDENTIFY image gives (sim_ata_features.cpp).
Bytes simCurrentIdentify(const Bytes& identify, const SimAtaState& s);
void simTakeIdentifyState(const Bytes& identify, SimAtaState& s);
// An SCT command sector written to log E0h. The drive acts on SCT Feature
// Control (action code 4) only; other sectors are just stored. Of the
// vendor feature E101h it answers the state it returns (0 after a set);
// nullopt for any other feature or function, which the drive aborts.
bool simIsSctFeatureControl(std::span<const uint8_t> sector);
std::optional<uint16_t> simSctFeatureControl(std::span<const uint8_t> sector, SimAtaState& s);
// The media cache actions of an SCT command sector (sim_ata_media_cache.cpp):
// nullopt for another action; false when the drive has no media cache.
std::optional<bool> simSctMediaCache(std::span<const uint8_t> sector, SimAtaState& s);

// The internal status log (24h, GPL only): a header page with the last page
// of each area (an area the drive does not keep repeats the one before it),
// then the area pages, generated, Areas 1 and 2 enciphered as one stream
// from page 1 with the build's key (sim_ata_vendor_logs.cpp).
void simAddInternalStatusLog(SimAtaState& s, uint32_t oui, uint16_t area1, uint16_t area2, uint16_t area3);
// The internal status log from a plain image (header page first), stored
// enciphered as the drive keeps it (sim_ata_area1.h makes such images).
void simSetInternalStatusLog(SimAtaState& s, Bytes plain);
// The maker's vendor SCT actions: C210h (command sequence log, function 1
// its length, 2 a range of its blocks) and C600h (the FIR dump of one
// location, 9800h bytes). Each answer goes to log E1h, sized to it. nullopt
// for another action; false when the drive does not have the action (SCT
// status: extended status 0010h) or refuses the request.
std::optional<bool> simSctVendorLog(std::span<const uint8_t> sector, SimAtaState& s);

}  // namespace QordexSim
