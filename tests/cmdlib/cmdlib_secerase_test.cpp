// Security erase and sanitize: the stages the notifier reports against a
// clock that only the waits move, the lock kept while the drive erases,
// the sanitize status, and the ATA password commands on a simulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_secerase.h"
#include "osl/osl_time.h"
#include "testutil/lock_folder.h"
#include "testutil/maint_dev.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;
using qortest::MaintDev;
using qortest::OnMaintDev;
using qortest::thrownLibCode;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";

// A clock in milliseconds that only the waits of the OS layer move; the
// waits return at once. Safe for the notifier thread and the caller.
class FakeClock {
 public:
  FakeClock() : previous_(osl_clib_set_sleeper(advance)) { s_now = 0; }
  ~FakeClock() { osl_clib_set_sleeper(previous_); }
  static uint64_t now() { return s_now; }
  // Blocks the caller until the clock reaches ms.
  static void waitUntil(uint64_t ms) {
    while (s_now < ms) std::this_thread::yield();
  }

 private:
  static void advance(unsigned ms) {
    s_now += ms;
    std::this_thread::yield();
  }
  static inline std::atomic<uint64_t> s_now{0};
  osl_sleeper_t previous_;
};

// The stages seen, each with the clock when it came.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<int, uint64_t>> stages;
  std::atomic<int> ticks{0};
  static void record(QorDexSecErase::_QorSecEraseStage stage, void* user) {
    auto& self = *static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(self.mutex);
    self.stages.emplace_back(int(stage), FakeClock::now());
    if (stage == QorDexSecErase::SE_STAGE_TICK) ++self.ticks;
  }
};

// Security supported (word 82 bit 1, word 128 bit 0) with an erase time
// (word 89); sanitize (word 59 bit 12) with all three kinds.
constexpr char kEraseWords[] = R"("lba_count": 100000, "identify_words": {"82": "0x706B", "128": "0x0001", "89": "0x0010", "59": "0xF110"})";

class Erase : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson(kEraseWords)};
};

}  // namespace

TEST_F(Erase, NotifierTicksOnceASecondAfterThreeSeconds) {
  for (bool fails : {false, true}) {
    FakeClock clock;
    OnMaintDev<QorDexSecErase> cmd(kDrive, DezozuDevlib::QOR_SEC_ERASE_ENHANCED, "pw", 0u, false, 0u);
    MaintDev& dev = cmd.useMaintDev();
    Seen seen;
    dev.duringErase = [&] {  // the erase lasts three ticks
      while (seen.ticks < 3) std::this_thread::yield();
    };
    if (fails) dev.eraseStatus = MaintDev::unsupported();
    cmd.regSeNotifier(Seen::record, &seen);
    EXPECT_EQ(libCode(cmd.execute()), fails ? 83 : 0);

    // Three ticks or more: while the erase returns the notifier, whose waits
    // take no time here, may tick again before it learns that it is done.
    ASSERT_GE(seen.stages.size(), 5u);
    EXPECT_EQ(seen.stages.front().first, 0);
    EXPECT_EQ(seen.stages.back().first, fails ? 3 : 2);
    const uint64_t start = seen.stages.front().second;
    std::vector<uint64_t> ticks;
    for (size_t i = 1; i + 1 < seen.stages.size(); ++i) {
      EXPECT_EQ(seen.stages[i].first, 1);
      ticks.push_back(seen.stages[i].second);
    }
    // The first tick three seconds or more after the start, then one a
    // second until the erase returned.
    EXPECT_GE(ticks[0] - start, 3000u);
    EXPECT_EQ((ticks[0] - start) % 1000, 0u);
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[0], 1000 * i);
    EXPECT_EQ(dev.callList().front(), "securityErase 1 pw");
  }
}

TEST_F(Erase, SanitizeReportsStartAndEnd) {
  FakeClock clock;
  OnMaintDev<QorDexSecErase> cmd(kDrive, DezozuDevlib::QOR_SANITIZE_BLOCK_ERASE, false, 0u);
  MaintDev& dev = cmd.useMaintDev();
  Seen seen;
  cmd.regSeNotifier(Seen::record, &seen);
  EXPECT_EQ(cmd.execute(), 0u);
  ASSERT_GE(seen.stages.size(), 2u);
  EXPECT_EQ(seen.stages.front().first, 0);
  EXPECT_EQ(seen.stages.back().first, 2);
  // The waits take no time here, so ticks may come; never before 3 s.
  for (size_t i = 1; i + 1 < seen.stages.size(); ++i) {
    EXPECT_EQ(seen.stages[i].first, 1);
    EXPECT_GE(seen.stages[i].second - seen.stages.front().second, 3000u);
  }
  EXPECT_EQ(dev.callList(), (std::vector<std::string>{"sanitize 2"}));

  // Without a callback nothing is reported and no thread runs.
  cmd.unregSeNotifier();
  seen.stages.clear();
  EXPECT_EQ(cmd.execute(), 0u);
  EXPECT_TRUE(seen.stages.empty());
}

