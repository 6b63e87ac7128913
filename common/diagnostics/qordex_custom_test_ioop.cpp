// The IO operation test base: the range options, the passes run one after
// the other, their progress, statistics blocks and result items, and the
// verdict.
#include "common/diagnostics/qordex_custom_test_ioop.h"

#include <limits>
#include <new>
#include <optional>

#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_codes.h"
#include "common/qordex_handler_run.h"
#include "common/diagnostics/qordex_io_report.h"
#include "common/diagnostics/qordex_lba_count.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::_QorIoType;
using QordexCmdlib::QOR_IO_RANDOM;
using QordexCmdlib::QOR_IO_SEQUENTIAL;
using QordexCmdlib::QorDexCmdLbaOp;
using QordexCmdlib::QorDexCmdReadIo;
using QordexCmdlib::QorDexCmdWriteIo;
using QordexCmdlib::QorDexLbaVerify;

namespace QordexHandlers {
namespace {

const std::string kDashes57(57, '-');
// The engine's tolerances: after this many failed IOs it masks further
// error lines and goes on; after this many information lines it masks them.
constexpr uint64_t kErrThreshold = 100;
constexpr uint64_t kInfoLogCount = 100;
constexpr unsigned short kAborted = 130;  // "Application aborted due to abort signal"

}  // namespace

using IoOp = CliCmdCustomTests::CliCustomTestIoOp;

// kindLabel heads the statistics when the test has a single pass, and opName appears in the
// heading of the failed LBA list.
IoOp::CliCustomTestIoOp(CliCmdCustomTests* owner, int id, const std::string& kindLabel, const std::string& opName)
    : CliCustomTest(owner, id), m_kindLabel(kindLabel), m_opName(opName) {}

IoOp::~CliCustomTestIoOp() = default;

// Reads the options in order and stops at the first bad one. The status is kept in m_status as
// well as returned, which makes a later run skip the drive.
qor_status_t IoOp::prepare() {
  // No option is read here, so the range stays as the member defaults or the test's constructor
  // set it.
  if (m_owner->getSuiteKind() == CLI_SUITE_ONSITE_NTF) {
    m_status = 0;
    return 0;
  }
  qor_status_t status = m_owner->getOptionU32(m_nsId, "ns", "namespace", 0, 0xFFFFFFFEu, 1, 1);
  if (status == 0)
    status = m_owner->getOptionNum(m_startLba, "l", "lba", 0, std::numeric_limits<uint64_t>::max(), 0, 0);
  // Must follow the start LBA, which is an input to reading the count.
  if (status == 0) status = parseCount();
  m_status = status;
  return status;
}

// Returns 0 when the options already failed, because that status is held in m_status and the range
// values are not usable.
qor_status_t IoOp::checkRange(const std::string& deviceId) {
  if (m_status != 0 || m_owner->getSuiteKind() == CLI_SUITE_ONSITE_NTF) return 0;
  // Building a verification pass reads the capacity and checks the range
  // against it as every pass does; it sends nothing to the medium.
  const qor_status_t status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    // Only the constructor matters, and the object is dropped at once. The lambda itself returns
    // 0, so a range error has to surface through the guarded call around it. The lock argument is
    // false, so the check does not ask for the device-operation lock.
    QordexCmdlib::QorDexLbaVerify range(deviceId, QordexCmdlib::QOR_IO_SEQUENTIAL, 1, m_startLba, m_count,
                                         m_countIsPercent, 0, 0, 0, 0, false, 0);
    return 0;
  });
  const int code = qor_status_code(status);
  // Just these two codes get the extra range report; other failures are passed back by status
  // alone.
  if (code == QordexCmdlib::kCmdLbaBeyondCapacity || code == QordexCmdlib::kCmdLbaRangeTooSmall)
    diagtest_report_lba_range(deviceId, m_startLba, m_owner->getSuiteKind() == CLI_SUITE_NTF);
  return status;
}

