// QorScsiDev: the drive class for every drive whose command set is SCSI
// (SAS drives, and any drive reached through SCSI pass-through that answers
// as a SCSI device). The device factory creates it; from then on the command
// library uses its QorGenDev slots.
//
// Every command goes through the embedded command set with the device's
// command timeout, and is sent quiet while the error-ignore depth is above
// 0. The object exists only fully constructed: the drive open and its
// standard INQUIRY data read (or that failure tolerated).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devlib/qorlib_gendev.h"
#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "devlib/scsi/qorlib_scsi_inquiry.h"
#include "devlib/scsi/qorlib_scsi_mode_buffer.h"
#include "devlib/scsi/qorlib_scsi_mode_page.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

class QorScsiDev : public QorGenDev {
 public:
  // Opens the drive and reads its INQUIRY data (5-second timeout), then its
  // capacity for the sector size. Throws the status word: the open's, or
  // the INQUIRY's (code 109 for a rejected command) unless tolerateInquiryFailure
  // is set, in which case the object stays with sector size 0.
  QorScsiDev(std::string deviceName, bool tolerateInquiryFailure);
  // An unopened device: no record, no INQUIRY data. Its slots answer code 2.
  QorScsiDev();
  ~QorScsiDev() override;

  // ---- Identity and capacity ----
  // firmware: INQUIRY bytes 32-35, model: bytes 16-31, both without a
  // terminator; serial: a terminated text of at most 20 printable
  // characters, left as it was when the drive reports none; spare: 9 zero
  // bytes. Returns the status of the serial-number command.
  /* 1 */ qor_status_t getDeviceInfo(char* firmware, char* model, char* serial, char* spare) override;
  // A copy of the INQUIRY data and one item per INQUIRY field.
  /* 2 */ qor_status_t getIdentifyData(QorDevGenData<_QorDataItem>& out) override;
  // Blocks (last LBA + 1) and logical block length, from READ CAPACITY(16)
  // when the drive reports it supported, else (10). A drive too large for
  // the 10-byte form (last LBA FFFFFFFFh) is asked with the 16-byte form.
  // The outputs are written only on success.
  /* 23 */ qor_status_t getCapacity(uint64_t& blocks, uint32_t& sectorSize, bool unused) override;
  /* 25 */ qor_status_t getSectorSize(uint32_t& sectorSize) override;
  /* 58 */ qor_status_t startUnit(bool immediate) override;
  /* 59 */ qor_status_t stopUnit(bool immediate) override;
  // NOT READY with LOGICAL UNIT NOT READY (04h) in the sense data: not
  // ready, 0. Otherwise ready, and the TEST UNIT READY status.
  /* 60 */ qor_status_t isUnitReady(bool& ready) override;
  // Whether the unit is stopped, as TEST UNIT READY finds it: NOT READY,
  // initializing command required (a unit stopped by START STOP UNIT). The
  // question starts nothing. 0 with stopped set when so; otherwise stopped
  // false and the TEST UNIT READY status.
  qor_status_t isUnitStopped(bool& stopped);
  // Reads the standard INQUIRY data again.
  /* 81 */ qor_status_t refresh() override;
  // Part number and its revision from the vendor VPD page DCh; untouched
  // on failure.
  /* 89 */ qor_status_t getCustomerPartNumberAndRev(std::string& partNumber, std::string& revision) override;
  // 2, 4 or 8 from the READ CAPACITY(16) exponent; 1 for any other
  // exponent and when the command fails. Always 0.
  /* 92 */ qor_status_t getLogicalPerPhysical(uint8_t& count) override;

  // ---- Which drive it is ----
  // Hands the log to the SAS internal-log splitter with the drive family
  // of the product identification (the model argument and decipher are not
  // used). Code 83 for a product of no known family.
  /* 82 */ qor_status_t parseInternalLog(QorLogBuffer& log, uint32_t model,
                                         QorDevGenData<_QorInternalLogDataTuple>& out, bool decipher,
                                         _QorLogParseTestType testType) override;
  // One of the maker's drives by the OUI in its Device Identification page;
  // always true while the maker's-drives-only filter is off.
  /* 86 */ bool isSupportedDrive() override;
  // The answer of slot 86 for the given filter state.
  bool isMakerDrive(bool filterEnabled);

