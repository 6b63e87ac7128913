// The ATA command set: the common sender and one method per command.
#include "devlib/ata/qorlib_cmd_sata.h"

#include <algorithm>
#include <cerrno>

#include "devlib/ata/qorlib_ata_catalogue.h"
#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_ata_secdata.h"
#include "devlib/qorlib_drive_commands.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/qorlib_guard.h"
#include "osl/osl_log.h"
#include "querylib/osl_util_ioctl.h"
#include "querylib/qor_gen_query.h"

#define QOR_STATUS_UNIT "qorlib_cmd_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

constexpr unsigned kSectorBytes = 512;
// Status register bits that end a command as failed: BSY (the drive never
// finished), DF (device fault) and ERR.
constexpr uint64_t kStatusBusy = kQorAtaStatusBsy;
constexpr uint64_t kStatusDeviceFault = 0x20;
constexpr uint64_t kStatusError = 0x01;
constexpr unsigned kSmartLogMaxPages = 255;
constexpr unsigned short kCommandFailed = 1;
constexpr unsigned short kInvalidBufferLength = 6;

// The status of a command the drive or the translator failed: the command's
// failure number, or code 1 for a command without one (a failure never
// reads as success).
qor_status_t failedStatus(uint16_t failure) {
  return failure != 0 ? QOR_LIB_STATUS(failure & 0xFF) : QOR_LIB_STATUS(kCommandFailed);
}

// TRUSTED SEND and RECEIVE count 512-byte blocks. A length taken as a block
// count would have the drive move 512 times the buffer: refused.
qor_status_t trustedLengthStatus(const QorBuffer& data, bool lengthInBytes) {
  uint64_t described = lengthInBytes ? data.getLength() : uint64_t(data.getLength()) * kSectorBytes;
  return described == data.getLength() ? 0 : QOR_LIB_STATUS(kInvalidBufferLength);
}

// A method's body under the handler every method has: a status thrown while
// building a command or buffer is the result, anything else code 1.
template <class F>
qor_status_t guarded(F&& body) {
  return qorlib_guarded(std::forward<F>(body), [](QorGuardFailure) { return QOR_LIB_STATUS(1); });
}

bool nativeAtaTransport(osl_bus_type transport) { return transport == OSL_BUS_SATA || transport == OSL_BUS_ATA; }

// The command block type sendCommand hands on: the CDB transports without USB.
osl_cmd_type rawCommandType(osl_bus_type transport) {
  switch (transport) {
    case OSL_BUS_SAS:
    case OSL_BUS_SCSI:
    case OSL_BUS_BROADCOM:
    case OSL_BUS_PMC:
      return OSL_CMD_ATA_SAT;
    default:
      return OSL_CMD_ATA;
  }
}

}  // namespace

QorAtaCmdSet::QorAtaCmdSet(_OSL_PDEV* device, QorBuffer* response, osl_bus_type transport, QorCmdHost* host)
    : device_(device), response_(response), transport_(transport), host_(host) {}

bool QorAtaCmdSet::ready() const { return device_ != nullptr && response_ != nullptr && transport_ != OSL_BUS_UNDEF; }

// One send of cmd: its failure number when the drive or the translator
// failed it. On most routes the transport succeeding says only that the
// command travelled (a CSMI port, a controller library, a translator that
// reports the outcome in sense data): the drive's own status register
// decides, the same way on every route.
qor_status_t QorAtaCmdSet::sendOnce(QorAtaCmd& cmd, QorBuffer& data, uint32_t timeout, bool ignoreError,
                                    QorCmdHost& host) {
  QorBuffer* response = completionBuffer();
  response->resetZero();
  _osl_dev_cmd record{};
  record.cdb = cmd.getBuffer();
  record.cdb_len = uint8_t(cmd.getLength());
  record.data_in = cmd.isDataIn() ? 1 : 0;
  record.data = data.getBuffer();
  record.data_len = data.getLength();
  record.sense = response->getBuffer();
  record.sense_len = uint16_t(std::min<unsigned>(response->getLength(), 0xFFFF));
  record.timeout = timeout != 0 ? timeout : cmd.getTimeout();
  record.quiet = ignoreError ? 1 : 0;
  record.flags = 0;
  record.transferred = record.data_len;
  qor_status_t status = 0;
  {
    const QorCommandAtDrive out(host.device);
    status = QordexQuerylib::QorGenQuery::send_command(device_, &record, transport_, cmd.getCommandType());
  }
  transferred_ = std::min(record.transferred, record.data_len);
  host.note(record, cmd.getInfo());
  if (status != 0) {
    // Code 1: the drive (ERR) or the translator (CHECK CONDITION) failed it.
    if (qor_status_code(status) != kCommandFailed) return status;
    return failedStatus(cmd.getFailureNumber());
  }
  QorAtaRespBuf completion(*response, transport_);
  if (completion.hasRegisters() && (completion.getStatus() & (kStatusBusy | kStatusDeviceFault | kStatusError)) != 0)
    return failedStatus(cmd.getFailureNumber());
  qorNoteCompleted(host.device, cmd.getInfo());
  return 0;
}

