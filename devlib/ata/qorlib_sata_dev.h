// QorSataDev: the drive class for every drive whose command set is ATA
// (SATA drives, natively or behind a SCSI-to-ATA translating bridge or a
// controller). The device factory creates it; from then on the command
// library uses its QorGenDev slots.
//
// Every ATA command goes through the embedded ATA command set with the
// device's command timeout, and is sent quiet while the error-ignore depth
// is above 0. A SCSI command set on the same handle serves the few requests
// a translating bridge answers better itself. The object exists only fully
// constructed: the drive open and its IDENTIFY DEVICE data read (or that
// failure tolerated).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_errlog.h"
#include "devlib/ata/qorlib_ata_identify.h"
#include "devlib/ata/qorlib_ata_security.h"
#include "devlib/ata/qorlib_ata_logdir.h"
#include "devlib/ata/qorlib_ata_selftest_log.h"
#include "devlib/ata/qorlib_cmd_sata.h"
#include "devlib/qorlib_gendev.h"
#include "devlib/qorlib_guard.h"
#include "devlib/scsi/qorlib_scsi_cmdset.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata {

class QorSataDev : public QorGenDev {
 public:
  // Opens the drive and reads its IDENTIFY DEVICE data (5-second timeout),
  // then its sector size and whether it takes deferred microcode download.
  // Throws the status word: the open's, or the IDENTIFY's (code 37 for a
  // rejected command) unless tolerateIdentifyFailure is set, in which case
  // the object stays with sector size 0.
  QorSataDev(std::string deviceName, bool tolerateIdentifyFailure);
  ~QorSataDev() override;

  // ---- Identity and capacity ----
  // firmware (8), model (40) and serial (20) as the drive stores them, each
  // pair of bytes swapped back and terminated, blanks kept; spare: 9 zero
  // bytes. Always 0.
  /* 1 */ qor_status_t getDeviceInfo(char* firmware, char* model, char* serial, char* spare) override;
  // A copy of the IDENTIFY data and one item per listing line.
  /* 2 */ qor_status_t getIdentifyData(QorDevGenData<_QorDataItem>& out) override;
  // Texts and capability flags from the IDENTIFY data; the members that
  // discovery fills are left as they are. Always 0.
  /* 3 */ qor_status_t getDevProperty(_QorDevProperty& property) override;
  // User addressable logical sectors (a count) and the logical sector size.
  /* 23 */ qor_status_t getCapacity(uint64_t& blocks, uint32_t& sectorSize, bool unused) override;
  /* 24 */ qor_status_t isAmacFeatureSupported(bool& supported) override;
  // Twice the words of IDENTIFY words 117-118 when word 106 says logical
  // sectors are longer than 256 words, else 512.
  /* 25 */ qor_status_t getSectorSize(uint32_t& sectorSize) override;
  // Reads IDENTIFY DEVICE again.
  /* 81 */ qor_status_t refresh() override;
  // One of the maker's drives by the OUI of its World Wide Name; always
  // true while the maker's-drives-only filter is off.
  /* 86 */ bool isSupportedDrive() override;
  // The answer of slot 86 for the given filter state.
  bool isMakerDrive(bool filterEnabled) const;
  // Part number and revision from the maker's log 9Ah; untouched on failure.
  /* 89 */ qor_status_t getCustomerPartNumberAndRev(std::string& partNumber, std::string& revision) override;
  // 1, 2, 4 or 8 from IDENTIFY word 106. Always 0.
  /* 92 */ qor_status_t getLogicalPerPhysical(uint8_t& count) override;
  // Asks the page loops of a long operation to stop before their next
  // transfer; a command already sent runs to its end. Never cleared.
  /* 93 */ qor_status_t abortCmd() override;

