// The TCG command objects on simulated Opal and Enterprise drives opened by
// device id: a whole ownership-to-revert flow through the objects, secrets
// kept out of the logs, the constructor checks, the status query on drives
// without TCG, results before execute, abort and the device-operation lock.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_tcg.h"
#include "testutil/event_capture.h"
#include "testutil/lock_folder.h"
#include "testutil/log_capture.h"
#include "testutil/named_process.h"
#include "testutil/sim_block_io.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;
using qortest::thrownLibCode;
using QordexSim::Bytes;
using QorTest::blockIo;
using QorTest::Io;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";
// The five secrets are distinctive strings, so a match in a log points to the one that leaked. The
// SID value has 11 characters, above the minimum of 8 that the SID command's constructor enforces.
const std::string kMsid = "MSIDpin0123456789";
const std::string kPsid = "PSIDabcdef0123456789ABCDEF012345";
const std::string kSid = "SidSecret42";
const std::string kBandMaster = "BandSecret77";
const std::string kWrong = "WrongGuess99";

// An Opal TPer as made (Locking SP inactive); an Enterprise one with its
// Locking SP enabled, as Enterprise drives come.
std::string tperJson(const char* ssc) {
  const bool enterprise = std::string(ssc) == "enterprise";
  // The pieces join into one JSON object, for opal2 starting {"ssc": "opal2", "msid":
  // "MSIDpin0123456789" and ending with "locking_sp_active": false. The quotes around each value
  // belong to the raw strings on either side of it.
  return std::string(R"({"ssc": ")") + ssc + R"(", "msid": ")" + kMsid + R"(", "psid": ")" + kPsid +
         R"(", "locking_sp_active": )" + (enterprise ? "true" : "false") + "}";
}

struct DriveKind {
  const char* name;
  bool sata;
  const char* ssc;
};
// The order matters: several tests below pick the Opal SAS drive as kKinds[1].
constexpr DriveKind kKinds[] = {{"Opal SATA", true, "opal2"}, {"Opal SAS", false, "opal2"},
                                {"Enterprise SAS", false, "enterprise"}};

std::string driveJson(const DriveKind& kind) {
  std::string tcg = R"("tcg": )" + tperJson(kind.ssc);
  return kind.sata ? QorTest::sataDriveJson(tcg) : QorTest::sasDriveJson(tcg);
}

// The secret as it might appear in a log: itself, and its bytes as hex
// with or without blanks, in either case.
std::vector<std::string> secretForms(const std::string& secret) {
  // For "MS" the loop builds "4d 53 " and "4d53". The trailing blank is removed afterwards, which
  // needs a secret of at least one character, since pop_back on an empty string is undefined.
  std::string spaced, plain;
  char byte[4];
  for (unsigned char c : secret) {
    // The unsigned loop variable keeps a byte above 0x7F from being sign-extended into eight hex
    // digits. Two digits and the terminator fit into the buffer.
    std::snprintf(byte, sizeof byte, "%02x", c);
    spaced += std::string(byte) + " ";
    plain += byte;
  }
  spaced.pop_back();
  std::vector<std::string> forms = {secret, spaced, plain};
  // The loop works on copies, so the lower-case forms already in the list stay. The result has
  // five entries: the secret, two in lower case and two in upper case.
  for (std::string form : {spaced, plain}) {
    for (char& c : form) c = char(std::toupper(static_cast<unsigned char>(c)));
    forms.push_back(form);
  }
  return forms;
}

// Only the lock folder is shared. Each test builds its own drives, because the kind of drive
// differs between tests and sometimes within one.
class TcgCmd : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
};

// Locking range 1 over 1000-1999 locked for reading and writing, and what
// IO inside and outside it gives.
void expectRangeLocked(QordexSim::SimDrive& drive, bool sata, bool locked) {
  Bytes block;
  // Blocks 1000 and 1999 are the first and last of the range, 2000 the first one after it. The
  // last must move data in both states, which shows that the lock covers the range and not the
  // whole drive. How a refusal looks depends on SATA or SAS.
  EXPECT_EQ(blockIo(drive, sata, false, 1000, block), locked ? QorTest::refusedIo(sata) : Io::Moved);
  EXPECT_EQ(blockIo(drive, sata, false, 1999, block), locked ? QorTest::refusedIo(sata) : Io::Moved);
  EXPECT_EQ(blockIo(drive, sata, false, 2000, block), Io::Moved);
}

