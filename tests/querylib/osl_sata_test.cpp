/*
 * Drives osl_sata_passthru against a scripted host, so no real drive is touched. A test queues an
 * answer on FakeHostScope, passes an interleaved 16-byte register block, then checks the request
 * recorded in host->calls, the bytes handed back and, in some tests, the captured log. The scope
 * must exist before the call and the answer must be queued first, because the call consumes it.
 * Module 5 status codes separate refusals made before sending from errors reported by the drive or
 * the host.
 */
#include "querylib/osl_sata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testutil/fake_host.h"
#include "testutil/log_capture.h"
#include "testutil/status_expect.h"

namespace {

using QorTest::ataAnswer;
using QorWin::ATA_PASS_THROUGH_DIRECT;

// The 100 is the handle, and the zeros are what the log lines print as [0:0:0].
_OSL_PDEV device() { return _OSL_PDEV{100, 0, -1, 0}; }

// Interleaved taskfile: current register k at 2k, its extension at 2k+1.
std::vector<uint8_t> taskfile(uint8_t command, uint8_t features = 0, uint8_t count = 0, bool ext = false,
                              uint8_t lba_low = 0) {
  std::vector<uint8_t> t(16, 0);
  t[0] = features;
  t[2] = count;
  t[4] = lba_low;
  t[10] = 0xA0;
  t[12] = command;
  // Byte 13 is the extension slot of the command register. A 1 there marks a 48-bit command, which
  // adds 0x08 to the ATA flags and decides whether the extension registers are logged.
  t[13] = ext ? 1 : 0;
  return t;
}

// Copies the header out of the recorded bytes instead of casting, since a byte buffer does not
// promise the alignment of the struct. The call must have recorded at least sizeof request bytes.
ATA_PASS_THROUGH_DIRECT sent(const QorTest::IoctlCall& call) {
  ATA_PASS_THROUGH_DIRECT request;
  std::memcpy(&request, call.in.data(), sizeof request);
  return request;
}

struct FlagCase {
  const char* name;
  std::vector<uint8_t> block;
  uint8_t data_in;
  uint32_t data_len;
  uint16_t flags;
};

// The flags add up from 0x01 (drive ready required), 0x02 (data in), 0x04 (data out), 0x08
// (48-bit) and 0x20 (no multiple). READ LOG EXT gives 0x01 + 0x02 + 0x08 + 0x20 = 0x2B. SET
// FEATURES moves no data yet expects 0x25, so the direction bit follows data_in and not the
// length.
TEST(AtaPassThrough, RequestFlagsAndTaskfile) {
  const FlagCase cases[] = {
      {"IDENTIFY DEVICE", taskfile(0xEC, 0, 1), 1, 512, 0x23},
      {"READ LOG EXT", taskfile(0x2F, 0, 1, true, 0x30), 1, 512, 0x2B},
      {"SET FEATURES", taskfile(0xEF, 0x02), 0, 0, 0x25},
      {"WRITE SECTORS EXT", taskfile(0x34, 0, 1, true), 0, 512, 0x2D},
  };
  for (const FlagCase& c : cases) {
    QorTest::FakeHostScope host;
    QorTest::LogCapture log;
    host->script.push_back(ataAnswer({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0, 0x50, 0}));
    _OSL_PDEV dev = device();
    std::vector<uint8_t> data(c.data_len);
    uint8_t response[16];
    ASSERT_EQ(osl_sata_passthru(&dev, c.block.data(), 16, c.data_in, c.data_len ? data.data() : nullptr,
                                c.data_len, response, 16, 0, 0),
              0u)
        << c.name;
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].code, QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT);
    EXPECT_EQ(host->calls[0].in.size(), 48u);
    EXPECT_EQ(host->calls[0].out_length, 48u);
    ATA_PASS_THROUGH_DIRECT r = sent(host->calls[0]);
    EXPECT_EQ(r.Length, 48) << c.name;
    EXPECT_EQ(r.AtaFlags, c.flags) << c.name;
    EXPECT_EQ(r.DataTransferLength, c.data_len) << c.name;
    // The call passes a timeout of 0, which is replaced by 86400 seconds, one day.
    EXPECT_EQ(r.TimeOutValue, 86400u) << c.name;
    // Undoes the interleaving: for k = 6, block[12] is the command in the current registers and
    // block[13] is the 48-bit marker in the previous ones.
    for (unsigned k = 0; k < 8; ++k) {
      EXPECT_EQ(r.CurrentTaskFile[k], c.block[2 * k]) << c.name << " current " << k;
      EXPECT_EQ(r.PreviousTaskFile[k], c.block[2 * k + 1]) << c.name << " previous " << k;
    }
    char flags_line[64];
    std::snprintf(flags_line, sizeof flags_line, "Info: ATA Flags: %04x; Transfer Length: %u\n", c.flags,
                  c.data_len);
    EXPECT_TRUE(log.contains(flags_line)) << c.name;
  }
}

