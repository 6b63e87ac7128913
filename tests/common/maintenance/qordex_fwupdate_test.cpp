// The firmware download and activation: the drive list, the image and
// package checks before any drive, the question and its defaults, the
// summary of each drive, mixed results over several drives, packages made
// for another model, and the activation with its slot and configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cli/qordex_applog.h"
#include "cli/qordex_conf.h"
#include "cmdlib/cmdlib_pkg.h"
#include "common/maintenance/qordex_fwupdate.h"
#include "testutil/fake_sleeper.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/scoped_env.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using QordexCmdlib::_QorPostCmdAction;
using QordexCmdlib::QorDexPkg;
using qortest::ChildResult;
using qortest::libCode;

// Image and package files in a folder of the test.
class FirmwareFiles {
 public:
  // A second call with the same name overwrites the first file, so a test that needs two images at
  // once has to name them differently.
  std::string image(const std::string& name = "image.bin", size_t size = 1024) {
    std::string path = m_dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, '\x5A');
    return path;
  }
  // Leaves two files behind, the raw image under the given name and the package made from it. For
  // the default name these are fw.bin and fw-pkg.bin, which TemporaryImageIsRemoved counts on. The
  // path is asked for after execute, which creates the package.
  std::string package(bool dataLoss, unsigned action, const std::string& model = "",
                      const std::string& name = "fw.bin") {
    QorDexPkg pkg("", image(name), "NEWFW01", _QorPostCmdAction(action), dataLoss, model, "13122026", "", "");
    EXPECT_EQ(pkg.execute(), 0u);
    return pkg.getPkgFilePath();
  }
  // A package whose checksum no longer fits.
  std::string damagedPackage() {
    // The package gets a name of its own, so spoiling it does not touch a package made under the
    // default name.
    std::string path = package(false, 0, "", "damaged.bin");
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Only the byte at offset 124 is overwritten; the size and the rest of the package stay as
    // they were made.
    file.seekp(124);
    file.put('\x01');
    return path;
  }
  const std::string& dir() const { return m_dir.path(); }

 private:
  qortest::TempDir m_dir;
};

// Keeps the order of the command's own list, so the tests can check the order of the drives as
// well as which ones are there.
std::vector<std::string> names(const CliCmdFirmwareDownload& download) {
  std::vector<std::string> out;
  for (const CliNamedValue& drive : download.getDriveList()) out.push_back(drive.name);
  return out;
}

TEST(FirmwareDeviceList, PiecesAreTrimmedMappedAndListedOnce) {
  std::string many;
  // Makes 600 filled pieces, but i % 7 gives just 0 to 6, which are already listed by then, so 300
  // different drives remain. The list stops at 255 of them, which makes PHYSICALDRIVE254 the last.
  for (int i = 0; i < 300; ++i) many += std::to_string(i) + "," + std::to_string(i % 7) + ",";
  struct Case {
    std::string list;
    size_t count;
    const char* first;
    const char* last;
  } cases[] = {
      {"1, PHYSICALDRIVE1 ,,physicaldrive1", 1, "PHYSICALDRIVE1", "PHYSICALDRIVE1"},
      {"\t2\t,0,SCSI1:p2", 3, "PHYSICALDRIVE2", "SCSI1:p2"},
      {many, 255, "PHYSICALDRIVE0", "PHYSICALDRIVE254"},
      {" , ,", 0, "", ""},
  };
  for (const Case& c : cases) {
    // The command is built but not executed: the list is already complete after construction. The
    // cases also show that typed order is kept, as "2" stays ahead of "0", and that a lower-case
    // name counts as the same drive.
    CliCmdFirmwareDownload download({{"devid", c.list}});
    EXPECT_EQ(download.getStatus(), 0u) << c.list;
    std::vector<std::string> listed = names(download);
    ASSERT_EQ(listed.size(), c.count) << c.list;
    // An empty list is a valid outcome with status 0 at this point, but front() and back() on an
    // empty vector are undefined.
    if (c.count == 0) continue;
    EXPECT_EQ(listed.front(), c.first);
    EXPECT_EQ(listed.back(), c.last);
  }
}

