// The command-object base on simulated drives: ids, opening, the property
// record, the drive opened as found, the device-operation lock and the failure texts.
#include "cmdlib/cmdlib_gencmd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_cmdlib_link.h"
#include "cmdlib/cmdlib_discovery.h"
#include "sim/sim_sas_drive.h"
#include "testutil/lock_folder.h"
#include "testutil/named_process.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexCmdlib;
using qortest::libCode;
using qortest::thrownLibCode;

// The smallest commands on each base.
class GenCmd : public QorDexGenCmd {
 public:
  // The constructor does the work under test: it converts the id, consults the lock and opens the
  // drive, and it throws when one of these fails. That is why execute() has nothing to do.
  explicit GenCmd(const std::string& id, bool takeLock = false) : QorDexGenCmd(id, 0, 0, takeLock, false) {}
  qor_status_t execute() override { return 0; }
  using QorDexGenCmd::closeDevice;
  using QorDexGenCmd::holdsOpLock;
  using QorDexGenCmd::parseNumericValue;
  using QorDexGenCmd::trimStr;
};

class DevCmd : public QorDexCmd {
 public:
  // Unlike GenCmd, this base needs a drive: a blank id makes it throw 43, where GenCmd gives an
  // object without a device.
  explicit DevCmd(const std::string& id, bool takeLock = false) : QorDexCmd(id, 0, 0, takeLock, false) {}
  qor_status_t execute() override { return 0; }
  using QorDexGenCmd::closeDevice;
  using QorDexGenCmd::holdsOpLock;
};

class CmdBaseTest : public ::testing::Test {
 protected:
  // Lock files are written and read here by device name. The second folder holds the programs run
  // as NamedProcess, whose process ids stand in these files as the holders of a lock.
  qortest::LockFolder m_locks;
  qortest::TempDir m_programs;
};

TEST_F(CmdBaseTest, DeviceIdsAreConvertedAndLimited) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("device_number": 3)"));
  // The blanks are cut off and the bare number gets the disk prefix, so " 3 " becomes
  // PHYSICALDRIVE3.
  GenCmd blanks(" 3 ");
  EXPECT_EQ(blanks.getDeviceId(), "PHYSICALDRIVE3");
  ASSERT_TRUE(blanks.hasValidDevice());
  EXPECT_EQ(blanks.getBusType(), OSL_BUS_SAS);
  EXPECT_EQ(blanks.getDeviceType(), OSL_DEV_SCSI);
  EXPECT_EQ(blanks.getDeviceIdFName(), "PHYSICALDRIVE3");

  // "1:0" names the CSMI drive SCSI1:0: its lock file is the one consulted.
  qortest::NamedProcess holder(m_programs.path(), "QORDEX");
  // The colon of the id becomes an underscore in the file name. GenCmd does not ask for the lock
  // here, yet it is refused with 166: a lock held by another process is respected even by a
  // command that takes none.
  m_locks.write("SCSI1_0", holder.pid());
  EXPECT_EQ(thrownLibCode([] { GenCmd("1:0"); }), 166);
  EXPECT_EQ(thrownLibCode([] { GenCmd("SCSI1:7"); }), 43);  // not among the drives
}

TEST_F(CmdBaseTest, EighteenCharactersAreTheLongestId) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("device_number": 12345)"));
  // The prefix has 13 characters, so five digits make the 18 allowed and six make 19. The
  // temporary object is gone at the end of the statement, which lets the handle count below come
  // to 0.
  EXPECT_TRUE(GenCmd("PHYSICALDRIVE12345").hasValidDevice());
  EXPECT_EQ(thrownLibCode([] { GenCmd("PHYSICALDRIVE123456"); }), 43);
  EXPECT_EQ(GenCmd::getLastError(), "QORERR43: Unsupported device type");
  EXPECT_EQ(thrownLibCode([] { GenCmd("7"); }), 43);  // no such disk
  EXPECT_EQ(drives.host().openHandles(), 0u);
}

