// The error duplication test: target alignment and windows, collection by
// source, read verification in its modes, write recovery with the caches
// off, and the timeout. The test runs on a scripted drive that keeps error
// records and failing sectors, so every case is exact.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_errdup.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;
using Window = QorDexErrDupTest::Window;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";

// Built from the same arguments at each call, so the status a command returns can be compared
// directly with a fresh one. The drive's failures and the expected results both come from here.
qor_status_t mediumError() { return _qor_qorlib_status(137, "errdup_test", 0); }
qor_status_t writeError() { return _qor_qorlib_status(136, "errdup_test", 0); }

// A drive with error records and failing sectors: a sector in `failing`
// fails every verify, one in `badUntilWritten` until it is written, one in
// `writeFailing` every write. A failure comes with the drive's sense, as on
// a real drive (MEDIUM ERROR, or WRITE ERROR for a write).
class MediaDev : public qortest::ScriptedDev {
 public:
  MediaDev() { busType = OSL_BUS_SAS; }

  // LBAs as the three logs report them, not aligned to physical sectors; the test under way has to
  // align them. An empty list gives it no targets from that source.
  std::vector<uint64_t> errorLog, selfTestLog, internalLog;
  qor_status_t errorLogStatus = 0;
  // The first set stays bad even after a write, which is how a failed recovery is played; the
  // second heals on a write. All three hold logical block numbers, so one entry spoils any command
  // whose range covers it.
  std::set<uint64_t> failing, badUntilWritten, writeFailing;
  std::vector<std::pair<uint64_t, unsigned>> verifies;  // LBA, blocks
  std::vector<uint64_t> writes;
  std::string modelName = "RQ44THT800";
  bool slow = false;  // each verify takes a moment
  // Verifies that the host fails (no answer of the drive): those from
  // number silentFrom on, silentCount of them.
  size_t silentFrom = SIZE_MAX;
  size_t silentCount = 0;