// Fixture for download commands run inside the test process. run() executes a command with the
// console redirected, compares the library code of its result and returns the console text. The
// simulated drives are left to the tests, because their models and firmware differ from case to
// case.
class FirmwareDownload : public ::testing::Test {
 protected:
  // Detaches the console after tests that set it themselves, such as DeferredDownloadThenActivate,
  // so later tests do not inherit their stream.
  void TearDown() override { applog_set_console(nullptr, nullptr); }
  // execute on the console as a single-drive command would, answering no
  // question (silent).
  std::string run(CliCmdFirmwareDownload& download, int code) {
    qortest::CapturedStream console;
    // Normal and error output share one stream, so the text holds both in the order they were
    // written.
    applog_set_console(console.file(), console.file());
    EXPECT_EQ(libCode(download.execute(true)), code);
    download.print(stdout);
    // The console must be detached before the captured stream goes out of scope, or the logger
    // would keep a file that is already closed.
    applog_set_console(nullptr, nullptr);
    return console.text();
  }

  qortest::LockFolder locks;
  QorTest::FakeSleeper sleeper;
  FirmwareFiles files;
  // Has to stay below files, because members are initialised in declaration order and this one
  // uses the folder's path. Pointing "Temp" there lets a test see what a download leaves behind.
  qortest::ScopedEnv temp{"Temp", files.dir().c_str()};
};

// "all" lists every drive the host reaches, a drive reachable by a second
// path once, and only the models that contain the filter (case counts).
TEST_F(FirmwareDownload, AllDrivesWithModelFilter) {
  // The second entry repeats the model and serial number of the first and adds a csmi path. It is
  // therefore dropped from the list, which jumps from PHYSICALDRIVE0 to PHYSICALDRIVE2.
  QorTest::VirtualDrives drives(R"({"storage_ports": [{"phys": 4}], "drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0001", "firmware": "RT04A010", "lba_count": 100000},
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0001", "firmware": "RT04A010", "lba_count": 100000,
     "csmi": {"port": 0, "phy": 2}},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5DISK0002", "firmware": "RP05", "lba_count": 100000}]})");
  EXPECT_EQ(names(CliCmdFirmwareDownload(CliOptionMap{{"devid", "all"}})),
            (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE2"}));
  EXPECT_EQ(names(CliCmdFirmwareDownload({{"devid", "all"}, {"model_name", "RQ45"}})),
            (std::vector<std::string>{"PHYSICALDRIVE2"}));

  // The lower-case filter matches neither model. The constructor accepts the resulting empty list,
  // and it is execute that reports 5.
  CliCmdFirmwareDownload none({{"devid", "all"}, {"model_name", "rq45"}, {"image_path", files.image()}});
  EXPECT_TRUE(none.getDriveList().empty());
  std::string console = run(none, 5);
  EXPECT_EQ(libCode(none.getStatus()), 5);
  EXPECT_EQ(console, "") << "nothing downloaded, nothing listed";
}

// A damaged package is refused before any drive is opened; the temporary
// folder keeps nothing of it.
TEST_F(FirmwareDownload, DamagedPackageStopsBeforeTheDrives) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  CliCmdFirmwareDownload download({{"devid", "0"}, {"image_path", files.damagedPackage()}, {"silent", ""}});
  std::string console = run(download, 62);
  EXPECT_EQ(libCode(download.getStatus()), 62);
  EXPECT_EQ(console, "");
  // No command at all reached the drive, not even one to identify it, so the package check has to
  // stay ahead of opening drives.
  EXPECT_TRUE(drives.commands(0).empty());
}

