// The ATA command catalogue: the registers of every command the library
// sends.
#include "devlib/ata/qorlib_ata_catalogue.h"

#include "osl/qor_status.h"

// Turns each command and its parameters into one setCommand call, made during construction, which
// renders the registers for the transport. Counts travel as byte lengths of 512 per block, because
// the framing divides by 512; small helpers convert sector and block counts to that form. Check
// condition, wide count and sector-size counting are applied after setCommand, since they adjust
// the CDB it has just written. A sector size of 0, an unknown feature number and an unusable block
// count or offset throw qor_status_t before setCommand runs, so no half-described command object
// comes into being.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint8_t kDeviceLba = 0x40;  // the LBA bit of the Device register

// SMART commands address the SMART command block: LBA 15:8 4Fh, 23:16 C2h.
constexpr uint8_t kSmart = 0xB0;
constexpr uint64_t kSmartLba = 0xC24F00;

// A data length of count 512-byte blocks, for commands whose Count is not a
// byte length (the framing divides by 512 again).
uint32_t countLength(uint32_t count) { return (count & 0xFFFF) * kBlock; }

// DMA protocol codes: USB bridges take the UDMA codes.
int dmaProtocol(osl_bus_type transport, bool in) {
  if (transport == OSL_BUS_USB) return in ? QOR_ATA_UDMA_IN : QOR_ATA_UDMA_OUT;
  return in ? QOR_ATA_DMA_IN : QOR_ATA_DMA_OUT;
}

// The Count of a transfer by LBA. A sector size of 0 would be divided by, so
// it is refused (code 180, "Invalid IO block size").
uint32_t transferLength(uint32_t length, uint32_t sectorSize) {
  if (sectorSize == 0) throw qor_status_t(QOR_LIB_STATUS(180));
  // Integer division drops a partial sector. 8192 bytes at 4096 per sector are 2 sectors, passed
  // on as 1024 so that the framing writes Count 2. 65536 sectors wrap to Count 0, which the 48-bit
  // read, write and verify commands define as 65536.
  return countLength(length / sectorSize);
}

// SMART EXECUTE OFF-LINE IMMEDIATE subcommands by self-test kind: off-line
// mode, captive mode.
struct SelfTestRow {
  uint8_t offline;
  uint8_t captive;
};
// Indexed directly by the self-test kind, so the row order must match the kind numbers. Captive
// mode is the off-line code with bit 7 set (01h becomes 81h), except in the first and last rows,
// which hold one code for both modes.
constexpr SelfTestRow kSelfTests[] = {
    {0x00, 0x00},  // off-line data collection routine
    {0x01, 0x81},  // short self-test
    {0x02, 0x82},  // extended self-test
    {0x03, 0x83},  // conveyance self-test
    {0x04, 0x84},  // selective self-test
    {0x7F, 0x7F},  // abort self-test
};

uint8_t selfTestSubcommand(int kind, bool captive) {
  // A kind outside 0 to 5 is not an error here: it gives 00h, the same code as row 0. The negative
  // test also keeps the table index in range.
  if (kind < 0 || kind >= int(std::size(kSelfTests))) return 0x00;
  return captive ? kSelfTests[kind].captive : kSelfTests[kind].offline;
}

const QorAtaSetFeatureRow& setFeatureRow(int featureNumber) {
  // Searched by number rather than indexed, because the feature numbers have gaps (4, 8 and 10 to
  // 12 are absent). The returned reference points into the static table, so it stays valid after
  // the call.
  for (const QorAtaSetFeatureRow& row : kQorAtaSetFeatures)
    if (row.featureNumber == featureNumber) return row;
  throw qor_status_t(QOR_LIB_STATUS(83));
}

// TRUSTED SEND and RECEIVE and DOWNLOAD MICROCODE count 512-byte blocks in
// 16 bits: Count holds bits 7:0 and LBA 7:0 bits 15:8. A SAT pass-through
// describes its data phase by its own COUNT field, which carries only 8 bits
// unless the CDB is extended; so above 255 blocks the CDB is extended and the
// whole count is written there as well. A count of more than 16 bits, or a
// byte length that is no whole number of blocks, cannot be described and is
// refused (code 6, "Invalid buffer length") before anything is built.
constexpr uint32_t kMaxBlockCount = 0xFFFF;
constexpr unsigned short kInvalidBufferLength = 6;
constexpr unsigned short kInvalidArgument = 3;

