// The all-surface write tests of the on-site NTF suite on simulated drives:
// which erase each drive gets, the write of the whole drive and the compared
// reads with their report, the firmware update and its failures, the
// device-operation lock and the host-managed refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>
#include <string>

#include "cli/qordex_applog.h"
#include "common/diagnostics/qordex_custom_test_surface.h"
#include "common/analysis/qordex_osntf_run.h"
#include "osl/osl_time.h"
#include "testutil/conf_text.h"
#include "testutil/custom_test_suite.h"
#include "testutil/osl_seams.h"
#include "testutil/scoped_env.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::details;
using qortest::libCode;
using qortest::TestSuite;
using SurfaceWrite = CliCmdCustomTests::CliCustomTestSurfaceWrite;
using ZeroFill = CliCmdCustomTests::CliCustomTestSanitizeWriteZeroFilled;
using QordexSim::SimCommandRecord;

constexpr uint64_t kBlocks = 20000;
constexpr uint8_t kAtaSanitize = 0xB4;
constexpr uint8_t kCryptoScrambleFeature = 0x11;  // SANITIZE DEVICE's sub-command
constexpr uint8_t kFormatUnit = 0x04;
constexpr uint8_t kRequestSense = 0x03;
constexpr uint8_t kWriteBuffer = 0x3B;
const std::string kSasModel = "RQ45PKT1200";  // running "RP05"
const std::string kSizeKey = R"("lba_count": )" + std::to_string(kBlocks);

// IDENTIFY word 59: the sanitize feature set, with CRYPTO SCRAMBLE EXT or
// without it.
std::string sataDrive(bool crypto, const std::string& extra = "") {
  return QorTest::sataDriveJson(kSizeKey + R"(, "identify_words": {"59": )" + std::to_string(crypto ? 0xF110 : 0xD110) +
                                "}" + (extra.empty() ? "" : ", " + extra));
}
std::string sasDrive(const std::string& extra = "") {
  return QorTest::sasDriveJson(kSizeKey + (extra.empty() ? "" : ", " + extra));
}
// SPT 2: the drive offers type 2 protection only; the maker's bit of the
// same page asks for the plain FORMAT UNIT of the zero fill.
const std::string kType2Only = R"("spt": 2)";
const std::string kVendorBit = R"("ext_inquiry_vendor_bit": true)";

size_t countSent(QorTest::VirtualDrives& drives, bool (*match)(const SimCommandRecord&)) {
  const auto& commands = drives.commands(0);
  return size_t(std::count_if(commands.begin(), commands.end(), match));
}
bool isSanitize(const SimCommandRecord& c) {
  return c.ataCommand() == kAtaSanitize && c.taskfile[0] == kCryptoScrambleFeature;
}
bool isFormat(const SimCommandRecord& c) { return c.opcode() == kFormatUnit; }
bool isDownload(const SimCommandRecord& c) { return c.opcode() == kWriteBuffer; }

// The writes, one after another from LBA 0, cover the whole drive.
bool wroteWholeDrive(QorTest::VirtualDrives& drives) {
  uint64_t next = 0;
  for (const auto& write : drives.drive(0).media().writeRecord()) {
    if (write.lba != next) return false;
    next += write.count;
  }
  return next == kBlocks;
}

class SurfaceWriteTests : public ::testing::Test {
 protected:
  // An image of the firmware table in the program's data folder.
  void image(const std::string& name) {
    const std::string folder = data.path() + "/vorlane/QORDEX";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + name) << std::string(1024, 'F');
  }

  qortest::TempDir data;
  qortest::ScopedEnv programData{"programdata", data.path().c_str()};
  QorTest::QuickSleeper sleeper;
  QorTest::ScriptedRandom random{0};  // the compared reads start at LBA 0
};

// The firmware table's three lists are read in step: as many entries as the
// shortest list has values; an empty list is one empty value.
TEST_F(SurfaceWriteTests, FirmwareTableEntries) {
  struct Case {
    const char* models;
    const char* revisions;
    const char* files;
    std::vector<CliFwTableEntry> entries;
  };
  const Case cases[] = {
      {"M1,M2", "R1,R2,R3", "f1,f2,f3", {{"M1", "R1", "f1"}, {"M2", "R2", "f2"}}},
      {"M1", "R1", "f1", {{"M1", "R1", "f1"}}},
      {"", "", "", {{"", "", ""}}},
      {"M1,M2", "", "f1,f2", {{"M1", "", "f1"}}},
  };
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  for (const Case& c : cases) {
    SurfaceWrite test(&suite, c.models, c.revisions, c.files, false, 300);
    const auto& table = test.getFwTable();
    ASSERT_EQ(table.size(), c.entries.size()) << c.models << "/" << c.revisions;
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].model, c.entries[i].model);
      EXPECT_EQ(table[i].fwRevision, c.entries[i].fwRevision);
      EXPECT_EQ(table[i].fileName, c.entries[i].fileName);
    }
  }
}