  // ---- Media access ----
  // One READ, WRITE or VERIFY(16) of the blocks the buffer spans. A device
  // that never learnt its sector size refuses them (code 180).
  /* 51 */ qor_status_t readLba(uint64_t lba, QorBuffer& data) override;
  /* 52 */ qor_status_t writeLba(uint64_t lba, QorBuffer& data) override;
  /* 53 */ qor_status_t verifyLba(uint64_t lba, QorBuffer& blocks) override;
  // SYNCHRONIZE CACHE(16) where the drive reports it, else (10); SYNC_NV
  // only when the drive lists the Non-Volatile Cache log page and its
  // Caching page has NV_DIS clear (probed quietly).
  /* 54 */ qor_status_t flushCache() override;
  // One SECURITY PROTOCOL OUT or IN moving the whole buffer.
  /* 68 */ qor_status_t securityProtocolOut(uint8_t protocol, QorBuffer& data, uint16_t specific, bool inc512) override;
  /* 69 */ qor_status_t securityProtocolIn(uint8_t protocol, QorBuffer& data, uint16_t specific, bool inc512) override;
  // The CDB as given, straight to the pass-through (no sense mapping); code
  // 3 without CDB bytes.
  /* 73 */ qor_status_t sendRawCmd(const uint8_t* cdb, uint8_t cdbLength, _QorDataDirection direction,
                                   QorBuffer& data) override;
  // WRITE LONG(16) with WR_UNCOR of the one block lba (count is not used).
  /* 84 */ qor_status_t writeUncorrectable(uint64_t lba, uint16_t count) override;

  // ---- Firmware ----
  // One slot (1) with the INQUIRY revision; read_only tells whether the
  // drive takes the download.
  /* 12 */ qor_status_t getFwInfo(QorDevGenData<_QorFwInfo>& out) override;
  // WRITE BUFFER mode 07h (0Eh deferred) in segments at buffer offsets, then
  // INQUIRY again (5 s, quiet): responding says whether it answered; the
  // device timeout is 0 afterwards. Code 4 with nothing sent for an empty
  // image, one above 16 MiB or one not a multiple of the offset alignment.
  /* 13 */ qor_status_t downloadFw(const uint8_t* image, uint32_t length, bool& responding, bool& rebootRequired,
                                   bool deferred, bool useDma, uint8_t slot) override;
  // WRITE BUFFER mode 0Fh without data, then the INQUIRY as after a download.
  /* 15 */ qor_status_t activateFw(bool& responding, bool& rebootRequired, uint8_t slot, bool unused) override;
  // 2 to the power of the READ BUFFER descriptor's offset boundary, the
  // exponent capped at 31.
  qor_status_t getOffsetBoundary(uint32_t& alignment);

  // ---- Format and erase ----
  // Sanitize and security erase are not offered through these slots: 83
  // (16, 17, 18; 16 zeroes its outputs), 185 (19).
  /* 16 */ qor_status_t getSecEraseProperties(_QorSecEraseMode mode, uint16_t& minutes, uint8_t& minPasswordLength,
                                              uint8_t& maxPasswordLength) override;
  /* 17 */ qor_status_t securityErase(_QorSecEraseMode mode, std::string password) override;
  /* 18 */ qor_status_t sanitize(_QorSanitizeMode mode) override;
  /* 19 */ qor_status_t sanitizeExitFailure() override;
  // From REQUEST SENSE: 0 (in progress, with its percent when reported), 3
  // (sanitize failed) or 15 (none); outputs untouched on failure.
  /* 22 */ qor_status_t getSanitizeStatus(_QorSanitizeDeviceState& state, uint16_t& progress) override;
  // FORMAT UNIT in the background (IMMED), a nonzero option as FMTPINFO;
  // then INQUIRY again.
  /* 26 */ qor_status_t formatUnit(uint8_t lbaFormat, uint8_t formatOption) override;
  // True: the format is followed through formatUnitProgress.
  /* 27 */ bool requireFormatUnitProgPoll() override;
  // Active while REQUEST SENSE reports a format in progress in descriptor
  // format; percent is written only when the sense carries a progress.
  /* 28 */ qor_status_t formatUnitProgress(uint8_t& percent, bool& active) override;
  // FORMAT UNIT with FFMT at the given logical block length, which is set
  // first when it differs. Code 3 for 0, 83 without FFMT support (nothing
  // sent), 204 when the drive keeps another length.
  /* 29 */ qor_status_t fastFormat(uint16_t sectorSize) override;
  // Whether REPORT SUPPORTED OPERATION CODES shows both FFMT bits of FORMAT
  // UNIT in use.
  qor_status_t isFastFormatSupported(bool& supported);
  // Whether the drive takes reads (write: writes), asked with a READ(16)
  // (WRITE(16)) of no block, which moves and changes nothing: a drive that
  // another host holds refuses it as it refuses that access.
  qor_status_t askAccess(bool write);
  // MODE SELECT(10) of a long LBA block descriptor with the length (as many
  // blocks as fit), checked with MODE SENSE; 204 when not taken, 83 for a
  // drive that takes only the 6-byte mode commands.
  qor_status_t setSectorSize(uint16_t sectorSize);

