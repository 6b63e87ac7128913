// The ATA command set against simulated SATA drives, natively (register
// image), through the SCSI-to-ATA front (sense data) and behind a Broadcom
// controller (FIS): the commands arrive as the drive decodes them, and the
// answers come back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_cmd_sata.h"
#include "devlib/qorlib_devrecords.h"
#include "querylib/qor_bstore_query.h"
#include "querylib/qor_pstore_query.h"
#include "sim/sim_sata_drive.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"
#include "testutil/split_host.h"
#include "testutil/standin_libraries.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::libCode;

namespace {

using Bytes = std::vector<uint8_t>;

// 15628053168 sectors: the last LBA, 3A3812AAFh, needs 34 bits.
constexpr uint64_t kLastLba = 15628053167ull;

// The transports a native disk takes ATA commands over.
constexpr osl_bus_type kNativeTransports[] = {OSL_BUS_SATA, OSL_BUS_SAS, OSL_BUS_USB};

Bytes bytesOf(const QorBuffer& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }

QorBuffer filled(unsigned length, uint8_t value) {
  QorBuffer b(length, QOR_LITTLE_ENDIAN);
  b.setByte(value);
  return b;
}

// A simulated SATA drive opened as PHYSICALDRIVE0 with a command set for
// one transport.
struct SimSata {
  explicit SimSata(osl_bus_type transport, std::string_view extraKeys = {})
      : drives(QorTest::sataDriveJson(extraKeys)),
        open("PHYSICALDRIVE0"),
        response(252, QOR_LITTLE_ENDIAN),
        set(open.dev, &response, transport) {}
  QordexSim::SimSataDrive& drive() { return static_cast<QordexSim::SimSataDrive&>(drives.drive(0)); }
  QordexSim::SimAtaState& state() { return drive().ataState(); }
  QorAtaRespBuf completion() { return QorAtaRespBuf(response, set.getTransport()); }

  QorTest::VirtualDrives drives;
  QorTest::OpenDevice open;
  QorBuffer response;
  QorAtaCmdSet set;
};

}  // namespace

TEST(AtaCommandSetOnSimulatedDrive, IdentifyIsTheSameInEveryRendering) {
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t);
    QorBuffer identify(512, QOR_LITTLE_ENDIAN);
    ASSERT_EQ(s.set.identifyDevice(identify, 0, false), 0u) << t;
    EXPECT_EQ(bytesOf(identify), s.drive().identifyData()) << t;
    ASSERT_EQ(s.drive().commands().size(), 1u) << t;
    EXPECT_EQ(s.drive().commands()[0].ataCommand(), 0xEC) << t;
  }
}

TEST(AtaCommandSetOnSimulatedDrive, MediaLogsAndFeatures) {
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t);
    QorBuffer written = filled(4096, 0xA5);
    ASSERT_EQ(s.set.writeDmaExt(100, written, 512, 0, false), 0u) << t;
    QorBuffer read(4096, QOR_LITTLE_ENDIAN);
    ASSERT_EQ(s.set.readSectorsExt(100, read, 512, 0, false), 0u) << t;
    EXPECT_EQ(bytesOf(read), bytesOf(written)) << t;

    // An uncorrectable sector fails reads and verifies with their numbers.
    ASSERT_EQ(s.set.writeUncorrectableExt(103, 1, 0, false), 0u) << t;
    EXPECT_EQ(libCode(s.set.readDmaExt(100, read, 512, 0, true)), 135) << t;
    EXPECT_EQ(libCode(s.set.readVerifySectorsExt(100, read, 512, 0, true)), 137) << t;
    ASSERT_EQ(s.set.writeSectorsExt(100, written, 512, 0, false), 0u) << t;
    EXPECT_EQ(s.set.readVerifySectorsExt(100, read, 512, 0, false), 0u) << t;

    // The SCT command/status log, written and read back both ways.
    QorBuffer sct = filled(512, 0x3C);
    ASSERT_EQ(s.set.writeLogExt(sct, false, 0, false), 0u) << t;
    QorBuffer back(512, QOR_LITTLE_ENDIAN);
    ASSERT_EQ(s.set.smartReadLog(0xE0, back, 0, false), 0u) << t;
    EXPECT_EQ(bytesOf(back), bytesOf(sct)) << t;
    ASSERT_EQ(s.set.readLogDmaExt(0x00, 0, false, back, 0, false), 0u) << t;
    EXPECT_EQ(back[0], 0x01) << t << ": the log directory";
    EXPECT_EQ(back[2 * 0xE0], 0x01) << t;
    EXPECT_EQ(libCode(s.set.readLogExt(0x24, 0x0102, false, back, 0, true)), 100) << t;

    ASSERT_EQ(s.set.setFeatures(7, false, 0, false), 0u) << t;
    ASSERT_EQ(s.set.setFeatures(9, true, 0, false), 0u) << t;
    ASSERT_EQ(s.set.setFeatures(13, false, 0, false), 0u) << t;
    EXPECT_FALSE(s.state().readLookAhead) << t;
    EXPECT_TRUE(s.state().senseDataReporting) << t;
    EXPECT_EQ(libCode(s.set.setFeatures(6, true, 0, false)), 84) << t << ": no free-fall control on this drive";

    ASSERT_EQ(s.set.smartReturnStatus(0, false), 0u) << t;
    ASSERT_EQ(s.set.smartExecuteOfflineImmediate(QOR_SELFTEST_EXTENDED, false, 0, false), 0u) << t;
    ASSERT_EQ(s.set.smartEnableOperations(false, 0, false), 0u) << t;
    EXPECT_EQ(libCode(s.set.smartReadData(back, 0, true)), 39) << t << ": SMART is off";
    EXPECT_EQ(s.state().offlineSubcommands, (std::vector<uint8_t>{0x02})) << t;
    ASSERT_EQ(s.set.flushCacheExt(0, false), 0u) << t;
    ASSERT_EQ(s.set.standbyImmediate(0), 0u) << t;
    EXPECT_EQ(s.state().powerMode, 0x00) << t;
  }
}

