// QorGenDev: the abstract drive.
//
// The command library opens a drive through the factory newQorDevice and
// from then on uses only the 96 virtual operations below, in their fixed slot
// order, and the non-virtual members. QorScsiDev and QorSataDev derive from
// this class directly and share its vtable layout, so the order of the
// virtual operations must not change: insert nothing, remove nothing.
//
// Every operation returns a status word unless it returns bool. Optional
// operations have a body here that answers code 83 "Feature unsupported" and
// leaves its outputs untouched; the others are pure and implemented by both
// drive classes with these argument lists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_cmd_host.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_drive_judge.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_logbuffer.h"
#include "devlib/qorlib_drive_record.h"
#include "devlib/qorlib_unit_readiness.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

class QorGenDev {
 public:
  // One entry of the extended comprehensive SMART error list (slot 91).
  struct _extCompErr {
    uint8_t feature = 0;
    uint16_t count = 0;
    uint64_t lba = 0;
    uint8_t lbaMode = 0;
    uint8_t error = 0;
    uint8_t status = 0;
    // The failing command's own code (its Feature register is only an
    // argument of it).
    uint8_t command = 0;
    _extCompErr() = default;
    _extCompErr(uint8_t feature, uint16_t count, uint64_t lba, uint8_t lbaMode, uint8_t error, uint8_t status,
                uint8_t command = 0)
        : feature(feature), count(count), lba(lba), lbaMode(lbaMode), error(error), status(status), command(command) {}
  };

  QorGenDev(const QorGenDev&) = delete;
  QorGenDev& operator=(const QorGenDev&) = delete;

