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
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_drive_answer.h"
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
  // Failed commands: a transfer that failed as a whole and was not searched
  // (a bound reached, or the run ended at it) and each block a search named.
  // A failure that did not repeat is no failed command: the run outcome
  // counts it as a transient.
  uint64_t cmdFailCount = 0;
  uint64_t lbaFailCount = 0;  // blocks known to fail: those the search named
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
  // What one run keeps of its failures, shared by all its workers, so that
  // a drive that fails everywhere leaves lists (and the printed reports of
  // them) of a bounded size: the blocks the search of failed transfers names
  // one by one, and the entries of the failed-LBA list and of the
  // mismatching-LBA list. Past the first bound a failed transfer is counted
  // as a transfer not searched; past the second, failing blocks and
  // mismatches are still counted but no longer listed.
  static constexpr uint64_t kMaxNamedBlocks = 1024;
  static constexpr uint64_t kMaxListedLbas = 4096;
  // The retries one search sends beyond the blocks of its transfer: the
  // search never costs more than trying every block alone and this many.
  // And the retries of all searches of one run: once it has sent this many,
  // failed transfers are no longer searched (a drive whose transfers fail
  // while each of their blocks reads alone would otherwise cost a retry a
  // block).
  static constexpr uint64_t kSearchSlack = 4;
  static constexpr uint64_t kMaxSearchRetries = 65536;

  // How the latest run ended (where the drive ended it, its transient
  // failures) and what it could not say block by block.
  struct RunOutcome : _QorDriveOutcome {
    bool searchCut = false;        // a search bound reached: later failed transfers were not searched
    bool failedListCut = false;    // kMaxListedLbas failing LBAs listed: later ones only counted
    bool mismatchListCut = false;  // kMaxListedLbas mismatching LBAs listed: later ones not listed
    // Failed transfers (or pieces of one) the drive answered with a failure
    // that were not searched: a search bound was reached, or the run ended
    // first. Which of their blocks fail is not known: they count as failed
    // commands and here, not as LBAs.
    uint64_t unsearchedTransfers = 0;
    uint64_t unsearchedLbas = 0;
  };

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
  // Readable once execute has returned.
  RunOutcome getRunOutcome() const { return m_keeping.outcome; }
  bool isVerify() const { return m_verify; }
  _QorIoType getTestType() const { return m_ioType; }

  // The blocks a count given as a percentage covers on a drive of capacity
  // blocks (integer division after the product); 0 for a percentage that
  // comes to no block. The one rule of every range given in percent.
  static uint64_t percentBlocks(uint64_t percent, uint64_t capacity);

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
  // Sends one command over blocks [at, at + the buffer's blocks) with the
  // buffer; the search of a failed transfer retries its pieces with it.
  using PieceCommand = std::function<qor_status_t(uint64_t at, QorBuffer& piece)>;
  // A run of failing blocks [at, end) the search of a failed transfer
  // leaves: one block it named, or a piece that failed whole and was not
  // searched further.
  struct FailedPiece {
    uint64_t at;
    uint64_t end;
  };
  // What settling one transfer left in its buffer.
  struct Settled {
    // The command completed (at once, or when sent again): the buffer holds
    // the whole transfer's data.
    bool completed = false;
    // It failed and was searched: every block outside failed went to or
    // came from the drive piece by piece, through the buffer's own bytes.
    bool searched = false;
    std::vector<FailedPiece> failed;  // ascending
  };
  // Sends command over [lba, lba + blocks) with buffer until the drive
  // settles it (cmdlib_drive_answer.h), and does with a failure what the run
  // does: a drive busy for good, lost or refusing ends the run; a failure
  // the drive answered is searched for the blocks that fail (the command
  // sent again on pieces that carry the transfer's own bytes, and whose
  // data, once read, goes back into buffer), counting them into stats and
  // listing them within the run's bounds; a failure that does not repeat is
  // a transient. failureCode: the command kind's own code. Returns the
  // transfer's status: 0, also after a transient, or its first failure.
  qor_status_t settleTransfer(uint64_t lba, uint16_t blocks, unsigned short failureCode, QorBuffer& buffer,
                              const PieceCommand& command, _QorLbaOpStatistics& stats,
                              std::vector<uint64_t>& failedList, Settled& settled);
  // Calls fn(first block, block count) for each run of blocks of a transfer
  // of blocks that settled left good: the whole transfer when it completed,
  // the blocks between its failed pieces when it was searched, none else.
  static void forEachGoodRange(uint64_t lba, uint16_t blocks, const Settled& settled,
                               const std::function<void(uint16_t, uint16_t)>& fn);
  // 0 when blocks [from, from + count) of data equal those of expected;
  // else code 133, listing every differing logical block (and every block
  // outside either buffer) within the run's bound. lba is the first block
  // of the buffers.
  qor_status_t compareData(uint64_t lba, uint16_t from, uint16_t count, const QorBuffer& data,
                           const QorBuffer& expected, std::vector<uint64_t>& mismatchList);
  // Reads [lba, lba + blocks) into data (settleTransfer) and, when the run
  // compares, compares every block read with expected. The read's status, or
  // else the comparison's.
  qor_status_t readAndCompare(uint64_t lba, uint16_t blocks, QorBuffer& data, const QorBuffer& expected,
                              _QorLbaOpStatistics& stats, std::vector<uint64_t>& failedList,
                              std::vector<uint64_t>& mismatchList);
  void noteSenseCode();
  // Whether the drive ended the run in progress (busy, lost, refusing, or
  // failing again and again): nothing more is sent to it.
  bool runEnded() const { return m_keeping.outcome.runEnded(); }
  // Checks and stores the range and the transfer length (refusals thrown).
  void setLbaRange(uint64_t lba, uint64_t count, bool countIsPercent, uint16_t blocks);

  uint8_t m_pattern = 0;
  uint16_t m_blocks = 0;  // transfer length in blocks
  uint8_t m_workerCount = 1;

 private:
  // What a search found, in ascending order, and why it stopped early.
  struct SearchResult {
    std::vector<FailedPiece> failed;
    uint64_t named = 0;     // single blocks among failed
    uint64_t retries = 0;   // pieces sent
    bool cut = false;       // stopped at mostNamed, pieces left whole
    // A retry settled so that the run ends (busy for good, lost, refused):
    // the pieces still failing are left whole.
    bool ended = false;
    _QorDriveAnswer endedBy;
  };
  // The failing blocks of [at, end), which has just failed naming named:
  // by retries of the pieces around the blocks the drive names, else of
  // halves split on physical-sector bounds down to one physical sector,
  // then of single blocks; at most (end - at) + kSearchSlack pieces are
  // sent. At most mostNamed single blocks are named, the pieces still
  // failing then are left whole. Stops at a retry that ends the run.
  SearchResult findFailingBlocks(uint64_t at, uint64_t end, std::optional<uint64_t> named, uint32_t perPhysical,
                                 uint64_t mostNamed, const std::function<_QorDriveAnswer(uint64_t, uint64_t)>& retry);
  // Searches the failure of [lba, lba + blocks) that the drive answered with
  // status, and counts what it finds into stats and settled.
  qor_status_t searchFailure(qor_status_t status, uint64_t lba, uint16_t blocks, unsigned short failureCode,
                             const _QorFailureJudgement& failure, QorBuffer& buffer, _QorLbaOpStatistics& stats,
                             std::vector<uint64_t>& failedList, const PieceCommand& command, Settled& settled);
  // The block the drive named in its last completion, if any.
  std::optional<uint64_t> namedBlock() const;
  // Counts a failed command of one block into stats, and lists it while the
  // run's list has room.
  void countFailingBlock(uint64_t lba, _QorLbaOpStatistics& stats, std::vector<uint64_t>& failedList);
  // Counts a failed command of blocks that were not searched.
  void countUnsearched(uint64_t blocks, _QorLbaOpStatistics& stats);

  // What the run in progress kept of its failures. Written only inside
  // performOperation, that is under m_deviceMutex; read after the run.
  struct FailureKeeping {
    uint64_t named = 0;
    uint64_t retries = 0;
    uint64_t failedListed = 0;
    uint64_t mismatchListed = 0;
    RunOutcome outcome;
  };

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
  // Counts blocks of the range again as untested: a transfer the run ended
  // before or at.
  void untested(RunState& run, uint64_t blocks);
  // One transfer of the worker; false, with nothing sent, when the drive
  // already stopped answering during the run.
  bool transfer(Worker& worker, uint64_t lba, uint16_t blocks, QorBuffer& data, QorBuffer& verify,
                QorBuffer& metadata, qor_status_t& status);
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
  FailureKeeping m_keeping;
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
