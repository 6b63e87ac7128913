// The SCSI command set's operations: one command each, built from the
// arguments and the data buffer's length, sent through the executor.
#include <algorithm>
#include <initializer_list>

#include "devlib/qorlib_drive_events.h"
#include "devlib/qorlib_intlog_snapshots.h"
#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "devlib/scsi/qorlib_scsi_log_layout.h"
#include "devlib/scsi/qorlib_scsi_params.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "osl/osl_log.h"
#include "osl/osl_log_quiet.h"

#define QOR_STATUS_UNIT "qorlib_cmd_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned kInc512Shift = 9;
constexpr uint8_t kSanitizeOverwrite = 1;
constexpr uint8_t kLogSenseCumulative = 1;

// ILLEGAL REQUEST answers of a drive that does not know the command or the
// fields it was given.
constexpr _osl_cmd_sense_code kInvalidOpcode{0x05, 0x20, 0x00};
constexpr _osl_cmd_sense_code kInvalidFieldInCdb{0x05, 0x24, 0x00};

bool senseIsOneOf(const QorBuffer& sense, std::initializer_list<_osl_cmd_sense_code> answers) {
  _osl_cmd_sense_code code{};
  if (!qorScsiSenseCode(sense, code)) return false;
  for (const _osl_cmd_sense_code& answer : answers)
    if (code.key == answer.key && code.asc == answer.asc && code.ascq == answer.ascq) return true;
  return false;
}

uint32_t securityTransferLength(const QorBuffer& data, bool inc512) {
  return inc512 ? data.getLength() >> kInc512Shift : data.getLength();
}

}  // namespace

qor_status_t QorScsiCmdSet::testUnitReady(unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdTestUnitReady>(none, timeout, quiet);
}

qor_status_t QorScsiCmdSet::startUnit(bool immediate, unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdStartStopUnit>(none, timeout, quiet, true, immediate);
}

qor_status_t QorScsiCmdSet::stopUnit(bool immediate, unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdStartStopUnit>(none, timeout, quiet, false, immediate);
}

qor_status_t QorScsiCmdSet::rezero(unsigned timeout) {
  // Sent only before the internal log is read: the drive takes the
  // snapshot of its log that the read returns. A further one in the run
  // may differ from what was read before, so the run log names the
  // snapshot that the read, and the verdict drawn from it, uses. It is a
  // record for whoever reads the log, nothing the user must act on: it
  // carries no level word, and goes at Error, the level that reaches the
  // run log and, unless the run is verbose, not the console.
  const char* device = host_ != nullptr ? host_->device : nullptr;
  if (const unsigned taken = qorNoteInternalLogSnapshot(device); taken > 1)
    osl_log_print(OSL_LOG_ERROR,
                  "%s: the drive takes another snapshot of its internal log for this read (snapshot %u of the "
                  "run); it may differ from the one read before.\n",
                  device, taken);
  QorBuffer none;
  return send<QorScsiCmdRezero>(none, timeout, true);
}

qor_status_t QorScsiCmdSet::inquiry(QorBuffer& data, unsigned timeout, bool quiet) {
  return send<QorScsiCmdInquiry>(data, timeout, quiet, uint16_t(data.getLength()));
}

qor_status_t QorScsiCmdSet::inquiryVpd(uint8_t pageCode, QorBuffer& data, unsigned timeout, bool quiet) {
  return send<QorScsiCmdInquiryVpd>(data, timeout, quiet, pageCode, uint16_t(data.getLength()));
}

qor_status_t QorScsiCmdSet::readCapacity10(QorBuffer& data, unsigned timeout, bool quiet) {
  return send<QorScsiCmdReadCapacity10>(data, timeout, quiet);
}

qor_status_t QorScsiCmdSet::readCapacity16(QorBuffer& data, unsigned timeout, bool quiet) {
  return send<QorScsiCmdReadCapacity16>(data, timeout, quiet, data.getLength());
}

qor_status_t QorScsiCmdSet::readMediaSerial(QorBuffer& data, unsigned timeout, bool quiet) {
  return send<QorScsiCmdReadMediaSerial>(data, timeout, quiet, data.getLength());
}