TEST_F(CmdBaseTest, PropertyRecordAndCapacityOfTheOpenDrive) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("logical_sector_size": 4096, "lba_count": 1000)"));
  DevCmd cmd("0");
  DezozuDevlib::_QorDevProperty property = cmd.getDevProperty();
  EXPECT_STREQ(property.dev_id, "PHYSICALDRIVE0");
  EXPECT_STREQ(property.model, "RQ45PKT1200");
  EXPECT_STREQ(property.serial, "Q5TEST0002");
  EXPECT_STREQ(property.fw_rev, "RP05");
  EXPECT_EQ(property.valid, 1);
  EXPECT_EQ(property.unit_ready, 1);
  // Capacity is counted in logical blocks, not bytes: 1000 blocks of 4096 bytes give 1000.
  EXPECT_EQ(cmd.getDiskCapacity(), 1000u);
  EXPECT_EQ(cmd.getSectorSize(), 4096u);
  EXPECT_FALSE(cmd.hasActivePartition());

  std::string firmware, model, serial;
  ASSERT_EQ(cmd.getDeviceInfo(firmware, model, serial), 0u);
  EXPECT_EQ(firmware + "|" + model + "|" + serial, "RP05|RQ45PKT1200|Q5TEST0002");
  cmd.closeDevice();
  // The object is still alive here, so the handle count of 0 below is the work of closeDevice()
  // and not of the destructor. Queries on the closed device return 2.
  EXPECT_EQ(libCode(cmd.getDeviceInfo(firmware, model, serial)), 2);
  EXPECT_EQ(drives.host().openHandles(), 0u);
}

TEST_F(CmdBaseTest, CapacityRefusedMeans512ByteSectors) {
  // Opcodes 37 (0x25) and 158 (0x9E) carry READ CAPACITY(10) and READ CAPACITY(16). Both have to
  // be refused, or the drive could still tell its size by the other one. The drive's real sector
  // size is 4096, so the 512 below can only be the fallback.
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(
      R"("logical_sector_size": 4096, "faults": [
          {"type": "check_condition", "opcode": 37, "sense_key": 5, "asc": 32, "ascq": 0},
          {"type": "check_condition", "opcode": 158, "sense_key": 5, "asc": 32, "ascq": 0}])"));
  GenCmd cmd("PHYSICALDRIVE0");
  EXPECT_EQ(cmd.getSectorSize(), 512u);
  EXPECT_EQ(cmd.getDiskCapacity(), 0u);
}

// A drive is opened as it is found: a stopped unit is not started (its
// commands start it when they need it), and one that would refuse the
// start is opened all the same.
TEST_F(CmdBaseTest, ADriveIsOpenedAsItIsFound) {
  for (const bool startRefused : {false, true}) {
    SCOPED_TRACE(startRefused ? "start refused" : "plain");
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(
        startRefused ? R"("faults": [{"type": "check_condition", "opcode": 27, "sense_key": 4, "asc": 68, "ascq": 0}])"
                     : ""));
    auto& sas = static_cast<QordexSim::SimSasDrive&>(drives.drive(0));
    // The unit has to be stopped before the command object is made, since the opening is what must
    // leave it alone.
    sas.setStopped(true);
    GenCmd cmd("PHYSICALDRIVE0");
    EXPECT_TRUE(cmd.hasValidDevice());
    EXPECT_EQ(cmd.getDevProperty().unit_ready, 0);
    EXPECT_TRUE(sas.stopped());
    // 0x1B is START STOP UNIT, the same opcode as the 27 in the fault above. Checking the commands
    // received catches a start that was sent and refused, which stopped() alone would not show.
    for (const QordexSim::SimCommandRecord& c : drives.commands(0)) EXPECT_NE(c.opcode(), 0x1B);
  }
}