  // ---- SMART ----
  // The 30 attribute entries of SMART READ DATA, named by the SMART-parser
  // definition for the drive (the built-in one for an empty path), or
  // "Unknown_<id in hex>". Raw values keep all 48 bits.
  /* 4 */ qor_status_t getSmartAttributes(QorDevGenData<_QorSmartAttr>& out, std::string parserPath) override;
  // The 30 threshold entries of SMART READ THRESHOLDS, named the same way.
  /* 5 */ qor_status_t getSmartThresholds(QorDevGenData<_QorSmartAttrThreshold>& out, std::string parserPath) override;
  // readData: the SMART data sector and its decoded items; readTrip: the
  // trip items and tripFailure. Both false reads both.
  /* 6 */ qor_status_t getSmartInfo(QorDevGenData<_QorDataItem>& out, bool readData, bool readTrip,
                                    bool& tripFailure) override;
  // The SMART trip test: code 181 when the drive reports a trip; text says
  // what the drive answered.
  /* 87 */ qor_status_t checkSmartStatus(std::string& text) override;
  // Power-on hours, temperature, days since manufacture (from the date code
  // at the head of the serial number), power cycles and load/unload cycles.
  // Each output keeps its value when the drive does not report it.
  /* 88 */ qor_status_t getSmartData(uint64_t& powerOnHours, uint64_t& temperature, uint64_t& ageDays,
                                     uint64_t& powerCycles, uint64_t& loadCycles) override;

  // ---- Features and format ----
  // Power state (9): the power management feature set; spread spectrum
  // clocking (29): an answer to SCT Feature Control; 25-28: always; ids 1-7:
  // IDENTIFY's supported bit. Everything else: false.
  /* 32 */ bool isFeatureSupported(_QorDevFeatureId id) override;
  // On/off features answer 1 or 0 from IDENTIFY (a feature the drive lacks:
  // supported false, status 0); the power state answers 0 active, 1 idle, 2
  // standby, 3 when CHECK POWER MODE failed, 15 for another answer. Code 83
  // for ids without a value here.
  /* 33 */ qor_status_t getFeature(_QorDevFeatureId id, bool& supported, uint32_t& value) override;
  // Sends a change only when the state differs (on/off by the value's low
  // byte), then reads IDENTIFY again. Code 83 for a feature the drive lacks,
  // 118 for security, enhanced security erase and trusted computing, 35 for
  // a power state outside 0-2.
  /* 34 */ qor_status_t setFeature(_QorDevFeatureId id, uint32_t value, uint32_t unused) override;
  // A SATA drive is not formatted here: code 83, outputs untouched.
  /* 26 */ qor_status_t formatUnit(uint8_t lbaFormat, uint8_t formatOption) override;
  /* 28 */ qor_status_t formatUnitProgress(uint8_t& percent, bool& inProgress) override;
  /* 29 */ qor_status_t fastFormat(uint16_t sectorSize) override;

  // ---- Media access, power and media cache ----
  // One ATA command each; the block count is the buffer's length in logical
  // sectors. Read and write use the DMA form where the path carries it.
  /* 51 */ qor_status_t readLba(uint64_t lba, QorBuffer& data) override;
  /* 52 */ qor_status_t writeLba(uint64_t lba, QorBuffer& data) override;
  /* 53 */ qor_status_t verifyLba(uint64_t lba, QorBuffer& blocks) override;
  /* 54 */ qor_status_t flushCache() override;
  // The maker's media cache, through vendor SCT Feature Control actions;
  // code 83 when the drive says it has no such action.
  /* 55 */ qor_status_t flushMediaCache() override;
  /* 56 */ qor_status_t initMediaCache() override;
  // Code 83 when the drive has no media cache to initialise, known before
  // anything is changed: its SCT status already shows the initialisation
  // refused, or it refuses the usage query.
  qor_status_t checkMediaCacheInit();
  /* 57 */ qor_status_t getMediaCacheUsage(uint16_t& usage) override;
  // Spin-up and spin-down (START STOP UNIT behind a bridge, IDLE and STANDBY
  // otherwise), each followed by a one-second settle.
  /* 58 */ qor_status_t startUnit(bool immediate) override;
  /* 59 */ qor_status_t stopUnit(bool immediate) override;
  // Not ready (status 0) for a drive in standby or a bridge answering
  // LOGICAL UNIT NOT READY; a status only when the probe itself fails.
  /* 60 */ qor_status_t isUnitReady(bool& ready) override;
  // TRUSTED SEND / RECEIVE; inc512 counts the length in 512-byte blocks.
  /* 68 */ qor_status_t securityProtocolOut(uint8_t protocol, QorBuffer& data, uint16_t specific, bool inc512) override;
  /* 69 */ qor_status_t securityProtocolIn(uint8_t protocol, QorBuffer& data, uint16_t specific, bool inc512) override;
  // The caller's command block as it is (direction 2: data in).
  /* 73 */ qor_status_t sendRawCmd(const uint8_t* cdb, uint8_t cdbLength, _QorDataDirection direction,
                                   QorBuffer& data) override;
  // Pseudo-uncorrectable with logging; a failure is code 1.
  /* 84 */ qor_status_t writeUncorrectable(uint64_t lba, uint16_t count) override;
  // "Reassign sector count" and "Pending sector count" from SMART
  // attributes 5 and 197 (0 when absent).
  /* 85 */ qor_status_t getDefectCounts(QorDevGenData<_QorDataItem>& out) override;

