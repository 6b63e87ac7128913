// QorSataDev's firmware slots against simulated SATA drives: the one-slot
// report, how an image is cut into DOWNLOAD MICROCODE segments (checked in
// the taskfiles the drive received), what is refused before anything is
// sent, deferred download with activation, and the re-IDENTIFY afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "querylib/qor_pstore_query.h"
#include "sim/sim_sata_drive.h"
#include "testutil/log_capture.h"
#include "testutil/sata_device.h"
#include "testutil/split_host.h"
#include "testutil/standin_libraries.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

class FwDev : public QorSataDev {
 public:
  using QorSataDev::maxTransferLength;
  using QorSataDev::QorSataDev;
  using QorSataDev::timeout;
};

// One DOWNLOAD MICROCODE as the drive saw it.
struct Segment {
  uint8_t command;
  uint8_t subcommand;
  uint32_t blocks;
  uint32_t bufferOffset;  // in blocks
  size_t bytes;
  bool operator==(const Segment&) const = default;
};

struct FwDrive : QorTest::OpenSataDrive<FwDev> {
  using OpenSataDrive::OpenSataDrive;
  // The microcode commands the drive received (92h PIO, 93h DMA).
  std::vector<Segment> segments() {
    std::vector<Segment> out;
    for (const auto& c : drives.commands(0)) {
      if (c.ataCommand() != 0x92 && c.ataCommand() != 0x93) continue;
      const auto& t = c.taskfile;
      out.push_back({c.ataCommand(), t[0], uint32_t(t[4]) << 8 | t[2], uint32_t(t[8]) << 8 | t[6],
                     c.dataOut.size()});
    }
    return out;
  }
  std::vector<uint8_t> commands() {
    std::vector<uint8_t> out;
    for (const auto& c : drives.commands(0)) out.push_back(c.ataCommand());
    return out;
  }
};

// DOWNLOAD MICROCODE (word 83 bit 0, ACS-3 so the deferred probe runs),
// segments (word 119 bit 4), and the most blocks per command (word 235).
std::string downloadWords(unsigned maxBlocks, bool mode3 = true, const char* more = "") {
  return R"("identify_words": {"83": "0x7401", "119": ")" + std::string(mode3 ? "0x4050" : "0x4040") +
         R"(", "235": )" + std::to_string(maxBlocks) + more + "}";
}

std::vector<uint8_t> image(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 7 + 3);
  return data;
}

constexpr uint8_t kPio = 0x92, kDma = 0x93, kIdentify = 0xEC;

}  // namespace

TEST(SataDevFirmware, OneSlotWithTheRunningRevision) {
  for (bool download : {false, true}) {
    FwDrive drive(download ? downloadWords(0) : "");
    QorDevGenData<_QorFwInfo> out;
    ASSERT_EQ(drive.dev->getFwInfo(out), 0u);
    ASSERT_EQ(out.items.size(), 1u);
    const _QorFwInfo& info = out.items[0];
    EXPECT_EQ(info.revision, "RT04A010");
    ASSERT_EQ(info.slots.size(), 1u);
    EXPECT_EQ(info.slots[0].slot, 1);
    EXPECT_EQ(info.slots[0].revision, "RT04A010");
    EXPECT_EQ(info.slots[0].read_only, download ? 0 : 1);
    EXPECT_EQ(info.current_slot, 1);
    EXPECT_EQ(info.next_slot, 0);
    EXPECT_EQ(out.buffers.size(), 1u);  // a copy of the IDENTIFY data
    EXPECT_TRUE(drive.commands().empty());
  }
}

