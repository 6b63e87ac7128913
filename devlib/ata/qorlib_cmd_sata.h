// The ATA command set of one open SATA device: one method per ATA command
// the library sends. A method builds its command (qorlib_ata_catalogue.h)
// and data buffer, and execute() sends it through the query layer and
// reduces the outcome to one status word: 0, the transport's status, or the
// command's failure number. The completion (sense data, FIS or register
// image) is left in the response buffer for the caller to read.
//
// Every method ends with the timeout in seconds (0: the command's own) and
// the ignore-error flag, which only lowers the log priority of a failure,
// except where noted. Methods keep no state; all commands of a device share
// its response buffer, so one command runs at a time.
#pragma once

#include <cstdint>

#include "devlib/ata/qorlib_ata_asc.h"
#include "devlib/ata/qorlib_ata_cmd.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_cmd_host.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

class QorAtaCmdSet {
 public:
  // Over an open device, the buffer that receives every completion and the
  // device's transport (255: none). Nothing is owned. host, when given, is
  // set after every command sent to what the host said of it
  // (qorlib_cmd_host.h).
  QorAtaCmdSet(_OSL_PDEV* device, QorBuffer* response, osl_bus_type transport, QorCmdHost* host = nullptr);
  QorAtaCmdSet(const QorAtaCmdSet&) = delete;
  QorAtaCmdSet& operator=(const QorAtaCmdSet&) = delete;
  ~QorAtaCmdSet() = default;

  // While set, completions land in this buffer instead of the response buffer.
  void setAltResponse(QorBuffer* response) { altResponse_ = response; }
  void clearAltResponse() { altResponse_ = nullptr; }
  osl_bus_type getTransport() const { return transport_; }
  // Whether the drive has the sanitize feature set (IDENTIFY DEVICE): only
  // then is an aborted command followed by a question of its sanitize
  // status.
  void setSanitizeSupported(bool supported) { sanitizeSupported_ = supported; }
  // Whether the drive said it is locked by its security password (IDENTIFY
  // DEVICE): such a drive aborts media access, and the abort is then the
  // lock's, not the blocks'.
  void setSecurityLocked(bool locked) { securityLocked_ = locked; }

  // Sends cmd with data, settling it with the drive as its effect allows
  // (qorlib_drive_settle.h): a command that only reads is asked again
  // after BUSY or no answer, one that changes the drive only after BUSY, a
  // media command is sent once (its test settles it). Code 2 without
  // device, response buffer or transport. A failure the drive or the translator reports (transport code
  // 1), or a returned status with BSY and DRDY both set, gives the command's
  // failure number (0 when it has none); other transport statuses are
  // returned unchanged.
  qor_status_t execute(QorAtaCmd& cmd, QorBuffer& data, uint32_t timeout, bool ignoreError);
  // The data bytes the last command sent through execute moved, as its
  // transport reported them (its whole data length where it cannot tell).
  uint32_t lastTransferred() const { return transferred_; }
  // Sends a command block the caller made (a CDB on transports 3, 4, 9 and
  // 10, a register image otherwise) and returns the transport's status as
  // it is; the timeout goes to the transport unchanged.
  qor_status_t sendCommand(QorBuffer& command, bool dataIn, QorBuffer& data, uint32_t timeout);

