/*
 * Exercises osl_scsi_send and the helpers built on pass-through requests, using answers queued on
 * a fake host. The eleventh argument picks the form: 1 sends the buffered request, with the data
 * inside the block, and 0 the direct one, which points at the caller's buffer. Answers are
 * consumed in the order queued, so a test that expects a second request must queue a second
 * answer. Checks cover the request layout, the mapping of SCSI status and sense to a result, what
 * reaches the caller's buffers, and the log trace.
 */
#include "querylib/osl_scsi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devlib/qorlib_drive_record.h"
#include "testutil/fake_host.h"
#include "testutil/fresh_drive_record.h"
#include "testutil/log_capture.h"
#include "testutil/status_expect.h"

namespace {

using QorTest::failAnswer;
using QorTest::scsiAnswer;
using QorWin::SCSI_PASS_THROUGH;
using QorWin::SCSI_PASS_THROUGH_DIRECT;

const uint8_t kInquiry36[] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
// Fixed format sense (0x70) holds the sense key in byte 2 and ASC and ASCQ in bytes 12 and 13;
// here the key is 5, ILLEGAL REQUEST, with ASC 0x24.
const std::vector<uint8_t> kFixedIllegalRequest = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0};
// Key 1, RECOVERED ERROR: the command completed, so a CHECK CONDITION carrying it must count as
// success.
const std::vector<uint8_t> kFixedRecovered = {0x70, 0, 0x01, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x00, 0x1D, 0, 0, 0, 0};
// Descriptor format (0x72) moves the key to byte 1 and the ASC to byte 2, so this one covers the
// other parsing path with key 6, UNIT ATTENTION.
const std::vector<uint8_t> kDescUnitAttention = {0x72, 0x06, 0x29, 0x00, 0, 0, 0, 0};

_OSL_PDEV device() { return _OSL_PDEV{100, 0, -1, 0}; }

// T must match the form that was sent, unless just the fields both headers share are read. The
// recorded input must hold at least sizeof(T) bytes.
template <typename T>
T headerOf(const QorTest::IoctlCall& call) {
  T header;
  std::memcpy(&header, call.in.data(), sizeof header);
  return header;
}

// The block is a 56-byte header, 4 bytes up to offset 60, 64 bytes of sense up to 124, then the
// data. Eight data bytes end at 132, inside the 8 + 128 = 136 bytes sent. The same size is given
// for input and output, because the answer comes back in the same block.
TEST(ScsiPassThrough, BufferedRequestBlock) {
  QorTest::FakeHostScope host;
  host->script.push_back(scsiAnswer(0));
  _OSL_PDEV dev = device();
  std::vector<uint8_t> out = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t cdb[10] = {0x3B, 0x02};
  ASSERT_EQ(osl_scsi_send(&dev, cdb, 10, 0, out.data(), 8, nullptr, 0, 0, 0, 1), 0u);

  ASSERT_EQ(host->calls.size(), 1u);
  const QorTest::IoctlCall& call = host->calls[0];
  EXPECT_EQ(call.code, QorWin::IOCTL_SCSI_PASS_THROUGH);
  EXPECT_EQ(call.handle, 100);
  ASSERT_EQ(call.in.size(), 8u + 128u);
  EXPECT_EQ(call.out_length, 8u + 128u);
  auto h = headerOf<SCSI_PASS_THROUGH>(call);
  EXPECT_EQ(h.Length, 56);
  EXPECT_EQ(h.PathId | h.TargetId | h.Lun, 0);
  EXPECT_EQ(h.CdbLength, 10);
  EXPECT_EQ(h.SenseInfoLength, 64);
  EXPECT_EQ(h.SenseInfoOffset, 60u);
  EXPECT_EQ(h.DataBufferOffset, 124u);
  EXPECT_EQ(h.DataIn, QorWin::SCSI_IOCTL_DATA_OUT);
  EXPECT_EQ(h.DataTransferLength, 8u);
  EXPECT_EQ(h.TimeOutValue, 86400u);
  EXPECT_EQ(0, std::memcmp(h.Cdb, cdb, 10));
  EXPECT_EQ(std::vector<uint8_t>(call.in.begin() + 124, call.in.begin() + 132), out);
}