  // ---- Slots 0-95 ----
  /* 0 */ virtual ~QorGenDev();
  /* 1 */ virtual qor_status_t getDeviceInfo(char* firmware, char* model, char* serial, char* spare) = 0;
  /* 2 */ virtual qor_status_t getIdentifyData(QorDevGenData<_QorDataItem>& out) = 0;
  /* 3 */ virtual qor_status_t getDevProperty(_QorDevProperty& property) = 0;
  /* 4 */ virtual qor_status_t getSmartAttributes(QorDevGenData<_QorSmartAttr>& out, std::string parserPath) = 0;
  /* 5 */ virtual qor_status_t getSmartThresholds(QorDevGenData<_QorSmartAttrThreshold>& out,
                                                  std::string parserPath) = 0;
  /* 6 */ virtual qor_status_t getSmartInfo(QorDevGenData<_QorDataItem>& out, bool dataOnly, bool statusOnly,
                                            bool& trip) = 0;
  /* 7 */ virtual qor_status_t getEventInfo(QorDevGenData<_QorDataItem>& out, bool& reset) = 0;
  /* 8 */ virtual qor_status_t getStatsInfo(QorDevGenData<_QorDataItem>& out) = 0;
  /* 9 */ virtual qor_status_t getTemperatureInfo(QorDevGenData<_QorDataItem>& out) = 0;
  /* 10 */ virtual qor_status_t getSsdStatsInfo(QorDevGenData<_QorDataItem>& out) = 0;
  /* 11 */ virtual qor_status_t getSmartErrorLog(QorDevGenData<_QorSmartErrEntry>& out) = 0;
  /* 12 */ virtual qor_status_t getFwInfo(QorDevGenData<_QorFwInfo>& out) = 0;
  /* 13 */ virtual qor_status_t downloadFw(const uint8_t* image, uint32_t length, bool& responding,
                                           bool& rebootRequired, bool deferred, bool useDma, uint8_t slot) = 0;
  /* 14 */ virtual bool isDeferredFwDnldSupported();
  /* 15 */ virtual qor_status_t activateFw(bool& responding, bool& rebootRequired, uint8_t slot, bool unused) = 0;
  /* 16 */ virtual qor_status_t getSecEraseProperties(_QorSecEraseMode mode, uint16_t& minutes,
                                                      uint8_t& minPasswordLength, uint8_t& maxPasswordLength) = 0;
  /* 17 */ virtual qor_status_t securityErase(_QorSecEraseMode mode, std::string password) = 0;
  /* 18 */ virtual qor_status_t sanitize(_QorSanitizeMode mode);
  /* 19 */ virtual qor_status_t sanitizeExitFailure() = 0;
  /* 20 */ virtual qor_status_t securityEnable(std::string password);
  /* 21 */ virtual qor_status_t securityDisable(std::string password, bool master);
  /* 22 */ virtual qor_status_t getSanitizeStatus(_QorSanitizeDeviceState& state, uint16_t& progress) = 0;
  /* 23 */ virtual qor_status_t getCapacity(uint64_t& blocks, uint32_t& sectorSize, bool unused) = 0;
  /* 24 */ virtual qor_status_t isAmacFeatureSupported(bool& supported);
  /* 25 */ virtual qor_status_t getSectorSize(uint32_t& sectorSize) = 0;
  /* 26 */ virtual qor_status_t formatUnit(uint8_t lbaFormat, uint8_t formatOption) = 0;
  /* 27 */ virtual bool requireFormatUnitProgPoll();
  /* 28 */ virtual qor_status_t formatUnitProgress(uint8_t& percent, bool& inProgress);
  /* 29 */ virtual qor_status_t fastFormat(uint16_t sectorSize) = 0;
  /* 30 */ virtual qor_status_t setMaxLba(uint64_t blocks) = 0;
  /* 31 */ virtual qor_status_t resetMaxLba() = 0;
  /* 32 */ virtual bool isFeatureSupported(_QorDevFeatureId id) = 0;
  /* 33 */ virtual qor_status_t getFeature(_QorDevFeatureId id, bool& supported, uint32_t& value) = 0;
  /* 34 */ virtual qor_status_t setFeature(_QorDevFeatureId id, uint32_t value, uint32_t unused) = 0;
  /* 35 */ virtual qor_status_t readLogDir(QorDevGenData<_QorDirEntry>& out, _QorDevLogType type, bool useDma) = 0;
  /* 36 */ virtual qor_status_t rezero();
  /* 37 */ virtual qor_status_t readLog(uint8_t page, uint16_t subPage, std::vector<QorLogBuffer*>& pages,
                                        _QorDevLogType& type, bool useDma, uint16_t lastSubPage, uint32_t offset,
                                        uint32_t count) = 0;
  /* 38 */ virtual qor_status_t getInternalLogSize(_QorInternalLogMode mode, uint32_t& size) = 0;
  /* 39 */ virtual qor_status_t readInternalLog(_QorInternalLogMode mode, QorLogBuffer& buffer, uint32_t offset,
                                                uint32_t length, bool decipher, _QorLogParseTestType testType) = 0;
  /* 40 */ virtual qor_status_t readModeDir(QorDevGenData<_QorDirEntry>& out);
  /* 41 */ virtual qor_status_t readModePage(uint8_t page, uint8_t subPage, QorDevGenData<_QorModeItem>& out,
                                             bool withHeader);
  /* 42 */ virtual qor_status_t readModeDesc(QorDevGenData<_QorModeItem>& out, bool withHeader);
  /* 43 */ virtual qor_status_t writeModePage(QorDevGenData<_QorModeItem>& items, _QorModeSetInputType inputType);
  /* 44 */ virtual qor_status_t getSelfTestStatus(uint8_t& percent, _QorSelfTestStatus& status) = 0;
  /* 45 */ virtual qor_status_t runSelfTest(_QorSelfTestCmd type, bool captive) = 0;
  /* 46 */ virtual qor_status_t getSelfTestResult(QorDevGenData<_QorSelfTestResult>& out) = 0;
  /* 47 */ virtual qor_status_t getSelfTestPollingTime(_QorSelfTestCmd type, uint32_t& time) = 0;
  /* 48 */ virtual bool isIoSupported();
  /* 49 */ virtual qor_status_t getMaxTransferLen(uint32_t& length);
  /* 50 */ virtual qor_status_t getContollerId(uint16_t& id);
  /* 51 */ virtual qor_status_t readLba(uint64_t lba, QorBuffer& data) = 0;
  /* 52 */ virtual qor_status_t writeLba(uint64_t lba, QorBuffer& data) = 0;
  /* 53 */ virtual qor_status_t verifyLba(uint64_t lba, QorBuffer& blocks) = 0;
  /* 54 */ virtual qor_status_t flushCache() = 0;
  /* 55 */ virtual qor_status_t flushMediaCache();
  /* 56 */ virtual qor_status_t initMediaCache();
  /* 57 */ virtual qor_status_t getMediaCacheUsage(uint16_t& usage);
  /* 58 */ virtual qor_status_t startUnit(bool immediate) = 0;
  /* 59 */ virtual qor_status_t stopUnit(bool immediate) = 0;
  /* 60 */ virtual qor_status_t isUnitReady(bool& ready) = 0;
  /* 61 */ virtual qor_status_t getErrLogLbaList(std::vector<uint64_t>& lbas) = 0;
  /* 62 */ virtual qor_status_t getIntLogErrLbaList(std::vector<uint64_t>& lbas) = 0;
  /* 63 */ virtual qor_status_t getSelfTestErrLbaList(std::vector<uint64_t>& lbas) = 0;
  /* 64 */ virtual qor_status_t getWriteErrCount(uint64_t& count, bool& valid) = 0;
  /* 65 */ virtual qor_status_t getReadErrCount(uint64_t& count, bool& valid) = 0;
  /* 66 */ virtual qor_status_t getVerifyErrCount(uint64_t& count, bool& valid) = 0;
  /* 67 */ virtual bool isSecurityProtocolSupported(uint8_t protocol);
  /* 68 */ virtual qor_status_t securityProtocolOut(uint8_t protocol, QorBuffer& data, uint16_t specific,
                                                    bool inc512) = 0;
  /* 69 */ virtual qor_status_t securityProtocolIn(uint8_t protocol, QorBuffer& data, uint16_t specific,
                                                   bool inc512) = 0;
  /* 70 */ virtual qor_status_t collectDevDumpData(std::vector<_QorDevDumpData>& sections, bool withCsl) = 0;
  /* 71 */ virtual qor_status_t readCslHeader(_QorVendorLogMode mode, QorLogBuffer& header, uint32_t& length) = 0;
  /* 72 */ virtual qor_status_t readCslData(_QorVendorLogMode mode, QorLogBuffer& data, uint32_t length) = 0;
  /* 73 */ virtual qor_status_t sendRawCmd(const uint8_t* cdb, uint8_t cdbLength, _QorDataDirection direction,
                                           QorBuffer& data) = 0;
  /* 74 */ virtual qor_status_t getNamespaceList(QorDevGenData<_QorNvmNsItem>& out, bool all);
  /* 75 */ virtual qor_status_t getControllerList(QorDevGenData<_QorNvmCtlItem>& out);
  /* 76 */ virtual qor_status_t createNamespace(uint64_t size, uint64_t capacity, unsigned format, bool shared,
                                                uint8_t protection, bool metadataAtEnd, bool attach, unsigned& nsid);
  /* 77 */ virtual qor_status_t deleteNamespace(unsigned nsid);
  /* 78 */ virtual qor_status_t changeNamespace(unsigned nsid, bool attach);
  /* 79 */ virtual qor_status_t attachNamespace(_QorNsAttachAction action, unsigned nsid);
  /* 80 */ virtual qor_status_t getMetaDataConfig(unsigned& size, bool& extended, bool& atEnd);
  /* 81 */ virtual qor_status_t refresh();
  /* 82 */ virtual qor_status_t parseInternalLog(QorLogBuffer& log, uint32_t model,
                                                 QorDevGenData<_QorInternalLogDataTuple>& out, bool decipher,
                                                 _QorLogParseTestType testType) = 0;
  /* 83 */ virtual bool hasActivePartition();
  /* 84 */ virtual qor_status_t writeUncorrectable(uint64_t lba, uint16_t count) = 0;
  /* 85 */ virtual qor_status_t getDefectCounts(QorDevGenData<_QorDataItem>& out) = 0;
  /* 86 */ virtual bool isSupportedDrive() = 0;
  /* 87 */ virtual qor_status_t checkSmartStatus(std::string& text) = 0;
  /* 88 */ virtual qor_status_t getSmartData(uint64_t& powerOnHours, uint64_t& temperature, uint64_t& ageDays,
                                             uint64_t& powerCycles, uint64_t& loadCycles) = 0;
  /* 89 */ virtual qor_status_t getCustomerPartNumberAndRev(std::string& partNumber, std::string& revision) = 0;
  /* 90 */ virtual qor_status_t getCsvSenseData(std::string& text) = 0;
  /* 91 */ virtual qor_status_t getExtCompErrList(std::vector<_extCompErr>& entries) = 0;
  /* 92 */ virtual qor_status_t getLogicalPerPhysical(uint8_t& count) = 0;
  /* 93 */ virtual qor_status_t abortCmd();
  /* 94 */ virtual qor_status_t isFirDumpCommandSupported(bool& supported);
  /* 95 */ virtual qor_status_t readFirLog(uint32_t cylinder, uint32_t head, uint32_t sector, int32_t offset,
                                           QorBuffer& data);

