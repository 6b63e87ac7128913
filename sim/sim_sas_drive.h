// A simulated SAS drive of the maker: answers SCSI commands from its tables.
// Besides media it keeps mode pages, log pages, the Command Sequence Log,
// the maker's internal log, the background operation an immediate FORMAT
// UNIT or SANITIZE leaves running, a logical block length chosen for the
// next format, and the microcode a WRITE BUFFER download brings in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/sim_drive.h"
#include "sim/sim_internal_log.h"
#include "sim/sim_sas_life.h"
#include "sim/sim_sas_log_image.h"
#include "sim/sim_log_pages.h"
#include "sim/sim_mode_pages.h"
#include "sim/sim_selftest_outcome.h"

namespace QordexSim {

// A format or sanitize running in the background: the additional sense code
// the drive answers with meanwhile, the progress the host's polls have
// moved it on by, in 65536ths, and when it began on the drives' clock
// (sim_clock.h), on which it moves on by itself.
struct SimBackgroundOp {
  SimAsc code;
  uint32_t progress = 0;
  int64_t startMs = 0;
};

// A background self-test (SEND DIAGNOSTIC self-test code 1 or 2): when it
// began and how long it runs, on the drives' clock (sim_clock.h).
struct SimSelfTestRun {
  uint8_t code = 0;
  int64_t startMs = 0;
  int64_t durationMs = 0;
};

// The last format or sanitize that erased the medium: the logical block
// length it left and the 32-bit pattern its blocks read as.
struct SimErasure {
  uint32_t blockSize = 0;
  uint32_t pattern = 0;
  bool operator==(const SimErasure&) const = default;
};

// A defect list as READ DEFECT DATA returns it: kept false answers
// list-not-found sense, valid false a header with its PLISTV or GLISTV bit
// clear and no entries. Entries are numbers of the list format's entry
// size (4 bytes in format 0, 8 in the others).
struct SimDefectList {
  bool kept = true;
  bool valid = true;
  std::vector<uint64_t> entries;
};
struct SimDefects {
  SimDefectList primary;
  SimDefectList grown;
  uint8_t format = 5;  // physical sector; the drive answers in it whatever is asked
  // A hostile drive's header: the grown list's DEFECT LIST LENGTH claims
  // this many bytes whatever the list holds.
  std::optional<uint32_t> grownClaim;
};

// Microcode download (SPC WRITE BUFFER with offsets): the segments must come
// in order, each at the end of the last. An image saved for a deferred
// activation waits for mode 0Fh; the revision changes when new microcode is
// activated (to nextRevision, when one is described).
struct SimMicrocode {
  uint8_t mode = 0;        // of the download under way; 0 for none
  uint64_t received = 0;   // bytes of that download
  bool deferredSaved = false;
  std::string nextRevision;
};

class SimSasDrive : public SimDrive {
 public:
  explicit SimSasDrive(SimIdentity identity);

  SimDriveKind kind() const override { return SimDriveKind::Sas; }
  std::string inquiryVendor() const override { return identity().vendor; }
  std::string inquiryProduct() const override { return identity().model; }
  std::string inquiryRevision() const override { return revision_; }
  std::span<const SimVpdRow> vpdTable() const override;

  SimModePages& modePages() { return modePages_; }
  const SimModePages& modePages() const { return modePages_; }
  SimLogPages& logPages() { return logPages_; }
  const SimLogPages& logPages() const { return logPages_; }
  // An ATA Information VPD page (89h) for a SAS target that fills one
  // although it speaks no ATA (it refuses ATA PASS-THROUGH as an unknown
  // operation code): served as given, zero-filled to the length its header
  // names. Empty: the drive has no such page.
  const Bytes& ataInformationPage() const { return ataInformationPage_; }
  void setAtaInformationPage(Bytes page);
  // The Command Sequence Log image (whole 4096-byte pages unless a test
  // gives another length); empty: the drive keeps none.
  const Bytes& commandSequenceLog() const { return commandSequenceLog_; }
  void setCommandSequenceLogLength(uint32_t length);
  // The internal log. One generated from a family's layouts is a few
  // megabytes, so it is made on first use: a drive set whose SAS drives are
  // never asked for their log loads as fast as one without. Its sense log
  // shows, after the records it was given, the drive's failed self-tests
  // and reads as they are when it is read.
  SimInternalLog& internalLog();
  void serveGeneratedLog(SasLogRequest request) { generatedLog_ = std::move(request); }
  // Whether the log is one still to be generated.
  bool generatesLog() const { return generatedLog_.has_value(); }

  // The background operation, if one runs. It takes the time the drive
  // takes to pass over its whole medium (the Control page's extended
  // self-test completion time), and every REQUEST SENSE moves it on by
  // kProgressStep as well (so a test polls without waiting); it ends when
  // its progress, the two together, reaches 65536.
  std::optional<SimBackgroundOp>& operation() { return operation_; }
  static constexpr uint32_t kProgressStep = 0x4000;
  // Its progress now (65536: it has ended).
  uint32_t operationProgress() const;