qor_status_t QorScsiCmdSet::requestSense(QorBuffer& data, unsigned timeout, bool quiet) {
  return send<QorScsiCmdReqSense>(data, timeout, quiet, true, data.getLength());
}

// The CDB announces no parameter list, so none is sent with it: a data-out
// phase the drive does not expect would only fail the transfer.
// A drive without self-tests does not know the command: that is a missing
// feature (code 83), not a failed test.
qor_status_t QorScsiCmdSet::sendDiagnostic(uint8_t selfTestCode, unsigned timeout, bool quiet) {
  QorBuffer none;
  qor_status_t status = send<QorScsiCmdSendDiagnostic>(none, timeout, quiet, selfTestCode);
  if (status == 0 || !ready()) return status;
  return guarded([&] { return senseIsOneOf(*senseBufferInUse(), {kInvalidOpcode}) ? QOR_LIB_STATUS(83) : status; });
}

// The page's readers walk the data buffer, so after a short transfer it is
// cut to the bytes the drive returned: what it did not send is never read
// as parameters. An answer without a single byte is no page at all.
qor_status_t QorScsiCmdSet::logSense(uint8_t pageCode, uint8_t subpageCode, QorBuffer& data, unsigned timeout,
                                     bool quiet) {
  uint16_t allocation = uint16_t(std::min<unsigned>(data.getLength(), kQorScsiLogSenseMaxLength));
  qor_status_t status =
      send<QorScsiCmdLogSense>(data, timeout, quiet, pageCode, subpageCode, kLogSenseCumulative, allocation);
  if (status != 0 || transferred_ >= data.getLength()) return status;
  return transferred_ == 0 ? QOR_LIB_STATUS(6) : data.resize(transferred_);
}

qor_status_t QorScsiCmdSet::logSelect(uint8_t pageCode, bool reset, QorBuffer& data, unsigned timeout) {
  return send<QorScsiCmdLogSelect>(data, timeout, true, pageCode, reset, uint16_t(reset ? 0 : data.getLength()));
}

qor_status_t QorScsiCmdSet::accessWithoutTransfer(bool write, unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdNoBlockAccess>(none, timeout, quiet, write);
}

qor_status_t QorScsiCmdSet::read16(uint64_t lba, QorBuffer& data, uint32_t blockSize, unsigned timeout, bool quiet) {
  return send<QorScsiCmdRead16>(data, timeout, quiet, lba, data.getLength(), blockSize);
}

qor_status_t QorScsiCmdSet::write16(uint64_t lba, QorBuffer& data, uint32_t blockSize, unsigned timeout, bool quiet) {
  return send<QorScsiCmdWrite16>(data, timeout, quiet, lba, data.getLength(), blockSize);
}

qor_status_t QorScsiCmdSet::verify16(uint64_t lba, QorBuffer& data, uint32_t blockSize, unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdVerify16>(none, timeout, quiet, lba, data.getLength(), blockSize);
}

qor_status_t QorScsiCmdSet::writeLong16(uint64_t lba, unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdWriteLong16>(none, timeout, quiet, lba);
}

qor_status_t QorScsiCmdSet::synchronizeCache10(bool syncNv, unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdSynchCache10>(none, timeout, quiet, syncNv);
}

qor_status_t QorScsiCmdSet::synchronizeCache16(bool syncNv, unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdSynchCache16>(none, timeout, quiet, syncNv);
}

qor_status_t QorScsiCmdSet::formatUnit(unsigned timeout, bool quiet, bool fast, uint8_t protectionFormat) {
  return guarded([&] {
    QorScsiFmtUnitParamShort header;
    QorScsiCmdFormatUnit cdb(busType_, int(header.getLength()), fast);
    if (fast) {
      header.setValue("FOV", 1);
      header.setValue("DCRT", 1);
    } else {
      header.setValue("IMMED", 1);
    }
    if (protectionFormat != 0) cdb.setFmtPInfo(protectionFormat);
    return execute(cdb, header, timeout, quiet);
  });
}

qor_status_t QorScsiCmdSet::readDefectData10(int listSelection, QorBuffer& data, unsigned timeout, bool quiet) {
  return send<QorScsiCmdReadDefectData10>(data, timeout, quiet, listSelection, uint16_t(data.getLength()));
}