// The members are written even when reading fails. This does no harm because prepare stores the
// status and run then starts no pass.
qor_status_t IoOp::parseCount() {
  DiagtestLbaCount count;
  const qor_status_t status =
      diagtest_read_lba_count(m_owner->getOption("c", "count", ""), m_owner->getDeviceId(), m_startLba, count);
  m_count = count.value;
  m_countIsPercent = count.percent;
  return status;
}

// Fills in only the range and the lock choice. Blocks, duration, cycles and verify keep the
// defaults of Pass until the calling test sets them.
IoOp::Pass IoOp::ownRange(Pass::Kind kind, _QorIoType type) const {
  Pass pass;
  pass.kind = kind;
  pass.ioType = type;
  pass.startLba = m_startLba;
  pass.count = m_count;
  pass.percent = m_countIsPercent;
  pass.takeLock = lockWanted();
  return pass;
}

bool IoOp::lockWanted() const { return !m_owner->isFlagSet("nx", "no_exclusive"); }

qor_status_t IoOp::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  if (m_status == 0) {
    // createIoOp appends to the list, so passes left from an earlier run would be run again
    // without this.
    m_passes.clear();
    qor_status_t first = createIoOp(deviceId);
    qor_status_t lastItems = 0;
    if (first == 0) {
      for (size_t n = 0; n < m_passes.size(); ++n) {
        // An abort of the suite ends the running pass; the passes after it
        // are not started.
        if (m_owner->isAbortRequested()) {
          // An abort does not hide a failure that an earlier pass already reported.
          if (first == 0) first = QOR_LIB_STATUS(kAborted);
          break;
        }
        std::optional<qor_status_t> items;
        bool built = false;
        const qor_status_t status = runPass(deviceId, n, built, items);
        // The first failure is kept, but the loop goes on: if a write pass was built and failed
        // while running, the read pass after it still runs.
        if (status != 0 && first == 0) first = status;
        if (items) lastItems = *items;
        // A pass that cannot be built leaves the later ones unbuilt too:
        // they cover the same range of the same drive.
        if (!built) break;
      }
    }
    m_passes.clear();
    // A pass failure outranks the result item status, which counts only when first is still 0.
    m_status = first != 0 ? first : lastItems;
  }
  m_percent = 100;
  return m_status;
}

// Allocation failure gives a null pointer, which runPass turns into a status. An exception from a
// library constructor is not caught here and travels on to the guarded call in runPass.
std::unique_ptr<QorDexCmdLbaOp> IoOp::makePass(const std::string& deviceId, const Pass& p) const {
  constexpr uint8_t kThreads = 1;
  constexpr uint8_t kPattern = 0;
  constexpr unsigned kTimeout = 0;
  switch (p.kind) {
    case Pass::READ:
      return std::unique_ptr<QorDexCmdLbaOp>(new (std::nothrow) QorDexCmdReadIo(
          deviceId, p.ioType, kThreads, kPattern, p.startLba, p.count, p.percent, p.blocks, p.duration, p.cycles,
          p.verify, m_nsId, p.takeLock, kTimeout, 0));
    case Pass::WRITE:
      return std::unique_ptr<QorDexCmdLbaOp>(
          new (std::nothrow) QorDexCmdWriteIo(deviceId, p.ioType, kThreads, kPattern, p.startLba, p.count, p.percent,
                                              p.blocks, p.duration, p.cycles, p.verify, m_nsId, p.takeLock, kTimeout));
    case Pass::VERIFY:
      return std::unique_ptr<QorDexCmdLbaOp>(
          new (std::nothrow) QorDexLbaVerify(deviceId, p.ioType, kThreads, p.startLba, p.count, p.percent, p.blocks,
                                             p.duration, p.cycles, m_nsId, p.takeLock, kTimeout));
  }
  return nullptr;
}

