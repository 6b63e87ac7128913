// QorSataDev's media slots on simulated SATA drives: the read and write
// forms by path, block counts by sector size, data kept by the medium,
// TRUSTED SEND/RECEIVE framing, the raw command, uncorrectable marking, the
// defect counts and the failure number of every command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_sata_drive.h"
#include "testutil/sata_device.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using qortest::libCode;

namespace {

// Taskfile positions of the simulated drive's command record.
constexpr unsigned kTfFeature = 0, kTfCount = 2, kTfCountExt = 3, kTfLbaLow = 4, kTfLbaMid = 6, kTfDevice = 10,
                   kTfCommand = 12;

struct MediaDrive : QorTest::OpenSataDrive<QorSataDev> {
  using OpenSataDrive::OpenSataDrive;
  const QordexSim::Bytes& lastTaskfile() { return last().taskfile; }
};

}  // namespace

TEST(SataDevMedia, ReadAndWriteFormsByPath) {
  struct Case {
    const char* keys;
    uint8_t read, write;
  };
  const Case kCases[] = {
      {R"("attach": "sata")", 0x25, 0x35},
      {R"("attach": "sata", "identify_words": {"49": "0x2E00"})", 0x24, 0x34},  // no DMA
      {R"("attach": "usb")", 0x25, 0x35},                                       // Ultra DMA mode selected
      {R"("attach": "usb", "identify_words": {"88": "0x007F"})", 0x24, 0x34},   // none selected
  };
  for (const Case& c : kCases) {
    MediaDrive drive(c.keys);
    QorBuffer data(4096, QOR_LITTLE_ENDIAN);
    for (unsigned i = 0; i < data.getLength(); ++i) data[i] = uint8_t(i * 7);
    EXPECT_EQ(drive.dev->writeLba(0x12345678, data), 0u) << c.keys;
    EXPECT_EQ(drive.lastTaskfile()[kTfCommand], c.write) << c.keys;
    QorBuffer back(4096, QOR_LITTLE_ENDIAN);
    EXPECT_EQ(drive.dev->readLba(0x12345678, back), 0u) << c.keys;
    EXPECT_EQ(drive.lastTaskfile()[kTfCommand], c.read) << c.keys;
    EXPECT_TRUE(back.compare(data.getBuffer(), 4096)) << c.keys;
  }
}

TEST(SataDevMedia, BlockCountsFollowTheSectorSizeAndTheLbaKeepsAll48Bits) {
  for (auto [keys, count] : {std::pair<const char*, uint8_t>{"", 8}, {R"("logical_sector_size": 4096)", 1}}) {
    MediaDrive drive(keys);
    QorBuffer data(4096, QOR_LITTLE_ENDIAN);
    ASSERT_EQ(drive.dev->verifyLba(0x3A0B0C0D0, data), 0u) << keys;
    const auto& tf = drive.lastTaskfile();
    EXPECT_EQ(tf[kTfCommand], 0x42);
    EXPECT_EQ(tf[kTfCount], count) << keys;
    EXPECT_EQ(tf[kTfCountExt], 0);
    EXPECT_EQ(tf[kTfLbaLow], 0xD0);
    EXPECT_EQ(tf[kTfLbaLow + 1], 0xA0);  // LBA 31:24
    EXPECT_EQ(tf[kTfLbaMid + 1], 0x03);  // LBA 39:32
    EXPECT_EQ(tf[kTfDevice] & 0x40, 0x40);
  }
}

TEST(SataDevMedia, FailuresCarryTheCommandsNumbers) {
  struct Case {
    const char* command;
    int code;
  };
  const Case kCases[] = {{"0x25", 135}, {"0x35", 136}, {"0x42", 137}, {"0xEA", 161}, {"0x5C", 172}, {"0x45", 1}};
  for (const Case& c : kCases) {
    MediaDrive drive(std::string(R"("faults": [{"type": "ata_error", "ata_command": ")") + c.command +
                     R"(", "error": 4}])");
    QorBuffer data(512, QOR_LITTLE_ENDIAN);
    qor_status_t statuses[] = {drive.dev->readLba(0, data),       drive.dev->writeLba(0, data),
                               drive.dev->verifyLba(0, data),     drive.dev->flushCache(),
                               drive.dev->securityProtocolIn(0, data, 0, true), drive.dev->writeUncorrectable(0, 1)};
    int hit = 0;
    for (qor_status_t s : statuses)
      if (s != 0) {
        ++hit;
        EXPECT_EQ(libCode(s), c.code) << c.command;
      }
    EXPECT_EQ(hit, 1) << c.command;
  }
  MediaDrive drive;  // the simulated drive takes no TRUSTED SEND
  QorBuffer data(512, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(libCode(drive.dev->securityProtocolOut(1, data, 1, true)), 171);
}