qor_status_t QorScsiCmdSet::readDefectData12(int listSelection, QorBuffer& data, unsigned timeout, bool quiet,
                                             uint32_t firstDescriptor) {
  return send<QorScsiCmdReadDefectData12>(data, timeout, quiet, listSelection, data.getLength(), firstDescriptor);
}

qor_status_t QorScsiCmdSet::writeBuffer(uint8_t mode, uint32_t bufferOffset, QorBuffer& data, unsigned timeout,
                                        bool quiet) {
  return send<QorScsiCmdWriteBuffer>(data, timeout, quiet, mode, bufferOffset, data.getLength());
}

qor_status_t QorScsiCmdSet::readBufferDescriptor(QorBuffer& data, unsigned timeout, bool quiet) {
  return send<QorScsiCmdReadBuffer>(data, timeout, quiet, data.getLength());
}

qor_status_t QorScsiCmdSet::readBuffer16(uint8_t bufferId, uint64_t bufferOffset, QorBuffer& data, unsigned timeout,
                                         bool quiet) {
  qor_status_t status = send<QorScsiCmdReadBuffer16>(data, timeout, quiet, bufferId, bufferOffset, data.getLength());
  if (status == 0 || !ready()) return status;
  return guarded([&] { return senseIsOneOf(*senseBufferInUse(), {kInvalidOpcode, kInvalidFieldInCdb}) ? QOR_LIB_STATUS(83) : status; });
}

qor_status_t QorScsiCmdSet::readInternalLog(uint8_t mode, uint32_t byteOffset, QorBuffer& data, unsigned timeout,
                                            bool quiet) {
  QorLogQuiet silent(0);
  return send<QorScsiCmdInternalLog>(data, timeout, quiet, mode, data.getLength(), byteOffset);
}

qor_status_t QorScsiCmdSet::reportSupportedOpCode(uint8_t operationCode, uint8_t serviceAction, QorBuffer& data,
                                                  unsigned timeout) {
  // Whether the drive takes a command is the program's own question, asked
  // before it sends one a user asked for (or to list what the drive offers):
  // a refusal of it names the drive's state, not the probe.
  QorOwnProbe probe;
  return send<QorScsiCmdReportSupportedOpCode>(data, timeout, true, operationCode, serviceAction, false,
                                               data.getLength());
}

qor_status_t QorScsiCmdSet::reportAllSupportedOpCodes(QorBuffer& data, unsigned timeout, bool quiet) {
  QorOwnProbe probe;
  return guarded([&] {
    QorScsiCmdReportAllSupportedOpCode cdb(busType_);
    cdb.setValue("Length", data.getLength());
    return execute(cdb, data, timeout, quiet);
  });
}

qor_status_t QorScsiCmdSet::securityProtocolIn(uint8_t protocol, uint16_t protocolSpecific, QorBuffer& data,
                                               bool inc512, unsigned timeout, bool quiet) {
  return send<QorScsiCmdSecProtoIn>(data, timeout, quiet, protocol, securityTransferLength(data, inc512), inc512,
                                    protocolSpecific);
}

qor_status_t QorScsiCmdSet::securityProtocolOut(uint8_t protocol, uint16_t protocolSpecific, QorBuffer& data,
                                                bool inc512, unsigned timeout, bool quiet) {
  return send<QorScsiCmdSecProtoOut>(data, timeout, quiet, protocol, securityTransferLength(data, inc512), inc512,
                                     protocolSpecific);
}

qor_status_t QorScsiCmdSet::sanitize(uint8_t serviceAction, uint8_t overwriteCount, unsigned timeout, bool quiet) {
  return guarded([&] {
    QorScsiSanitizeOwBuffer overwrite(overwriteCount);
    QorBuffer none;
    QorBuffer& list = serviceAction == kSanitizeOverwrite ? static_cast<QorBuffer&>(overwrite) : none;
    QorScsiCmdSanitize cdb(busType_, serviceAction, list);
    return execute(cdb, list, timeout, quiet);
  });
}

qor_status_t QorScsiCmdSet::sanitizeExitFailure(unsigned timeout, bool quiet) {
  QorBuffer none;
  return send<QorScsiCmdSanitizeExitFailure>(none, timeout, quiet);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
