// The IO test commands: options, the pre-run checks and the library run.
#include "common/diagnostics/qordex_diagtest_io.h"

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cli/qordex_handler_helpers.h"
#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_drive_answer.h"
#include "cmdlib/cmdlib_unittest.h"
#include "common/diagnostics/qordex_lba_count.h"
#include "common/qordex_handler_run.h"
#include "devlib/qorlib_refusal_watch.h"

// Carries one IO test from its option text to a final status. The constructor prepares the
// start-stop command and keeps a refusal met there for later; execute then reads the options, has
// the subclass build the library object, checks block size and permission, and runs the IO. One
// status runs through these steps: once it is nonzero the remaining checks and the IO are skipped,
// while the clean-up at the end still happens. m_opMutex is held where the library object is made,
// its results are copied and it is dropped, not during the IO itself. The subclass destructors
// decide whether the drive is stopped.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

using QordexCmdlib::QorDexCmdLbaOp;
using QordexCmdlib::QorDexCmdReadIo;
using QordexCmdlib::QorDexCmdWriteIo;
using QordexCmdlib::QorDexLbaVerify;

namespace {

constexpr uint32_t kDefaultDuration = 900;
constexpr uint64_t kMaxDuration = 31536000;  // 365 days
constexpr uint64_t kSecondsPerHour = 3600;
// In blocks. A nonzero size below this draws the warning of checkBlockSize; sizes from here up are
// held against the transfer limit in refuseBlockSize.
constexpr uint16_t kSlowBlockSize = 128;
// After this many IO failures the library masks its error lines and goes on.
constexpr uint64_t kErrorLogThreshold = 100;
constexpr uint64_t kInfoLogCount = 100;

// The durations taken, in the units the option is written in.
std::string durationRange() {
  // The upper end is derived from kMaxDuration, 31536000 / 3600 = 8760, so the text reads "1S to
  // 8760H" and follows a change of the limit.
  return common_format("1S to %lluH", static_cast<unsigned long long>(kMaxDuration / kSecondsPerHour));
}

}  // namespace

std::string diagtest_io_value_takes(const CliOptionMap&, const std::string& name) {
  if (name == "dur") return durationRange();
  if (name == "count") return diagtest_lba_count_takes(0, 0);
  if (name == "lba") return "0 to the drive's last LBA, in decimal or hexadecimal (0x)";
  return {};
}

// seconds is written only on success. "90" and "90s" both give 90, "2h" gives 2 * 3600 = 7200.
qor_status_t diagtest_parse_duration(const std::string& text, uint32_t& seconds) {
  if (text.empty()) {
    seconds = kDefaultDuration;
    return 0;
  }
  uint64_t unit = 0;
  std::string digits = text;
  const char last = text.back();
  if (last >= '0' && last <= '9') {
    unit = 1;
  } else {
    switch (last) {
      case 's': case 'S': unit = 1; break;
      case 'm': case 'M': unit = 60; break;
      case 'h': case 'H': unit = kSecondsPerHour; break;
      default: return QOR_LIB_STATUS(35);
    }
    digits.pop_back();
  }
  uint64_t number = 0;
  // Dividing the limit by the unit, rather than multiplying the number, keeps a huge number from
  // overflowing past the check. For hours the bound is 8760, so "8760h" passes and "8761h" is
  // refused; the product below therefore fits 32 bits.
  if (common_str_to_num(digits, number, 10, "", 0, 0) != 0 || number == 0 || number > kMaxDuration / unit) {
    common_report_arg_error(QOR_LIB_STATUS(35), "dur", text, durationRange());
    return QOR_LIB_STATUS(35);
  }
  seconds = uint32_t(number * unit);
  return 0;
}

CliCmdDiagTestIO::CliCmdDiagTestIO(const std::string& commandName, const std::string& opText,
                                   unsigned short failureCode, CliOptionMap& options)
    : CliCmdDiagTests(commandName, options), m_opText(opText), m_failureCode(failureCode) {
  // The watch has to exist before createStartStop, which turns what the library throws into
  // m_status; the watch is what tells a refusal by the drive from another failure.
  DezozuDevlib::QorRefusalWatch opening;
  createStartStop();
  // A drive that refused to be opened for a reason it gave ends the test
  // when it runs, as a refusal of its first command would.
  if (m_status != 0 && opening.met()) {
    // Clearing m_status lets execute get past its first check and end the test through
    // endRefusedOpen. A failure without a refusal stays in m_status and becomes the result of the
    // run.
    m_openRefusal = opening.refusal();
    m_status = 0;
  }
}

// By now a subclass destructor has made its choice about the stop and left the slot null, so this
// call has nothing more to drop.
CliCmdDiagTestIO::~CliCmdDiagTestIO() { releaseStartStop(false); }