// The data stays outside the block, so its size is 128 whatever the transfer length. The header
// carries the caller's pointer, and the answer's 0x41 bytes must land in that buffer from first to
// last.
TEST(ScsiPassThrough, DirectRequestUsesCallersBuffer) {
  QorTest::FakeHostScope host;
  host->script.push_back(scsiAnswer(0, {}, std::vector<uint8_t>(36, 0x41)));
  _OSL_PDEV dev = device();
  uint8_t data[36];
  std::memset(data, 0xEE, sizeof data);
  ASSERT_EQ(osl_scsi_send(&dev, kInquiry36, 6, 1, data, 36, nullptr, 0, 30, 0, 0), 0u);

  const QorTest::IoctlCall& call = host->calls.at(0);
  EXPECT_EQ(call.code, QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT);
  ASSERT_EQ(call.in.size(), 128u);
  auto h = headerOf<SCSI_PASS_THROUGH_DIRECT>(call);
  EXPECT_EQ(h.Length, 56);
  EXPECT_EQ(h.DataBuffer, static_cast<void*>(data));
  EXPECT_EQ(h.DataIn, QorWin::SCSI_IOCTL_DATA_IN);
  EXPECT_EQ(h.SenseInfoOffset, 60u);
  EXPECT_EQ(h.TimeOutValue, 30u);
  EXPECT_EQ(data[0], 0x41);
  EXPECT_EQ(data[35], 0x41);
}

// A failed direct attempt must not end the lookup: the same TEST UNIT READY is sent again in
// buffered form, and path and LUN are read from the header the host filled in.
TEST(ScsiPassThrough, TestUnitReadyProbeKeepsTheReportedAddress) {
  QorTest::FakeHostScope host;
  // The direct form fails; the buffered form answers with the address.
  host->script.push_back(failAnswer(1));
  host->script.push_back([](uint32_t, void* out, uint32_t, uint32_t*) {
    auto* h = static_cast<SCSI_PASS_THROUGH*>(out);
    h->PathId = 3;
    h->TargetId = 1;
    h->Lun = 2;
    h->ScsiStatus = 0;
    return true;
  });
  _OSL_PDEV dev = device();
  uint8_t path = 0, lun = 0;
  ASSERT_EQ(osl_scsi_get_address(&dev, &path, &lun), 0u);
  EXPECT_EQ(path, 3);
  EXPECT_EQ(lun, 2);

  ASSERT_EQ(host->calls.size(), 2u);
  EXPECT_EQ(host->calls[0].code, QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT);
  EXPECT_EQ(host->calls[1].code, QorWin::IOCTL_SCSI_PASS_THROUGH);
  // The buffered header type can read both requests, since the fields checked here sit at the same
  // offsets in the two layouts. With no data, both blocks are 128 bytes and the direction is
  // UNSPECIFIED, not OUT.
  for (const auto& call : host->calls) {
    ASSERT_EQ(call.in.size(), 128u);
    auto h = headerOf<SCSI_PASS_THROUGH>(call);
    EXPECT_EQ(h.Length, 56);
    EXPECT_EQ(h.CdbLength, 6);
    EXPECT_EQ(h.DataIn, QorWin::SCSI_IOCTL_DATA_UNSPECIFIED);
    EXPECT_EQ(h.DataTransferLength, 0u);
    EXPECT_EQ(h.SenseInfoLength, 64);
    EXPECT_EQ(h.TimeOutValue, 10u);
    EXPECT_EQ(std::vector<uint8_t>(h.Cdb, h.Cdb + 6), std::vector<uint8_t>(6, 0));
  }
}

