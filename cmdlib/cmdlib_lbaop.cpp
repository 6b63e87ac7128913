// The IO test engine's settings: the checks of construction (range,
// transfer length, workers, duration, pattern), the buffer routine the
// drive tests share, the data comparison and the simple accessors.
#include <algorithm>
#include <iterator>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_lbaop.h"
#include "devlib/qorlib_drive_events.h"

#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

namespace {

constexpr unsigned short kDataMismatch = 133;      // "Data mismatch detected for LBA"
constexpr uint32_t kMaxDuration = 31536000;        // one year in seconds
constexpr uint16_t kMaxGivenBlocks = 2048;
constexpr uint32_t kLargeSector = 4096;
constexpr uint16_t kLargeSectorBlocks = 512;
constexpr uint8_t kPatterns[] = {0x00, 0x0F, 0x5A, 0xA5, 0xF0, 0xFF};

}  // namespace

QorDexCmdLbaOp::QorDexCmdLbaOp(std::string deviceId, _QorIoType ioType, uint8_t threads, uint8_t pattern,
                               uint64_t lba, uint64_t count, bool countIsPercent, uint16_t blocks,
                               uint32_t duration, uint64_t cycles, bool verify, unsigned int nsid, bool takeLock,
                               unsigned int timeout, uint8_t randomStart)
    : QorDexCmd(std::move(deviceId), timeout, nsid, takeLock, false),
      m_ioType(ioType),
      m_verify(verify),
      m_randomStart(randomStart) {
  if (threads < 1 || threads > kMaxWorkers) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "threads");
  m_workerCount = threads;
  setLbaRange(lba, count, countIsPercent, blocks);
  if (duration > kMaxDuration) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "duration");
  if (std::find(std::begin(kPatterns), std::end(kPatterns), pattern) == std::end(kPatterns))
    raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "pattern");
  m_pattern = pattern;
  m_cycles = cycles;
  m_duration = cycles != 0 ? 0 : duration;
  m_pending = m_ioType == QOR_IO_SEQUENTIAL ? cycles * m_lbaCount : cycles;
}

QorDexCmdLbaOp::~QorDexCmdLbaOp() = default;

void QorDexCmdLbaOp::setLbaRange(uint64_t lba, uint64_t count, bool countIsPercent, uint16_t blocks) {
  // A drive that did not report its capacity when it was opened (one that
  // is formatting refuses READ CAPACITY as not ready) gives no range to
  // check against: it is asked again, and its refusal is the answer rather
  // than an LBA beyond a capacity of 0.
  if (m_diskCapacity == 0) {
    // The same question as the open's, and the program's own as well.
    DezozuDevlib::QorOwnProbe probe;
    uint64_t reported = 0;
    uint32_t sectorSize = 0;
    if (qor_status_t status = m_device->getCapacity(reported, sectorSize, false)) raiseException(status, "");
    m_diskCapacity = reported;
    if (sectorSize != 0) m_sectorSize = sectorSize;
  }
  const uint64_t capacity = m_diskCapacity;
  if (lba >= capacity) raiseException(QOR_LIB_STATUS(kCmdLbaBeyondCapacity), "lba");
  // A percentage is taken first: 0% is a range of no block, not the rest of
  // the medium that a plain count of 0 means.
  if (countIsPercent) {
    if (count > 100) raiseException(QOR_LIB_STATUS(kCmdLbaBeyondCapacity), "count");
    count = percentBlocks(count, capacity);
    if (count == 0) raiseException(QOR_LIB_STATUS(kCmdLbaRangeTooSmall), "count");
  } else if (count == 0) {
    count = capacity - lba;
  }
  if (count > capacity - lba) raiseException(QOR_LIB_STATUS(kCmdLbaBeyondCapacity), "lba + count");
  m_startLba = lba;
  m_lbaCount = count;

  if (qor_status_t status = m_device->getMaxTransferLen(m_maxTransferBytes)) raiseException(status, "");
  const uint32_t sectorSize = m_sectorSize != 0 ? m_sectorSize : kCmdDefaultSectorSize;
  // The transfer length is a 16-bit block count and never 0: a drive
  // maximum beyond it is cut to the largest count, one below a sector
  // raised to one block.
  uint64_t most = std::clamp<uint64_t>(m_maxTransferBytes / sectorSize, 1, UINT16_MAX);
  if (blocks != 0 && most > blocks) {
    if (blocks > kMaxGivenBlocks) raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "blksize");
    m_blocks = uint16_t(std::min<uint64_t>(blocks, count));
  } else {
    m_blocks = uint16_t(most);
  }
  if (m_sectorSize == kLargeSector) m_blocks = kLargeSectorBlocks;
}