  // The background self-test, if one runs. It runs on the drives' clock: a
  // short test for kShortSelfTestSeconds, an extended one for the Control
  // page's extended self-test completion time (unless its length was
  // chosen), and every command the drive takes first ends a test whose time
  // is up. REQUEST SENSE reports it as NOT READY, SELF-TEST IN PROGRESS with
  // its progress; other commands are answered as usual meanwhile. Each test
  // that ends leaves its result in the Self-Test Results page, dated at
  // the drive's power-on hours.
  std::optional<SimSelfTestRun>& selfTest() { return selfTest_; }
  // How every self-test that runs to its end ends, when chosen.
  std::optional<SimSelfTestOutcome>& selfTestOutcome() { return selfTestOutcome_; }
  static constexpr uint32_t kPowerOnHours = kSimSasPowerOnHours;  // a drive described without them
  static constexpr uint32_t kShortSelfTestSeconds = 30;

  // The power-on hours and temperatures, the one place every report of
  // them reads.
  SimSasLife& life() { return life_; }
  const SimSasLife& life() const { return life_; }

  // The counter pages LOG SELECT reset since the drive was described (bit
  // n: page n; bit 0: every counter page), and how many host reads and
  // verifications the drive had failed when its Read and Verify Error
  // Counter pages were last reset: each page counts those after.
  struct LogResets {
    uint64_t pages = 0;
    uint64_t readsBefore = 0;
    uint64_t verifiesBefore = 0;
  };
  LogResets& logResets() { return logResets_; }
  // LOG SELECT reset the counters of page code (00h: of every page): the
  // failures counted so far stay out of them.
  void failureCountersReset(uint8_t code);

  // A read, verification or self-test that failed: kept with the drive's
  // read failures; a host read counted in the Read Error Counter page's
  // total uncorrected errors, a verification in the Verify Error Counter
  // page's (a self-test's failure is in its results instead).
  void readFailed(const SimReadFailure& failure);
  // The failures kept from earlier runs counted so again, each page's since
  // it was last reset.
  void countKeptFailures();

  // The primary and grown defect lists.
  SimDefects& defects() { return defects_; }

  // The spindle: START STOP UNIT stops and starts it. While it is stopped,
  // TEST UNIT READY and the media commands answer NOT READY, INITIALIZING
  // COMMAND REQUIRED.
  bool stopped() const { return stopped_; }
  void setStopped(bool stopped) { stopped_ = stopped; }
  // A spindle that stops again after each media access.
  bool stopsAfterAccess() const { return stopsAfterAccess_; }
  void setStopsAfterAccess(bool on) { stopsAfterAccess_ = on; }

  // The firmware: the revision that runs, and the download state.
  SimMicrocode& microcode() { return microcode_; }
  void activateMicrocode();
  // The offset boundary of the READ BUFFER descriptor: WRITE BUFFER offsets
  // are multiples of 2 to that power (FFh: offset 0 only).
  uint8_t offsetBoundary() const { return offsetBoundary_; }
  void setOffsetBoundary(uint8_t exponent) { offsetBoundary_ = exponent; }

  // FORMAT UNIT with FFMT (fast format), and the logical block length a
  // MODE SELECT block descriptor chose, which the next format applies.
  bool fastFormatSupported() const { return fastFormat_; }
  void setFastFormatSupported(bool supported) { fastFormat_ = supported; }
  std::optional<uint32_t>& pendingBlockLength() { return pendingBlockLength_; }
  std::optional<SimErasure>& erasure() { return erasure_; }

  // What the INFORMATION field of a MEDIUM ERROR names: the first
  // uncorrectable block (as most drives do), the first block of the failed
  // command (as some emulated disks do, wherever in the range the bad block
  // lies), or nothing.
  enum class MediumErrorInfo { FirstFailing, TransferStart, None };
  MediumErrorInfo mediumErrorInfo() const { return mediumErrorInfo_; }
  void setMediumErrorInfo(MediumErrorInfo info) { mediumErrorInfo_ = info; }

  // SECURITY PROTOCOL OUT is answered (and reported) only with a TPer.
  void attachTper(std::unique_ptr<SimTper> tper) override;

 protected:
  std::span<const SimScsiRow> scsiTable() const override;
  // While an operation runs, every command but INQUIRY, REQUEST SENSE and
  // REPORT LUNS is answered NOT READY with the operation's progress.
  std::optional<SimScsiOutcome> busyOutcome(const SimScsiCommand& cmd) override;

 private:
  SimModePages modePages_;
  SimLogPages logPages_;
  LogResets logResets_;
  Bytes commandSequenceLog_;
  SimInternalLog internalLog_;
  std::optional<SasLogRequest> generatedLog_;
  std::optional<SimBackgroundOp> operation_;
  std::optional<SimSelfTestRun> selfTest_;
  std::optional<SimSelfTestOutcome> selfTestOutcome_;
  SimSasLife life_;
  SimDefects defects_;
  bool stopped_ = false;
  bool stopsAfterAccess_ = false;
  std::string revision_;
  SimMicrocode microcode_;
  uint8_t offsetBoundary_ = 9;
  bool fastFormat_ = true;
  std::optional<uint32_t> pendingBlockLength_;
  std::optional<SimErasure> erasure_;
  Bytes ataInformationPage_;
  MediumErrorInfo mediumErrorInfo_ = MediumErrorInfo::FirstFailing;
};

// The SAS drive behind a handler's drive reference (the SAS table's
// handlers are only ever called for a SAS drive).
inline SimSasDrive& simSas(SimDrive& drive) { return static_cast<SimSasDrive&>(drive); }

}  // namespace QordexSim
