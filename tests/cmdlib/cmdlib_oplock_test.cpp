#include "cmdlib/cmdlib_oplock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "osl/osl_file.h"
#include "osl/qor_status.h"
#include "testutil/child_process.h"
#include "testutil/named_process.h"
#include "testutil/scoped_env.h"
#include "testutil/lock_folder.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using QordexCmdlib::QorDevOpLock;
using qortest::endedPid;
using qortest::libCode;
using qortest::NamedProcess;
namespace fs = std::filesystem;

class DevOpLockTest : public ::testing::Test {
 protected:
  std::string lockPath(const std::string& name) const { return m_locks.path(name); }
  void writeLock(const std::string& name, const std::string& text) { m_locks.write(name, text); }
  bool hasLock(const std::string& name) const { return m_locks.has(name); }
  std::string lockText(const std::string& name) const { return m_locks.text(name); }

  qortest::LockFolder m_locks;
  qortest::TempDir m_programs;
  std::string m_ownPid = std::to_string(getpid());
};

TEST(DevOpLockName, CharactersAFileNameCannotHold) {
  const struct {
    const char* id;
    const char* name;
  } kCases[] = {
      {"PHYSICALDRIVE3", "PHYSICALDRIVE3"},
      {"SCSI1:0", "SCSI1_0"},
      {"raid_b0:5", "raid_b0_5"},
      {":a*b?c:", "a_b_c"},       // dropped at the ends, replaced inside
      {"\\\\.\\x|y", "._x_y"},    // repeated from the front
      {"<>\"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(QorDevOpLock::getDeviceIdFName(c.id), c.name) << c.id;
  EXPECT_EQ(QorDevOpLock("SCSI2:7").getDeviceIdFName(), "SCSI2_7");
}

TEST_F(DevOpLockTest, RunningHolderLocksTheDevice) {
  NamedProcess holder(m_programs.path(), "QORDEX");
  std::string context = "old";
  EXPECT_EQ(QorDevOpLock::isDevOpLocked("SCSI1:0", context), 0u);  // no file: free
  EXPECT_EQ(context, "");

  writeLock("SCSI1_0", holder.pid());
  qor_status_t status = QorDevOpLock::isDevOpLocked("SCSI1:0", context);
  ASSERT_EQ(libCode(status), 166);
  EXPECT_EQ(context, holder.pid());
  char line[256];
  qor_get_status_msg(status, line, sizeof line);
  EXPECT_EQ(std::string(line), "QORERR166: Device operation is exclusively locked by other command");

  writeLock("SCSI1_0", "f:" + holder.pid());  // the forced mark, any case
  EXPECT_EQ(libCode(QorDevOpLock::isDevOpLocked("SCSI1_0", context)), 170);
  EXPECT_EQ(context, holder.pid());
  EXPECT_TRUE(hasLock("SCSI1_0"));

  NamedProcess service(m_programs.path(), "dezozud");
  writeLock("PHYSICALDRIVE2", service.pid());
  EXPECT_EQ(libCode(QorDevOpLock::isDevOpLocked("PHYSICALDRIVE2", context)), 166);
}

TEST_F(DevOpLockTest, StaleFilesAreRemovedOddSizedOnesKept) {
  NamedProcess other(m_programs.path(), "otherprog");
  const struct {
    std::string text;
    bool kept;
  } kCases[] = {
      {other.pid(), false},        // another program
      {m_ownPid, false},           // this test program is no holder either
      {endedPid(), false},         // a process that has ended
      {"12ab", false},             // not a number
      {"", true},                  // 0 bytes: no lock file, left alone
      {"1234567890123", true},     // 13 bytes: likewise
  };
  for (const auto& c : kCases) {
    writeLock("PHYSICALDRIVE1", c.text);
    std::string context = "x";
    EXPECT_EQ(QorDevOpLock::isDevOpLocked("PHYSICALDRIVE1", context), 0u) << c.text;
    EXPECT_EQ(context, "") << c.text;
    EXPECT_EQ(hasLock("PHYSICALDRIVE1"), c.kept) << c.text;
  }
}

TEST_F(DevOpLockTest, TakeAndRelease) {
  QorDevOpLock lock("raid_b0:5");
  ASSERT_EQ(lock.lock(false), 0u);
  EXPECT_TRUE(lock.isHeld());
  EXPECT_EQ(lockText("raid_b0_5"), m_ownPid);
  ASSERT_EQ(lock.unlock(), 0u);
  EXPECT_FALSE(lock.isHeld());
  EXPECT_FALSE(hasLock("raid_b0_5"));

  ASSERT_EQ(lock.lock(true), 0u);
  EXPECT_EQ(lockText("raid_b0_5"), "F:" + m_ownPid);
  ASSERT_EQ(lock.unlock(), 0u);
  EXPECT_FALSE(hasLock("raid_b0_5"));

  // A file deleted behind the holder's back: released with 0.
  ASSERT_EQ(lock.lock(false), 0u);
  fs::remove(lockPath("raid_b0_5"));
  EXPECT_EQ(lock.unlock(), 0u);
}

TEST_F(DevOpLockTest, TakeReplacesStaleAndForeignFiles) {
  for (const std::string& text : {endedPid(), std::string("1234567890123"), std::string()}) {
    writeLock("PHYSICALDRIVE4", text);
    QorDevOpLock lock("PHYSICALDRIVE4");
    ASSERT_EQ(lock.lock(false), 0u) << text;
    EXPECT_EQ(lockText("PHYSICALDRIVE4"), m_ownPid);
    EXPECT_EQ(lock.unlock(), 0u);
  }
}

// Two processes never both hold a drive: a live holder's file is never
// overwritten by a take, and never removed by another object's release.
TEST_F(DevOpLockTest, ALiveHoldersLockIsNeitherTakenNorReleasedByOthers) {
  NamedProcess holder(m_programs.path(), "QORDEX");
  writeLock("SCSI3_1", holder.pid());
  QorDevOpLock lock("SCSI3:1");
  EXPECT_EQ(libCode(lock.lock(false)), 166);
  EXPECT_FALSE(lock.isHeld());
  EXPECT_EQ(lockText("SCSI3_1"), holder.pid());

  // This object held the lock, then the holder took the drive over.
  fs::remove(lockPath("SCSI3_1"));
  ASSERT_EQ(lock.lock(false), 0u);
  writeLock("SCSI3_1", holder.pid());
  EXPECT_EQ(lock.unlock(), 0u);
  EXPECT_FALSE(lock.isHeld());
  EXPECT_EQ(lockText("SCSI3_1"), holder.pid());
}

// A lock file that cannot be opened for reading: here another opener has it
// for writing, which keeps readers out whoever runs the test (root too). The
// check and the take name the file and the reason.
TEST_F(DevOpLockTest, UnreadableLockFileIs16AndNamed) {
  writeLock("PHYSICALDRIVE5", "1");
  int writer = ::open(lockPath("PHYSICALDRIVE5").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  const std::string named = "lock file " + lockPath("PHYSICALDRIVE5") + ": Permission denied";
  std::string context;
  EXPECT_EQ(libCode(QorDevOpLock::isDevOpLocked("PHYSICALDRIVE5", context)), 16);
  EXPECT_EQ(context, named);
  QorDevOpLock lock("PHYSICALDRIVE5");
  std::string why;
  EXPECT_EQ(libCode(lock.lock(false, &why)), 16);
  EXPECT_EQ(why, named);
  ::close(writer);
}

// What stands at the lock file's path and will not go refuses every take
// with 16, which names the path and the system's reason, in why and as the
// failure "File open failed" is followed by. Run in a child: the second case
// runs as another user.
std::string refusedTake(const std::string& id) {
  QorDevOpLock lock(id);
  std::string why, path, reason;
  osl_file_take_failure(path, reason);  // none of this test's own
  qor_status_t status = lock.lock(false, &why);
  osl_file_take_failure(path, reason);
  return std::to_string(libCode(status)) + "|" + why + "|" + path + "|" + reason;
}

qortest::ChildResult refusedTakeInChild(const std::string& id, bool asNobody) {
  qortest::ChildProcess child([&] {
    if (asNobody && !qortest::becomeNobody()) return 125;
    std::fputs(refusedTake(id).c_str(), stdout);
    return 0;
  });
  return child.wait();
}

TEST_F(DevOpLockTest, FolderAtTheLockPathIsNamed) {
  fs::create_directories(lockPath("PHYSICALDRIVE6"));
  const std::string path = lockPath("PHYSICALDRIVE6");
  for (int run = 0; run < 2; ++run) {
    qortest::ChildResult r = refusedTakeInChild("PHYSICALDRIVE6", false);
    EXPECT_EQ(r.out, "16|lock file " + path + ": Is a directory|" + path + "|Is a directory") << r.err;
  }
}

// A shared lock folder with the sticky bit: a stale file of another user
// can be removed by that user alone, and is named as one an administrator
// must remove.
TEST_F(DevOpLockTest, AnotherUsersStaleFileInAStickyFolderIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the stale file is root's, the take runs as nobody";
  const std::string stale = endedPid();
  writeLock("PHYSICALDRIVE7", stale);
  // The lock folder as a shared one is; the folders above it open to nobody.
  fs::path folder = fs::path(lockPath("PHYSICALDRIVE7")).parent_path();
  fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
  for (int level = 0; level < 3; ++level) {
    folder = folder.parent_path();  // QORDEX, vorlane, the data folder
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  const std::string path = lockPath("PHYSICALDRIVE7");
  qortest::ChildResult r = refusedTakeInChild("PHYSICALDRIVE7", true);
  ASSERT_EQ(r.exitCode, 0) << "could not become nobody: " << r.err;
  const std::string reason =
      "stale lock file that this user cannot remove (Operation not permitted): an administrator must remove it";
  EXPECT_EQ(r.out, "16|lock file " + path + ": " + reason + "|" + path + "|" + reason);
  EXPECT_EQ(lockText("PHYSICALDRIVE7"), stale);
}

}  // namespace

// A program-data folder that cannot hold the lock folder: no lock can be
// there, so the drive is free to look at; taking its lock fails and names
// the folder and the reason.
TEST(DevOpLockFolder, UnusableFolderFreesTheCheckAndRefusesTheTake) {
  qortest::TempDir dir;
  std::string plainFile = dir.path() + "/data";
  std::ofstream(plainFile) << "x";
  qortest::ScopedEnv env("programdata", plainFile.c_str());
  std::string context = "left over";
  EXPECT_EQ(QorDevOpLock::isDevOpLocked("PHYSICALDRIVE0", context), 0u);
  EXPECT_EQ(context, "");

  QorDevOpLock lock("PHYSICALDRIVE0");
  std::string why;
  EXPECT_NE(lock.lock(false, &why), 0u);
  EXPECT_FALSE(lock.isHeld());
  EXPECT_EQ(why, "lock folder " + plainFile + "/vorlane/QORDEX/lock: Not a directory");
}

// Programs asking for one drive at once, each checking, taking and releasing
// its lock many times, as command objects do: two of them never hold the
// drive together, and none is refused a check, take or release by the
// others' work on the file. A second drive taken at the same time does not
// disturb the first.
TEST(DevOpLockAcrossProcesses, OneDriveIsNeverHeldByTwo) {
  qortest::LockFolder locks;  // the takers inherit the data folder
  qortest::TempDir dir;
  const std::string taker = std::string(QORDEX_TEST_BINARY_DIR) + "/tests/support/locktaker/QORDEX";
  const struct {
    const char* id;
    const char* marker;
  } kDrives[] = {{"SCSI1:0", "held-1-0"}, {"PHYSICALDRIVE2", "held-2"}};
  std::vector<std::unique_ptr<qortest::ChildProcess>> takers;
  for (int i = 0; i < 6; ++i) {
    const auto& drive = kDrives[i % 3 == 2 ? 1 : 0];
    const std::string marker = dir.path() + "/" + drive.marker;
    takers.push_back(std::make_unique<qortest::ChildProcess>([&taker, &drive, marker] {
      ::execl(taker.c_str(), "QORDEX", drive.id, marker.c_str(), "300", static_cast<char*>(nullptr));
      return 127;
    }));
  }
  for (auto& t : takers) {
    qortest::ChildResult result = t->wait();
    EXPECT_EQ(result.exitCode, 0) << "1: two holders met, 2: a lock call failed" << result.err;
  }
  EXPECT_FALSE(locks.has("SCSI1_0"));
  EXPECT_FALSE(locks.has("PHYSICALDRIVE2"));
}
