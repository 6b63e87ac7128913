// QorSataDev's vendor logs behind SCT: the command sequence log (action
// C210h) and the FIR dump (action C600h). The host writes a vendor command
// sector to log E0h and reads the answer through log E1h.
#include <algorithm>
#include <cstring>

#include "devlib/ata/qorlib_ata_sct.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "osl/osl_log.h"
#include "qordex_settings.h"

// Fetches two vendor logs over SCT by writing a request sector to the drive and reading the answer
// back through the data log. For the command sequence log, readCslHeader yields the length in
// 512-byte blocks, the caller sizes a buffer from it, and readCslData fills that buffer in chunks.
// Both go through sctExchange, which repeats a failed request and read as a pair. The FIR dump has
// its own support probe and a single-pass reader without retries. Each entry point checks that the
// drive supports SCT before sending a command, and the readers also watch for an abort request.
#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode;
using DezozuDevlibSataInternal::kQorAtaSctCommandSequence;
using DezozuDevlibSataInternal::kQorAtaSctDataLog;
using DezozuDevlibSataInternal::kQorAtaSctFirDump;
using DezozuDevlibSataInternal::kQorAtaSctStatusLog;
using DezozuDevlibSataInternal::QorAtaSctCmdSeqBuf;
using DezozuDevlibSataInternal::QorAtaSctCmdSeqLenRespBuf;
using DezozuDevlibSataInternal::QorAtaSctFirDumpCmdBuf;
using DezozuDevlibSataInternal::QorAtaSctStatus;

namespace {

constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kReadLogFailed = 100;
constexpr unsigned short kWriteLogFailed = 101;
constexpr unsigned short kAborted = 130;
constexpr unsigned short kInvalidBlockSize = 180;
constexpr unsigned short kOutOfBound = 7;

constexpr unsigned kBlock = 512;
constexpr unsigned kExchangeAttempts = 10;
// The command sequence log moves in whole 4 KiB units.
constexpr uint32_t kCslUnit = 8;
constexpr unsigned kCslHeaderLength = 16;
// Four characters, the blank included. The comparison covers exactly four bytes, leaving out the
// array's terminating zero.
constexpr char kCslTag[] = "CSL ";
constexpr uint16_t kLengthRequest = 1;
constexpr uint16_t kDataRequest = 2;
// Equal to kLengthRequest, but the function code is read together with the action code, so the two
// do not clash.
constexpr uint16_t kFirRequest = 1;
constexpr unsigned kFirDumpLength = 0x9800;
constexpr uint8_t kSenseAbortedCommand = 0x0B;

// Lengths of 8 and 16 blocks pass; 0 and 12 do not. Both CSL readers apply this test, so
// readCslData does not depend on the header having been read first.
bool validCslLength(uint32_t blocks) { return blocks != 0 && blocks % kCslUnit == 0; }

}  // namespace

// On USB the selected UDMA mode decides alone and the identify bits are not consulted. Elsewhere
// both log DMA bits must be set, and the three excluded buses use the PIO commands whatever the
// drive offers.
bool QorSataDev::vendorLogDma() const {
  if (busType == OSL_BUS_USB) return isUdmaModeSelected();
  return identifyValue("READ LOG DMA EXT equivalent to READ LOG EXT supported") != 0 &&
         identifyValue("READ and WRITE LOG DMA EXT commands supported") != 0 && busType != OSL_BUS_CSMI &&
         busType != OSL_BUS_BROADCOM && busType != OSL_BUS_PMC;
}

// Belongs on failure paths only, because it power-cycles before asking. False also covers a status
// log that could not be read, so callers then return the error they already had.
bool QorSataDev::sctActionRejected(uint16_t action) {
  // A drive may answer its SCT status only after a power cycle once an
  // action failed.
  powerCycle();
  QorAtaSctStatus status;
  return ataCmdSet.readLogExt(kQorAtaSctStatusLog, 0, false, status, timeout, quiet()) == 0 && status.rejected(action);
}

