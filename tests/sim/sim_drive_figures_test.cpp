// One drive, one figure: a value a simulated drive reports in several
// places (power-on hours, temperatures, pending sectors, uncorrectable
// errors, head loads, a failed self-test or read) reads the same through
// every library path that reports it, whether the description gave it, the
// drive's default stands or the host's commands made it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_defects.h"
#include "cmdlib/cmdlib_devinfo.h"
#include "cmdlib/cmdlib_selftest.h"
#include "cmdlib/cmdlib_smart.h"
#include "common/analysis/qordex_analyze_health.h"
#include "common/analysis/qordex_analyze_health_rows.h"
#include "common/info/qordex_cmd_logs.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"

namespace {

using DezozuDevlib::_QorSelfTestResult;
using QordexCmdlib::QorDexSelfTestResult;
using QordexCmdlib::QorDexSmartAttr;
using QordexHandlers::CliCmdDevInternalLog;
using QordexHandlers::CliCmdDriveHealthCheck;

// Every reader below answers this when it can't get its figure, so a failed command shows up as a
// mismatch and never as a believable zero. No expected figure comes near it, even after the rows'
// arithmetic: divided by 3600 it is still 5124095576030431, and its second word is 0xFFFF, not
// 0x1E.
constexpr uint64_t kUnread = ~0ull;

// The first item of that name in the drive's decoded SATA Area 1 log.
uint64_t area1Item(const std::string& name) {
  // Each row builds a set of one drive, so device 0 is the drive under test here and in all the
  // readers below.
  CliOptionMap options{{"devid", "0"}, {"mode", "A1"}, {"km", "kelmora"}};
  CliCmdDevInternalLog log(options);
  QordexCmdlib::QorLogParts parts;
  // The order matters: the log is fetched first and its parts are taken only after that succeeded.
  // A failure of either step counts as unread.
  if (log.execute(false) != 0 || log.getInternalLogData(parts) != 0) return kUnread;
  // The items sit one level down, inside the parts, and the name must match exactly. A label that
  // changes in the decoder therefore turns its rows into kUnread rather than picking a similar
  // item.
  for (const auto& part : parts.items)
    for (const auto& item : part.items)
      if (item.name == name) return item.value;
  // The log was read but holds no item of that name, for example no "Sense Log [1]" entry when
  // only one record was written.
  return kUnread;
}

// A row of the drive health check, run on the drive with its own log.
uint64_t healthRow(unsigned row) {
  // No log file is named in the options, so the check has to fetch the log from the drive itself.
  // Only the SAS rows of the table use this reader.
  CliOptionMap options{{"devid", "0"}};
  CliCmdDriveHealthCheck check(options);
  if (check.execute(false) != 0) return kUnread;
  // The index is not range checked: pass one of the kHealth... row constants, and only after
  // execute() has succeeded.
  return check.getRows()[row].value;
}

// Raw value of one SMART attribute. The ids are decimal here while the table's labels are
// hexadecimal: 197 is C5h, 193 is C1h and 194 is C2h. An attribute may pack several figures into
// its raw value, as the temperature does, and the caller takes those apart.
uint64_t smartRaw(uint8_t id) {
  QorDexSmartAttr attributes("0", "", 0);
  uint64_t value = kUnread;
  if (attributes.execute() != 0) return kUnread;
  // The call's own result is not looked at. The value was preset to kUnread, so that is what comes
  // back if nothing is stored in it.
  attributes.getSmartAttribute(id, QorDexSmartAttr::QOR_ATTR_RAW, value);
  return value;
}

// The newest self-test log entry.
_QorSelfTestResult newestSelfTest() {
  // This reader serves both drive kinds; the same call decodes the ATA self-test log and the SAS
  // results page.
  QorDexSelfTestResult log("0", 0);
  std::vector<_QorSelfTestResult> results;
  if (log.execute() == 0) log.getResults(results, false);
  // The front entry is taken as the newest. With no entry the answer is an empty result rather
  // than kUnread, so its block, hours and checkpoint read as 0. That still fails the rows using
  // it, as they expect 4321, 4465, 5000, 6000 or 1; a row expecting 0 could not tell a missing log
  // from a real zero.
  return results.empty() ? _QorSelfTestResult{} : results.front();
}

// The library's life figures of the drive: the power-on hours and the
// temperature (a SATA drive's now, a SAS drive's highest).
struct LifeFigures {
  // Both start as unread, so a failed execute() in smartData() leaves two values that match no
  // row.
  uint64_t hours = kUnread, temperature = kUnread;
};
// Reads both figures with one command. The rows take hours from it only for SAS drives; a SATA
// drive's hours are checked through attribute 09h, the Timer and Device Statistics.
LifeFigures smartData() {
  QordexCmdlib::QorDexSmartData data("PHYSICALDRIVE0", 0u);
  LifeFigures f;
  // getSmartData() hands out five figures at once; these three are needed for the call and then
  // dropped.
  uint64_t age = 0, cycles = 0, loads = 0;
  if (data.execute() == 0) data.getSmartData(f.hours, f.temperature, age, cycles, loads);
  return f;
}

// A statistic of the SATA drive's Device Statistics log, by name.
uint64_t deviceStatistic(const std::string& name) {
  // This class and some others take the drive by its device name, others by the bare number "0".
  // Both mean the one drive of the set.
  QordexCmdlib::QorDexStatsInfo statistics("PHYSICALDRIVE0", false, 0);
  if (statistics.execute() != 0) return kUnread;
  // Statistics are looked up by their printed name, which must match to the letter, and the first
  // match wins.
  for (auto item = statistics.itemBegin(); item != statistics.itemEnd(); ++item)
    if (item->name == name) return item->value;
  return kUnread;
}

// The SATA drive's error log: the entries it holds, and the block the
// newest one names.
uint64_t errorLogEntries() {
  // An empty log gives 0, which is a real answer and distinct from kUnread. The rows where only a
  // self-test met the bad block rely on that difference.
  QordexCmdlib::QorDexSmartError log("0", 0);
  if (log.execute() != 0) return kUnread;
  return log.errCount();
}
uint64_t newestErrorLba() {
  QordexCmdlib::QorDexSmartError log("0", 0);
  // The count is checked before errBegin() is dereferenced, since an empty log has no first entry
  // to look at.
  if (log.execute() != 0 || log.errCount() == 0) return kUnread;
  // The first entry is the newest, and its block address is taken from the ATA form of the entry.
  return log.errBegin()->ata.err_lba;
}

// The device error count the SATA drive's error log holds.
uint64_t deviceErrorCount() {
  // This total is a field of its own in the log, apart from the number of entries that
  // errorLogEntries() counts, so the two can disagree and each has its own rows.
  QordexCmdlib::QorDexSmartError log("0", 0);
  uint64_t count = kUnread;
  if (log.execute() == 0) log.getDeviceErrorCount(count);
  return count;
}

// Length of the grown defect list, for either drive kind. Reallocated blocks belong in it; the
// table expects the described ones to be counted on top of what a SAS drive ships with.
uint64_t glistCount() {
  QordexCmdlib::DezOzuDevErr defects("PHYSICALDRIVE0", 0);
  uint64_t count = kUnread;
  if (defects.execute() == 0) defects.getGlistCount(count);
  return count;
}

// A SAS drive's LOG SENSE page, straight from the drive: the first value
// byte of a parameter's field.
uint64_t sasLogField(QorTest::VirtualDrives& drives, uint8_t page, unsigned at, unsigned width) {
  // The buffer and the CDB's allocation length agree: bytes 7 and 8 hold 2 and 0, which is 0x0200
  // or 512. Change one and the other has to follow.
  QordexSim::Bytes data(512);
  // Byte 2 joins the page code, which must stay below 0x40, with page control 01b, the current
  // cumulative values. Page 38h is therefore asked for as 0x78.
  QorTest::sendScsi(drives.drive(0), {0x4D, 0, uint8_t(0x40 | page), 0, 0, 0, 0, 2, 0, 0},
                    QordexSim::SimDataDir::In, data);
  uint64_t v = 0;
  // Log parameters are big-endian, so each byte shifts the earlier ones up. For 4321 hours the
  // minutes field holds 00 03 F4 BC, which gives 259260, and 259260 / 60 is 4321 again. at()
  // throws if a field would run past the buffer.
  for (unsigned i = 0; i < width; ++i) v = v << 8 | data.at(at + i);
  return v;
}

// A READ (16) or VERIFY (16) CDB of one block.
QordexSim::Bytes cdb16(uint8_t opcode, uint64_t lba) {
  QordexSim::Bytes cdb(16);
  cdb[0] = opcode;
  // The block address fills bytes 2 to 9, highest byte first. Block 5000 is 0x1388, so byte 8
  // becomes 0x13, byte 9 becomes 0x88 and the ones before stay 0.
  for (unsigned i = 0; i < 8; ++i) cdb[2 + i] = uint8_t(lba >> (56 - 8 * i));
  // Low byte of the four-byte length in bytes 10 to 13: one block.
  cdb[13] = 1;
  return cdb;
}

// Tells a medium error from any other refusal, so an illegal request can't pass for the failure a
// row wants. The key is looked for in the low four bits of byte 2, where fixed-format sense keeps
// it; descriptor format has it in byte 1. The size is tested first because a failing command may
// return short or no sense.
bool mediumError(const QordexSim::SimScsiOutcome& out) {
  return out.status == QordexSim::kStatusCheckCondition && out.sense.size() > 2 && (out.sense[2] & 0x0F) == 0x03;
}

// A host read of one block that the drive fails: READ DMA EXT on a SATA
// drive, READ (16) on a SAS drive. True when it failed with a medium error.
bool failRead(QorTest::VirtualDrives& drives, uint64_t lba) {
  // The drives are changed by this: the failed read is what the drive then logs and counts, so
  // call it before the figure is read.
  QordexSim::SimDrive& drive = drives.drive(0);
  QordexSim::Bytes data(512);
  if (drive.kind() == QordexSim::SimDriveKind::Sata) {
    // Command 0x25 with a count of one sector; the last argument asks for the 48-bit form that an
    // EXT command needs.
    QordexSim::SimAtaOutcome out =
        QorTest::sendAta(drive, QorTest::ataTaskfile(0x25, 0, 1, lba, true), QordexSim::SimDataDir::In, data);
    // The uncorrectable bit of the error register is tested, not just the error bit of the status,
    // so a command the drive merely aborted does not count as a failed read.
    return (out.regs.current[QordexSim::kRegError] & QordexSim::kAtaUnc) != 0;
  }
  return mediumError(QorTest::sendScsi(drive, cdb16(0x88, lba), QordexSim::SimDataDir::In, data));
}

// The figure read after a failed read of the described unreadable block.
std::function<uint64_t(QorTest::VirtualDrives&)> afterFailedRead(std::function<uint64_t()> read) {
  // The reader is captured by value because the returned function outlives this call. Block 5000
  // is the one kUnreadable describes; the two must change together. If the read does not fail as
  // planned, the row gets kUnread, so it can't pass on a figure that was there beforehand.
  return [read](QorTest::VirtualDrives& d) { return failRead(d, 5000) ? read() : kUnread; };
}

// A SAS drive's VERIFY (16) of one block that fails; true when it failed
// with a medium error.
bool failVerify(QorTest::VirtualDrives& drives, uint64_t lba) {
  QordexSim::Bytes none;
  // VERIFY with byte 1 at 0 has the drive check the medium by itself and moves no data, hence the
  // empty buffer and no direction.
  return mediumError(QorTest::sendScsi(drives.drive(0), cdb16(0x8F, lba), QordexSim::SimDataDir::None, none));
}

// A short self-test the host waits for (captive on a SATA drive, in the
// foreground on a SAS one) that fails on the described unreadable block.
bool failSelfTest(QorTest::VirtualDrives& drives) {
  // No block is passed in: the test has to come upon the unreadable block on its own.
  QordexSim::SimDrive& drive = drives.drive(0);
  QordexSim::Bytes none;
  if (drive.kind() == QordexSim::SimDriveKind::Sata) {
    // SMART command 0xB0 with feature 0xD4 starts a self-test. The address carries the SMART
    // signature C2h 4Fh in its upper bytes, without which the command is refused, and 81h in the
    // low byte selects the short test in captive mode.
    QordexSim::SimAtaOutcome out =
        QorTest::sendAta(drive, QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F81), QordexSim::SimDataDir::None, none);
    // In captive mode the command ends only when the test does, so the error bit already tells the
    // outcome and nothing has to be polled.
    return (out.regs.current[QordexSim::kRegStatus] & QordexSim::kAtaErr) != 0;
  }
  // SEND DIAGNOSTIC with self-test code 101b in the top three bits of byte 1 (0xA0), the short
  // foreground test. It too returns only once the test is over, with CHECK CONDITION on failure.
  return QorTest::sendScsi(drive, {0x1D, 0xA0, 0, 0, 0, 0}, QordexSim::SimDataDir::None, none).status ==
         QordexSim::kStatusCheckCondition;
}
// Like afterFailedRead(), but the block is met by the drive's own test and not by a host command.
// The same readers are used with both, which shows which logs tell the two apart.
std::function<uint64_t(QorTest::VirtualDrives&)> afterFailedSelfTest(std::function<uint64_t()> read) {
  return [read](QorTest::VirtualDrives& d) { return failSelfTest(d) ? read() : kUnread; };
}