TEST(EraseSanitize, AtaSanitizeTicksUntilTheStatusSaysDone) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson(std::string(kEraseWords) + R"(, "sanitize_steps": 3)")};
  FakeClock clock;
  QorDexSanitizeStat status(kDrive, false, 0u);
  EXPECT_EQ(status.GetDevState(), DezozuDevlib::QOR_SANITIZE_STATE_NONE);
  EXPECT_EQ(status.GetProgress(), 0);
  EXPECT_FALSE(status.getVerbose());
  EXPECT_TRUE(status.getInteractive());

  // The program's callback refreshes the status query on every tick.
  struct Refresh {
    static void tick(QorDexSecErase::_QorSecEraseStage stage, void* user) {
      auto* query = static_cast<QorDexSanitizeStat*>(user);
      if (stage == QorDexSecErase::SE_STAGE_TICK) {
        EXPECT_EQ(query->execute(), 0u);
        states().push_back(query->GetDevState());
      }
    }
    static std::vector<int>& states() {
      static std::vector<int> seen;
      return seen;
    }
  };
  Refresh::states().clear();
  QorDexSecErase sanitize(kDrive, DezozuDevlib::QOR_SANITIZE_BLOCK_ERASE, false, 0u);
  sanitize.regSeNotifier(Refresh::tick, &status);
  EXPECT_EQ(sanitize.execute(), 0u);
  // The drive erases on after the command: it shows the sanitize in
  // progress three times, and the ticks go on until it is done.
  const std::vector<int>& states = Refresh::states();
  EXPECT_EQ(std::count(states.begin(), states.end(), 0), 3);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), 2);
  EXPECT_EQ(status.GetDevState(), DezozuDevlib::QOR_SANITIZE_STATE_COMPLETED);
}

// A drive that stops answering the status query while its sanitize is in
// progress is followed for a day of ticks, then the sanitize fails with a
// timeout.
TEST(EraseSanitize, AtaSanitizeThatNeverEndsTimesOut) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sataDriveJson(std::string(kEraseWords) + R"(, "sanitize_steps": 3)")};
  FakeClock clock;
  QorDexSanitizeStat status(kDrive, false, 0u);
  struct FirstRefreshOnly {
    static void tick(QorDexSecErase::_QorSecEraseStage stage, void* user) {
      if (stage != QorDexSecErase::SE_STAGE_TICK) {
        stages().push_back(stage);
        return;
      }
      if (ticks()++ == 0) {
        EXPECT_EQ(static_cast<QorDexSanitizeStat*>(user)->execute(), 0u);
      }
    }
    static unsigned& ticks() {
      static unsigned n = 0;
      return n;
    }
    static std::vector<int>& stages() {
      static std::vector<int> seen;
      return seen;
    }
  };
  FirstRefreshOnly::ticks() = 0;
  FirstRefreshOnly::stages().clear();
  QorDexSecErase sanitize(kDrive, DezozuDevlib::QOR_SANITIZE_BLOCK_ERASE, false, 0u);
  sanitize.regSeNotifier(FirstRefreshOnly::tick, &status);
  EXPECT_EQ(libCode(sanitize.execute()), 203);
  EXPECT_EQ(status.GetDevState(), DezozuDevlib::QOR_SANITIZE_STATE_IN_PROGRESS);
  EXPECT_GE(FirstRefreshOnly::ticks(), 86400u);
  EXPECT_EQ(FirstRefreshOnly::stages(), (std::vector<int>{0, 3}));
}

TEST_F(Erase, AbortKeepsTheLockWhileTheDriveErases) {
  OnMaintDev<QorDexSecErase> cmd(kDrive, DezozuDevlib::QOR_SEC_ERASE_NORMAL, "pw", 0u, true, 0u);
  const std::string lock = cmd.getDeviceIdFName();
  MaintDev& dev = cmd.useMaintDev();
  bool held = false;
  dev.duringErase = [&] {
    EXPECT_EQ(cmd.abort(nullptr), QOR_CMD_ABORT_DONE);
    held = locks.has(lock);
  };
  EXPECT_EQ(cmd.execute(), 0u);
  EXPECT_TRUE(held);
  EXPECT_TRUE(locks.has(lock));
  EXPECT_EQ(cmd.abort(nullptr), QOR_CMD_ABORT_DONE);
  EXPECT_FALSE(locks.has(lock));
}

TEST_F(Erase, PasswordAndEraseOnTheSimulatedDrive) {
  EXPECT_EQ(thrownLibCode([] { QorDexSecErase(kDrive, DezozuDevlib::QOR_SANITIZE_SECURITY_ERASE, false, 0u); }), 25);
  EXPECT_TRUE(qortest::endsWith(QorDexGenCmd::getLastError(), "Invalid argument (sanitize_mode)"));

  FakeClock clock;  // the drive's reset after an erase is not waited for
  QorDexSecErase erase(kDrive, DezozuDevlib::QOR_SEC_ERASE_NORMAL, "secret-1", 0u, false, 0u);
  uint16_t minutes = 0;
  uint8_t minLength = 0, maxLength = 0;
  EXPECT_EQ(erase.getSecEraseProperties(minutes, minLength, maxLength), 0u);
  EXPECT_GT(maxLength, 0);

  // The caller's password reaches the drive: the erase goes through.
  EXPECT_EQ(erase.execute(), 0u);

  // After the erase the drive has no password: setting and removing one.
  QorDexSecLock again(kDrive, "secret-2", false, 0u);
  ASSERT_EQ(again.execute(), 0u);
  QorDexSecUnlock wrong(kDrive, "secret-1", false, false, 0u);
  EXPECT_NE(wrong.execute(), 0u);
  QorDexSecUnlock unlock(kDrive, "secret-2", false, false, 0u);
  EXPECT_EQ(unlock.execute(), 0u);
}

TEST(EraseOnSas, AtaOnlyOperationsAnswerUnsupported) {
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
  QorDexSecErase erase(kDrive, DezozuDevlib::QOR_SEC_ERASE_NORMAL, "pw", 0u, false, 0u);
  EXPECT_EQ(libCode(erase.execute()), 83);
  QorDexSecLock lock(kDrive, "pw", false, 0u);
  EXPECT_EQ(libCode(lock.execute()), 83);
}