  qor_status_t identifyDevice(QorBuffer& data, uint32_t timeout, bool ignoreError);
  qor_status_t smartReadData(QorBuffer& data, uint32_t timeout, bool ignoreError);
  qor_status_t smartReadThresholds(QorBuffer& data, uint32_t timeout, bool ignoreError);
  qor_status_t smartReturnStatus(uint32_t timeout, bool ignoreError);
  // The whole buffer, at most 255 pages (code 6, nothing sent, for more).
  qor_status_t smartReadLog(uint8_t logAddress, QorBuffer& data, uint32_t timeout, bool ignoreError);
  qor_status_t smartWriteLog(uint8_t logAddress, QorBuffer& data, uint32_t timeout, bool ignoreError);
  // kind: _QorSelfTestCmd.
  qor_status_t smartExecuteOfflineImmediate(int kind, bool captive, uint32_t timeout, bool ignoreError);
  qor_status_t smartEnableOperations(bool enable, uint32_t timeout, bool ignoreError);
  qor_status_t readLogExt(uint8_t logAddress, uint16_t page, bool featureFlag, QorBuffer& data, uint32_t timeout,
                          bool ignoreError);
  qor_status_t readLogDmaExt(uint8_t logAddress, uint16_t page, bool featureFlag, QorBuffer& data, uint32_t timeout,
                             bool ignoreError);
  // Log E0h, page 0 (SCT command/status).
  qor_status_t writeLogExt(QorBuffer& data, bool checkCondition, uint32_t timeout, bool ignoreError);
  qor_status_t writeLogDmaExt(QorBuffer& data, uint32_t timeout, bool ignoreError);
  qor_status_t requestSenseData(QorBuffer& data, uint32_t timeout, bool ignoreError);
  qor_status_t readSectorsExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout, bool ignoreError);
  qor_status_t readDmaExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout, bool ignoreError);
  qor_status_t writeSectorsExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout, bool ignoreError);
  qor_status_t writeDmaExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout, bool ignoreError);
  // Verifies data's length in sectors; data is handed to the transport too.
  // A completion that came back GOOD without the registers asked for (a
  // translator that ignores CK_COND) is a verify that ended without error,
  // on every route: the SAT route reads it so, and the native one reports
  // the missing registers apart.
  qor_status_t readVerifySectorsExt(uint64_t lba, QorBuffer& data, uint32_t sectorSize, uint32_t timeout,
                                    bool ignoreError);
  qor_status_t writeUncorrectableExt(uint64_t lba, uint16_t count, uint32_t timeout, bool ignoreError);
  qor_status_t flushCacheExt(uint32_t timeout, bool ignoreError);
  qor_status_t getPowerMode(uint32_t timeout, bool ignoreError);
  // These four and returnResponseInformation always pass the ignore-error flag.
  qor_status_t idleImmediate(uint32_t timeout);
  qor_status_t idle(uint32_t timeout);
  qor_status_t standbyImmediate(uint32_t timeout);
  qor_status_t standby(uint32_t timeout);
  qor_status_t sleep(uint32_t timeout, bool ignoreError);
  qor_status_t deviceReset(uint32_t timeout, bool ignoreError);
  qor_status_t returnResponseInformation(uint32_t timeout);
  // Code 83 for a feature number SET FEATURES has no subcommand for.
  qor_status_t setFeatures(int featureNumber, bool enable, uint32_t timeout, bool ignoreError);
  // The answers of these two are read from the returned registers; through a
  // SAT translator a completion that cannot carry them whole (fixed-format
  // sense holds only LBA 23:0 and COUNT 7:0) is refused with the command's
  // failure number, so nobody acts on a cut value.
  qor_status_t getNativeMaxAddressExt(uint32_t timeout, bool ignoreError);
  qor_status_t sanitizeStatus(bool clearFailure, uint32_t timeout, bool ignoreError);
  qor_status_t setAccessibleMaxAddressExt(uint64_t maxLba, uint32_t timeout, bool ignoreError);
  qor_status_t dcoIdentify(QorBuffer& data, uint32_t timeout, bool ignoreError);
  qor_status_t dcoSetConfiguration(QorBuffer& data, uint32_t timeout, bool ignoreError);
  qor_status_t dcoRestore(uint32_t timeout, bool ignoreError);
  // The security commands send one 512-byte sector with the password (cut
  // to 32 bytes); a null password counts as empty.
  qor_status_t securitySetPassword(const char* password, uint32_t timeout, bool ignoreError);
  qor_status_t securityUnlock(const char* password, bool master, uint32_t timeout, bool ignoreError);
  qor_status_t securityErasePrepare(uint32_t timeout, bool ignoreError);
  qor_status_t securityEraseUnit(const char* password, bool enhanced, uint32_t timeout, bool ignoreError);
  qor_status_t securityDisablePassword(const char* password, bool master, uint32_t timeout, bool ignoreError);
  qor_status_t sanitize(uint16_t subcommand, uint16_t lbaHigh, uint32_t lbaLow, uint32_t timeout, bool ignoreError);
  qor_status_t trustedSend(uint8_t protocol, uint16_t protocolSpecific, QorBuffer& data, bool lengthInBytes,
                           uint32_t timeout, bool ignoreError);
  qor_status_t trustedReceive(uint8_t protocol, uint16_t protocolSpecific, QorBuffer& data, bool lengthInBytes,
                              uint32_t timeout, bool ignoreError);
  // One chunk of a microcode image at a byte offset.
  qor_status_t downloadMicrocode(bool deferred, QorBuffer& data, uint64_t offset, uint32_t timeout, bool offsets,
                                 bool ignoreError);
  qor_status_t downloadMicrocodeDma(bool deferred, QorBuffer& data, uint64_t offset, uint32_t timeout, bool offsets,
                                    bool ignoreError);
  qor_status_t activateMicrocode(uint32_t timeout, bool ignoreError);

 private:
  QorBuffer* completionBuffer() const { return altResponse_ != nullptr ? altResponse_ : response_; }
  bool ready() const;
  // Builds Cmd (transport first, then args) and sends it with data; a status
  // thrown while building is the result.
  template <class Cmd, class... Args>
  qor_status_t run(QorBuffer& data, uint32_t timeout, bool ignoreError, Args... args);
  // run for a reader whose decoders walk the whole buffer: a transfer that
  // stops short leaves bytes the drive never sent, so it fails with code 6
  // rather than handing them on as log contents.
  template <class Cmd, class... Args>
  qor_status_t runWholeLog(QorBuffer& data, uint32_t timeout, bool ignoreError, Args... args);
  // run with the method's own data buffer: 512 bytes on transports 1
  // and 2, empty on the others (or 512 everywhere with always512).
  template <class Cmd, class... Args>
  qor_status_t runNoData(bool always512, uint32_t timeout, bool ignoreError, Args... args);
  // Sends a command whose answer is read from the returned registers, as
  // runNoData does. A completion without registers fails with the system
  // status ENODATA ("output registers missing"); with fullRegisters, one that
  // carries only COUNT 7:0 and LBA 23:0 (fixed-format sense) fails with the
  // command's failure number.
  template <class Cmd, class... Args>
  qor_status_t runForRegisters(bool fullRegisters, bool always512, uint32_t timeout, bool ignoreError, Args... args);
  // Writes the password into its field of the sector and sends Cmd with it.
  template <class Cmd>
  qor_status_t runSecurity(QorBuffer& sector, QorBufAtaAsc& passwordField, const char* password, uint32_t timeout,
                           bool ignoreError);

  // One send of cmd: 0, the command's failure number when the drive or the
  // translator failed it, or the transport's own status.
  qor_status_t sendOnce(QorAtaCmd& cmd, QorBuffer& data, uint32_t timeout, bool ignoreError, QorCmdHost& host);
  // After a failure of cmd, notes in the host record why the drive refused
  // it, when its security lock or a sanitize under way (asked of the drive)
  // is the reason.
  void noteRefusal(const QorAtaCmd& cmd);

  _OSL_PDEV* device_;
  QorBuffer* response_;
  QorBuffer* altResponse_ = nullptr;
  uint32_t transferred_ = 0;
  osl_bus_type transport_;
  QorCmdHost* host_;
  bool sanitizeSupported_ = false;
  bool securityLocked_ = false;
  bool probing_ = false;  // the sanitize status of a refusal is being asked
};

// Whether status says that a command completed GOOD but its returned
// registers never came back (a translator that ignored CK_COND).
bool qorAtaRegistersMissing(qor_status_t status);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