qor_status_t QorAtaCmdSet::execute(QorAtaCmd& cmd, QorBuffer& data, uint32_t timeout, bool ignoreError) {
  if (!ready()) return QOR_LIB_STATUS(2);
  QorCmdHost own;
  QorCmdHost& host = host_ != nullptr ? *host_ : own;
  auto send = [&] { return sendOnce(cmd, data, timeout, ignoreError, host); };
  if (cmd.getEffect() == QOR_CMD_MEDIA) {
    // The test that sends a media command settles it: it knows what sending
    // it again means for its blocks. Why the drive refused it, when a
    // sanitize is the reason, is noted for the test's judgement.
    const qor_status_t status = send();
    if (status != 0) noteRefusal(cmd);
    return status;
  }
  return qorSettleByEffect(cmd.getInfo(), ignoreError, host, send, [&](qor_status_t failure) {
    noteRefusal(cmd);
    return qorJudgeFailure(failure, host, *completionBuffer(), OSL_DEV_ATA, transport_);
  });
}

// A drive that runs a sanitize, or one locked by its security password,
// aborts commands, and the abort alone says nothing of why: the lock is known
// from the drive's IDENTIFY data, and a drive with the sanitize feature set is
// asked for its sanitize status (one of the few commands it takes
// meanwhile), so that the failure names the lock or the sanitize instead of
// a bad block or a missing feature. Only after an abort that names no media
// or interface error, and never for a command the drive takes in that state
// (whose abort has another cause).
void QorAtaCmdSet::noteRefusal(const QorAtaCmd& cmd) {
  // IDENTIFY DEVICE, READ LOG (DMA) EXT, REQUEST SENSE DATA EXT and
  // SANITIZE; of SMART, READ LOG and RETURN STATUS.
  constexpr uint8_t kTakenWhileSanitizing[] = {0xEC, 0x2F, 0x47, 0x0B, 0xB4};
  constexpr uint8_t kSmart = 0xB0;
  constexpr uint16_t kSmartTakenWhileSanitizing[] = {0xD5, 0xDA};
  // What a locked drive aborts besides media access: WRITE UNCORRECTABLE
  // EXT, SANITIZE and DOWNLOAD MICROCODE (DMA).
  constexpr uint8_t kRefusedWhileLocked[] = {0x45, 0xB4, 0x92, 0x93};
  constexpr uint64_t kErrorMediaOrLink = kQorAtaErrorIcrc | kQorAtaErrorUnc | kQorAtaErrorIdnf;
  constexpr uint64_t kCountInProgress = 1u << 14;
  if (probing_ || host_ == nullptr) return;
  const uint8_t code = cmd.getCommandCode();
  const bool lockedOut = securityLocked_ && (cmd.getEffect() == QOR_CMD_MEDIA ||
                                             std::find(std::begin(kRefusedWhileLocked), std::end(kRefusedWhileLocked),
                                                       code) != std::end(kRefusedWhileLocked));
  const bool takenWhileSanitizing =
      std::find(std::begin(kTakenWhileSanitizing), std::end(kTakenWhileSanitizing), code) !=
          std::end(kTakenWhileSanitizing) ||
      (code == kSmart && std::find(std::begin(kSmartTakenWhileSanitizing), std::end(kSmartTakenWhileSanitizing),
                                   cmd.getFeature()) != std::end(kSmartTakenWhileSanitizing));
  const bool sanitizeAsked = sanitizeSupported_ && !takenWhileSanitizing;
  if (!lockedOut && !sanitizeAsked) return;
  try {
    QorAtaRespBuf failed(*completionBuffer(), transport_);
    if (!failed.hasRegisters() || (failed.getStatus() & kStatusError) == 0) return;
    const uint64_t error = failed.getError();
    if ((error & kQorAtaErrorAbrt) == 0 || (error & kErrorMediaOrLink) != 0) return;
    if (lockedOut) {
      host_->refusal = QOR_REFUSAL_LOCKED;
      return;
    }
    // The failed command's completion and what the host said of it stay as
    // they were: the status query answers into a buffer of its own.
    const QorCmdHost saved = *host_;
    QorBuffer answer(completionBuffer()->getLength(), completionBuffer()->getEndianess());
    setAltResponse(&answer);
    probing_ = true;
    const qor_status_t asked = sanitizeStatus(false, 0, true);
    probing_ = false;
    clearAltResponse();
    *host_ = saved;
    if (asked == 0 && (QorAtaRespBuf(answer, transport_).getCount() & kCountInProgress) != 0)
      host_->refusal = QOR_REFUSAL_SANITIZING;
  } catch (qor_status_t) {
    probing_ = false;
    clearAltResponse();
  }
}