uint64_t QorDexCmdLbaOp::percentBlocks(uint64_t percent, uint64_t capacity) {
  // The product is taken in 128 bits: a capacity above 2^57 blocks must not
  // wrap it.
  return uint64_t((unsigned __int128)percent * capacity / 100);
}

qor_status_t QorDexCmdLbaOp::isIoTestSupported() {
  return m_device->isIoSupported() ? 0 : QOR_LIB_STATUS(kCmdUnsupportedFeature);
}

void QorDexCmdLbaOp::regProgressNotifier(QorIoProgressCallback callback, void* user) {
  m_callback = callback;
  m_user = user;
}

void QorDexCmdLbaOp::unregProgressNotifier() {
  m_callback = nullptr;
  m_user = nullptr;
}

void QorDexCmdLbaOp::setErrThreshold(uint64_t threshold, bool maskErrorLogs, bool terminate) {
  m_errThreshold = threshold;
  m_maskErrorLogs = threshold != 0 && maskErrorLogs;
  m_terminate = threshold != 0 && terminate;
}

_QorLbaOpStatistics QorDexCmdLbaOp::getOpStatistics() const {
  _QorLbaOpStatistics sum;
  std::lock_guard<std::mutex> guard(m_statsMutex);
  for (const Worker& worker : m_workers) sum += worker.opStats;
  return sum;
}

_QorLbaOpStatistics QorDexCmdLbaOp::getVerStatistics() const {
  std::lock_guard<std::mutex> guard(m_statsMutex);
  return m_verTotals;
}

qor_status_t QorDexCmdLbaOp::setIoBuf(uint16_t blocks, uint32_t sectorSize, uint32_t extraPerBlock, bool, bool,
                                      QorBuffer* data, QorBuffer* extra, QorBuffer* verify, uint8_t pattern) {
  if (data == nullptr || (extraPerBlock != 0 && extra == nullptr)) return QOR_LIB_STATUS(kCmdInvalidValue);
  const unsigned length = unsigned(blocks) * sectorSize;
  if (qor_status_t status = data->resize(length)) return status;
  if (extraPerBlock != 0) {
    if (qor_status_t status = extra->resize(unsigned(blocks) * extraPerBlock)) return status;
    extra->resetZero();
  }
  if (verify != nullptr) {
    if (qor_status_t status = verify->resize(length)) return status;
    verify->setByte(pattern);
  }
  data->setByte(pattern);
  return 0;
}

qor_status_t QorDexCmdLbaOp::setIoBuf(uint16_t blocks, QorBuffer& data, QorBuffer& metadata, QorBuffer& verify) {
  return setIoBuf(blocks, m_sectorSize, 0, false, false, &data, &metadata, m_verify ? &verify : nullptr, m_pattern);
}

qor_status_t QorDexCmdLbaOp::compareData(uint64_t lba, uint16_t from, uint16_t count, const QorBuffer& data,
                                         const QorBuffer& expected, std::vector<uint64_t>& mismatchList) {
  const unsigned block = m_sectorSize;
  const unsigned offset = unsigned(from) * block;
  const unsigned length = unsigned(count) * block;
  if (data.compare(expected, offset, length)) return 0;
  for (unsigned i = from; i < unsigned(from) + count; ++i) {
    if (data.compare(expected, i * block, block)) continue;
    if (m_keeping.mismatchListed >= kMaxListedLbas) {
      m_keeping.outcome.mismatchListCut = true;
      break;
    }
    mismatchList.push_back(lba + i);
    ++m_keeping.mismatchListed;
  }
  return QOR_LIB_STATUS(kDataMismatch);
}

qor_status_t QorDexCmdLbaOp::readAndCompare(uint64_t lba, uint16_t blocks, QorBuffer& data, const QorBuffer& expected,
                                            _QorLbaOpStatistics& stats, std::vector<uint64_t>& failedList,
                                            std::vector<uint64_t>& mismatchList) {
  // Zeros keep a short transfer from passing the comparison on what the
  // previous one left; without the comparison nobody looks at the data, and
  // the fill would cost a pass over the buffer per transfer.
  if (isVerify()) data.resetZero();
  Settled settled;
  qor_status_t status =
      settleTransfer(lba, blocks, kCmdReadFailed, data,
                     [this](uint64_t at, QorBuffer& piece) { return m_device->readLba(at, piece); }, stats,
                     failedList, settled);
  if (!isVerify()) return status;
  // Every block read, at once or piece by piece in a search, is compared.
  forEachGoodRange(lba, blocks, settled, [&](uint16_t from, uint16_t count) {
    const qor_status_t compared = compareData(lba, from, count, data, expected, mismatchList);
    if (status == 0) status = compared;
  });
  return status;
}

void QorDexCmdLbaOp::noteSenseCode() { m_device->getCmdSenseCode(m_senseCode); }

}  // namespace QordexCmdlib
