// The three passes of the IO test engine: one transfer each of read, write
// (with read-back) and verify. What they do with a failed transfer is in
// cmdlib_lbaop_failures.cpp.
#include "cmdlib/cmdlib_lbaop.h"

#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

QorDexCmdReadIo::QorDexCmdReadIo(std::string deviceId, _QorIoType ioType, uint8_t threads, uint8_t pattern,
                                 uint64_t lba, uint64_t count, bool countIsPercent, uint16_t blocks,
                                 uint32_t duration, uint64_t cycles, bool verify, unsigned int nsid, bool takeLock,
                                 unsigned int timeout, uint8_t randomStart)
    : QorDexCmdLbaOp(std::move(deviceId), ioType, threads, pattern, lba, count, countIsPercent, blocks, duration,
                     cycles, verify, nsid, takeLock, timeout, randomStart) {}

qor_status_t QorDexCmdReadIo::performOperation(uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                                               QorBuffer&, _QorLbaOpStatistics& opStatistics,
                                               _QorLbaOpStatistics&, std::vector<uint64_t>& failedList,
                                               std::vector<uint64_t>& mismatchList) {
  ++opStatistics.cmdCount;
  opStatistics.lbaCount += blocks;
  const qor_status_t status = readAndCompare(lba, blocks, data, verify, opStatistics, failedList, mismatchList);
  noteSenseCode();
  return status;
}

QorDexCmdWriteIo::QorDexCmdWriteIo(std::string deviceId, _QorIoType ioType, uint8_t threads, uint8_t pattern,
                                   uint64_t lba, uint64_t count, bool countIsPercent, uint16_t blocks,
                                   uint32_t duration, uint64_t cycles, bool verify, unsigned int nsid, bool takeLock,
                                   unsigned int timeout)
    : QorDexCmdLbaOp(std::move(deviceId), ioType, threads, pattern, lba, count, countIsPercent, blocks, duration,
                     cycles, verify, nsid, takeLock, timeout, 0) {}

// The data buffer is filled with the pattern before every write: the
// read-back of the previous transfer left the drive's answer in it.
qor_status_t QorDexCmdWriteIo::performOperation(uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                                                QorBuffer&, _QorLbaOpStatistics& opStatistics,
                                                _QorLbaOpStatistics& verStatistics, std::vector<uint64_t>& failedList,
                                                std::vector<uint64_t>& mismatchList) {
  ++opStatistics.cmdCount;
  opStatistics.lbaCount += blocks;
  data.setByte(m_pattern);
  Settled written;
  qor_status_t status =
      settleTransfer(lba, blocks, kCmdWriteFailed, data,
                     [this](uint64_t at, QorBuffer& piece) { return m_device->writeLba(at, piece); }, opStatistics,
                     failedList, written);
  // Every block written is read back: the whole transfer when it was written
  // at once or when sent again, the blocks written one piece at a time in
  // its search otherwise. Once the run has ended nothing more is sent.
  if (isVerify() && !runEnded()) {
    forEachGoodRange(lba, blocks, written, [&](uint16_t from, uint16_t count) {
      if (runEnded()) return;
      ++verStatistics.cmdCount;
      verStatistics.lbaCount += count;
      qor_status_t readBack = 0;
      if (count == blocks) {
        readBack = readAndCompare(lba, blocks, data, verify, verStatistics, failedList, mismatchList);
      } else {
        QorBuffer part;
        readBack = part.resize(unsigned(count) * m_sectorSize);
        if (readBack == 0)
          readBack = readAndCompare(lba + from, count, part, verify, verStatistics, failedList, mismatchList);
      }
      if (status == 0) status = readBack;
    });
  }
  noteSenseCode();
  return status;
}

QorDexLbaVerify::QorDexLbaVerify(std::string deviceId, _QorIoType ioType, uint8_t threads, uint64_t lba,
                                 uint64_t count, bool countIsPercent, uint16_t blocks, uint32_t duration,
                                 uint64_t cycles, unsigned int nsid, bool takeLock, unsigned int timeout)
    : QorDexCmdLbaOp(std::move(deviceId), ioType, threads, 0x00, lba, count, countIsPercent, blocks, duration, cycles,
                     false, nsid, takeLock, timeout, 0) {}

qor_status_t QorDexLbaVerify::performOperation(uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer&,
                                               QorBuffer&, _QorLbaOpStatistics& opStatistics, _QorLbaOpStatistics&,
                                               std::vector<uint64_t>& failedList, std::vector<uint64_t>&) {
  ++opStatistics.cmdCount;
  opStatistics.lbaCount += blocks;
  Settled settled;
  const qor_status_t status =
      settleTransfer(lba, blocks, kCmdVerifyFailed, data,
                     [this](uint64_t at, QorBuffer& piece) { return m_device->verifyLba(at, piece); }, opStatistics,
                     failedList, settled);
  noteSenseCode();
  return status;
}

}  // namespace QordexCmdlib