  // ---- Firmware ----
  // The running revision as slot 1 (flag: the drive takes DOWNLOAD
  // MICROCODE), with a copy of the IDENTIFY data.
  /* 12 */ qor_status_t getFwInfo(QorDevGenData<_QorFwInfo>& out) override;
  // The image in one DOWNLOAD MICROCODE, or in segments at buffer offsets
  // when it is as long as the drive's or the path's limit; deferred saves
  // it for activateFw. Afterwards IDENTIFY DEVICE is read again (5 s):
  // responding tells whether the drive answered. Code 4 for an empty image
  // or one that is not whole sectors, 83 for what the drive cannot take.
  /* 13 */ qor_status_t downloadFw(const uint8_t* image, uint32_t length, bool& responding, bool& rebootRequired,
                                   bool deferred, bool useDma, uint8_t slot) override;
  /* 15 */ qor_status_t activateFw(bool& responding, bool& rebootRequired, uint8_t slot, bool unused) override;

  // ---- Security erase, sanitize and ATA passwords ----
  // Password lengths 2 and 32 and twice the minutes IDENTIFY word 89 (90
  // enhanced) reports. Code 75 without the security feature set, 77 for an
  // enhanced erase the drive lacks.
  /* 16 */ qor_status_t getSecEraseProperties(_QorSecEraseMode mode, uint16_t& minutes, uint8_t& minPasswordLength,
                                              uint8_t& maxPasswordLength) override;
  // Sets the user password where none is set, then SECURITY ERASE PREPARE
  // and UNIT, then IDENTIFY again. Code 73 for a frozen drive.
  /* 17 */ qor_status_t securityErase(_QorSecEraseMode mode, std::string password) override;
  // Starts a crypto scramble, block erase or overwrite; code 83 for one the
  // drive lacks.
  /* 18 */ qor_status_t sanitize(_QorSanitizeMode mode) override;
  // Whether IDENTIFY DEVICE shows the sanitize feature set with the mode's
  // command: what sanitize refuses with 83 is known before it is asked.
  bool sanitizeSupported(_QorSanitizeMode mode) const;
  /* 19 */ qor_status_t sanitizeExitFailure() override;
  // Sets the user password on a drive without one (code 67 when one is
  // already set: it is left as it is).
  /* 20 */ qor_status_t securityEnable(std::string password) override;
  // Unlocks a locked drive and removes the password, then IDENTIFY again.
  /* 21 */ qor_status_t securityDisable(std::string password, bool master) override;
  // State 0 in progress, 1 frozen, 2 completed, 3 failed, 15 unknown;
  // progress in percent for states 0 and 2.
  /* 22 */ qor_status_t getSanitizeStatus(_QorSanitizeDeviceState& state, uint16_t& progress) override;

