// MODE SELECT through the translation front of a SATA drive: the lists the
// Linux kernel's translation takes change D_SENSE, every other one is
// refused with the sense the kernel gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_drive.h"
#include "testutil/sim_drives.h"

using QordexSim::Bytes;
using QordexSim::SimDataDir;

namespace {

// Mode parameter header (10), no block descriptor, then the Control page.
Bytes list(Bytes page, Bytes trailing = {}) {
  // The 8 header bytes stay zero, including the block descriptor length, so the page is expected
  // right after them.
  Bytes l(8);
  l.insert(l.end(), page.begin(), page.end());
  l.insert(l.end(), trailing.begin(), trailing.end());
  return l;
}
Bytes controlPage(uint8_t byte2, uint8_t code = 0x0A, uint8_t length = 0x0A) {
  // The size follows the length argument, so the page agrees with its own length byte. A length of
  // 0 gives 2 bytes and no byte 2 to set, hence the check below.
  Bytes p(2 + length);
  p[0] = code;
  p[1] = length;
  if (length > 0) p[2] = byte2;
  return p;
}
Bytes modeSelect(uint8_t byte1, uint16_t length) {
  return {0x55, byte1, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0};
}

TEST(SimSatModeSelect, KernelRules) {
  constexpr uint8_t kInvalidCdb = 0x24, kListLength = 0x1A, kInvalidList = 0x26;
  struct Case {
    const char* name;
    uint8_t byte1;
    Bytes data;
    int asc;  // 0: accepted
  };
  // 04h is D_SENSE alone. With the 8-byte header and the 12-byte page the list has 20 bytes.
  const Bytes one = list(controlPage(0x04));
  // The refusals differ from the accepted list in one respect apiece, which ties the sense to that
  // rule. For example, 06h sets one bit besides D_SENSE, and the shortened list ends 2 bytes
  // before its page does.
  const Case cases[] = {
      {"one Control page, D_SENSE set", 0x10, one, 0},
      {"PF clear", 0x00, one, kInvalidCdb},
      {"SP set", 0x11, one, kInvalidCdb},
      {"an empty list", 0x10, {}, kListLength},
      {"the header alone", 0x10, Bytes(8), kListLength},
      {"a page cut short", 0x10, Bytes(one.begin(), one.end() - 2), kListLength},
      {"a second page after it", 0x10, list(controlPage(0x04), controlPage(0)), kInvalidList},
      {"a subpage", 0x10, list({0x4A, 0x01, 0x00, 0x0A, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kInvalidList},
      {"the Caching page", 0x10, list(controlPage(0x04, 0x08, 0x12)), kInvalidList},
      {"a short Control page", 0x10, list(controlPage(0x04, 0x0A, 0x09)), kInvalidList},
      {"another bit changed", 0x10, list(controlPage(0x06)), kInvalidList},
  };
  for (const Case& c : cases) {
    // A new drive for every case, because an accepted list leaves descriptor sense on and would
    // spoil the checks after it.
    QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("attach": "sas")"));
    Bytes data = c.data;
    auto outcome = QorTest::sendScsi(drives.drive(0), modeSelect(c.byte1, uint16_t(data.size())), SimDataDir::Out, data);
    if (c.asc == 0) {
      EXPECT_EQ(outcome.status, 0) << c.name;
      EXPECT_TRUE(drives.drive(0).descriptorSense()) << c.name;
      continue;
    }
    ASSERT_EQ(outcome.status, 2) << c.name;
    // Stops before byte 12 is read from sense that is too short to hold it.
    ASSERT_GE(outcome.sense.size(), 14u) << c.name;
    EXPECT_EQ(outcome.sense[2] & 0x0F, 5) << c.name;
    EXPECT_EQ(outcome.sense[12], c.asc) << c.name;
    // A refused list must leave the sense format as it was.
    EXPECT_FALSE(drives.drive(0).descriptorSense()) << c.name;
  }
}

}  // namespace