// Takes 64 bits so that a caller can multiply before the check without wrapping. 1024 bytes give 2
// blocks, 700 bytes are refused, and the largest accepted length is 65535 * 512 = 33553920 bytes.
// Zero passes and gives 0 blocks.
uint32_t blockCountOf(uint64_t bytes) {
  if (bytes % kBlock != 0 || bytes / kBlock > kMaxBlockCount) throw qor_status_t(QOR_LIB_STATUS(kInvalidBufferLength));
  return uint32_t(bytes / kBlock);
}

// Builds the 28-bit form with the count split over two registers. For 291 blocks (0123h) and
// lbaAbove 0456h the LBA becomes 045601h, and a native Count holds 23h. Both blocks and lbaAbove
// must fit in 16 bits: a larger lbaAbove would reach LBA 27:24, which this form carries in the
// Device register.
void setWideBlockCommand(QorAtaCmd& cmd, uint8_t command, int ataProtocol, uint32_t blocks, uint16_t feature,
                         uint32_t lbaAbove) {
  cmd.setCommand(command, ataProtocol, blocks * kBlock, feature, uint64_t(lbaAbove) << 8 | (blocks >> 8), false, 0,
                 false);
  // Must follow setCommand, which writes Is48Bit as 0 for this form. On a native transport the
  // call does nothing, and the high byte in LBA 7:0 alone completes the count.
  if (blocks > 0xFF) cmd.setSatWideCount();
}

// Feature is the security protocol, LBA 23:8 the protocol-specific value.
constexpr uint32_t kTrustedTimeout = 3600;

void setTrusted(QorAtaCmd& cmd, uint8_t command, int ataProtocol, uint8_t protocol, uint32_t length,
                bool lengthInBytes, uint16_t protocolSpecific) {
  // The multiplication is done in 64 bits on purpose: 800000h blocks times 512 would wrap to 0 in
  // 32 bits and pass the check as an empty transfer.
  uint32_t blocks = blockCountOf(lengthInBytes ? uint64_t(length) : uint64_t(length) * kBlock);
  setWideBlockCommand(cmd, command, ataProtocol, blocks, protocol, protocolSpecific);
}

}  // namespace

QorAtaCmdIdentify::QorAtaCmdIdentify(osl_bus_type transport, uint32_t length) : QorAtaCmd(transport) {
  // length is in bytes and becomes Count by division, so 512 gives Count 1 and anything shorter
  // gives Count 0. The same holds for the other commands here that pass length straight through.
  setCommand(0xEC, QOR_ATA_PIO_IN, length, 0, 0, false, 0, false);
}

QorAtaCmdSmartReadData::QorAtaCmdSmartReadData(osl_bus_type transport, uint32_t length) : QorAtaCmd(transport) {
  setCommand(kSmart, QOR_ATA_PIO_IN, length, 0xD0, kSmartLba, false, 0, false);
}

QorAtaCmdSmartReadThreshold::QorAtaCmdSmartReadThreshold(osl_bus_type transport, uint32_t length)
    : QorAtaCmd(transport) {
  setCommand(kSmart, QOR_ATA_PIO_IN, length, 0xD1, kSmartLba, false, 0, false);
}

QorAtaCmdSmartReadStatus::QorAtaCmdSmartReadStatus(osl_bus_type transport) : QorAtaCmd(transport) {
  setCommand(kSmart, QOR_ATA_NON_DATA, 0, 0xDA, kSmartLba, false, 0, false);
  // Has to come after setCommand, which writes Ck_Cond from its own last argument (false here) and
  // would clear the bit again.
  setCheckCondition();
}