  // ---- Accessible capacity ----
  // Clips the addressable sectors to blocks (code 25 above the native
  // capacity) through the Device Configuration Overlay or, without it, the
  // Accessible Max Address Configuration feature set (code 83 without
  // either); resetMaxLba restores the native capacity.
  /* 30 */ qor_status_t setMaxLba(uint64_t blocks) override;
  /* 31 */ qor_status_t resetMaxLba() override;
  // What refuses a capacity change before it is asked for, read without
  // touching the medium: code 83 without a way to change it, 25 for a count
  // past the native capacity, 205 for a restore to a native capacity the
  // drive reports as 0. A count of 0 stands for the restore. A drive with a
  // Device Configuration Overlay tells its limit only in the overlay's data
  // sector, which the change itself reads.
  qor_status_t checkMaxLbaChange(uint64_t sectorCount);

  // ---- Logs ----
  // The GPL directory (type 0 or 1), the SMART directory (type 2, or type 0
  // while SMART is on) or both: each directory buffer and its 256 entries,
  // the entry's value telling the directory (1 GPL, 2 SMART). Code 87 or 128
  // for type 2 while SMART is missing or off.
  /* 35 */ qor_status_t readLogDir(QorDevGenData<_QorDirEntry>& out, _QorDevLogType type, bool useDma) override;
  // Pages subPage..lastSubPage (one page when lastSubPage is not above
  // subPage) of a log, each a 512-byte buffer appended to pages. type picks
  // GPL (1), SMART (2) or, with 0, the access the directories allow; it
  // returns the access used. offset and count must be 0 (code 35).
  /* 37 */ qor_status_t readLog(uint8_t page, uint16_t subPage, std::vector<QorLogBuffer*>& pages, _QorDevLogType& type,
                                bool useDma, uint16_t lastSubPage, uint32_t offset, uint32_t count) override;

  // ---- Self-tests ----
  // The remaining part of the running test in percent, and whether one runs.
  /* 44 */ qor_status_t getSelfTestStatus(uint8_t& percent, _QorSelfTestStatus& status) override;
  // Starts a test, or aborts the running one (code 125 when none runs).
  // Code 126 for a kind above abort.
  /* 45 */ qor_status_t runSelfTest(_QorSelfTestCmd type, bool captive) override;
  // The tests of the page of log 07h that holds the most recent one, most
  // recent first; the page goes with the entries.
  /* 46 */ qor_status_t getSelfTestResult(QorDevGenData<_QorSelfTestResult>& out) override;
  // The drive's recommended polling time in seconds (0 for other kinds).
  /* 47 */ qor_status_t getSelfTestPollingTime(_QorSelfTestCmd type, uint32_t& time) override;
  // The Selective self-test log (09h) through SMART READ LOG / WRITE LOG;
  // the writer sets the checksum and reads IDENTIFY again afterwards.
  qor_status_t readSelectiveSelfTestLog(QorBuffer* log);
  qor_status_t writeSelectiveSelfTestLog(QorBuffer* log);

  // ---- Error logs ----
  // The extended comprehensive SMART error log (03h), most recent error
  // first; its pages go with the entries. Code 83 when the drive lists no
  // such log.
  /* 11 */ qor_status_t getSmartErrorLog(QorDevGenData<_QorSmartErrEntry>& out) override;
  // Distinct LBAs of read errors in log 03h (the list is cleared first) and
  // of failed self-tests in log 07h (appended to the list).
  /* 61 */ qor_status_t getErrLogLbaList(std::vector<uint64_t>& lbas) override;
  /* 63 */ qor_status_t getSelfTestErrLbaList(std::vector<uint64_t>& lbas) override;
  // 1 when log 03h holds an error of an LBA command, else 0; valid once the
  // log was searched.
  /* 64 */ qor_status_t getWriteErrCount(uint64_t& count, bool& valid) override;
  // Not counted on SATA drives: valid false, nothing sent.
  /* 65 */ qor_status_t getReadErrCount(uint64_t& count, bool& valid) override;
  /* 66 */ qor_status_t getVerifyErrCount(uint64_t& count, bool& valid) override;
  // "<status>-<error>" of the last entry of slot 91 ("0-0" for none).
  /* 90 */ qor_status_t getCsvSenseData(std::string& text) override;
  // The most recent error of each page of log 03h, in page order.
  /* 91 */ qor_status_t getExtCompErrList(std::vector<_extCompErr>& entries) override;

