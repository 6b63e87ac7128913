// The SCSI command executor: the command record, routing through the query
// layer, the status of a rejected command, the mode-command size probe and
// the two requests that go straight to the native pass-through.
#include <algorithm>
#include <cstring>
#include <string>

#include "devlib/qorlib_drive_commands.h"
#include "devlib/qorlib_drive_events.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "osl/osl_log.h"
#include "querylib/osl_util_limits.h"
#include "querylib/osl_util_send.h"
#include "querylib/qor_gen_query.h"

#define QOR_STATUS_UNIT "qorlib_cmd_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr uint8_t kOpRequestSense = 0x03;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpModeSense10 = 0x5A;

// NOT READY, logical unit not ready, format in progress.
constexpr _osl_cmd_sense_code kFormatInProgress{0x02, 0x04, 0x04};
constexpr uint8_t kOpStartStopUnit = 0x1B;

// REPORT SUPPORTED OPERATION CODES, one command: the SUPPORT field.
constexpr QorFieldSpec kOneCommandHeader[] = {{"SUPPORT", 1, 1, qorBits(0, 2)}};
enum : uint64_t { kSupportedStandard = 3, kSupportedVendor = 5 };

constexpr uint8_t kModeForm6 = 6;
constexpr uint8_t kModeForm10 = 10;

bool sameCode(const _osl_cmd_sense_code& a, const _osl_cmd_sense_code& b) {
  return a.key == b.key && a.asc == b.asc && a.ascq == b.ascq;
}

}  // namespace

QorScsiCmdSet::QorScsiCmdSet(_OSL_PDEV* device, QorBuffer* senseBuffer, osl_bus_type busType, osl_dev_type deviceType,
                             QorCmdHost* host)
    : device_(device), sense_(senseBuffer), busType_(busType), deviceType_(deviceType), host_(host) {
  if (device_ == nullptr) return;
  directUsable_ = osl_util_is_unit_ready(device_, busType_);
  probeModeCmdSize(0);
}

qor_status_t QorScsiCmdSet::failedStatus(QorGuardFailure) { return QOR_LIB_STATUS(1); }

bool QorScsiCmdSet::isOpCodeSupported(const QorBuffer& data) {
  uint64_t support =
      QorBufRecord(data.getBuffer(), data.getLength(), data.getEndianess(), kOneCommandHeader).value("SUPPORT");
  return support == kSupportedStandard || support == kSupportedVendor;
}

_osl_dev_cmd QorScsiCmdSet::prepareRecord(QorBuffer& cdb, uint8_t direction, QorBuffer& data, unsigned timeout,
                                          bool quiet) {
  QorBuffer& sense = *senseBufferInUse();
  sense.resetZero();
  _osl_dev_cmd cmd;
  std::memset(&cmd, 0, sizeof cmd);
  cmd.cdb = cdb.getBuffer();
  cmd.cdb_len = uint8_t(cdb.getLength());
  cmd.data_in = direction;
  cmd.data = data.getBuffer();
  cmd.data_len = data.getLength();
  cmd.sense = sense.getBuffer();
  cmd.sense_len = uint16_t(sense.getLength());
  cmd.timeout = timeout;
  cmd.quiet = quiet ? 1 : 0;
  cmd.flags = directUsable_ ? 0 : OSL_CMD_FLAG_BUFFERED;
  cmd.transferred = cmd.data_len;
  return cmd;
}

qor_status_t QorScsiCmdSet::execute(QorScsiCmd& cdb, QorBuffer& data, unsigned timeout, bool quiet) {
  if (!ready()) return QOR_LIB_STATUS(2);
  QorCmdHost own;
  QorCmdHost& host = host_ != nullptr ? *host_ : own;
  const _QorCmdInfo command = qorScsiCommandInfo(cdb.getBuffer(), cdb.getLength());
  auto sendOnce = [&] {
    _osl_dev_cmd cmd =
        prepareRecord(cdb, cdb.getDirection(), data, timeout != 0 ? timeout : cdb.getTimeout(), quiet);
    qor_status_t sent = 0;
    {
      const QorCommandAtDrive out(host.device);
      sent = QordexQuerylib::QorGenQuery::send_command(device_, &cmd, cdb.getBusType(), OSL_CMD_SCSI);
    }
    transferred_ = std::min(cmd.transferred, cmd.data_len);
    host.note(cmd, command);
    const qor_status_t status = commandStatus(cdb, sent);
    if (status == 0) qorNoteCompleted(host.device, command);
    return status;
  };
  auto send = [&] {
    qor_status_t status = sendOnce();
    if (status == 0 || cdb.asksAccessOnly() || !startForCommand(command, host)) return status;
    status = sendOnce();
    if (status != 0 && qorScsiSenseUnitStopped(*senseBufferInUse())) startHelps_ = false;
    return status;
  };
  // The test that sends a media command settles it: it knows what sending
  // it again means for its blocks. One that moves no block only asks, as a
  // command that reads does.
  if (command.effect == QOR_CMD_MEDIA && !cdb.asksAccessOnly()) return send();
  _QorCmdInfo settled = command;
  if (cdb.asksAccessOnly()) settled.effect = QOR_CMD_READS;
  return qorSettleByEffect(settled, quiet, host, send, [&](qor_status_t failure) {
    return qorJudgeFailure(failure, host, *senseBufferInUse(), deviceType_, busType_);
  });
}