  // ---- Operations the SCSI device parts share ----
  // REPORT SUPPORTED OPERATION CODES for one command (always quiet):
  // supported when the drive reports it supported to the standard or in a
  // vendor-specific way. Untouched on failure, whose status is returned.
  qor_status_t isCmdSupported(uint8_t operationCode, uint8_t serviceAction, bool& supported);
  // Every command the drive reports: operation code in the low byte,
  // service action in the high 16 bits.
  qor_status_t listSupportedOpCodes(std::vector<uint32_t>& list);
  // Where the first mode page starts in MODE SENSE data of the drive's form.
  qor_status_t getModePageOffset(QorBuffer& modeData, uint16_t& offset);
  qor_status_t readInquiry() { return refresh(); }
  // INQUIRY bytes 16-31 and 32-35, without a terminator. Throw code 7 past
  // the INQUIRY data, code 2 without it.
  void copyProductId(char* out16) const;
  void copyProductRev(char* out4) const;

  // ---- What the drive can do ----
  // Identity texts and capability bits. Stops at the first failing step
  // with the fields filled so far; the result is that of the Extended
  // INQUIRY Data page read that ends it, so a drive without that page
  // fails with every other field filled.
  /* 3 */ qor_status_t getDevProperty(_QorDevProperty& property) override;
  // SMART from the Informational Exceptions Control page: always supported
  // once the page is read, enabled while DEXCPT is clear. Never quiet.
  qor_status_t getSmartState(bool& supported, bool& enabled);
  // The write (which 0) or read cache (1) from the Caching page's current
  // and changeable values.
  static constexpr uint8_t kWriteCache = 0;
  static constexpr uint8_t kReadCache = 1;
  qor_status_t getCacheState(uint8_t which, bool& supported, bool& enabled);
  // Whether MODE SENSE of the Read-Write Error Recovery page returns a
  // whole block descriptor: 8 bytes or more in the 6-byte form, 16 (long
  // LBA) or more in the 10-byte form.
  qor_status_t hasFullBlockDescriptor(bool& full);
  // The total length of the current-values mode data of one request, read
  // from the header of a 64-byte MODE SENSE; untouched on failure.
  qor_status_t getModeDataLength(uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors, uint16_t& length);
  // Turns SMART on (value nonzero: DEXCPT clear, EWASC set) or off, each
  // bit only where the drive lets it change; code 118 when neither can.
  // Reads the INQUIRY data again after the MODE SELECT.
  qor_status_t setSmartState(uint8_t value);
  // Turns the write (which 0) or read cache (1) on (value nonzero) or off.
  // Throws the status word 118 (parser module) when the drive does not let
  // the cache's bit change. Reads the INQUIRY data again after the MODE
  // SELECT.
  qor_status_t setCacheState(uint8_t which, uint8_t value);

  // ---- Features ----
  // Write cache, read cache, SMART (from the mode pages), security and
  // enhanced security (block and cryptographic SANITIZE), security
  // protocols (SECURITY PROTOCOL OUT), and the always-on feature 6. The
  // information features 25-28 count as supported without a command.
  // Probing commands are sent quiet.
  /* 32 */ bool isFeatureSupported(_QorDevFeatureId id) override;
  // value 1 when enabled, 0 when not; outputs untouched on failure. Code 83
  // for a feature the drive class does not read.
  /* 33 */ qor_status_t getFeature(_QorDevFeatureId id, bool& supported, uint32_t& value) override;
  // Any nonzero value enables. Nothing is sent when the feature already
  // has the value. Code 83 for a feature that is unsupported or cannot be
  // changed, 118 for turning feature 6 off.
  /* 34 */ qor_status_t setFeature(_QorDevFeatureId id, uint32_t value, uint32_t unused) override;

