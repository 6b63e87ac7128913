// The device list and the readiness command on simulated drives; the
// maker's-drives filter and device creation replaced where a test needs a
// state the drives cannot be put in.
#include "cmdlib/cmdlib_devlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/sim_sas_drive.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/gendev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/named_process.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexCmdlib;
using DezozuDevlib::_QorDevProperty;
using qortest::libCode;
using qortest::thrownLibCode;

// A list whose filter setting and device creation a test chooses.
class ScriptedList : public DezOzuDevList {
 public:
  using DezOzuDevList::DezOzuDevList;
  bool filter = true;
  // Creates the device of every drive in place of the factory when set.
  std::function<DezozuDevlib::QorGenDev*()> makeDevice;

 protected:
  DezozuDevlib::QorGenDev* newDevice(const std::string& id) override {
    return makeDevice ? makeDevice() : DezOzuDevList::newDevice(id);
  }
  bool filterEnabled() override { return filter; }
};

std::vector<_QorDevProperty> recordsOf(DezOzuDevList& list) { return {list.devBegin(), list.devEnd()}; }

std::string summary(const _QorDevProperty& r) {
  return std::string(r.dev_id) + " " + r.model + " " + r.serial + " " + r.fw_rev + " type " +
         std::to_string(r.dev_type) + (r.valid ? "" : " invalid");
}

class DevListTest : public ::testing::Test {
 protected:
  qortest::LockFolder m_locks;
  qortest::TempDir m_programs;
};

TEST_F(DevListTest, TheBuiltinSetListsItsFourDrives) {
  QorTest::VirtualDrives drives("builtin");
  DezOzuDevList list;
  EXPECT_EQ(list.execute(), 0u);
  std::vector<std::string> got;
  for (const _QorDevProperty& r : recordsOf(list)) got.push_back(summary(r));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "PHYSICALDRIVE0 RQ44THT800 96SATA0001 RT04A010 type 1",
                     "PHYSICALDRIVE1 RQ45TKT1200 86SATA0002 RT05A020 type 1",
                     "PHYSICALDRIVE2 RQ45PKT1200 76SAS00003 RP05 type 2",
                     "PHYSICALDRIVE3 RQ44PHT800 66SAS00004 RP04 type 2",
                 }));
  EXPECT_FALSE(list.isSupportedDrive());
  EXPECT_EQ(drives.host().openHandles(), 0u);

  // Run again: the same list, not a longer one.
  EXPECT_EQ(list.execute(), 0u);
  EXPECT_EQ(list.devCount(), 4u);

  DezOzuDevList sas("", OSL_DEV_SCSI, 5);
  sas.execute();
  ASSERT_EQ(sas.devCount(), 2u);
  EXPECT_STREQ(sas.devBegin()->dev_id, "PHYSICALDRIVE2");
}

TEST_F(DevListTest, AnIdFilterListsOneDrive) {
  QorTest::VirtualDrives drives("builtin");
  DezOzuDevList one("PHYSICALDRIVE1", OSL_DEV_UNDEF, 5);
  one.execute();
  ASSERT_EQ(one.devCount(), 1u);
  EXPECT_STREQ(one.devBegin()->serial, "86SATA0002");

  for (const char* absent : {"PHYSICALDRIVE7", "SCSI3:p1", "raid_b0:1"}) {
    DezOzuDevList none(absent, OSL_DEV_UNDEF, 5);
    EXPECT_EQ(libCode(none.execute()), 43) << absent;
    EXPECT_EQ(none.devCount(), 0u) << absent;
  }
}