// A SATA drive with the crypto scramble is sanitized, a SAS drive that offers
// only type 2 protection is formatted with it, any other drive only written;
// then the whole drive is written and a tenth read back and compared.
TEST_F(SurfaceWriteTests, EraseThenWriteThenVerify) {
  struct Case {
    const char* name;
    std::string drive;
    size_t sanitizes, formats;
  };
  const Case cases[] = {
      {"SATA, crypto scramble", sataDrive(true), 1, 0},
      {"SATA without it", sataDrive(false), 0, 0},
      {"SAS, type 2 only", sasDrive(kType2Only), 0, 1},
      {"SAS", sasDrive(), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QorTest::VirtualDrives drives(c.drive);
    QorTest::QuickSleeper waits;
    TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
    auto* test = suite.add<SurfaceWrite>("", "", "", false, 300u);
    EXPECT_EQ(suite.execute(false), 0u);
    EXPECT_EQ(test->getStatus(), 0u);
    EXPECT_EQ(test->getPercent(), 100);
    EXPECT_EQ(countSent(drives, isSanitize), c.sanitizes);
    EXPECT_EQ(countSent(drives, isFormat), c.formats);
    if (c.formats != 0) {
      auto format = std::find_if(drives.commands(0).begin(), drives.commands(0).end(), isFormat);
      EXPECT_EQ(format->cdb[1] >> 6, 3) << "FMTPINFO: type 2 protection";
    }
    EXPECT_TRUE(wroteWholeDrive(drives));
    EXPECT_EQ(waits.count(10000), 1u + c.sanitizes) << "before the sanitize and before the write";
    EXPECT_EQ(suite.csvData().zeroFill, "PASS");
    EXPECT_EQ(suite.csvData().verifyTest, "PASS");
    EXPECT_EQ(suite.csvData().obaTest, "") << "no OBA read when it is off";
    EXPECT_EQ(suite.csvData().fwUpdate, "");
  }
}

// Every stage's block in the details and its items in the output; the OBA
// read follows the verify when it is on.
TEST_F(SurfaceWriteTests, ReportOfEveryStage) {
  QorTest::VirtualDrives drives(sasDrive(kType2Only));
  TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
  auto* test = suite.add<SurfaceWrite>("", "", "", true, 5u);
  ASSERT_EQ(suite.execute(false), 0u);
  const std::string dashes(56, '-');
  auto block = [&](const std::string& prefix, uint64_t commands, uint64_t lbas) {
    char text[512];
    std::snprintf(text, sizeof text, "%-30s: %llu\n%-30s: %llu\n%-30s: %llu\n%-30s: %llu\n",
                  (prefix + " command count").c_str(), (unsigned long long)commands, (prefix + " LBA count").c_str(),
                  (unsigned long long)lbas, (prefix + " command failure count").c_str(), 0ull,
                  (prefix + " LBA failure count").c_str(), 0ull);
    return dashes + "\n" + text + dashes + "\n\n";
  };
  // Transfers of 256 blocks: the write in 79, the tenth from LBA 0 in 8.
  const std::string expected = dashes + "\nFormat Operation status            : Pass\n" + dashes + "\n\n" +
                               block("All write", 79, kBlocks) + block("Random LBA sequential read", 8, 2000) +
                               block("OBA Test read", 8, 2000);
  EXPECT_EQ(details(*test), expected);
  EXPECT_EQ(suite.csvData().obaTest, "PASS");

  CliObjectItem items("");
  ASSERT_EQ(test->addOutputItems(items), 0u);
  auto* status = dynamic_cast<CliStrItem*>(items.findChild("status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->value, "PASS");
  for (const char* name : {"Sequential Write", "Random LBA sequential read", "OBA Test"}) {
    auto* counts = dynamic_cast<CliContainerItem*>(items.findChild(name));
    ASSERT_NE(counts, nullptr) << name;
    auto* sent = dynamic_cast<CliNumItem*>(counts->findChild("Command sent"));
    ASSERT_NE(sent, nullptr) << name;
    EXPECT_EQ(sent->value, std::string(name) == "Sequential Write" ? 79u : 8u) << name;
    auto* failed = dynamic_cast<CliNumItem*>(counts->findChild("LBA failed"));
    ASSERT_NE(failed, nullptr) << name;
    EXPECT_EQ(failed->value, 0u) << name;
  }
}

// The firmware step downloads only to a listed model that runs another
// revision, and passes only when the drive then runs the table's revision.
// The first failure ends the test: a later entry cannot mask it.
TEST_F(SurfaceWriteTests, FirmwareUpdate) {
  struct Case {
    const char* name;
    std::string models, revisions, files;
    const char* after;  // the revision the drive runs after a download
    int code;
    size_t downloads;
    const char* fwUpdate;
    const char* newRevision;
  };
  const std::string model = kSasModel;
  const Case cases[] = {
      {"new revision runs", model, "RP06", "rp06.bin", "RP06", 0, 1, "PASS", "RP06"},
      {"revision unchanged", model, "RP06", "rp06.bin", nullptr, 208, 1, "FAIL", ""},
      {"model not listed", "RQ44THT800", "RP06", "rp06.bin", "RP06", 0, 0, "", ""},
      {"revision already runs", model, "RP05", "rp06.bin", "RP06", 0, 0, "", ""},
      {"missing image, then a good one", model + "," + model, "RP07,RP06", "missing.bin,rp06.bin", "RP06", 16, 0,
       "FAIL", ""},
  };
  image("rp06.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = c.after ? std::string(R"("firmware_after_download": ")") + c.after + "\"" : "";
    QorTest::VirtualDrives drives(sasDrive(after));
    TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
    auto* test = suite.add<SurfaceWrite>(c.models, c.revisions, c.files, false, 300u);
    EXPECT_EQ(libCode(suite.execute(false)), c.code);
    EXPECT_EQ(libCode(test->getStatus()), c.code);
    EXPECT_EQ(countSent(drives, isDownload) != 0, c.downloads != 0);
    EXPECT_EQ(suite.csvData().fwUpdate, c.fwUpdate);
    EXPECT_EQ(suite.csvData().newFwRevision, c.newRevision);
    EXPECT_EQ(wroteWholeDrive(drives), c.code == 0) << "no write after a failed update";
  }
}

// The zero fill does exactly one thing: the sanitize where the drive has it,
// else the FORMAT UNIT the maker's bit asks for, else the write.
TEST_F(SurfaceWriteTests, ZeroFillDoesOneThing) {
  struct Case {
    const char* name;
    std::string drive;
    size_t sanitizes, formats;
    bool writes;
    const char* heading;  // of the details' block
  };
  const Case cases[] = {
      {"crypto scramble", sataDrive(true), 1, 0, false, "Sanitize Crypto Operation status            : Pass\n"},
      {"maker's bit", sasDrive(kVendorBit), 0, 1, false, nullptr},
      {"neither", sasDrive(), 0, 0, true, "All write command count       : 79\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QorTest::VirtualDrives drives(c.drive);
    TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
    auto* test = suite.add<ZeroFill>();
    EXPECT_EQ(suite.execute(false), 0u);
    EXPECT_EQ(test->getPercent(), 100);
    EXPECT_EQ(countSent(drives, isSanitize), c.sanitizes);
    EXPECT_EQ(countSent(drives, isFormat), c.formats);
    if (c.formats != 0) {
      auto format = std::find_if(drives.commands(0).begin(), drives.commands(0).end(), isFormat);
      EXPECT_EQ(format->cdb[1] >> 6, 0) << "no protection";
      // The format runs in the background: the test asks the drive's
      // progress until it has ended rather than pass while it still runs.
      EXPECT_NE(std::find_if(format, drives.commands(0).end(),
                             [](const SimCommandRecord& r) { return r.opcode() == kRequestSense; }),
                drives.commands(0).end());
    }
    EXPECT_EQ(wroteWholeDrive(drives), c.writes);
    if (!c.writes) {
      EXPECT_TRUE(drives.drive(0).media().writeRecord().empty());
    }
    if (c.heading == nullptr)
      EXPECT_EQ(details(*test), "");
    else
      EXPECT_NE(details(*test).find(c.heading), std::string::npos) << details(*test);
    EXPECT_EQ(suite.csvData().zeroFill, "") << "the zero fill keeps no CSV column";
  }
}

// A SATA sanitize goes on after its command: the stage waits for the drive
// and fails when the drive's sanitize fails; nothing is written then.
TEST_F(SurfaceWriteTests, SanitizeFollowedToItsEnd) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing" : "passing");
    QorTest::VirtualDrives drives(
        sataDrive(true, std::string(R"("sanitize_steps": 3)") + (fails ? R"(, "sanitize_failure": 1)" : "")));
    TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
    auto* test = suite.add<SurfaceWrite>("", "", "", false, 300u);
    EXPECT_EQ(libCode(suite.execute(false)), fails ? 191 : 0);
    EXPECT_EQ(wroteWholeDrive(drives), !fails);
    if (fails) {
      EXPECT_TRUE(drives.drive(0).media().writeRecord().empty());
    }
    EXPECT_EQ(details(*test).find("Sanitize Crypto") != std::string::npos, !fails);
  }
}

// A host-managed drive is refused before anything is sent that changes it:
// no download, no erase, no write.
TEST_F(SurfaceWriteTests, HostManagedDriveIsLeftAlone) {
  image("rp06.bin");
  const std::string drivesUnderTest[] = {sasDrive(R"("firmware_after_download": "RP06")"), sataDrive(true)};
  for (const std::string& drive : drivesUnderTest) {
    for (bool zeroFill : {false, true}) {
      QorTest::VirtualDrives drives(drive);
      TestSuite suite(CliOptionMap{{"devid", "0"}}, CLI_SUITE_ONSITE_NTF);
      CliCmdCustomTests::CliCustomTest* test = nullptr;
      if (zeroFill)
        test = suite.add<ZeroFill>();
      else
        test = suite.add<SurfaceWrite>(kSasModel, "RP06", "rp06.bin", true, 300u);
      ASSERT_EQ(test->prepare(), 0u);
      suite.setRestriction(20);
      const int expected = zeroFill && drive != drivesUnderTest[0] ? 0 : 200;  // a sanitize writes no zone
      EXPECT_EQ(libCode(test->run("PHYSICALDRIVE0", false)), expected) << drive << zeroFill;
      EXPECT_EQ(test->getPercent(), 100);
      EXPECT_EQ(countSent(drives, isDownload), 0u);
      EXPECT_TRUE(drives.drive(0).media().writeRecord().empty());
      if (!zeroFill) {
      EXPECT_EQ(countSent(drives, isSanitize), 0u);
    }
      EXPECT_EQ(suite.csvData().zeroFill, "");
    }
  }
}

// A short NTF whose only step is the all-surface write, in the variant mode.
std::string allWriteConf(int mode, const std::string& fwTable, bool oba) {
  return R"({"Tarvello": {"ntfs": {"mode": )" + std::to_string(mode) + R"(, "sntfs": true, "steps": {
      "identify": false,
      "smart_data_check": {"enabled": false, "ltlimit": 0, "mtlimit": 0, "edlimit": 0, "pclimit": 0, "lulclimit": 0},
      "g_list": {"enabled": false, "glist": 0}, "smart_status_check": false, "sensecode": false,
      "error_dup_check": false, "rnd_rd": {"enabled": false, "time": 300},
      "seq_rd_wr": {"enabled": false, "cycle": 1, "start_lba": 0},
      "butterfly": {"enabled": false, "cycle": 1, "start_lba": 0, "end_lba": 0},
      "rand_rd_wr": {"enabled": false, "cycle": 1}, "rand_rd_wr_cmp": {"enabled": false, "cycle": 1},
      "all_wr": true, "detail": false, "fw_table": )" +
         fwTable + R"(, "oba_test": {"enabled": )" + (oba ? "true" : "false") + R"(, "time": 60}}}}})";
}

// "osntf:run" makes the firmware-table form in variant 1, with the
// configuration's table and OBA settings, and the zero fill otherwise.
TEST_F(SurfaceWriteTests, OnSiteSuiteMakesTheFormOfItsVariant) {
  image("rp06.bin");
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    QorTest::VirtualDrives drives(sasDrive(R"("firmware_after_download": "RP06")"));
    CliOptionMap options{{"devid", "0"}, {"w", ""}, {"out_dir", data.path()}};
    CliCmdOsNtfRun suite(options);
    const std::string table = R"({"model": ")" + kSasModel + R"(", "fwRevision": "RP06", "fileName": "rp06.bin"})";
    ASSERT_EQ(qortest::applyConfText(suite, allWriteConf(mode, table, true)), 0u);
    EXPECT_EQ(suite.execute(false), 0u);
    ASSERT_EQ(suite.getTests().size(), mode == 1 ? 2u : 1u) << "the firmware table check comes first";
    CliCmdCustomTests::CliCustomTest* test = suite.getTests().back();
    EXPECT_EQ(test->getId(), 21);
    EXPECT_EQ(test->getStatus(), 0u);
    EXPECT_TRUE(wroteWholeDrive(drives));
    auto* surface = dynamic_cast<SurfaceWrite*>(test);
    EXPECT_EQ(surface != nullptr, mode == 1);
    EXPECT_EQ(dynamic_cast<ZeroFill*>(test) != nullptr, mode != 1);
    if (surface != nullptr) {
      EXPECT_EQ(surface->getFwTable().size(), 1u);
      EXPECT_NE(countSent(drives, isDownload), 0u);
      EXPECT_EQ(suite.csvData().fwUpdate, "PASS");
      EXPECT_NE(details(*test).find("OBA Test read LBA count"), std::string::npos);
    } else {
      EXPECT_EQ(countSent(drives, isDownload), 0u);
    }
  }
}