qor_status_t QorAtaCmdSet::sendCommand(QorBuffer& command, bool dataIn, QorBuffer& data, uint32_t timeout) {
  if (!ready()) return QOR_LIB_STATUS(2);
  QorBuffer* response = completionBuffer();
  response->resetZero();
  _osl_dev_cmd record{};
  record.cdb = command.getBuffer();
  record.cdb_len = uint8_t(command.getLength());
  record.data_in = dataIn ? 1 : 0;
  record.data = data.getBuffer();
  record.data_len = data.getLength();
  record.sense = response->getBuffer();
  record.sense_len = uint16_t(std::min<unsigned>(response->getLength(), 0xFFFF));
  record.timeout = timeout;
  qor_status_t status =
      QordexQuerylib::QorGenQuery::send_command(device_, &record, transport_, rawCommandType(transport_));
  if (host_ != nullptr) host_->note(record, _QorCmdInfo{});  // a raw command: not one the tables name
  return status;
}

template <class Cmd, class... Args>
qor_status_t QorAtaCmdSet::run(QorBuffer& data, uint32_t timeout, bool ignoreError, Args... args) {
  return guarded([&] {
    Cmd cmd(transport_, args...);
    return execute(cmd, data, timeout, ignoreError);
  });
}

template <class Cmd, class... Args>
qor_status_t QorAtaCmdSet::runWholeLog(QorBuffer& data, uint32_t timeout, bool ignoreError, Args... args) {
  qor_status_t status = run<Cmd>(data, timeout, ignoreError, args...);
  if (status == 0 && transferred_ < data.getLength()) return QOR_LIB_STATUS(6);
  return status;
}
template <class Cmd, class... Args>
qor_status_t QorAtaCmdSet::runNoData(bool always512, uint32_t timeout, bool ignoreError, Args... args) {
  return guarded([&] {
    // A native ATA pass-through is handed a sector-sized buffer even for a
    // command without data.
    QorBuffer internal;
    if (always512 || nativeAtaTransport(transport_))
      if (qor_status_t status = internal.resize(kSectorBytes)) return status;
    return run<Cmd>(internal, timeout, ignoreError, args...);
  });
}