  // Only the model is given. It decides whether the fallback asks for the internal log, see
  // CollectionSources.
  qor_status_t getDevProperty(DezozuDevlib::_QorDevProperty& property) override {
    modelName.copy(property.model, 40);
    return 0;
  }
  // The list is filled even when the status is a failure, so the command has to go by the status
  // and not by what the list holds.
  qor_status_t getErrLogLbaList(std::vector<uint64_t>& lbas) override {
    calls.push_back("errorLog");
    lbas = errorLog;
    return errorLogStatus;
  }
  qor_status_t getSelfTestErrLbaList(std::vector<uint64_t>& lbas) override {
    calls.push_back("selfTestLog");
    lbas = selfTestLog;
    return 0;
  }
  qor_status_t getIntLogErrLbaList(std::vector<uint64_t>& lbas) override {
    calls.push_back("internalLog");
    lbas = internalLog;
    return 0;
  }
  qor_status_t getExtCompErrList(std::vector<_extCompErr>& entries) override {
    calls.push_back("extCompErr");
    entries = {_extCompErr(0, 1, 77, 0x40, 0x40, 0x51)};
    return 0;
  }
  qor_status_t verifyLba(uint64_t lba, QorBuffer& blocks) override {
    // Blocks are counted as 512 bytes: a buffer of 65536 bytes is a verify of 128 blocks.
    const unsigned count = blocks.getLength() / 512;
    verifies.push_back({lba, count});
    if (slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const size_t number = verifies.size() - 1;
    // The first comparison keeps the unsigned subtraction from wrapping. Comparing the difference
    // also avoids adding silentFrom to silentCount, which would overflow for SIZE_MAX. With 3 and
    // 1 only verify number 3 is silent; with 3 and SIZE_MAX all from number 3 on are.
    lastCmdHost.failed = number >= silentFrom && number - silentFrom < silentCount;
    if (lastCmdHost.failed) {
      // The status is the same as for a bad sector. What tells the two apart is the host's failed
      // flag and a sense buffer with nothing in it, so no old sense may remain.
      senseBuffer.resetZero();
      return mediumError();
    }
    // One bad block fails the whole command, and the answer does not say which block it was. The
    // test has to narrow a failed transfer down to the physical sector by further verifies.
    for (uint64_t b = lba; b < lba + count; ++b)
      if (failing.count(b) || badUntilWritten.count(b)) return answer(mediumError(), 0x11);
    return answer(0, 0);
  }
  qor_status_t writeLba(uint64_t lba, QorBuffer& data) override {
    writes.push_back(lba);
    lastCmdHost.failed = false;
    const unsigned count = data.getLength() / 512;
    // The whole range is checked before anything is healed, so a failed write leaves all its
    // sectors as bad as they were.
    for (uint64_t b = lba; b < lba + count; ++b)
      if (writeFailing.count(b)) return answer(writeError(), 0x0C);
    // Sectors in failing are left out on purpose: they can be written without an error and still
    // fail the verify that follows.
    for (uint64_t b = lba; b < lba + count; ++b) badUntilWritten.erase(b);
    return answer(0, 0);
  }

 private:
  // The command's status, with MEDIUM ERROR sense of asc for a failure.
  qor_status_t answer(qor_status_t status, uint8_t asc) {
    // Cleared for a success too, or the sense of an earlier failure would still be there after a
    // good command.
    senseBuffer.resetZero();
    // Fixed-format sense of 18 bytes with sense key 3, MEDIUM ERROR. The additional code is 0x11
    // for a verify and 0x0C for a write.
    if (status != 0) senseBuffer.copyData(QorTest::fixedSense(3, asc, 0).data(), 18, 0);
    return status;
  }
};

// The test on a simulated SAS drive of 1,000,000 blocks with 8 logical
// blocks per physical sector, moved onto a MediaDev.
struct ErrDup : QorDexErrDupTest {
  using QorDexErrDupTest::QorDexErrDupTest;
  // Call it after construction and before execute: it replaces the device the constructor opened.
  // The test owns the new one, so the reference is good only while the test lives and useMedia is
  // not called again. The default limit of 65536 bytes is 16 physical sectors a transfer.
  MediaDev& useMedia(uint32_t maxTransferBytes = 65536) {
    auto* dev = new MediaDev;
    dev->maxTransferLength = maxTransferBytes;
    m_device.reset(dev);
    return *dev;
  }
};

// Tests name just the fields they change, as in {.rewrite = true, .limit = 3}. Designated
// initializers must follow the order of declaration, so moving a field can break them. With
// rewrite on, limit 0 lets several failures be collected; with it off the run ends at the first.
struct Flags {
  bool rewrite = false;
  uint64_t limit = 0;
  bool selfTest = false;
  bool fixedWindow = false;
  bool fallback = false;
  uint32_t timeout = 0;
};
// The constructor takes its arguments by position, with several of type bool side by side, so a
// swapped pair would still compile. Arguments without a field in Flags are fixed here.
std::unique_ptr<ErrDup> makeTest(const Flags& f) {
  return std::make_unique<ErrDup>(kDrive, f.rewrite, f.limit, 0u, false, f.selfTest, f.fixedWindow, f.fallback,
                                  f.timeout, 0u);
}

// Copies the list out, so it can be compared as a whole, order included.
std::vector<uint64_t> listOf(const QorDexErrDupTest& test, uint32_t type) {
  return std::vector<uint64_t>(test.lbaBegin(type), test.lbaEnd(type));
}

// Notes the progress calls in order. The notifier can be held in one call while the run goes on,
// so the calls are guarded by a mutex; the tests read them without it, after execute has returned.
struct Progress {
  std::mutex mutex;
  std::vector<std::pair<uint8_t, uint64_t>> calls;
  // How long the first call takes: a caller busy while the run goes on.
  std::chrono::milliseconds firstCallTakes{0};
  // Static, because the notifier is given a plain function and a user pointer. The pointer must be
  // that of a Progress that outlives the run.
  static void record(uint8_t stage, uint64_t value, void* user) {
    auto* self = static_cast<Progress*>(user);
    bool first = false;
    {
      std::lock_guard<std::mutex> guard(self->mutex);
      first = self->calls.empty();
      self->calls.push_back({stage, value});
    }
    // The pause comes after the mutex is released, so a slow caller holds up only this call and
    // not the list itself.
    if (first) std::this_thread::sleep_for(self->firstCallTakes);
  }
};

class ErrDupTest : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
  QorTest::VirtualDrives drives{
      QorTest::sasDriveJson(R"("lba_count": 1000000, "physical_sector_size": 4096)")};
};

}  // namespace

