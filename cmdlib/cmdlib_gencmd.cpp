// The command-object base: opening the drive an id names, its property
// record, the device-operation lock, destruction and abort.
#include "cmdlib/cmdlib_gencmd.h"

#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_discovery.h"
#include "cmdlib/cmdlib_drive_answer.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_drive_events.h"
#include "devlib/qorlib_refusal_watch.h"
#include "devlib/qorlib_drive_record.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "osl/osl_log.h"
#include "osl/osl_path.h"
#include "osl/osl_text.h"
#include "querylib/osl_cmd.h"
#include "querylib/osl_util_os.h"
#include "querylib/qor_gen_query.h"

#define QOR_STATUS_UNIT "cmdlib_gencmd"

namespace QordexCmdlib {

using DezozuDevlib::QorGenDev;

namespace {

// Longest system device id a command accepts.
constexpr size_t kMaxDeviceIdLength = 18;
constexpr const char kLockContext[] = "lock";

// How a command is refused for each state of the drive that keeps it from
// starting: the end of the line that names the state (the status is
// qorRefusalStatus's).
struct StateRefusal {
  DezozuDevlib::_QorRefusal refusal;
  bool withProgress;
  const char* ending;
};
constexpr StateRefusal kStateRefusals[] = {
    {DezozuDevlib::QOR_REFUSAL_RESERVED, false, "nothing is started"},
    {DezozuDevlib::QOR_REFUSAL_SANITIZING, true, "nothing is started until it has ended"},
    {DezozuDevlib::QOR_REFUSAL_FORMATTING, true, "nothing is started until it has ended"},
    {DezozuDevlib::QOR_REFUSAL_LOCKED, false, "nothing is started until it is unlocked"},
    {DezozuDevlib::QOR_REFUSAL_FROZEN, false, "nothing is started"},
    {DezozuDevlib::QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD, false, "nothing is started"},
    {DezozuDevlib::QOR_REFUSAL_LOCKED_AND_FROZEN, false, "nothing is started"},
};

const StateRefusal* stateRefusalOf(DezozuDevlib::_QorRefusal refusal) {
  for (const StateRefusal& row : kStateRefusals)
    if (row.refusal == refusal) return &row;
  return nullptr;
}

// Asks the drive about a state the run's record holds of it (met), where
// the drive's own state questions gave no answer: for a reservation a READ
// or WRITE(16) of no block, of the access the reservation refused; for a
// format or sanitize under way the readiness test, which a unit refuses
// meanwhile. The drive's answer goes to the record as every answer does:
// any answer but RESERVATION CONFLICT forgets a reservation, a completion
// forgets a format or sanitize, a refusal for the state keeps it. False
// when there is nothing to ask with (a security lock or freeze is asked
// with the states, from the IDENTIFY words): the record decides. A check of
// a reservation that the drive did not answer (no answer, or busy through
// its bound) neither shows the reservation nor disproves it: unanswered
// takes how the check ended.
bool askDriveAbout(QorGenDev& device, const DezozuDevlib::_QorFailureJudgement& met,
                   std::optional<DezozuDevlib::_QorFailureJudgement>& unanswered) {
  switch (met.refusal) {
    case DezozuDevlib::QOR_REFUSAL_RESERVED: {
      const bool write = !DezozuDevlib::qorCommandOnlyReads(met.command);
      qor_status_t status = 0;
      if (auto* scsi = dynamic_cast<DezozuDevlib::DezozuDevlibScsi::QorScsiDev*>(&device)) {
        status = scsi->askAccess(write);
      } else if (auto* sata = dynamic_cast<DezozuDevlib::DezozuDevlibSata::QorSataDev*>(&device)) {
        status = sata->askAccess(write);
        if (qor_status_code(status) == kCmdUnsupportedFeature) return false;
      } else {
        return false;
      }
      if (status == 0) return true;
      const DezozuDevlib::_QorFailureJudgement check = device.judgeFailure(status);
      if (!DezozuDevlib::qorDriveAnswered(check)) unanswered = check;
      return true;
    }
    case DezozuDevlib::QOR_REFUSAL_FORMATTING:
    case DezozuDevlib::QOR_REFUSAL_SANITIZING: {
      bool ready = false;
      device.isUnitReady(ready);
      return true;
    }
    default:
      return false;
  }
}

// Whether the record still holds what was met when the drive was asked: the
// same state, and for a reservation the same access.
bool stillHeld(const DezozuDevlib::_QorFailureJudgement& now, const DezozuDevlib::_QorFailureJudgement& met) {
  return now.refusal == met.refusal && (met.refusal != DezozuDevlib::QOR_REFUSAL_RESERVED ||
                                        DezozuDevlib::qorCommandOnlyReads(now.command) ==
                                            DezozuDevlib::qorCommandOnlyReads(met.command));
}

// What the run's record holds of states for the drive id once the drive was
// asked about each thing it holds (askDriveAbout): what the drive no
// longer shows is forgotten, and only what it shows still, or what cannot
// be asked, is answered. Each thing is asked once; a check the drive did
// not answer ends the asking with what it holds (unanswered: how the check
// ended).
DezozuDevlib::_QorFailureJudgement stateTheDriveShows(QorGenDev& device, const std::string& id, uint8_t states,
                                                      std::optional<DezozuDevlib::_QorFailureJudgement>& unanswered) {
  for (size_t asked = 0; asked <= std::size(kStateRefusals); ++asked) {
    const DezozuDevlib::_QorFailureJudgement met = DezozuDevlib::qorStateMet(id, states);
    if (met.refusal == DezozuDevlib::QOR_REFUSAL_NONE || !askDriveAbout(device, met, unanswered) || unanswered)
      return met;
    const DezozuDevlib::_QorFailureJudgement now = DezozuDevlib::qorStateMet(id, states);
    if (stillHeld(now, met)) return now;
  }
  return DezozuDevlib::qorStateMet(id, states);
}

// The device factory's answer as a status: the thrown word, or code 1 for
// anything else.
qor_status_t newDevice(const std::string& deviceId, unsigned nsid, bool flag, std::unique_ptr<QorGenDev>& out) {
  try {
    out.reset(QorGenDev::newQorDevice(deviceId, nsid, false, flag));
    return out ? 0 : QOR_LIB_STATUS(kCmdOutOfMemory);
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(kCmdFailed);
  }
}

// The entry of table that names deviceId: the walk stops after as many
// valid entries as the table counts, or at the walk limit.
const _osl_dev_identity* findEntry(const _osl_dev_info& table, const std::string& deviceId) {
  unsigned remaining = table.count;
  for (unsigned i = 0; i < kDevInfoWalkLimit && remaining > 0; ++i) {
    const _osl_dev_identity& entry = table.entries[i];
    if (entry.valid != 1) continue;
    --remaining;
    if (osl_util_same_device_name(deviceId.c_str(), entry.dev_id)) return &entry;
  }
  return nullptr;
}

}  // namespace

QorDexGenCmd::QorDexGenCmd(std::string deviceId, unsigned int timeout, unsigned int nsid, bool takeLock, bool flag)
    : m_deviceId(std::move(deviceId)), m_timeout(timeout) {
  std::string context;
  qor_status_t status = 0;
  DezozuDevlib::_QorFailureJudgement refused;
  {
    // Opening the drive (its identity, capacity and what it supports) and
    // the maker's test are the program's own doing, whatever the command.
    DezozuDevlib::QorOwnProbe probe;
    DezozuDevlib::QorRefusalWatch opening;
    status = initObj(context, takeLock, nsid, flag);
    if (status != 0) refused = opening.refusal();
  }
  if (status == 0 && m_device) {
    // A drive that refuses its Device Identification page for a reason it
    // gives cannot be told apart from another maker's: it is not taken for
    // one. The open fails with that command's status and says why.
    DezozuDevlib::QorOwnProbe probe;
    DezozuDevlib::QorRefusalWatch checking;
    if (!m_device->isSupportedDrive()) {
      refused = checking.refusal();
      status = !checking.met()        ? QOR_LIB_STATUS(kCmdUnsupportedDevice)
               : checking.status() != 0 ? checking.status()
                                        : QOR_LIB_STATUS(kCmdFailed);
    }
  }
  if (refused.refusal != DezozuDevlib::QOR_REFUSAL_NONE) context = DezozuDevlib::qorRefusalText(refused);
  if (status != 0) {
    // No destructor runs for an object whose constructor throws.
    closeDevice();
    raiseException(status, context);
  }
}

QorDexGenCmd::~QorDexGenCmd() { closeDevice(); }

_QorCmdAbortType QorDexGenCmd::abort(_QorCmdAbortType (*)()) {
  if (m_lock.isHeld()) unlockDevOp();
  return QOR_CMD_ABORT_DONE;
}

void QorDexGenCmd::releaseLockUnlessDriveBusy() {
  if (m_driveBusy) {
    osl_log_print(4, "Warning: The drive goes on with the operation; the device stays locked until it has finished.\n");
    return;
  }
  if (m_lock.isHeld()) unlockDevOp();
}

osl_bus_type QorDexGenCmd::getBusType() const { return m_device ? m_device->getBusType() : OSL_BUS_UNDEF; }

osl_dev_type QorDexGenCmd::getDeviceType() const { return m_device ? m_device->getDeviceType() : OSL_DEV_UNDEF; }

bool QorDexGenCmd::hasActivePartition() {
  if (!m_device) throw qor_status_t(QOR_LIB_STATUS(kCmdNotInitialized));
  return m_device->hasActivePartition();
}

qor_status_t QorDexGenCmd::refuseWhileOperationUnderWay(unsigned short failureCode, uint8_t states, uint8_t asked,
                                                        const DezozuDevlib::_QorFailureJudgement* answer) {
  if (!m_device) return 0;
  // A command that opens its device itself keeps no id of its own: the
  // drive is then named as its device was opened.
  const std::string& id = m_deviceId.empty() ? m_device->getOpenedId() : m_deviceId;
  // The drive is asked for the states it can tell, and its answer decides
  // and updates the run's record of it; what the record still holds then
  // (a reservation, which shows only in a command the drive refused, its
  // open and probes among them, and what the drive could not answer for) is
  // asked of the drive once more before it refuses: an earlier command's
  // answer is no verdict. The questions are the program's own, and a state
  // they meet counts as shown.
  DezozuDevlib::_QorFailureJudgement refused;
  std::optional<DezozuDevlib::_QorFailureJudgement> unanswered;
  if (answer != nullptr) {
    DezozuDevlib::qorNoteStateAnswer(id.c_str(), asked, *answer);
    if (stateRefusalOf(answer->refusal) != nullptr) refused = *answer;
  }
  if (refused.refusal == DezozuDevlib::QOR_REFUSAL_NONE) {
    DezozuDevlib::QorOwnProbe probe;
    uint8_t percent = 0;
    refused.refusal = m_device->operationUnderWay(percent, states & ~asked);
    const StateRefusal* shown = stateRefusalOf(refused.refusal);
    if (shown == nullptr) {
      refused = stateTheDriveShows(*m_device, id, states, unanswered);
    } else if (shown->withProgress) {
      refused.hasProgress = true;
      refused.progressPercent = percent;
    }
  }
  const StateRefusal* row = stateRefusalOf(refused.refusal);
  if (row == nullptr) return 0;
  if (unanswered) {
    // What became of the check is why nothing is started: it got no answer,
    // or the drive stayed busy. The state the record holds it neither showed
    // nor disproved.
    const std::string why = unanswered->refusal != DezozuDevlib::QOR_REFUSAL_NONE
                                ? DezozuDevlib::qorRefusalText(*unanswered)
                                : DezozuDevlib::qorCommandText(unanswered->command) + " got no answer";
    osl_log_print(OSL_LOG_CRITICAL, "Critical: %s: %s; %s.\n", id.c_str(), why.c_str(), row->ending);
    DezozuDevlib::qorReportShownRefusal(id, *unanswered, false);
    return qorRefusalStatus(*unanswered, failureCode);
  }
  refused.kind = DezozuDevlib::QOR_FAILURE_REFUSED;
  osl_log_print(OSL_LOG_CRITICAL, "Critical: %s: %s; %s.\n", id.c_str(),
                DezozuDevlib::qorRefusalTextWithProgress(refused).c_str(), row->ending);
  // The console names it here; the run's document is to carry it.
  DezozuDevlib::qorReportShownRefusal(id, refused, false);
  return qorRefusalStatus(refused, failureCode);
}

qor_status_t QorDexGenCmd::setIgnoreError() { return m_device ? m_device->setIgnoreError() : 0; }

void QorDexGenCmd::unsetIgnoreError() {
  if (m_device) m_device->unsetIgnoreError();
}

void QorDexGenCmd::closeDevice() {
  m_device.reset();
  if (m_lock.isHeld()) unlockDevOp();
}

qor_status_t QorDexGenCmd::lockDevOp(bool forced, std::string* why) { return m_lock.lock(forced, why); }

qor_status_t QorDexGenCmd::unlockDevOp() { return m_lock.unlock(); }

qor_status_t QorDexGenCmd::takeOpLockOf(std::string deviceId, std::string& context, bool take) {
  convert2SysDevId(deviceId);
  m_lock.setDeviceId(deviceId);
  if (qor_status_t status = isDevOpLocked(deviceId, context)) return status;
  if (!take) return 0;
  std::string why;
  qor_status_t status = lockDevOp(false, &why);
  if (status != 0) context = why.empty() ? kLockContext : why;
  return status;
}

qor_status_t QorDexGenCmd::forceOpLock() { return m_lock.isHeld() ? 0 : lockDevOp(false); }

qor_status_t QorDexGenCmd::forceOpUnlock() { return m_lock.isHeld() ? unlockDevOp() : 0; }

void QorDexGenCmd::convert2SysDevId(std::string& deviceId) {
  deviceId = osl_trimmed(deviceId, " ");
  if (deviceId.empty()) return;
  char name[OSL_DEVICE_NAME_SIZE] = {};
  if (osl_file_make_device_name(deviceId.c_str(), name) == 0) deviceId = name;
}

qor_status_t QorDexGenCmd::initObj(std::string& context, bool takeLock, unsigned int nsid, bool flag) {
  convert2SysDevId(m_deviceId);
  m_lock.setDeviceId(m_deviceId);
  if (m_deviceId.empty()) return 0;
  if (m_deviceId.size() > kMaxDeviceIdLength) return QOR_LIB_STATUS(kCmdUnsupportedDevice);
  if (qor_status_t status = isDevOpLocked(m_deviceId, context)) return status;
  if (qor_status_t status = setDevice(nsid, flag)) return status;
  if (takeLock) {
    std::string why;
    if (qor_status_t status = lockDevOp(false, &why)) {
      m_device.reset();
      context = why.empty() ? kLockContext : why;
      return status;
    }
  }
  return 0;
}

qor_status_t QorDexGenCmd::setDevice(unsigned int nsid, bool flag) {
  {
    std::unique_ptr<_osl_dev_info> table = cmdlib_new_dev_info();
    if (!table) return QOR_LIB_STATUS(kCmdOutOfMemory);
    if (qor_status_t status = cmdlib_query_drives(m_deviceId, table.get())) return status;
    const _osl_dev_identity* entry = findEntry(*table, m_deviceId);
    if (entry == nullptr) return QOR_LIB_STATUS(kCmdUnsupportedDevice);
    m_devProperty = cmdlib_property_of(*entry);
  }

  std::unique_ptr<QorGenDev> device;
  if (qor_status_t status = newDevice(m_deviceId, nsid, flag, device)) return status;
  bool ready = false;
  {
    QuietDevice quiet(*device);
    device->isUnitReady(ready);
  }
  m_devProperty.unit_ready = ready;
  {
    QuietDevice quiet(*device);
    if (device->getCapacity(m_diskCapacity, m_sectorSize, false) != 0) m_sectorSize = kCmdDefaultSectorSize;
    device->getDevProperty(m_devProperty);
    cmdlib_trim_property(m_devProperty);  // also a record filled part-way
    // The record tells whether the drive was ready when it was opened.
    m_devProperty.unit_ready = ready;
    m_device.reset();
  }
  m_device = std::move(device);
  return 0;
}

void QorDexGenCmd::raiseException(qor_status_t status, std::string context) {
  char line[256] = {};
  qor_get_status_msg(status, line, sizeof line);
  std::string text = line;
  if (!context.empty()) text += " (" + context + ")";
  setLastError(std::move(text));
  throw status;
}

qor_status_t QorDexGenCmd::getBusDevType(std::string deviceId, osl_bus_type& bus, osl_dev_type& type,
                                         bool lockCheck) {
  convert2SysDevId(deviceId);
  if (lockCheck) {
    std::string context;
    if (qor_status_t status = isDevOpLocked(deviceId, context)) return status;
  }
  _OSL_PDEV* device = osl_cmd_open_device(deviceId.c_str());
  if (device == nullptr) return QOR_LIB_STATUS(kCmdUnsupportedDevice);
  osl_bus_type transport = OSL_BUS_UNDEF;
  qor_status_t status = QordexQuerylib::QorGenQuery::get_bus_dev_type(device, &bus, &type, &transport);
  osl_cmd_close_device(device);  // logs "Info: Closing Physical drive"
  return status;
}

QorDexCmd::QorDexCmd(std::string deviceId, unsigned int timeout, unsigned int nsid, bool takeLock, bool flag)
    : QorDexGenCmd(std::move(deviceId), timeout, nsid, takeLock, flag) {
  if (!hasValidDevice()) throw qor_status_t(QOR_LIB_STATUS(kCmdUnsupportedDevice));
}

QorDexCmd::~QorDexCmd() = default;

qor_status_t QorDexCmd::getDeviceInfo(std::string& firmware, std::string& model, std::string& serial) {
  if (!m_device) return QOR_LIB_STATUS(kCmdNotInitialized);
  qor_status_t status = m_device->refresh();
  if (status == 0) {
    char fw[9] = {}, mdl[41] = {}, sn[21] = {}, spare[16] = {};
    status = m_device->getDeviceInfo(fw, mdl, sn, spare);
    if (status == 0) {
      osl_clib_trim(fw);
      osl_clib_trim(mdl);
      osl_clib_trim(sn);
      firmware = fw;
      model = mdl;
      serial = sn;
    }
  }
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

}  // namespace QordexCmdlib