// The second call asks the host again and succeeds, so an earlier failure is not remembered for
// the device.
TEST(ScsiPassThrough, TestUnitReadyFailsOnCheckCondition) {
  QorTest::FakeHostScope host;
  host->script.push_back(scsiAnswer(2, kDescUnitAttention));
  _OSL_PDEV dev = device();
  EXPECT_FALSE(osl_scsi_direct_works(&dev));
  host->script.push_back(scsiAnswer(0));
  EXPECT_TRUE(osl_scsi_direct_works(&dev));
}

struct OutcomeCase {
  const char* name;
  std::vector<QorTest::IoctlAnswer> answers;
  uint8_t quiet;
  int code;              // expected status code (module 5), 0 for success
  bool data_copied;      // the drive's data reaches the caller (buffered form)
  const char* prefix;    // prefix of the final status line
};

// One row per way a request can end, in the buffered form. The status code and the log level are
// separate results: quiet turns an Error into Info while the code stays 1, and BUSY is a Notice
// yet still fails. A UNIT ATTENTION leads to one more attempt, and a second one is final.
TEST(ScsiPassThrough, Outcomes) {
  const std::vector<uint8_t> capacity = {0, 0, 0x10, 0, 0, 0, 2, 0};
  const OutcomeCase cases[] = {
      {"good", {scsiAnswer(0, {}, capacity)}, 0, 0, true, "Info: "},
      {"illegal request", {scsiAnswer(2, kFixedIllegalRequest)}, 0, 1, false, "Error: "},
      {"illegal request, quiet", {scsiAnswer(2, kFixedIllegalRequest)}, 1, 1, false, "Info: "},
      {"recovered error", {scsiAnswer(2, kFixedRecovered, capacity)}, 0, 0, true, "Info: "},
      {"unit attention once", {scsiAnswer(2, kDescUnitAttention), scsiAnswer(0, {}, capacity)}, 0, 0, true,
       "Info: "},
      {"unit attention twice", {scsiAnswer(2, kDescUnitAttention), scsiAnswer(2, kDescUnitAttention)}, 0, 1,
       false, "Error: "},
      // CHECK CONDITION whose sense says nothing is a failure, never NO SENSE.
      {"check condition without sense", {scsiAnswer(2, {})}, 0, 1, false, "Error: "},
      {"check condition, zero-filled sense", {scsiAnswer(2, std::vector<uint8_t>(18, 0))}, 0, 1, false, "Error: "},
      {"check condition, unknown response code",
       {scsiAnswer(2, {0x7F, 0, 0x00, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, 0, 1, false, "Error: "},
      {"check condition, fixed sense cut before its ASC", {scsiAnswer(2, {0x70, 0, 0x00, 0, 0, 0, 0, 0})}, 0, 1,
       false, "Error: "},
      // BUSY and TASK SET FULL are waited out by the caller: notices.
      {"busy", {scsiAnswer(0x08)}, 0, 1, false, "Notice: "},
      {"task set full, not quiet", {scsiAnswer(0x28)}, 0, 1, false, "Notice: "},
      {"reservation conflict", {scsiAnswer(0x18)}, 0, 1, false, "Error: "},
      {"task set full", {scsiAnswer(0x28)}, 1, 1, false, "Info: "},
      {"ioctl failure", {failAnswer(21)}, 0, 1, false, "Error: "},
  };
  for (const OutcomeCase& c : cases) {
    QorTest::FakeHostScope host;
    QorTest::LogCapture log;
    // A UNIT ATTENTION the request was sent again after is counted in its
    // record; with nothing in the run's record the host is asked nothing
    // more.
    QorTest::FreshDriveRecord fresh;
    host->script.assign(c.answers.begin(), c.answers.end());
    _OSL_PDEV dev = device();
    // The 0xEE fill shows that a failed request clears the caller's buffer: the expected content
    // is then eight zeros, not the old bytes.
    std::vector<uint8_t> data(8, 0xEE);
    uint8_t sense[32];
    const uint8_t cdb[10] = {0x25};
    // Starts at a value no case expects, so a count that was not written, even a zero, fails the
    // check.
    uint8_t unitAttentions = 0xFF;
    qor_status_t status = osl_scsi_send(&dev, cdb, 10, 1, data.data(), 8, sense, sizeof sense, 0, c.quiet, 1,
                                        nullptr, nullptr, nullptr, &unitAttentions);
    // A prefix test on the case name, so naming a row "unit attention..." changes what it expects.
    // The count is 1 even when the second attempt fails too, because it counts resends.
    EXPECT_EQ(unitAttentions, std::string(c.name).rfind("unit attention", 0) == 0 ? 1u : 0u) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(status, 0u) << c.name;
    } else {
      EXPECT_EQ(qortest::moduleCode(status), "5/" + std::to_string(c.code)) << c.name;
    }
    // Each queued answer must be used exactly once, which catches both a missing resend and an
    // extra one.
    EXPECT_EQ(host->calls.size(), c.answers.size()) << c.name;
    EXPECT_EQ(data, c.data_copied ? capacity : std::vector<uint8_t>(8, 0)) << c.name;
    // Guards the subtraction below, which would wrap around with fewer than three lines.
    ASSERT_GE(log.lines().size(), 3u) << c.name;
    const auto& lines = log.lines();
    // A trace ends with the status line, the sense line and a blank line, so the status is third
    // from the end, also after a resend or a failed IOCTL.
    const std::string& status_line = lines[lines.size() - 3].text;
    EXPECT_EQ(status_line.rfind(c.prefix, 0), 0u) << c.name << ": " << status_line;
    EXPECT_NE(status_line.find("SCSI Status"), std::string::npos) << c.name;
  }
}

// The status here is BUSY, not CHECK CONDITION, so the sense must be copied out whatever status
// caused the failure.
TEST(ScsiPassThrough, FailureKeepsTheSenseForTheCaller) {
  QorTest::FakeHostScope host;
  host->script.push_back(scsiAnswer(0x08, kFixedIllegalRequest));
  _OSL_PDEV dev = device();
  uint8_t sense[18] = {};
  const uint8_t tur[6] = {};
  EXPECT_EQ(qortest::moduleCode(osl_scsi_send(&dev, tur, 6, 0, nullptr, 0, sense, 18, 0, 0, 0)), "5/1");
  EXPECT_EQ(std::vector<uint8_t>(sense, sense + 18), kFixedIllegalRequest);
}

// Pins the exact text. The CDB line stays at Info (6) while the lines after it take the level of
// the outcome, Error (3), including the closing blank line. The sense dump stops after 18 bytes
// instead of showing the whole 64-byte area.
TEST(ScsiPassThrough, TraceOfAnInquiry) {
  QorTest::FakeHostScope host;
  QorTest::LogCapture log;
  host->script.push_back(scsiAnswer(2, kFixedIllegalRequest));
  _OSL_PDEV dev = device();
  uint8_t data[36];
  uint8_t sense[18];
  osl_scsi_send(&dev, kInquiry36, 6, 1, data, 36, sense, 18, 0, 0, 0);
  EXPECT_EQ(log.text(),
            "\n"
            "Info: CDB: 12 00 00 00 24 00 \n"
            "Error: [0:0:0] SCSI Status : 2\n"
            "Error: Sense Buffer: 70 00 05 00 00 00 00 0a 00 00 00 00 24 00 00 00 00 00 \n"
            "\n");
  ASSERT_EQ(log.lines().size(), 5u);
  EXPECT_EQ(log.lines()[1].priority, 6);
  EXPECT_EQ(log.lines()[2].priority, 3);
  EXPECT_EQ(log.lines()[4].priority, 3);
}

// Nothing was filled in by the host, so status 0 and zero sense bytes are logged. That 0 does not
// mean success, and the lines still carry the Error prefix.
TEST(ScsiPassThrough, IoctlFailureTrace) {
  QorTest::FakeHostScope host;
  QorTest::LogCapture log;
  host->script.push_back(failAnswer(5));
  _OSL_PDEV dev = device();
  osl_scsi_send(&dev, kInquiry36, 6, 1, nullptr, 0, nullptr, 0, 0, 0, 0);
  // The status and sense lines show what the request holds after the failed call.
  EXPECT_TRUE(log.contains("Info: CDB: 12 00 00 00 24 00 \nError: IOCTL Failure: (error: 5)\n"
                           "Error: [0:0:0] SCSI Status : 0\nError: Sense Buffer: 00 00 "));
}

// The sense area holds 64 bytes. An 18-byte buffer gets the first 18, and a 96-byte buffer gets 64
// followed by 32 zeros in place of its 0xEE fill. The call returns 0 because a valid response
// code, key 0 and a nonzero ASC are a real NO SENSE, unlike the empty or zero-filled sense among
// the outcomes above.
TEST(ScsiPassThrough, SenseCopyIntoShortAndLongBuffers) {
  std::vector<uint8_t> full(64);
  // Values run from 0x70 to 0xAF without repeating, so a shifted copy cannot match; byte 0 also
  // becomes a valid fixed format response code.
  for (unsigned i = 0; i < 64; ++i) full[i] = uint8_t(0x70 + i);
  full[2] = 0x00;  // NO SENSE
  for (unsigned size : {18u, 96u}) {
    QorTest::FakeHostScope host;
    host->script.push_back(scsiAnswer(2, full));
    _OSL_PDEV dev = device();
    std::vector<uint8_t> sense(size, 0xEE);
    const uint8_t tur[6] = {};
    EXPECT_EQ(osl_scsi_send(&dev, tur, 6, 0, nullptr, 0, sense.data(), uint16_t(size), 0, 0, 0), 0u);
    std::vector<uint8_t> expected(full.begin(), full.begin() + std::min(size, 64u));
    expected.resize(size, 0);
    EXPECT_EQ(sense, expected) << size;
  }
}

// The length comes back from the host, so the trace must clamp it: 255 is reported but 64 bytes
// are printed. Without the clamp the dump would run 191 bytes past the sense area.
TEST(ScsiPassThrough, OversizedSenseLengthIsBoundedInTheTrace) {
  QorTest::FakeHostScope host;
  QorTest::LogCapture log;
  host->script.push_back([](uint32_t, void* out, uint32_t, uint32_t*) {
    auto* h = static_cast<SCSI_PASS_THROUGH*>(out);
    h->ScsiStatus = 0;
    h->SenseInfoLength = 255;  // more than the 64-byte sense area
    // Offset 60 is the SenseInfoOffset the request carries.
    std::memset(static_cast<uint8_t*>(out) + 60, 0xAB, 64);
    return true;
  });
  _OSL_PDEV dev = device();
  const uint8_t tur[6] = {};
  osl_scsi_send(&dev, tur, 6, 0, nullptr, 0, nullptr, 0, 0, 0, 0);
  std::string sense_line;
  for (const auto& line : log.lines())
    if (line.text.find("Sense Buffer: ") != std::string::npos) sense_line = line.text;
  std::string expected = "Info: Sense Buffer: ";
  for (int i = 0; i < 64; ++i) expected += "ab ";
  EXPECT_EQ(sense_line, expected + "\n");
}

// The CDB field of the header holds 16 bytes, so a length of 17 is refused with 5/6 instead of
// being copied. An absent CDB gives 5/83, and 512 bytes without a buffer give 5/3.
TEST(ScsiPassThrough, MalformedRequestsAreRefusedBeforeSending) {
  QorTest::FakeHostScope host;
  _OSL_PDEV dev = device();
  uint8_t cdb[17] = {};
  EXPECT_EQ(qortest::moduleCode(osl_scsi_send(&dev, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, 0, 1)), "5/83");
  EXPECT_EQ(qortest::moduleCode(osl_scsi_send(&dev, cdb, 17, 0, nullptr, 0, nullptr, 0, 0, 0, 0)), "5/6");
  EXPECT_EQ(qortest::moduleCode(osl_scsi_send(&dev, cdb, 6, 1, nullptr, 512, nullptr, 0, 0, 0, 0)), "5/3");
  EXPECT_TRUE(host->calls.empty());
}

}  // namespace