TEST(SataDevFirmware, ImagesAreCutIntoSegments) {
  struct Case {
    const char* name;
    unsigned maxBlocks;
    uint32_t maxTransfer;
    size_t size;
    std::vector<Segment> expected;
  };
  const Case kCases[] = {
      {"a small image in one command", 0, 0, 1024, {{kPio, 0x07, 2, 0, 1024}}},
      {"the limit halves below the path's maximum transfer",
       128,
       40000,
       98304,
       {{kPio, 0x03, 64, 0, 32768}, {kPio, 0x03, 64, 64, 32768}, {kPio, 0x03, 64, 128, 32768}}},
      {"a shorter last segment",
       64,
       0,
       81920,
       {{kPio, 0x03, 64, 0, 32768}, {kPio, 0x03, 64, 64, 32768}, {kPio, 0x03, 32, 128, 16384}}},
      {"an image as long as the limit goes with offsets", 4, 0, 2048, {{kPio, 0x03, 4, 0, 2048}}},
      // The count's high byte travels in LBA 7:0: 512 blocks in one command.
      {"more than 255 blocks in one command", 1024, 0, 1024 * 256, {{kPio, 0x07, 512, 0, 262144}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FwDrive drive(downloadWords(c.maxBlocks));
    drive.dev->maxTransferLength = c.maxTransfer;
    auto data = image(c.size);
    bool reidentified = false, reboot = true;
    ASSERT_EQ(drive.dev->downloadFw(data.data(), uint32_t(data.size()), reidentified, reboot, false, false, 1), 0u);
    EXPECT_EQ(drive.segments(), c.expected);
    EXPECT_TRUE(reidentified);
    EXPECT_FALSE(reboot);
    EXPECT_EQ(drive.commands().back(), kIdentify);
    EXPECT_EQ(drive.sim().ataState().microcode.received, data);
    EXPECT_EQ(drive.dev->timeout, 0u);
  }
}

TEST(SataDevFirmware, RefusalsSendNothing) {
  struct Case {
    const char* name;
    std::string keys;
    size_t size;
    bool deferred;
    int code;
  };
  const Case kCases[] = {
      {"not whole sectors", downloadWords(128), 100000, false, 4},
      {"an empty image", downloadWords(0), 0, false, 4},
      {"no DOWNLOAD MICROCODE", "", 1024, false, 83},
      {"segments without mode 3", downloadWords(2, false), 1024, false, 83},
      {"deferred without the drive's support", downloadWords(0, true, R"(, "80": "0x03F0")"), 1024, true, 83},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FwDrive drive(c.keys);
    auto data = image(c.size);
    bool reidentified = false, reboot = true;
    EXPECT_EQ(libCode(drive.dev->downloadFw(data.data(), uint32_t(data.size()), reidentified, reboot, c.deferred,
                                            false, 1)),
              c.code);
    EXPECT_TRUE(drive.commands().empty());
    EXPECT_FALSE(reidentified);
    EXPECT_FALSE(reboot);
  }
}

TEST(SataDevFirmware, AFailingSegmentIsNamedInTheLog) {
  // The second segment fails.
  FwDrive drive(downloadWords(64) + R"(, "faults": [{"type": "ata_error", "ata_command": "0x92", "after": 1}])");
  QorTest::LogCapture log;
  auto data = image(3 * 32768);
  bool reidentified = false, reboot = false;
  EXPECT_EQ(libCode(drive.dev->downloadFw(data.data(), uint32_t(data.size()), reidentified, reboot, false, false, 1)),
            38);
  EXPECT_TRUE(log.contains("Debug: Microcode Download Failed [offset: 32768, segment: 2]\n"));
  EXPECT_EQ(drive.segments().size(), 2u);  // nothing after the failure, no IDENTIFY
  EXPECT_NE(drive.commands().back(), kIdentify);
  EXPECT_FALSE(reidentified);
}

// Behind a PMC controller DOWNLOAD MICROCODE goes with CK_COND. A translator
// that refuses every segment (CHECK CONDITION, ILLEGAL REQUEST, no
// registers) has taken nothing: the download fails at its first segment and
// the drive is not identified again.
TEST(SataDevFirmware, ADownloadThePmcTranslatorRefusesFails) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(
      downloadWords(64) + R"(, "faults": [{"type": "check_condition", "ata_command": "0x92", "sense_key": 5, "asc": "0x24"}])"));
  QorTest::StandInLibraries libs;
  QorTest::SplitHostScope split(drives.host(), libs.host());
  libs.storarc().drives = {{0, 0, 5, &drives.drive(0), 1}};
  ASSERT_EQ(QordexQuerylib::QorPStoreQuery::init(), 0u);
  {
    FwDev dev("raid_p0:5", false);
    drives.drive(0).clearCommands();
    auto data = image(3 * 32768);
    bool reidentified = false, reboot = false;
    EXPECT_NE(dev.downloadFw(data.data(), uint32_t(data.size()), reidentified, reboot, false, false, 1), 0u);
    EXPECT_FALSE(reidentified);
    // The ATA commands the ATA PASS-THROUGH(16) CDBs carried (byte 14).
    std::vector<uint8_t> sent;
    for (const auto& c : drives.commands(0))
      if (c.opcode() == 0x85 && c.cdb.size() > 14) sent.push_back(c.cdb[14]);
    EXPECT_EQ(sent, (std::vector<uint8_t>{kPio})) << "one refused segment, then nothing";
  }
  QordexQuerylib::QorPStoreQuery::deinit();
}

TEST(SataDevFirmware, DeferredDownloadThenActivation) {
  FwDrive drive(downloadWords(0) + R"(, "firmware_after_download": "RT04A011")");
  auto data = image(4096);
  bool reidentified = false, reboot = false;
  ASSERT_EQ(drive.dev->downloadFw(data.data(), uint32_t(data.size()), reidentified, reboot, true, false, 1), 0u);
  EXPECT_EQ(drive.segments(), (std::vector<Segment>{{kPio, 0x0E, 8, 0, 4096}}));
  EXPECT_TRUE(drive.sim().ataState().microcode.deferred);

  drive.drives.drive(0).clearCommands();
  reidentified = false;
  ASSERT_EQ(drive.dev->activateFw(reidentified, reboot, 1, false), 0u);
  EXPECT_EQ(drive.commands(), (std::vector<uint8_t>{kPio, kIdentify}));
  EXPECT_EQ(drive.segments().at(0).subcommand, 0x0F);
  EXPECT_TRUE(reidentified);
  QorDevGenData<_QorFwInfo> out;
  ASSERT_EQ(drive.dev->getFwInfo(out), 0u);
  EXPECT_EQ(out.items.at(0).revision, "RT04A011");

  // Without deferred support there is nothing to activate.
  FwDrive plain(downloadWords(0, true, R"(, "80": "0x03F0")"));
  EXPECT_EQ(libCode(plain.dev->activateFw(reidentified, reboot, 1, false)), 83);
  EXPECT_TRUE(plain.commands().empty());
}

TEST(SataDevFirmware, DmaChoice) {
  struct Case {
    const char* name;
    std::string words;
    bool useDma;
    uint8_t expected;
  };
  const Case kCases[] = {
      {"DMA asked and offered", R"("83": "0x7401", "69": "0x0100")", true, kDma},
      {"DMA asked, PIO only", R"("83": "0x7401")", true, kPio},
      {"PIO asked, DMA only", R"("83": "0x7400", "69": "0x0100")", false, kDma},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FwDrive drive(R"("identify_words": {)" + c.words + "}");
    auto data = image(512);
    bool reidentified = false, reboot = false;
    ASSERT_EQ(drive.dev->downloadFw(data.data(), 512, reidentified, reboot, false, c.useDma, 1), 0u);
    EXPECT_EQ(drive.segments().at(0).command, c.expected);
  }
}