  // ---- Non-virtual members ----
  osl_bus_type getBusType() const { return busType; }
  osl_dev_type getDeviceType() const { return deviceType; }
  void setTimeout(unsigned seconds) { timeout = seconds; }
  // Raises the error-ignore depth; at 255 it stays and the call returns code 1.
  qor_status_t setIgnoreError();
  // Lowers the error-ignore depth when it is above 0.
  void unsetIgnoreError();
  // Whether a supported security protocol list (SECURITY PROTOCOL IN,
  // protocol 00h: the count at bytes 6-7, one protocol a byte from byte 8)
  // names protocol. A count beyond the buffer is read up to its end.
  static bool listsSecurityProtocol(const QorBuffer& list, uint8_t protocol);
  // Sense key, ASC and ASCQ of the last command from the sense buffer; the
  // output is left as it was for a response code other than 70h-73h.
  void getCmdSenseCode(_osl_cmd_sense_code& code) const;
  // The block the drive named in the completion of its last command, which
  // for a failed media command is the first block it failed on: the
  // INFORMATION of the sense data (marked valid) on a SCSI drive; on an ATA
  // drive the returned LBA registers, when the completion carries all 48
  // bits of them and its status has ERR set. False when the drive named none.
  bool getCmdErrorLba(uint64_t& lba) const;
  // What failure, the status of the last command, says of the drive
  // (qorlib_drive_judge.h). It is read before any other command replaces the
  // last one's completion.
  _QorFailureJudgement judgeFailure(qor_status_t failure) const;
  // What the last readiness test (slot 60) found of the unit: why it was
  // not ready, or QOR_UNIT_READY.
  const _QorUnitReadiness& getUnitReadiness() const { return unitReadiness; }
  // Asks the drive for the states among states (_QorRefusingStates) that
  // would refuse a command: the refusal it would give (QOR_REFUSAL_LOCKED,
  // _FROZEN, _SANITIZING or _FORMATTING; with QOR_STATES_FROZEN, security
  // words that contradict each other first, QOR_REFUSAL_LOCKED_WITHOUT_PASSWORD
  // or _LOCKED_AND_FROZEN) and, for an operation under way,
  // its progress in percent; QOR_REFUSAL_NONE when none holds or the drive
  // cannot tell. For the checks a destructive command makes before its
  // countdown. An ATA drive's security state comes from the IDENTIFY data
  // the device holds (no command); the sanitize status and the format
  // progress are asked of the drive. A format command leaves out
  // QOR_STATES_FORMAT: it asks its own progress. A reservation is not asked:
  // only the commands the drive refused tell of it (qorStateMet). Each
  // answer the drive gives goes to the run's record of it
  // (qorNoteStateAnswer): what it no longer shows is forgotten there.
  _QorRefusal operationUnderWay(uint8_t& percent, uint8_t states = QOR_STATES_MEDIA);
  // The id the drive was opened by.
  const std::string& getOpenedId() const { return openedId; }
  // What the host said of the last command sent, the drive's id with it.
  const QorCmdHost& getCmdHost() const { return lastCmdHost; }
  QorCmdHost& getCmdHost() { return lastCmdHost; }
  // Whether the host starts the drive again by itself when one of its own
  // commands finds the unit stopped (osl_util_host_restarts_unit).
  bool hostRestartsUnit() const;
  // The drive query for this device's record (one entry appended to info).
  qor_status_t getDriveProperties(_osl_dev_info* info);