  // ---- SMART, from log pages ----
  // Slots 4, 5, 9 and 91 have no SCSI counterpart: code 83.
  // getSmartInfo: items of the Informational Exceptions page (2Fh) and the
  // vendor SMART page (38h); dataOnly picks 38h alone, statusOnly 2Fh alone
  // (then without the temperature). Code 87 when neither page is listed.
  // getEventInfo: the counters of the error-counter pages 02h-06h, reset
  // afterwards when asked (reset cleared when the drive refuses).
  // getStatsInfo: the counters of pages 19h, 0Dh and 11h.
  // getSsdStatsInfo: the endurance item of the Solid State Media page.
  // checkSmartStatus: ASC and ASCQ of page 2Fh as text; code 181 on a trip.
  /* 4 */ qor_status_t getSmartAttributes(QorDevGenData<_QorSmartAttr>& out, std::string parserPath) override;
  /* 5 */ qor_status_t getSmartThresholds(QorDevGenData<_QorSmartAttrThreshold>& out, std::string parserPath) override;
  /* 6 */ qor_status_t getSmartInfo(QorDevGenData<_QorDataItem>& out, bool dataOnly, bool statusOnly,
                                    bool& trip) override;
  /* 7 */ qor_status_t getEventInfo(QorDevGenData<_QorDataItem>& out, bool& reset) override;
  /* 8 */ qor_status_t getStatsInfo(QorDevGenData<_QorDataItem>& out) override;
  /* 9 */ qor_status_t getTemperatureInfo(QorDevGenData<_QorDataItem>& out) override;
  /* 10 */ qor_status_t getSsdStatsInfo(QorDevGenData<_QorDataItem>& out) override;
  /* 87 */ qor_status_t checkSmartStatus(std::string& text) override;
  /* 91 */ qor_status_t getExtCompErrList(std::vector<_extCompErr>& entries) override;

  // ---- Log pages ----
  // Every page is read whole: a 4-byte LOG SENSE learns its length, then a
  // buffer of that length (big-endian) is read, cut to the 65535 bytes one
  // LOG SENSE can return. Commands use the device's timeout and are quiet
  // while errors are ignored.
  // The page's length: 4 + the page length of its header.
  qor_status_t getLogPageLength(uint8_t page, uint8_t subpage, uint32_t& length);
  // The whole page, identified by (page, subpage, name); out is set only on
  // success.
  qor_status_t readLogPage(uint8_t page, uint8_t subpage, std::string name, std::unique_ptr<QorLogBuffer>& out);
  // Page 00h with subpage 00h (Supported Log Pages) or FFh (Supported Log
  // Pages and Subpages); out is assigned only on success.
  qor_status_t readSupportedLogPages(QorLogBuffer& out, uint8_t subpage);
  qor_status_t readLogPageList(QorLogBuffer& out);
  qor_status_t readLogSubpageList(QorLogBuffer& out);
  // One entry per listed page, in list order, with subpage list {0}; the
  // subpages of the pair list join their page's entry (a page only the
  // pair list names is appended). A drive that refuses the pair list
  // still gives the page directory. Both lists go to the holder.
  /* 35 */ qor_status_t readLogDir(QorDevGenData<_QorDirEntry>& out, _QorDevLogType type, bool useDma) override;
  // One page whole, appended to pages (the caller owns it), type 3. The
  // offset and count options have no meaning for a log page: code 35 (and
  // a subpage above FFh). useDma and lastSubPage are not used.
  /* 37 */ qor_status_t readLog(uint8_t page, uint16_t subPage, std::vector<QorLogBuffer*>& pages, _QorDevLogType& type,
                                bool useDma, uint16_t lastSubPage, uint32_t offset, uint32_t count) override;
  // The Total Uncorrected Errors of the write (02h), read (03h) and verify
  // (05h) error-counter pages, summed over every parameter 0006h; valid
  // false, count 0 when the page has none. Untouched on failure.
  /* 64 */ qor_status_t getWriteErrCount(uint64_t& count, bool& valid) override;
  /* 65 */ qor_status_t getReadErrCount(uint64_t& count, bool& valid) override;
  /* 66 */ qor_status_t getVerifyErrCount(uint64_t& count, bool& valid) override;