TEST(AtaCommandSetOnSimulatedDrive, AnswersInTheRegisters) {
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t);
    ASSERT_EQ(s.set.getNativeMaxAddressExt(0, false), 0u) << t;
    EXPECT_EQ(s.completion().getLba(), kLastLba) << t;

    ASSERT_EQ(s.set.setAccessibleMaxAddressExt(0x100000000ull, 0, false), 0u) << t;
    EXPECT_EQ(s.state().accessibleMax, 0x100000000ull) << t;

    ASSERT_EQ(s.set.sanitize(0x0012, 0, 0x426B4572, 0, false), 0u) << t;  // BLOCK ERASE EXT
    ASSERT_EQ(s.set.sanitizeStatus(false, 0, false), 0u) << t;
    EXPECT_EQ(s.completion().getCount(), 0x8000u) << t << ": completed without error";
    EXPECT_EQ(libCode(s.set.sanitize(0x0011, 0, 0x0BAD, 0, true)), 191) << t << ": a wrong signature";

    ASSERT_EQ(s.set.getPowerMode(0, false), 0u) << t;
    EXPECT_EQ(s.completion().getCount(), 0xFFu) << t;
  }
}

TEST(AtaCommandSetOnSimulatedDrive, CutRegistersAreRefused) {
  // A translator that follows D_SENSE returns fixed-format sense while it is
  // off: the native max address would lose its upper bits.
  SimSata s(OSL_BUS_SAS);
  s.drive().setAtaReturnFollowsDSense(true);
  s.state().sanitize.completedWithoutError = true;  // Count 8000h
  EXPECT_EQ(libCode(s.set.getNativeMaxAddressExt(0, false)), 205);
  EXPECT_EQ(libCode(s.set.sanitizeStatus(false, 0, false)), 191);
  ASSERT_EQ(s.set.getPowerMode(0, false), 0u) << "a Count of 8 bits fits";
  EXPECT_EQ(s.completion().getView(), QorAtaRespBuf::View::Fixed);
  EXPECT_EQ(s.completion().getCount(), 0xFFu);
  // With descriptor-format sense turned on the whole address comes back.
  s.drive().setDescriptorSense(true);
  ASSERT_EQ(s.set.getNativeMaxAddressExt(0, false), 0u);
  EXPECT_EQ(s.completion().getLba(), kLastLba);
}

TEST(AtaCommandSetOnSimulatedDrive, SecuritySectorsReachTheDriveInOrder) {
  const std::string forty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t);
    ASSERT_EQ(s.set.securitySetPassword(forty.c_str(), 0, false), 0u) << t;
    EXPECT_EQ(s.state().security.user, QordexSim::simPasswordDigest(Bytes(forty.begin(), forty.begin() + 32))) << t;
    s.state().security.locked = true;
    EXPECT_EQ(libCode(s.set.securityUnlock("0123", false, 0, true)), 164) << t;
    ASSERT_EQ(s.set.securityUnlock(forty.substr(0, 32).c_str(), false, 0, false), 0u) << t;
    ASSERT_EQ(s.set.securityErasePrepare(0, false), 0u) << t;
    ASSERT_EQ(s.set.securityEraseUnit(forty.c_str(), true, 0, false), 0u) << t;
    EXPECT_TRUE(s.state().security.lastEraseEnhanced) << t;
    EXPECT_EQ(libCode(s.set.securityDisablePassword(forty.c_str(), false, 0, true)), 163) << t << ": erased";
  }
}