// Stops at the first option that fails, leaving the later members at their defaults. The IO type
// has no default: a missing one is refused with 35 like an unknown one.
qor_status_t CliCmdDiagTestIO::readOptions() {
  const std::string ioType = getOption("io_type", "io_type", "");
  if (ioType == "seq") {
    m_ioType = QordexCmdlib::QOR_IO_SEQUENTIAL;
  } else if (ioType == "rand") {
    m_ioType = QordexCmdlib::QOR_IO_RANDOM;
  } else {
    common_report_arg_error(0, "io_type", ioType);
    return QOR_LIB_STATUS(35);
  }
  if (qor_status_t s = getOptionU8(m_pattern, "p", "pattern", 16, 0xFF, 0)) return s;
  m_threadCount = 1;
  if (qor_status_t s = getOptionU16(m_blockSize, "b", "blksz", 10)) return s;
  if (qor_status_t s = getOptionNum(m_startLba, "l", "lba", 0, 0, 0, 0)) return s;
  DiagtestLbaCount count;
  // The start LBA must have been read before this, as the count is read with respect to it.
  if (qor_status_t s = diagtest_read_lba_count(getOption("c", "count", ""), getDeviceId(), m_startLba, count))
    return s;
  m_lbaCount = count.value;
  m_countIsPercent = count.percent;
  if (qor_status_t s = diagtest_parse_duration(getOption("r", "dur", ""), m_duration)) return s;
  if (qor_status_t s = getOptionU32(m_nsId, "ns", "namespace", 0, 0xFFFFFFFEu, 1, 1)) return s;
  if (qor_status_t s = getOptionNum(m_cycleCount, "cl", "cycle", 0, 0, 0, 0)) return s;
  // A cycle count replaces the duration, including the 900 s that an absent "dur" gives. "dur" is
  // still parsed first, so a malformed one fails the test even when cycles are given.
  if (m_cycleCount != 0) m_duration = 0;
  return 0;
}

qor_status_t CliCmdDiagTestIO::checkLbaOp(QorDexCmdLbaOp& op, bool) { return op.isIoTestSupported(); }

qor_status_t CliCmdDiagTestIO::refuseBlockSize(QorDexCmdLbaOp& op, bool console) {
  if (m_blockSize < kSlowBlockSize) return 0;  // 0 too: the device's own size
  // A sector size reported as 0 is taken as 512, which also keeps the division below from dividing
  // by zero. With a transfer size of 1048576 and sectors of 4096 the limit is 256 blocks: 256
  // passes, 257 gives 180.
  const uint32_t sectorSize = op.getSectorSize() != 0 ? op.getSectorSize() : 512;
  const uint32_t maxBlocks = op.getTransferSize() != 0 ? op.getTransferSize() / sectorSize : sectorSize;
  if (m_blockSize > maxBlocks) {
    if (console)
      applog_print_err("Error: IO block size (%u) > max transfer size (%u) on device.\n\n", unsigned(m_blockSize),
                       unsigned(maxBlocks));
    return QOR_LIB_STATUS(180);
  }
  return 0;
}

// Without a console a slow size passes unmentioned. A silent console run gets the warning but no
// question; otherwise a declined question ends the test with 64.
qor_status_t CliCmdDiagTestIO::checkBlockSize(bool console) {
  if (m_blockSize == 0 || m_blockSize >= kSlowBlockSize || !console) return 0;
  applog_print_out("Warning: IO on block size (%u < %u) will be very slow.\n", unsigned(m_blockSize),
                   unsigned(kSlowBlockSize));
  if (!isSilent() && !handlers_confirm(true)) return QOR_LIB_STATUS(64);
  return 0;
}

