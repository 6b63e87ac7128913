// Firmware commands: which images reach the drive, what happens to the
// device and its lock when the drive goes silent after new firmware, the
// lock kept while an aborted download goes on, and the firmware report.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_fwupdate.h"
#include "sim/sim_sata_drive.h"
#include "testutil/lock_folder.h"
#include "testutil/maint_dev.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using qortest::libCode;
using qortest::MaintDev;
using qortest::OnMaintDev;
using qortest::thrownLibCode;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";

// Members are built in declaration order, so the lock folder and the temporary folder exist before
// the simulated drive and outlive it. Each test gets a new fixture, so a revision or fault set on
// the drive in one test does not reach the next.
class Firmware : public ::testing::Test {
 protected:
  // The name is fixed, so a second call in the same test overwrites the first image. The stream
  // closes on return, which puts the bytes on disk before a command opens the path. A size of 0
  // leaves an empty file.
  std::string imageFile(size_t size) {
    std::string path = dir.path() + "/image.bin";
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, '\x5A');
    return path;
  }
  qortest::LockFolder locks;
  qortest::TempDir dir;
  // DOWNLOAD MICROCODE (word 83 bit 0) in segments (word 119 bit 4) of up
  // to 16 blocks (word 235).
  QorTest::VirtualDrives drives{QorTest::sataDriveJson(
      R"("firmware_after_download": "RT04A020", "identify_words": {"83": "0x7401", "119": "0x4050", "235": 16})")};
};

}  // namespace

TEST_F(Firmware, ImageFileChecksComeBeforeTheDrive) {
  OnMaintDev<QorDexFwDownload> empty(kDrive, imageFile(0), false, false, 0, false, 0u);
  MaintDev& dev = empty.useMaintDev();
  EXPECT_EQ(libCode(empty.execute()), 4);
  EXPECT_TRUE(dev.callList().empty());

  // The same object is used again with a new path: a refused image does not spoil the command. A
  // missing file and a folder both give 16, while the empty file gave 4.
  empty.setImagePath(dir.path() + "/missing.bin");
  EXPECT_EQ(libCode(empty.execute()), 16);
  empty.setImagePath(dir.path());
  EXPECT_EQ(libCode(empty.execute()), 16);
  EXPECT_TRUE(dev.callList().empty());

  // An empty path is refused by an exception, in the constructor as in the setter, whereas a bad
  // file only shows in the status of execute().
  EXPECT_EQ(thrownLibCode([] { QorDexFwDownload(kDrive, "", false, false, 0, false, 0u); }), 35);
  EXPECT_TRUE(qortest::endsWith(QorDexGenCmd::getLastError(), "Invalid parameter value (image_path)"));
  EXPECT_EQ(thrownLibCode([&] { empty.setImagePath(""); }), 35);

  // A null buffer is refused like an empty file, with 4, even though the size given with it is
  // 512.
  OnMaintDev<QorDexFwDownloadFromBuffer> none(kDrive, nullptr, 512u);
  MaintDev& noneDev = none.useMaintDev();
  EXPECT_EQ(libCode(none.execute()), 4);
  EXPECT_TRUE(noneDev.callList().empty());
}

TEST_F(Firmware, DownloadPassesFlagsAndReadsTheNewRevision) {
  OnMaintDev<QorDexFwDownload> cmd(kDrive, imageFile(2048), false, false, 0, false, 0u);
  MaintDev& dev = cmd.useMaintDev();
  dev.rebootAfter = true;
  // The flags are set after construction, and the recorded call carries deferred=1 and dma=1, so
  // execute() must pass on the values that hold when it runs.
  cmd.setDeferredDownloadFlag(true);
  cmd.setUseDmaFlag(true);
  EXPECT_TRUE(cmd.isDeferredDownloadSupported());
  EXPECT_EQ(cmd.execute(), 0u);
  EXPECT_EQ(dev.callList(), (std::vector<std::string>{"downloadFw 2048 deferred=1 dma=1 slot=0"}));
  EXPECT_TRUE(cmd.isRebootRequired());

  // On the simulated drive: the image goes down and the drive reports the
  // revision it switched to.
  {
    QorDexFwDownload real(kDrive, imageFile(4096), false, false, 0, false, 0u);
    EXPECT_EQ(real.execute(), 0u);
    EXPECT_TRUE(real.hasValidDevice());
    EXPECT_FALSE(real.isRebootRequired());
  }
  QorDexFwInfo info(kDrive, 0);
  // Before execute() the report holds placeholders, and its slot range is empty, so a loop over it
  // is harmless.
  EXPECT_EQ(info.currFwRev(), "Unknown");
  EXPECT_EQ(info.slotCount(), 0);
  EXPECT_EQ(info.slotBegin(), info.slotEnd());
  ASSERT_EQ(info.execute(), 0u);
  EXPECT_EQ(info.currFwRev(), "RT04A020");
  EXPECT_EQ(info.currSlot(), 1);
  EXPECT_EQ(info.nextSlot(), 0);
  ASSERT_EQ(info.slotCount(), 1);
  EXPECT_EQ(info.slotBegin()->revision, "RT04A020");
  EXPECT_EQ(info.bufCount(), 1);
}

