// QorSataDev's vendor logs behind SCT against simulated SATA drives: the
// command sequence log's length and data (chunking, the retries of a failed
// exchange and the recovery after them, the length checks, abort) and the
// FIR dump with its probe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "qordex_settings.h"
#include "sim/sim_types.h"
#include "testutil/ata_log_commands.h"
#include "testutil/fake_sleeper.h"
#include "testutil/log_capture.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using QordexSim::SimFault;
using QorTest::ataLogCommands;
using qortest::libCode;
using Commands = std::vector<std::string>;

namespace {

class SataDev : public QorSataDev {
 public:
  using QorSataDev::QorSataDev;
  void setMaxTransfer(uint32_t bytes) { maxTransferLength = bytes; }
};

struct Drive : QorTest::FakeSleeper, QorTest::OpenSataDrive<SataDev> {
  using OpenSataDrive::OpenSataDrive;
  Commands sent() { return ataLogCommands(drives.commands(0)); }
  // The command sectors written to log E0h, as (action, function, start, count).
  std::vector<std::vector<uint32_t>> sectors() {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& r : drives.commands(0))
      if (r.ataCommand() == 0x3F || r.ataCommand() == 0x57) {
        auto le = [&](unsigned at, unsigned n) {
          uint32_t v = 0;
          for (unsigned i = n; i-- > 0;) v = v << 8 | r.dataOut.at(at + i);
          return v;
        };
        out.push_back({le(0, 2), le(2, 2), le(4, 4), le(8, 4)});
      }
    return out;
  }
};

const SimFault kAtaAbort = SimFault::ataErr(0x51, 0x04);

// Log commands of one exchange: the sector written, log E1h read.
Commands exchange(const char* read) { return {"3F", read}; }

}  // namespace

TEST(SataDevVendorLog, CslLengthAndHeader) {
  Drive sata(R"("csl_blocks": 600)");
  QorLogBuffer header(16, QOR_LITTLE_ENDIAN, 0, 0, "");
  uint32_t blocks = 0;
  ASSERT_EQ(sata.dev->readCslHeader(QOR_VENDOR_LOG_CSL, header, blocks), 0u);
  EXPECT_EQ(blocks, 600u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.getBuffer()), 4), "CSL ");
  EXPECT_EQ(header[8] | header[9] << 8, 600);
  EXPECT_EQ(header.getName(), "Command Sequence Log Header");
  EXPECT_EQ(header.getPageId(), 0xE1);
  EXPECT_EQ(sata.sent(), exchange("2F E1:0000 x1 f0"));
  EXPECT_EQ(sata.sectors(), (std::vector<std::vector<uint32_t>>{{0xC210, 1, 0, 0}}));

  struct Case {
    const char* drive;
    uint32_t callerBlocks;
    int code;
    uint32_t blocksAfter;
  };
  const Case cases[] = {
      {R"("csl_blocks": 12)", 0, 180, 12},
      {R"("csl_blocks": 0)", 16, 180, 0},
      {R"("csl_blocks": 600)", 0, 83, 0},  // a mode other than the log's (below)
  };
  for (const Case& c : cases) {
    Drive other(c.drive);
    uint32_t size = c.callerBlocks;
    _QorVendorLogMode mode = c.code == 83 ? QOR_VENDOR_LOG_FIR : QOR_VENDOR_LOG_CSL;
    EXPECT_EQ(libCode(other.dev->readCslHeader(mode, header, size)), c.code) << c.drive;
    EXPECT_EQ(size, c.blocksAfter) << c.drive;
  }

  // An answer without the tag is no length: the caller's value stands.
  Drive untagged(R"("csl_blocks": 600)");
  untagged.sim().ataState().cslTag = "XYZ ";
  uint32_t size = 0;
  EXPECT_EQ(libCode(untagged.dev->readCslHeader(QOR_VENDOR_LOG_CSL, header, size)), 180);
  size = 16;
  EXPECT_EQ(untagged.dev->readCslHeader(QOR_VENDOR_LOG_CSL, header, size), 0u);
  EXPECT_EQ(size, 16u);

  // A header buffer too small for the 16 bytes.
  QorLogBuffer small(8, QOR_LITTLE_ENDIAN, 0, 0, "");
  EXPECT_NE(sata.dev->readCslHeader(QOR_VENDOR_LOG_CSL, small, blocks), 0u);
}

