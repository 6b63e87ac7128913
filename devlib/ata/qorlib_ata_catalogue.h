// The ATA commands the library sends, one class each (or one per small
// family such as IDLE and IDLE IMMEDIATE). A constructor takes the transport
// and the command's parameters, fills the registers of the transport's
// rendering (qorlib_ata_cmd.h), sets the data direction, the timeout where
// the command needs a longer one and the SAT check-condition bit where the
// command's answer is in the returned registers. getFailureNumber is the
// status code the command set reports when the drive fails the command.
#pragma once

#include <cstdint>

#include "devlib/ata/qorlib_ata_cmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

// SET FEATURES by the SATA feature number: subcommand when enabling and
// when disabling, Count when enabling and when disabling.
struct QorAtaSetFeatureRow {
  int featureNumber;
  uint8_t enableSubcommand;
  uint8_t disableSubcommand;
  uint8_t enableCount;
  uint8_t disableCount;
};
inline constexpr QorAtaSetFeatureRow kQorAtaSetFeatures[] = {
    {1, 0x02, 0x82, 0, 0},   // volatile write cache
    {2, 0x05, 0x85, 0, 0},   // advanced power management
    {3, 0x06, 0x86, 0, 0},   // power-up in standby
    {5, 0x0B, 0x8B, 0, 0},   // write-read-verify
    {6, 0x41, 0xC1, 0, 0},   // free-fall control
    {7, 0xAA, 0x55, 0, 0},   // read look-ahead
    {9, 0xC3, 0xC3, 1, 0},   // sense data reporting
    {13, 0x63, 0x63, 1, 2},  // device statistics notification
};

// ECh IDENTIFY DEVICE, PIO data-in.
class QorAtaCmdIdentify : public QorAtaCmd {
 public:
  QorAtaCmdIdentify(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 37; }
};

// SMART READ DATA.
class QorAtaCmdSmartReadData : public QorAtaCmd {
 public:
  QorAtaCmdSmartReadData(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 39; }
};

// SMART READ THRESHOLDS.
class QorAtaCmdSmartReadThreshold : public QorAtaCmd {
 public:
  QorAtaCmdSmartReadThreshold(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 39; }
};

// SMART RETURN STATUS; the answer comes back in LBA 23:8 (check condition).
class QorAtaCmdSmartReadStatus : public QorAtaCmd {
 public:
  explicit QorAtaCmdSmartReadStatus(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 39; }
};

// SMART READ LOG of one log address.
class QorAtaCmdSmartReadLog : public QorAtaCmd {
 public:
  QorAtaCmdSmartReadLog(osl_bus_type transport, uint32_t length, uint8_t logAddress);
  uint16_t getFailureNumber() const override { return 102; }
};

// SMART WRITE LOG of one log address.
class QorAtaCmdSmartWriteLog : public QorAtaCmd {
 public:
  QorAtaCmdSmartWriteLog(osl_bus_type transport, uint32_t length, uint8_t logAddress, bool checkCondition);
  uint16_t getFailureNumber() const override { return 103; }
};

// SMART EXECUTE OFF-LINE IMMEDIATE.
class QorAtaCmdSmartExecOfflineImmd : public QorAtaCmd {
 public:
  // The subcommand of a self-test kind (_QorSelfTestCmd) in off-line or captive mode.
  QorAtaCmdSmartExecOfflineImmd(osl_bus_type transport, int kind, bool captive);
  QorAtaCmdSmartExecOfflineImmd(osl_bus_type transport, uint8_t subcommand);
  uint16_t getFailureNumber() const override { return 106; }
};

// SMART ENABLE OPERATIONS or DISABLE OPERATIONS.
class QorAtaCmdEnableDisableSmartOp : public QorAtaCmd {
 public:
  QorAtaCmdEnableDisableSmartOp(osl_bus_type transport, bool enable);
  uint16_t getFailureNumber() const override { return enable_ ? 104 : 105; }

 private:
  bool enable_;
};

// READ LOG EXT, or READ LOG DMA EXT with dma; featureFlag puts 1 into Feature.
class QorAtaCmdReadLogExt : public QorAtaCmd {
 public:
  QorAtaCmdReadLogExt(osl_bus_type transport, uint32_t length, uint8_t logAddress, uint16_t page, bool featureFlag,
                      bool dma);
  uint16_t getFailureNumber() const override { return 100; }
};