// Each pass is built only when its turn comes and released before the next
// one is built: a pass holding the device-operation lock would otherwise
// keep the next from opening the drive.
qor_status_t IoOp::runPass(const std::string& deviceId, size_t n, bool& built, std::optional<qor_status_t>& items) {
  // The reference stays valid because the list is not changed while a pass runs.
  const Pass& pass = m_passes[n];
  const qor_status_t status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    std::unique_ptr<QorDexCmdLbaOp> made = makePass(deviceId, pass);
    if (!made) return QOR_LIB_STATUS(8);
    // Set before the support check, so a pass the drive does not support still counts as built and
    // run moves on to the next one.
    built = true;
    // Taken before the move below empties made; from then on m_current owns the object and op only
    // points to it.
    QorDexCmdLbaOp* op = made.get();
    if (qor_status_t supported = op->isIoTestSupported()) return supported;
    {
      // Object, index and total change together under the lock, so a progress reader cannot pair
      // one pass with the index of another. The index has to be set before progressTotal, which
      // uses it to find the cycles.
      std::lock_guard<std::mutex> guard(m_passMutex);
      m_current = std::move(made);
      m_currentIndex = n;
      m_progressTotal = progressTotal(*op);
    }
    // Lives until the lambda ends, so it is gone before the reset below destroys the operation it
    // was given.
    CliRunningCmd running(*m_owner, op);
    op->setErrThreshold(kErrThreshold, true, false);
    op->setInfoLogCount(kInfoLogCount);
    op->regProgressNotifier(ioProgressNotifier, this);
    const qor_status_t executed = op->execute();
    // A failed pass shows its statistics too, with the LBAs that failed and
    // what it learnt of the drive beyond them.
    printStatistics(*op);
    // The item status leaves through its own parameter, so it cannot replace the result of
    // execute.
    items = addPassItems(*op);
    op->unregProgressNotifier();
    m_senseCode = op->getCmdSenseCode();
    return executed;
  });
  // Runs however the lambda ended. The lock keeps addProgressData from reading the counters of a
  // pass that is being destroyed.
  std::lock_guard<std::mutex> guard(m_passMutex);
  m_current.reset();
  m_progressTotal = 0;
  return status;
}

// The blocks of the pass as the library resolved its range (an open count,
// a percentage of the capacity), once per cycle.
uint64_t IoOp::progressTotal(const QorDexCmdLbaOp& op) const {
  // Zero cycles counts as one sweep: 1000 blocks give 1000, and with 3 cycles 3000. The caller
  // already holds m_passMutex, so locking it here would deadlock.
  const Pass& pass = m_passes[m_currentIndex];
  const uint64_t blocks = op.getIoLbaCount();
  return pass.cycles != 0 ? blocks * pass.cycles : blocks;
}