// The flow of a caller taking ownership, locking a range and reverting the
// drive with its PSID, every step a command object.
void runFlow(const DriveKind& kind, QorTest::VirtualDrives& drives) {
  const bool opal = std::string(kind.ssc) != "enterprise";
  QordexSim::SimDrive& drive = drives.drive(0);
  {
    // The block ends the object's life, and with it any lock it holds, before the next step.
    QorDexTcgStatus status(kDrive, 0);
    ASSERT_EQ(status.execute(), 0u);
    EXPECT_TRUE(status.isTcgSupported());
    EXPECT_EQ(status.getTcgSscType(), opal ? TCG_SSC_OPAL_V2 : TCG_SSC_ENTERPRISE);
    EXPECT_TRUE(status.isLockSupported());
    EXPECT_TRUE(status.isPsidSupported());
  }
  {
    QorDexTcgReadMsid msid(kDrive, 0);
    ASSERT_EQ(msid.execute(), 0u);
    std::string text;
    EXPECT_EQ(msid.getMsid(text), 0u);
    EXPECT_EQ(text, kMsid);
  }
  // This must come before the activation, which authenticates with the new SID password.
  ASSERT_EQ(QorDexSetSidPassword(kDrive, kSid, "", 0).execute(), 0u);
  // The range's password: Admin1 takes SID's PIN at activation on Opal;
  // on Enterprise BandMaster1 gets its own from the MSID.
  std::string rangePassword = kSid;
  if (opal) {
    ASSERT_EQ(QorDexActivateLockingSp(kDrive, kSid, 0).execute(), 0u);
  } else {
    rangePassword = kBandMaster;
    ASSERT_EQ(QorDexSetUserPassword(kDrive, TCG_AUTH_BANDMASTER, 1, kBandMaster, "", 0).execute(), 0u);
  }
  // The range gets its bounds, 1000 to 1999 with both ends included, before anything locks it. The
  // password has to be the one chosen above for this kind of drive.
  ASSERT_EQ(QorDexTcgRangeInit(kDrive, 1, 1000, 1999, rangePassword, false, true, true, 0).execute(), 0u);
  // Each entry names one kind of access and the wanted state, true for locked. The unlock list
  // below has the same two entries with false.
  std::vector<_QorTcgLockAcs> lock = {{TCG_LOCK_READ, true}, {TCG_LOCK_WRITE, true}};
  ASSERT_EQ(QorDexTcgRangeLock(kDrive, 1, lock, rangePassword, 0, 0).execute(), 0u);
  expectRangeLocked(drive, kind.sata, true);

  std::vector<_QorTcgLockAcs> unlock = {{TCG_LOCK_READ, false}, {TCG_LOCK_WRITE, false}};
  // This object lives to the end of the function, and the commands after it are still built while
  // it exists. A lock held by the same process does not stop them; only another process's lock is
  // refused.
  QorDexTcgRangeLock wrong(kDrive, 1, unlock, kWrong, 0, 0);
  EXPECT_NE(wrong.execute(), 0u);
  // The exact TCG status, 0x01 with its name, is checked on Opal only. On Enterprise the test
  // requires just that the command fails.
  if (opal) {
    std::string text;
    EXPECT_EQ(wrong.getTcgError(text), 0x01);
    EXPECT_EQ(text, "NOT_AUTHORIZED");
  }
  expectRangeLocked(drive, kind.sata, true);

  {
    QorDexTcgRangeLock right(kDrive, 1, unlock, rangePassword, 0, 0);
    ASSERT_EQ(right.execute(), 0u);
  }
  expectRangeLocked(drive, kind.sata, false);
  // The range is locked again so that the revert has something to undo. Without this the check
  // after the revert would pass even if the revert did nothing.
  ASSERT_EQ(QorDexTcgRangeLock(kDrive, 1, lock, rangePassword, 0, 0).execute(), 0u);
  expectRangeLocked(drive, kind.sata, true);

  // The PSID alone is enough here: neither the SID password nor the range's password is passed.
  ASSERT_EQ(QorDexPsidRevert(kDrive, kPsid, false, 0).execute(), 0u);
  expectRangeLocked(drive, kind.sata, false);
  // On Opal the revert also turns locking off as a whole. For Enterprise only the range's release
  // is checked.
  if (opal) {
    QorDexTcgStatus after(kDrive, 0);
    ASSERT_EQ(after.execute(), 0u);
    EXPECT_FALSE(after.isLockEnabled());
  }
}

}  // namespace