// One check: build the drive, run the reader on it, compare. The first two texts only serve to
// name the row when it fails, so rows that share a fault text form a group that should agree.
struct Row {
  const char* fault;
  const char* reporter;
  std::string drive;  // the description's drive object
  // Gets the drives because some rows must send commands first or read a page directly; the
  // library readers find drive 0 by its number and ignore the argument.
  std::function<uint64_t(QorTest::VirtualDrives&)> read;
  uint64_t expected;
};

// The extra text goes in just before the closing brace, so it must be empty or start with a comma.
// Fragments can be joined as long as they don't repeat a key: kSataHours + kSataFailedTest adds
// "smart_data" and "health".
std::string sataDrive(const std::string& extra) {
  return R"({"type": "sata", "model": "RQ44THT800", "serial": "96SATA0001", "firmware": "F1",
             "lba_count": 1000000, "internal_log_area1": 3)" + extra + "}";
}
// Follows the same rule for the extra text as sataDrive().
std::string sasDrive(const std::string& extra) {
  return R"({"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003", "firmware": "F1",
             "lba_count": 1000000, "internal_log_sas": 11)" + extra + "}";
}

// Differs from both defaults, 70001 hours for SATA and 25000 for SAS, so a reporter that ignores
// the description is caught.
const std::string kSataHours = R"(, "smart_data": {"power_on_hours": 4321})";
// 45 degrees now, 30 the lowest, 71 the highest.
const std::string kSataHot = R"(, "health": {"attributes": [{"id": 194, "raw": "0x0047001E002D"}]})";
// Not marked as reallocated, so they count as pending. The two blocks differ, which lets the Sense
// Log rows check the order of the records too.
const std::string kSataPending = R"(, "defects": [{"lba": 5000}, {"lba": 7000}])";
// The block is given here and not met by a running test, so these rows check how a described past
// failure spreads to the other logs.
const std::string kSataFailedTest = R"(, "health": {"self_tests": [{"test": 1, "status": 7, "lba": 6000}]})";
// The passed self-test is there to have an entry whose time stamp can be read; without one
// newestSelfTest() would return 0 hours. Both keys are in one fragment, so it can't be joined with
// another that has "health".
const std::string kSasHours = R"(, "smart_data": {"power_on_hours": 4321},
                                   "health": {"self_tests": [{"test": 1, "status": 0}]})";