// Traced with 8 blocks a sector: 1003 and 1001 both become 1000, 16 and 23 become 16, and 5
// becomes 0. The two markers are dropped, the repeats are kept once, and the order is that of
// first appearance, not sorted.
TEST(ErrDupTargets, AlignmentDropsEmptyMarkersAndRepeats) {
  std::vector<uint64_t> targets = {1003, 0xFFFFFFFFFFFF, 1001, 0xFFFFFFF, 16, 23, 5};
  QorDexErrDupTest::alignTargetLbatoPhysicalSecSize(targets, 8);
  EXPECT_EQ(targets, (std::vector<uint64_t>{1000, 16, 0}));
}

TEST(ErrDupTargets, WindowsMergeAndAlign) {
  struct Case {
    const char* name;
    std::vector<uint64_t> targets;
    uint64_t halfWidth;
    uint8_t perPhysical;
    std::vector<std::pair<uint64_t, uint64_t>> valid;  // first, last
    std::vector<uint64_t> outOfRange;
  };
  // Overlap: 10000 less 50000 stops at 0, and 60000 reaches 10000 to 110000, so one window is
  // left. Touching: 0 to 200 and 201 to 401 share no block but join. Aligned down: 3000 less 1001
  // is 1999, which becomes 1992, and 4001 becomes 4000. The last block of a drive of 1000000 is
  // 999999.
  const Case cases[] = {
      {"overlapping windows merge", {60000, 10000}, 50000, 1, {{0, 110000}}, {}},
      {"touching windows merge", {100, 301}, 100, 1, {{0, 401}}, {}},
      {"apart", {100, 1000}, 100, 1, {{0, 200}, {900, 1100}}, {}},
      {"aligned down", {3000}, 1001, 8, {{1992, 4000}}, {}},
      {"cut at the capacity", {999990, 2000000}, 100, 1, {{999890, 999999}}, {2000000}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> targets = c.targets, outOfRange;
    auto windows = QorDexErrDupTest::prepareLbaRange(targets, c.halfWidth, 1000000, c.perPhysical, outOfRange);
    std::vector<std::pair<uint64_t, uint64_t>> valid;
    // Only windows marked valid count as results; the vector may be longer than the expected list.
    for (const Window& w : windows)
      if (w.valid) valid.push_back({w.first, w.last});
    EXPECT_EQ(valid, c.valid) << c.name;
    EXPECT_EQ(outOfRange, c.outOfRange) << c.name;
  }
}

// A verify the host fails is sent once more: when the drive answers it, the
// test goes on with a transient counted; when it does not, the drive has
// stopped answering and the test ends there, listing no sector as failing.
TEST_F(ErrDupTest, VerifyWithoutAnswerIsAskedOnceMore) {
  struct Case {
    const char* name;
    size_t silentCount;
    bool lost;
  };
  for (const Case& c : {Case{"answered when sent again", 1, false}, Case{"gone", SIZE_MAX, true}}) {
    auto test = makeTest({});
    MediaDev& dev = test->useMedia();
    dev.errorLog = {200003};
    // Numbers 0 to 2 are answered and the fourth verify is the first to go silent, so the run is
    // well under way when the host fails it.
    dev.silentFrom = 3;
    dev.silentCount = c.silentCount;
    const qor_status_t status = test->execute();
    const _QorDriveOutcome outcome = test->getDriveOutcome();
    EXPECT_EQ(outcome.end == _QorDriveOutcome::QOR_RUN_LOST, c.lost) << c.name;
    EXPECT_TRUE(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_FAILED).empty()) << c.name;
    if (c.lost) {
      EXPECT_EQ(qortest::moduleCode(status), "4/137") << c.name;
      // Three answered, one silent and one sent again: the run ends after a single repeat. The end
      // is then reported at the LBA of that last verify.
      EXPECT_EQ(dev.verifies.size(), 5u) << c.name;
      EXPECT_EQ(outcome.endLba, dev.verifies.back().first) << c.name;
    } else {
      EXPECT_EQ(status, 0u) << c.name;
      EXPECT_EQ(outcome.transientFailures, 1u) << c.name;
      EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_TARGET_PASSED), std::vector<uint64_t>{200000}) << c.name;
      // A failure that did not repeat is no failed command.
      EXPECT_EQ(test->getVerifyStatistics().cmdFailCount, 0u) << c.name;
    }
  }
}