// The summary of a successful drive: what the drive runs afterwards, what
// is pending, and what the operator must do.
TEST_F(FirmwareDownload, SummaryOfEachKindOfDownload) {
  struct Case {
    const char* name;
    bool package;
    unsigned action;
    bool deferred;
    const char* after;  // firmware_after_download, or none
    const char* success;
    const char* revisions;
    const char* note;
  } cases[] = {
      {"plain, new revision", false, 0, false, "RP06", "Firmware download and activation command completed",
       "[Old-revision:RP05] [New-revision:RP06] \n", nullptr},
      {"plain, same revision", false, 0, false, nullptr, "Firmware download command completed",
       "[Old-revision:RP05] [New-revision:RP05]  (Same revision)\n", "NOTE: Firmware may not be activated.\n\n"},
      {"plain, deferred", false, 0, true, "RP06", "Firmware download command completed",
       "[Current-revision:RP05] [Pending-revision:Unknown(activation pending)] \n",
       "Firmware will be activated on execution of 'activate' command in tool or on next 'Device Reset/System "
       "Reboot'.\n\n"},
      {"package, reboot", true, 1, false, "RP06", "Firmware download command completed",
       "[Current-revision:RP05] [Pending-revision:Unknown(activation pending)] \n",
       "Please perform 'System Reboot' to activate the firmware.\n\n"},
      {"package, reboot, deferred", true, 1, true, "RP06", "Firmware download command completed",
       "[Current-revision:RP05] [Pending-revision:Unknown(activation pending)] \n",
       "Firmware will be activated on next 'System Reboot'\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no revision given the setting is left out, and the drive still reports RP05 after the
    // download. That is what leads to the "(Same revision)" text.
    std::string after = c.after ? std::string(R"("firmware_after_download": ")") + c.after + "\"" : "";
    // Each case gets newly simulated drives; otherwise RP06 from one case would be the old
    // revision of the next.
    QorTest::VirtualDrives drives(QorTest::sasDriveJson(after));
    CliOptionMap options{{"devid", "0"}, {"silent", ""}};
    options["image_path"] = c.package ? files.package(false, c.action) : files.image();
    if (c.deferred) options["defer"] = "";
    CliCmdFirmwareDownload download(options);
    std::string console = run(download, 0);
    // The revisions line depends on whether activation is still to come. RP05 to RP06 is shown as
    // old and new when the firmware is active at once, but as current RP05 and pending "Unknown"
    // when it waits for a reboot or an activation.
    std::string expected = std::string("\nPHYSICALDRIVE0: ") + c.success + " successfully.\n\n" + c.revisions +
                           (c.note ? c.note : "") + "Firmware download was successful on following device(s): \n" +
                           "PHYSICALDRIVE0\n\n";
    size_t at = console.find("\nPHYSICALDRIVE0: Firmware download");
    ASSERT_NE(at, std::string::npos) << console;
    // Compares everything from the drive's result line to the end, so extra text after the summary
    // fails the case as well. The banner and progress before it are left out.
    EXPECT_EQ(console.substr(at), expected);
    // The warning must appear exactly when a plain image is used. The packages here are made with
    // dataLoss false, whereas a plain image carries no such answer.
    EXPECT_EQ(console.find("This may cause data loss.\n") != std::string::npos, !c.package) << console;
  }
}

// Two drives, the first failing: both are listed, execute answers 0 and the
// status (so the exit code) is the first failure.
TEST_F(FirmwareDownload, FirstDriveFailsSecondSucceeds) {
  QorTest::VirtualDrives drives(R"({"drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0001", "firmware": "RT04A010", "lba_count": 100000},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5DISK0002", "firmware": "RP05", "lba_count": 100000}]})");
  CliCmdFirmwareDownload download({{"devid", "0,1"}, {"image_path", files.image()}, {"silent", ""}});
  std::string console = run(download, 0);
  // The return value of execute and the status differ on purpose: 0 says that the run went through
  // the list, while the status keeps the failure of the first drive even though a later one
  // succeeded.
  EXPECT_EQ(libCode(download.getStatus()), 83) << "the SATA drive offers no DOWNLOAD MICROCODE";
  // 83 is shifted into the second byte, giving 0x5300, and the top bit is set, so the expected
  // value is 0x80005300.
  EXPECT_EQ(download.getExitCode(), 0x80000000u | (83u << 8));
  EXPECT_NE(console.find("\nPHYSICALDRIVE0: Firmware download failed on device [QORERR83: Feature unsupported].\n\n"),
            std::string::npos)
      << console;
  // The successful drives are listed before the failed ones, although the failing drive came first
  // in the run.
  EXPECT_NE(console.find("Firmware download was successful on following device(s): \nPHYSICALDRIVE1\n\n"
                         "Firmware download failed on following device(s): \nPHYSICALDRIVE0\n\n"),
            std::string::npos)
      << console;
  uint8_t percent = 0;
  // Starts as running so that the failed state seen below must have been written by getProgress.
  int state = CLI_PROGRESS_RUNNING;
  download.getProgress(percent, state);
  EXPECT_EQ(state, CLI_PROGRESS_FAILED);
  EXPECT_FALSE(download.isRunning());
}

