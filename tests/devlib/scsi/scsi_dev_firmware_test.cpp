// QorScsiDev's firmware slots against simulated SAS drives: how an image is
// cut into WRITE BUFFER segments (checked in the CDBs and data the drive
// received), what is refused before anything is sent, deferred download
// with its activation, and the INQUIRY afterwards that shows the new
// revision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using qortest::libCode;

namespace {

constexpr uint8_t kWriteBuffer = 0x3B, kReadBuffer = 0x3C, kInquiry = 0x12;

class FwDev : public QorScsiDev {
 public:
  using QorScsiDev::QorScsiDev;
  using QorScsiDev::timeout;
};

// One WRITE BUFFER as the drive saw it.
struct Segment {
  uint8_t mode;
  uint32_t offset;
  uint32_t length;
  size_t bytes;  // data sent with it
  bool operator==(const Segment&) const = default;
  friend void PrintTo(const Segment& s, std::ostream* os) {
    *os << "{mode " << int(s.mode) << ", offset " << s.offset << ", length " << s.length << ", " << s.bytes << "}";
  }
};

struct FwDrive {
  explicit FwDrive(std::string_view keys = {}) : drives(QorTest::sasDriveJson(keys)), dev("PHYSICALDRIVE0", false) {
    drives.drive(0).clearCommands();
  }
  std::vector<Segment> segments() {
    std::vector<Segment> out;
    for (const auto& c : drives.commands(0)) {
      if (c.opcode() != kWriteBuffer) continue;
      const auto& b = c.cdb;
      out.push_back({uint8_t(b[1] & 0x1F), uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5],
                     uint32_t(b[6]) << 16 | uint32_t(b[7]) << 8 | b[8], c.dataOut.size()});
    }
    return out;
  }
  std::vector<uint8_t> opcodes() {
    std::vector<uint8_t> out;
    for (const auto& c : drives.commands(0)) out.push_back(c.opcode());
    return out;
  }
  // The image as the drive received it, the segments joined in order.
  std::vector<uint8_t> received() {
    std::vector<uint8_t> out;
    for (const auto& c : drives.commands(0))
      if (c.opcode() == kWriteBuffer) out.insert(out.end(), c.dataOut.begin(), c.dataOut.end());
    return out;
  }
  QorTest::VirtualDrives drives;
  FwDev dev;
};

std::vector<uint8_t> image(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 7 + 3);
  return data;
}

}  // namespace

// Segments of 16 KiB unless the host's limit is at most 64 KiB and below
// the image: then the largest power of two under the limit.
TEST(ScsiDevFirmware, ImagesAreCutIntoSegments) {
  const struct {
    const char* name;
    const char* keys;
    size_t size;
    std::vector<Segment> expected;
  } kCases[] = {
      {"64 KiB limit", R"("max_transfer": 65536, "offset_boundary": 0)", 100000,
       {{7, 0, 32768, 32768}, {7, 32768, 32768, 32768}, {7, 65536, 32768, 32768}, {7, 98304, 1696, 1696}}},
      {"limit above 64 KiB", R"("max_transfer": 131072)", 40960,
       {{7, 0, 16384, 16384}, {7, 16384, 16384, 16384}, {7, 32768, 8192, 8192}}},
      {"48 KiB limit", R"("max_transfer": 49152)", 65536, {{7, 0, 32768, 32768}, {7, 32768, 32768, 32768}}},
      {"limit not below the image", R"("max_transfer": 8192)", 8192, {{7, 0, 8192, 8192}}},
      {"small image", "", 512, {{7, 0, 512, 512}}},
      // A 16 KiB segment would put the second at an offset the drive refuses.
      {"boundary above the segment", R"("offset_boundary": 15)", 65536,
       {{7, 0, 32768, 32768}, {7, 32768, 32768, 32768}}},
  };
  for (const auto& c : kCases) {
    FwDrive drive(c.keys);
    std::vector<uint8_t> data = image(c.size);
    bool responding = false, reboot = true;
    ASSERT_EQ(drive.dev.downloadFw(data.data(), uint32_t(data.size()), responding, reboot, false, false, 0), 0u)
        << c.name;
    EXPECT_EQ(drive.segments(), c.expected) << c.name;
    EXPECT_EQ(drive.received(), data) << c.name;
    EXPECT_TRUE(responding) << c.name;
    EXPECT_FALSE(reboot) << c.name;
  }
}