// m_stage goes from 1 (preparing) to 2 (IO running) to 3 (ended), and isRunning reports true until
// 3. Failures therefore fall through to the end instead of returning early, which would leave a
// poller waiting.
qor_status_t CliCmdDiagTestIO::execute(bool console) {
  m_progress.printProgress = console;
  m_verify = isFlagSet("ver", "verify");
  m_exclusive = isExclusive(writesMedium());
  applog_keep_log();
  m_stage = 1;
  qor_status_t status = m_status;
  if (status == 0) status = readOptions();
  // An option refused has had its "takes" line already.
  const bool optionsTaken = status == 0;
  bool refused = m_openRefusal.refusal != DezozuDevlib::QOR_REFUSAL_NONE;
  if (status == 0 && !refused) {
    std::lock_guard lock(m_opMutex);
    DezozuDevlib::QorRefusalWatch opening;
    status = handlers_run_guarded(getDeviceId(), QOR_LIB_STATUS(1), [&] { return createLbaOp(m_lbaOp); });
    // An empty pointer must not pass as success: the steps below dereference op whenever status is
    // 0.
    if (status == 0 && !m_lbaOp) status = QOR_LIB_STATUS(8);
    if (status != 0 && opening.met()) {
      m_openRefusal = opening.refusal();
      refused = true;
    }
  }
  // A refusal met in the constructor arrives here with status 0 and no object, one met while
  // building the object with a failure status. The refusal also takes precedence over a bad
  // option, whose status it replaces.
  if (refused && (status != 0 || !m_lbaOp)) status = endRefusedOpen(console);
  const int code = qor_status_code(status);
  if (optionsTaken && (code == QordexCmdlib::kCmdLbaBeyondCapacity || code == QordexCmdlib::kCmdLbaRangeTooSmall))
    diagtest_report_lba_range(getDeviceId(), m_startLba);
  QorDexCmdLbaOp* op = m_lbaOp.get();
  bool registered = false;
  if (status == 0) {
    handlers_log_cmd_dev_property(*op);
    // A block size the device cannot transfer is known from what it
    // reported: it is refused before a write test's warning and countdown.
    status = refuseBlockSize(*op, console);
  }
  // The question about a slow block size too comes before a write test's
  // warning and countdown, which then are the last step before the IO.
  if (status == 0) status = checkBlockSize(console);
  if (status == 0) status = checkLbaOp(*op, console);
  if (status == 0) {
    setAbortCmd(op);
    registered = true;
  }
  if (status == 0) {
    m_deviceId = op->getDeviceId();
    m_diskCapacity = op->getDiskCapacity();
    const bool random = m_ioType == QordexCmdlib::QOR_IO_RANDOM;
    m_progress.cycleMode = random && m_cycleCount != 0;
    // The unit of the total depends on the run: LBAs when sequential, else cycles if given, else
    // seconds. Random IO with "dur" of 2m counts down from 120, with 500 cycles from 500.
    m_progressTotal = !random ? op->getIoLbaCount() : m_cycleCount != 0 ? m_cycleCount : m_duration;
    m_progress.remaining = m_progressTotal.load();
    const bool verbose = isFlagSet("v", "verbose");
    if (!verbose) op->regProgressNotifier(diagtest_io_progress_cb, &m_progress);
    op->setInfoLogCount(kInfoLogCount);
    op->setErrThreshold(kErrorLogThreshold, true, false);
    m_stage = 2;
    status = op->execute();
    op->unregProgressNotifier();
    // Overwrites 30 columns with blanks and returns to the line start, so that the statistics do
    // not run into the rest of the countdown.
    if (m_progress.printProgress) applog_progress_out("\r%30s\r", " ");
    printStatistics(*op, console, status);
    {
      std::lock_guard lock(m_opMutex);
      m_outcome = op->getRunOutcome();
    }
    printRunOutcome(console);
  }
  // The abort registration is withdrawn before m_lbaOp is reset below, so that it does not outlast
  // the object it was given.
  if (registered) clearAbortCmd();
  if (op != nullptr) {
    std::lock_guard lock(m_opMutex);
    // The statistics are copied because the object goes next; this happens also when a check
    // refused the test before its IO.
    m_stats = op->getOpStatistics();
    m_lbaOp.reset();
  }
  // Stored before the stage becomes 3, so that whoever sees the run ended finds its final status.
  m_status = status;
  m_stage = 3;
  return status;
}

// Fills m_outcome without a library object, so printRunOutcome can report this end like that of a
// run. The position given is m_startLba, which is still 0 if readOptions failed before reaching
// it.
qor_status_t CliCmdDiagTestIO::endRefusedOpen(bool console) {
  DezozuDevlib::_QorDriveAnswer refused;
  refused.kind = DezozuDevlib::_QorDriveAnswer::QOR_ANSWER_REFUSED;
  refused.last = m_openRefusal;
  {
    std::lock_guard lock(m_opMutex);
    m_outcome.endWith(refused, m_startLba);
  }
  printRunOutcome(console);
  DezozuDevlib::qorReportShownRefusal(getDeviceId(), m_openRefusal, true);
  return QordexCmdlib::qorRefusalStatus(m_openRefusal, m_failureCode);
}

// Ignores the destination and prints nothing after a failure; the answer is 0 either way.
qor_status_t CliCmdDiagTestIO::print(FILE*) {
  if (m_status == 0)
    applog_print_out_log("\n%s: %s operation on all LBA(s) in given range completed successfully.\n\n",
                         getDeviceId().c_str(), m_opText.c_str());
  return 0;
}

// ---- the three kinds ----