// Turns the library's remaining amount into a percentage and, in interactive mode, a progress
// line. The state is read under the lock, and the label is copied so that printing can happen
// after the lock is released.
void IoOp::ioProgressNotifier(_QorIoType type, uint64_t remaining, void* user) {
  auto* test = static_cast<CliCustomTestIoOp*>(user);
  if (test == nullptr) return;
  std::string label;
  {
    std::lock_guard<std::mutex> guard(test->m_passMutex);
    uint64_t percent = 0;
    if (test->m_ioFlag) {
      const uint64_t duration = test->m_duration;
      // Rules out a division by zero and an unsigned wrap. Otherwise 150 left of 600 gives (600 -
      // 150) * 100 / 600 = 75 percent.
      if (duration == 0 || remaining > duration) return;
      percent = (duration - remaining) * 100 / duration;
    } else {
      // Passes still to come count whole; those done count nothing.
      const size_t passes = test->m_passes.size();
      // Random passes are measured in cycles and sequential ones in blocks.
      const uint64_t perPass = type == QOR_IO_RANDOM ? test->m_cycles : test->m_progressTotal;
      const uint64_t total = perPass * passes;
      uint64_t pending = test->m_current ? test->m_current->getPending() : 0;
      // With two passes of 1000 blocks and 400 pending in the first, pending becomes 400 + 1000 =
      // 1400 of 2000, which is 30 percent. In the second pass the same 400 gives 80 percent. The
      // min keeps the unsigned subtraction from wrapping.
      pending += perPass * (passes - std::min(passes, test->m_currentIndex + 1));
      // Leaves before the subtraction below could wrap; no progress line is printed in that case
      // either.
      if (total == 0 || pending >= total) return;
      percent = (total - pending) * 100 / total;
    }
    // Capped before the cast, as a larger value would be cut to its low eight bits.
    test->raisePercent(uint8_t(std::min<uint64_t>(percent, 100)));
    if (test->m_currentIndex < test->m_passes.size()) label = describe(test->m_passes[test->m_currentIndex]);
  }
  if (!test->m_interactive || test->m_verbose) return;
  const char* unit = type == QOR_IO_SEQUENTIAL ? "LBA(s)" : test->m_cycles != 0 ? "cycle(s)" : "time";
  const auto left = static_cast<unsigned long long>(remaining);
  CliCmdCustomTests& out = *test->m_owner;
  // Each line first blanks 30 columns and returns to the left edge, so a shorter number leaves no
  // old digits behind. With nothing remaining, only the blanking is done.
  if (test->m_passes.size() <= 1) {
    if (remaining == 0)
      out.progressf("\r%30s\r", " ");
    else if (test->m_ioFlag)
      out.progressf("\r%30s\rRemained time: %llu", " ", left);
    else
      out.progressf("\r%30s\rRemained %s: %llu", " ", unit, left);
  } else {
    // The pass label makes these lines longer, hence 60 columns to blank.
    if (remaining == 0)
      out.progressf("\r%60s\r", " ");
    else if (test->m_ioFlag)
      out.progressf("\r%60s\r[Test : %s] Remained time: %llu", " ", label.c_str(), left);
    else
      out.progressf("\r%60s\r[Test : %s] Remained %s: %llu", " ", label.c_str(), unit, left);
  }
}

// The first table index is the value of Pass::Kind, so the rows must keep the order READ, WRITE,
// VERIFY. A random write with verify picks [1][1][1], "Random Write Read Compare".
std::string IoOp::describe(const Pass& pass) {
  static const char* const kTexts[3][2][2] = {
      // sequential, random; each without and with verify
      {{"Sequential Read", "Sequential Read Compare"}, {"Random Read", "Random Read Compare"}},
      {{"Sequential Write", "Sequential Write Read Compare"}, {"Random Write", "Random Write Read Compare"}},
      {{"Sequential Verify", "Sequential Verify"}, {"Random Verify", "Random Verify"}},
  };
  return kTexts[pass.kind][pass.ioType == QOR_IO_RANDOM][pass.verify];
}

// Rebuilds just the three fields that describe looks at: kind from the object's class, IO type and
// verify flag from its getters.
std::string IoOp::describePass(const QorDexCmdLbaOp& op) {
  Pass pass;
  if (dynamic_cast<const QorDexCmdReadIo*>(&op) != nullptr)
    pass.kind = Pass::READ;
  else if (dynamic_cast<const QorDexCmdWriteIo*>(&op) != nullptr)
    pass.kind = Pass::WRITE;
  else if (dynamic_cast<const QorDexLbaVerify*>(&op) != nullptr)
    pass.kind = Pass::VERIFY;
  else
    return {};
  pass.ioType = op.getTestType();
  pass.verify = op.isVerify();
  return describe(pass);
}

// Depends on the length of the pass list, so it is meaningful only while run is working; run
// clears the list at the end.
std::string IoOp::passLabel(const QorDexCmdLbaOp& op) const {
  return m_passes.size() > 1 ? describePass(op) : m_kindLabel;
}