// A package naming a model goes only to drives of that model; one naming
// none goes to any.
TEST_F(FirmwareDownload, PackageForAnotherModelIsNotSent) {
  QorTest::VirtualDrives drives(R"({"drives": [
    {"type": "sas", "model": "RQ44PHT800", "serial": "Q4DISK0001", "firmware": "RP04", "lba_count": 100000},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5DISK0002", "firmware": "RP05", "lba_count": 100000}]})");
  CliCmdFirmwareDownload download(
      {{"devid", "0,1"}, {"image_path", files.package(false, 0, "RQ45PKT1200")}, {"silent", ""}});
  run(download, 0);
  // The entries are read by index below, so a list of another length has to end the test here.
  ASSERT_EQ(download.getDriveList().size(), 2u);
  // The mismatch is recorded as the first drive's own result, and the second drive, whose model
  // fits, still gets the firmware.
  EXPECT_EQ(libCode(download.getDriveList()[0].value), 207);
  EXPECT_EQ(download.getDriveList()[1].value, 0u);
  // The first byte of a CDB is the SCSI operation code. Other commands may reach the drive, for
  // instance to read its model, but none may carry firmware data.
  for (const auto& command : drives.commands(0)) EXPECT_NE(command.cdb.at(0), 0x3B) << "no WRITE BUFFER";

  // A package without a model succeeds on the very drive that was refused above, so the refusal
  // came from the model and not from the drive.
  CliCmdFirmwareDownload any({{"devid", "0"}, {"image_path", files.package(false, 0, "", "any.bin")}, {"silent", ""}});
  run(any, 0);
  EXPECT_EQ(any.getStatus(), 0u);
}

// The temporary image of a package is gone after the run; a plain image
// stays unless purged.
TEST_F(FirmwareDownload, TemporaryImageIsRemoved) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  std::string package = files.package(false, 0);
  CliCmdFirmwareDownload download({{"devid", "0"}, {"image_path", package}, {"silent", ""}});
  run(download, 0);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(files.dir()))
    left.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no specified order, so they are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  // Both names come from the helper: fw.bin is the raw image and fw-pkg.bin the package. Since
  // "Temp" is this same folder, an unpacked image left by the command would appear as a third
  // name.
  EXPECT_EQ(left, (std::vector<std::string>{"fw-pkg.bin", "fw.bin"}));

  std::string plain = files.image("plain.bin");
  // The image lies in the same folder as before, so its removal is down to purge_file.
  CliCmdFirmwareDownload purged({{"devid", "0"}, {"image_path", plain}, {"silent", ""}, {"purge_file", ""}});
  run(purged, 0);
  EXPECT_FALSE(std::filesystem::exists(plain));
}

// Adds nothing to the download fixture; the separate name gives the activation tests a suite of
// their own while they keep run(), the files and the fake sleeper.
class FirmwareActivate : public FirmwareDownload {};

// A deferred download becomes active through the activation; its success
// line goes to the given file.
TEST_F(FirmwareActivate, DeferredDownloadThenActivate) {
  // DOWNLOAD MICROCODE (word 83 bit 0) with segments and deferred
  // activation (word 119 bit 4).
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(
      R"("firmware_after_download": "RT04A020", "identify_words": {"83": "0x7401", "119": "0x4050"})"));
  CliCmdFirmwareDownload download({{"devid", "0"}, {"image_path", files.image()}, {"silent", ""}, {"defer", ""}});
  run(download, 0);
  // Without a finished download there is no pending firmware, and the activation results below
  // would mean nothing. The same simulated drive serves all three commands, so the pending image
  // carries over.
  ASSERT_EQ(download.getStatus(), 0u);

  CliCmdFirmwareActivate activate({{"devid", "0"}, {"silent", ""}});
  qortest::CapturedStream console;
  applog_set_console(console.file(), console.file());
  EXPECT_EQ(activate.execute(true), 0u);
  // The success line is printed to a separate file, whereas the banner and the silent-mode line
  // checked next go to the console.
  EXPECT_EQ(QorTest::printedBy([&](FILE* f) { activate.print(f); }),
            "\nPHYSICALDRIVE0: Firmware activation command completed successfully.\n\n");
  EXPECT_EQ(qortest::head(console.text(), "\nPHYSICALDRIVE0: FIRMWARE ACTIVATION IS STARTED.\n"),
            "\nPHYSICALDRIVE0: FIRMWARE ACTIVATION IS STARTED.\n");
  EXPECT_NE(console.text().find("Active firmware code will be updated on device in silent mode.\n"),
            std::string::npos);

  // Reads the drive again with a separate command, so the new revision is confirmed by the drive
  // and not just by the activation's own message.
  CliCmdFirmwareInfo status({{"devid", "0"}, {"json", ""}});
  ASSERT_EQ(status.execute(true), 0u);
  EXPECT_NE(QorTest::printedBy([&](FILE* f) { status.print(f); }).find("\"current_fw_rev\": \"RT04A020\""),
            std::string::npos);
}