TEST_F(DevListTest, ALockedDriveIsListedUnprobed) {
  QorTest::VirtualDrives drives("builtin");
  qortest::NamedProcess holder(m_programs.path(), "QORDEX");
  m_locks.write("PHYSICALDRIVE2", holder.pid());
  drives.drive(2).clearCommands();

  DezOzuDevList list;
  ASSERT_EQ(list.execute(), 0u);
  ASSERT_EQ(list.devCount(), 4u);
  const _QorDevProperty& locked = list.devBegin()[2];
  EXPECT_EQ(locked.op_locked, 1);
  EXPECT_EQ(locked.details_valid, 0);
  EXPECT_EQ(locked.unit_ready, 0);
  EXPECT_EQ(locked.max_xfer_len, 0u);
  EXPECT_STREQ(locked.serial, "76SAS00003");  // what discovery knows
  EXPECT_EQ(list.devBegin()[3].op_locked, 0);

  // The locked drive answers discovery only; once free it is probed too.
  DezOzuDevList one("PHYSICALDRIVE2", OSL_DEV_UNDEF, 5);
  drives.drive(2).clearCommands();
  EXPECT_EQ(libCode(one.execute()), 166);
  EXPECT_EQ(one.devCount(), 1u);
  EXPECT_TRUE(m_locks.has("PHYSICALDRIVE2"));  // the holder's lock stays
  size_t lockedCommands = drives.commands(2).size();
  m_locks.write("PHYSICALDRIVE2", qortest::endedPid());
  drives.drive(2).clearCommands();
  one.execute();
  EXPECT_EQ(one.devBegin()->op_locked, 0);
  EXPECT_GT(drives.commands(2).size(), lockedCommands);
}

// A drive found past the native disks (on a CSMI port) is examined once
// discovery has ended, in its place after the disks; a disk, examined as
// discovery found it, is examined once: beyond INQUIRY (which discovery
// sends more of when a port has drives, to read serial numbers) it is sent
// what a listing of it alone by its id sends it.
TEST_F(DevListTest, ADriveOnAPortIsListedAfterTheDisks) {
  auto beyondInquiry = [](const std::vector<QordexSim::SimCommandRecord>& commands) {
    std::vector<uint8_t> opcodes;
    for (const QordexSim::SimCommandRecord& command : commands)
      if (command.opcode() != 0x12) opcodes.push_back(command.opcode());
    return opcodes;
  };
  const std::string disk = R"({"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003", "firmware": "RP05",
      "lba_count": 100000})";
  const std::string onPort = R"({"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0002",
      "firmware": "RT04A010", "lba_count": 100000, "csmi": {"port": 0, "phy": 2}})";
  std::vector<uint8_t> alone;
  {
    QorTest::VirtualDrives drives(R"({"drives": [)" + disk + "]}");
    DezOzuDevList list("PHYSICALDRIVE0", OSL_DEV_UNDEF, 5);
    ASSERT_EQ(list.execute(), 0u);
    alone = beyondInquiry(drives.commands(0));
  }
  QorTest::VirtualDrives drives(R"({"storage_ports": [{"phys": 4}], "drives": [)" + disk + ", " + onPort + "]}");
  DezOzuDevList list;
  ASSERT_EQ(list.execute(), 0u);
  std::vector<std::string> got;
  for (const _QorDevProperty& r : recordsOf(list))
    got.push_back(summary(r) + " details " + std::to_string(r.details_valid));
  EXPECT_EQ(got, (std::vector<std::string>{"PHYSICALDRIVE0 RQ45PKT1200 76SAS00003 RP05 type 2 details 1",
                                           "SCSI0:p2 RQ44THT800 Q4DISK0002 RT04A010 type 1 details 1"}));
  EXPECT_EQ(beyondInquiry(drives.commands(0)), alone);
}

// Listing drives leaves each in the power state it was found in: a stopped
// SAS unit and a SATA drive in standby (on its port and behind a
// translating adapter) are listed not ready, with their identity read as
// they are, and stay stopped or in standby.
TEST_F(DevListTest, AStoppedDriveIsListedAsFound) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  auto& sas = static_cast<QordexSim::SimSasDrive&>(drives.drive(0));
  sas.setStopped(true);
  DezOzuDevList list;
  list.execute();
  ASSERT_EQ(list.devCount(), 1u);
  EXPECT_EQ(list.devBegin()->unit_ready, 0);
  EXPECT_EQ(list.devBegin()->details_valid, 1);
  EXPECT_TRUE(sas.stopped());
  EXPECT_EQ(drives.host().openHandles(), 0u);
}

