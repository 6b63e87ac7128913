// QorSataDev's media cache slots: the maker's media cache is flushed,
// initialised and asked for its usage through vendor SCT Feature Control
// action codes. A drive that does not know an action aborts the command
// sector; only the SCT status read back afterwards tells that apart from a
// plain failure, and a drive may need a power cycle before it answers it.
#include <cmath>

#include "devlib/ata/qorlib_ata_sct.h"
#include "devlib/ata/qorlib_sata_dev.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::kQorAtaSctDataLog;
using DezozuDevlibSataInternal::kQorAtaSctMediaCacheFlush;
using DezozuDevlibSataInternal::kQorAtaSctMediaCacheInit;
using DezozuDevlibSataInternal::kQorAtaSctMediaCacheUsage;
using DezozuDevlibSataInternal::kQorAtaSctStatusLog;
using DezozuDevlibSataInternal::QorAtaSctFtrCtlCmdBuf;
using DezozuDevlibSataInternal::QorAtaSctStatus;

namespace {

constexpr uint16_t kFlushAction = kQorAtaSctMediaCacheFlush;
constexpr uint16_t kUsageAction = kQorAtaSctMediaCacheUsage;
constexpr uint16_t kInitAction = kQorAtaSctMediaCacheInit;
constexpr uint8_t kSctDataLog = kQorAtaSctDataLog;
constexpr QorFieldSpec kUsageSector[] = {{"Media cache usage", 2, 2}};
constexpr unsigned short kUnsupported = 83;

// A flush of the media cache may take 8 hours per TiB of capacity.
constexpr double kMinutesPerTiB = 8 * 60;
constexpr uint32_t kMinimumTimeout = 29;

// A command sector that is all zero but for its action code.
void setAction(QorAtaSctFtrCtlCmdBuf& command, uint16_t action) {
  command.setValue("Action Code", action);
}

}  // namespace

qor_status_t QorSataDev::getMediaCacheUsage(uint16_t& usage) {
  return guarded([&]() -> qor_status_t {
    QorAtaSctFtrCtlCmdBuf command;
    setAction(command, kUsageAction);
    QorAtaSctStatus status;
    qor_status_t written = ataCmdSet.smartWriteLog(kQorAtaSctStatusLog, command, timeout, quiet());
    if (written == 0) {
      if (qor_status_t read = ataCmdSet.smartReadLog(kSctDataLog, status, timeout, quiet())) return read;
      usage = uint16_t(QorBufRecord(status, kUsageSector).value("Media cache usage"));
      return 0;
    }
    powerCycle();
    if (ataCmdSet.smartReadLog(kQorAtaSctStatusLog, status, timeout, quiet()) == 0 && status.rejected(kUsageAction))
      return QOR_LIB_STATUS(kUnsupported);
    return written;
  });
}

qor_status_t QorSataDev::initMediaCache() { return runMediaCacheAction(kInitAction, false); }

qor_status_t QorSataDev::flushMediaCache() { return runMediaCacheAction(kFlushAction, true); }

qor_status_t QorSataDev::checkMediaCacheInit() {
  return guarded([&]() -> qor_status_t {
    if (qor_status_t refused = checkMediaCacheAction(kInitAction)) return refused;
    // The SCT status tells of a refusal only after an action was sent. A
    // drive without the media cache refuses every action of it, so the
    // usage query, which changes nothing, answers for the initialisation.
    // Its refusal is not logged, and no power cycle comes before the status
    // is read: the operator has not agreed to anything yet. A drive that
    // tells nothing without one is left to the initialisation itself.
    QorAtaSctFtrCtlCmdBuf command;
    setAction(command, kUsageAction);
    if (ataCmdSet.smartWriteLog(kQorAtaSctStatusLog, command, timeout, true) == 0) return 0;
    return checkMediaCacheAction(kUsageAction);
  });
}

qor_status_t QorSataDev::checkMediaCacheAction(uint16_t action) {
  QorAtaSctStatus status;
  if (qor_status_t read = ataCmdSet.smartReadLog(kQorAtaSctStatusLog, status, timeout, quiet())) return read;
  return status.rejected(action) ? QOR_LIB_STATUS(kUnsupported) : 0;
}

qor_status_t QorSataDev::runMediaCacheAction(uint16_t action, bool setTimeout) {
  return guarded([&]() -> qor_status_t {
    if (qor_status_t refused = checkMediaCacheAction(action)) return refused;
    QorAtaSctFtrCtlCmdBuf command;
    QorAtaSctStatus status;
    setAction(command, action);
    if (setTimeout) setMediaCacheTimeout();
    qor_status_t written = ataCmdSet.smartWriteLog(kQorAtaSctStatusLog, command, timeout, quiet());
    powerCycle();
    if (ataCmdSet.smartReadLog(kQorAtaSctStatusLog, status, timeout, quiet()) == 0 && written != 0 &&
        status.rejected(action))
      return QOR_LIB_STATUS(kUnsupported);
    return written;
  });
}

qor_status_t QorSataDev::setMediaCacheTimeout() {
  uint32_t bytesPerSector = 0;
  getSectorSize(bytesPerSector);
  double gib = double(bytesPerSector) * double(identifyValue("User addressable logical sectors")) / double(1u << 30);
  uint32_t seconds = kMinimumTimeout;
  if (gib != 0) {
    float minutes = float(gib / 1024) * float(kMinutesPerTiB);
    seconds = uint32_t(std::ceil(minutes)) * 60;
    if (seconds == 0) seconds = kMinimumTimeout;
  }
  timeout = seconds;
  return 0;
}

}  // namespace DezozuDevlib::DezozuDevlibSata