// A drive on a storage port's phy is found in the list of the whole host,
// which probes every disk. While a kept list lives (one taken for ids of
// which one is such a drive), its command objects look it up there and
// send the disks nothing; a kept list for disks alone takes no list.
TEST_F(CmdBaseTest, AStoragePortDriveIsLookedUpInTheKeptHostList) {
  QorTest::VirtualDrives drives(R"({"storage_ports": [{"phys": 4}], "drives": [
      {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002", "firmware": "RP05", "lba_count": 100000},
      {"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0002", "firmware": "RT04A010",
       "lba_count": 100000, "csmi": {"port": 0, "phy": 2}}]})");
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    bool diskProbed;
  };
  // The ids decide what is kept. Only the last case names a drive behind the storage port, so only
  // there is the host list taken and the disk left unprobed afterwards.
  const Case cases[] = {
      {"nothing kept", {}, true},
      {"disks alone", {"PHYSICALDRIVE0", "1"}, true},
      {"a storage port's drive among them", {"PHYSICALDRIVE0", "SCSI0:p2"}, false},
  };
  for (const Case& c : cases) {
    // The kept list lives for one pass of the loop, so the list of one case cannot serve the next.
    const QorKeptHostList kept(c.ids);
    // Commands are cleared after the list is made, because taking it probes the disk too; only
    // what the command objects below send is to count.
    drives.drive(0).clearCommands();
    // Two objects in a row show that the first does not use the list up.
    for (int made = 0; made < 2; ++made) {
      DevCmd onPort("SCSI0:p2");
      EXPECT_EQ(onPort.getBusType(), OSL_BUS_CSMI) << c.name;
      // Comparing with a std::string compares the text; two character arrays would be compared by
      // address.
      EXPECT_EQ(onPort.getDevProperty().serial, std::string("Q4DISK0002")) << c.name;
    }
    // Drive 0 is the SAS disk, not the drive being opened, so commands on it come from a probe of
    // the whole host.
    EXPECT_EQ(!drives.commands(0).empty(), c.diskProbed) << c.name;
  }
}

TEST_F(CmdBaseTest, ADriveOfAnotherMakerIsRefused) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("vendor": "OTHER", "oui": "0x123456")"));
  // The drive is there and answers, but gets the same code and text as a missing one. The handle
  // count below shows that it is not left open after the refusal.
  EXPECT_EQ(thrownLibCode([] { GenCmd("PHYSICALDRIVE0"); }), 43);
  EXPECT_EQ(GenCmd::getLastError(), "QORERR43: Unsupported device type");
  EXPECT_EQ(drives.host().openHandles(), 0u);
}

TEST_F(CmdBaseTest, WithoutADevice) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  // An id of blanks only is trimmed to nothing and treated like an empty one. Without a device the
  // getters return undefined types, while a query that needs the drive throws 2.
  for (const char* id : {"", "   "}) {
    GenCmd none(id);
    EXPECT_EQ(none.getDeviceId(), "");
    EXPECT_FALSE(none.hasValidDevice());
    EXPECT_EQ(none.getBusType(), OSL_BUS_UNDEF);
    EXPECT_EQ(none.getDeviceType(), OSL_DEV_UNDEF);
    EXPECT_EQ(none.setIgnoreError(), 0u);
    EXPECT_EQ(thrownLibCode([&] { none.hasActivePartition(); }), 2);
  }
  // A command that needs a drive refuses an empty id and keeps the text of
  // the failure before.
  EXPECT_EQ(thrownLibCode([] { GenCmd("PHYSICALDRIVE9"); }), 43);
  EXPECT_EQ(thrownLibCode([] { DevCmd(" "); }), 43);
  EXPECT_EQ(GenCmd::getLastError(), "QORERR43: Unsupported device type");
}