TEST_F(Firmware, SilentDriveClosesTheDeviceAndFreesTheLock) {
  QorDexFwDownload cmd(kDrive, imageFile(1024), false, false, 0, true, 0u);
  // The name is read while the device is open and kept, because the lock file is looked up by it
  // again after the device is closed.
  const std::string lock = cmd.getDeviceIdFName();
  ASSERT_TRUE(locks.has(lock));
  // The drive stops answering IDENTIFY DEVICE once it has the image.
  QordexSim::SimFault silent;
  silent.kind = QordexSim::SimFaultKind::IoctlFailure;
  silent.ataCommand = 0xEC;
  drives.drive(0).injectFault(silent);

  // The image was delivered, so the silence afterwards does not make the command fail; it shows
  // only in the closed device and the freed lock. A second execute() then has no device and
  // returns 2.
  EXPECT_EQ(cmd.execute(), 0u);
  EXPECT_FALSE(cmd.hasValidDevice());
  EXPECT_FALSE(locks.has(lock));
  EXPECT_FALSE(cmd.isDeferredDownloadSupported());
  EXPECT_EQ(libCode(cmd.execute()), 2);

  // Without this the next command would meet a drive that still fails IDENTIFY DEVICE when it
  // opens it. Activation then follows the same rule as the download: success first, 2 on the next
  // call.
  drives.drive(0).clearFaults();
  OnMaintDev<QorDexFwActivate> activate(kDrive, 0, false, false, 0u);
  MaintDev& dev = activate.useMaintDev();
  dev.respondingAfter = false;
  EXPECT_EQ(activate.execute(), 0u);
  EXPECT_EQ(libCode(activate.execute()), 2);
}

TEST_F(Firmware, AbortKeepsTheLockWhileTheDriveTakesTheImage) {
  OnMaintDev<QorDexFwDownload> cmd(kDrive, imageFile(512), false, false, 0, true, 0u);
  const std::string lock = cmd.getDeviceIdFName();
  MaintDev& dev = cmd.useMaintDev();
  bool heldDuringAbort = false;
  // The callback stands in for an abort that arrives in the middle of execute(). The flag starts
  // false, so the test also fails if the callback is never run.
  dev.duringDownload = [&] {
    EXPECT_EQ(cmd.abort(nullptr), QOR_CMD_ABORT_DONE);
    heldDuringAbort = locks.has(lock);
  };
  EXPECT_EQ(cmd.execute(), 0u);
  EXPECT_TRUE(heldDuringAbort);
  EXPECT_TRUE(locks.has(lock));  // until the object goes, or an abort once idle
  EXPECT_EQ(cmd.abort(nullptr), QOR_CMD_ABORT_DONE);
  EXPECT_FALSE(locks.has(lock));
}

TEST_F(Firmware, DeviceFailureIsReturned) {
  OnMaintDev<QorDexFwDownload> cmd(kDrive, imageFile(512), false, false, 0, false, 0u);
  MaintDev& dev = cmd.useMaintDev();
  dev.downloadStatus = MaintDev::unsupported();
  dev.respondingAfter = false;  // not looked at after a failure
  EXPECT_EQ(libCode(cmd.execute()), 83);
  // With respondingAfter false, a look at the drive would have closed the device; that it is still
  // valid shows the check was skipped after the failed download.
  EXPECT_TRUE(cmd.hasValidDevice());
}
