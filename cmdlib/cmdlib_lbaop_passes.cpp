// The three passes of the IO test engine: one transfer each of read, write
// (with read-back) and verify, and the handling of a failed transfer they
// share.
#include "cmdlib/cmdlib_lbaop.h"

#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

// A failed transfer that spans more than one physical sector is retried
// one physical sector at a time, so that the failing sectors are the ones
// listed; a transfer of one physical sector or less fails whole.
template <class Command>
qor_status_t QorDexCmdLbaOp::recordFailure(qor_status_t status, uint64_t lba, uint16_t blocks,
                                           _QorLbaOpStatistics& stats, std::vector<uint64_t>& failedList,
                                           Command command) {
  uint8_t perPhysical = 0;
  QorBuffer piece;
  const bool retry = m_device->getLogicalPerPhysical(perPhysical) == 0 && perPhysical != 0 && blocks > perPhysical &&
                     setIoBuf(perPhysical, m_sectorSize, 0, false, false, &piece, nullptr, nullptr, 0) == 0;
  if (!retry) {
    ++stats.cmdFailCount;
    stats.lbaFailCount += blocks;
    failedList.push_back(lba);
    return status;
  }
  // The transfer is tried again a physical sector at a time, its tail (a
  // transfer that ends at a capacity not a multiple of the physical
  // sector) in a piece of its own, so that every failing block is listed.
  const uint64_t failedBefore = stats.cmdFailCount;
  for (uint32_t done = 0; done < blocks;) {
    const uint64_t at = lba + done;
    const uint32_t left = uint32_t(blocks) - done;
    if (left < perPhysical &&
        setIoBuf(uint16_t(left), m_sectorSize, 0, false, false, &piece, nullptr, nullptr, 0) != 0)
      break;
    const uint32_t size = left < perPhysical ? left : perPhysical;
    piece.resetZero();
    if (command(at, piece) != 0) {
      ++stats.cmdFailCount;
      stats.lbaFailCount += size;
      failedList.push_back(at);
    }
    done += size;
  }
  // A transfer that failed although none of its pieces did still counts,
  // as one failure at its first block.
  if (stats.cmdFailCount == failedBefore) {
    ++stats.cmdFailCount;
    stats.lbaFailCount += blocks;
    failedList.push_back(lba);
  }
  return status;
}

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
  data.resetZero();
  qor_status_t status = m_device->readLba(lba, data);
  if (status != 0)
    status = recordFailure(status, lba, blocks, opStatistics, failedList,
                           [this](uint64_t at, QorBuffer& piece) { return m_device->readLba(at, piece); });
  else if (isVerify())
    status = compareData(lba, blocks, data, verify, mismatchList);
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
  qor_status_t status = m_device->writeLba(lba, data);
  if (status != 0) {
    status = recordFailure(status, lba, blocks, opStatistics, failedList,
                           [this](uint64_t at, QorBuffer& zeros) { return m_device->writeLba(at, zeros); });
  } else if (isVerify()) {
    ++verStatistics.cmdCount;
    verStatistics.lbaCount += blocks;
    data.resetZero();
    status = m_device->readLba(lba, data);
    if (status != 0)
      status = recordFailure(status, lba, blocks, verStatistics, failedList,
                             [this](uint64_t at, QorBuffer& piece) { return m_device->readLba(at, piece); });
    else
      status = compareData(lba, blocks, data, verify, mismatchList);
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
  qor_status_t status = m_device->verifyLba(lba, data);
  if (status != 0)
    status = recordFailure(status, lba, blocks, opStatistics, failedList,
                           [this](uint64_t at, QorBuffer& piece) { return m_device->verifyLba(at, piece); });
  noteSenseCode();
  return status;
}

}  // namespace QordexCmdlib