  // ---- Mode pages ----
  // The pages MODE SENSE returns for all pages and subpages, in the drive's
  // order, up to a page 00h/00h; the buffer goes to the holder.
  /* 40 */ qor_status_t readModeDir(QorDevGenData<_QorDirEntry>& out) override;
  // The page's parameters (after the header fields with withHeader), each
  // with its current, default and saved values and whether it can change.
  // The four buffers go to the holder, current first; after a failed read
  // the holder gets nothing.
  /* 41 */ qor_status_t readModePage(uint8_t page, uint8_t subPage, QorDevGenData<_QorModeItem>& out,
                                     bool withHeader) override;
  // The block descriptor's fields (after the header's with withHeader).
  /* 42 */ qor_status_t readModeDesc(QorDevGenData<_QorModeItem>& out, bool withHeader) override;
  // MODE SELECT of the holder's first buffer, as readModePage filled it:
  // with the items' values applied (QOR_MODE_SET_ITEMS) or as the caller
  // changed it (QOR_MODE_SET_BUFFER); SP is the page's PS bit. Code 118 for
  // a holder without a mode buffer, or without items to apply.
  /* 43 */ qor_status_t writeModePage(QorDevGenData<_QorModeItem>& items, _QorModeSetInputType inputType) override;
  // Four empty buffers of the page's class, as long as its current mode
  // data, labelled "Current", "Default", "Saved" and "Changeable"; the
  // caller owns them. Code 35 for a null pointer; on failure all four are
  // null.
  qor_status_t createModePageBuffers(uint8_t pageCode, uint8_t subpageCode,
                                     DezozuDevlibScsiInternal::QorScsiModeBuffer** current,
                                     DezozuDevlibScsiInternal::QorScsiModeBuffer** defaults,
                                     DezozuDevlibScsiInternal::QorScsiModeBuffer** saved,
                                     DezozuDevlibScsiInternal::QorScsiModeBuffer** changeable);
  // One such buffer without a label, or null when the length cannot be read
  // or the buffer made.
  DezozuDevlibScsiInternal::QorScsiModeBuffer* createModePageBuffer(uint8_t pageCode, uint8_t subpageCode,
                                                                    bool withBlockDescriptors);

  // ---- Capacity ----
  // Writes the number of logical blocks into the block descriptor of the
  // Read-Write Error Recovery page's mode data and sends it back (SP: the
  // page's PS bit), then reads the INQUIRY data again. Code 127 when the
  // drive returns no whole descriptor (8 bytes in the 6-byte form, 16 in the
  // 10-byte form), 35 for a count a 32-bit descriptor cannot hold.
  /* 30 */ qor_status_t setMaxLba(uint64_t blocks) override;
  // All ones: the drive's native capacity.
  /* 31 */ qor_status_t resetMaxLba() override;
  // What refuses a capacity change before it is asked for, read from the
  // mode data without changing anything: 127 and 35 as setMaxLba (a count
  // of 0 stands for the restore). A count past the native capacity is not
  // among them: a SAS drive tells its native capacity only by taking it.
  qor_status_t checkMaxLbaChange(uint64_t blocks);
  // REZERO UNIT, quiet.
  /* 36 */ qor_status_t rezero() override;