QorAtaCmdSmartReadLog::QorAtaCmdSmartReadLog(osl_bus_type transport, uint32_t length, uint8_t logAddress)
    : QorAtaCmd(transport) {
  // The low byte of kSmartLba is zero, which leaves LBA 7:0 free for the log address: log 06h
  // gives C24F06h, with the SMART signature intact above it.
  setCommand(kSmart, QOR_ATA_PIO_IN, length, 0xD5, kSmartLba | logAddress, false, 0, false);
}

QorAtaCmdSmartWriteLog::QorAtaCmdSmartWriteLog(osl_bus_type transport, uint32_t length, uint8_t logAddress,
                                               bool checkCondition)
    : QorAtaCmd(transport) {
  setCommand(kSmart, QOR_ATA_PIO_OUT, length, 0xD6, kSmartLba | logAddress, false, 0, false);
  if (checkCondition) setCheckCondition();
}

// Resolves the kind to a subcommand and delegates to the two-argument constructor. A captive short
// self-test (kind 1) gives 81h and therefore LBA C24F81h.
QorAtaCmdSmartExecOfflineImmd::QorAtaCmdSmartExecOfflineImmd(osl_bus_type transport, int kind, bool captive)
    : QorAtaCmdSmartExecOfflineImmd(transport, selfTestSubcommand(kind, captive)) {}

QorAtaCmdSmartExecOfflineImmd::QorAtaCmdSmartExecOfflineImmd(osl_bus_type transport, uint8_t subcommand)
    : QorAtaCmd(transport) {
  setCommand(kSmart, QOR_ATA_NON_DATA, 0, 0xD4, kSmartLba | subcommand, false, 0, false);
}

// enable_ is kept after the registers are built because getFailureNumber needs it to tell a failed
// enable (104) from a failed disable (105).
QorAtaCmdEnableDisableSmartOp::QorAtaCmdEnableDisableSmartOp(osl_bus_type transport, bool enable)
    : QorAtaCmd(transport), enable_(enable) {
  setCommand(kSmart, QOR_ATA_NON_DATA, 0, enable ? 0xD8 : 0xD9, kSmartLba, false, 0, false);
}

QorAtaCmdReadLogExt::QorAtaCmdReadLogExt(osl_bus_type transport, uint32_t length, uint8_t logAddress, uint16_t page,
                                         bool featureFlag, bool dma)
    : QorAtaCmd(transport) {
  // The page number is split, since its two bytes are not adjacent in the LBA: log 10h, page 0102h
  // gives LBA 100000210h. Opcode and protocol must change together, as 47h is the DMA command and
  // 2Fh the PIO one.
  setCommand(dma ? 0x47 : 0x2F, dma ? dmaProtocol(transport, true) : QOR_ATA_PIO_IN, length, featureFlag ? 1 : 0,
             makeLogLba(logAddress, uint8_t(page), uint8_t(page >> 8)), true, 0, false);
}

QorAtaCmdWriteLogExt::QorAtaCmdWriteLogExt(osl_bus_type transport, uint32_t length, bool checkCondition, bool dma)
    : QorAtaCmd(transport) {
  setCommand(dma ? 0x57 : 0x3F, dma ? dmaProtocol(transport, false) : QOR_ATA_PIO_OUT, length, 0,
             makeLogLba(0xE0, 0, 0), true, 0, false);
  if (checkCondition) setCheckCondition();
}

// A non-data command: the sense comes back in the returned LBA.
QorAtaCmdReqSenseData::QorAtaCmdReqSenseData(osl_bus_type transport) : QorAtaCmd(transport) {
  setCommand(0x0B, QOR_ATA_NON_DATA, 0, 0, 0, false, 0, false);
}

QorAtaCmdReadSecExt::QorAtaCmdReadSecExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba)
    : QorAtaCmd(transport) {
  setCommand(0x24, QOR_ATA_PIO_IN, transferLength(length, sectorSize), 0, lba, true, kDeviceLba, false);
  // Tells a SAT translator that Count is in logical sectors and not in 512-byte blocks. With
  // 4096-byte sectors Count 2 then means 8192 bytes; without the bit the translator would size the
  // data phase at 1024. The other commands that transfer data by LBA need it for the same reason.
  setCountInLogicalSectors();
}