TEST(AtaCommandSetOnSimulatedDrive, MicrocodeTrustedReceiveAndResets) {
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t);
    QorBuffer chunk = filled(65536, 0x42);
    ASSERT_EQ(s.set.downloadMicrocode(true, chunk, 0, 0, true, false), 0u) << t;
    ASSERT_EQ(s.set.downloadMicrocodeDma(true, chunk, 65536, 0, true, false), 0u) << t;
    EXPECT_EQ(s.state().microcode.received.size(), 131072u) << t;
    ASSERT_EQ(s.set.activateMicrocode(0, false), 0u) << t;
    EXPECT_EQ(s.state().microcode.activations, 1u) << t;

    QorBuffer protocols(512, QOR_LITTLE_ENDIAN);
    ASSERT_EQ(s.set.trustedReceive(0x00, 0x0000, protocols, true, 0, false), 0u) << t;
    EXPECT_EQ(protocols[7], 1) << t << ": one protocol listed";
    QorBuffer payload(512, QOR_LITTLE_ENDIAN);
    EXPECT_EQ(libCode(s.set.trustedSend(0x01, 0x0001, payload, true, 0, true)), 171) << t;
  }
  // DEVICE RESET is for packet devices: a disk aborts it. Through a
  // translator the same request is a software reset.
  SimSata native(OSL_BUS_SATA);
  EXPECT_EQ(libCode(native.set.deviceReset(0, true)), 1);
  SimSata sat(OSL_BUS_SAS);
  EXPECT_EQ(sat.set.deviceReset(0, false), 0u);
}

TEST(AtaCommandSetOnSimulatedDrive, CountsAbove255BlocksArriveWhole) {
  // A 512 KiB image (1024 blocks) whole, then in segments of 300 blocks; the
  // drive checks its count registers and the front the CDB's length against
  // the data each receives.
  QorBuffer image(524288, QOR_LITTLE_ENDIAN);
  for (unsigned i = 0; i < image.getLength(); ++i) image[i] = uint8_t(i * 31 + i / 512);
  const Bytes whole = bytesOf(image);
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t);
    ASSERT_EQ(s.set.downloadMicrocode(false, image, 0, 0, false, false), 0u) << t;
    EXPECT_EQ(s.state().microcode.received, whole) << t;
    uint64_t offset = 0;
    for (unsigned blocks : {300u, 300u, 300u, 124u}) {
      QorBuffer segment(blocks * 512, QOR_LITTLE_ENDIAN);
      std::copy_n(whole.begin() + long(offset), segment.getLength(), segment.getBuffer());
      ASSERT_EQ(s.set.downloadMicrocodeDma(true, segment, offset, 0, true, false), 0u) << t << " at " << offset;
      offset += segment.getLength();
    }
    EXPECT_EQ(s.state().microcode.received, whole) << t;

    QorBuffer protocols(300 * 512, QOR_LITTLE_ENDIAN);
    ASSERT_EQ(s.set.trustedReceive(0x00, 0x0000, protocols, true, 0, false), 0u) << t;
    EXPECT_EQ(protocols[7], 1) << t;
  }
}

TEST(AtaCommandSetOnSimulatedDrive, LengthsThatCannotBeDescribedAreNotSent) {
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t);
    QorBuffer sector(512, QOR_LITTLE_ENDIAN);
    QorBuffer odd(1000, QOR_LITTLE_ENDIAN);
    QorBuffer huge(65536u * 512, QOR_LITTLE_ENDIAN);
    // A length taken as a block count would ask for 512 times the buffer.
    EXPECT_EQ(libCode(s.set.trustedReceive(0x00, 0x0000, sector, false, 0, true)), 6) << t;
    EXPECT_EQ(libCode(s.set.trustedSend(0x01, 0x0000, odd, true, 0, true)), 6) << t;
    EXPECT_EQ(libCode(s.set.downloadMicrocode(false, huge, 0, 0, false, true)), 6) << t;
    EXPECT_EQ(libCode(s.set.downloadMicrocode(true, sector, 100, 0, true, true)), 3) << t;
    EXPECT_TRUE(s.drive().commands().empty()) << t;
  }
}