TEST_F(DevListTest, AStandbySataDriveIsListedAsFound) {
  QorTest::FakeSleeper sleeper;
  for (const char* attach : {"sata", "sas"}) {
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(std::string(R"("standby": true, "attach": ")") + attach + "\""));
    auto& sata = static_cast<QordexSim::SimSataDrive&>(drives.drive(0));
    DezOzuDevList list;
    list.execute();
    ASSERT_EQ(list.devCount(), 1u) << attach;
    EXPECT_EQ(list.devBegin()->unit_ready, 0) << attach;
    EXPECT_EQ(list.devBegin()->details_valid, 1) << attach;
    EXPECT_EQ(sata.ataState().powerMode, 0x00) << attach;
  }
}

TEST_F(DevListTest, ForeignDrives) {
  QorTest::VirtualDrives drives(R"({"drives": [
    {"type": "sas", "vendor": "OTHER", "oui": "0x123456", "model": "X1", "serial": "F1", "firmware": "A",
     "lba_count": 1000},
    {"type": "sas", "vendor": "OTHER", "oui": "0x123456", "model": "X2", "serial": "F2", "firmware": "A",
     "lba_count": 1000}]})");
  // Filter on: they are left out.
  ScriptedList on("", OSL_DEV_UNDEF, 5);
  on.execute();
  EXPECT_EQ(on.devCount(), 0u);

  // Filter off: every drive the host lists is listed and counts, so "all"
  // reaches each of them.
  ScriptedList off("", OSL_DEV_UNDEF, 5);
  off.filter = false;
  EXPECT_EQ(off.execute(), 0u);
  ASSERT_EQ(off.devCount(), 2u);
  EXPECT_EQ(off.devBegin()[0].valid, 1);
  EXPECT_EQ(off.devBegin()[1].valid, 1);
  EXPECT_STREQ(off.devBegin()[1].model, "X2");
}

TEST_F(DevListTest, ForeignDrivesAreOnlyIdentifiedAndNeverDecideTheAnswer) {
  // Foreign drives on every path, one that fails MODE SENSE, and a drive
  // whose IDENTIFY fails: with the filter on no foreign drive is listed, the
  // one that could not be identified is (nobody knows whose it is), with
  // why; the list answers 0 and each drive saw only what identified it.
  QorTest::VirtualDrives drives(R"({"drives": [
    {"type": "sas", "vendor": "OTHER", "oui": "0x123456", "model": "X1", "serial": "F1", "firmware": "A",
     "lba_count": 1000, "faults": [{"type": "check_condition", "opcode": "0x1A", "sense_key": 5, "asc": "0x20"},
                                   {"type": "check_condition", "opcode": "0x5A", "sense_key": 5, "asc": "0x20"}]},
    {"type": "sata", "oui": "0x123456", "model": "X2", "serial": "F2", "firmware": "A", "lba_count": 1000},
    {"type": "sata", "attach": "sat", "oui": "0x123456", "model": "X3", "serial": "F3", "firmware": "A",
     "lba_count": 1000},
    {"type": "sata", "oui": "0x123456", "model": "X4", "serial": "F4", "firmware": "A", "lba_count": 1000,
     "faults": [{"type": "ata_error", "ata_command": "0xEC", "error": 4}]}]})");
  for (size_t n = 0; n < 4; ++n) drives.drive(n).clearCommands();
  ScriptedList list("", OSL_DEV_UNDEF, 5);
  EXPECT_EQ(list.execute(), 0u);
  ASSERT_EQ(list.devCount(), 1u);
  EXPECT_STREQ(list.devBegin()->dev_id, "PHYSICALDRIVE3");
  EXPECT_EQ(libCode(list.devBegin()->identify_status), 37);  // ATA Identify failed
  // INQUIRY, READ CAPACITY, and the TEST UNIT READY and REPORT SUPPORTED
  // OPERATION CODES with which opening a drive learns its pass-through and
  // MODE command forms; IDENTIFY DEVICE and the IDENTIFY DEVICE data log.
  const std::vector<uint8_t> scsiIdentifying = {0x12, 0x25, 0x9E, 0x00, 0xA3};
  const std::vector<uint8_t> ataIdentifying = {0xEC, 0x2F};
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_FALSE(drives.commands(n).empty()) << "drive " << n;
    for (const QordexSim::SimCommandRecord& r : drives.commands(n)) {
      bool ata = !r.taskfile.empty();  // native, or an ATA PASS-THROUGH the front ran
      const auto& allowed = ata ? ataIdentifying : scsiIdentifying;
      uint8_t code = ata ? r.ataCommand() : r.opcode();
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), code), allowed.end())
          << "drive " << n << " was sent " << (ata ? "ATA command " : "CDB ") << int(code);
    }
  }
}