QorAtaCmdReadDmaExt::QorAtaCmdReadDmaExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba)
    : QorAtaCmd(transport) {
  setCommand(0x25, dmaProtocol(transport, true), transferLength(length, sectorSize), 0, lba, true, kDeviceLba, false);
  setCountInLogicalSectors();
}

QorAtaCmdWriteSecExt::QorAtaCmdWriteSecExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba)
    : QorAtaCmd(transport) {
  setCommand(0x34, QOR_ATA_PIO_OUT, transferLength(length, sectorSize), 0, lba, true, kDeviceLba, false);
  setCountInLogicalSectors();
}

QorAtaCmdWriteDmaExt::QorAtaCmdWriteDmaExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize, uint64_t lba)
    : QorAtaCmd(transport) {
  setCommand(0x35, dmaProtocol(transport, false), transferLength(length, sectorSize), 0, lba, true, kDeviceLba, false);
  setCountInLogicalSectors();
}

QorAtaCmdReadVerifySecExt::QorAtaCmdReadVerifySecExt(osl_bus_type transport, uint32_t length, uint32_t sectorSize,
                                                     uint64_t lba)
    : QorAtaCmd(transport) {
  // Count still names the sectors to verify although the protocol moves no data. With no data
  // phase to size, the logical-sector bit of the read and write commands is not needed.
  setCommand(0x42, QOR_ATA_NON_DATA, transferLength(length, sectorSize), 0, lba, true, kDeviceLba, false);
}

// A non-data command: the sectors named are marked, nothing is transferred.
QorAtaCmdWriteUncorrectableExt::QorAtaCmdWriteUncorrectableExt(osl_bus_type transport, uint16_t count, uint64_t lba)
    : QorAtaCmd(transport) {
  // countLength only cancels the division in the framing: 3 sectors become 1536 and arrive in
  // Count as 3.
  setCommand(0x45, QOR_ATA_NON_DATA, countLength(count), 0x55, lba, true, kDeviceLba, false);
}

QorAtaCmdFlushCacheExt::QorAtaCmdFlushCacheExt(osl_bus_type transport) : QorAtaCmd(transport) {
  setCommand(0xEA, QOR_ATA_NON_DATA, 0, 0, 0, false, 0, false);
}

QorAtaCmdGetPowerMode::QorAtaCmdGetPowerMode(osl_bus_type transport) : QorAtaCmd(transport) {
  setCommand(0xE5, QOR_ATA_NON_DATA, 0, 0, 0, false, 0, false);
  setCheckCondition();
}

QorAtaCmdIdle::QorAtaCmdIdle(osl_bus_type transport, bool immediate) : QorAtaCmd(transport) {
  setCommand(immediate ? 0xE1 : 0xE3, QOR_ATA_NON_DATA, 0, 0, 0, false, 0, false);
}

QorAtaCmdStandby::QorAtaCmdStandby(osl_bus_type transport, bool immediate) : QorAtaCmd(transport) {
  setCommand(immediate ? 0xE0 : 0xE2, QOR_ATA_NON_DATA, 0, 0, 0, false, 0, false);
}

QorAtaCmdSleep::QorAtaCmdSleep(osl_bus_type transport) : QorAtaCmd(transport) {
  setCommand(0xE6, QOR_ATA_NON_DATA, 0, 0, 0, false, 0, false);
}

QorAtaCmdDevReset::QorAtaCmdDevReset(osl_bus_type transport) : QorAtaCmd(transport) {
  // Through a translator the protocol code itself asks for the reset, so the command register
  // stays 0. A native transport needs the real opcode 08h.
  if (qorAtaIsSatTransport(transport))
    setCommand(0x00, QOR_ATA_SOFT_RESET, 0, 0, 0, false, 0, false);
  else
    setCommand(0x08, QOR_ATA_NON_DATA, 0, 0, 0, false, 0, false);
}

QorAtaSatpResp::QorAtaSatpResp(osl_bus_type transport) : QorAtaCmd(transport) {
  // The protocol code alone makes the request; no ATA command goes to the drive, so the registers
  // stay 0.
  setCommand(0x00, QOR_ATA_RETURN_RESPONSE, 0, 0, 0, false, 0, false);
}