// Set apart from the current temperature, which keeps its default of 35, so a mix-up of the two
// shows.
const std::string kSasHot = R"(, "health": {"highest_temperature": 71})";
// Hotter now than the drive's highest so far: the highest follows.
const std::string kSasWarm = R"(, "smart_data": {"temperature": 52})";
// Load/unload cycles: the heads loaded 310 times.
const std::string kSataLoads = R"(, "health": {"attributes": [{"id": 193, "raw": 310}]})";
// Five blocks that already count as reported errors when the drive starts; no host read is needed
// for the logs to show them.
const std::string kFiveDefects = R"(, "defects": [{"lba": 100}, {"lba": 200}, {"lba": 300}, {"lba": 400},
                                                 {"lba": 500}])";
// Only describes the medium: the block becomes a figure in the logs once a read, a verify or a
// self-test meets it, so the rows using it all send such a command first.
const std::string kUnreadable = R"(, "medium_errors": [5000])";
const std::string kSasFailedTest = R"(, "health": {"self_tests": [{"test": 1, "status": 7, "lba": 6000}]})";
// The flag moves a block from the pending count to the grown defects, so these rows read attribute
// 05h and the G-list, not C5h.
const std::string kReallocated = R"(, "defects": [{"lba": 10, "reallocated": true}, {"lba": 20, "reallocated": true},
                                                 {"lba": 30, "reallocated": true}])";

