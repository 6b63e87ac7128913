// SCSI commands through SG_IO against disks nobody here emulated: a
// scsi_debug disk with medium errors injected, and commands that QEMU's disk
// rejects. A failed command must give its status word and the drive's sense,
// never a success with the buffer left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "devlib/qorlib_buffer.h"
#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "devlib/scsi/qorlib_scsi_sense.h"
#include "tests/integration/guest_disks.h"

namespace QorIntegration {
namespace {

using DezozuDevlib::QorBuffer;
using DezozuDevlib::DezozuDevlibScsi::QorScsiCmdSet;
using DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiSenseCode;

constexpr unsigned kBlock = 512;
constexpr unsigned kSenseLength = 96;
// Status word codes of the failed commands.
constexpr int kReadFailed = 135;
constexpr int kLogSenseFailed = 114;
// A pattern that no emulated disk returns on its own.
constexpr uint8_t kStale = 0xA5;

struct Outcome {
  int code;
  _osl_cmd_sense_code sense;
  std::string senseBytes;
  uint64_t information;  // the first failing LBA of fixed-format sense with VALID set, else ~0
};

// The INFORMATION field of fixed-format sense (bytes 3-6), when VALID is set.
uint64_t senseInformation(const unsigned char* sense) {
  bool fixed = (sense[0] & 0x7E) == 0x70;
  if (!fixed || (sense[0] & 0x80) == 0) return ~0ull;
  return uint64_t(sense[3]) << 24 | uint64_t(sense[4]) << 16 | uint64_t(sense[5]) << 8 | sense[6];
}

struct CmdSetFixture {
  explicit CmdSetFixture(const GuestDisk& disk) : open(disk), sense(kSenseLength, DezozuDevlib::QOR_BIG_ENDIAN) {}
  QorScsiCmdSet& set() {
    if (!cmdSet) cmdSet = std::make_unique<QorScsiCmdSet>(open.dev, &sense, open.bus, open.type);
    return *cmdSet;
  }
  Outcome outcome(qor_status_t status) {
    Outcome o{status == 0 ? 0 : qor_status_code(status), {}, hexBytes(sense.getBuffer(), sense.getLength(), 18),
              senseInformation(sense.getBuffer())};
    qorScsiSenseCode(sense, o.sense);
    return o;
  }
  OpenGuestDisk open;
  QorBuffer sense;
  std::unique_ptr<QorScsiCmdSet> cmdSet;
};

uint64_t settingNumber(const char* name) { return std::strtoull(stageSetting(name, "0").c_str(), nullptr, 0); }

TEST(GuestScsi, MediumErrorsGiveTheReadStatusWithSenseAndCleanDataElsewhere) {
  QOR_NEED_GUEST_DISK(disk, "scsi_debug");
  const uint64_t first = settingNumber("QH_IT_MEDIUM_ERROR_START");
  const uint64_t count = settingNumber("QH_IT_MEDIUM_ERROR_COUNT");
  ASSERT_GT(first, 1u) << "the stage names no injected medium errors";
  ASSERT_GT(count, 0u);
  CmdSetFixture f(*disk);
  ASSERT_NE(f.open.dev, nullptr);

  // The blocks on both sides of the bad range carry a pattern of their own,
  // so that good data is told apart from a buffer nobody wrote.
  for (uint64_t lba : {first - 1, first + count}) {
    QorBuffer data(kBlock, DezozuDevlib::QOR_BIG_ENDIAN);
    data.setQWord(0x0123456789ABCDEFull ^ lba);
    ASSERT_EQ(f.outcome(f.set().write16(lba, data, kBlock)).code, 0) << lba;
  }
  for (uint64_t lba : {first - 1, first + count}) {
    QorBuffer data(kBlock, DezozuDevlib::QOR_BIG_ENDIAN);
    data.setByte(kStale);
    Outcome o = f.outcome(f.set().read16(lba, data, kBlock));
    EXPECT_EQ(o.code, 0) << "LBA " << lba << " sense " << o.senseBytes;
    QorBuffer expected(kBlock, DezozuDevlib::QOR_BIG_ENDIAN);
    expected.setQWord(0x0123456789ABCDEFull ^ lba);
    EXPECT_EQ(std::memcmp(data.getBuffer(), expected.getBuffer(), kBlock), 0)
        << "LBA " << lba << ": " << hexBytes(data.getBuffer(), kBlock, 16);
  }
  // Every bad block, and a read that starts before the range and runs into it.
  for (uint64_t lba : {first, first + count - 1, first - 1}) {
    QorBuffer data(lba == first - 1 ? 2 * kBlock : kBlock, DezozuDevlib::QOR_BIG_ENDIAN);
    Outcome o = f.outcome(f.set().read16(lba, data, kBlock, 0, true));
    EXPECT_EQ(o.code, kReadFailed) << "LBA " << lba;
    EXPECT_EQ(o.sense.key, 0x03) << "LBA " << lba << " sense " << o.senseBytes;  // MEDIUM ERROR
    EXPECT_EQ(o.sense.asc, 0x11) << "LBA " << lba << " sense " << o.senseBytes;  // unrecovered read error
    // scsi_debug puts the command's first LBA (at least 1234h) into the
    // INFORMATION field: the sense arrives as the target wrote it.
    EXPECT_EQ(o.information, std::max<uint64_t>(lba, 0x1234)) << "sense " << o.senseBytes;
  }
}

TEST(GuestScsi, ReadPastTheLastBlockIsRefused) {
  QOR_NEED_GUEST_DISK(disk, "scsi_debug");
  CmdSetFixture f(*disk);
  QorBuffer capacity(32, DezozuDevlib::QOR_BIG_ENDIAN);
  ASSERT_EQ(f.outcome(f.set().readCapacity16(capacity)).code, 0);
  uint64_t last = 0;
  for (unsigned i = 0; i < 8; ++i) last = last << 8 | capacity.getBuffer()[i];
  QorBuffer data(kBlock, DezozuDevlib::QOR_BIG_ENDIAN);
  data.setByte(kStale);
  ASSERT_EQ(f.outcome(f.set().read16(last, data, kBlock)).code, 0);
  Outcome o = f.outcome(f.set().read16(last + 1, data, kBlock, 0, true));
  EXPECT_EQ(o.code, kReadFailed);
  EXPECT_EQ(o.sense.key, 0x05) << o.senseBytes;  // ILLEGAL REQUEST
  EXPECT_EQ(o.sense.asc, 0x21) << o.senseBytes;  // LBA out of range
}

// QEMU's disk has no LOG SENSE: the command fails with its own status and
// the sense of an unknown operation code, and no page is made up.
TEST(GuestScsi, RejectedCommandGivesItsStatusNotEmptyData) {
  QOR_NEED_GUEST_DISK(disk, "SCSI-virtio_scsi");
  CmdSetFixture f(*disk);
  ASSERT_NE(f.open.dev, nullptr);
  QorBuffer page(64, DezozuDevlib::QOR_BIG_ENDIAN);
  page.setByte(kStale);
  Outcome o = f.outcome(f.set().logSense(0x00, 0x00, page, 0, true));
  EXPECT_EQ(o.code, kLogSenseFailed);
  EXPECT_EQ(o.sense.key, 0x05) << o.senseBytes;
  EXPECT_EQ(o.sense.asc, 0x20) << o.senseBytes;  // invalid command operation code
}

}  // namespace
}  // namespace QorIntegration