TEST_F(CmdBaseTest, ALockedDriveIsRefusedWithItsHolder) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  qortest::NamedProcess holder(m_programs.path(), "QORDEX");
  m_locks.write("PHYSICALDRIVE0", holder.pid());
  EXPECT_EQ(thrownLibCode([] { DevCmd("0", true); }), 166);
  EXPECT_EQ(GenCmd::getLastError(),
            "QORERR166: Device operation is exclusively locked by other command (" + holder.pid() + ")");
  // The refused command must leave the holder's file as it was; overwriting or removing it would
  // free a drive still in use.
  EXPECT_EQ(m_locks.text("PHYSICALDRIVE0"), holder.pid());
  EXPECT_EQ(drives.host().openHandles(), 0u);

  osl_bus_type bus = OSL_BUS_UNDEF;
  osl_dev_type type = OSL_DEV_UNDEF;
  // The last argument decides whether the lock is consulted. With true the holder causes 166, with
  // false the types are read although the lock is still held.
  EXPECT_EQ(libCode(GenCmd::getBusDevType("0", bus, type, true)), 166);
  ASSERT_EQ(GenCmd::getBusDevType("0", bus, type, false), 0u);
  EXPECT_EQ(bus, OSL_BUS_SAS);
  EXPECT_EQ(type, OSL_DEV_SCSI);
  EXPECT_EQ(libCode(GenCmd::getBusDevType("5", bus, type, false)), 43);
}

TEST_F(CmdBaseTest, TheLockIsHeldUntilDestructionOrAbort) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  std::string ownPid = std::to_string(getpid());
  {
    // The inner scope ends the object's life, so the check after it sees what the destructor did
    // with the lock file.
    DevCmd cmd("PHYSICALDRIVE0", true);
    EXPECT_TRUE(cmd.holdsOpLock());
    EXPECT_EQ(m_locks.text("PHYSICALDRIVE0"), ownPid);
  }
  EXPECT_FALSE(m_locks.has("PHYSICALDRIVE0"));

  // The same process can take the lock again once the first object is gone. This time abort()
  // frees it while the object lives on.
  GenCmd cmd("PHYSICALDRIVE0", true);
  EXPECT_EQ(cmd.abort(nullptr), QOR_CMD_ABORT_DONE);
  EXPECT_FALSE(cmd.holdsOpLock());
  EXPECT_FALSE(m_locks.has("PHYSICALDRIVE0"));
  EXPECT_EQ(cmd.abort(nullptr), QOR_CMD_ABORT_DONE);  // nothing held: still done
}

TEST_F(CmdBaseTest, ALockThatCannotBeTakenClosesTheDrive) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  // A folder where the lock file belongs: it is no lock, and none can be
  // made; the error names it and why.
  m_locks.write("x", "");
  // create_directory makes only the last folder of a path, so the lock folder itself must exist by
  // now.
  std::filesystem::create_directory(m_locks.path("PHYSICALDRIVE0"));
  EXPECT_EQ(thrownLibCode([] { DevCmd("PHYSICALDRIVE0", true); }), 16);
  EXPECT_EQ(GenCmd::getLastError(),
            "QORERR16: File open failed (lock file " + m_locks.path("PHYSICALDRIVE0") + ": Is a directory)");
  // A constructor that throws gets no destructor call for its own class, so a drive opened before
  // the lock failed has to be closed on the way out.
  EXPECT_EQ(drives.host().openHandles(), 0u);
}

TEST(CmdBaseLastError, EachThreadKeepsItsOwnText) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  EXPECT_EQ(thrownLibCode([] { GenCmd("PHYSICALDRIVE9"); }), 43);
  // The starting value differs from the empty text expected below, so the test notices if the
  // thread never stored anything.
  std::string other = "unset";
  // The thread reads its text before failing itself: it must be empty although the main thread has
  // just failed. The join comes before the checks, so the string is not read while it is being
  // written.
  std::thread([&] {
    other = GenCmd::getLastError();
    thrownLibCode([] { GenCmd("PHYSICALDRIVE123456789"); });
  }).join();
  EXPECT_EQ(other, "");
  EXPECT_EQ(GenCmd::getLastError(), "QORERR43: Unsupported device type");
}