// The slot is one digit 0 to 8, blanks aside; anything else is refused
// before a drive is touched.
TEST_F(FirmwareActivate, SlotOption) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  const struct {
    const char* slot;
    bool valid;
  } cases[] = {{"", true}, {" 3 ", true}, {"8", true}, {"9", false}, {"12", false}, {"a", false}, {"-1", false}};
  for (const auto& c : cases) {
    CliCmdFirmwareActivate activate({{"devid", "0"}, {"silent", ""}, {"slot", c.slot}});
    int code = libCode(activate.execute(false));
    // For an accepted slot the test asks only that the answer is not 35, because the outcome of
    // the activation itself is not the point here. The empty slot counts as none given and is
    // accepted.
    if (c.valid)
      EXPECT_NE(code, 35) << c.slot;
    else
      EXPECT_EQ(code, 35) << c.slot;
  }
}

// The slot comes from the firmware status written as JSON; a configuration
// without it is refused with 30.
TEST_F(FirmwareActivate, SlotFromTheStatusOutput) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  CliCmdFirmwareInfo status({{"devid", "0"}, {"json", ""}});
  ASSERT_EQ(status.execute(true), 0u);
  // Uses real output of the status command as the first configuration, so a change to its JSON
  // layout that the activation cannot read fails here.
  std::string json = QorTest::printedBy([&](FILE* f) { status.print(f); });

  // The refused cases cover a missing slot, a slot given as the string "2" instead of a number,
  // and a tree without drives. The option must then stay empty and not hold a half-read value.
  const struct {
    std::string conf;
    int code;
    const char* slot;
  } cases[] = {
      {json, 0, "1"},
      {R"({"Tarvello": {"drive": [{"firmware_status": {}}]}})", 30, ""},
      {R"({"Tarvello": {"drive": [{"firmware_status": {"current_active_slot": "2"}}]}})", 30, ""},
      {R"({"Tarvello": {"data": 1}})", 30, ""},
  };
  for (const auto& c : cases) {
    CliCmdFirmwareActivate activate(CliOptionMap{{"devid", "0"}});
    DezozuDevlib::QorBuffer buffer;
    // The buffer is one byte longer than the text, and the copy below fills all but that last
    // byte.
    ASSERT_EQ(buffer.resize(unsigned(c.conf.size() + 1)), 0u);
    ASSERT_EQ(buffer.copyData(reinterpret_cast<const unsigned char*>(c.conf.data()), unsigned(c.conf.size()), 0), 0u);
    CliRootItem root("Tarvello");
    // Succeeds for every case, because all four are well-formed JSON. The missing slot is noticed
    // only by applyConfig, which works on the tree filled here.
    ASSERT_EQ(handlers_apply_conf(activate, root, buffer), 0u) << c.conf;
    EXPECT_EQ(libCode(activate.applyConfig(root)), c.code) << c.conf;
    EXPECT_EQ(activate.getOption("sl", "slot", ""), c.slot) << c.conf;
  }
}

// Whole runs with the operator's answers on standard input.
class FirmwareRuns : public ::testing::Test {
 protected:
  FirmwareFiles files;
  qortest::ProgramRuns runs;
  // These runs are separate processes that cannot see drives simulated in the test's own memory,
  // so the drives are handed over as a JSON description with each run.
  std::string sas = QorTest::sasDriveJson();
  std::string twoSas = R"({"drives": [
    {"type": "sas", "model": "RQ44PHT800", "serial": "Q4DISK0001", "firmware": "RP04", "lba_count": 100000},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5DISK0002", "firmware": "RP05", "lba_count": 100000}]})";
};

