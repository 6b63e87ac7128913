// QorGenDev: default construction, the error-ignore depth, sense decoding,
// the IO and security-protocol predicates and the default slot bodies.
#include "devlib/qorlib_gendev.h"

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_ata_security.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "querylib/osl_cmd.h"

#define QOR_STATUS_UNIT "qorlib_gendev"

namespace DezozuDevlib {

namespace {

constexpr unsigned short kCommandError = 1;
constexpr unsigned short kOpenFailed = 13;
constexpr unsigned short kFeatureUnsupported = 83;

constexpr uint8_t kSecurityProtocolInfo = 0;
constexpr unsigned kSecurityProtocolListLength = 512;

}  // namespace

QorGenDev::QorGenDev() = default;

QorGenDev::~QorGenDev() {
  // Logs "Info: Closing Physical drive", closes the handle unless it is -1
  // and frees the record.
  osl_cmd_close_device(device);
}

qor_status_t QorGenDev::setIgnoreError() {
  if (ignoreErrorDepth == 255) return QOR_LIB_STATUS(kCommandError);
  ++ignoreErrorDepth;
  return 0;
}

void QorGenDev::unsetIgnoreError() {
  if (ignoreErrorDepth > 0) --ignoreErrorDepth;
}

bool QorGenDev::refreshAfterFirmwareChange() {
  constexpr unsigned kRefreshTimeout = 5;  // seconds
  timeout = kRefreshTimeout;
  setIgnoreError();
  bool answered = refresh() == 0;
  unsetIgnoreError();
  timeout = 0;
  return answered;
}

void QorGenDev::getCmdSenseCode(_osl_cmd_sense_code& code) const {
  DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode(senseBuffer.getBuffer(), senseBuffer.getLength(), code);
}

bool QorGenDev::getCmdErrorLba(uint64_t& lba) const {
  if (deviceType != OSL_DEV_ATA)
    return DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseInformation(senseBuffer, lba);
  constexpr uint64_t kStatusErr = 0x01;  // ERR of the Status register
  try {
    DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaRespBuf completion(senseBuffer, busType);
    if (!completion.hasFullRegisters() || (completion.getStatus() & kStatusErr) == 0) return false;
    lba = completion.getLba();
    return true;
  } catch (qor_status_t) {
    return false;  // no memory for the copy: nothing learnt
  }
}

_QorFailureJudgement QorGenDev::judgeFailure(qor_status_t failure) const {
  return qorJudgeFailure(failure, lastCmdHost, senseBuffer, deviceType, busType);
}

bool QorGenDev::notReadyForBusy(qor_status_t failure) {
  const _QorFailureJudgement answer = judgeFailure(failure);
  if (answer.refusal != QOR_REFUSAL_STAYED_BUSY && answer.refusal != QOR_REFUSAL_WAITED_OUT) return false;
  unitReadiness.state = QOR_UNIT_NOT_READY;
  unitReadiness.answer = answer;
  return true;
}

_QorRefusal QorGenDev::securityRefusal(const _QorDevProperty& property, uint8_t states) {
  // A security command needs the drive's place in the security state
  // machine: words that contradict each other give none, and are named as
  // they are rather than as one of the states they mix.
  if ((states & QOR_STATES_FROZEN) != 0) {
    using Security = DezozuDevlibSata::DezozuDevlibSataInternal::QorAtaSecurity;
    switch (DezozuDevlibSata::DezozuDevlibSataInternal::qorAtaSecurityOf(property).contradiction()) {
      case Security::kLockedWithoutPassword:
        return QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD;
      case Security::kLockedAndFrozen:
        return QOR_REFUSAL_LOCKED_AND_FROZEN;
      case Security::kConsistent:
        break;
    }
  }
  if ((states & QOR_STATES_LOCKED) != 0 && property.security_locked != 0) return QOR_REFUSAL_LOCKED;
  if ((states & QOR_STATES_FROZEN) != 0 && property.security_frozen != 0) return QOR_REFUSAL_FROZEN;
  return QOR_REFUSAL_NONE;
}

void QorGenDev::noteStateAnswer(uint8_t state, _QorRefusal shown, uint8_t percent, bool withProgress) const {
  _QorFailureJudgement answer;
  answer.kind = shown != QOR_REFUSAL_NONE ? QOR_FAILURE_REFUSED : QOR_FAILURE_ANSWERED;
  answer.refusal = shown;
  answer.hasProgress = withProgress && shown != QOR_REFUSAL_NONE;
  answer.progressPercent = answer.hasProgress ? percent : 0;
  qorNoteStateAnswer(openedId.c_str(), state, answer);
}

_QorRefusal QorGenDev::operationUnderWay(uint8_t& percent, uint8_t states) {
  percent = 0;
  // The security state is asked first: it is in the IDENTIFY data the
  // device holds, so asking it costs no command (and the property read
  // gives the run's record what the words show).
  if ((states & (QOR_STATES_LOCKED | QOR_STATES_FROZEN)) != 0 && deviceType == OSL_DEV_ATA) {
    _QorDevProperty property{};
    if (getDevProperty(property) == 0) {
      // The words are the drive's answer of its open, for the run's record
      // too: a lock or freeze an earlier command met and they no longer
      // show is forgotten.
      for (const uint8_t state : {uint8_t(QOR_STATES_LOCKED), uint8_t(QOR_STATES_FROZEN)})
        if ((states & state) != 0) noteStateAnswer(state, securityRefusal(property, state), 0, false);
      const _QorRefusal security = securityRefusal(property, states);
      if (security != QOR_REFUSAL_NONE) return security;
    }
  }
  // What the drive answers of an operation under way, under way or not, is
  // its own word for the run's record; a question it did not answer says
  // nothing.
  _QorSanitizeDeviceState state = QOR_SANITIZE_STATE_NONE;
  uint16_t progress = 0;
  if ((states & QOR_STATES_SANITIZE) != 0 && getSanitizeStatus(state, progress) == 0) {
    const bool running = state == QOR_SANITIZE_STATE_IN_PROGRESS;
    percent = running ? uint8_t(progress > 100 ? 100 : progress) : 0;
    noteStateAnswer(QOR_STATES_SANITIZE, running ? QOR_REFUSAL_SANITIZING : QOR_REFUSAL_NONE, percent, true);
    if (running) return QOR_REFUSAL_SANITIZING;
  }
  bool active = false;
  if ((states & QOR_STATES_FORMAT) != 0 && requireFormatUnitProgPoll() && formatUnitProgress(percent, active) == 0) {
    noteStateAnswer(QOR_STATES_FORMAT, active ? QOR_REFUSAL_FORMATTING : QOR_REFUSAL_NONE, percent, true);
    if (active) return QOR_REFUSAL_FORMATTING;
  }
  percent = 0;
  return QOR_REFUSAL_NONE;
}

// ---- Slots with a body of their own ----

bool QorGenDev::requireFormatUnitProgPoll() { return false; }

qor_status_t QorGenDev::formatUnitProgress(uint8_t& percent, bool&) {
  percent = 100;
  return 0;
}

bool QorGenDev::isIoSupported() {
  switch (deviceType) {
    case OSL_DEV_ATA:
      return busType == OSL_BUS_SATA || busType == OSL_BUS_ATA || busType == OSL_BUS_SAS ||
             busType == OSL_BUS_SCSI || busType == OSL_BUS_CSMI || busType == OSL_BUS_USB;
    case OSL_DEV_SCSI:
      return busType == OSL_BUS_SAS || busType == OSL_BUS_SCSI;
    default:
      return false;
  }
}

qor_status_t QorGenDev::getMaxTransferLen(uint32_t& length) {
  length = maxTransferLength;
  return maxTransferLength == 0 ? QOR_LIB_STATUS(kOpenFailed) : 0;
}

qor_status_t QorGenDev::getContollerId(uint16_t& id) {
  id = 0;
  return 0;
}

bool QorGenDev::isSecurityProtocolSupported(uint8_t protocol) {
  if (!isFeatureSupported(QOR_FEATURE_SECURITY_PROTOCOLS)) return false;
  QorBuffer list(kSecurityProtocolListLength, QOR_BIG_ENDIAN);
  if (securityProtocolIn(kSecurityProtocolInfo, list, 0, true) != 0) return false;
  return listsSecurityProtocol(list, protocol);
}

bool QorGenDev::listsSecurityProtocol(const QorBuffer& list, uint8_t protocol) {
  constexpr unsigned kFirstEntry = 8;
  if (list.getLength() < kFirstEntry) return false;
  // Bytes 6-7: length of the list of supported protocol numbers from byte 8.
  // A drive may claim more than the buffer holds; only what arrived is read.
  const unsigned char* data = list.getBuffer();
  unsigned count = unsigned(data[6]) << 8 | data[7];
  unsigned end = count < list.getLength() - kFirstEntry ? kFirstEntry + count : list.getLength();
  for (unsigned i = kFirstEntry; i < end; ++i)
    if (data[i] == protocol) return true;
  return false;
}

qor_status_t QorGenDev::refresh() { return 0; }

// ---- Optional slots: "Feature unsupported", outputs untouched ----

qor_status_t QorGenDev::sanitize(_QorSanitizeMode) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::securityEnable(std::string) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::securityDisable(std::string, bool) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::isAmacFeatureSupported(bool&) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::rezero() { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::readModeDir(QorDevGenData<_QorDirEntry>&) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::readModePage(uint8_t, uint8_t, QorDevGenData<_QorModeItem>&, bool) {
  return QOR_LIB_STATUS(kFeatureUnsupported);
}
qor_status_t QorGenDev::readModeDesc(QorDevGenData<_QorModeItem>&, bool) {
  return QOR_LIB_STATUS(kFeatureUnsupported);
}
qor_status_t QorGenDev::writeModePage(QorDevGenData<_QorModeItem>&, _QorModeSetInputType) {
  return QOR_LIB_STATUS(kFeatureUnsupported);
}
qor_status_t QorGenDev::flushMediaCache() { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::initMediaCache() { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::getMediaCacheUsage(uint16_t&) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::getNamespaceList(QorDevGenData<_QorNvmNsItem>&, bool) {
  return QOR_LIB_STATUS(kFeatureUnsupported);
}
qor_status_t QorGenDev::getControllerList(QorDevGenData<_QorNvmCtlItem>&) {
  return QOR_LIB_STATUS(kFeatureUnsupported);
}
qor_status_t QorGenDev::createNamespace(uint64_t, uint64_t, unsigned, bool, uint8_t, bool, bool, unsigned&) {
  return QOR_LIB_STATUS(kFeatureUnsupported);
}
qor_status_t QorGenDev::deleteNamespace(unsigned) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::changeNamespace(unsigned, bool) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::attachNamespace(_QorNsAttachAction, unsigned) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::getMetaDataConfig(unsigned&, bool&, bool&) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::abortCmd() { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::isFirDumpCommandSupported(bool&) { return QOR_LIB_STATUS(kFeatureUnsupported); }
qor_status_t QorGenDev::readFirLog(uint32_t, uint32_t, uint32_t, int32_t, QorBuffer&) {
  return QOR_LIB_STATUS(kFeatureUnsupported);
}

}  // namespace DezozuDevlib