TEST(SataDevVendorLog, CslRetriesAndRecovery) {
  // Nine failed sector writes, then success on the tenth attempt.
  Drive nine(R"("csl_blocks": 64)");
  nine.sim().injectFault(kAtaAbort.onAtaCommand(0x3F).count(9));
  QorLogBuffer header(16, QOR_LITTLE_ENDIAN, 0, 0, "");
  uint32_t blocks = 0;
  EXPECT_EQ(nine.dev->readCslHeader(QOR_VENDOR_LOG_CSL, header, blocks), 0u);
  EXPECT_EQ(blocks, 64u);
  EXPECT_EQ(nine.sectors().size(), 10u);

  // Ten failed reads (each aborted, also when asked once more) end the
  // attempts; after the stop/start recovery the SCT status names the action
  // as done, so the read's failure stands.
  Drive ten(R"("csl_blocks": 64)");
  ten.sim().injectFault(kAtaAbort.onAtaCommand(0x2F).count(20));
  EXPECT_EQ(libCode(ten.dev->readCslHeader(QOR_VENDOR_LOG_CSL, header, blocks)), 100);
  Commands expected;
  for (int i = 0; i < 10; ++i) expected.insert(expected.end(), {"3F", "2F E1:0000 x1 f0", "2F E1:0000 x1 f0"});
  expected.insert(expected.end(), {"E0", "E1", "2F E0:0000 x1 f0"});
  EXPECT_EQ(ten.sent(), expected);
  EXPECT_EQ(ten.waits(), (std::vector<unsigned>{1000, 1000}));

  // A drive without the log: the SCT status names the action unknown.
  Drive none;
  EXPECT_EQ(libCode(none.dev->readCslHeader(QOR_VENDOR_LOG_CSL, header, blocks)), 83);
  EXPECT_EQ(none.sectors().size(), 10u) << "a failed write is retried too";
}

TEST(SataDevVendorLog, CslDataInChunks) {
  Drive sata(R"("csl_blocks": 600)");  // 256 pages a command
  QorTest::LogCapture log;
  QorLogBuffer data(600 * 512, QOR_LITTLE_ENDIAN, 0, 0, "");
  ASSERT_EQ(sata.dev->readCslData(QOR_VENDOR_LOG_CSL, data, 600), 0u);
  EXPECT_EQ(sata.sectors(), (std::vector<std::vector<uint32_t>>{
                                {0xC210, 2, 0, 256}, {0xC210, 2, 256, 256}, {0xC210, 2, 512, 88}}));
  Commands expected = exchange("2F E1:0000 x256 f0");
  for (const char* read : {"2F E1:0000 x256 f0", "2F E1:0000 x88 f0"})
    expected.insert(expected.end(), {"3F", read});
  EXPECT_EQ(sata.sent(), expected);
  // Each block of the drive's log opens with its number.
  for (unsigned block : {0u, 255u, 256u, 512u, 599u})
    EXPECT_EQ(data[block * 512] | data[block * 512 + 1] << 8, int(block)) << block;
  EXPECT_EQ(data.getName(), "Command Sequence Log Data");
  EXPECT_TRUE(log.contains("Info: Reading 131072 bytes from offset 256 out of total size(in bytes) 307200\n"))
      << log.text();

  // 16 blocks on a drive of 255 pages a transfer (248 after rounding): one
  // chunk.
  Drive other(R"("model": "OTHER-DISK", "csl_blocks": 16)");
  QorLogBuffer small(16 * 512, QOR_LITTLE_ENDIAN, 0, 0, "");
  ASSERT_EQ(other.dev->readCslData(QOR_VENDOR_LOG_CSL, small, 16), 0u);
  EXPECT_EQ(other.sectors(), (std::vector<std::vector<uint32_t>>{{0xC210, 2, 0, 16}}));

  struct Case {
    uint32_t maxTransfer;
    uint32_t blocks;
    _QorVendorLogMode mode;
    int code;
  };
  const Case refused[] = {
      {7 * 512, 16, QOR_VENDOR_LOG_CSL, 180},     // fewer than 8 pages a transfer
      {131072, 12, QOR_VENDOR_LOG_CSL, 180},      // not whole 4 KiB
      {131072, 0, QOR_VENDOR_LOG_FIR, 180},       // the length is checked before the mode
      {131072, 16, QOR_VENDOR_LOG_FIR, 83},
      {131072, 0x800000, QOR_VENDOR_LOG_CSL, 7},  // more than the buffer holds
  };
  for (const Case& c : refused) {
    Drive drive(R"("csl_blocks": 600)");
    drive.dev->setMaxTransfer(c.maxTransfer);
    EXPECT_EQ(libCode(drive.dev->readCslData(c.mode, small, c.blocks)), c.code) << c.blocks;
    EXPECT_TRUE(drive.sent().empty()) << c.blocks;
  }
}