template <class Cmd, class... Args>
qor_status_t QorAtaCmdSet::runForRegisters(bool fullRegisters, bool always512, uint32_t timeout, bool ignoreError,
                                           Args... args) {
  return guarded([&] {
    QorBuffer internal;
    if (always512 || nativeAtaTransport(transport_))
      if (qor_status_t status = internal.resize(kSectorBytes)) return status;
    Cmd cmd(transport_, args...);
    if (qor_status_t status = execute(cmd, internal, timeout, ignoreError)) return status;
    QorAtaRespBuf completion(*completionBuffer(), transport_);
    int priority = ignoreError ? OSL_LOG_INFO : OSL_LOG_ERROR;
    if (!completion.hasRegisters()) {
      // GOOD without sense from a translator that ignores CK_COND: the
      // answer never came back, and zeros must not be read as one.
      osl_util_log_at(priority, "ATA output registers missing\n");
      return QOR_SYS_STATUS(ENODATA);
    }
    if (!fullRegisters || completion.hasFullRegisters()) return qor_status_t(0);
    // Fixed-format sense keeps only LBA 23:0 and COUNT 7:0 of the answer:
    // descriptor-format sense has to be turned on for this command.
    osl_util_log_at(priority, "ATA registers incomplete in the sense data, descriptor format needed\n");
    return QOR_LIB_STATUS(cmd.getFailureNumber() & 0xFF);
  });
}

template <class Cmd>
qor_status_t QorAtaCmdSet::runSecurity(QorBuffer& sector, QorBufAtaAsc& passwordField, const char* password,
                                       uint32_t timeout, bool ignoreError) {
  passwordField.setValue(password != nullptr ? password : "");
  qor_status_t status = run<Cmd>(sector, timeout, ignoreError, sector.getLength());
  // The sector held the password: nothing of it stays in freed memory.
  sector.resetZero();
  return status;
}

qor_status_t QorAtaCmdSet::identifyDevice(QorBuffer& data, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdIdentify>(data, timeout, ignoreError, data.getLength());
}

qor_status_t QorAtaCmdSet::smartReadData(QorBuffer& data, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdSmartReadData>(data, timeout, ignoreError, data.getLength());
}

qor_status_t QorAtaCmdSet::smartReadThresholds(QorBuffer& data, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdSmartReadThreshold>(data, timeout, ignoreError, data.getLength());
}

qor_status_t QorAtaCmdSet::smartReturnStatus(uint32_t timeout, bool ignoreError) {
  return runForRegisters<QorAtaCmdSmartReadStatus>(false, true, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::smartReadLog(uint8_t logAddress, QorBuffer& data, uint32_t timeout, bool ignoreError) {
  // SMART READ LOG counts its pages in the 8 bits of Count: a longer buffer
  // would be asked for in part and the rest left as it was.
  if (data.getLength() > kSmartLogMaxPages * kSectorBytes) return QOR_LIB_STATUS(kInvalidBufferLength);
  return runWholeLog<QorAtaCmdSmartReadLog>(data, timeout, ignoreError, data.getLength(), logAddress);
}

qor_status_t QorAtaCmdSet::smartWriteLog(uint8_t logAddress, QorBuffer& data, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdSmartWriteLog>(data, timeout, ignoreError, data.getLength(), logAddress, true);
}

qor_status_t QorAtaCmdSet::smartExecuteOfflineImmediate(int kind, bool captive, uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdSmartExecOfflineImmd>(false, timeout, ignoreError, kind, captive);
}

qor_status_t QorAtaCmdSet::smartEnableOperations(bool enable, uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdEnableDisableSmartOp>(false, timeout, ignoreError, enable);
}

qor_status_t QorAtaCmdSet::readLogExt(uint8_t logAddress, uint16_t page, bool featureFlag, QorBuffer& data,
                                      uint32_t timeout, bool ignoreError) {
  return runWholeLog<QorAtaCmdReadLogExt>(data, timeout, ignoreError, data.getLength(), logAddress, page, featureFlag,
                                          false);
}

qor_status_t QorAtaCmdSet::readLogDmaExt(uint8_t logAddress, uint16_t page, bool featureFlag, QorBuffer& data,
                                         uint32_t timeout, bool ignoreError) {
  return runWholeLog<QorAtaCmdReadLogExt>(data, timeout, ignoreError, data.getLength(), logAddress, page, featureFlag,
                                          true);
}

qor_status_t QorAtaCmdSet::writeLogExt(QorBuffer& data, bool checkCondition, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdWriteLogExt>(data, timeout, ignoreError, data.getLength(), checkCondition, false);
}

qor_status_t QorAtaCmdSet::writeLogDmaExt(QorBuffer& data, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdWriteLogExt>(data, timeout, ignoreError, data.getLength(), false, true);
}

qor_status_t QorAtaCmdSet::requestSenseData(QorBuffer& data, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdReqSenseData>(data, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::readSectorsExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout,
                                          bool ignoreError) {
  return run<QorAtaCmdReadSecExt>(data, timeout, ignoreError, data.getLength(), sectorSize, lba);
}

qor_status_t QorAtaCmdSet::readDmaExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout,
                                      bool ignoreError) {
  return run<QorAtaCmdReadDmaExt>(data, timeout, ignoreError, data.getLength(), sectorSize, lba);
}

qor_status_t QorAtaCmdSet::writeSectorsExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout,
                                           bool ignoreError) {
  return run<QorAtaCmdWriteSecExt>(data, timeout, ignoreError, data.getLength(), sectorSize, lba);
}

qor_status_t QorAtaCmdSet::writeDmaExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout,
                                       bool ignoreError) {
  return run<QorAtaCmdWriteDmaExt>(data, timeout, ignoreError, data.getLength(), sectorSize, lba);
}