// WRITE LOG EXT (DMA EXT with dma) of log E0h page 0, the SCT command/status log.
class QorAtaCmdWriteLogExt : public QorAtaCmd {
 public:
  QorAtaCmdWriteLogExt(osl_bus_type transport, uint32_t length, bool checkCondition, bool dma);
  uint16_t getFailureNumber() const override { return 101; }
};

// REQUEST SENSE DATA EXT (non-data: the sense comes back in the LBA).
class QorAtaCmdReqSenseData : public QorAtaCmd {
 public:
  explicit QorAtaCmdReqSenseData(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 1; }
};

// READ SECTOR(S) EXT of length / sectorSize sectors.
class QorAtaCmdReadSecExt : public QorAtaCmd {
 public:
  QorAtaCmdReadSecExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba);
  uint16_t getFailureNumber() const override { return 135; }
};

// READ DMA EXT.
class QorAtaCmdReadDmaExt : public QorAtaCmd {
 public:
  QorAtaCmdReadDmaExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba);
  uint16_t getFailureNumber() const override { return 135; }
};

// WRITE SECTOR(S) EXT.
class QorAtaCmdWriteSecExt : public QorAtaCmd {
 public:
  QorAtaCmdWriteSecExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba);
  uint16_t getFailureNumber() const override { return 136; }
};

// WRITE DMA EXT.
class QorAtaCmdWriteDmaExt : public QorAtaCmd {
 public:
  QorAtaCmdWriteDmaExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba);
  uint16_t getFailureNumber() const override { return 136; }
};

// READ VERIFY SECTOR(S) EXT: only the length counts, no data moves.
class QorAtaCmdReadVerifySecExt : public QorAtaCmd {
 public:
  QorAtaCmdReadVerifySecExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba);
  uint16_t getFailureNumber() const override { return 137; }
};

// WRITE UNCORRECTABLE EXT, pseudo-uncorrectable with logging (55h).
class QorAtaCmdWriteUncorrectableExt : public QorAtaCmd {
 public:
  QorAtaCmdWriteUncorrectableExt(osl_bus_type transport, uint16_t count, uint64_t lba);
  uint16_t getFailureNumber() const override { return 1; }
};

// FLUSH CACHE EXT, sent in the 28-bit form (it has no parameters).
class QorAtaCmdFlushCacheExt : public QorAtaCmd {
 public:
  explicit QorAtaCmdFlushCacheExt(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 161; }
};

// CHECK POWER MODE; the mode comes back in Count (check condition).
class QorAtaCmdGetPowerMode : public QorAtaCmd {
 public:
  explicit QorAtaCmdGetPowerMode(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 142; }
};

// IDLE IMMEDIATE, or IDLE.
class QorAtaCmdIdle : public QorAtaCmd {
 public:
  QorAtaCmdIdle(osl_bus_type transport, bool immediate);
  uint16_t getFailureNumber() const override { return 141; }
};

// STANDBY IMMEDIATE, or STANDBY.
class QorAtaCmdStandby : public QorAtaCmd {
 public:
  QorAtaCmdStandby(osl_bus_type transport, bool immediate);
  uint16_t getFailureNumber() const override { return 140; }
};

// SLEEP.
class QorAtaCmdSleep : public QorAtaCmd {
 public:
  explicit QorAtaCmdSleep(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 1; }
};

// A software reset through a SAT translator; DEVICE RESET natively.
class QorAtaCmdDevReset : public QorAtaCmd {
 public:
  explicit QorAtaCmdDevReset(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 1; }
};

// Asks a SAT translator for the registers of the last command (return response information).
class QorAtaSatpResp : public QorAtaCmd {
 public:
  explicit QorAtaSatpResp(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 1; }
};

// SET FEATURES by feature number (kQorAtaSetFeatures). Throws code 83 for a number outside the table.
class QorAtaCmdSetFeature : public QorAtaCmd {
 public:
  QorAtaCmdSetFeature(osl_bus_type transport, int featureNumber, bool enable);
  uint16_t getFailureNumber() const override { return 84; }
};

// GET NATIVE MAX ADDRESS EXT; the address comes back in the LBA (check condition).
class QorAtaCmdGetNmaxAddrExt : public QorAtaCmd {
 public:
  explicit QorAtaCmdGetNmaxAddrExt(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 205; }
};