TEST(SataDevVendorLog, AbortAndMissingSct) {
  Drive sata(R"("csl_blocks": 600)");
  sata.dev->abortCmd();
  QorLogBuffer header(16, QOR_LITTLE_ENDIAN, 0, 0, "");
  QorLogBuffer data(600 * 512, QOR_LITTLE_ENDIAN, 0, 0, "");
  uint32_t blocks = 0;
  EXPECT_EQ(libCode(sata.dev->readCslHeader(QOR_VENDOR_LOG_CSL, header, blocks)), 130);
  EXPECT_EQ(libCode(sata.dev->readCslData(QOR_VENDOR_LOG_CSL, data, 600)), 130);
  QorBuffer fir(4, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(libCode(sata.dev->readFirLog(1, 2, 3, 0, fir)), 130) << "an aborted FIR read is not a success";
  EXPECT_EQ(fir.getLength(), 4u);
  EXPECT_TRUE(sata.sent().empty());

  // Abort between chunks: no further chunk.
  Drive midway(R"("csl_blocks": 600)");
  midway.sim().ataState().onLogRead = [&](uint8_t address) {
    if (address == 0xE1) midway.dev->abortCmd();
  };
  EXPECT_EQ(libCode(midway.dev->readCslData(QOR_VENDOR_LOG_CSL, data, 600)), 130);
  EXPECT_EQ(midway.sectors().size(), 1u);

  Drive noSct(R"("csl_blocks": 600, "fir_dump": true, "identify_words": {"206": "0"})");
  bool supported = true;
  EXPECT_EQ(libCode(noSct.dev->readCslHeader(QOR_VENDOR_LOG_CSL, header, blocks)), 83);
  EXPECT_EQ(libCode(noSct.dev->readCslData(QOR_VENDOR_LOG_CSL, data, 600)), 83);
  EXPECT_EQ(libCode(noSct.dev->isFirDumpCommandSupported(supported)), 83);
  EXPECT_FALSE(supported);
  EXPECT_EQ(libCode(noSct.dev->readFirLog(1, 2, 3, 0, fir)), 83);
  EXPECT_TRUE(noSct.sent().empty());
}

TEST(SataDevVendorLog, FirDumpAndProbe) {
  Drive sata(R"("fir_dump": true)");
  bool supported = false;
  ASSERT_EQ(sata.dev->isFirDumpCommandSupported(supported), 0u);
  EXPECT_TRUE(supported);
  sata.drives.drive(0).clearCommands();

  QorBuffer dump(1, QOR_LITTLE_ENDIAN);
  ASSERT_EQ(sata.dev->readFirLog(0x123456, 3, 0x0102, 5, dump), 0u);
  EXPECT_EQ(dump.getLength(), 0x9800u);
  EXPECT_EQ(dump[0], 0x12);
  EXPECT_EQ(dump[2], 0x56);
  EXPECT_EQ(sata.sent(), (Commands{"3F", "2F E1:0000 x1 f0", "2F E1:0000 x76 f0"}));
  const auto& requests = sata.sim().ataState().firRequests;
  ASSERT_EQ(requests.size(), 2u) << "the probe asks for location 0, with the keyword";
  EXPECT_EQ(requests[0].cylinder, 0u);
  EXPECT_EQ(requests[1].cylinder, 0x123456u);
  EXPECT_EQ(requests[1].head, 3);
  EXPECT_EQ(requests[1].sector, 0x0102);
  EXPECT_EQ(requests[1].offset, 5);
  const QordexSim::Bytes& sector = sata.drives.commands(0).front().dataOut;
  EXPECT_EQ(uint32_t(sector[4] << 24 | sector[5] << 16 | sector[6] << 8 | sector[7]), QORDEX_FIR_KEYWORD);

  // The DMA forms where IDENTIFY offers them, the SCT status read between.
  Drive dma(R"("fir_dump": true, "identify_words": {"76": "0x810E", "119": "0x4048"})");
  ASSERT_EQ(dma.dev->readFirLog(1, 0, 1, 0, dump), 0u);
  EXPECT_EQ(dma.sent(), (Commands{"57", "47 E0:0000 x1 f0", "47 E1:0000 x76 f0"}));

  // Without the action: behind a translator ABORTED COMMAND says so; a
  // native drive's plain abort is the write's own failure.
  Drive bridged(R"("attach": "sas")");
  EXPECT_EQ(libCode(bridged.dev->isFirDumpCommandSupported(supported)), 83);
  EXPECT_FALSE(supported);
  Drive native;
  EXPECT_EQ(libCode(native.dev->isFirDumpCommandSupported(supported)), 101);
  EXPECT_FALSE(supported);
  EXPECT_EQ(libCode(native.dev->readFirLog(1, 2, 3, 0, dump)), 101);
}