// Target 200003 is aligned to 200000, and its window starts at 97600. After 800 transfers of 128
// blocks comes the one from 200000, which holds both the target and the bad block 200100. Narrowed
// down, the target's own sector passes and the sector at 200096 fails; 200200 is not reported, as
// the run has ended.
TEST_F(ErrDupTest, ReadOnlyStopsAtTheFirstFailingSector) {
  auto test = makeTest({});
  MediaDev& dev = test->useMedia();
  dev.errorLog = {200003};
  dev.failing = {200100, 200200};
  Progress progress;
  test->regProgressNotifier(Progress::record, &progress);
  EXPECT_EQ(test->execute(), mediumError());
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_TARGET), std::vector<uint64_t>{200000});
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_FAILED), std::vector<uint64_t>{200096});
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_TARGET_PASSED), std::vector<uint64_t>{200000});
  // The window is 50 MiB either side, in transfers of 16 physical sectors.
  ASSERT_FALSE(dev.verifies.empty());
  EXPECT_EQ(dev.verifies.front(), (std::pair<uint64_t, unsigned>{200000 - 102400, 128}));
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.back(), (std::pair<uint8_t, uint64_t>{QorDexErrDupTest::QOR_ERRDUP_FINISHED_ERROR, 200096}));
  // Without rewrite the drive must not be written to, even when a failing sector was found.
  EXPECT_TRUE(dev.writes.empty());
  bool performed = false;
  test->cmdlibisErrorDupPerformed(performed);
  EXPECT_TRUE(performed);
}

// The notifier held up in its caller's hands through the whole run still
// reports where the run stopped before it reports the end.
TEST_F(ErrDupTest, TheStopIsReportedWhenTheNotifierMissedItsPause) {
  auto test = makeTest({});
  MediaDev& dev = test->useMedia();
  dev.errorLog = {200003};
  dev.failing = {200100};
  Progress progress;
  // Slept in real time, long enough for the run to be over before the notifier's first call
  // returns. Both closing reports must then still arrive, the stop before the end.
  progress.firstCallTakes = std::chrono::milliseconds(2000);
  test->regProgressNotifier(Progress::record, &progress);
  EXPECT_EQ(test->execute(), mediumError());
  // Fatal when it fails, since end[-2] below needs two entries to be there.
  ASSERT_GE(progress.calls.size(), 2u);
  const auto end = progress.calls.end();
  EXPECT_EQ(end[-2], (std::pair<uint8_t, uint64_t>{QorDexErrDupTest::QOR_ERRDUP_VERIFY_STOPPED, 200096}));
  EXPECT_EQ(end[-1].first, QorDexErrDupTest::QOR_ERRDUP_FINISHED_ERROR);
}

