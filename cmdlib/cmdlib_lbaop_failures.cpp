// What the IO test engine does with a failed transfer. The drive settles
// every command first (cmdlib_drive_answer.h): BUSY is asked again after a
// pause, an unanswered failure once more. A drive that stays busy or stops
// answering ends the run, since every further command would only wait for
// the same (on a real drive each one costs its timeout). A failure the drive
// answered is searched for the blocks that fail, within bounds on the
// retries of one search and on what one run names and lists; a failure that
// no block repeats is a transient, counted apart and never listed.
#include <algorithm>
#include <cstring>

#include "cmdlib/cmdlib_lbaop.h"

#define QOR_STATUS_UNIT "cmdlib_diagtest"

namespace QordexCmdlib {

namespace {

// length bytes from offset from of one buffer to offset to of another, as
// far as both hold them.
void copyBlocks(const QorBuffer& source, unsigned from, QorBuffer& target, unsigned to, unsigned length) {
  if (from >= source.getLength() || to >= target.getLength()) return;
  length = std::min({length, source.getLength() - from, target.getLength() - to});
  std::memcpy(target.getBuffer() + to, source.getBuffer() + from, length);
}

}  // namespace

qor_status_t QorDexCmdLbaOp::settleTransfer(uint64_t lba, uint16_t blocks, unsigned short failureCode,
                                            QorBuffer& buffer, const PieceCommand& command,
                                            _QorLbaOpStatistics& stats, std::vector<uint64_t>& failedList,
                                            Settled& settled) {
  settled = Settled{};
  // One captured reference keeps the callable within std::function's own
  // storage: no allocation per transfer.
  struct Send {
    const PieceCommand& command;
    uint64_t lba;
    QorBuffer& buffer;
  } send{command, lba, buffer};
  // A one-block transfer is its own search: its failure is asked once more
  // before the block is listed.
  const _QorDriveAnswer answer =
      qorAskDrive(*m_device, failureCode, [&send] { return send.command(send.lba, send.buffer); }, blocks == 1);
  settled.completed = answer.passed();
  m_keeping.outcome.note(answer, lba, blocks, failureCode);
  qor_status_t status = answer.status;
  if (answer.endsRun()) {
    // The blocks were not read, yet nothing says that one of them is bad:
    // the command failed, and the run's end says where and why.
    ++stats.cmdFailCount;
    return status;
  }
  if (answer.kind == _QorDriveAnswer::QOR_ANSWER_FAILED) {
    if (blocks == 1) {
      // Failed each time it was asked: the block is bad.
      settled.searched = true;
      settled.failed.push_back({lba, lba + 1});
      countFailingBlock(lba, stats, failedList);
    } else {
      status = searchFailure(status, lba, blocks, failureCode, answer.first, buffer, stats, failedList, command,
                             settled);
    }
  }
  if (status != 0 || !m_keeping.outcome.runEnded()) return status;
  // The run ended in this transfer on one failure that did not repeat too
  // many, or on a retry of its search: the transfer fails with it. A
  // transfer that itself completed (or whose blocks all read fine) is no
  // failed command: the run's end, with its transients, says why it failed.
  const bool completed = settled.completed || (settled.searched && settled.failed.empty());
  if (!(m_keeping.outcome.end == _QorDriveOutcome::QOR_RUN_TRANSIENTS && completed)) ++stats.cmdFailCount;
  return QOR_LIB_STATUS(failureCode);
}

void QorDexCmdLbaOp::forEachGoodRange(uint64_t lba, uint16_t blocks, const Settled& settled,
                                      const std::function<void(uint16_t, uint16_t)>& fn) {
  if (settled.completed) {
    fn(0, blocks);
    return;
  }
  if (!settled.searched) return;
  uint64_t at = lba;
  for (const FailedPiece& failed : settled.failed) {
    if (failed.at > at) fn(uint16_t(at - lba), uint16_t(failed.at - at));
    at = failed.end;
  }
  if (lba + blocks > at) fn(uint16_t(at - lba), uint16_t(lba + blocks - at));
}

// A failed transfer is searched for the blocks that fail, so that each one
// is listed by its own LBA. What a drive names in its completion (sense
// INFORMATION, the returned LBA registers) is only a hint: some name the
// first block that failed, some the first block of the command wherever the
// bad one lies, some nothing. A named block inside the piece is tried alone,
// and the pieces on both sides of it are tried again; once a named block
// reads fine alone, the drive's names are not used again for this transfer.
// A piece without a usable name is halved on physical-sector bounds down to
// one physical sector, which is tried a block at a time: a bad block costs
// about two retries per halving and one per block of its physical sector.
// Only a block that fails on its own, after failing in the transfer, is
// listed; each counts as one failed command of one block. A transfer that
// failed although no block of it fails again is a transient. A piece still
// failing when the run has named kMaxNamedBlocks blocks, or when the drive
// ends the run, counts as a failed command that was not searched.
//
// Each piece goes out with the transfer's own bytes for its blocks (a write
// writes what the test writes), and what a piece read goes back into the
// transfer's buffer, so that the blocks read fine are compared as any other.
qor_status_t QorDexCmdLbaOp::searchFailure(qor_status_t status, uint64_t lba, uint16_t blocks,
                                           unsigned short failureCode, const _QorFailureJudgement& failure,
                                           QorBuffer& buffer, _QorLbaOpStatistics& stats,
                                           std::vector<uint64_t>& failedList, const PieceCommand& command,
                                           Settled& settled) {
  // Read before any other command replaces the failed one's completion.
  const std::optional<uint64_t> named = namedBlock();
  uint8_t perPhysical = 0;
  if (m_device->getLogicalPerPhysical(perPhysical) != 0 || perPhysical == 0) perPhysical = 1;
  const bool bounded = m_keeping.named >= kMaxNamedBlocks || m_keeping.retries >= kMaxSearchRetries;
  if (bounded) m_keeping.outcome.searchCut = true;
  QorBuffer piece;
  if (bounded || piece.resize(unsigned(blocks) * m_sectorSize) != 0) {
    countUnsearched(blocks, stats);
    return status;
  }
  settled.searched = true;
  // The retry buffer is sized once for the whole transfer; shrinking it for
  // a smaller piece never fails.
  auto retry = [&](uint64_t at, uint64_t count) {
    const unsigned offset = unsigned(at - lba) * m_sectorSize;
    const unsigned length = unsigned(count) * m_sectorSize;
    piece.resize(length);
    copyBlocks(buffer, offset, piece, 0, length);
    const _QorDriveAnswer answer = qorAskDrive(*m_device, failureCode, [&] { return command(at, piece); });
    // Where the run ends is the transfer's first block, whichever piece ended it.
    if (!answer.endsRun()) m_keeping.outcome.note(answer, at, uint32_t(count), failureCode);
    if (answer.passed()) copyBlocks(piece, 0, buffer, offset, length);
    return answer;
  };
  SearchResult search =
      findFailingBlocks(lba, lba + blocks, named, perPhysical, kMaxNamedBlocks - m_keeping.named, retry);
  m_keeping.named += search.named;
  m_keeping.retries += search.retries;
  if (search.cut) m_keeping.outcome.searchCut = true;
  settled.failed = std::move(search.failed);
  if (search.ended) {
    m_keeping.outcome.busyRetries += search.endedBy.busyRetries;
    m_keeping.outcome.readyWaitMs += search.endedBy.readyWaitMs;
    m_keeping.outcome.endWith(search.endedBy, lba);
  }
  if (settled.failed.empty()) {
    // No block failed again: a failure that did not repeat.
    _QorTransient transient;
    transient.lba = lba;
    transient.blocks = blocks;
    transient.searched = true;
    transient.failure = failure;
    transient.failureCode = failureCode;
    m_keeping.outcome.noteTransient(transient);
    return 0;
  }
  for (const FailedPiece& failed : settled.failed) {
    if (failed.end - failed.at == 1)
      countFailingBlock(failed.at, stats, failedList);
    else
      countUnsearched(failed.end - failed.at, stats);
  }
  return status;
}

void QorDexCmdLbaOp::countFailingBlock(uint64_t lba, _QorLbaOpStatistics& stats, std::vector<uint64_t>& failedList) {
  ++stats.cmdFailCount;
  ++stats.lbaFailCount;
  if (m_keeping.failedListed >= kMaxListedLbas) {
    m_keeping.outcome.failedListCut = true;
    return;
  }
  failedList.push_back(lba);
  ++m_keeping.failedListed;
}

void QorDexCmdLbaOp::countUnsearched(uint64_t blocks, _QorLbaOpStatistics& stats) {
  ++stats.cmdFailCount;
  ++m_keeping.outcome.unsearchedTransfers;
  m_keeping.outcome.unsearchedLbas += blocks;
}

std::optional<uint64_t> QorDexCmdLbaOp::namedBlock() const {
  uint64_t lba = 0;
  if (!m_device->getCmdErrorLba(lba)) return std::nullopt;
  return lba;
}

// The pieces known to fail wait on a stack, the lowest last, so that blocks
// are found in ascending order without recursion however many there are.
//
// Two bounds hold whatever the drive answers. The retries: those sent so
// far plus the blocks of the waiting pieces longer than one block never
// exceed the transfer's blocks plus kSearchSlack. A piece is split as
// planned only when that still holds with every part of more than one
// block failing again; otherwise it is tried a block at a time, which
// settles it with one retry a block and so keeps the bound. Halving keeps
// within it while one part of each split fails, which is the common case of
// a bad block or physical sector; only pieces failing all over fall back to
// single blocks. The named blocks: a plan whose single blocks, were they all
// to fail, would bring the blocks named past mostNamed is not carried out;
// the search stops and leaves what still fails whole.
QorDexCmdLbaOp::SearchResult QorDexCmdLbaOp::findFailingBlocks(
    uint64_t at, uint64_t end, std::optional<uint64_t> named, uint32_t perPhysical, uint64_t mostNamed,
    const std::function<_QorDriveAnswer(uint64_t, uint64_t)>& retry) {
  struct Piece {
    uint64_t at;
    uint64_t end;
    std::optional<uint64_t> named;  // what the piece's own failure named
    uint64_t size() const { return end - at; }
    // Blocks still to settle: a single block is settled by having failed.
    uint64_t unsettled() const { return size() > 1 ? size() : 0; }
  };
  const uint64_t mostRetries = (end - at) + kSearchSlack;
  SearchResult result;
  std::vector<Piece> failing{{at, end, named}};
  uint64_t waitingBlocks = failing.back().unsettled();  // in waiting pieces longer than one block
  uint64_t waitingSingles = 0;
  bool namesHold = true;
  std::vector<Piece> parts;
  // Leaves everything still known to fail whole, lowest first.
  auto leaveWhole = [&] {
    for (auto piece = failing.rbegin(); piece != failing.rend(); ++piece) {
      result.failed.push_back({piece->at, piece->end});
      if (piece->size() == 1) ++result.named;
    }
    failing.clear();
  };
  while (!failing.empty()) {
    const Piece piece = failing.back();
    failing.pop_back();
    if (piece.size() == 1) {
      --waitingSingles;
      result.failed.push_back({piece.at, piece.end});
      ++result.named;
      continue;
    }
    waitingBlocks -= piece.unsettled();
    parts.clear();
    const bool useName = namesHold && piece.named && *piece.named >= piece.at && *piece.named < piece.end;
    if (useName) {
      const uint64_t block = *piece.named;
      if (block > piece.at) parts.push_back({piece.at, block, {}});
      parts.push_back({block, block + 1, {}});
      if (block + 1 < piece.end) parts.push_back({block + 1, piece.end, {}});
    } else if (piece.size() > perPhysical) {
      // A piece longer than a physical sector holds a physical-sector bound
      // strictly inside: the one at or below its middle, else the first.
      const uint64_t middle = piece.at + piece.size() / 2;
      uint64_t bound = middle - middle % perPhysical;
      if (bound <= piece.at) bound = (piece.at / perPhysical + 1) * perPhysical;
      parts.push_back({piece.at, bound, {}});
      parts.push_back({bound, piece.end, {}});
    } else {
      for (uint64_t block = piece.at; block < piece.end; ++block) parts.push_back({block, block + 1, {}});
    }
    uint64_t ifAllFail = 0;
    for (const Piece& part : parts) ifAllFail += part.unsettled();
    if (result.retries + parts.size() + waitingBlocks + ifAllFail > mostRetries) {
      parts.clear();
      for (uint64_t block = piece.at; block < piece.end; ++block) parts.push_back({block, block + 1, {}});
    }
    const auto singles = uint64_t(std::count_if(parts.begin(), parts.end(), [](const Piece& p) { return p.size() == 1; }));
    if (result.named + waitingSingles + singles > mostNamed) {
      failing.push_back(piece);
      leaveWhole();
      result.cut = true;
      break;
    }
    const size_t before = failing.size();
    for (Piece& part : parts) {
      ++result.retries;
      const _QorDriveAnswer answer = retry(part.at, part.size());
      if (answer.passed()) {
        if (useName && part.at == *piece.named) namesHold = false;
        continue;
      }
      if (answer.endsRun()) {
        // The piece failed whole when the drive last answered: it is left
        // so, and so is everything else still waiting.
        result.ended = true;
        result.endedBy = answer;
        failing.resize(before);
        failing.push_back(piece);
        leaveWhole();
        return result;
      }
      part.named = namedBlock();
      failing.push_back(part);
      waitingBlocks += part.unsettled();
      if (part.size() == 1) ++waitingSingles;
    }
    std::reverse(failing.begin() + std::ptrdiff_t(before), failing.end());
  }
  return result;
}

}  // namespace QordexCmdlib