// Makes up to ten attempts and returns the status of the last. Request and read are repeated
// together, since the data log answers the request written just before it; a failed read therefore
// sends the command again.
qor_status_t QorSataDev::sctExchange(QorBuffer& command, QorBuffer& target, bool dma) {
  qor_status_t status = 0;
  for (unsigned attempt = 0; attempt < kExchangeAttempts; ++attempt) {
    status = dma ? ataCmdSet.writeLogDmaExt(command, timeout, quiet())
                 : ataCmdSet.writeLogExt(command, false, timeout, quiet());
    // The read runs only after an accepted write; otherwise the write's own error is what the
    // retry test sees.
    if (status == 0)
      status = dma ? ataCmdSet.readLogDmaExt(kQorAtaSctDataLog, 0, false, target, timeout, quiet())
                   : ataCmdSet.readLogExt(kQorAtaSctDataLog, 0, false, target, timeout, quiet());
    // A log command the drive failed is worth another try; anything else
    // (the transport, the request) is not.
    unsigned code = qor_status_code(status);
    if (status == 0 || (code != kReadLogFailed && code != kWriteLogFailed)) break;
  }
  return status;
}

// blocks is both input and output: an answer without the tag leaves the caller's value, which is
// then checked like a reported one. A caller that presets 0 thus gets kInvalidBlockSize instead of
// a stale length.
qor_status_t QorSataDev::readCslHeader(_QorVendorLogMode mode, QorLogBuffer& header, uint32_t& blocks) {
  qor_status_t result = guarded([&]() -> qor_status_t {
    if (mode != QOR_VENDOR_LOG_CSL || identifyValue("SCT command transport supported") == 0)
      return QOR_LIB_STATUS(kUnsupported);
    // This 0 does not mean success: the check after the guarded block turns it into kAborted.
    // readCslData relies on the same pairing.
    if (isAbortRequested()) return 0;
    QorAtaSctCmdSeqBuf request;
    request.setValue("Action Code", kQorAtaSctCommandSequence);
    request.setValue("Function Code", kLengthRequest);
    QorAtaSctCmdSeqLenRespBuf response;
    if (qor_status_t status = sctExchange(request, response, vendorLogDma())) {
      return sctActionRejected(kQorAtaSctCommandSequence) ? QOR_LIB_STATUS(kUnsupported) : status;
    }
    // Without the tag the answer is not a length: the caller's value stands.
    if (std::memcmp(response.getBuffer(), kCslTag, 4) == 0) blocks = uint32_t(response.value("Data Length"));
    if (!validCslLength(blocks)) return QOR_LIB_STATUS(kInvalidBlockSize);
    header.setEndianess(QOR_LITTLE_ENDIAN);
    header.setIdentification(kQorAtaSctDataLog, 0, "Command Sequence Log Header");
    return header.copyData(response, kCslHeaderLength, 0);
  });
  // An abort request outranks any other result, so even a complete header is reported as aborted.
  return isAbortRequested() ? QOR_LIB_STATUS(kAborted) : result;
}

// The arguments and buffer size are checked before the first request goes out. If a later chunk
// fails or an abort comes in, the chunks already read remain in data, so its contents count as
// complete only on status 0.
qor_status_t QorSataDev::readCslData(_QorVendorLogMode mode, QorLogBuffer& data, uint32_t blocks) {
  qor_status_t result = guarded([&]() -> qor_status_t {
    if (identifyValue("SCT command transport supported") == 0) return QOR_LIB_STATUS(kUnsupported);
    if (!validCslLength(blocks)) return QOR_LIB_STATUS(kInvalidBlockSize);
    if (mode != QOR_VENDOR_LOG_CSL) return QOR_LIB_STATUS(kUnsupported);
    if (isAbortRequested()) return 0;
    uint32_t perTransfer = 0;
    // The status is not looked at: perTransfer starts at 0, so if the call leaves it unset, the
    // next test refuses it.
    getPagesPerTransfer(false, perTransfer);
    if (perTransfer < kCslUnit) return QOR_LIB_STATUS(kInvalidBlockSize);
    // Rounds down to whole units: 255 blocks become 248. The test above guarantees at least one
    // unit remains, without which the loop would never advance.
    perTransfer -= perTransfer % kCslUnit;
    // The caller sizes the buffer; one too small would fail part-way, after
    // the drive has been asked for the first chunks.
    if (uint64_t(blocks) * kBlock > data.getLength()) return QOR_LIB_STATUS(kOutOfBound);
    data.setEndianess(QOR_LITTLE_ENDIAN);
    data.setIdentification(kQorAtaSctDataLog, 0, "Command Sequence Log Data");
    bool dma = vendorLogDma();
    QorAtaSctCmdSeqBuf request;
    request.setValue("Action Code", kQorAtaSctCommandSequence);
    request.setValue("Function Code", kDataRequest);
    // With 600 blocks and 248 per transfer the chunks are 248, 248 and 104. Each is a multiple of
    // 8, since both the total and the transfer size are. An abort takes effect between chunks, not
    // within one.
    for (uint32_t offset = 0; offset < blocks && !isAbortRequested();) {
      uint32_t count = std::min(perTransfer, blocks - offset);
      osl_log_print(6, "Info: Reading %u bytes from offset %u out of total size(in bytes) %u\n", count * kBlock, offset,
                    blocks * kBlock);
      request.setValue("Start Address", offset);
      request.setValue("Block Count", count);
      // Start Address and Block Count are in blocks, the window into data in bytes: offset 248
      // begins at byte 126976.
      QorSubBuffer chunk(data, offset * kBlock, count * kBlock);
      if (qor_status_t status = sctExchange(request, chunk, dma)) return status;
      offset += count;
    }
    return 0;
  });
  return isAbortRequested() ? QOR_LIB_STATUS(kAborted) : result;
}