TEST_F(DevListTest, DevicesThatCannotBeCreated) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  const struct {
    const char* name;
    std::function<DezozuDevlib::QorGenDev*()> make;
    int code;
  } kCases[] = {
      {"no device", [] { return nullptr; }, 8},
      {"a status", []() -> DezozuDevlib::QorGenDev* { throw qor_status_t(_qor_qorlib_status(13, "t", 1)); }, 13},
      {"something else", []() -> DezozuDevlib::QorGenDev* { throw std::runtime_error("x"); }, 1},
      {"a type no drive class speaks",
       []() -> DezozuDevlib::QorGenDev* { throw qor_status_t(_qor_qorlib_status(43, "t", 1)); }, 43},
  };
  for (const auto& c : kCases) {
    for (bool filter : {true, false}) {
      for (const char* id : {"PHYSICALDRIVE0", ""}) {
        const std::string where = std::string(c.name) + (filter ? ", filter on" : ", filter off") + ", id '" + id + "'";
        ScriptedList list(id, OSL_DEV_UNDEF, 5);
        list.makeDevice = c.make;
        list.filter = filter;
        const int code = libCode(list.execute());
        // A drive the host lists but whose device cannot be made is listed
        // and counted, with its status, whichever the filter; one of a type
        // no drive class speaks is left out by the filter and is not taken
        // for one that could not be identified.
        const bool unsupported = c.code == 43;
        const bool listed = !(filter && unsupported);
        EXPECT_EQ(code, *id == '\0' ? 0 : c.code) << where;
        ASSERT_EQ(list.devCount(), listed ? 1u : 0u) << where;
        if (listed) {
          EXPECT_EQ(libCode(list.devBegin()->identify_status), unsupported ? 0 : c.code) << where;
        }
      }
    }
  }
}

TEST_F(DevListTest, TheProbeFillsTheRecordFromTheDevice) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  // A device that is ready, answers the property query and fails the
  // maker's test, seen with the filter off.
  struct Probed : qortest::GenDevStub {
    unsigned timeoutSeen = 0;
    qor_status_t isUnitReady(bool& ready) override {
      ready = true;
      timeoutSeen = timeout;
      return 0;
    }
    qor_status_t getDevProperty(_QorDevProperty& p) override {
      std::strcpy(p.model, "  FROM DEVICE ");
      p.details_valid = 1;
      maxTransferLength = 65536;
      return 0;
    }
  };
  Probed* device = nullptr;
  ScriptedList list("PHYSICALDRIVE0", OSL_DEV_UNDEF, 17);
  list.filter = false;
  list.makeDevice = [&] { return device = new Probed; };
  EXPECT_EQ(list.execute(), 0u);  // the filter is off: it counts
  ASSERT_EQ(list.devCount(), 1u);
  const _QorDevProperty& r = *list.devBegin();
  EXPECT_STREQ(r.model, "FROM DEVICE");
  EXPECT_EQ(r.details_valid, 1);
  EXPECT_EQ(r.unit_ready, 1);
  EXPECT_EQ(r.max_xfer_len, 65536u);
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(list.getSectorSize(), 512u);  // the device refused its capacity
}

// A drive that fills its identity and then fails the property query (one
// without the Extended INQUIRY page) is listed with trimmed texts.
TEST_F(DevListTest, APropertyRecordFilledPartWayIsTrimmed) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  struct PartWay : qortest::GenDevStub {
    qor_status_t isUnitReady(bool& ready) override {
      ready = true;
      return 0;
    }
    qor_status_t getDevProperty(_QorDevProperty& p) override {
      std::strcpy(p.model, "RQ45PKT1200     ");
      return _qor_qorlib_status(114, "qorlib_scsi", __LINE__);
    }
  };
  ScriptedList list("PHYSICALDRIVE0", OSL_DEV_UNDEF, 0);
  list.filter = false;
  list.makeDevice = [&] { return new PartWay; };
  list.execute();
  ASSERT_EQ(list.devCount(), 1u);
  EXPECT_STREQ(list.devBegin()->model, "RQ45PKT1200");
}

