// The TCG DataStore and logical port commands on simulated drives: a host
// file written into the table and read back into the dump, the checks of
// the data file and the authority, and ports named by keyword or number.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_tcg_datastore.h"
#include "cmdlib/cmdlib_tcg_ports.h"
#include "sim/sim_tper_locking.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;
using qortest::thrownLibCode;
using QordexSim::Bytes;
using QordexSim::SimTcgValue;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";

class TcgStore : public ::testing::Test {
 protected:
  // An Opal drive whose Admin1 PIN is "admin1pw" (Locking SP active), or
  // an Enterprise one with BandMaster0's PIN "bm0pw".
  void useDrive(bool enterprise) {
    drives.reset();  // one backend at a time
    // The new object is built before the assignment would destroy the old one, so without the
    // reset above two sets of drives would exist for a moment.
    drives = std::make_unique<QorTest::VirtualDrives>(QorTest::sasDriveJson(
        enterprise ? R"("tcg": {"ssc": "enterprise", "pins": {"BandMaster0": "bm0pw"}})"
                   : R"("tcg": {"ssc": "opal2", "pins": {"Admin1": "admin1pw"}})"));
  }
  // Binary mode keeps bytes such as 0x0A from being translated on Windows. The temporary stream
  // closes at the end of its statement, so the file is complete when the path is returned.
  std::string file(const std::string& name, const Bytes& bytes) {
    std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // The reference belongs to the current set of drives: fetch it again after useDrive, which
  // destroys the old set. It needs drives to be set first.
  QordexSim::SimTper& tper() { return *drives->drive(0).tper(); }

  // Destruction runs in reverse order: the drives go first, then the temporary folder, then the
  // lock folder.
  qortest::LockFolder locks;
  qortest::TempDir dir;
  std::unique_ptr<QorTest::VirtualDrives> drives;
};

}  // namespace

TEST_F(TcgStore, SaveWritesTheFileAsAdmin1AndReadBringsItBack) {
  useDrive(false);
  // The zero in the middle and the 0xFF at the end would expose any handling of the data as text,
  // such as stopping at the first zero.
  const Bytes content = {'h', 'o', 's', 't', 0, 1, 2, 0xFF};
  std::string path = file("data.bin", content);
  {
    // Number 5 is not used for Admin: the session is Admin1's.
    QorDexTcgDataStoreSave save(kDrive, path, TCG_AUTH_ADMIN, 5, 16, "admin1pw", 0);
    // The lock is taken by the constructor, before execute. The enclosing block ends the object's
    // life, so the check on the reader below can expect no lock.
    EXPECT_TRUE(locks.has(kDrive)) << "writing the table holds the lock";
    EXPECT_EQ(save.getDataStoreTableSize(), 0x20000u);
    ASSERT_EQ(save.execute(), 0u);
  }
  const Bytes& table = tper().locking().dataStore;
  // The write starts at offset 16 and is 8 bytes long, so it ends before 24. The size check must
  // stop the test here, since the iterators below would otherwise pass the table's end.
  ASSERT_GE(table.size(), 24u);
  EXPECT_EQ(Bytes(table.begin() + 16, table.begin() + 24), content);

  QorDexTcgDataStore read(kDrive, 16, 8, 0, "admin1pw", dir.path(), 0);
  EXPECT_FALSE(locks.has(kDrive)) << "reading does not lock";
  EXPECT_EQ(read.getDataStoreBuffer().getName(), "TCG Datastore table");
  // Before execute the buffer already exists under its final name, with length 0.
  EXPECT_EQ(read.getDataStoreBuffer().getLength(), 0u);
  ASSERT_EQ(read.execute(), 0u);
  ASSERT_EQ(read.bufCount(), 1u);
  QorLogBuffer& got = read.getDataStoreBuffer();
  EXPECT_TRUE(got.compare(content.data(), unsigned(content.size())));

  // The dump is named with an empty first tag and the serial number.
  std::string serial = read.getDevProperty().serial;
  // An empty serial would weaken the suffix check below, which would then look only for the device
  // id and a dash.
  ASSERT_FALSE(serial.empty());
  std::string name = read.getDumpFileName();
  EXPECT_TRUE(qortest::endsWith(name, "-" + read.getDeviceId() + "-" + serial + ".bin")) << name;
}

TEST_F(TcgStore, FailingReadKeepsTheTableOfAnEarlierOne) {
  useDrive(false);
  // A marker in the first byte lets the check after the failed read tell kept data from a cleared
  // buffer.
  tper().locking().dataStore[0] = 0x5A;
  QorDexTcgDataStore read(kDrive, 0, 4, 0, "admin1pw", dir.path(), 0);
  // Both readers are built before the fault is switched on, so only their execute calls meet it.
  QorDexTcgDataStore fresh(kDrive, 0, 4, 0, "admin1pw", dir.path(), 0);
  ASSERT_EQ(read.execute(), 0u);
  ASSERT_EQ(read.getDataStoreBuffer().getLength(), 4u);
  tper().faults().methodStatus = 0x01;  // NOT_AUTHORIZED to every call
  EXPECT_NE(read.execute(), 0u);
  ASSERT_EQ(read.bufCount(), 1u);
  EXPECT_EQ(read.getDataStoreBuffer()[0], 0x5A);
  // This reader never had a successful execute, so its buffer stays as constructed: named, but
  // empty.
  EXPECT_NE(fresh.execute(), 0u);
  EXPECT_EQ(fresh.getDataStoreBuffer().getName(), "TCG Datastore table");
  EXPECT_EQ(fresh.getDataStoreBuffer().getLength(), 0u);
}