CliCmdDiagTestRead::CliCmdDiagTestRead(CliOptionMap& options)
    : CliCmdDiagTestIO("iotest_read:Read IO Test", "Read", QordexCmdlib::kCmdReadFailed, options) {}

// Asks for the stop after a failed test too. If createStartStop made no command, there is nothing
// to stop.
CliCmdDiagTestRead::~CliCmdDiagTestRead() { releaseStartStop(true); }

qor_status_t CliCmdDiagTestRead::createLbaOp(std::unique_ptr<QorDexCmdLbaOp>& op) {
  op = std::make_unique<QorDexCmdReadIo>(getDeviceId(), m_ioType, m_threadCount, m_pattern, m_startLba, m_lbaCount,
                                         m_countIsPercent, m_blockSize, m_duration, m_cycleCount, m_verify, m_nsId,
                                         m_exclusive, 0, 0);
  return 0;
}

CliCmdDiagTestVerify::CliCmdDiagTestVerify(CliOptionMap& options)
    : CliCmdDiagTestIO("iotest_lbatest:LBA Verification IO Test", "LBA verification", QordexCmdlib::kCmdVerifyFailed,
                       options) {}

CliCmdDiagTestVerify::~CliCmdDiagTestVerify() { releaseStartStop(true); }

// The verification object takes namespace 0 and neither pattern nor verify.
qor_status_t CliCmdDiagTestVerify::createLbaOp(std::unique_ptr<QorDexCmdLbaOp>& op) {
  op = std::make_unique<QorDexLbaVerify>(getDeviceId(), m_ioType, m_threadCount, m_startLba, m_lbaCount,
                                         m_countIsPercent, m_blockSize, m_duration, m_cycleCount, 0, m_exclusive, 0);
  return 0;
}

CliCmdDiagTestWrite::CliCmdDiagTestWrite(CliOptionMap& options)
    : CliCmdDiagTestIO("iotest_write:Write IO Test", "Write", QordexCmdlib::kCmdWriteFailed, options) {}

// A write that stopped part-way leaves the drive spinning.
CliCmdDiagTestWrite::~CliCmdDiagTestWrite() { releaseStartStop(progressPercent() == 100); }

qor_status_t CliCmdDiagTestWrite::createLbaOp(std::unique_ptr<QorDexCmdLbaOp>& op) {
  int restriction = 0;
  // Both checks come before the object is made, so a restricted drive ends the test with op still
  // empty. The first fills in the restriction that the second judges.
  if (qor_status_t s = checkDevRestricted(restriction)) return s;
  if (qor_status_t refused = refuseZonedWrites(restriction)) return refused;
  op = std::make_unique<QorDexCmdWriteIo>(getDeviceId(), m_ioType, m_threadCount, m_pattern, m_startLba, m_lbaCount,
                                          m_countIsPercent, m_blockSize, m_duration, m_cycleCount, m_verify, m_nsId,
                                          m_exclusive, 0);
  return 0;
}

// The checks of the drive come first, then the warning, the consent and the countdown, so the
// operator is not asked about a test that would be refused anyway. A return of 0 lets execute
// start writing.
qor_status_t CliCmdDiagTestWrite::checkLbaOp(QorDexCmdLbaOp& op, bool console) {
  if (qor_status_t s = op.isIoTestSupported()) return s;
  // A drive locked by its security password, or busy with a sanitize or a
  // format, refuses every write: it is asked before the operator is warned
  // and made to wait.
  if (qor_status_t s = op.refuseWhileOperationUnderWay(QordexCmdlib::kCmdWriteFailed)) return s;
  // Checked before "force" is looked at, so that option does not override an active partition.
  if (op.hasActivePartition()) {
    if (console)
      applog_print_err(
          "Error: Write test can not be executed on device having active partition(s).\n"
          "       Please remove all the active paritions on device and re-run the test.\n\n");
    return QOR_LIB_STATUS(184);
  }
  if (console)
    applog_print_out(
        "Warning: Write test will over-write the LBA(s) in test range.\n"
        "         This may destroy data on the device.\n");
  const bool force = isFlagSet("f", "force");
  if (!force) {
    // Without "force", consent needs someone to ask: a run without a console or a silent one ends
    // with 66, a declined question with 64.
    if (!console || isSilent()) {
      applog_print_log("Aborting the write test silent mode. Please re-execute the test with -f option.\n\n");
      return QOR_LIB_STATUS(66);
    }
    if (!handlers_confirm(true)) return QOR_LIB_STATUS(64);
  }
  // The countdown runs on a console even with "force", which skips the question alone.
  if (console) handlers_data_loss_countdown(getDeviceId(), "Write");
  return 0;
}

}  // namespace QordexHandlers
