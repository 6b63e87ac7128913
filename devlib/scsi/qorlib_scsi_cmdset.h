// The SCSI command set of one open drive: one operation per SCSI command,
// all through one executor that sends the command record through the query
// layer and turns a rejected command and its sense data into the command's
// status word.
//
// The set binds the open device record, the sense buffer that receives the
// sense data of every command (both owned by the caller) and the bus type.
// It also decides once, while it is built, whether the drive takes the 6- or
// the 10-byte form of MODE SENSE and MODE SELECT.
//
// Every operation ends in timeout (seconds; 0: the command's own) and quiet
// (a failure is logged at Info instead of Error). A status thrown while an
// operation builds or sends its command is returned; any other exception
// gives code 1. After a failed command its sense data stays in the sense
// buffer in use.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_cmd_effect.h"
#include "devlib/qorlib_guard.h"
#include "devlib/qorlib_layout.h"
#include "devlib/qorlib_cmd_host.h"
#include "devlib/scsi/qorlib_scsi_cdbs.h"
#include "devlib/scsi/qorlib_scsi_mode_hdr.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi {

class QorScsiCmdSet {
 public:
  // With a device, asks the transport whether the direct pass-through works
  // (else commands go buffered) and probes the mode-command size.
  // host, when given, is set after every command sent to what the host said
  // of it (qorlib_cmd_host.h).
  QorScsiCmdSet(_OSL_PDEV* device, QorBuffer* senseBuffer, osl_bus_type busType, osl_dev_type deviceType,
                QorCmdHost* host = nullptr);
  QorScsiCmdSet(const QorScsiCmdSet&) = delete;
  QorScsiCmdSet& operator=(const QorScsiCmdSet&) = delete;

  // Sends one command with its data (read from for direction 0, written to
  // for direction 1; an empty buffer for none), settling it with the drive
  // as its effect allows (qorlib_drive_settle.h): a command that only reads
  // is asked again after BUSY or no answer, one that changes the drive only
  // after BUSY, a media command is sent once (its test settles it). A
  // command a stopped unit refuses for want of a start gets one first
  // (startForCommand). Code 2 without a device, a sense buffer or a bus;
  // 167 for a drive busy formatting (NOT READY 04h/04h, except on REQUEST
  // SENSE and INQUIRY); the command's error code for any other rejection;
  // any other transport status unchanged.
  qor_status_t execute(DezozuDevlibScsiInternal::QorScsiCmd& cdb, QorBuffer& data, unsigned timeout, bool quiet);
  // The data bytes the last command moved, as its transport reported them
  // (its whole data length where the transport cannot tell).
  uint32_t lastTransferred() const { return transferred_; }

  // Decides the mode-command size from REPORT SUPPORTED OPERATION CODES for
  // MODE SENSE(10): 10 when it is supported or the question is rejected, else
  // 6. Does nothing (0) unless the drive is a SCSI drive.
  qor_status_t probeModeCmdSize(unsigned timeout);
  // 6 or 10 (probing first while undecided); 0 for a set that never probes.
  uint8_t getModeCmdSize();
  // The form of the mode commands and their data (probed first while
  // undecided): 6 when the drive takes only the 6-byte commands, else 10.
  int modeForm(unsigned timeout = 0);
  // Where the first mode page starts in mode parameter data of the drive's
  // form: after the header and the block descriptors. Throws code 7 for
  // data shorter than the header.
  unsigned firstModePage(QorBuffer& data, unsigned timeout = 0);
  // The mode parameter header of data in the drive's form; throws code 7
  // for data shorter than the header.
  DezozuDevlibScsiInternal::QorScsiModeHdr modeHeader(QorBuffer& data, unsigned timeout = 0);

  // REPORT SUPPORTED OPERATION CODES for one command: the header the drive
  // answered (kOneCommandHeaderLength bytes) says the command is supported,
  // to the standard or in a vendor-specific way. Throws code 7 for a
  // shorter buffer.
  static constexpr unsigned kOneCommandHeaderLength = 4;
  static bool isOpCodeSupported(const QorBuffer& data);

  // An alternate buffer that receives the sense data while it is set.
  void setSenseBuffer(QorBuffer* sense) { altSense_ = sense; }
  void clearSenseBuffer() { altSense_ = nullptr; }
  QorBuffer* senseBufferInUse() const { return altSense_ != nullptr ? altSense_ : sense_; }

  osl_bus_type getBusType() const { return busType_; }