TEST_F(TcgStore, SaveChecksTheFileAndTheAuthority) {
  std::string data = file("data.bin", {1, 2, 3});
  // The rows sit on both sides of each limit. Users run from 1 to 1023 on Opal, BandMasters from 0
  // to 1023 on Enterprise, and each kind is refused on the other sort of drive. Admin passes with
  // number 5 because its number is ignored.
  const struct {
    const char* name;
    bool enterprise;
    std::string path;
    _QorTcgAuthorityType type;
    uint16_t number;
    const char* context;  // null: constructs
  } kCases[] = {
      {"no file", false, dir.path() + "/missing.bin", TCG_AUTH_ADMIN, 0, "datafile"},
      {"empty path", false, "", TCG_AUTH_ADMIN, 0, "datafile"},
      {"Admin any number", false, data, TCG_AUTH_ADMIN, 5, nullptr},
      {"User 1 on Opal", false, data, TCG_AUTH_USER, 1, nullptr},
      {"User 0 on Opal", false, data, TCG_AUTH_USER, 0, "authority"},
      {"User 1024 on Opal", false, data, TCG_AUTH_USER, 1024, "authority"},
      {"User on Enterprise", true, data, TCG_AUTH_USER, 1, "authority"},
      {"BandMaster on Opal", false, data, TCG_AUTH_BANDMASTER, 1, "authority"},
      {"BandMaster 0 on Enterprise", true, data, TCG_AUTH_BANDMASTER, 0, nullptr},
      {"BandMaster 1023 on Enterprise", true, data, TCG_AUTH_BANDMASTER, 1023, nullptr},
      {"BandMaster 1024 on Enterprise", true, data, TCG_AUTH_BANDMASTER, 1024, "authority"},
      {"SID", false, data, TCG_AUTH_SID, 0, "authority"},
      {"PSID", false, data, TCG_AUTH_PSID, 0, "authority"},
      {"EraseMaster", true, data, TCG_AUTH_ERASEMASTER, 0, "authority"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    useDrive(c.enterprise);
    // The constructor does not check the password: rows that pass do so with an empty one. A
    // result of -1 means that nothing was thrown.
    int code = thrownLibCode([&] { QorDexTcgDataStoreSave(kDrive, c.path, c.type, c.number, 0, "", 0); });
    if (c.context == nullptr) {
      EXPECT_EQ(code, -1);
      continue;
    }
    EXPECT_EQ(code, 35);
    // The text in brackets names the refused argument, so a row fails if the right code comes from
    // the wrong check.
    EXPECT_EQ(QorDexGenCmd::getLastError(), std::string("QORERR35: Invalid parameter value (") + c.context + ")");
    // A constructor that throws must leave no lock behind, or the next row would start on a locked
    // drive.
    EXPECT_FALSE(locks.has(kDrive));
  }
}

TEST_F(TcgStore, SaveReadsTheFileAtExecute) {
  useDrive(true);
  std::string empty = file("empty.bin", {});
  // An empty file passes the constructor, which accepts its path; execute then returns 6.
  EXPECT_EQ(libCode(QorDexTcgDataStoreSave(kDrive, empty, TCG_AUTH_BANDMASTER, 0, 0, "bm0pw", 0).execute()), 6);

  std::string gone = file("gone.bin", {1, 2});
  // The file exists while the constructor checks it and is gone before execute, which returns 16.
  // The content is therefore not held from construction.
  QorDexTcgDataStoreSave save(kDrive, gone, TCG_AUTH_BANDMASTER, 0, 0, "bm0pw", 0);
  std::filesystem::remove(gone);
  EXPECT_EQ(libCode(save.execute()), 16);

  // A file of 4 GiB has no 32-bit length: refused, not cut.
  std::string huge = file("huge.bin", {});
  // 0x100000000 is one more than the largest 32-bit value, and its low 32 bits are 0. A cut length
  // would look like an empty file. resize_file sets the size without writing the data from here.
  std::filesystem::resize_file(huge, 0x100000000ull);
  EXPECT_EQ(libCode(QorDexTcgDataStoreSave(kDrive, huge, TCG_AUTH_BANDMASTER, 0, 0, "bm0pw", 0).execute()), 6);
  std::filesystem::remove(huge);

  std::string good = file("good.bin", {9, 8, 7});
  // Three bytes from offset 4 fill positions 4 to 6, hence the range from 4 up to 7 below.
  ASSERT_EQ(QorDexTcgDataStoreSave(kDrive, good, TCG_AUTH_BANDMASTER, 0, 4, "bm0pw", 0).execute(), 0u);
  const Bytes& table = tper().locking().dataStore;
  EXPECT_EQ(Bytes(table.begin() + 4, table.begin() + 7), (Bytes{9, 8, 7}));
}

TEST_F(TcgStore, PortTextsAndNames) {
  drives = std::make_unique<QorTest::VirtualDrives>(QorTest::sasDriveJson(
      R"("tcg": {"ports": [{"id": "0x00010001", "locked": true}, {"id": "0x00010002", "lock_on_reset": true},)"
      R"( {"id": "0xAB", "locked": true}]})"));
  // Keywords and numbers lead to the same port: "fw" and "0x10002" give the same name and state.
  // Numbers are hexadecimal with or without the prefix, so "ab" is 0xAB and not an unknown
  // keyword.
  const struct {
    const char* text;
    const char* name;
    bool locked;
    bool lockOnReset;
  } kPorts[] = {
      {"diag", "Diagnostic", true, false},
      {"0x10002", "Firmware download", false, true},
      {"fw", "Firmware download", false, true},
      {"ab", "Vendor port [0xAB]", true, false},
      {"0xAB", "Vendor port [0xAB]", true, false},
  };
  for (const auto& p : kPorts) {
    SCOPED_TRACE(p.text);
    // The name is resolved by the constructor, while the two states need an execute. The object
    // dies at the end of each round and so frees the lock for the next.
    QorDexGetPortSetting get(kDrive, p.text, "", 0);
    EXPECT_TRUE(locks.has(kDrive));
    EXPECT_EQ(get.getPortName(), p.name);
    EXPECT_FALSE(get.isLocked() || get.isLockOnResetEnabled()) << "false before execute";
    ASSERT_EQ(get.execute(), 0u);
    EXPECT_EQ(get.isLocked(), p.locked);
    EXPECT_EQ(get.isLockOnResetEnabled(), p.lockOnReset);
  }
  // No execute is needed for a name. In a vendor port's name the number is printed without leading
  // zeros, so 0x00010004 becomes 0x10004.
  EXPECT_EQ(QorDexGetPortSetting(kDrive, "logs", "", 0).getPortName(), "Log access");
  EXPECT_EQ(QorDexGetPortSetting(kDrive, "0x00010004", "", 0).getPortName(), "Vendor port [0x10004]");

  // Keywords and the prefix are case-sensitive, and the whole text must be digits. "100000000" is
  // 2 to the power of 32, one too many for 32 bits. A plain strtoul would let several of these
  // through: it skips the blank in " 10", takes "0X10" and stops quietly at the g of "1g".
  for (const char* refused : {"DIAG", "0X10", "", "0x", "100000000", " 10", "1g", "0x0x1"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(thrownLibCode([&] { QorDexChgPortSetting(kDrive, refused, true, true, false, false, "", 0); }), 35);
    EXPECT_EQ(QorDexGenCmd::getLastError(), "QORERR35: Invalid parameter value (port)");
    EXPECT_FALSE(locks.has(kDrive));
  }
}

TEST_F(TcgStore, ChangingAPort) {
  drives = std::make_unique<QorTest::VirtualDrives>(
      QorTest::sasDriveJson(R"("tcg": {"ports": [{"id": "0x00010001", "locked": true}]})"));
  // Clearing the record first leaves only the calls of the command under test in it.
  tper().clearTranscript();
  // The flags work in pairs, whether to change a setting and its new value, first for locked and
  // then for lock on reset. With both change flags false the command still sends a Set and
  // succeeds, but the port keeps its state.
  ASSERT_EQ(QorDexChgPortSetting(kDrive, "diag", false, false, false, false, "", 0).execute(), 0u);
  auto calls = tper().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().methodUid, QordexSim::SimTcgMethodUid::kSet);
  ASSERT_EQ(calls.back().params.size(), 1u);
  EXPECT_EQ(calls.back().params[0], SimTcgValue::named(SimTcgValue::uint(1), SimTcgValue::list({})))
      << "a Set without values";
  EXPECT_TRUE(tper().port(0x00010001)->locked);

  // Here both pairs are active: locked becomes false and lock on reset becomes true.
  ASSERT_EQ(QorDexChgPortSetting(kDrive, "diag", true, false, true, true, "", 0).execute(), 0u);
  EXPECT_FALSE(tper().port(0x00010001)->locked);
  EXPECT_TRUE(tper().port(0x00010001)->lockOnReset);
  // The port is unlocked at this point, so a lock that got through despite the wrong password
  // would show in the next check.
  EXPECT_NE(QorDexChgPortSetting(kDrive, "diag", true, true, false, false, "wrong", 0).execute(), 0u);
  EXPECT_FALSE(tper().port(0x00010001)->locked);
  EXPECT_FALSE(locks.has(kDrive));
}