// The returned registers differ between current and extension bytes, so swapping the two halves
// while interleaving the response would show up here.
TEST(AtaPassThrough, DataAndResponseComeBack) {
  QorTest::FakeHostScope host;
  std::vector<uint8_t> identify(512, 0x5A);
  std::vector<uint8_t> returned = {0x00, 0x11, 0x01, 0x22, 0x10, 0x33, 0x20, 0x44,
                                   0x30, 0x55, 0xA0, 0x00, 0x50, 0x00, 0x00, 0x00};
  host->script.push_back(ataAnswer(returned, identify));
  _OSL_PDEV dev = device();
  std::vector<uint8_t> data(512);
  // Four bytes longer than the register block and filled with 0xEE, so a write past byte 15 is
  // detected.
  uint8_t response[20];
  std::memset(response, 0xEE, sizeof response);
  auto block = taskfile(0xEC);
  ASSERT_EQ(osl_sata_passthru(&dev, block.data(), 16, 1, data.data(), 512, response, 20, 30, 0), 0u);
  EXPECT_EQ(data, identify);
  EXPECT_EQ(std::vector<uint8_t>(response, response + 16), returned);
  EXPECT_EQ(response[16], 0xEE);  // nothing written past the 16 register bytes
  EXPECT_EQ(sent(host->calls[0]).TimeOutValue, 30u);
}

// The count joins extension 0x01 and current 0x02 into 0x0102. The LBA puts extensions 13 12 11
// above current 30 20 10. Without the 48-bit marker in the request the extension bytes are left
// out, giving 0x0002 and 0x000000302010. Status 81 is 0x51 in decimal. Quiet lowers the lines from
// Error to Info but the returned code stays 5/1.
TEST(AtaPassThrough, ErrorStatusAndRegisterLine) {
  // Status 51h (ERR) with error 04h (ABRT); the LBA registers hold a 48-bit value.
  const std::vector<uint8_t> returned = {0x04, 0x00, 0x02, 0x01, 0x10, 0x11, 0x20, 0x12,
                                         0x30, 0x13, 0xE0, 0x00, 0x51, 0x00, 0x00, 0x00};
  struct Case {
    bool ext;
    uint8_t quiet;
    const char* lines;
  } cases[] = {
      {true, 0,
       "Error: [0:0:0] ATA Status: 81\n"
       "Error: ATA Response [Error : 0x04] [Count : 0x0102] [LBA : 0x131211302010] [Device : 0xe0] "
       "[Status : 0x51]\n"},
      {false, 0,
       "Error: [0:0:0] ATA Status: 81\n"
       "Error: ATA Response [Error : 0x04] [Count : 0x0002] [LBA : 0x000000302010] [Device : 0xe0] "
       "[Status : 0x51]\n"},
      {false, 1,
       "Info: [0:0:0] ATA Status: 81\n"
       "Info: ATA Response [Error : 0x04] [Count : 0x0002] [LBA : 0x000000302010] [Device : 0xe0] "
       "[Status : 0x51]\n"},
  };
  for (const Case& c : cases) {
    QorTest::FakeHostScope host;
    QorTest::LogCapture log;
    host->script.push_back(ataAnswer(returned));
    _OSL_PDEV dev = device();
    uint8_t response[16];
    auto block = taskfile(0x25, 0, 8, c.ext);
    qor_status_t status = osl_sata_passthru(&dev, block.data(), 16, 1, nullptr, 0, response, 16, 0, c.quiet);
    EXPECT_EQ(qortest::moduleCode(status), "5/1");
    EXPECT_TRUE(log.contains(std::string(c.lines) + "\n")) << log.text();
    EXPECT_EQ(response[1 * 2], 0x02);  // count, current
    EXPECT_EQ(response[6 * 2], 0x51);  // status
  }
}

// Command and status share register 6. The failed call overwrites nothing, so the command 0xEC
// (236) is logged as the status and returned in response[12]. Quiet still leaves the IOCTL failure
// itself at Warning.
TEST(AtaPassThrough, IoctlFailureStillReportsTheRequestRegisters) {
  QorTest::FakeHostScope host;
  QorTest::LogCapture log;
  host->script.push_back(QorTest::failAnswer(22));
  _OSL_PDEV dev = device();
  uint8_t response[16];
  auto block = taskfile(0xEC);
  qor_status_t status = osl_sata_passthru(&dev, block.data(), 16, 1, nullptr, 0, response, 16, 0, 1);
  EXPECT_EQ(qortest::moduleCode(status), "5/1");
  EXPECT_TRUE(log.contains("Warning: IOCTL Failure: (error: 22)\n"));
  EXPECT_TRUE(log.contains("Info: [0:0:0] ATA Status: 236\n"));
  EXPECT_EQ(response[12], 0xEC);
}

// A missing command block gives 5/83, a block or response that is too short or absent gives 5/6,
// and a data length without a buffer gives 5/3. The empty call list proves that each check runs
// before the host is reached.
TEST(AtaPassThrough, BareAndShortRequestsAreRefusedBeforeSending) {
  QorTest::FakeHostScope host;
  _OSL_PDEV dev = device();
  uint8_t response[16];
  auto block = taskfile(0xEC);
  EXPECT_EQ(qortest::moduleCode(osl_sata_passthru(&dev, nullptr, 0, 0, nullptr, 0, response, 16, 0, 0)), "5/83");
  EXPECT_EQ(qortest::moduleCode(osl_sata_passthru(&dev, block.data(), 13, 0, nullptr, 0, response, 16, 0, 0)), "5/6");
  EXPECT_EQ(qortest::moduleCode(osl_sata_passthru(&dev, block.data(), 16, 0, nullptr, 0, response, 15, 0, 0)), "5/6");
  EXPECT_EQ(qortest::moduleCode(osl_sata_passthru(&dev, block.data(), 16, 0, nullptr, 0, nullptr, 0, 0, 0)), "5/6");
  EXPECT_EQ(qortest::moduleCode(osl_sata_passthru(&dev, block.data(), 16, 0, nullptr, 512, response, 16, 0, 0)), "5/3");
  EXPECT_TRUE(host->calls.empty());
}

}  // namespace