  // The one way a device id becomes a drive object: opens the drive briefly
  // to learn its command set (with Notice, Info and Debug messages held
  // back from the application logger), closes it, and builds the drive
  // class that speaks it, which opens the drive again for itself. The
  // caller owns the object and deletes it through slot 0. With
  // tolerateIdentifyFailure the object is kept even when the drive rejects
  // its identification command. Throws the status word: code 13 when the
  // drive does not open, the classification's status, code 43 for a command
  // set without a drive class, a drive class's own status, code 8 when out
  // of memory, code 1 for anything else. The application-log mask is 7
  // afterwards in every case.
  static QorGenDev* newQorDevice(std::string deviceId, unsigned unused, bool tolerateIdentifyFailure,
                                 bool unused2);

  // False when the maker's-drives-only filter is switched off by a GUID.txt
  // next to the executable that holds the access code.
  static bool checkFilterEnabled();
  // Calendar days between first and second (whichever is later). second
  // arrives in C-runtime calendar form (month 0-11, year from 1900) and is
  // converted in place. Code 25 for an invalid date.
  static qor_status_t getDiffDaysFromDates(_QorDate& first, _QorDate& second, uint64_t& days);
  // Code 25 for a year above 2100; year 0 is not leap.
  static qor_status_t checkLeapYear(unsigned short year, bool& leap);

 protected:
  // The month and year the date code at the start of a serial number
  // names: the month digit or letter (X, Y, Z for October to December),
  // then the last digit of a year in the ten years ending at the current
  // one. Code 3 for an unknown character; the month is written as soon as
  // it is read.
  static qor_status_t parseDateCode(const char* code, unsigned char& month, unsigned short& year);
  // Days from day 1 of that month to today's local date, for a serial
  // number (trimmed in place); days is written only on success.
  static qor_status_t daysSinceDateCode(char* serial, uint64_t& days);