  // ---- Statistics, events and temperature ----
  // The SATA PHY event counters of log 11h, one number item each (id
  // 11000000h + identifier), the page to the holder. reset asks the read to
  // reset them; it comes back false when the drive refused that and the
  // counters were read without.
  /* 7 */ qor_status_t getEventInfo(QorDevGenData<_QorDataItem>& out, bool& reset) override;
  // Every statistics page 1-7 of log 04h the drive lists: one number item
  // per supported and valid statistic (id 04000000h + page x 10000h +
  // offset x 100h), each page to the holder. A failing page ends the walk.
  /* 8 */ qor_status_t getStatsInfo(QorDevGenData<_QorDataItem>& out) override;
  // The temperature history of SCT Data Table 2 as text items; code 83 for
  // a drive without SCT or without the table.
  /* 9 */ qor_status_t getTemperatureInfo(QorDevGenData<_QorDataItem>& out) override;
  // Page 7 of log 04h alone (0 and no items when it is not listed).
  /* 10 */ qor_status_t getSsdStatsInfo(QorDevGenData<_QorDataItem>& out) override;

  // ---- Internal status log (log 24h) ----
  // The size in pages, header page included, of Area 1-3 (modes 12-14) or
  // of the highest area the header shows (255). Code 83 for another mode,
  // a drive without the log or an area the header does not show.
  /* 38 */ qor_status_t getInternalLogSize(_QorInternalLogMode mode, uint32_t& size) override;
  // Pages offset..offset+length-1 of an area (length 0: to the area's end)
  // into buffer, named by the area, deciphered on request for the families
  // that encipher it (code 100 when it is not an enciphered log). Code 6
  // for pages outside the area; code 1 once the operation was aborted.
  /* 39 */ qor_status_t readInternalLog(_QorInternalLogMode mode, QorLogBuffer& buffer, uint32_t offset,
                                        uint32_t length, bool decipher, _QorLogParseTestType testType) override;
  // The medium-error LBAs the internal log's Sense Log holds: Area 1 read
  // and decoded, then the device's list (kept over the object's life).
  /* 62 */ qor_status_t getIntLogErrLbaList(std::vector<uint64_t>& lbas) override;
  // Hands log to the internal-log decoder of the drive's family (code 83
  // for a model without one); variant 3 asks for the short section set.
  /* 82 */ qor_status_t parseInternalLog(QorLogBuffer& log, uint32_t model,
                                         QorDevGenData<_QorInternalLogDataTuple>& out, bool decipher,
                                         _QorLogParseTestType testType) override;

  // The medium-error LBAs the internal-log decoder handed to the device,
  // which getIntLogErrLbaList reports.
  std::vector<uint64_t>& internalLogErrorLbas() { return intLogErrLbas; }

  // ---- Vendor logs through SCT: command sequence log and FIR dump ----
  // The command sequence log's length in 512-byte blocks and its 16-byte
  // header. Code 83 without SCT, for a mode other than 1 or a drive without
  // the log; 180 for a length that is 0 or not a multiple of 8 blocks; 130
  // once the operation was aborted.
  /* 71 */ qor_status_t readCslHeader(_QorVendorLogMode mode, QorLogBuffer& header, uint32_t& length) override;
  // length blocks of the log into data (which holds them), in chunks of a
  // multiple of 8 blocks.
  /* 72 */ qor_status_t readCslData(_QorVendorLogMode mode, QorLogBuffer& data, uint32_t length) override;
  // Whether the drive takes the FIR dump action; code 83 when it rejects it
  // with ABORTED COMMAND or has no SCT.
  /* 94 */ qor_status_t isFirDumpCommandSupported(bool& supported) override;
  // The FIR dump (9800h bytes) of one cylinder, head and sector.
  /* 95 */ qor_status_t readFirLog(uint32_t cylinder, uint32_t head, uint32_t sector, int32_t offset,
                                   QorBuffer& data) override;

