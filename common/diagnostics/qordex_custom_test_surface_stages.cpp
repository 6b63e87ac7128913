// The stages of the all-surface write tests: erase by sanitize or FORMAT
// UNIT, the write of the whole drive and the compared reads, with their
// report blocks, result items and progress lines.
#include <memory>

#include "common/diagnostics/qordex_custom_test_surface.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_time.h"

// Runs the surface tests one stage at a time: each stage method builds a library command, runs it
// and turns the outcome into a report block and a result item. The command's status is returned,
// while the status of adding the items travels separately through itemStatus. addStageItems()
// files the items per drive in m_result, from where addOutputItems() later copies them out. The
// static notifiers get the test back from their user pointer, and they are registered only when
// the output is not verbose. The write percentage rests on m_progressTotal, which ioStage() sets
// before the pass runs and clears after it.
#define QOR_STATUS_UNIT "qordex_diagtest"

using DezozuDevlib::QOR_SANITIZE_CRYPTO_SCRAMBLE;
using DezozuDevlib::QOR_SANITIZE_STATE_FAILED;
using DezozuDevlib::QOR_SANITIZE_STATE_IN_PROGRESS;
using QordexCmdlib::_QorLbaOpStatistics;
using QordexCmdlib::QorDexCmdLbaOp;
using QordexCmdlib::QorDexCmdReadIo;
using QordexCmdlib::QorDexCmdWriteIo;
using QordexCmdlib::QorDexFormat;
using QordexCmdlib::QorDexFormatUnit;
using QordexCmdlib::QorDexSanitizeStat;
using QordexCmdlib::QorDexSecErase;