// Probes by sending a request without reading an answer. supported becomes true only if the drive
// accepts it; kUnsupported means a definite no, while any other error leaves the question open.
qor_status_t QorSataDev::isFirDumpCommandSupported(bool& supported) {
  supported = false;
  return guarded([&]() -> qor_status_t {
    if (identifyValue("SCT command transport supported") == 0) return QOR_LIB_STATUS(kUnsupported);
    QorAtaSctFirDumpCmdBuf request;
    request.setValue("Action Code", kQorAtaSctFirDump);
    request.setValue("Function Code", kFirRequest);
    request.setValue("Keyword", QORDEX_FIR_KEYWORD);
    qor_status_t status = ataCmdSet.writeLogExt(request, false, timeout, quiet());
    if (status == 0) {
      supported = true;
      return 0;
    }
    // A drive without the action aborts it; a translator says so with
    // ABORTED COMMAND.
    _osl_cmd_sense_code sense{};
    // Reads the sense data left by the failed write, so no other command may come between the two.
    if (qorScsiSenseCode(senseBuffer, sense) && sense.key == kSenseAbortedCommand) return QOR_LIB_STATUS(kUnsupported);
    return status;
  });
}

qor_status_t QorSataDev::readFirLog(uint32_t cylinder, uint32_t head, uint32_t sector, int32_t offset,
                                    QorBuffer& data) {
  return guarded([&]() -> qor_status_t {
    QorAtaSctFirDumpCmdBuf request;
    request.setValue("Action Code", kQorAtaSctFirDump);
    request.setValue("Function Code", kFirRequest);
    request.setValue("Keyword", QORDEX_FIR_KEYWORD);
    request.setValue("Cylinder", cylinder);
    request.setValue("Head", head);
    request.setValue("Sector", sector);
    // A negative offset travels as 16-bit two's complement, so -2 is sent as FFFEh. Values from
    // -32768 to 32767 survive the cast.
    request.setValue("Offset", uint16_t(offset));
    if (identifyValue("SCT command transport supported") == 0) return QOR_LIB_STATUS(kUnsupported);
    if (isAbortRequested()) return QOR_LIB_STATUS(kAborted);
    // Takes a one-block read between the request and the dump. Its bytes are not examined, but a
    // failure there ends the call before data is resized.
    QorBuffer scratch(kBlock, QOR_LITTLE_ENDIAN);
    if (vendorLogDma()) {
      if (qor_status_t status = ataCmdSet.writeLogDmaExt(request, timeout, quiet())) return status;
      if (qor_status_t status = ataCmdSet.readLogDmaExt(kQorAtaSctStatusLog, 0, false, scratch, timeout, quiet()))
        return status;
      // 9800h is 38912 bytes, or 76 blocks. data is resized only after the request and the
      // one-block read succeed, so an earlier failure leaves the caller's buffer as it was.
      if (qor_status_t status = data.resize(kFirDumpLength)) return status;
      return ataCmdSet.readLogDmaExt(kQorAtaSctDataLog, 0, false, data, timeout, quiet());
    }
    if (qor_status_t status = ataCmdSet.writeLogExt(request, false, timeout, quiet())) return status;
    if (qor_status_t status = ataCmdSet.readLogExt(kQorAtaSctDataLog, 0, false, scratch, timeout, quiet()))
      return status;
    if (qor_status_t status = data.resize(kFirDumpLength)) return status;
    return ataCmdSet.readLogExt(kQorAtaSctDataLog, 0, false, data, timeout, quiet());
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