TEST_F(ErrDupTest, FailureLimitStopsBeforeAnyRewrite) {
  auto test = makeTest({.rewrite = true, .limit = 3});
  MediaDev& dev = test->useMedia();
  dev.errorLog = {500000};
  // Five bad sectors in a row, of which only the first three may be listed: the limit ends the run
  // before the last two are reported.
  dev.failing = {500008, 500016, 500024, 500032, 500040};
  Progress progress;
  test->regProgressNotifier(Progress::record, &progress);
  EXPECT_EQ(test->execute(), mediumError());
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_FAILED), (std::vector<uint64_t>{500008, 500016, 500024}));
  // When the limit ends the run, the last report carries the number of failures, not the LBA that
  // ReadOnlyStopsAtTheFirstFailingSector sees there.
  EXPECT_EQ(progress.calls.back().second, 3u);
  EXPECT_TRUE(dev.writes.empty());
  _QorLbaOpStatistics stats = test->getVerifyStatistics();
  EXPECT_EQ(stats.lbaFailCount, 3u);
}

TEST_F(ErrDupTest, RewriteRecoversSectorsWithTheCachesOff) {
  auto test = makeTest({.rewrite = true});
  MediaDev& dev = test->useMedia();
  dev.errorLog = {300000, 300800};
  // Each is the first block of a physical sector, so the lists and the writes below show the same
  // numbers. The windows of the two targets overlap and each sector must still be treated once.
  dev.badUntilWritten = {300000, 300512, 301000};
  // Both start switched on, so there is something to switch off and a setting to bring back
  // afterwards. In the noted calls 1 is the write cache and 2 the read cache.
  dev.features = {{DezozuDevlib::QOR_FEATURE_WRITE_CACHE, 1}, {DezozuDevlib::QOR_FEATURE_READ_CACHE, 1}};
  EXPECT_EQ(test->execute(), 0u);
  const std::vector<uint64_t> sectors = {300000, 300512, 301000};
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_FAILED), sectors);
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_REWRITTEN), sectors);
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_RECOVERED), sectors);
  EXPECT_EQ(dev.writes, sectors);
  // Both caches went off before the first write and came back after.
  std::vector<std::string> settings;
  for (const std::string& call : dev.calls)
    if (call.rfind("setFeature", 0) == 0) settings.push_back(call);
  EXPECT_EQ(settings, (std::vector<std::string>{"setFeature 1=0", "setFeature 2=0", "setFeature 1=1",
                                                "setFeature 2=1"}));
  EXPECT_EQ(test->getWriteStatistics().cmdCount, 3u);
  EXPECT_EQ(test->getRecoveryStatistics().cmdFailCount, 0u);
}

// With a cache still on, a verify after the write could be answered without reading the medium.
// When the setting fails, the rewrite is skipped; the run still returns 0, and the bad sector is
// not written.
TEST_F(ErrDupTest, CachesThatStayOnPreventTheRewrite) {
  auto test = makeTest({.rewrite = true});
  MediaDev& dev = test->useMedia();
  dev.errorLog = {300000};
  dev.badUntilWritten = {300000};
  dev.features = {{DezozuDevlib::QOR_FEATURE_WRITE_CACHE, 1}};
  dev.setFeatureStatus = writeError();
  EXPECT_EQ(test->execute(), 0u);
  EXPECT_TRUE(dev.writes.empty());
  EXPECT_EQ(test->lbaCount(QorDexErrDupTest::QOR_ERRDUP_REWRITTEN), 0u);
}