// The drive is opened as it is found, so a stopped unit is started only for
// a command that needs it: one it refuses as NOT READY, initializing command
// required. START STOP UNIT goes first (waiting for the spin-up), and the
// command is sent again; what the drive was started for is reported as a
// drive event. A question of the unit's state (TEST UNIT READY, REQUEST
// SENSE) is answered by that state and starts nothing, nor does START STOP
// UNIT itself. Once a start failed, or did not make the unit take a command,
// no more are sent to it: the refusal stands. A command being settled
// (QorCmdHost::settling) has the unit started once at most, however often it
// is sent: a unit that stops again after its start (a failing spindle, its
// power, a slot that resets) refuses the command, rather than being spun up
// again and again for it.
bool QorScsiCmdSet::startForCommand(const _QorCmdInfo& command, QorCmdHost& host) {
  if (starting_ || !startHelps_ || command.asksState || (!command.ata && command.code == kOpStartStopUnit))
    return false;
  if (host.settling.depth != 0 && host.settling.started) return false;
  if (!qorScsiSenseUnitStopped(*senseBufferInUse())) return false;
  const std::string text = qorCommandText(command);
  // The refused command's sense data and what the host said of it stay for
  // its judgement if the start fails: the start answers into a buffer of
  // its own.
  const QorCmdHost saved = host;
  QorBuffer startSense(senseBufferInUse()->getLength(), senseBufferInUse()->getEndianess());
  QorBuffer* const refusedSense = altSense_;
  setSenseBuffer(&startSense);
  host.settling.started = true;
  starting_ = true;
  const qor_status_t started = startUnit(false, 0, true);
  starting_ = false;
  altSense_ = refusedSense;
  if (started != 0) {
    startHelps_ = false;
    // What the start sent and waited stays the command's.
    const uint64_t commands = host.commands;
    const QorCmdHost::Settling settling = host.settling;
    host = saved;
    host.commands = commands;
    host.settling = settling;
    osl_log_print(OSL_LOG_ERROR, "Error: The unit is stopped and refused %s; starting it failed.\n", text.c_str());
    return false;
  }
  osl_log_print(OSL_LOG_NOTICE, "Notice: The unit was stopped; it was started for %s, which is sent again.\n",
                text.c_str());
  if (host.device != nullptr) {
    _QorDriveEvent event;
    event.kind = QOR_EVENT_WOKEN;
    event.device = host.device;
    event.command = text.c_str();
    qorReportDriveEvent(event);
  }
  return true;
}

// Code 1: the drive ended the command with an error status and left its
// sense data; anything else is the transport's own answer.
qor_status_t QorScsiCmdSet::commandStatus(QorScsiCmd& cdb, qor_status_t status) {
  if (status == 0 || qor_status_code(status) != 1) return status;
  try {
    _osl_cmd_sense_code code{};
    if (qorScsiSenseCode(*senseBufferInUse(), code) && sameCode(code, kFormatInProgress)) {
      // Polling format progress through REQUEST SENSE or asking INQUIRY must
      // still see the command's own failure.
      uint64_t opcode = cdb.value("OpCode");
      if (opcode != kOpRequestSense && opcode != kOpInquiry) return QOR_LIB_STATUS(167);
    }
  } catch (qor_status_t senseStatus) {
    return senseStatus;  // a sense buffer too short for the bytes its format needs
  }
  unsigned short error = cdb.getErrorCode();
  return error == 0 ? 0 : QOR_LIB_STATUS(uint8_t(error));
}

qor_status_t QorScsiCmdSet::probeModeCmdSize(unsigned timeout) {
  if (deviceType_ != OSL_DEV_SCSI) return 0;
  QorOwnProbe probe;
  return guarded([&] {
    QorBuffer data(kOneCommandHeaderLength, QOR_LITTLE_ENDIAN);
    QorScsiCmdReportSupportedOpCode cdb(busType_, kOpModeSense10, 0, false, data.getLength());
    qor_status_t status = execute(cdb, data, timeout, true);
    modeCmdSize_ = status != 0 || isOpCodeSupported(data) ? kModeForm10 : kModeForm6;
    return status;
  });
}

uint8_t QorScsiCmdSet::getModeCmdSize() { return modeCmdSize(0); }

uint8_t QorScsiCmdSet::modeCmdSize(unsigned timeout) {
  if (modeCmdSize_ == 0) probeModeCmdSize(timeout);
  return modeCmdSize_;
}

qor_status_t QorScsiCmdSet::sendRawCdb(QorBuffer& cdb, uint8_t direction, QorBuffer& data, unsigned timeout) {
  if (!ready()) return QOR_LIB_STATUS(2);
  _osl_dev_cmd cmd = prepareRecord(cdb, direction, data, timeout, false);
  qor_status_t status = osl_util_send_command(device_, &cmd, busType_, OSL_CMD_SCSI);
  noteHost(cmd);
  if (status == 0 && host_ != nullptr) qorNoteCompleted(host_->device, host_->command);
  return status;
}

qor_status_t QorScsiCmdSet::sendBareRequest(unsigned timeout) {
  if (!ready()) return QOR_LIB_STATUS(2);
  _osl_dev_cmd cmd;
  std::memset(&cmd, 0, sizeof cmd);
  cmd.data_in = 1;
  cmd.timeout = timeout;
  return osl_util_send_command(device_, &cmd, busType_, OSL_CMD_BARE);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
