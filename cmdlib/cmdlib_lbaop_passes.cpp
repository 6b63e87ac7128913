// The three passes of the IO test engine: one transfer each of read, write
// (with read-back) and verify, and the handling of a failed transfer they
// share.
#include <algorithm>
#include <optional>

#include "cmdlib/cmdlib_lbaop.h"

#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

// A failed transfer is searched for the blocks that fail, so that each one
// is listed by its own LBA. What a drive names in its completion (sense
// INFORMATION, the returned LBA registers) is only a hint: some name the
// first block that failed, some the first block of the command wherever the
// bad one lies, some nothing. A named block inside the piece is tried alone,
// and the pieces on both sides of it are tried again; once a named block
// reads fine alone, the drive's names are not used again for this transfer.
// A piece without a usable name is tried again a physical sector at a time
// and a failing physical sector a block at a time. Only a block that fails
// on its own is listed; each counts as one failed command of one block. A
// transfer that failed although no block of it fails again counts as one
// failure of all its blocks at its first LBA. Retries go out on zero-filled
// buffers (the write pass writes zeros).
template <class Command>
qor_status_t QorDexCmdLbaOp::recordFailure(qor_status_t status, uint64_t lba, uint16_t blocks,
                                           _QorLbaOpStatistics& stats, std::vector<uint64_t>& failedList,
                                           Command command) {
  // Read before any other command replaces the failed one's completion.
  const std::optional<uint64_t> named = namedBlock();
  uint8_t perPhysical = 0;
  if (m_device->getLogicalPerPhysical(perPhysical) != 0 || perPhysical == 0) perPhysical = 1;
  QorBuffer piece;
  std::vector<uint64_t> found;
  // The retry buffer is sized once for the whole transfer; shrinking it for
  // a smaller piece never fails.
  if (piece.resize(unsigned(blocks) * m_sectorSize) == 0) {
    auto retry = [&](uint64_t at, uint64_t count) {
      piece.resize(unsigned(count) * m_sectorSize);
      piece.resetZero();
      return command(at, piece);
    };
    findFailingBlocks(lba, lba + blocks, named, perPhysical, retry, found);
  }
  if (found.empty()) {
    ++stats.cmdFailCount;
    stats.lbaFailCount += blocks;
    failedList.push_back(lba);
    return status;
  }
  stats.cmdFailCount += found.size();
  stats.lbaFailCount += found.size();
  failedList.insert(failedList.end(), found.begin(), found.end());
  return status;
}

std::optional<uint64_t> QorDexCmdLbaOp::namedBlock() const {
  uint64_t lba = 0;
  if (!m_device->getCmdErrorLba(lba)) return std::nullopt;
  return lba;
}

template <class Retry>
void QorDexCmdLbaOp::findFailingBlocks(uint64_t at, uint64_t end, std::optional<uint64_t> named,
                                       uint32_t perPhysical, Retry& retry, std::vector<uint64_t>& found) {
  struct Piece {
    uint64_t at;
    uint64_t end;
    std::optional<uint64_t> named;  // what the piece's own failure named
  };
  // Pieces known to fail, the lowest last, so that blocks are found in
  // ascending order without recursion however many there are.
  std::vector<Piece> failing{{at, end, named}};
  bool namesHold = true;
  std::vector<Piece> parts;
  while (!failing.empty()) {
    const Piece piece = failing.back();
    failing.pop_back();
    if (piece.end - piece.at == 1) {
      found.push_back(piece.at);
      continue;
    }
    parts.clear();
    const bool useName = namesHold && piece.named && *piece.named >= piece.at && *piece.named < piece.end;
    if (useName) {
      const uint64_t block = *piece.named;
      if (block > piece.at) parts.push_back({piece.at, block, {}});
      parts.push_back({block, block + 1, {}});
      if (block + 1 < piece.end) parts.push_back({block + 1, piece.end, {}});
    } else {
      // Pieces end on multiples of their length, so a physical-sector piece
      // is one whole physical sector.
      const uint64_t length = piece.end - piece.at > perPhysical ? perPhysical : 1;
      for (uint64_t first = piece.at; first < piece.end;) {
        const uint64_t last = std::min(piece.end, (first / length + 1) * length);
        parts.push_back({first, last, {}});
        first = last;
      }
    }
    const size_t before = failing.size();
    for (Piece& part : parts) {
      if (retry(part.at, part.end - part.at) == 0) {
        if (useName && part.at == *piece.named) namesHold = false;
        continue;
      }
      part.named = namedBlock();
      failing.push_back(part);
    }
    std::reverse(failing.begin() + std::ptrdiff_t(before), failing.end());
  }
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
  // Zeros keep a short transfer from passing the comparison on what the
  // previous one left; without the comparison nobody looks at the data, and
  // the fill would cost a pass over the buffer per transfer.
  if (isVerify()) data.resetZero();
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
