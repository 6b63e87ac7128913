// The IO test engine: read, write or verify traffic over a range of logical
// blocks of one drive, from one to ten worker threads, sequentially or at
// random, with an optional data comparison. A run ends after a number of
// passes (cycles), of transfers or of seconds; it counts commands and blocks,
// lists failing and mismatching LBAs, can quieten its own logging or stop at
// tolerance thresholds, reports progress from a notifier thread and can be
// aborted from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_gencmd.h"
#include "devlib/qorlib_buffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

using DezozuDevlib::QorBuffer;
using DezozuDevlib::QOR_LITTLE_ENDIAN;

// 0 selects the sequential pattern; any other value the random one.
enum _QorIoType : uint32_t {
  QOR_IO_SEQUENTIAL = 0,
  QOR_IO_RANDOM = 1,
};

// The counters of a run, in this order.
struct _QorLbaOpStatistics {
  uint64_t cmdCount = 0;      // transfers issued (retries not counted)
  uint64_t lbaCount = 0;      // blocks covered by them
  uint64_t cmdFailCount = 0;  // failed transfers and failed physical-sector retries
  uint64_t lbaFailCount = 0;  // blocks of those failures
};

inline _QorLbaOpStatistics& operator+=(_QorLbaOpStatistics& sum, const _QorLbaOpStatistics& more) {
  sum.cmdCount += more.cmdCount;
  sum.lbaCount += more.lbaCount;
  sum.cmdFailCount += more.cmdFailCount;
  sum.lbaFailCount += more.lbaFailCount;
  return sum;
}

typedef void (*QorIoProgressCallback)(_QorIoType type, uint64_t remaining, void* user);

class QorDexCmdLbaOp : public QorDexCmd {
 public:
  static constexpr unsigned kMaxWorkers = 10;

  ~QorDexCmdLbaOp() override;

  qor_status_t execute() override;
  // Stops every worker before its next transfer; the run returns 130.
  _QorCmdAbortType abort(_QorCmdAbortType (*callback)()) override;

  // 0 when the drive and its transport carry block IO, else code 83.
  qor_status_t isIoTestSupported();
  void regProgressNotifier(QorIoProgressCallback callback, void* user);
  void unregProgressNotifier();
  void setInfoLogCount(uint64_t count) { m_infoLogCount = count; }
  void setErrThreshold(uint64_t threshold, bool maskErrorLogs, bool terminate);

  // The workers' operation counters of the latest run (usable during it): a
  // consistent snapshot, counting whole transfers only.
  _QorLbaOpStatistics getOpStatistics() const;
  _QorLbaOpStatistics getVerStatistics() const;
  std::vector<uint64_t>::const_iterator failedLbaBegin() const { return m_failedLbas.begin(); }
  std::vector<uint64_t>::const_iterator failedLbaEnd() const { return m_failedLbas.end(); }
  uint64_t failedLbaCount() const { return m_failedLbas.size(); }
  std::vector<uint64_t>::const_iterator mismatchLbaBegin() const { return m_mismatchLbas.begin(); }
  std::vector<uint64_t>::const_iterator mismatchLbaEnd() const { return m_mismatchLbas.end(); }
  uint64_t mismatchLbaCount() const { return m_mismatchLbas.size(); }
  uint64_t getPending() const { return m_pending.load(); }
  // The drive's maximum transfer length in bytes.
  uint32_t getTransferSize() const { return m_maxTransferBytes; }
  uint64_t getIoLbaCount() const { return m_lbaCount; }
  bool isVerify() const { return m_verify; }
  _QorIoType getTestType() const { return m_ioType; }

  // Sizes data (and verify, when given) to blocks × sectorSize bytes filled
  // with pattern, and extra to blocks × extraPerBlock zero bytes. Code 35
  // for a null data buffer or extra bytes without an extra buffer. The two
  // flags are not used.
  static qor_status_t setIoBuf(uint16_t blocks, uint32_t sectorSize, uint32_t extraPerBlock, bool interleave,
                               bool flag, QorBuffer* data, QorBuffer* extra, QorBuffer* verify, uint8_t pattern);

 protected:
  // Validates the settings (first refusal thrown with its name as context).
  QorDexCmdLbaOp(std::string deviceId, _QorIoType ioType, uint8_t threads, uint8_t pattern, uint64_t lba,
                 uint64_t count, bool countIsPercent, uint16_t blocks, uint32_t duration, uint64_t cycles,
                 bool verify, unsigned int nsid, bool takeLock, unsigned int timeout, uint8_t randomStart);

  // One transfer of the pass: the main command, the failure retries and
  // the comparison; returns the transfer's status.
  virtual qor_status_t performOperation(uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                                        QorBuffer& metadata, _QorLbaOpStatistics& opStatistics,
                                        _QorLbaOpStatistics& verStatistics, std::vector<uint64_t>& failedList,
                                        std::vector<uint64_t>& mismatchList) = 0;

  // Helpers of the passes.
  // Buffers for blocks of this drive with this run's pattern; the verify
  // buffer only with the verify flag.
  qor_status_t setIoBuf(uint16_t blocks, QorBuffer& data, QorBuffer& metadata, QorBuffer& verify);
  // After a failed command over [lba, lba + blocks): finds the blocks that
  // fail with command (sent again on zero-filled buffers), counting them
  // into stats and listing them. Returns status.
  template <class Command>
  qor_status_t recordFailure(qor_status_t status, uint64_t lba, uint16_t blocks, _QorLbaOpStatistics& stats,
                             std::vector<uint64_t>& failedList, Command command);
  // The failing blocks of [at, end), which has just failed naming named,
  // in ascending order: by retry(first, count) of the pieces around the
  // blocks the drive names, or of smaller pieces.
  template <class Retry>
  void findFailingBlocks(uint64_t at, uint64_t end, std::optional<uint64_t> named, uint32_t perPhysical,
                         Retry& retry, std::vector<uint64_t>& found);
  // The block the drive named in its last completion, if any.
  std::optional<uint64_t> namedBlock() const;
  // 0 when data equals expected; else code 133, listing every differing
  // logical block (and every block outside either buffer).
  qor_status_t compareData(uint64_t lba, uint16_t blocks, const QorBuffer& data, const QorBuffer& expected,
                           std::vector<uint64_t>& mismatchList) const;
  void noteSenseCode();
  // Checks and stores the range and the transfer length (refusals thrown).
  void setLbaRange(uint64_t lba, uint64_t count, bool countIsPercent, uint16_t blocks);