  // No device; types undetermined; sizes, timeout and depth 0.
  QorGenDev();
  // Opens and classifies the device; throws the status on failure (code 13
  // when the device does not open).
  explicit QorGenDev(std::string deviceId);

  // After a firmware download or activation: the identity data is read
  // again (slot 81) quietly with a 5-second timeout, since new firmware may
  // take a moment to answer or not answer at all; true when it answered.
  // Every command has its own timeout again afterwards.
  bool refreshAfterFirmwareChange();

  // The refusal the security words of property give for states
  // (QOR_STATES_LOCKED, QOR_STATES_FROZEN): with QOR_STATES_FROZEN, words
  // that contradict each other first; then the lock, then the freeze;
  // QOR_REFUSAL_NONE when none holds.
  static _QorRefusal securityRefusal(const _QorDevProperty& property, uint8_t states);
  // Tells the run's record the drive's answer on state (a bit of
  // _QorRefusingStates): shown, with its progress, or QOR_REFUSAL_NONE.
  void noteStateAnswer(uint8_t state, _QorRefusal shown, uint8_t percent = 0, bool withProgress = false) const;
  // Tells it what the security words of property show of the lock and the
  // freeze (an ATA drive's IDENTIFY data).
  void noteSecurityAnswer(const _QorDevProperty& property) const {
    noteStateAnswer(QOR_STATES_LOCKED, securityRefusal(property, QOR_STATES_LOCKED));
    noteStateAnswer(QOR_STATES_FROZEN, securityRefusal(property, QOR_STATES_FROZEN));
  }
  // For a readiness test that failed with failure: a drive that stayed busy
  // through every retry, or that the run no longer waits for, is not ready,
  // for that reason (unitReadiness says so). False, and nothing noted, for
  // any other failure.
  bool notReadyForBusy(qor_status_t failure);

  // Attribute names for device from the SMART-parser definition file at path,
  // or from the built-in definition when path is empty.
  static qor_status_t loadSmartParser(QorGenDev* device, std::map<unsigned char, std::string>& names,
                                      std::string path);

  _OSL_PDEV* device = nullptr;  // owned
  osl_dev_type deviceType = OSL_DEV_UNDEF;
  osl_bus_type busType = OSL_BUS_UNDEF;
  osl_bus_type transportType = OSL_BUS_UNDEF;
  QorBuffer senseBuffer{kSenseBufferLength, QOR_LITTLE_ENDIAN};  // sense data of the last command
  uint32_t sectorSize = 0;
  uint32_t maxTransferLength = 0;  // bytes; 0 = not reported
  uint32_t timeout = 0;            // seconds; 0 = each command's own default
  uint8_t ignoreErrorDepth = 0;    // commands are sent quiet while above 0
  // What the host said of the last command sent (the command sets set it).
  QorCmdHost lastCmdHost;
  // Why the unit was not ready at the last readiness test (isUnitReady).
  _QorUnitReadiness unitReadiness;
  // The id the drive was opened by, which what is reported of its commands
  // names (lastCmdHost.device points at it).
  std::string openedId;

  static constexpr unsigned kSenseBufferLength = 252;

 private:
  // Parses one definition text for this drive's model and firmware texts;
  // why as qorlib_smart_parser_parse gives it.
  qor_status_t loadSmartParser(std::map<unsigned char, std::string>& names, const char* text, size_t length,
                               bool& found, bool builtIn, std::string* why = nullptr);
  // Learns the bus, device and transport types of the open record.
  qor_status_t classify();
};

// Raises a device's error-ignore depth for its lifetime, so the commands
// sent meanwhile report failures quietly (probes of what may be absent).
class QorIgnoreErrorScope {
 public:
  explicit QorIgnoreErrorScope(QorGenDev& device) : device_(device), raised_(device.setIgnoreError() == 0) {}
  ~QorIgnoreErrorScope() {
    if (raised_) device_.unsetIgnoreError();
  }
  QorIgnoreErrorScope(const QorIgnoreErrorScope&) = delete;
  QorIgnoreErrorScope& operator=(const QorIgnoreErrorScope&) = delete;

 private:
  QorGenDev& device_;
  bool raised_;
};

// The filter decision for a marker file: false only when the file's first
// line, trimmed, equals a non-empty access code. An unreadable file is
// reported to the event log and keeps the filter on.
bool qorlib_filter_enabled_by(const char* markerPath, const std::string& accessCode);

}  // namespace DezozuDevlib

QORDEX_API_END