TEST(AtaCommandSetOnSimulatedDrive, AFailureWithoutItsOwnNumberIsStillAFailure) {
  // A command class without a failure number of its own: the drive's error
  // reads as code 1, never as success.
  struct Unnumbered : QorAtaCmd {
    explicit Unnumbered(osl_bus_type t) : QorAtaCmd(t) { setCommand(0xEC, QOR_ATA_PIO_IN, 512, 0, 0, false, 0, false); }
    uint16_t getFailureNumber() const override { return 0; }
  };
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t, R"("faults": [{"type": "ata_error", "ata_command": "0xEC", "error": 4}])");
    Unnumbered cmd(t);
    QorBuffer data(512, QOR_LITTLE_ENDIAN);
    EXPECT_EQ(libCode(s.set.execute(cmd, data, 0, true)), 1) << t;
  }
}

TEST(AtaCommandSetOnSimulatedDrive, DriveErrorsGiveFailureNumbers) {
  for (osl_bus_type t : kNativeTransports) {
    SimSata s(t, R"("faults": [{"type": "ata_error", "ata_command": "0xEC", "error": 4}])");
    QorBuffer identify(512, QOR_LITTLE_ENDIAN);
    EXPECT_EQ(libCode(s.set.identifyDevice(identify, 0, true)), 37) << t;
  }
}

TEST(AtaCommandSetOnSimulatedDrive, BehindABroadcomControllerTheAnswerIsAFis) {
  QordexSim::SimDriveSet drives = QorTest::driveSet(QorTest::sataDriveJson());
  QorTest::StandInLibraries libs;
  libs.storelib().controllers.emplace_back(0, std::vector<QorStandIn::StoreLibDrive>{{13, &drives.drive(0)}});
  ASSERT_EQ(QordexQuerylib::QorBStoreQuery::init(), 0u);
  {
    QorTest::OpenDevice open("raid_b0:13");
    ASSERT_NE(open.dev, nullptr);
    QorBuffer response(252, QOR_LITTLE_ENDIAN);
    QorAtaCmdSet set(open.dev, &response, OSL_BUS_BROADCOM);
    QorBuffer identify(512, QOR_LITTLE_ENDIAN);
    ASSERT_EQ(set.identifyDevice(identify, 0, false), 0u);
    EXPECT_EQ(bytesOf(identify), static_cast<QordexSim::SimSataDrive&>(drives.drive(0)).identifyData());
    ASSERT_EQ(set.getNativeMaxAddressExt(0, false), 0u);
    QorAtaRespBuf completion(response, OSL_BUS_BROADCOM);
    EXPECT_EQ(completion.getView(), QorAtaRespBuf::View::Fis);
    EXPECT_EQ(completion.getLba(), kLastLba);
    EXPECT_EQ(completion.getStatus(), 0x50u);
  }
  QordexQuerylib::QorBStoreQuery::deinit();
}

// A drive that aborts a command (status 51h, error 04h) fails it on every
// route: natively, through a translator, on a CSMI phy (STP pass-through,
// where the port's success says only that the FIS travelled), behind a
// Broadcom controller and behind a PMC controller (where CHECK POWER MODE
// goes with CK_COND and its CHECK CONDITION is the expected ending).
TEST(AtaCommandSetOnSimulatedDrive, TheDrivesAbortFailsTheCommandOnEveryRoute) {
  QorTest::VirtualDrives drives(R"({"storage_ports": [{"phys": 4}], "drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010", "lba_count": 100000,
     "csmi": {"port": 0, "phy": 2},
     "faults": [{"type": "ata_error", "ata_command": "0xEC", "error": 4},
                {"type": "ata_error", "ata_command": "0xEF", "error": 4},
                {"type": "ata_error", "ata_command": "0x2F", "error": 4},
                {"type": "ata_error", "ata_command": "0xE5", "error": 4}]}]})");
  QorTest::StandInLibraries libs;
  QorTest::SplitHostScope split(drives.host(), libs.host());
  libs.storelib().controllers.emplace_back(0, std::vector<QorStandIn::StoreLibDrive>{{13, &drives.drive(0)}});
  libs.storarc().drives = {{0, 0, 5, &drives.drive(0), 1}};
  ASSERT_EQ(QordexQuerylib::QorBStoreQuery::init(), 0u);
  ASSERT_EQ(QordexQuerylib::QorPStoreQuery::init(), 0u);
  const struct {
    const char* id;
    osl_bus_type transport;
  } routes[] = {{"SCSI0:p2", OSL_BUS_CSMI}, {"raid_b0:13", OSL_BUS_BROADCOM}, {"raid_p0:5", OSL_BUS_PMC}};
  for (const auto& route : routes) {
    QorTest::OpenDevice open(route.id);
    ASSERT_NE(open.dev, nullptr) << route.id;
    QorBuffer response(252, QOR_LITTLE_ENDIAN);
    QorAtaCmdSet set(open.dev, &response, route.transport);
    QorBuffer sector(512, QOR_LITTLE_ENDIAN);
    EXPECT_EQ(libCode(set.identifyDevice(sector, 0, true)), 37) << route.id;
    EXPECT_EQ(libCode(set.setFeatures(1, true, 0, true)), 84) << route.id;
    EXPECT_EQ(libCode(set.readLogExt(0, 0, false, sector, 0, true)), 100) << route.id;
    EXPECT_EQ(libCode(set.getPowerMode(0, true)), 142) << route.id;
    QorAtaRespBuf completion(response, route.transport);
    EXPECT_EQ(completion.getStatus(), 0x51u) << route.id << ": the drive's own registers";
    EXPECT_EQ(completion.getError(), 0x04u) << route.id;
  }
  QordexQuerylib::QorPStoreQuery::deinit();
  QordexQuerylib::QorBStoreQuery::deinit();
}