  // ---- The maker's internal log (vendor command FEh, one mode at a time) ----
  // Mode values 1-8 and 255 (all modes the drive lists); any other value
  // prints the invalid-mode message and gives code 35. A drive that cannot
  // list its modes is asked for 01h, 02h, 04h, 08h, 10h and 20h.
  // The size of one mode, or the sum over every supported mode; 0 on failure.
  /* 38 */ qor_status_t getInternalLogSize(_QorInternalLogMode mode, uint32_t& size) override;
  // Test type 1 reads the combined log, every other one the mode; the test
  // type is kept. decipher is not used.
  /* 39 */ qor_status_t readInternalLog(_QorInternalLogMode mode, QorLogBuffer& buffer, uint32_t offset,
                                        uint32_t length, bool decipher, _QorLogParseTestType testType) override;
  // One 4-byte read of the mode's header: its total size.
  qor_status_t getInternalLogModeLength(uint8_t code, uint32_t& size);
  // [offset, offset + length) of a mode of maxSize bytes (length 0: to its
  // end) into buffer, in transfers of at most 256 KiB and the adapter's
  // limit. Code 6 with a Critical line for a range past maxSize.
  qor_status_t readInternalLogData(uint8_t code, QorLogBuffer& buffer, uint32_t maxSize, uint32_t length,
                                   uint32_t offset);
  // One mode, or every supported mode one after the other.
  qor_status_t readInternalLogByMode(_QorInternalLogMode mode, QorLogBuffer& buffer, uint32_t offset,
                                     uint32_t length);
  // Mode 01h followed by the part of mode 10h its power-on time calls for,
  // for the two drive families that keep it; code 83 for any other drive,
  // the buffer unchanged.
  qor_status_t readCombinedInternalLog(QorLogBuffer& buffer, uint32_t offset, uint32_t length);
  // 01h, 02h, 04h, 08h, 10h, 12h and 40h; 20h unless the drive refuses it
  // as an invalid field (ILLEGAL REQUEST 24h/00h).
  bool isInternalLogModeSupported(uint8_t code);
  _QorLogParseTestType getLogParseTestType() const { return logParseTestType; }
  void setLogParseTestType(_QorLogParseTestType type) { logParseTestType = type; }
  uint32_t getAppendedLogSize() const { return appendedLogSize; }

  // ---- Command sequence log (READ BUFFER IDs 10h and 11h) ----
  // Mode 1 only (else code 83). The header's "Data Length" goes to length
  // when the header carries its signature; a length of 0 or not a multiple
  // of 4096 gives code 180.
  /* 71 */ qor_status_t readCslHeader(_QorVendorLogMode mode, QorLogBuffer& header, uint32_t& length) override;
  // length bytes into data (which must hold them), in transfers of whole
  // 4 KiB units up to 256 KiB and the adapter's limit.
  /* 72 */ qor_status_t readCslData(_QorVendorLogMode mode, QorLogBuffer& data, uint32_t length) override;

  // ---- Device dump ----
  // Every piece of raw drive data a device dump keeps, each appended with
  // its own status; fails only when the log-page or VPD directory cannot
  // be read.
  /* 70 */ qor_status_t collectDevDumpData(std::vector<_QorDevDumpData>& sections, bool withCsl) override;
  // The VPD page's total length: 4 + its page length.
  qor_status_t getVpdPageLength(uint8_t page, uint32_t& length);

  // ---- Self-tests ----
  // The running test from REQUEST SENSE in descriptor format: active with
  // its percent remaining while the drive reports a self-test in progress;
  // code 122 for other sense. Outputs are 0 unless active.
  /* 44 */ qor_status_t getSelfTestStatus(uint8_t& percent, _QorSelfTestStatus& status) override;
  // SEND DIAGNOSTIC: the default test (0), short or extended in the
  // background or, captive, in the foreground; abort (5) only while a test
  // runs (else code 125, nothing sent). Code 126 for any other type.
  /* 45 */ qor_status_t runSelfTest(_QorSelfTestCmd type, bool captive) override;
  // The records of the Self-Test Results page, newest first; the page goes
  // to the holder.
  /* 46 */ qor_status_t getSelfTestResult(QorDevGenData<_QorSelfTestResult>& out) override;
  // 30 s for the short test, 300 for the extended and conveyance tests, 0
  // for the others.
  /* 47 */ qor_status_t getSelfTestPollingTime(_QorSelfTestCmd type, uint32_t& time) override;