  // ---- Device dump ----
  // The drive's dump sections in their fixed order (IDENTIFY, SMART data,
  // the directories, the pages of the standard logs, the largest internal
  // status area, and with withCsl the command sequence log), each with the
  // status of its own read. Fails only when a log directory cannot be read.
  /* 70 */ qor_status_t collectDevDumpData(std::vector<_QorDevDumpData>& sections, bool withCsl) override;

  // Whether the translating layer in front of the drive takes reads (write:
  // writes), asked with a READ(16) (WRITE(16)) of no block, which moves and
  // changes nothing: one that another host holds refuses it as it refuses
  // that access. Code 83 on a route without one.
  qor_status_t askAccess(bool write);

 protected:
  // Commands are sent quiet while the error-ignore depth is above 0.
  bool quiet() const { return ignoreErrorDepth != 0; }

  // 512-byte pages one log command moves: from the maximum transfer length
  // (at least one page, also when the length is unknown), at most 255, or
  // more for the maker's drives; singlePage asks for one page on other
  // drives.
  void getPagesPerTransfer(bool singlePage, uint32_t& pages) const;
  // Whether GPL reads may use READ LOG DMA EXT: asked for, supported, and not
  // behind a controller library.
  bool useReadLogDma(bool useDma) const;
  // Whether the internal status log is read with READ LOG DMA EXT, and
  // whether the SCT vendor logs take the DMA forms of the log commands.
  bool internalLogDma() const;
  bool vendorLogDma() const;
  // After a failed SCT action: a power cycle, then whether the SCT status
  // says the drive does not have the action.
  bool sctActionRejected(uint16_t action);
  bool smartSupported() const;
  bool smartEnabled() const;
  // Whether IDENTIFY claims the General Purpose Logging feature set (READ
  // LOG EXT and the GPL directory).
  bool gplSupported() const;
  // 0 when SMART READ LOG may be sent; else code 83 for a drive without
  // SMART, 128 for one with SMART off.
  qor_status_t smartLogAccess() const;
  // The page count of a log in the GPL directory, read afresh; 0 without
  // a read on a drive without GPL.
  qor_status_t getGplLogPageCount(uint8_t logAddress, uint16_t& pages);
  // The two's complement of the 8-bit sum of bytes 0-510 (code 7 below 512
  // bytes).
  static uint8_t dataStructureChecksum(const QorBuffer& structure);
  bool isAbortRequested() const { return abortRequested.load(); }

  // The IDENTIFY texts, each pair of bytes swapped back, blanks kept, then a
  // terminator: firmware 8 characters, model 40, serial 20.
  void copyFirmwareRevision(char* out) const;
  void copyModelNumber(char* out) const;
  void copySerialNumber(char* out) const;
  // Whether an Ultra DMA mode is selected (the DMA forms of commands work).
  bool isUdmaModeSelected() const;
  // Whether the drive has the Device Configuration Overlay feature set.
  bool isDcoSupported() const;
  // Whether the drive takes SCSI requests through a translating bridge, so
  // that SMART status comes from the Informational Exceptions log page.
  bool usesSatRoute() const;
  // Whether the drive sits behind a SCSI-to-ATA translating bridge.
  bool onTranslationRoute() const;

  // The enabled and supported bits IDENTIFY holds for a SET FEATURES
  // feature number; both untouched for a number without such bits.
  void getFeatureState(bool& supported, bool& enabled, int featureNumber) const;
  // CHECK POWER MODE as a power state (see slot 33).
  uint32_t getCurrentPowerMode();
  // The spread spectrum clocking state SCT Feature Control reports (1: off).
  qor_status_t getSscState(uint16_t& state);
  qor_status_t setSscState(bool off);

  // Runs fn and returns its status; a status word fn throws is returned,
  // running out of memory gives code 8 and anything else code 1.
  template <class Fn>
  static qor_status_t guarded(Fn&& fn) {
    return qorlib_guarded(std::forward<Fn>(fn), failedStatus);
  }
  static qor_status_t failedStatus(QorGuardFailure failure);