QorAtaCmdSetFeature::QorAtaCmdSetFeature(osl_bus_type transport, int featureNumber, bool enable)
    : QorAtaCmd(transport) {
  const QorAtaSetFeatureRow& row = setFeatureRow(featureNumber);
  // Some features switch by subcommand and others by Count. Disabling feature 7 sends subcommand
  // 55h with Count 0, while disabling feature 13 sends 63h, the same as enabling, with Count 2 in
  // place of 1.
  setCommand(0xEF, QOR_ATA_NON_DATA, countLength(enable ? row.enableCount : row.disableCount),
             enable ? row.enableSubcommand : row.disableSubcommand, 0, false, 0, false);
}

QorAtaCmdGetNmaxAddrExt::QorAtaCmdGetNmaxAddrExt(osl_bus_type transport) : QorAtaCmd(transport) {
  setCommand(0x78, QOR_ATA_NON_DATA, 0, 0x0000, 0, true, 0, false);
  setCheckCondition();
}

QorAtaCmdSetAmaxAddrExt::QorAtaCmdSetAmaxAddrExt(osl_bus_type transport, uint64_t maxLba) : QorAtaCmd(transport) {
  // Shares opcode 78h with GET NATIVE MAX ADDRESS EXT. Only Feature, 1 here and 0 there, separates
  // changing the drive's accessible range from querying it. maxLba is the last accessible address,
  // not a sector count.
  setCommand(0x78, QOR_ATA_NON_DATA, 0, 0x0001, maxLba, true, 0, false);
}

QorAtaCmdDcoIdentify::QorAtaCmdDcoIdentify(osl_bus_type transport, uint32_t length) : QorAtaCmd(transport) {
  // The three device configuration commands share opcode B1h and differ by Feature: C2h reads, C3h
  // sets and C0h restores. The protocol has to match the Feature chosen.
  setCommand(0xB1, QOR_ATA_PIO_IN, length, 0xC2, 0, false, 0, false);
}

QorAtaCmdDcoSetConf::QorAtaCmdDcoSetConf(osl_bus_type transport, uint32_t length) : QorAtaCmd(transport) {
  setCommand(0xB1, QOR_ATA_PIO_OUT, length, 0xC3, 0, false, 0, false);
}

QorAtaCmdDcoRestore::QorAtaCmdDcoRestore(osl_bus_type transport) : QorAtaCmd(transport) {
  setCommand(0xB1, QOR_ATA_NON_DATA, 0, 0xC0, 0, false, 0, false);
}

QorAtaCmdSecSetPassword::QorAtaCmdSecSetPassword(osl_bus_type transport, uint32_t length) : QorAtaCmd(transport) {
  // Only the length is described here; the caller supplies the data sector holding the password.
  // Unlock, erase and disable work the same way.
  setCommand(0xF1, QOR_ATA_PIO_OUT, length, 0, 0, false, 0, false);
}

QorAtaCmdSecUnlock::QorAtaCmdSecUnlock(osl_bus_type transport, uint32_t length) : QorAtaCmd(transport) {
  setCommand(0xF2, QOR_ATA_PIO_OUT, length, 0, 0, false, 0, false);
}

QorAtaCmdSecErasePrepare::QorAtaCmdSecErasePrepare(osl_bus_type transport) : QorAtaCmd(transport) {
  // The ATA standard requires this command immediately before SECURITY ERASE UNIT. Nothing here
  // enforces the order, so the caller must send the two in sequence.
  setCommand(0xF3, QOR_ATA_NON_DATA, 0, 0, 0, false, 0, false);
}

QorAtaCmdSecErase::QorAtaCmdSecErase(osl_bus_type transport, uint32_t length) : QorAtaCmd(transport) {
  setCommand(0xF4, QOR_ATA_PIO_OUT, length, 0, 0, false, 0, false);
  // 24 hours: the command completes only when the erase has finished, which can take many hours on
  // a large drive.
  timeout_ = 86400;
}