TEST_F(FirmwareRuns, PlainImageAsksWithDefaultNo) {
  // A bare Enter takes the default, which is no for a plain image, and ends the run with 64. The
  // cancelled drive is still listed as failed, and that heading goes to standard error.
  ChildResult r = runs.runWithInput({"firmware", "download", "0", files.image()}, "\n", sas);
  EXPECT_EQ(r.exitCode, 64) << r.out << r.err;
  EXPECT_EQ(qortest::head(r.out, "Current firmware 'RP05' will be updated on device 'PHYSICALDRIVE0'.\n"
                                 "This may cause data loss.\nDo you want to continue? [y/N] "),
            "Current firmware 'RP05' will be updated on device 'PHYSICALDRIVE0'.\n"
            "This may cause data loss.\nDo you want to continue? [y/N] ");
  EXPECT_NE(r.err.find("Firmware download failed on following device(s)"), std::string::npos) << r.out << r.err;
}

TEST_F(FirmwareRuns, PackageWithoutDataLossAsksWithDefaultYes) {
  runs.passSleeps();  // the pause before the download
  ChildResult r = runs.runWithInput({"firmware", "download", "0", files.package(false, 1)}, "y\n", sas);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // A package carries its firmware version, so the question can name NEWFW01; for a plain image it
  // names just the current revision. The data-loss line is missing because the package was made
  // with dataLoss false.
  EXPECT_EQ(qortest::head(r.out, "Current firmware 'RP05' will be updated to 'NEWFW01' on device 'PHYSICALDRIVE0'.\n"
                                 "Do you want to continue? [Y/n] "),
            "Current firmware 'RP05' will be updated to 'NEWFW01' on device 'PHYSICALDRIVE0'.\n"
            "Do you want to continue? [Y/n] ");
  EXPECT_NE(r.out.find("Please perform 'System Reboot' to activate the firmware.\n"), std::string::npos) << r.out;
}