// Whether the lock file of PHYSICALDRIVE0 was there at each wait, by its
// length: the waits of the FORMAT UNIT's polling (1 s) and the wait before
// the write (10 s) happen while the stage's command exists.
std::string g_lockFile;
std::mutex g_waitsMutex;
std::vector<std::pair<unsigned, bool>> g_waits;
void recordLockAtWait(unsigned milliseconds) {
  const bool locked = std::filesystem::exists(g_lockFile);
  std::lock_guard<std::mutex> guard(g_waitsMutex);
  g_waits.emplace_back(milliseconds, locked);
}

// Every stage holds the device-operation lock, the FORMAT UNIT too, unless
// "no_exclusive" is given.
TEST_F(SurfaceWriteTests, EveryStageHoldsTheLock) {
  g_lockFile = data.path() + "/vorlane/QORDEX/lock/PHYSICALDRIVE0";
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "no_exclusive");
    QorTest::VirtualDrives drives(sasDrive(kType2Only));
    CliOptionMap options{{"devid", "0"}};
    if (!exclusive) options["nx"] = "";
    TestSuite suite(options, CLI_SUITE_ONSITE_NTF);
    suite.add<SurfaceWrite>("", "", "", false, 300u);
    g_waits.clear();
    osl_sleeper_t previous = osl_clib_set_sleeper(recordLockAtWait);
    EXPECT_EQ(suite.execute(false), 0u);
    osl_clib_set_sleeper(previous);
    ASSERT_EQ(countSent(drives, isFormat), 1u);
    size_t formatWaits = 0, writeWaits = 0;
    for (const auto& [milliseconds, locked] : g_waits) {
      if (milliseconds == 1000) ++formatWaits;
      if (milliseconds == 10000) ++writeWaits;
      if (milliseconds == 1000 || milliseconds == 10000) {
      EXPECT_EQ(locked, exclusive) << milliseconds;
    }
    }
    EXPECT_GT(formatWaits, 0u);
    EXPECT_EQ(writeWaits, 1u);
    EXPECT_FALSE(std::filesystem::exists(g_lockFile)) << "released at the end";
  }
}