  // The IDENTIFY field of that name (code 2 without IDENTIFY data).
  uint64_t identifyValue(std::string_view name) const;

  // Items of the attributes the SMART data sector reports in their own
  // terms (temperatures, counts, wear), in entry order.
  static void decodeSmartData(QorBuffer& sector, QorDevGenData<_QorDataItem>& out);

  DezozuDevlibSataInternal::QorAtaCmdSet ataCmdSet;
  DezozuDevlibScsi::QorScsiCmdSet scsiCmdSet;
  std::unique_ptr<DezozuDevlibSataInternal::QorAtaIdentifyBuffer> identify;  // null only when construction failed
  bool descriptorSense = false;  // descriptor-format sense enabled on the bridge
  bool descriptorSenseTurnedOn = false;  // ... by enableDescriptorSense, to be restored
  bool deferredDownload = false;  // DOWNLOAD MICROCODE with deferred activation
  std::vector<_extCompErr> extCompErrs;
  std::vector<uint64_t> intLogErrLbas;
  // Written by the abort path of a command object from another thread.
  std::atomic<bool> abortRequested{false};

  // Turns descriptor-format sense on at a bridge (bus types 3, 4 and 11)
  // and records whether it is on. Only the current values change: a query
  // never writes a drive's saved values.
  qor_status_t enableDescriptorSense();
  // Turns it off again where enableDescriptorSense turned it on.
  qor_status_t restoreDescriptorSense();
  // Runs body with descriptor-format sense on (where the bridge lets it
  // change) and puts the Control page back as it was afterwards.
  template <class Body>
  qor_status_t withDescriptorSense(Body&& body) {
    struct Restore {
      QorSataDev& dev;
      ~Restore() { dev.restoreDescriptorSense(); }
    } restore{*this};
    if (!descriptorSense) enableDescriptorSense();
    return body();
  }
  // Reads IDENTIFY DEVICE again.
  qor_status_t refreshIdentify();