namespace QordexHandlers {
namespace {

const std::string kDashes56(56, '-');
// The operator's last chance to stop an erase or the write once the drive
// is named on the console.
constexpr uint16_t kStageStartWaitMs = 10000;
constexpr uint16_t kCompletedPauseMs = 2000;
constexpr uint16_t kSanitizePollMs = 1000;
// Answered when the sanitize command and the status query both succeed but the drive reports that
// the sanitize itself failed.
constexpr unsigned short kSanitizeFailed = 191;
// Tolerances of the IO passes: after this many failed transfers (and this
// many information logs) the library stops logging them and goes on.
constexpr uint64_t kErrorTolerance = 100;
constexpr uint64_t kInfoLogLimit = 100;
constexpr uint64_t kWritePercent = 100;
constexpr uint64_t kVerifyPercent = 10;

// The texts of each stage: the report block's heading (erases) or its four
// statistics labels (IO passes), and the result object of the IO passes.
struct StageTexts {
  const char* heading;
  const char* labels[4];
  const char* itemObject;
};
// Indexed by the Stage value, so the rows must stay in the order of the enum, and a new stage
// needs its row at the same position. A null heading marks an IO pass, and a null itemObject marks
// an erase.
const StageTexts kStageTexts[] = {
    {"Sanitize Crypto", {}, nullptr},
    {"Format", {}, nullptr},
    {nullptr,
     {"All write command count", "All write LBA count", "All write command failure count",
      "All write LBA failure count"},
     "Sequential Write"},
    {nullptr,
     {"Random LBA sequential read command count", "Random LBA sequential read LBA count",
      "Random LBA sequential read command failure count", "Random LBA sequential read LBA failure count"},
     "Random LBA sequential read"},
    {nullptr,
     {"OBA Test read command count", "OBA Test read LBA count", "OBA Test read command failure count",
      "OBA Test read LBA failure count"},
     "OBA Test"},
};

}  // namespace

qor_status_t CliSurfaceWriteStages::refuseHostManaged() const {
  return CliCmdHandler::refuseZonedWrites(m_owner->getRestriction());
}

qor_status_t CliSurfaceWriteStages::sanitizeStage(const std::string& deviceId, bool takeLock,
                                                  qor_status_t& itemStatus) {
  QorDexSecErase erase(deviceId, QOR_SANITIZE_CRYPTO_SCRAMBLE, takeLock, 0);
  osl_clib_msleep(kStageStartWaitMs);
  CliRunningCmd running(*m_owner, &erase);
  // The library keeps a pointer to this test for the callback. Registration and removal hang on
  // the same m_verbose test, so the flag must not change while the stage runs.
  if (!m_verbose) erase.regSeNotifier(sanitizeNotifier, this);
  qor_status_t status = erase.execute();
  // A SATA drive goes on sanitizing after the command has returned; the
  // stage passes only once the drive has finished without failure.
  if (status == 0 && erase.getDeviceType() == OSL_DEV_ATA) {
    QorDexSanitizeStat query(deviceId, false, 0);
    bool followed = false;
    // The query's status replaces that of the erase: a query that fails ends the loop and becomes
    // the result of the stage, even though the erase command itself was accepted.
    while ((status = query.execute()) == 0 && query.GetDevState() == QOR_SANITIZE_STATE_IN_PROGRESS) {
      followed = true;
      sanitizeNotifier(QorDexSecErase::SE_STAGE_TICK, this);
      osl_clib_msleep(kSanitizePollMs);
    }
    if (status == 0 && query.GetDevState() == QOR_SANITIZE_STATE_FAILED) status = QOR_LIB_STATUS(kSanitizeFailed);
    // Sent only when the loop saw the drive at work at least once, since only then has it put up
    // an "In progress" line that needs closing.
    if (status == 0 && followed) sanitizeNotifier(QorDexSecErase::SE_STAGE_COMPLETED, this);
  }
  // Must be stored before addStageItems() is called, which takes PASS or FAIL for an erase from
  // m_status and not from an argument.
  m_status = status;
  if (status == 0) printStageStatistics(STAGE_SANITIZE, nullptr);
  m_senseCode = erase.getCmdSenseCode();
  // A failed sanitize gets its item too, with "FAIL"; only the report block is kept for success.
  itemStatus = addStageItems(STAGE_SANITIZE, deviceId, nullptr);
  if (!m_verbose) erase.unregSeNotifier();
  return status;
}

qor_status_t CliSurfaceWriteStages::formatStage(const std::string& deviceId, bool takeLock, bool poll,
                                                uint8_t option, bool report, qor_status_t& itemStatus) {
  itemStatus = 0;
  QorDexFormatUnit format(deviceId, 0, 0, poll, takeLock, 0, option);
  CliRunningCmd running(*m_owner, &format);
  if (!m_verbose) format.regFmtNotifier(formatNotifier, this);
  const qor_status_t status = format.execute();
  m_status = status;
  // Without a report the caller still finds the outcome in m_status and the sense code; just the
  // text block and the item are left out.
  if (report) {
    if (status == 0) printStageStatistics(STAGE_FORMAT, nullptr);
    itemStatus = addStageItems(STAGE_FORMAT, deviceId, nullptr);
  }
  if (!m_verbose) format.unregFmtNotifier();
  m_senseCode = format.getCmdSenseCode();
  return status;
}

qor_status_t CliSurfaceWriteStages::ioStage(Stage stage, const std::string& deviceId, bool takeLock,
                                            uint32_t duration, std::string* csvColumn, qor_status_t& itemStatus) {
  itemStatus = 0;
  const bool write = stage == STAGE_WRITE;
  // Refused before the start wait and before a command is built, so the operator does not sit
  // through ten seconds for a write that cannot run. The reading stages are not checked here.
  if (write)
    if (qor_status_t refused = refuseHostManaged()) return refused;
  std::unique_ptr<QorDexCmdLbaOp> pass;
  if (write) {
    pass = std::make_unique<QorDexCmdWriteIo>(deviceId, QordexCmdlib::QOR_IO_SEQUENTIAL, 1, 0, 0, kWritePercent,
                                              true, 0, 0, 0, false, 0, takeLock, 0);
    osl_clib_msleep(kStageStartWaitMs);
  } else {
    // The duration goes into the read pass alone; for a write the argument has no effect.
    pass = std::make_unique<QorDexCmdReadIo>(deviceId, QordexCmdlib::QOR_IO_SEQUENTIAL, 1, 0, 0, kVerifyPercent,
                                             true, 0, duration, 0, true, 0, takeLock, 0, 1);
  }
  // A pass the drive does not support ends here: no item is added, csvColumn keeps the text it
  // had, and the sense code is still the one from before.
  qor_status_t status = pass->isIoTestSupported();
  if (status != 0) return status;
  CliRunningCmd running(*m_owner, pass.get());
  // Set before the callback is registered, so the first progress call already has its divisor. For
  // the reads it stays 0, which makes lbaProgressNotifier() return at once without touching the
  // percentage or the console.
  if (write) m_progressTotal = pass->getDiskCapacity();
  pass->setErrThreshold(kErrorTolerance, true, false);
  pass->setInfoLogCount(kInfoLogLimit);
  if (!m_verbose) pass->regProgressNotifier(lbaProgressNotifier, this);
  status = pass->execute();
  if (csvColumn != nullptr) *csvColumn = status == 0 ? "PASS" : "FAIL";
  // One copy of the counters feeds both the report block and the items, so the two show the same
  // numbers. A failed pass still delivers its counts as items.
  const _QorLbaOpStatistics statistics = pass->getOpStatistics();
  if (status == 0) printStageStatistics(stage, &statistics);
  itemStatus = addStageItems(stage, deviceId, &statistics);
  if (!m_verbose) pass->unregProgressNotifier();
  m_progressTotal = 0;
  m_senseCode = pass->getCmdSenseCode();
  return status;
}

void CliSurfaceWriteStages::printStageStatistics(Stage stage, const _QorLbaOpStatistics* statistics) {
  const StageTexts& texts = kStageTexts[stage];
  m_details << kDashes56 << "\n";
  if (texts.heading != nullptr) m_details << texts.heading << " Operation status            : Pass\n";
  if (statistics != nullptr) {
    // The order must match the labels in kStageTexts: commands, LBAs, failed commands, failed
    // LBAs.
    const uint64_t values[] = {statistics->cmdCount, statistics->lbaCount, statistics->cmdFailCount,
                               statistics->lbaFailCount};
    char line[128];
    for (size_t i = 0; i < 4; ++i) {
      // The width pads short labels but does not cut long ones. The longest label has 48
      // characters, so with the separator, 20 digits and the line end a line needs 71 of the 128
      // bytes.
      std::snprintf(line, sizeof line, "%-30s: %llu\n", texts.labels[i], (unsigned long long)values[i]);
      m_details << line;
    }
  }
  m_details << kDashes56 << "\n\n";
}

qor_status_t CliSurfaceWriteStages::addStageItems(Stage stage, const std::string& deviceId,
                                                  const _QorLbaOpStatistics* statistics) {
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t added = handlers_add_drive_item(m_result, deviceId, drive)) return added;
    CliObjectItem object(getTitle());
    const StageTexts& texts = kStageTexts[stage];
    // Null statistics mean an erase, which has nothing to count and gets a plain status text
    // instead.
    if (statistics == nullptr) {
      if (qor_status_t added = object.addStr(m_status == 0 ? "PASS" : "FAIL", "status")) return added;
    } else {
      CliObjectItem counts(texts.itemObject);
      qor_status_t added = counts.addNum(statistics->cmdCount, "Command sent", true);
      if (added == 0) added = counts.addNum(statistics->lbaCount, "LBA done", true);
      if (added == 0) added = counts.addNum(statistics->cmdFailCount, "Command failed", true);
      if (added == 0) added = counts.addNum(statistics->lbaFailCount, "LBA failed", true);
      if (added == 0) added = object.addItem(&counts);
      if (added != 0) return added;
    }
    // The object joins the drive last, so an error while it is being filled leaves no half-filled
    // result under the drive.
    return drive->addItem(&object);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// Collects the children of every object filed under this test's title. A run of sanitize, write
// and verify has left three drive objects, and the children of all three end up in the one
// container. Code 2 means that there is no drive list or that no drive in it holds such an object.
qor_status_t CliSurfaceWriteStages::addOutputItems(CliContainerItem& container) {
  CliItem* drives = m_result.findChild("drive");
  if (drives == nullptr || !drives->isContainer()) return QOR_LIB_STATUS(2);
  auto* list = static_cast<CliContainerItem*>(drives);
  bool found = false;
  for (size_t at = 0; at < list->childCount(); ++at) {
    CliItem* drive = list->childAt(at);
    CliItem* own = drive != nullptr && drive->isContainer() ? static_cast<CliContainerItem*>(drive)->findChild(getTitle())
                                                           : nullptr;
    if (own == nullptr || !own->isContainer()) continue;
    if (qor_status_t copied = static_cast<CliContainerItem*>(own)->copyChildrenTo(&container)) return copied;
    found = true;
  }
  return found ? 0 : QOR_LIB_STATUS(2);
}

// Called by the library during the erase and by the polling loop of sanitizeStage(). The format
// blanks 30 columns and returns to the line start, so a shorter text leaves no remains of a longer
// one.
void CliSurfaceWriteStages::sanitizeNotifier(QorDexSecErase::_QorSecEraseStage stage, void* user) {
  auto* test = static_cast<CliSurfaceWriteStages*>(user);
  if (test == nullptr || !test->m_interactive || test->m_verbose) return;
  if (stage == QorDexSecErase::SE_STAGE_TICK) {
    test->m_owner->progressf("\r%30s\rIn progress", " ");
  } else if (stage == QorDexSecErase::SE_STAGE_COMPLETED) {
    test->m_owner->progressf("\r%30s\rCompleted", " ");
    osl_clib_msleep(kCompletedPauseMs);
    test->m_owner->progressf("\r%30s\r", " ");
  }
}

void CliSurfaceWriteStages::formatNotifier(QorDexFormat::_QorFmtStage, uint8_t, void* user) {
  auto* test = static_cast<CliSurfaceWriteStages*>(user);
  if (test == nullptr || test->m_verbose) return;
  if (test->m_percent != 100) {
    test->m_owner->progressf("\r%30s\rIn progress", " ");
    return;
  }
  test->m_owner->progressf("\r%30s\rCompleted", " ");
  osl_clib_msleep(kCompletedPauseMs);
  test->m_owner->progressf("\r%30s\r", " ");
}

void CliSurfaceWriteStages::lbaProgressNotifier(QordexCmdlib::_QorIoType, uint64_t remaining, void* user) {
  auto* test = static_cast<CliSurfaceWriteStages*>(user);
  if (test == nullptr) return;
  const uint64_t total = test->m_progressTotal;
  // Keeps the division from a zero total and the unsigned subtraction from wrapping. With a total
  // of 1000 and 250 remaining, the next line works out 750 * 100 / 1000 = 75.
  if (total == 0 || remaining >= total) return;
  // Done before the console checks, so a run without an operator or with verbose output still
  // moves its percentage.
  test->raisePercent(uint8_t((total - remaining) * 100 / total));
  if (!test->m_interactive || test->m_verbose) return;
  if (remaining != 0)
    test->m_owner->progressf("\r%30s\rRemained LBA(s): %llu", " ", (unsigned long long)remaining);
  else
    test->m_owner->progressf("\r%30s\r", " ");
}

}  // namespace QordexHandlers