// The write's progress: the percent follows the LBAs written and never goes
// back; an interactive run shows the LBAs still to write. Outside the write
// (no total) the callback does nothing.
struct ProgressProbe : ZeroFill {
  using ZeroFill::ZeroFill;
  void setUp(uint64_t total, bool interactive) {
    m_progressTotal = total;
    m_interactive = interactive;
  }
};

TEST(SurfaceWriteProgress, WriteProgressLine) {
  qortest::CapturedStream out;
  applog_set_console(out.file(), out.file());
  TestSuite suite(CliOptionMap{}, CLI_SUITE_ONSITE_NTF);
  auto* test = suite.add<ProgressProbe>();
  const std::string blank = "\r" + std::string(30, ' ') + "\r";
  struct Step {
    uint64_t total, remaining;
    bool interactive;
    uint8_t percent;
    std::string line;
  };
  const Step steps[] = {
      {400, 400, true, 0, ""},  // nothing written yet
      {0, 100, true, 0, ""},    // not the write stage
      {400, 300, true, 25, blank + "Remained LBA(s): 300"},
      {400, 390, true, 25, blank + "Remained LBA(s): 390"},
      {400, 100, false, 75, ""},
      {400, 0, true, 100, blank},
  };
  size_t seen = 0;
  for (const Step& s : steps) {
    test->setUp(s.total, s.interactive);
    ZeroFill::lbaProgressNotifier(QordexCmdlib::QOR_IO_SEQUENTIAL, s.remaining, test);
    EXPECT_EQ(test->getPercent(), s.percent) << s.remaining;
    const std::string all = out.text();
    EXPECT_EQ(all.substr(seen), s.line) << s.remaining;
    seen = all.size();
  }
  applog_set_console(nullptr, nullptr);
}

}  // namespace