// Behind a PMC controller the commands that want the drive's registers go
// with CK_COND, whose CHECK CONDITION is their expected ending. A translator
// that refuses a command answers CHECK CONDITION too, but with ILLEGAL
// REQUEST and no registers: the command never ran, and fails.
TEST(AtaCommandSetOnSimulatedDrive, APmcTranslatorsRefusalIsAFailure) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("faults": [
      {"type": "check_condition", "ata_command": "0x92", "sense_key": 5, "asc": "0x24"},
      {"type": "check_condition", "ata_command": "0xB0", "sense_key": 5, "asc": "0x24"},
      {"type": "check_condition", "ata_command": "0xE5", "sense_key": 5, "asc": "0x20"}])"));
  QorTest::StandInLibraries libs;
  QorTest::SplitHostScope split(drives.host(), libs.host());
  libs.storarc().drives = {{0, 0, 5, &drives.drive(0), 1}};
  ASSERT_EQ(QordexQuerylib::QorPStoreQuery::init(), 0u);
  {
    QorTest::OpenDevice open("raid_p0:5");
    ASSERT_NE(open.dev, nullptr);
    QorBuffer response(252, QOR_LITTLE_ENDIAN);
    QorAtaCmdSet set(open.dev, &response, OSL_BUS_PMC);
    QorBuffer sector(512, QOR_LITTLE_ENDIAN);
    EXPECT_NE(set.downloadMicrocode(false, sector, 0, 0, false, true), 0u);
    EXPECT_NE(set.smartWriteLog(0xE0, sector, 0, true), 0u);
    EXPECT_NE(set.getPowerMode(0, true), 0u);
    // A command the translator passes still completes.
    EXPECT_EQ(set.identifyDevice(sector, 0, true), 0u);
  }
  QordexQuerylib::QorPStoreQuery::deinit();
}

// A CSMI port whose STP pass-through succeeds but leaves the status FIS
// zeroed has brought no answer from the drive: no command reads as done,
// whether the drive aborted it or not.
TEST(AtaCommandSetOnSimulatedDrive, ACsmiPortWithoutTheStatusFisBringsNoAnswer) {
  QorTest::VirtualDrives drives(R"({"storage_ports": [{"phys": 4, "status_fis": false}], "drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001", "firmware": "RT04A010", "lba_count": 100000,
     "csmi": {"port": 0, "phy": 2},
     "faults": [{"type": "ata_error", "ata_command": "0xEF", "error": 4},
                {"type": "ata_error", "ata_command": "0x2F", "error": 4},
                {"type": "ata_error", "ata_command": "0xE5", "error": 4}]}]})");
  QorTest::OpenDevice open("SCSI0:p2");
  ASSERT_NE(open.dev, nullptr);
  QorBuffer response(252, QOR_LITTLE_ENDIAN);
  QorAtaCmdSet set(open.dev, &response, OSL_BUS_CSMI);
  QorBuffer sector(512, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(libCode(set.setFeatures(1, true, 0, true)), 84);
  EXPECT_EQ(libCode(set.readLogExt(0, 0, false, sector, 0, true)), 100);
  EXPECT_EQ(libCode(set.getPowerMode(0, true)), 142);
  EXPECT_EQ(libCode(set.identifyDevice(sector, 0, true)), 37);
}