  qor_status_t testUnitReady(unsigned timeout = 0, bool quiet = false);
  qor_status_t startUnit(bool immediate, unsigned timeout = 0, bool quiet = false);
  qor_status_t stopUnit(bool immediate, unsigned timeout = 0, bool quiet = false);
  qor_status_t rezero(unsigned timeout = 0);  // always quiet
  qor_status_t inquiry(QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  qor_status_t inquiryVpd(uint8_t pageCode, QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  qor_status_t readCapacity10(QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  // READ(16) (write: WRITE(16)) with a transfer length of 0: whether the
  // drive takes that access (a reservation by another host refuses it),
  // asked without moving or changing a block, and settled as a question.
  qor_status_t accessWithoutTransfer(bool write, unsigned timeout = 0, bool quiet = false);
  qor_status_t readCapacity16(QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  qor_status_t readMediaSerial(QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  // Descriptor-format sense, up to 255 bytes of the buffer.
  qor_status_t requestSense(QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  qor_status_t sendDiagnostic(uint8_t selfTestCode, unsigned timeout = 0, bool quiet = false);
  // Cumulative values of a log page.
  qor_status_t logSense(uint8_t pageCode, uint8_t subpageCode, QorBuffer& data, unsigned timeout = 0,
                        bool quiet = false);
  // With reset, the page's parameters are reset and no list is sent.
  qor_status_t logSelect(uint8_t pageCode, bool reset, QorBuffer& data, unsigned timeout = 0);  // always quiet

  // MODE SENSE in the drive's form; the buffer's length is the allocation
  // length, refused (code 6, nothing sent) when the form's field (8 or 16
  // bits) cannot carry it.
  qor_status_t modeSense(uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors, uint8_t pageControl,
                         QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  // MODE SELECT of the first page of a mode parameter list in the drive's
  // form. The page must lie inside the buffer and the buffer's length fit
  // the CDB (code 6, nothing sent); the mode data length, the DPOFUA bit and
  // the page's PS bit go to the drive as zero, the caller's buffer is left
  // as it was.
  qor_status_t modeSelect(bool savePages, QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  // MODE SELECT (saving) of the list exactly as the caller built it (code 6
  // when its length does not fit the CDB).
  qor_status_t modeSelectRaw(QorBuffer& data, unsigned timeout = 0, bool quiet = false);

  // The whole blocks of blockSize bytes the buffer holds, from lba; a block
  // size of 0 gives code 180.
  qor_status_t read16(uint64_t lba, QorBuffer& data, uint32_t blockSize, unsigned timeout = 0, bool quiet = false);
  qor_status_t write16(uint64_t lba, QorBuffer& data, uint32_t blockSize, unsigned timeout = 0, bool quiet = false);
  // Verifies the blocks the buffer's length spans; no data moves.
  qor_status_t verify16(uint64_t lba, QorBuffer& data, uint32_t blockSize, unsigned timeout = 0, bool quiet = false);
  // Marks the block uncorrectable.
  qor_status_t writeLong16(uint64_t lba, unsigned timeout = 0, bool quiet = false);
  qor_status_t synchronizeCache10(bool syncNv, unsigned timeout = 0, bool quiet = false);
  qor_status_t synchronizeCache16(bool syncNv, unsigned timeout = 0, bool quiet = false);

  // Fast: certification off, the drive returns when done. Otherwise the
  // format runs in the background (IMMED) and its progress is read through
  // REQUEST SENSE. A protection format other than 0 goes into FMTPINFO.
  qor_status_t formatUnit(unsigned timeout, bool quiet, bool fast, uint8_t protectionFormat);

  qor_status_t readDefectData10(int listSelection, QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  // From the list's address descriptor firstDescriptor on.
  qor_status_t readDefectData12(int listSelection, QorBuffer& data, unsigned timeout = 0, bool quiet = false,
                                uint32_t firstDescriptor = 0);
  qor_status_t writeBuffer(uint8_t mode, uint32_t bufferOffset, QorBuffer& data, unsigned timeout = 0,
                           bool quiet = false);
  qor_status_t readBufferDescriptor(QorBuffer& data, unsigned timeout = 0, bool quiet = false);
  // Code 83 when the drive rejects the command or its fields as unknown
  // (ILLEGAL REQUEST 20h/00h or 24h/00h).
  qor_status_t readBuffer16(uint8_t bufferId, uint64_t bufferOffset, QorBuffer& data, unsigned timeout = 0,
                            bool quiet = false);
  // The maker's internal log; library logging is masked while it runs and
  // left at 7 afterwards.
  qor_status_t readInternalLog(uint8_t mode, uint32_t byteOffset, QorBuffer& data, unsigned timeout = 0,
                               bool quiet = false);
  // What the drive supports: probes of the program's own (QorOwnProbe),
  // whatever command they are asked for.
  qor_status_t reportSupportedOpCode(uint8_t operationCode, uint8_t serviceAction, QorBuffer& data,
                                     unsigned timeout = 0);  // always quiet
  qor_status_t reportAllSupportedOpCodes(QorBuffer& data, unsigned timeout = 0, bool quiet = false);

  // The transfer length is the buffer's whole length, in 512-byte units
  // (rounded down) with INC_512.
  qor_status_t securityProtocolIn(uint8_t protocol, uint16_t protocolSpecific, QorBuffer& data, bool inc512,
                                  unsigned timeout = 0, bool quiet = false);
  qor_status_t securityProtocolOut(uint8_t protocol, uint16_t protocolSpecific, QorBuffer& data, bool inc512,
                                   unsigned timeout = 0, bool quiet = false);

  // OVERWRITE (1) sends the overwrite list for count passes; every other
  // service action sends no list.
  qor_status_t sanitize(uint8_t serviceAction, uint8_t overwriteCount, unsigned timeout = 0, bool quiet = false);
  qor_status_t sanitizeExitFailure(unsigned timeout = 0, bool quiet = false);

  // The caller's CDB straight to the native pass-through on the set's bus:
  // no sense decoding, the transport's status unchanged (code 2 without a
  // device, a sense buffer or a bus). Drives behind a controller library
  // cannot be reached this way.
  qor_status_t sendRawCdb(QorBuffer& cdb, uint8_t direction, QorBuffer& data, unsigned timeout);
  // A request without a command block, only a timeout.
  qor_status_t sendBareRequest(unsigned timeout);

  // Runs fn and returns its status: a status word fn throws (a field read
  // past a short answer) is returned, anything else gives code 1.
  template <class Fn>
  static qor_status_t guarded(Fn&& fn) {
    return qorlib_guarded(std::forward<Fn>(fn), failedStatus);
  }
  static qor_status_t failedStatus(QorGuardFailure);

 private:
  bool ready() const { return device_ != nullptr && sense_ != nullptr && busType_ != OSL_BUS_UNDEF; }
  // The record of one command over the sense buffer in use, which is cleared.
  _osl_dev_cmd prepareRecord(QorBuffer& cdb, uint8_t direction, QorBuffer& data, unsigned timeout, bool quiet);
  // The status of one send of cdb whose transport gave status: a drive
  // busy formatting gives 167, any other failure of the drive the command's
  // error code; the transport's own statuses pass unchanged.
  qor_status_t commandStatus(DezozuDevlibScsiInternal::QorScsiCmd& cdb, qor_status_t status);
  // After a failed send of command: when a stopped unit refused it (NOT
  // READY, initializing command required), starts the unit; true when the
  // command is to be sent again.
  bool startForCommand(const _QorCmdInfo& command, QorCmdHost& host);
  // Passes on what the transport said of a sent record.
  void noteHost(const _osl_dev_cmd& cmd) const {
    if (host_ != nullptr) host_->note(cmd, qorScsiCommandInfo(cmd.cdb, cmd.cdb_len));
  }
  // Builds the command on the set's bus from args and executes it.
  template <class Cmd, class... Args>
  qor_status_t send(QorBuffer& data, unsigned timeout, bool quiet, Args&&... args) {
    return guarded([&] {
      Cmd cdb(busType_, std::forward<Args>(args)...);
      return execute(cdb, data, timeout, quiet);
    });
  }
  // The mode-command size, probed first while undecided.
  uint8_t modeCmdSize(unsigned timeout);
  qor_status_t sendModeSelect(bool savePages, QorBuffer& data, unsigned timeout, bool quiet);

  _OSL_PDEV* device_;
  QorBuffer* sense_;
  QorBuffer* altSense_ = nullptr;
  osl_bus_type busType_;
  osl_dev_type deviceType_;
  uint8_t modeCmdSize_ = 0;
  bool directUsable_ = true;
  uint32_t transferred_ = 0;
  QorCmdHost* host_;
  bool starting_ = false;    // the start of a stopped unit is being sent
  bool startHelps_ = true;   // no start of the unit failed or left it refusing
};

}  // namespace DezozuDevlib::DezozuDevlibScsi

QORDEX_API_END