TEST(CmdBaseTexts, PostCommandActionsAndCustomerErrors) {
  EXPECT_EQ(QorDexGenCmd::postCmdActionStr(QOR_POST_CMD_FULL_POWER_CYCLE), "Full power cycle");
  EXPECT_EQ(QorDexGenCmd::postCmdActionStr(QOR_POST_CMD_REBOOT), "System Reboot");
  EXPECT_EQ(QorDexGenCmd::postCmdActionStr(_QorPostCmdAction(6)), "No operation");
  // The last row shows that bits above the low 16 do not matter: 0x10300 reads as 0x0300. An
  // unknown value gives an empty text, and so does a known value with kind 2.
  const struct {
    uint64_t value;
    unsigned char kind;
    const char* text;
  } kCases[] = {
      {0x0100, 1, "Smart Status Error"}, {0x0200, 1, "Smart Attribute Check Error"},
      {0x0300, 1, "Error is registered"}, {0x0400, 1, "DST error is registered"},
      {0x0500, 1, ""}, {0x0300, 2, ""}, {0x10300, 1, "Error is registered"},
  };
  for (const auto& c : kCases) EXPECT_EQ(QorDexGenCmd::getCustomerErrorStr(c.value, c.kind), c.text) << c.value;

  // The program frame reads the same texts.
  EXPECT_EQ(cli_cmdlib_link().postCmdActionStr(3), "Power cycle");
  EXPECT_EQ(cli_cmdlib_link().customerErrorStr(0x0400, 1), "DST error is registered");
}

TEST(CmdBaseTexts, NumericValues) {
  // A letter is enough to make a number hexadecimal: "1F" is 1 * 16 + 15 = 31, while "31" stays
  // decimal. Length is limited too: 15 decimal digits and 12 hexadecimal ones pass, 16 and 13 are
  // refused with 35. Empty text has its own code, 30.
  const struct {
    const char* text;
    int code;
    uint64_t value;
  } kCases[] = {
      {"0x1F", 0, 31}, {"1F", 0, 31}, {"31", 0, 31}, {"000", 0, 0}, {"0x000", 0, 0},
      {"007", 0, 7}, {"FFFFFFFFFFFF", 0, 0xFFFFFFFFFFFF}, {"999999999999999", 0, 999999999999999},
      {"", 30, 0}, {"1234567890123456", 35, 0}, {"0x1000000000000", 35, 0},
      {"12G", 35, 0},  // the conversion's own refusal of the letter
      {"0X1F", 35, 0},  // only a lower-case x marks hexadecimal
  };
  for (const auto& c : kCases) {
    uint64_t value = 0;
    EXPECT_EQ(qor_status_code(GenCmd::parseNumericValue(c.text, value)), c.code) << c.text;
    // The value is compared only after success; the test promises nothing about what a refused
    // text leaves in it.
    if (c.code == 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // Spaces and tabs go from both ends, but the blank between the letters stays. Text of blanks
  // only becomes empty.
  std::string text = " \t x y\t ";
  GenCmd::trimStr(text);
  EXPECT_EQ(text, "x y");
  text = " \t ";
  GenCmd::trimStr(text);
  EXPECT_EQ(text, "");
}


TEST_F(CmdBaseTest, ASataDriveOpensAsAnAtaDevice) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("logical_sector_size": 4096, "lba_count": 5000)"));
  DevCmd cmd("0");
  // The ids are written the same way for both kinds of drive; the type and bus come from the drive
  // found. The SAS tests above get OSL_DEV_SCSI for the same id.
  EXPECT_EQ(cmd.getDeviceType(), OSL_DEV_ATA);
  EXPECT_EQ(cmd.getBusType(), OSL_BUS_SATA);
  EXPECT_STREQ(cmd.getDevProperty().model, "RQ44THT800");
  EXPECT_EQ(cmd.getDiskCapacity(), 5000u);
  EXPECT_EQ(cmd.getSectorSize(), 4096u);
  std::string firmware, model, serial;
  ASSERT_EQ(cmd.getDeviceInfo(firmware, model, serial), 0u);
  EXPECT_EQ(firmware + "|" + model + "|" + serial, "RT04A010|RQ44THT800|Q4TEST0001");
}

}  // namespace