qor_status_t QorAtaCmdSet::readVerifySectorsExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout,
                                                bool ignoreError) {
  const qor_status_t status =
      run<QorAtaCmdReadVerifySecExt>(data, timeout, ignoreError, data.getLength(), sectorSize, lba);
  return qorAtaRegistersMissing(status) ? 0 : status;
}

bool qorAtaRegistersMissing(qor_status_t status) {
  return qor_status_module_of(status) == QOR_MODULE_SYS && qor_status_code(status) == (ENODATA & 0xFF);
}

qor_status_t QorAtaCmdSet::writeUncorrectableExt(uint64_t lba, uint16_t count, uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdWriteUncorrectableExt>(false, timeout, ignoreError, count, lba);
}

qor_status_t QorAtaCmdSet::flushCacheExt(uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdFlushCacheExt>(false, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::getPowerMode(uint32_t timeout, bool ignoreError) {
  return runForRegisters<QorAtaCmdGetPowerMode>(false, false, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::idleImmediate(uint32_t timeout) {
  return runNoData<QorAtaCmdIdle>(false, timeout, true, true);
}

qor_status_t QorAtaCmdSet::idle(uint32_t timeout) { return runNoData<QorAtaCmdIdle>(false, timeout, true, false); }

qor_status_t QorAtaCmdSet::standbyImmediate(uint32_t timeout) {
  return runNoData<QorAtaCmdStandby>(false, timeout, true, true);
}

qor_status_t QorAtaCmdSet::standby(uint32_t timeout) {
  return runNoData<QorAtaCmdStandby>(false, timeout, true, false);
}

qor_status_t QorAtaCmdSet::sleep(uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdSleep>(false, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::deviceReset(uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdDevReset>(false, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::returnResponseInformation(uint32_t timeout) {
  return runNoData<QorAtaSatpResp>(true, timeout, true);
}

qor_status_t QorAtaCmdSet::setFeatures(int featureNumber, bool enable, uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdSetFeature>(false, timeout, ignoreError, featureNumber, enable);
}

qor_status_t QorAtaCmdSet::getNativeMaxAddressExt(uint32_t timeout, bool ignoreError) {
  return runForRegisters<QorAtaCmdGetNmaxAddrExt>(true, false, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::setAccessibleMaxAddressExt(uint64_t maxLba, uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdSetAmaxAddrExt>(false, timeout, ignoreError, maxLba);
}

qor_status_t QorAtaCmdSet::dcoIdentify(QorBuffer& data, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdDcoIdentify>(data, timeout, ignoreError, data.getLength());
}

qor_status_t QorAtaCmdSet::dcoSetConfiguration(QorBuffer& data, uint32_t timeout, bool ignoreError) {
  return run<QorAtaCmdDcoSetConf>(data, timeout, ignoreError, data.getLength());
}

qor_status_t QorAtaCmdSet::dcoRestore(uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdDcoRestore>(false, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::securitySetPassword(const char* password, uint32_t timeout, bool ignoreError) {
  return guarded([&] {
    QorAtaSecSetPwdData sector;
    sector.identifier.setValue(0);
    sector.masterPasswordCapability.setValue(0);
    return runSecurity<QorAtaCmdSecSetPassword>(sector, sector.password, password, timeout, ignoreError);
  });
}

qor_status_t QorAtaCmdSet::securityUnlock(const char* password, bool master, uint32_t timeout, bool ignoreError) {
  return guarded([&] {
    QorAtaSecData sector;
    sector.identifier.setValue(master ? 1 : 0);
    return runSecurity<QorAtaCmdSecUnlock>(sector, sector.password, password, timeout, ignoreError);
  });
}

qor_status_t QorAtaCmdSet::securityErasePrepare(uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdSecErasePrepare>(false, timeout, ignoreError);
}

qor_status_t QorAtaCmdSet::securityEraseUnit(const char* password, bool enhanced, uint32_t timeout, bool ignoreError) {
  return guarded([&] {
    QorAtaSecEraseData sector;
    sector.identifier.setValue(0);
    sector.eraseMode.setValue(enhanced ? 1 : 0);
    return runSecurity<QorAtaCmdSecErase>(sector, sector.password, password, timeout, ignoreError);
  });
}

qor_status_t QorAtaCmdSet::securityDisablePassword(const char* password, bool master, uint32_t timeout,
                                                   bool ignoreError) {
  return guarded([&] {
    QorAtaSecData sector;
    sector.identifier.setValue(master ? 1 : 0);
    return runSecurity<QorAtaCmdSecDisablePassword>(sector, sector.password, password, timeout, ignoreError);
  });
}

qor_status_t QorAtaCmdSet::sanitize(uint16_t subcommand, uint16_t lbaHigh, uint32_t lbaLow, uint32_t timeout,
                                    bool ignoreError) {
  return runNoData<QorAtaCmdSanitize>(false, timeout, ignoreError, subcommand, lbaHigh, lbaLow);
}

qor_status_t QorAtaCmdSet::sanitizeStatus(bool clearFailure, uint32_t timeout, bool ignoreError) {
  return runForRegisters<QorAtaCmdSanitizeStat>(true, false, timeout, ignoreError, clearFailure);
}

qor_status_t QorAtaCmdSet::trustedSend(uint8_t protocol, uint16_t protocolSpecific, QorBuffer& data, bool lengthInBytes,
                                       uint32_t timeout, bool ignoreError) {
  if (qor_status_t status = trustedLengthStatus(data, lengthInBytes)) return status;
  return run<QorAtaCmdTrustedSend>(data, timeout, ignoreError, protocol, data.getLength(), lengthInBytes,
                                   protocolSpecific);
}

qor_status_t QorAtaCmdSet::trustedReceive(uint8_t protocol, uint16_t protocolSpecific, QorBuffer& data,
                                          bool lengthInBytes, uint32_t timeout, bool ignoreError) {
  if (qor_status_t status = trustedLengthStatus(data, lengthInBytes)) return status;
  return run<QorAtaCmdTrustedReceive>(data, timeout, ignoreError, protocol, data.getLength(), lengthInBytes,
                                      protocolSpecific);
}

qor_status_t QorAtaCmdSet::downloadMicrocode(bool deferred, QorBuffer& data, uint64_t offset, uint32_t timeout,
                                             bool offsets, bool ignoreError) {
  return run<QorAtaCmdDownloadMicrocode>(data, timeout, ignoreError, data.getLength(), offset, deferred, false,
                                         offsets);
}

qor_status_t QorAtaCmdSet::downloadMicrocodeDma(bool deferred, QorBuffer& data, uint64_t offset, uint32_t timeout,
                                                bool offsets, bool ignoreError) {
  return run<QorAtaCmdDownloadMicrocode>(data, timeout, ignoreError, data.getLength(), offset, deferred, true, offsets);
}

qor_status_t QorAtaCmdSet::activateMicrocode(uint32_t timeout, bool ignoreError) {
  return runNoData<QorAtaCmdMicrocodeActivate>(true, timeout, ignoreError);
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