  // ---- Defects and failed LBAs ----
  // The primary and grown defect lists: each list buffer that was read
  // goes to the holder, with one entry per defect where the header marks
  // the list valid. A drive that keeps no list (list-not-found sense for
  // either header) gives 0 and nothing. Code 83 when the drive cannot say
  // whether it takes READ DEFECT DATA(10).
  qor_status_t readDefectLists(QorDevGenData<_QorSmartErrEntry>& out);
  // One whole list of length bytes of entries: in one command where it fits
  // the host's transfer, else in pieces with the 12-byte command. Code 6 for
  // a length the drive's capacity cannot hold or one transfer cannot carry.
  qor_status_t readDefectList(bool twelve, int selection, uint64_t length, unsigned entrySize,
                              std::unique_ptr<QorLogBuffer>& list);
  // The defect lists' entries.
  /* 11 */ qor_status_t getSmartErrorLog(QorDevGenData<_QorSmartErrEntry>& out) override;
  // The primary and grown defect counts and the distinct LBAs with medium
  // (uncorrectable) and recovered or hardware (correctable) errors in the
  // internal log's sense log; the sense areas of the logged errors go to
  // the holder.
  /* 85 */ qor_status_t getDefectCounts(QorDevGenData<_QorDataItem>& out) override;
  // LBAs of the read, seek and verify commands the sense log records as
  // failed or recovered, in log order (repeats kept). Code 83 for a log of
  // no known layout.
  /* 61 */ qor_status_t getErrLogLbaList(std::vector<uint64_t>& lbas) override;
  // Not kept by SAS drives: code 83.
  /* 62 */ qor_status_t getIntLogErrLbaList(std::vector<uint64_t>& lbas) override;
  // First-failure LBAs of the self-tests that failed at an LBA.
  /* 63 */ qor_status_t getSelfTestErrLbaList(std::vector<uint64_t>& lbas) override;

  // ---- Life figures ----
  // Power-on hours (Background Scan Results page), maximum temperature and
  // power cycles (internal log, by its layout), days since manufacture (the
  // serial number's date code), load/unload cycles (Start-Stop Cycle
  // Counter page). A page too short for its value ends the slot with 0 and
  // the later outputs untouched.
  /* 88 */ qor_status_t getSmartData(uint64_t& powerOnHours, uint64_t& temperature, uint64_t& ageDays,
                                     uint64_t& powerCycles, uint64_t& loadCycles) override;
  // Sense key, ASC and ASCQ of the last significant error in the internal
  // log's sense log, as "%u-%u-%u".
  /* 90 */ qor_status_t getCsvSenseData(std::string& text) override;

 protected:
  // Commands are sent quiet while the error-ignore depth is above 0.
  bool quiet() const { return ignoreErrorDepth != 0; }
  // createModePageBuffers into owned buffers, by ModeBufferIndex.
  enum ModeBufferIndex { kCurrentBuffer, kDefaultBuffer, kSavedBuffer, kChangeableBuffer };
  using ModeBufferSet = std::array<std::unique_ptr<DezozuDevlibScsiInternal::QorScsiModeBuffer>, 4>;
  qor_status_t makeModePageBuffers(uint8_t pageCode, uint8_t subpageCode, ModeBufferSet& out);
  // Changes feature bits of the page of a standard page buffer class: reads
  // the page's changeable values, asks allowed whether the bits may change
  // (when not, returns what refuse gives), reads the current values, lets
  // edit change them (current, changeable), sends them with MODE SELECT
  // (SP 0) and reads the INQUIRY data again.
  using ModePage = DezozuDevlibScsiInternal::QorScsiTableModePage;
  template <class Buffer>
  qor_status_t changeModePage(const std::function<bool(ModePage&)>& allowed, const std::function<qor_status_t()>& refuse,
                              const std::function<void(ModePage&, ModePage&)>& edit);

  // The internal log's mode list: the directory's, else the default list.
  std::vector<uint8_t> internalLogModeList();

  // The Read-Write Error Recovery page's mode data with blocks written into
  // its first block descriptor, ready for MODE SELECT (savePages: its PS
  // bit); nothing is sent that changes the drive.
  qor_status_t prepareMaxLba(uint64_t blocks, std::unique_ptr<DezozuDevlibScsiInternal::QorScsiModeBuffer>& data,
                             bool& savePages);

  QorScsiCmdSet cmdSet;
  std::unique_ptr<DezozuDevlibScsiInternal::QorScsiInquiryBuffer> inquiry;  // null only when unopened
  uint32_t appendedLogSize = 0;                                             // of the last combined internal-log read
  _QorLogParseTestType logParseTestType = QOR_LOG_PARSE_ALL;                // of the last internal-log read
};

// Copies the printable characters (C locale) among the first count bytes of
// source, stopping after 20, and terminates out (21 bytes). With count 0
// nothing is written, not even the terminator.
void qorlib_scsi_copy_printable(char* out, const uint8_t* source, uint16_t count);

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