TEST_F(TcgCmd, OwnershipRangeLockAndPsidRevertThroughCommandObjects) {
  // A failed ASSERT inside runFlow leaves only that function, so the lock check and the remaining
  // kinds still run.
  for (const DriveKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    QorTest::VirtualDrives drives(driveJson(kind));
    runFlow(kind, drives);
    EXPECT_FALSE(locks.has(kDrive)) << "every object released its lock";
  }
}

TEST_F(TcgCmd, NoSecretReachesTheLogOrTheEventLog) {
  for (const DriveKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    QorTest::VirtualDrives drives(driveJson(kind));
    // Both captures start before the flow, so they cover every step, including the refused unlock
    // with the wrong password, whose error path could also print a secret.
    QorTest::LogCapture log;
    qortest::EventCapture events;
    runFlow(kind, drives);
    std::string eventText;
    // The line break between entries keeps the end of one and the start of the next from forming a
    // match together.
    for (const std::string& text : events.texts()) eventText += text + "\n";
    // An empty capture would let every search below succeed without proving anything.
    ASSERT_FALSE(log.text().empty()) << "the capture saw the flow";
    for (const std::string& secret : {kMsid, kPsid, kSid, kBandMaster, kWrong})
      for (const std::string& form : secretForms(secret)) {
        EXPECT_FALSE(log.contains(form)) << form;
        EXPECT_EQ(eventText.find(form), std::string::npos) << form;
      }
  }
}

TEST_F(TcgCmd, ConstructorChecksThrow35WithTheArgumentsName) {
  std::vector<_QorTcgLockAcs> lockList;
  std::vector<_QorTcgUserAcs> users;
  // The numeric rows sit on the limits: users run from 1 to 1023, and range numbers end at 1023.
  // Range 0 cannot be deleted, but its properties can be read. A SID password needs 8 characters,
  // whichever of the two commands sets it.
  const struct {
    const char* name;
    std::function<void()> make;
    const char* context;  // null: constructs
  } kCases[] = {
      {"user 0", [] { QorDexActivateUserN(kDrive, 0, true, "", 0); }, "UserNum"},
      {"user 1024", [] { QorDexActivateUserN(kDrive, 1024, true, "", 0); }, "UserNum"},
      {"user 1", [] { QorDexActivateUserN(kDrive, 1, true, "", 0); }, nullptr},
      {"user 1023", [] { QorDexActivateUserN(kDrive, 1023, true, "", 0); }, nullptr},
      {"sid 7", [] { QorDexSetSidPassword(kDrive, "1234567", "", 0); }, "sid"},
      {"sid 8", [] { QorDexSetSidPassword(kDrive, "12345678", "", 0); }, nullptr},
      {"SID through the authority command",
       [] { QorDexSetUserPassword(kDrive, TCG_AUTH_SID, 0, "1234567", "", 0); }, "sid"},
      {"psid empty", [] { QorDexPsidRevert(kDrive, "", false, 0); }, "psid"},
      {"psid empty, Locking SP", [] { QorDexPsidRevert(kDrive, "", true, 0); }, "psid"},
      {"del 1024", [] { QorDexTcgRangeDel(kDrive, 1024, "", 0); }, "range"},
      {"del 0", [] { QorDexTcgRangeDel(kDrive, 0, "", 0); }, "range"},
      {"del 1023", [] { QorDexTcgRangeDel(kDrive, 1023, "", 0); }, nullptr},
      {"lock 1024", [&] { QorDexTcgRangeLock(kDrive, 1024, lockList, "", 0, 0); }, "range"},
      {"revoke 1024", [] { QorDexTcgRangeAcsRevoke(kDrive, 1024, true, true, "", 0); }, "range"},
      {"access 1024", [&] { QorDexTcgRangeAcs(kDrive, 1024, users, users, "", 0); }, "range"},
      {"deinit 1024", [] { QorDexTcgRangeDeinit(kDrive, 1024, "", 0); }, "range"},
      {"init 1024", [] { QorDexTcgRangeInit(kDrive, 1024, 0, 1, "", false, true, true, 0); }, "range"},
      {"prop 1024", [] { QorDexTcgRangeProp(kDrive, 1024, "", 0); }, "range"},
      {"prop 0", [] { QorDexTcgRangeProp(kDrive, 0, "", 0); }, nullptr},
  };
  // The table holds only functions, so no command is built until the loop calls them, when the
  // drive is already there.
  QorTest::VirtualDrives drives(driveJson(kKinds[1]));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.context == nullptr) {
      // -1 stands for no exception. Such a row checks the constructor only and never executes the
      // command.
      EXPECT_EQ(thrownLibCode(c.make), -1);
      continue;
    }
    EXPECT_EQ(thrownLibCode(c.make), 35);
    // For user 0 the expected text is "QORERR35: Invalid parameter value (UserNum)", so the
    // failing argument is checked along with the code.
    EXPECT_EQ(QorDexGenCmd::getLastError(), std::string("QORERR35: Invalid parameter value (") + c.context + ")");
    EXPECT_FALSE(locks.has(kDrive)) << "the refused object let its lock go";
  }
}