TEST(DevListDuplicates, TheSecondSightOfADriveIsMarked) {
  struct Rec {
    const char* id;
    const char* serial;
    osl_bus_type bus;
    osl_dev_type type;
  };
  const struct {
    const char* name;
    std::vector<Rec> records;
    std::vector<int> valid;
  } kCases[] = {
      {"native and CSMI",
       {{"PHYSICALDRIVE0", "S1", OSL_BUS_SATA, OSL_DEV_ATA}, {"SCSI0:p2", "S1", OSL_BUS_CSMI, OSL_DEV_ATA}},
       {1, 0}},
      {"CSMI first",
       {{"SCSI0:p2", "S1", OSL_BUS_CSMI, OSL_DEV_ATA}, {"physicaldrive0", "S1", OSL_BUS_SATA, OSL_DEV_ATA}},
       {0, 1}},
      {"native RAID port and CSMI",
       {{"PHYSICALDRIVE0", "S1", OSL_BUS_RAID, OSL_DEV_SCSI}, {"SCSI0:p2", "S1", OSL_BUS_CSMI, OSL_DEV_ATA}},
       {0, 1}},
      {"controller and CSMI SATA",
       {{"raid_b0:1", "S1", OSL_BUS_BROADCOM, OSL_DEV_ATA}, {"SCSI0:p2", "S1", OSL_BUS_CSMI, OSL_DEV_ATA}},
       {1, 0}},
      {"CSMI SAS and controller",
       {{"SCSI0:p2", "S1", OSL_BUS_CSMI, OSL_DEV_SCSI}, {"raid_b0:1", "S1", OSL_BUS_BROADCOM, OSL_DEV_SCSI}},
       {1, 1}},
      {"CSMI without serial", {{"SCSI0:p3", "", OSL_BUS_CSMI, OSL_DEV_ATA}}, {0}},
      {"different serials",
       {{"PHYSICALDRIVE0", "S1", OSL_BUS_SATA, OSL_DEV_ATA}, {"SCSI0:p2", "S2", OSL_BUS_CSMI, OSL_DEV_ATA}},
       {1, 1}},
      {"two native disks", {{"PHYSICALDRIVE0", "S1", OSL_BUS_SAS, OSL_DEV_SCSI},
                            {"PHYSICALDRIVE1", "S1", OSL_BUS_SAS, OSL_DEV_SCSI}}, {1, 1}},
  };
  for (const auto& c : kCases) {
    std::vector<_QorDevProperty> records;
    for (const Rec& rec : c.records) {
      _QorDevProperty p{};
      std::strcpy(p.dev_id, rec.id);
      std::strcpy(p.serial, rec.serial);
      p.bus_type = rec.bus;
      p.dev_type = rec.type;
      p.valid = 1;
      records.push_back(p);
    }
    cmdlib_mark_duplicate_drives(records);
    std::vector<int> valid;
    for (const _QorDevProperty& p : records) valid.push_back(p.valid);
    EXPECT_EQ(valid, c.valid) << c.name;
  }
}

TEST(DevReady, SpinsTheDriveDownAndUp) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  auto& sas = static_cast<QordexSim::SimSasDrive&>(drives.drive(0));
  {
    DezOzuDevReady stop("PHYSICALDRIVE0", true, 0);
    EXPECT_EQ(stop.getDeviceId(), "");
    EXPECT_TRUE(stop.hasValidDevice());
    EXPECT_EQ(stop.execute(), 0u);
    EXPECT_TRUE(sas.stopped());
  }
  DezOzuDevReady start("PHYSICALDRIVE0", false, 0);
  EXPECT_EQ(start.execute(), 0u);
  EXPECT_FALSE(sas.stopped());
}

TEST(DevReady, FailuresAreStatuses) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(0x1B, 4, 0x44, 0)));
  // The id is used as given: "0" is no device name.
  EXPECT_EQ(thrownLibCode([] { DezOzuDevReady("0", false, 0); }), 13);
  DezOzuDevReady start("PHYSICALDRIVE0", false, 0);
  EXPECT_GT(libCode(start.execute()), 0);
  EXPECT_EQ(drives.host().openHandles(), 1u);  // its own device only
}

}  // namespace