TEST(SataDevMedia, TrustedReceiveCountsBlocksOfTheBuffer) {
  MediaDrive drive;
  QorBuffer data(2048, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(drive.dev->securityProtocolIn(0, data, 0x0001, true), 0u);
  auto tf = drive.lastTaskfile();
  EXPECT_EQ(tf[kTfCommand], 0x5C);
  EXPECT_EQ(tf[kTfFeature], 0x00);
  EXPECT_EQ(tf[kTfCount], 4);
  EXPECT_EQ(tf[kTfLbaLow], 0);
  EXPECT_EQ(tf[kTfLbaMid], 0x01);  // the protocol-specific value in LBA 23:8
  // Without the flag the byte length would be taken as a block count: the
  // drive would be asked for 512 times the buffer. Refused, nothing sent.
  drive.sim().clearCommands();
  EXPECT_EQ(libCode(drive.dev->securityProtocolIn(0, data, 0x0001, false)), 6);
  EXPECT_TRUE(drive.drives.commands(0).empty());
}

TEST(SataDevMedia, AnUncorrectableBlockFailsItsRead) {
  MediaDrive drive;
  ASSERT_EQ(drive.dev->writeUncorrectable(0x1000, 2), 0u);
  const auto& tf = drive.lastTaskfile();
  EXPECT_EQ(tf[kTfFeature], 0x55);
  EXPECT_EQ(tf[kTfCount], 2);
  EXPECT_EQ(tf[kTfDevice], 0x40);
  QorBuffer data(512, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(libCode(drive.dev->readLba(0x1001, data)), 135);
  EXPECT_EQ(drive.dev->readLba(0x1002, data), 0u);
}

TEST(SataDevMedia, TheRawCommandGoesOutAsGiven) {
  MediaDrive drive(R"("attach": "sas")");
  // ATA PASS-THROUGH(16): PIO data-in, length in the Count field in blocks,
  // IDENTIFY DEVICE.
  const uint8_t cdb[16] = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
  QorBuffer data(512, QOR_LITTLE_ENDIAN);
  ASSERT_EQ(drive.dev->sendRawCmd(cdb, 16, QOR_DATA_IN, data), 0u);
  EXPECT_EQ(drive.drives.commands(0).back().cdb, QordexSim::Bytes(cdb, cdb + 16));
  EXPECT_TRUE(data.compare(drive.sim().identifyData().data(), 512));
}

// A count the drive does not list is left out, never reported as 0.
TEST(SataDevMedia, DefectCountsFromSmartAttributes) {
  MediaDrive listed(R"("health": {"attributes": [{"id": 5, "raw": 7}, {"id": 197, "raw": 3}]})");
  QorDevGenData<_QorDataItem> items;
  ASSERT_EQ(listed.dev->getDefectCounts(items), 0u);
  ASSERT_EQ(items.count(), 2u);
  EXPECT_EQ(items.items[0].name, "Reassign sector count");
  EXPECT_EQ(items.items[0].id, 258);
  EXPECT_EQ(items.items[0].value, 7u);
  EXPECT_EQ(items.items[1].name, "Pending sector count");
  EXPECT_EQ(items.items[1].id, 257);
  EXPECT_EQ(items.items[1].value, 3u);

  MediaDrive without;  // lists attribute 5 but not 197
  QorDevGenData<_QorDataItem> one;
  ASSERT_EQ(without.dev->getDefectCounts(one), 0u);
  ASSERT_EQ(one.count(), 1u);
  EXPECT_EQ(one.items[0].id, 258);

  MediaDrive failing(R"("faults": [{"type": "ata_error", "ata_command": "0xB0", "error": 4}])");
  QorDevGenData<_QorDataItem> none;
  EXPECT_NE(failing.dev->getDefectCounts(none), 0u);
  EXPECT_EQ(none.count(), 0u);
}