// The alignment is read before anything is written; an image it does not
// divide, an empty one, one past the 24-bit buffer offset and one whose
// aligned segments the host cannot carry go nowhere.
TEST(ScsiDevFirmware, RefusalsSendNothing) {
  const struct {
    const char* name;
    const char* keys;
    size_t size;
    int code;
  } kCases[] = {
      {"1000 bytes, boundary 9", "", 1000, 4},
      {"empty image", "", 0, 4},
      {"boundary FFh (no offsets)", R"("offset_boundary": 255)", 16384, 4},
      {"boundary 40", R"("offset_boundary": 40)", 16384, 4},
      {"64 KiB boundary, 32 KiB host limit", R"("offset_boundary": 16, "max_transfer": 32768)", 131072, 98},
  };
  for (const auto& c : kCases) {
    FwDrive drive(c.keys);
    std::vector<uint8_t> data = image(c.size);
    bool responding = false, reboot = false;
    EXPECT_EQ(libCode(drive.dev.downloadFw(data.data(), uint32_t(data.size()), responding, reboot, false, false, 0)),
              c.code)
        << c.name;
    for (uint8_t op : drive.opcodes()) EXPECT_EQ(op, kReadBuffer) << c.name;
  }
  FwDrive drive;
  uint8_t byte = 0;
  bool responding = false, reboot = false;
  EXPECT_EQ(libCode(drive.dev.downloadFw(&byte, 0x1000000 + 512, responding, reboot, false, false, 0)), 4);
  EXPECT_TRUE(drive.opcodes().empty());
}

// A drive without the READ BUFFER descriptor takes any length.
TEST(ScsiDevFirmware, WithoutTheDescriptorTheAlignmentIsOne) {
  FwDrive drive(R"("unsupported_opcodes": ["0x3C"])");
  std::vector<uint8_t> data = image(1000);
  bool responding = false, reboot = false;
  ASSERT_EQ(drive.dev.downloadFw(data.data(), 1000, responding, reboot, false, false, 0), 0u);
  EXPECT_EQ(drive.segments(), (std::vector<Segment>{{7, 0, 1000, 1000}}));
}

// Deferred: mode 0Eh for every segment, the old revision until the one
// mode-0Fh WRITE BUFFER without data; INQUIRY follows each.
TEST(ScsiDevFirmware, DeferredDownloadThenActivation) {
  FwDrive drive(R"("firmware_after_download": "RP06")");
  std::vector<uint8_t> data = image(40960);
  bool responding = false, reboot = true;
  ASSERT_EQ(drive.dev.downloadFw(data.data(), 40960, responding, reboot, true, false, 0), 0u);
  EXPECT_EQ(drive.segments(),
            (std::vector<Segment>{{0x0E, 0, 16384, 16384}, {0x0E, 16384, 16384, 16384}, {0x0E, 32768, 8192, 8192}}));
  EXPECT_EQ(drive.opcodes().back(), kInquiry);
  char rev[5] = {};
  drive.dev.copyProductRev(rev);
  EXPECT_STREQ(rev, "RP05");

  drive.drives.drive(0).clearCommands();
  responding = false;
  ASSERT_EQ(drive.dev.activateFw(responding, reboot, 0, false), 0u);
  EXPECT_EQ(drive.segments(), (std::vector<Segment>{{0x0F, 0, 0, 0}}));
  EXPECT_EQ(drive.opcodes(), (std::vector<uint8_t>{kWriteBuffer, kInquiry}));
  EXPECT_TRUE(responding);
  EXPECT_FALSE(reboot);
  drive.dev.copyProductRev(rev);
  EXPECT_STREQ(rev, "RP06");

  QorDevGenData<_QorFwInfo> info;
  ASSERT_EQ(drive.dev.getFwInfo(info), 0u);
  ASSERT_EQ(info.items.size(), 1u);
  EXPECT_EQ(info.items[0].revision, "RP06");
  EXPECT_EQ(info.buffers.size(), 1u);
}