// Both sectors accept a write but go on failing. The first is written, fails its verify again and
// is listed as not recovered; the run ends there with the medium error, so 300008 is not written.
// The last report carries the LBA 300000.
TEST_F(ErrDupTest, FailedRecoveryStopsTheRewrite) {
  auto test = makeTest({.rewrite = true});
  MediaDev& dev = test->useMedia();
  dev.errorLog = {300000};
  dev.failing = {300000, 300008};
  Progress progress;
  test->regProgressNotifier(Progress::record, &progress);
  EXPECT_EQ(test->execute(), mediumError());
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_REWRITTEN), std::vector<uint64_t>{300000});
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_NOT_RECOVERED), std::vector<uint64_t>{300000});
  EXPECT_EQ(dev.writes, std::vector<uint64_t>{300000});
  EXPECT_EQ(progress.calls.back().second, 300000u);
}

TEST_F(ErrDupTest, TimeoutEndsTheVerificationWith203) {
  // With a limit of 10 s, a single further reading of this clock already puts the run past its
  // time, without the test having to wait.
  QorTest::SteppingClock clock(100);  // every reading is 100 s later
  auto test = makeTest({.timeout = 10});
  // 4096 bytes is 8 blocks, so each verify covers one physical sector and the run needs many of
  // them.
  MediaDev& dev = test->useMedia(4096);
  dev.slow = true;
  for (uint64_t t = 0; t < 1000000; t += 250000) dev.errorLog.push_back(t);
  EXPECT_EQ(libCode(test->execute()), 203);
  bool timedOut = false;
  test->isTimedOut(timedOut);
  EXPECT_TRUE(timedOut);
  EXPECT_LT(dev.verifies.size(), 4u * 204801u / 8u);
}

TEST_F(ErrDupTest, CollectionSources) {
  struct Case {
    const char* name;
    Flags flags;
    const char* model;
    std::vector<std::string> queries;
  };
  // The logs are left empty, so the fallback goes on from one source to the next in the order
  // listed. For RQ42THT400 the internal log is passed over and the rest of the order stays.
  const Case cases[] = {
      {"error log alone", {}, "RQ44THT800", {"errorLog"}},
      {"with the self-test log", {.selfTest = true}, "RQ44THT800", {"errorLog", "selfTestLog"}},
      {"fallback through every source", {.fallback = true}, "RQ44THT800",
       {"errorLog", "internalLog", "selfTestLog", "extCompErr"}},
      {"fallback skips the internal log of some models", {.fallback = true}, "RQ42THT400",
       {"errorLog", "selfTestLog", "extCompErr"}},
  };
  for (const Case& c : cases) {
    auto test = makeTest(c.flags);
    MediaDev& dev = test->useMedia();
    dev.modelName = c.model;
    EXPECT_EQ(test->execute(), 0u) << c.name;
    std::vector<std::string> queries;
    // Leaves out the other calls the device notes, such as those for features, so that only the
    // order of the sources is compared.
    for (const std::string& call : dev.calls)
      if (call.find("Log") != std::string::npos || call == "extCompErr") queries.push_back(call);
    EXPECT_EQ(queries, c.queries) << c.name;
    EXPECT_TRUE(dev.verifies.empty()) << c.name;
  }
}

TEST_F(ErrDupTest, FailingQueryAndTargetsBeyondTheCapacity) {
  {
    auto test = makeTest({});
    MediaDev& dev = test->useMedia();
    // A failed error-log query ends the run with the drive's own status, before any sector is
    // verified.
    dev.errorLogStatus = writeError();
    EXPECT_EQ(test->execute(), writeError());
    EXPECT_TRUE(dev.verifies.empty());
  }
  auto test = makeTest({});
  MediaDev& dev = test->useMedia();
  // 1000000 is the first block past the end, the last being 999999. Targets outside the drive are
  // listed as such; with none left inside it the run succeeds and verifies nothing.
  dev.errorLog = {1000000, 2000000};
  EXPECT_EQ(test->execute(), 0u);
  EXPECT_EQ(listOf(*test, QorDexErrDupTest::QOR_ERRDUP_OUT_OF_RANGE), (std::vector<uint64_t>{1000000, 2000000}));
  EXPECT_TRUE(dev.verifies.empty());
}