void IoOp::printStatistics(const QorDexCmdLbaOp& op) {
  const std::string label = passLabel(op);
  const std::string id = op.getDeviceId();
  const QordexCmdlib::_QorLbaOpStatistics stats = op.getOpStatistics();
  std::stringstream& out = m_details;
  out << "\n" << id << ": " << label << " IO Statistics::\n" << kDashes57 << "\n";
  out << handlers_counter_line(label + " command count", stats.cmdCount);
  out << handlers_counter_line(label + " LBA count", stats.lbaCount);
  out << handlers_counter_line(label + " command failure count", stats.cmdFailCount);
  out << handlers_counter_line(label + " LBA failure count", stats.lbaFailCount);
  out << kDashes57 << "\n\n";
  // The list block is left out altogether when no LBA failed.
  if (op.failedLbaCount() != 0)
    out << handlers_lba_list_block(id + ": " + m_opName + "  operation failed on following LBA(s)::\n",
                                   op.failedLbaBegin(), op.failedLbaEnd(), op.failedLbaCount());
  reportDriveLines(handlers_lbaop_outcome_text(id, label, op.getRunOutcome()));
  // The word is chosen from the failed command count, not from the status that execute returned.
  out << "\n"
      << id << ": " << label << " operation on all LBA(s) in given range '"
      << (stats.cmdFailCount != 0 ? "failed" : "passed") << "' on device.\n\n";
}

// Shared by the finished pass and the live progress data, so both show the same keys. The first
// failing add stops the rest, and the mismatch count appears only for passes that compare data.
qor_status_t IoOp::addCounters(CliContainerItem& container, const QorDexCmdLbaOp& op) {
  const QordexCmdlib::_QorLbaOpStatistics stats = op.getOpStatistics();
  qor_status_t s = container.addNum(stats.cmdCount, "Command sent", true);
  if (s == 0) s = container.addNum(stats.lbaCount, "LBA done", true);
  if (s == 0) s = container.addNum(stats.cmdFailCount, "Command failed", true);
  if (s == 0) s = container.addNum(stats.lbaFailCount, "LBA failed", true);
  if (s == 0 && op.isVerify()) s = container.addNum(op.mismatchLbaCount(), "Mismatched LBA", true);
  return s;
}

qor_status_t IoOp::addPassOutcome(CliContainerItem& container, const QorDexCmdLbaOp& op) {
  return handlers_add_lbaop_outcome_items(container, op.getRunOutcome());
}

// Exceptions are turned into a status here so that runPass still unregisters the notifier, reads
// the sense code and returns the result of the pass itself.
qor_status_t IoOp::addPassItems(const QorDexCmdLbaOp& op) {
  try {
    // The drive item is looked up once and reused by later passes. It is put back to null on
    // failure so that the next pass tries again.
    if (m_driveItem == nullptr) {
      if (qor_status_t s = handlers_add_drive_item(m_result, m_owner->getDeviceId(), m_driveItem)) {
        m_driveItem = nullptr;
        return s;
      }
    }
    // Accepts a child only if it is a container of object type; a different item under the same
    // key counts as not found.
    auto objectNamed = [&](const std::string& key) {
      auto* item = dynamic_cast<CliContainerItem*>(m_driveItem->findChild(key));
      return item != nullptr && item->type == CLI_ITEM_OBJECT ? item : nullptr;
    };
    CliContainerItem* own = objectNamed(getTitle());
    if (own == nullptr) {
      CliObjectItem fresh(getTitle());
      if (qor_status_t s = m_driveItem->addItem(&fresh)) return s;
      // Looked up again because fresh is a local that ends with this block, so own must point to
      // the item held in the tree.
      own = objectNamed(getTitle());
      if (own == nullptr) return QOR_LIB_STATUS(1);
    }
    // One pass fills the title's object itself; several get an object each.
    const bool several = m_passes.size() > 1;
    // With a single pass the name "current_io" does not reach the tree, since only the children
    // are copied into the title's object.
    CliObjectItem io(several ? describePass(op) : "current_io");
    if (qor_status_t s = addCounters(io, op)) return s;
    if (qor_status_t s = addPassOutcome(io, op)) return s;
    return several ? own->addItem(&io) : io.copyChildrenTo(own);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// Holding the lock for the whole call keeps the pass alive while its counters are read. Between
// passes it returns 0 and leaves the container untouched.
qor_status_t IoOp::addProgressData(CliContainerItem& container) {
  std::lock_guard<std::mutex> guard(m_passMutex);
  if (!m_current) return 0;
  return addCounters(container, *m_current);
}

}  // namespace QordexHandlers