// An activation with nothing saved is the drive's refusal.
TEST(ScsiDevFirmware, ActivationWithoutADeferredImageFails) {
  FwDrive drive;
  bool responding = false, reboot = false;
  EXPECT_EQ(libCode(drive.dev.activateFw(responding, reboot, 0, false)), 112);
  EXPECT_FALSE(responding);
}

// The failing segment is named in the log and nothing after it is sent;
// the device keeps its timeout and makes no INQUIRY.
TEST(ScsiDevFirmware, AFailingSegmentIsNamedInTheLog) {
  FwDrive drive(R"("faults": [{"type": "check_condition", "opcode": "0x3B", "after": 1, "sense_key": 5,
                               "asc": 36, "ascq": 0}])");
  drive.dev.timeout = 30;
  QorTest::LogCapture log;
  std::vector<uint8_t> data = image(65536);
  bool responding = false, reboot = false;
  EXPECT_EQ(libCode(drive.dev.downloadFw(data.data(), 65536, responding, reboot, false, false, 0)), 112);
  EXPECT_TRUE(log.contains("\nDebug: Firmware Download Failed [offset: 16384, segment: 2]\n"));
  EXPECT_EQ(drive.segments().size(), 2u);
  EXPECT_EQ(drive.opcodes().back(), kWriteBuffer);
  EXPECT_EQ(drive.dev.timeout, 30u);
}

// After a download the device's commands have their own timeouts again;
// new firmware that does not answer INQUIRY leaves responding false.
TEST(ScsiDevFirmware, AfterTheDownload) {
  QorTest::FakeSleeper noWaits;  // the INQUIRY that says becoming ready is waited for up to the bound
  FwDrive drive;
  drive.drives.drive(0).injectFault(QordexSim::SimFault::checkCondition(2, 0x04, 0x01).onOpcode(kInquiry));
  drive.dev.timeout = 30;
  std::vector<uint8_t> data = image(512);
  bool responding = true, reboot = true;
  ASSERT_EQ(drive.dev.downloadFw(data.data(), 512, responding, reboot, false, false, 0), 0u);
  EXPECT_FALSE(responding);
  EXPECT_EQ(drive.dev.timeout, 0u);
}

TEST(ScsiDevFirmware, OneSlotWithTheRunningRevision) {
  const struct {
    const char* keys;
    uint8_t readOnly;
  } kCases[] = {{"", 0}, {R"("unsupported_opcodes": ["0x3B"])", 1}};
  for (const auto& c : kCases) {
    FwDrive drive(c.keys);
    QorDevGenData<_QorFwInfo> out;
    ASSERT_EQ(drive.dev.getFwInfo(out), 0u) << c.keys;
    ASSERT_EQ(out.items.size(), 1u);
    const _QorFwInfo& info = out.items[0];
    EXPECT_EQ(info.revision, "RP05");
    EXPECT_EQ(info.current_slot, 1);
    EXPECT_EQ(info.next_slot, 0);
    ASSERT_EQ(info.slots.size(), 1u);
    EXPECT_EQ(info.slots[0].slot, 1);
    EXPECT_EQ(info.slots[0].revision, "RP05");
    EXPECT_EQ(info.slots[0].read_only, c.readOnly) << c.keys;
    ASSERT_EQ(out.buffers.size(), 1u);
    EXPECT_EQ(out.buffers[0]->getLength(), 74u);
  }
}

TEST(ScsiDevFirmware, OffsetBoundary) {
  const struct {
    const char* keys;
    uint32_t alignment;
  } kCases[] = {{"", 512}, {R"("offset_boundary": 0)", 1}, {R"("offset_boundary": 31)", 0x80000000u},
                {R"("offset_boundary": 255)", 0x80000000u}};
  for (const auto& c : kCases) {
    FwDrive drive(c.keys);
    uint32_t alignment = 0;
    ASSERT_EQ(drive.dev.getOffsetBoundary(alignment), 0u) << c.keys;
    EXPECT_EQ(alignment, c.alignment) << c.keys;
  }
}