  uint8_t m_pattern = 0;
  uint16_t m_blocks = 0;  // transfer length in blocks
  uint8_t m_workerCount = 1;

 private:
  struct RunState;
  struct Worker {
    QorDexCmdLbaOp* owner = nullptr;
    RunState* run = nullptr;
    uint8_t number = 0;
    qor_status_t firstError = 0;
    _QorLbaOpStatistics opStats;
    _QorLbaOpStatistics verStats;
    std::vector<uint64_t> failed;
    std::vector<uint64_t> mismatched;
    uint64_t windowStart = 0;  // sequential: the pass's window; random: the slice
    uint64_t windowLength = 0;
  };

  qor_status_t runIoThreads();
  void initSequentialThreadData(RunState& run);
  void initRandomThreadData(RunState& run);
  // start + (a 64-bit draw of the random source mod range).
  static qor_status_t getNextRandomLba(uint64_t start, uint64_t range, uint64_t& lba);
  void sequentialIo(Worker& worker);
  void randomIo(Worker& worker);
  void notify(RunState& run);
  qor_status_t transfer(Worker& worker, uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                        QorBuffer& metadata);
  void afterTransfer(Worker& worker, qor_status_t status);
  void checkInfoThreshold(RunState& run);
  void checkErrThreshold(RunState& run);
  static uint32_t workerThread(void* argument);
  static uint32_t notifierThread(void* argument);

  _QorIoType m_ioType;
  bool m_verify;
  uint64_t m_startLba = 0;
  uint64_t m_lbaCount = 0;
  uint32_t m_maxTransferBytes = 0;
  uint32_t m_duration = 0;
  uint64_t m_cycles = 0;
  uint8_t m_randomStart = 0;
  uint64_t m_infoLogCount = 0;
  uint64_t m_errThreshold = 0;
  bool m_maskErrorLogs = false;
  bool m_terminate = false;
  QorIoProgressCallback m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<uint64_t> m_pending{0};
  std::vector<uint64_t> m_failedLbas;
  std::vector<uint64_t> m_mismatchLbas;
  _QorLbaOpStatistics m_opTotals;
  _QorLbaOpStatistics m_verTotals;
  Worker m_workers[kMaxWorkers];

  std::mutex m_deviceMutex;    // one drive command at a time
  // Guards the workers' statistics, which the workers add to after each
  // transfer and getOpStatistics reads from any thread, and the totals.
  mutable std::mutex m_statsMutex;
  std::mutex m_runGuard;       // guards m_run against abort
  RunState* m_run = nullptr;   // the run in progress, if any
};

// A read pass; with verify the data read is compared with the pattern.
class QorDexCmdReadIo : public QorDexCmdLbaOp {
 public:
  QorDexCmdReadIo(std::string deviceId, _QorIoType ioType, uint8_t threads, uint8_t pattern, uint64_t lba,
                  uint64_t count, bool countIsPercent, uint16_t blocks, uint32_t duration, uint64_t cycles,
                  bool verify, unsigned int nsid, bool takeLock, unsigned int timeout, uint8_t randomStart);

 protected:
  qor_status_t performOperation(uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                                QorBuffer& metadata, _QorLbaOpStatistics& opStatistics,
                                _QorLbaOpStatistics& verStatistics, std::vector<uint64_t>& failedList,
                                std::vector<uint64_t>& mismatchList) override;
};

// A write pass of the pattern; with verify each transfer is read back and
// compared.
class QorDexCmdWriteIo : public QorDexCmdLbaOp {
 public:
  QorDexCmdWriteIo(std::string deviceId, _QorIoType ioType, uint8_t threads, uint8_t pattern, uint64_t lba,
                   uint64_t count, bool countIsPercent, uint16_t blocks, uint32_t duration, uint64_t cycles,
                   bool verify, unsigned int nsid, bool takeLock, unsigned int timeout);

 protected:
  qor_status_t performOperation(uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                                QorBuffer& metadata, _QorLbaOpStatistics& opStatistics,
                                _QorLbaOpStatistics& verStatistics, std::vector<uint64_t>& failedList,
                                std::vector<uint64_t>& mismatchList) override;
};

// A pass of the drive's own VERIFY: no data moves.
class QorDexLbaVerify : public QorDexCmdLbaOp {
 public:
  QorDexLbaVerify(std::string deviceId, _QorIoType ioType, uint8_t threads, uint64_t lba, uint64_t count,
                  bool countIsPercent, uint16_t blocks, uint32_t duration, uint64_t cycles, unsigned int nsid,
                  bool takeLock, unsigned int timeout);

 protected:
  qor_status_t performOperation(uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                                QorBuffer& metadata, _QorLbaOpStatistics& opStatistics,
                                _QorLbaOpStatistics& verStatistics, std::vector<uint64_t>& failedList,
                                std::vector<uint64_t>& mismatchList) override;
};

}  // namespace QordexCmdlib

QORDEX_API_END