// Silent with a data-loss package needs "n": without it every drive fails
// with 66 and is listed as failed.
TEST_F(FirmwareRuns, SilentDataLossPackageNeedsNoDataSafety) {
  runs.passSleeps();  // the pauses before the downloads
  std::string package = files.package(true, 0);
  ChildResult refused = runs.run({"firmware", "download", "0,1", package, "-s"}, twoSas);
  EXPECT_EQ(refused.exitCode, 66) << refused.out << refused.err;
  // The result lines and the heading go to standard error but the drive names below it to standard
  // output, so the one list has to be checked in two streams.
  EXPECT_NE(refused.err.find("PHYSICALDRIVE1: Firmware download failed on device [QORERR66: Aborting as operation "
                             "may cause data loss].\n\nFirmware download failed on following device(s): \n"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.out.find("PHYSICALDRIVE0\nPHYSICALDRIVE1\n\n"), std::string::npos) << refused.out;
  // The refusal must come before the start banner, that is, before any firmware is sent.
  EXPECT_EQ(refused.out.find("FIRMWARE DOWNLOAD IS STARTED"), std::string::npos) << refused.out;

  // Same package and same drives with "-n" added, so the option alone turns the refusal into two
  // successful downloads.
  ChildResult forced = runs.run({"firmware", "download", "0,1", package, "-s", "-n"}, twoSas);
  EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
  EXPECT_NE(forced.out.find("successful on following device(s): \nPHYSICALDRIVE0\nPHYSICALDRIVE1\n\n"),
            std::string::npos)
      << forced.out;
}

// Two runs that download one package at once each unpack it into a folder
// of their own: neither takes, downloads or removes the other's image, and
// nothing is left in the temporary folder afterwards.
TEST_F(FirmwareRuns, RunsAtOnceKeepTheirOwnImages) {
  std::string package = files.package(false, 0);
  // A folder apart from the one holding the package, so that the final check can simply ask for it
  // to be empty.
  qortest::TempDir temp;
  qortest::ScopedEnv tempSetting{"Temp", temp.path().c_str()};
  // The second thread gets its own runner, so the two runs share just the package and the
  // temporary folder.
  qortest::ProgramRuns otherRuns;
  // At once (both pick an image name in the same instant), and staggered
  // (one run ends while the other still has a drive to go).
  for (int stagger : {0, 300}) {
    auto other = std::async(std::launch::async, [&] {
      return otherRuns.run({"firmware", "download", "0,1", package, "-s"}, twoSas);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(stagger));
    ChildResult mine = runs.run({"firmware", "download", "0,1", package, "-s"}, twoSas);
    // Waits for the other run within the same round, so the runs of the two rounds do not overlap
    // and the folder is checked after all four have ended.
    ChildResult theirs = other.get();
    EXPECT_EQ(mine.exitCode, 0) << mine.out << mine.err;
    EXPECT_EQ(theirs.exitCode, 0) << theirs.out << theirs.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(FirmwareRuns, ListAndPackageFailuresBeforeAnyDrive) {
  ChildResult empty = runs.run({"firmware", "download", " , ,", files.image(), "-v"}, sas);
  EXPECT_EQ(empty.exitCode, 35) << empty.out << empty.err;
  // The two streams are joined because the test does not care which one carries the message. The
  // quoted list has lost its leading blank, so trimming comes before the error text is built.
  EXPECT_NE((empty.out + empty.err).find("Argument parsing failed [devid: ', ,']"), std::string::npos)
      << empty.out << empty.err;

  ChildResult none = runs.run({"firmware", "download", "all", files.image(), "-mn", "NOSUCHMODEL"}, sas);
  EXPECT_EQ(none.exitCode, 5) << none.out << none.err;

  ChildResult damaged = runs.run({"firmware", "download", "0", files.damagedPackage()}, sas);
  EXPECT_EQ(damaged.exitCode, 62) << damaged.out << damaged.err;
  // The drive is valid, yet no summary heading may appear: a bad package ends the run as a whole
  // and is not reported as the failure of a drive.
  EXPECT_EQ(damaged.out.find("following device(s)"), std::string::npos) << damaged.out;
}

TEST_F(FirmwareRuns, MixedResultsCarryTheFirstFailure) {
  runs.passSleeps();  // the pause before the download
  ChildResult r = runs.run({"firmware", "download", "0,1", files.image(), "-s"},
                           R"({"drives": [
    {"type": "sata", "model": "RQ44THT800", "serial": "Q4DISK0001", "firmware": "RT04A010", "lba_count": 100000},
    {"type": "sas", "model": "RQ45PKT1200", "serial": "Q5DISK0002", "firmware": "RP05", "lba_count": 100000}]})");
  // Here the status kept from the first drive reaches the caller as the exit code, so a script
  // sees 83 even though the second drive was updated.
  EXPECT_EQ(r.exitCode, 83) << r.out << r.err;
  EXPECT_NE(r.out.find("Firmware download was successful on following device(s): \nPHYSICALDRIVE1\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Firmware download failed on following device(s): \n"), std::string::npos) << r.err;
}

// The banner comes before the question; an empty answer is no, an answer
// other than y or n asks again.
TEST_F(FirmwareRuns, ActivateAsksAfterTheBanner) {
  // The first line is neither y nor n and brings the question back; the second is empty and takes
  // the default no, which gives 64.
  ChildResult r = runs.runWithInput({"firmware", "activate", "0"}, "maybe\n\n", sas);
  EXPECT_EQ(r.exitCode, 64) << r.out << r.err;
  // The second question follows directly with no line break after the first prompt, because input
  // from a pipe is not echoed.
  const std::string expected =
      "\nPHYSICALDRIVE0: FIRMWARE ACTIVATION IS STARTED.\n"
      "WARNING: DO NOT POWER OFF THE SYSTEM OR CANCEL THE PROCESS DURING THIS OPERATION. THE DRIVE MAY GO IN AN "
      "INCONSISTENT STATE.\nTHIS MAY TAKE SOME TIME. PLEASE WAIT...\n"
      "Active firmware code will be updated on device.\n"
      "Do you want to continue? [y/N] Invalid input! Try again.\nDo you want to continue? [y/N] ";
  EXPECT_EQ(qortest::head(r.out, expected), expected);
}

}  // namespace
