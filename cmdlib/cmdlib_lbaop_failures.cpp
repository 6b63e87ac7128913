// What the IO test engine does with a failed transfer: a drive that no
// longer answers ends the run, since every further command would only wait
// for the same silence (on a real drive each one costs its timeout); a
// failure the drive answered is searched for the blocks that fail, within
// bounds on the retries of one search and on what one run names and lists.
#include <algorithm>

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
// failure of all its blocks at its first LBA, and so does each piece still
// failing when the run has named kMaxNamedBlocks blocks. Retries go out on
// zero-filled buffers (the write pass writes zeros).
qor_status_t QorDexCmdLbaOp::recordFailure(qor_status_t status, uint64_t lba, uint16_t blocks,
                                           _QorLbaOpStatistics& stats, std::vector<uint64_t>& failedList,
                                           const PieceCommand& command) {
  // Read before any other command replaces the failed one's completion.
  if (!m_device->failureAnswered(status)) {
    // The blocks were not read, yet nothing says that one of them is bad:
    // the transfer is counted and its LBA not listed as a failing block.
    ++stats.cmdFailCount;
    stats.lbaFailCount += blocks;
    m_keeping.outcome.driveLost = true;
    m_keeping.outcome.lostLba = lba;
    return status;
  }
  const std::optional<uint64_t> named = namedBlock();
  uint8_t perPhysical = 0;
  if (m_device->getLogicalPerPhysical(perPhysical) != 0 || perPhysical == 0) perPhysical = 1;
  SearchResult search;
  QorBuffer piece;
  if (m_keeping.named >= kMaxNamedBlocks || m_keeping.retries >= kMaxSearchRetries) {
    m_keeping.outcome.searchCut = true;
  } else if (piece.resize(unsigned(blocks) * m_sectorSize) == 0) {
    // The retry buffer is sized once for the whole transfer; shrinking it
    // for a smaller piece never fails.
    auto retry = [&](uint64_t at, uint64_t count) {
      piece.resize(unsigned(count) * m_sectorSize);
      piece.resetZero();
      return command(at, piece);
    };
    search = findFailingBlocks(lba, lba + blocks, named, perPhysical, kMaxNamedBlocks - m_keeping.named, retry);
    m_keeping.named += search.named;
    m_keeping.retries += search.retries;
    if (search.cut) m_keeping.outcome.searchCut = true;
    if (search.noAnswer) {
      m_keeping.outcome.driveLost = true;
      m_keeping.outcome.lostLba = lba;
    }
  }
  if (search.failed.empty()) search.failed.push_back({lba, lba + blocks});
  for (const FailedPiece& failed : search.failed) countFailure(failed, stats, failedList);
  return status;
}

void QorDexCmdLbaOp::countFailure(const FailedPiece& piece, _QorLbaOpStatistics& stats,
                                  std::vector<uint64_t>& failedList) {
  ++stats.cmdFailCount;
  stats.lbaFailCount += piece.end - piece.at;
  if (m_keeping.failedListed >= kMaxListedLbas) {
    m_keeping.outcome.failedListCut = true;
    return;
  }
  failedList.push_back(piece.at);
  ++m_keeping.failedListed;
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
// settles it with one retry a block and so keeps the bound. The named
// blocks: a plan whose single blocks, were they all to fail, would bring
// the blocks named past mostNamed is not carried out; the search stops and
// leaves what still fails whole.
QorDexCmdLbaOp::SearchResult QorDexCmdLbaOp::findFailingBlocks(
    uint64_t at, uint64_t end, std::optional<uint64_t> named, uint32_t perPhysical, uint64_t mostNamed,
    const std::function<qor_status_t(uint64_t, uint64_t)>& retry) {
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
    } else {
      // Pieces end on multiples of their length, so a physical-sector piece
      // is one whole physical sector.
      const uint64_t length = piece.size() > perPhysical ? perPhysical : 1;
      for (uint64_t first = piece.at; first < piece.end;) {
        const uint64_t last = std::min(piece.end, (first / length + 1) * length);
        parts.push_back({first, last, {}});
        first = last;
      }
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
      const qor_status_t status = retry(part.at, part.size());
      if (status == 0) {
        if (useName && part.at == *piece.named) namesHold = false;
        continue;
      }
      if (!m_device->failureAnswered(status)) {
        // The piece failed whole when the drive last answered: it is left
        // so, and so is everything else still waiting.
        result.noAnswer = true;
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