 private:
  // The access of a log the directories allow: 1 GPL only, 2 SMART only, 0
  // both or neither; pages from the GPL directory, else the SMART one.
  qor_status_t getLogAccessType(uint8_t logAddress, _QorDevLogType& type, uint16_t& pages);
  // The size of an area (mode 255 resolved in place to the highest area).
  qor_status_t getInternalLogPages(_QorInternalLogMode& mode, uint32_t& pages);
  // Page 0 of log 24h (the DMA choice of the internal status log).
  qor_status_t readInternalStatusHeader(QorLogBuffer& header);
  // One SCT exchange: the command sector to log E0h, then log E1h into
  // target; tried up to 10 times while it fails with a log command's code.
  qor_status_t sctExchange(QorBuffer& command, QorBuffer& target, bool dma);
  // The dump's pages of the standard logs.
  void collectGplLogPages(std::vector<_QorDevDumpData>& sections,
                          const DezozuDevlibSataInternal::QorAtaGplLogDir& directory);
  void collectSmartLogPages(std::vector<_QorDevDumpData>& sections,
                            const DezozuDevlibSataInternal::QorAtaSlLogDir& directory);
  qor_status_t collectInternalStatusArea(std::vector<_QorDevDumpData>& sections);
  void collectCommandSequenceLog(std::vector<_QorDevDumpData>& sections);
  qor_status_t readLogPages(uint8_t logAddress, uint16_t first, uint16_t last, std::vector<QorLogBuffer*>& pages,
                            _QorDevLogType& type, bool useDma);
  // The self-test history from the Extended SMART self-test log (07h) or
  // the SMART self-test log (06h): the page read is handed to out with its
  // entries; on a failed read out is untouched.
  qor_status_t readExtSelfTestResults(QorDevGenData<_QorSelfTestResult>& out);
  // The error entries of log 03h, whose page 0 (first) has been read and
  // whose page count the GPL directory gave; and those of the summary
  // SMART error log (01h). The pages read are handed to out.
  qor_status_t readExtErrorLog(QorDevGenData<_QorSmartErrEntry>& out,
                               const DezozuDevlibSataInternal::QorAtaExtComprSmartErrLogPage& first, uint16_t count);
  qor_status_t readSummaryErrorLog(QorDevGenData<_QorSmartErrEntry>& out);
  qor_status_t readSmartSelfTestResults(QorDevGenData<_QorSelfTestResult>& out);
  // The power commands of the ATA path, and the spin-down and spin-up pair
  // used as a power cycle (failures ignored).
  qor_status_t changePower(bool start, bool immediate);
  // Whether read and write take their DMA forms on this path.
  bool usesDmaTransfers() const;
  qor_status_t ataStartUnit(bool immediate);
  qor_status_t ataStopUnit(bool immediate);
  qor_status_t forgiveBridgeFailure(qor_status_t status);
  // Notes why the readiness test found the unit not ready: failure, the
  // status of its command, judged, with a sanitize's progress asked.
  void noteNotReady(qor_status_t failure);
  void powerCycle();
  // Gives the device timeout 8 hours per TiB of capacity (29 s for none).
  qor_status_t setMediaCacheTimeout();
  // One media cache action: the SCT status read first, the command sector
  // written, the drive power-cycled, the status read back.
  qor_status_t runMediaCacheAction(uint16_t action, bool setTimeout);
  // 83 when the SCT status shows the action refused; the read's failure.
  qor_status_t checkMediaCacheAction(uint16_t action);
  void probeDeferredDownload();
  // Hands the command set what the IDENTIFY data says of the drive's state
  // (sanitize feature set, security lock); throws as identifyValue does.
  qor_status_t noteIdentifiedState();
  // The page numbers log 04h lists on its page 0, and one statistics page
  // decoded into items.
  qor_status_t readDevStatsPageList(std::vector<uint16_t>& pages);
  qor_status_t readDevStatsPage(uint16_t page, QorDevGenData<_QorDataItem>& out);
  // IDENTIFY's DOWNLOAD MICROCODE capabilities.
  bool pioDownloadSupported() const;
  bool dmaDownloadSupported() const;
  // GET NATIVE MAX ADDRESS EXT: the last LBA of the medium (code 83 without
  // the Accessible Max Address Configuration feature set).
  qor_status_t readNativeMaxAddress(uint64_t& nativeMax);
  // The security feature set's state in the held IDENTIFY data (the one
  // reading, qorlib_ata_security.h); throws as identifyValue does.
  DezozuDevlibSataInternal::QorAtaSecurity security() const;
  // A power cycle, then the user password set where the drive has none
  // (passwordSet), or code 73 for a frozen drive and 76 for one whose
  // security words contradict each other.
  qor_status_t prepareSecurity(const std::string& password, bool& passwordSet);
  qor_status_t unlockAndDisable(const std::string& password, bool master);
  qor_status_t setPowerState(uint32_t value);
  // Starts the unit again quietly after an SCT command (see setSscState).
  qor_status_t restartUnit();
  // Puts the drive back into the power state it was found in (found, from
  // getCurrentPowerMode) after a change that had to stop it; a state that
  // was not known, or that cannot be had again, is said in the run log with
  // the one the drive is left in.
  void restorePowerState(uint32_t found);
  // SMART RETURN STATUS and the trip register value of its completion.
  qor_status_t readTripRegisters(uint16_t& value);
  qor_status_t readSmartTripStatus(QorDevGenData<_QorDataItem>& out, bool& tripFailure);
  // The Informational Exceptions log page of a translating bridge.
  qor_status_t readInformationalExceptions(QorLogBuffer& page);
  // The attribute names for the drive, then SMART READ DATA or, with
  // thresholds, SMART READ THRESHOLDS into sector.
  qor_status_t readSmartTable(std::map<unsigned char, std::string>& names, const std::string& parserPath,
                              bool thresholds, QorBuffer& sector);
};

// The SET FEATURES feature number of feature ids 1-7; 0 for every other id.
int qorlib_sata_feature_index(_QorDevFeatureId id);

}  // namespace DezozuDevlib::DezozuDevlibSata

QORDEX_API_END
