// SG_IO translation of the Linux host backend: request -> sg_io_hdr, and a
// completed header -> outcome, with the SG_IO call replaced.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <vector>

#include "osl/host/linux_sgio.h"

namespace osl_linux {
namespace {

// Checks both halves of the SG_IO path without a device: how a request becomes an sg_io_hdr, and
// how a completed header becomes an error code plus status, sense length and byte count. Two
// tables drive these translations one row at a time. The remaining tests run sg_execute with a
// lambda in place of the ioctl, which fills in the header as the kernel would and returns 0 or an
// errno. The static buffers only lend their addresses, since no real transfer takes place.
const uint8_t kInquiry[6] = {0x12, 0, 0, 0, 0x24, 0};
uint8_t g_data[512];
uint8_t g_sense[64];

// One request and the header fields it must produce. expected_len also decides the pointer check:
// when it is 0, dxferp must be null even if the row supplies a buffer.
struct HeaderCase {
  const char* name;
  SgDirection direction;
  void* data;
  uint32_t data_len;
  uint32_t timeout_s;
  int expected_direction;
  unsigned expected_len;
  unsigned expected_timeout_ms;
};

// A direction survives only with both a buffer and a nonzero length; lacking either, the request
// goes out as SG_DXFER_NONE with length 0. Timeouts turn from seconds into milliseconds: 10 gives
// 10000, and 0 gives 86400000, which is 24 hours. 5000000 s would be 5000000000 ms, more than 32
// bits hold, so it saturates at UINT_MAX instead of wrapping to a short timeout.
const HeaderCase kHeaderCases[] = {
    {"read", SgDirection::FromDevice, g_data, 36, 10, SG_DXFER_FROM_DEV, 36, 10000},
    {"write", SgDirection::ToDevice, g_data, 512, 60, SG_DXFER_TO_DEV, 512, 60000},
    {"no data", SgDirection::None, nullptr, 0, 10, SG_DXFER_NONE, 0, 10000},
    {"read of length 0", SgDirection::FromDevice, g_data, 0, 10, SG_DXFER_NONE, 0, 10000},
    {"write without buffer", SgDirection::ToDevice, nullptr, 512, 10, SG_DXFER_NONE, 0, 10000},
    {"timeout 0 is the default", SgDirection::None, nullptr, 0, 0, SG_DXFER_NONE, 0, 86400000},
    {"timeout beyond 32-bit ms", SgDirection::None, nullptr, 0, 5000000, SG_DXFER_NONE, 0, UINT_MAX},
};

TEST(LinuxSgio, RequestToHeader) {
  for (const HeaderCase& c : kHeaderCases) {
    SgRequest r;
    r.direction = c.direction;
    r.cdb = kInquiry;
    r.cdb_len = sizeof kInquiry;
    r.data = c.data;
    r.data_len = c.data_len;
    r.sense = g_sense;
    r.sense_len = 64;
    r.timeout_s = c.timeout_s;
    sg_io_hdr h = sg_build_header(r);
    EXPECT_EQ(h.interface_id, 'S') << c.name;
    EXPECT_EQ(h.dxfer_direction, c.expected_direction) << c.name;
    EXPECT_EQ(h.dxfer_len, c.expected_len) << c.name;
    EXPECT_EQ(h.dxferp, c.expected_len ? c.data : nullptr) << c.name;
    EXPECT_EQ(h.timeout, c.expected_timeout_ms) << c.name;
    EXPECT_EQ(h.cmd_len, 6) << c.name;
    EXPECT_EQ(h.cmdp, kInquiry) << c.name;
    EXPECT_EQ(h.mx_sb_len, 64) << c.name;
    EXPECT_EQ(h.sbp, g_sense) << c.name;
  }
}

// Fields of a completed header, then what must be read from them. The last two columns count only
// where expected_error is 0.
struct OutcomeCase {
  const char* name;
  uint8_t status;
  uint16_t host_status;
  uint16_t driver_status;
  uint8_t sb_len_wr;
  int resid;
  int expected_error;
  uint8_t expected_sense_len;
  uint32_t expected_transferred;
};

// Bytes transferred are the length minus the residual: 512 - 476 = 36, and a residual of 600 gives
// 0 rather than an underflow. SCSI status alone is never an error, so busy and check condition
// return 0. Driver status 0x08 accompanies sense and 0x10 passes too, while 0x06 and 0x04 fail. A
// host status error wins even when sense is present.
const OutcomeCase kOutcomeCases[] = {
    {"good", 0x00, 0, 0, 0, 0, 0, 0, 512},
    {"short transfer", 0x00, 0, 0, 0, 476, 0, 0, 36},
    {"residual beyond length", 0x00, 0, 0, 0, 600, 0, 0, 0},
    {"check condition with sense", 0x02, 0, 0x08, 18, 512, 0, 18, 0},
    {"sense length clamped to buffer", 0x02, 0, 0x08, 90, 0, 0, 32, 512},
    {"busy is a status, not a failure", 0x08, 0, 0, 0, 512, 0, 0, 0},
    {"driver suggestion bits only", 0x00, 0, 0x10, 0, 0, 0, 0, 512},
    {"host timeout", 0x00, 0x03, 0, 0, 0, ETIMEDOUT, 0, 0},
    {"driver timeout", 0x00, 0, 0x06, 0, 0, ETIMEDOUT, 0, 0},
    {"host no connect is no device", 0x00, 0x01, 0, 0, 0, ENODEV, 0, 0},
    {"host bus busy", 0x00, 0x02, 0, 0, 0, EBUSY, 0, 0},
    {"host soft error", 0x00, 0x0B, 0, 0, 0, EBUSY, 0, 0},
    {"host requeue", 0x00, 0x0D, 0, 0, 0, EBUSY, 0, 0},
    {"host aborted", 0x00, 0x05, 0, 0, 0, EIO, 0, 0},
    {"host error with sense", 0x02, 0x07, 0x08, 18, 0, EIO, 0, 0},
    {"driver error", 0x00, 0, 0x04, 0, 0, EIO, 0, 0},
};

TEST(LinuxSgio, HeaderToOutcome) {
  for (const OutcomeCase& c : kOutcomeCases) {
    sg_io_hdr h{};
    h.dxfer_len = 512;
    // Smaller than the 90 bytes one row reports as written, so the sense length must be cut to 32.
    h.mx_sb_len = 32;
    h.status = c.status;
    h.host_status = c.host_status;
    h.driver_status = c.driver_status;
    h.sb_len_wr = c.sb_len_wr;
    h.resid = c.resid;
    SgResult r;
    // No row uses 0xEE as its status, so a status that was never written shows up as a mismatch.
    r.scsi_status = 0xEE;
    EXPECT_EQ(sg_read_outcome(h, &r), c.expected_error) << c.name;
    if (c.expected_error != 0) continue;
    EXPECT_EQ(r.scsi_status, c.status) << c.name;
    EXPECT_EQ(r.sense_len, c.expected_sense_len) << c.name;
    EXPECT_EQ(r.transferred, c.expected_transferred) << c.name;
  }
}

TEST(LinuxSgio, ExecuteGoesThroughTheReplaceableCall) {
  SgRequest r;
  r.direction = SgDirection::FromDevice;
  r.cdb = kInquiry;
  r.cdb_len = 6;
  r.data = g_data;
  r.data_len = 36;
  r.sense = g_sense;
  r.sense_len = 32;
  int seen_fd = -1;
  // Completes as a check condition with 18 bytes of sense and nothing moved: a residual of 36 out
  // of 36 requested leaves 0 transferred.
  SgIoCall fake = [&](int fd, sg_io_hdr* h) {
    seen_fd = fd;
    h->status = 0x02;
    h->driver_status = 0x08;
    h->sb_len_wr = 18;
    h->resid = 36;
    return 0;
  };
  SgResult result;
  ASSERT_EQ(sg_execute(fake, 7, r, &result), 0);
  EXPECT_EQ(seen_fd, 7);
  EXPECT_EQ(result.scsi_status, 0x02);
  EXPECT_EQ(result.sense_len, 18);
  EXPECT_EQ(result.transferred, 0u);

  // The ioctl's own failure is handed back as it is.
  SgIoCall failing = [](int, sg_io_hdr*) { return EACCES; };
  EXPECT_EQ(sg_execute(failing, 7, r, &result), EACCES);
  // A request without a CDB (or a CDB longer than 16) never reaches the call.
  bool called = false;
  SgIoCall spy = [&](int, sg_io_hdr*) { called = true; return 0; };
  r.cdb_len = 0;
  EXPECT_EQ(sg_execute(spy, 7, r, &result), EINVAL);
  r.cdb_len = 17;
  EXPECT_EQ(sg_execute(spy, 7, r, &result), EINVAL);
  // The flag is shared by the empty and the 17-byte CDB, so one check covers both rejections.
  EXPECT_FALSE(called);
}

// A signal or a retryable host status sends the request again, a bounded
// number of times; the retry sees a fresh header, not the failed one's.
TEST(LinuxSgio, InterruptedOrTurnedBackRequestsAreSentAgain) {
  SgRequest r;
  r.cdb = kInquiry;
  r.cdb_len = 6;
  struct Case {
    const char* name;
    std::vector<int> script;  // per call: errno of the ioctl, or -host status
    int expected_error;
    size_t expected_calls;
  };
  // The limit is four calls in all, the first included. In the EINTR row that gives up, a fifth
  // call would succeed, so a looser limit would change both the error and the count.
  const Case cases[] = {
      {"interrupted once", {EINTR, 0}, 0, 2},
      {"bus busy then good", {-0x02, -0x0D, 0}, 0, 3},
      {"busy for ever gives up", {-0x02, -0x02, -0x02, -0x02, -0x02, 0}, EBUSY, 4},
      {"interrupted for ever gives up", {EINTR, EINTR, EINTR, EINTR, 0}, EINTR, 4},
      {"no device is not retried", {-0x01, 0}, ENODEV, 1},
      {"other ioctl errors are not retried", {EACCES, 0}, EACCES, 1},
  };
  for (const Case& c : cases) {
    size_t calls = 0;
    SgIoCall scripted = [&](int, sg_io_hdr* h) {
      // An earlier step may have stored a host status in its header; finding 0 here on every call
      // shows that it did not carry over.
      EXPECT_EQ(h->host_status, 0) << c.name;
      // Calls beyond the end repeat the last step, so an unexpected extra retry fails the count
      // below instead of reading out of bounds.
      int step = c.script[std::min(calls, c.script.size() - 1)];
      ++calls;
      if (step > 0) return step;
      // Step -0x02 becomes host status 0x02 on an ioctl that itself succeeded; step 0 leaves a
      // good completion.
      h->host_status = uint16_t(-step);
      return 0;
    };
    SgResult result;
    EXPECT_EQ(sg_execute(scripted, 3, r, &result), c.expected_error) << c.name;
    EXPECT_EQ(calls, c.expected_calls) << c.name;
  }
}

}  // namespace
}  // namespace osl_linux