// Rows convert units before comparing. The Area 1 Timer counts seconds, so 4321 hours are 15555600
// there, and the division drops any part of an hour. The ATA self-test stamp has 16 bits, so the
// default 70001 hours wraps to 70001 - 65536 = 4465. The raw temperature 0x0047001E002D shifted
// right by 16 and masked gives 0x1E, the lowest.
std::vector<Row> rows() {
  // To add a reporter, add a row with the same fault text and description as its group. Rows that
  // expect 0 matter as much as the others: a failed read must raise the read counter and leave the
  // verify counter alone, and the reverse for a failed verify.
  return {
      {"power-on hours", "SATA SMART attribute 09h", sataDrive(kSataHours), [](QorTest::VirtualDrives&) { return smartRaw(9); }, 4321},
      {"power-on hours", "SATA Area 1 Timer", sataDrive(kSataHours),
       [](QorTest::VirtualDrives&) { return area1Item("Accumulated Power On Time [sec.]") / 3600; }, 4321},
      {"power-on hours", "SATA self-test time stamp", sataDrive(kSataHours + kSataFailedTest),
       [](QorTest::VirtualDrives&) { return uint64_t(newestSelfTest().power_on_hours); }, 4321},
      {"default power-on hours", "SATA Area 1 Timer", sataDrive(""),
       [](QorTest::VirtualDrives&) { return area1Item("Accumulated Power On Time [sec.]") / 3600; }, 70001},
      {"default power-on hours", "SATA self-test time stamp (16 bits)", sataDrive(kSataFailedTest),
       [](QorTest::VirtualDrives&) { return uint64_t(newestSelfTest().power_on_hours); }, 70001 & 0xFFFF},
      {"high temperature", "SATA Area 1 Environment Event Log", sataDrive(kSataHot),
       [](QorTest::VirtualDrives&) { return area1Item("Highest temperature from shipment [Deg C]"); }, 0x47},
      {"pending sectors", "SATA attribute C5h", sataDrive(kSataPending), [](QorTest::VirtualDrives&) { return smartRaw(197); }, 2},
      {"pending sectors", "SATA Area 1 Sense Log, first record", sataDrive(kSataPending),
       [](QorTest::VirtualDrives&) { return area1Item("Sense Log [0] : Error LBA (Long LBA)"); }, 5000},
      {"pending sectors", "SATA Area 1 Sense Log, second record", sataDrive(kSataPending),
       [](QorTest::VirtualDrives&) { return area1Item("Sense Log [1] : Error LBA (Long LBA)"); }, 7000},
      {"failed self-test", "SATA self-test log failing LBA", sataDrive(kSataFailedTest),
       [](QorTest::VirtualDrives&) { return newestSelfTest().failing_lba; }, 6000},
      {"failed self-test", "SATA self-test log checkpoint is a segment", sataDrive(kSataFailedTest),
       [](QorTest::VirtualDrives&) { return uint64_t(newestSelfTest().checkpoint != 0); }, 1},
      {"failed self-test", "SATA Area 1 Sense Log", sataDrive(kSataFailedTest),
       [](QorTest::VirtualDrives&) { return area1Item("Sense Log [0] : Error LBA (Long LBA)"); }, 6000},
      {"failed self-test", "SATA Area 1 Sense Log time (the test's hour)", sataDrive(kSataFailedTest),
       [](QorTest::VirtualDrives&) { return area1Item("Sense Log [0] : Time of occurrence (accumulated time) [sec.]") / 3600; },
       70001},
      {"high temperature", "SATA SMART data (the temperature now)", sataDrive(kSataHot),
       [](QorTest::VirtualDrives&) { return smartData().temperature; }, 0x2D},
      {"grown defects", "SATA attribute 05h", sataDrive(kReallocated), [](QorTest::VirtualDrives&) { return smartRaw(5); }, 3},
      {"grown defects", "SATA G-list", sataDrive(kReallocated), [](QorTest::VirtualDrives&) { return glistCount(); }, 3},
      {"grown defects", "SATA Device Statistics", sataDrive(kReallocated),
       [](QorTest::VirtualDrives&) { return deviceStatistic("Number of Reallocated Logical Sectors"); }, 3},
      {"power-on hours", "SATA Device Statistics", sataDrive(kSataHours),
       [](QorTest::VirtualDrives&) { return deviceStatistic("Power-on Hours"); }, 4321},
      {"high temperature", "SATA Device Statistics, highest", sataDrive(kSataHot),
       [](QorTest::VirtualDrives&) { return deviceStatistic("Highest Temperature"); }, 0x47},
      {"high temperature", "SATA Device Statistics, now", sataDrive(kSataHot),
       [](QorTest::VirtualDrives&) { return deviceStatistic("Current Temperature"); }, 0x2D},
      {"power-on hours", "SAS page 15h", sasDrive(kSasHours), [](QorTest::VirtualDrives&) { return smartData().hours; }, 4321},
      {"power-on hours", "SAS vendor page 38h minutes", sasDrive(kSasHours),
       [](QorTest::VirtualDrives& d) { return sasLogField(d, 0x38, 12, 4) / 60; }, 4321},
      {"power-on hours", "SAS Self-Test Results time stamp", sasDrive(kSasHours),
       [](QorTest::VirtualDrives&) { return uint64_t(newestSelfTest().power_on_hours); }, 4321},
      {"power-on hours", "SAS internal log Timer (drivehealth POH)", sasDrive(kSasHours),
       [](QorTest::VirtualDrives&) { return healthRow(QordexHandlers::kHealthPowerOnHours); }, 4321},
      {"default power-on hours", "SAS page 15h", sasDrive(""), [](QorTest::VirtualDrives&) { return smartData().hours; }, 25000},
      {"default power-on hours", "SAS internal log Timer (drivehealth POH)", sasDrive(""),
       [](QorTest::VirtualDrives&) { return healthRow(QordexHandlers::kHealthPowerOnHours); }, 25000},
      {"high temperature", "SAS internal log (drivehealth HDA temperature)", sasDrive(kSasHot),
       [](QorTest::VirtualDrives&) { return healthRow(QordexHandlers::kHealthTemperature); }, 71},
      {"high temperature", "SAS internal log mode 01h (SMART data)", sasDrive(kSasHot),
       [](QorTest::VirtualDrives&) { return smartData().temperature; }, 71},
      {"current temperature", "SAS Temperature page", sasDrive(""), [](QorTest::VirtualDrives& d) { return sasLogField(d, 0x0D, 9, 1); }, 35},
      {"current temperature", "SAS Informational Exceptions page", sasDrive(""),
       [](QorTest::VirtualDrives& d) { return sasLogField(d, 0x2F, 10, 1); }, 35},
      {"described temperature", "SAS Temperature page", sasDrive(kSasWarm),
       [](QorTest::VirtualDrives& d) { return sasLogField(d, 0x0D, 9, 1); }, 52},
      {"described temperature", "SAS Informational Exceptions page", sasDrive(kSasWarm),
       [](QorTest::VirtualDrives& d) { return sasLogField(d, 0x2F, 10, 1); }, 52},
      {"described temperature", "SAS internal log highest (drivehealth HDA temperature)", sasDrive(kSasWarm),
       [](QorTest::VirtualDrives&) { return healthRow(QordexHandlers::kHealthTemperature); }, 52},
      {"pending sectors", "SAS internal log Sense Log (drivehealth Error Sense)", sasDrive(kSataPending),
       [](QorTest::VirtualDrives&) { return healthRow(QordexHandlers::kHealthErrorSense); }, 2},
      // The drive ships with one grown defect.
      {"grown defects", "SAS G-list", sasDrive(kReallocated), [](QorTest::VirtualDrives&) { return glistCount(); }, 4},
      {"grown defects", "SAS drivehealth reallocated row", sasDrive(kReallocated),
       [](QorTest::VirtualDrives&) { return healthRow(QordexHandlers::kHealthRealloc); }, 4},
      {"uncorrectable errors", "SATA error log entries", sataDrive(kFiveDefects),
       [](QorTest::VirtualDrives&) { return errorLogEntries(); }, 5},
      {"uncorrectable errors", "SATA Device Statistics", sataDrive(kFiveDefects),
       [](QorTest::VirtualDrives&) { return deviceStatistic("Number of Reported Uncorrectable Errors"); }, 5},
      {"head load events", "SATA attribute C1h", sataDrive(kSataLoads), [](QorTest::VirtualDrives&) { return smartRaw(193); }, 310},
      {"head load events", "SATA Device Statistics", sataDrive(kSataLoads),
       [](QorTest::VirtualDrives&) { return deviceStatistic("Head Load Events"); }, 310},
      {"lowest temperature", "SATA attribute C2h lowest word", sataDrive(kSataHot),
       [](QorTest::VirtualDrives&) { return smartRaw(194) >> 16 & 0xFFFF; }, 0x1E},
      {"lowest temperature", "SATA Device Statistics", sataDrive(kSataHot),
       [](QorTest::VirtualDrives&) { return deviceStatistic("Lowest Temperature"); }, 0x1E},
      {"lowest temperature", "SATA Area 1 Environment Event Log", sataDrive(kSataHot),
       [](QorTest::VirtualDrives&) { return area1Item("Lowest temperature from shipment [Deg C]"); }, 0x1E},
      {"failed read", "SATA attribute C5h", sataDrive(kUnreadable), afterFailedRead([] { return smartRaw(197); }), 1},
      {"failed read", "SATA error log entries", sataDrive(kUnreadable), afterFailedRead(errorLogEntries), 1},
      {"failed read", "SATA error log, the newest entry's block", sataDrive(kUnreadable), afterFailedRead(newestErrorLba),
       5000},
      {"failed read", "SATA Device Statistics", sataDrive(kUnreadable),
       afterFailedRead([] { return deviceStatistic("Number of Reported Uncorrectable Errors"); }), 1},
      {"failed read", "SATA Area 1 Sense Log", sataDrive(kUnreadable),
       afterFailedRead([] { return area1Item("Sense Log [0] : Error LBA (Long LBA)"); }), 5000},
      {"failed read", "SATA error log device error count", sataDrive(kUnreadable), afterFailedRead(deviceErrorCount),
       1},
      {"failed read", "SAS Read Error Counter page, total uncorrected", sasDrive(kUnreadable),
       [](QorTest::VirtualDrives& d) { return failRead(d, 5000) ? sasLogField(d, 0x03, 60, 4) : kUnread; }, 1},
      {"failed read", "SAS Verify Error Counter page, total uncorrected", sasDrive(kUnreadable),
       [](QorTest::VirtualDrives& d) { return failRead(d, 5000) ? sasLogField(d, 0x05, 60, 4) : kUnread; }, 0},
      {"failed verify", "SAS Verify Error Counter page, total uncorrected", sasDrive(kUnreadable),
       [](QorTest::VirtualDrives& d) { return failVerify(d, 5000) ? sasLogField(d, 0x05, 60, 4) : kUnread; }, 1},
      {"failed verify", "SAS Read Error Counter page, total uncorrected", sasDrive(kUnreadable),
       [](QorTest::VirtualDrives& d) { return failVerify(d, 5000) ? sasLogField(d, 0x03, 60, 4) : kUnread; }, 0},
      // A self-test's failure is in its own log and the pending count, not
      // among the errors the drive reported to the host.
      {"self-test meets an unreadable block", "SATA self-test log failing LBA", sataDrive(kUnreadable),
       afterFailedSelfTest([] { return newestSelfTest().failing_lba; }), 5000},
      {"self-test meets an unreadable block", "SATA attribute C5h", sataDrive(kUnreadable),
       afterFailedSelfTest([] { return smartRaw(197); }), 1},
      {"self-test meets an unreadable block", "SATA error log entries", sataDrive(kUnreadable),
       afterFailedSelfTest(errorLogEntries), 0},
      {"self-test meets an unreadable block", "SATA error log device error count", sataDrive(kUnreadable),
       afterFailedSelfTest(deviceErrorCount), 0},
      {"self-test meets an unreadable block", "SATA Device Statistics", sataDrive(kUnreadable),
       afterFailedSelfTest([] { return deviceStatistic("Number of Reported Uncorrectable Errors"); }), 0},
      {"self-test meets an unreadable block", "SAS Self-Test Results failing LBA", sasDrive(kUnreadable),
       afterFailedSelfTest([] { return newestSelfTest().failing_lba; }), 5000},
      {"self-test meets an unreadable block", "SAS Read Error Counter page, total uncorrected", sasDrive(kUnreadable),
       [](QorTest::VirtualDrives& d) { return failSelfTest(d) ? sasLogField(d, 0x03, 60, 4) : kUnread; }, 0},
      {"self-test meets an unreadable block", "SAS Verify Error Counter page, total uncorrected", sasDrive(kUnreadable),
       [](QorTest::VirtualDrives& d) { return failSelfTest(d) ? sasLogField(d, 0x05, 60, 4) : kUnread; }, 0},
      {"failed read", "SAS internal log Sense Log (drivehealth Error Sense)", sasDrive(kUnreadable),
       afterFailedRead([] { return healthRow(QordexHandlers::kHealthErrorSense); }), 1},
      {"failed self-test", "SAS Self-Test Results failing LBA", sasDrive(kSasFailedTest),
       [](QorTest::VirtualDrives&) { return newestSelfTest().failing_lba; }, 6000},
      {"failed self-test", "SAS internal log Sense Log (drivehealth Error Sense)", sasDrive(kSasFailedTest),
       [](QorTest::VirtualDrives&) { return healthRow(QordexHandlers::kHealthErrorSense); }, 1},
  };
}

TEST(SimDriveFigures, EveryReporterShowsTheOneValue) {
  // Declared outside the loop so that it outlasts every drive set made below.
  qortest::LockFolder locks;
  for (const Row& r : rows()) {
    // A new set for each row: a failed read or self-test changes the drive's counters, and with a
    // shared drive the rows would depend on their order.
    QorTest::VirtualDrives drives(R"({"drives": [)" + r.drive + "]}");
    // EXPECT lets the loop go on after a mismatch, so one run lists all the reporters that
    // disagree.
    EXPECT_EQ(r.read(drives), r.expected) << r.fault << " through " << r.reporter;
  }
}

}  // namespace