TEST_F(TcgCmd, StatusWithoutTcgOrWithoutAKnownSsc) {
  {
    QorTest::VirtualDrives drives(QorTest::sasDriveJson());
    QorDexTcgStatus status(kDrive, 0);
    // A drive without TCG is a valid answer for the status query: execute returns 0 and the
    // getters report nothing supported. A command that needs TCG throws 83 from its constructor
    // instead.
    EXPECT_EQ(status.execute(), 0u);
    EXPECT_FALSE(status.isTcgSupported());
    EXPECT_EQ(status.getTcgSscType(), 0u);
    EXPECT_FALSE(status.isTcgLocked() || status.isLockEnabled() || status.isLockSupported() ||
                 status.isPsidSupported());
    EXPECT_EQ(thrownLibCode([] { QorDexTcgReadMsid(kDrive, 0); }), 83);
  }
  {
    // This drive answers as a TCG device but has no known SSC. The type is 0 as on the drive
    // above, so callers need isTcgSupported to tell the two apart.
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("tcg": {"ssc": "none"})"));
    QorDexTcgStatus status(kDrive, 0);
    EXPECT_EQ(status.execute(), 0u);
    EXPECT_TRUE(status.isTcgSupported());
    EXPECT_EQ(status.getTcgSscType(), 0u);
  }
}

TEST_F(TcgCmd, ResultsBeforeExecute) {
  QorTest::VirtualDrives drives(driveJson(kKinds[1]));
  // 13 is the getter's value while no execute has run, so callers must not take it for an answer
  // from the drive.
  EXPECT_EQ(QorDexReadLockingSpState(kDrive, "", 0).getLockingSpState(), 13u);
  QorDexTcgReadMsid msid(kDrive, 0);
  // The old text would show up if getMsid left its argument alone. It has to clear it and still
  // return 0.
  std::string text = "old";
  EXPECT_EQ(msid.getMsid(text), 0u);
  EXPECT_EQ(text, "");
  // The bytes are put into the buffer directly, without a drive access. getMsid drops the zero
  // padding, so these 8 bytes give the 4 characters "PIN1".
  const unsigned char padded[] = {'P', 'I', 'N', '1', 0, 0, 0, 0};
  ASSERT_EQ(msid.getMsidBuffer().setBuffer(const_cast<unsigned char*>(padded), sizeof padded, QOR_LITTLE_ENDIAN),
            0u);
  EXPECT_EQ(msid.getMsid(text), 0u);
  EXPECT_EQ(text, "PIN1");

  QorDexTcgDiscovery0 discovery(kDrive, DezozuDevlib::TCG_DISC0_ALL, 0);
  // Before execute there is no feature, and the end iterator refers to none, so asking for its
  // items throws 25 instead of giving an empty range.
  auto end = discovery.featureEnd();
  EXPECT_EQ(thrownLibCode([&] { discovery.itemBegin(end); }), 25);
  EXPECT_EQ(thrownLibCode([&] { discovery.itemEnd(end); }), 25);
  ASSERT_EQ(discovery.execute(), 0u);
  ASSERT_NE(discovery.featureBegin(), discovery.featureEnd());
  // The iterator is fetched anew after execute, which has filled the list; the one taken earlier
  // belongs to the state before.
  auto first = discovery.featureBegin();
  EXPECT_NE(discovery.itemBegin(first), discovery.itemEnd(first));
}