QorAtaCmdSecDisablePassword::QorAtaCmdSecDisablePassword(osl_bus_type transport, uint32_t length)
    : QorAtaCmd(transport) {
  setCommand(0xF6, QOR_ATA_PIO_OUT, length, 0, 0, false, 0, false);
}

QorAtaCmdSanitize::QorAtaCmdSanitize(osl_bus_type transport, uint16_t subcommand, uint16_t lbaHigh, uint32_t lbaLow)
    : QorAtaCmd(transport) {
  constexpr uint16_t kOverwriteExt = 0x0014;
  // Count is the number of overwrite passes, so it is 1 for OVERWRITE EXT and 0 for other
  // subcommands. lbaHigh is widened before the shift because shifting a 32-bit int by 32 is
  // undefined; 1234h and 56789ABCh combine to 123456789ABCh.
  setCommand(0xB4, QOR_ATA_NON_DATA, countLength(subcommand == kOverwriteExt ? 1 : 0), subcommand,
             uint64_t(lbaHigh) << 32 | lbaLow, true, 0, false);
}

QorAtaCmdSanitizeStat::QorAtaCmdSanitizeStat(osl_bus_type transport, bool clearFailure) : QorAtaCmd(transport) {
  // Shares opcode B4h with the sanitize operations; Feature 0 makes it a status query. Count 1
  // additionally asks the drive to clear a sanitize failure.
  setCommand(0xB4, QOR_ATA_NON_DATA, countLength(clearFailure ? 1 : 0), 0x0000, 0, true, 0, false);
  timeout_ = 86400;
  setCheckCondition();
}

QorAtaCmdTrustedSend::QorAtaCmdTrustedSend(osl_bus_type transport, uint8_t protocol, uint32_t length,
                                           bool lengthInBytes, uint16_t protocolSpecific)
    : QorAtaCmd(transport) {
  setTrusted(*this, 0x5E, QOR_ATA_PIO_OUT, protocol, length, lengthInBytes, protocolSpecific);
  timeout_ = kTrustedTimeout;
}

QorAtaCmdTrustedReceive::QorAtaCmdTrustedReceive(osl_bus_type transport, uint8_t protocol, uint32_t length,
                                                 bool lengthInBytes, uint16_t protocolSpecific)
    : QorAtaCmd(transport) {
  setTrusted(*this, 0x5C, QOR_ATA_PIO_IN, protocol, length, lengthInBytes, protocolSpecific);
  timeout_ = kTrustedTimeout;
}

QorAtaCmdDownloadMicrocode::QorAtaCmdDownloadMicrocode(osl_bus_type transport, uint32_t length, uint64_t offset,
                                                       bool deferred, bool dma, bool offsets)
    : QorAtaCmd(transport) {
  // deferred takes precedence: when it is set, offsets has no influence on the subcommand.
  uint8_t subcommand = deferred ? 0x0E : offsets ? 0x03 : 0x07;
  // The buffer offset counts blocks in LBA 23:8: an offset that is no whole
  // block or lies beyond 16 bits of blocks would land elsewhere.
  if (offset % kBlock != 0 || offset / kBlock > kMaxBlockCount) throw qor_status_t(QOR_LIB_STATUS(kInvalidArgument));
  // A chunk at byte offset 65536 starts at block 128, so LBA 23:8 holds 0080h and the LBA is 8000h
  // plus the high byte of the block count. blockCountOf runs while the arguments are evaluated, so
  // a bad length also throws before any register is written.
  setWideBlockCommand(*this, dma ? 0x93 : 0x92, dma ? dmaProtocol(transport, false) : QOR_ATA_PIO_OUT,
                      blockCountOf(length), subcommand, uint32_t(offset / kBlock));
  setCheckCondition();
}

QorAtaCmdMicrocodeActivate::QorAtaCmdMicrocodeActivate(osl_bus_type transport) : QorAtaCmd(transport) {
  // Starts microcode that was transferred earlier with the deferred subcommand 0Eh, so it carries
  // no data and no count.
  setCommand(0x92, QOR_ATA_NON_DATA, 0, 0x0F, 0, false, 0, false);
}

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