// SET ACCESSIBLE MAX ADDRESS EXT.
class QorAtaCmdSetAmaxAddrExt : public QorAtaCmd {
 public:
  QorAtaCmdSetAmaxAddrExt(osl_bus_type transport, uint64_t maxLba);
  uint16_t getFailureNumber() const override { return 165; }
};

// DEVICE CONFIGURATION IDENTIFY.
class QorAtaCmdDcoIdentify : public QorAtaCmd {
 public:
  QorAtaCmdDcoIdentify(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 80; }
};

// DEVICE CONFIGURATION SET.
class QorAtaCmdDcoSetConf : public QorAtaCmd {
 public:
  QorAtaCmdDcoSetConf(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 82; }
};

// DEVICE CONFIGURATION RESTORE.
class QorAtaCmdDcoRestore : public QorAtaCmd {
 public:
  explicit QorAtaCmdDcoRestore(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 81; }
};

// SECURITY SET PASSWORD with its data sector.
class QorAtaCmdSecSetPassword : public QorAtaCmd {
 public:
  QorAtaCmdSecSetPassword(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 67; }
};

// SECURITY UNLOCK with its data sector.
class QorAtaCmdSecUnlock : public QorAtaCmd {
 public:
  QorAtaCmdSecUnlock(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 164; }
};

// SECURITY ERASE PREPARE.
class QorAtaCmdSecErasePrepare : public QorAtaCmd {
 public:
  explicit QorAtaCmdSecErasePrepare(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 68; }
};

// SECURITY ERASE UNIT with its data sector; timeout 86400 s.
class QorAtaCmdSecErase : public QorAtaCmd {
 public:
  QorAtaCmdSecErase(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 69; }
};

// SECURITY DISABLE PASSWORD with its data sector.
class QorAtaCmdSecDisablePassword : public QorAtaCmd {
 public:
  QorAtaCmdSecDisablePassword(osl_bus_type transport, uint32_t length);
  uint16_t getFailureNumber() const override { return 163; }
};

// SANITIZE DEVICE: the subcommand in Feature, LBA 47:32 and 31:0 (signature and pattern) from the caller; one pass for
// OVERWRITE EXT.
class QorAtaCmdSanitize : public QorAtaCmd {
 public:
  QorAtaCmdSanitize(osl_bus_type transport, uint16_t subcommand, uint16_t lbaHigh, uint32_t lbaLow);
  uint16_t getFailureNumber() const override { return 191; }
};

// SANITIZE STATUS EXT; the state comes back in Count and LBA (check condition); timeout 86400 s.
class QorAtaCmdSanitizeStat : public QorAtaCmd {
 public:
  QorAtaCmdSanitizeStat(osl_bus_type transport, bool clearFailure);
  uint16_t getFailureNumber() const override { return 191; }
};

// TRUSTED SEND; length counts 512-byte blocks, or bytes with lengthInBytes; timeout 3600 s.
class QorAtaCmdTrustedSend : public QorAtaCmd {
 public:
  QorAtaCmdTrustedSend(osl_bus_type transport, uint8_t protocol, uint32_t length, bool lengthInBytes,
                       uint16_t protocolSpecific);
  uint16_t getFailureNumber() const override { return 171; }
};

// TRUSTED RECEIVE; as TRUSTED SEND.
class QorAtaCmdTrustedReceive : public QorAtaCmd {
 public:
  QorAtaCmdTrustedReceive(osl_bus_type transport, uint8_t protocol, uint32_t length, bool lengthInBytes,
                          uint16_t protocolSpecific);
  uint16_t getFailureNumber() const override { return 172; }
};

// DOWNLOAD MICROCODE (DMA with dma) of one chunk at a byte offset: subcommand 0Eh deferred, else 03h with offsets, else
// 07h. Check condition, so that the drive's completion code in Count comes back.
class QorAtaCmdDownloadMicrocode : public QorAtaCmd {
 public:
  QorAtaCmdDownloadMicrocode(osl_bus_type transport, uint32_t length, uint64_t offset, bool deferred, bool dma,
                             bool offsets);
  uint16_t getFailureNumber() const override { return 38; }
};

// DOWNLOAD MICROCODE, activate downloaded microcode (0Fh).
class QorAtaCmdMicrocodeActivate : public QorAtaCmd {
 public:
  explicit QorAtaCmdMicrocodeActivate(osl_bus_type transport);
  uint16_t getFailureNumber() const override { return 40; }
};
}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