TEST_F(TcgCmd, AbortKeepsThePsidRevertsLockAndReleasesOthers) {
  QorTest::VirtualDrives drives(driveJson(kKinds[1]));
  {
    QorDexPsidRevert revert(kDrive, kPsid, false, 0);
    // A PSID revert refuses the abort and keeps its lock. The lock goes only when the object is
    // destroyed at the end of the block.
    EXPECT_EQ(revert.abort(nullptr), QOR_CMD_ABORT_NOT_POSSIBLE);
    EXPECT_TRUE(locks.has(kDrive));
  }
  EXPECT_FALSE(locks.has(kDrive));
  std::vector<_QorTcgLockAcs> lock;
  // The list holds factories because the constructor takes the lock: built all at once, the
  // objects would hold it together, and the checks could not tell whose release they see.
  const std::vector<std::function<std::unique_ptr<QorDexGenCmd>()>> lockers = {
      [] { return std::make_unique<QorDexSetSidPassword>(kDrive, "12345678", "", 0); },
      [] { return std::make_unique<QorDexTcgRangeInit>(kDrive, 1, 0, 9, "", false, true, true, 0); },
      [&] { return std::make_unique<QorDexTcgRangeLock>(kDrive, 1, lock, "", 0, 0); },
      [] { return std::make_unique<QorDexTcgRangeDel>(kDrive, 1, "", 0); },
  };
  for (size_t i = 0; i < lockers.size(); ++i) {
    SCOPED_TRACE(i);
    auto cmd = lockers[i]();
    EXPECT_TRUE(locks.has(kDrive));
    // The object is still alive at the next check, so it is the abort and not the destructor that
    // has freed the lock.
    EXPECT_EQ(cmd->abort(nullptr), QOR_CMD_ABORT_DONE);
    EXPECT_FALSE(locks.has(kDrive));
  }
}

TEST_F(TcgCmd, EveryClassRefusesADriveAnotherProcessLocked) {
  QorTest::VirtualDrives drives(driveJson(kKinds[1]));
  qortest::TempDir programs;
  // The holder is declared after the folder with its program, so it is destroyed first. It stays
  // alive through the loop below, as the owner named in the lock file.
  qortest::NamedProcess holder(programs.path(), "QORDEX");
  locks.write(kDrive, holder.pid());
  std::vector<_QorTcgLockAcs> lock;
  std::vector<_QorTcgUserAcs> users;
  // The arguments pass the constructors' own checks, with 8 characters for the SID and range 1, so
  // a 35 for a bad parameter does not hide the 166 expected here. Commands that only read, such as
  // the status query, are refused too.
  const std::vector<std::function<void()>> makers = {
      [] { QorDexTcgStatus(kDrive, 0); },
      [] { QorDexTcgTperReset(kDrive, 0); },
      [] { QorDexSetUserPassword(kDrive, TCG_AUTH_ADMIN, 1, "n", "c", 0); },
      [] { QorDexActivateUserN(kDrive, 1, true, "", 0); },
      [] { QorDexActivateLockingSp(kDrive, "", 0); },
      [] { QorDexReadLockingSpState(kDrive, "", 0); },
      [] { QorDexSetSidPassword(kDrive, "12345678", "", 0); },
      [] { QorDexTcgAuthTest(kDrive, "", TCG_AUTH_SID, 0, 0); },
      [] { QorDexTcgReadMsid(kDrive, 0); },
      [] { QorDexTcgTPerProp(kDrive, 0); },
      [] { QorDexTcgDiscovery0(kDrive, DezozuDevlib::TCG_DISC0_ALL, 0); },
      [] { QorDexPsidRevert(kDrive, kPsid, false, 0); },
      [] { QorDexTcgRangeDel(kDrive, 1, "", 0); },
      [&] { QorDexTcgRangeLock(kDrive, 1, lock, "", 0, 0); },
      [] { QorDexTcgRangeAcsRevoke(kDrive, 1, true, true, "", 0); },
      [&] { QorDexTcgRangeAcs(kDrive, 1, users, users, "", 0); },
      [] { QorDexTcgRangeDeinit(kDrive, 1, "", 0); },
      [] { QorDexTcgRangeInit(kDrive, 1, 0, 9, "", false, true, true, 0); },
      [] { QorDexTcgRangeProp(kDrive, 1, "", 0); },
  };
  for (size_t i = 0; i < makers.size(); ++i) EXPECT_EQ(thrownLibCode(makers[i]), 166) << i;
  // The file must still name the holder: a refused constructor may neither overwrite nor remove
  // another process's lock.
  EXPECT_EQ(locks.text(kDrive), holder.pid());
}
