// QorScsiDev's command sequence log against simulated SAS drives: the
// header and its size checks, and the data read in chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/log_capture.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using qortest::libCode;

namespace {

constexpr uint8_t kReadBuffer16 = 0x9B;

Bytes bytesOf(const QorBuffer& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }

// Builds the drive's JSON from raw-string pieces, so the commas and quotes inside them must still
// join into valid JSON when a field is added.
std::string drive(uint32_t cslLength, uint32_t maxTransfer) {
  return QorTest::sasDriveJson(R"("csl_length": )" + std::to_string(cslLength) + R"(, "max_transfer": )" +
                               std::to_string(maxTransfer) + R"(, "physical_pages": 300)");
}

// The READ BUFFER(16) commands of the drive as (buffer id, offset, length).
std::vector<std::vector<uint64_t>> reads(QorTest::VirtualDrives& drives) {
  // Offset and length are big-endian in the CDB: bytes 2 to 9 hold the offset, 10 to 13 the length
  // and 14 the buffer id. Length bytes 00 02 00 00, for example, fold to 0x20000, which is 131072.
  std::vector<std::vector<uint64_t>> out;
  for (const auto& c : drives.commands(0)) {
    if (c.opcode() != kReadBuffer16) continue;
    uint64_t offset = 0, length = 0;
    for (unsigned i = 2; i < 10; ++i) offset = offset << 8 | c.cdb[i];
    for (unsigned i = 10; i < 14; ++i) length = length << 8 | c.cdb[i];
    out.push_back({c.cdb[14], offset, length});
  }
  return out;
}

TEST(ScsiDevCsl, Header) {
  QorTest::VirtualDrives drives(drive(1048576, 131072));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  // The big-endian order and empty name differ from what is expected below, so those checks pass
  // only if the call sets them.
  QorLogBuffer header(16, QOR_BIG_ENDIAN, 0, 0, "");
  uint32_t size = 0;
  ASSERT_EQ(dev.readCslHeader(QOR_VENDOR_LOG_CSL, header, size), 0u);
  EXPECT_EQ(size, 1048576u);
  // After the CSLH text, bytes 8 to 11 hold the log size in little-endian order: 00 00 10 00 reads
  // as 0x00100000, the 1048576 expected in size.
  EXPECT_EQ(bytesOf(header), QorTest::joinBytes({QorTest::textBytes("CSLH"), {1, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(header.getName(), "Command Sequence Log Header");
  EXPECT_EQ(header.getPageId(), 1);
  EXPECT_EQ(header.getSubPageId(), 0);
  EXPECT_EQ(header.getEndianess(), QOR_LITTLE_ENDIAN);
  EXPECT_EQ(reads(drives), (std::vector<std::vector<uint64_t>>{{0x10, 0, 16}}));
  EXPECT_EQ(libCode(dev.readCslHeader(QOR_VENDOR_LOG_FIR, header, size)), 83);
}

TEST(ScsiDevCsl, HeaderSizesThatAreNoLog) {
  struct Case {
    uint32_t logLength;
    int code;
  };
  // 4097 and 6000 are not multiples of 4096 and give 180. Length 0 makes the drive refuse the read
  // itself, hence the different code 83.
  for (Case c : {Case{4097, 180}, Case{6000, 180}, Case{0, 83}}) {
    QorTest::VirtualDrives drives(drive(c.logLength, 131072));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    QorLogBuffer header(16, QOR_BIG_ENDIAN, 0, 0, "untouched");
    uint32_t size = 12345;
    EXPECT_EQ(libCode(dev.readCslHeader(QOR_VENDOR_LOG_CSL, header, size)), c.code) << c.logLength;
    // The size is written before it is judged; a drive without the log
    // (READ BUFFER refused) writes none.
    EXPECT_EQ(size, c.code == 180 ? c.logLength : 12345u);
    EXPECT_EQ(header.getName(), "untouched");
  }
}

TEST(ScsiDevCsl, DataInChunks) {
  struct Case {
    uint32_t maxTransfer, logLength;
    std::vector<uint64_t> offsets, lengths;
  };
  // A chunk is the transfer limit rounded down to a multiple of 4096 and capped at 262144. A limit
  // of 65535 gives 15 * 4096 = 61440, so 131072 bytes take two such chunks and a last one of 8192.
  // In the first row the cap applies, not the limit; in the last, a limit of exactly 4096 is still
  // enough.
  const Case kCases[] = {
      {1048576, 1048576, {0, 262144, 524288, 786432}, {262144, 262144, 262144, 262144}},
      {65535, 131072, {0, 61440, 122880}, {61440, 61440, 8192}},
      {4096, 8192, {0, 4096}, {4096, 4096}},
  };
  for (const Case& c : kCases) {
    QorTest::VirtualDrives drives(drive(c.logLength, c.maxTransfer));
    QorScsiDev dev("PHYSICALDRIVE0", false);
    // Must exist before readCslData runs, or the progress lines are missed.
    QorTest::LogCapture capture;
    QorLogBuffer data(c.logLength, QOR_BIG_ENDIAN, 0, 0, "");
    ASSERT_EQ(dev.readCslData(QOR_VENDOR_LOG_CSL, data, c.logLength), 0u) << c.maxTransfer;
    EXPECT_EQ(bytesOf(data), QordexSim::simSas(drives.drive(0)).commandSequenceLog());
    EXPECT_EQ(data.getName(), "Command Sequence Log Data");
    EXPECT_EQ(data.getEndianess(), QOR_LITTLE_ENDIAN);
    std::vector<QorTest::LogCapture::Line> progress;
    for (const auto& line : capture.lines())
      if (line.text.starts_with("Info: Reading")) progress.push_back(line);
    std::vector<std::vector<uint64_t>> expected;
    // Fatal on purpose, because the loop below indexes progress by the expected chunk count.
    ASSERT_EQ(progress.size(), c.offsets.size());
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      expected.push_back({0x11, c.offsets[i], c.lengths[i]});
      EXPECT_EQ(progress[i].priority, 6);
      EXPECT_EQ(progress[i].text, "Info: Reading " + std::to_string(c.lengths[i]) + " bytes from offset " +
                                             std::to_string(c.offsets[i]) + " out of total size(in bytes) " +
                                             std::to_string(c.logLength) + "\n");
    }
    // Exact equality also shows that the data read does not fetch the header from buffer 0x10
    // again; the size comes from the caller.
    EXPECT_EQ(reads(drives), expected);
  }
}

TEST(ScsiDevCsl, DataRefusals) {
  QorTest::VirtualDrives drives(drive(8192, 4095));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  QorLogBuffer data(8192, QOR_BIG_ENDIAN, 0, 0, "");
  EXPECT_EQ(libCode(dev.readCslData(QOR_VENDOR_LOG_FIR, data, 0)), 180);  // the size check wins
  EXPECT_EQ(libCode(dev.readCslData(QOR_VENDOR_LOG_FIR, data, 8192)), 83);
  EXPECT_EQ(libCode(dev.readCslData(QOR_VENDOR_LOG_CSL, data, 4097)), 180);
  // The same size passed the size check two calls earlier, so only the 4095-byte limit can cause
  // this 180.
  EXPECT_EQ(libCode(dev.readCslData(QOR_VENDOR_LOG_CSL, data, 8192)), 180);  // adapter limit below 4 KiB
  // Each refusal comes before a READ BUFFER(16) is sent.
  EXPECT_TRUE(reads(drives).empty());
}

// A buffer too short for the log keeps the chunks that fit and stops.
TEST(ScsiDevCsl, DataIntoAShortBuffer) {
  QorTest::VirtualDrives drives(drive(16384, 8192));
  QorScsiDev dev("PHYSICALDRIVE0", false);
  // 12288 holds the first 8192-byte chunk and only half of the second.
  QorLogBuffer data(12288, QOR_BIG_ENDIAN, 0, 0, "");
  EXPECT_EQ(libCode(dev.readCslData(QOR_VENDOR_LOG_CSL, data, 16384)), 7);
  const Bytes& log = QordexSim::simSas(drives.drive(0)).commandSequenceLog();
  EXPECT_EQ(bytesOf(data), QorTest::joinBytes({Bytes(log.begin(), log.begin() + 8192), Bytes(4096, 0)}));
  // The second chunk would end at 16384, past the buffer, and is refused before its command goes
  // out, so the last 4096 bytes stay zero.
  EXPECT_EQ(reads(drives), (std::vector<std::vector<uint64_t>>{{0x11, 0, 8192}}));
}

}  // namespace
