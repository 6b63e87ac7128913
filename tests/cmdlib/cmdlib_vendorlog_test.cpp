// The vendor logs: the Command Sequence Log's two reads, and the FIR dump's
// choice of targets and its measurement windows, on scripted drives whose
// internal log says where the trouble was.
#include "cmdlib/cmdlib_vendorlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;
using CHS = QorDexFirDumpLog::_ErrorCHSData;

namespace {

struct Measured {
  uint32_t cylinder, head, sector;
  int32_t offset;
};

// A drive with a FIR dump: its internal log holds a FIR record at byte 1024
// (when firTarget is set), its split log the items the test adds, and every
// measurement answers dataWords 12-byte words.
class FirDev : public qortest::ScriptedDev {
 public:
  bool supported = true;
  std::optional<CHS> firTarget;
  std::vector<_QorDataItem> events;
  uint16_t dataWords = 2;
  uint8_t byte14 = 1;
  std::vector<Measured> measured;
  uint32_t cslLength = 6;
  unsigned firAt = 1024;  // where the FIR record starts in the 4096-byte log

  FirDev() { deviceType = OSL_DEV_ATA; }

  // Zones 0 (from cylinder 0) and 1 (from 100000) of heads 0-3, spt sectors.
  void zoneTable(uint32_t spt) {
    events.emplace_back("Zone Table Log", "");
    for (unsigned zone = 0; zone < 2; ++zone) {
      events.emplace_back("Zone [" + std::to_string(zone) + "] : ", "");
      for (unsigned head = 0; head < 4; ++head) {
        events.emplace_back("Head [" + std::to_string(head) + "] : Cylinder", uint32_t(zone * 100000));
        events.emplace_back("Head [" + std::to_string(head) + "] : Sector per Track", spt);
      }
    }
  }
  void senseEntry(unsigned i, uint32_t time, uint8_t asc, CHS at) {
    auto name = [&](const char* field) { return "Sense Log [" + std::to_string(i) + "] : " + field; };
    events.emplace_back(name("Time of occurrence (accumulated time) [sec.]"), time);
    events.emplace_back(name("ASC(Additional Sense Code)"), asc);
    events.emplace_back(name("Head Number"), at.head);
    events.emplace_back(name("Cylinder Number"), at.cylinder);
    events.emplace_back(name("Sector Number"), at.sector);
    for (int pad = 5; pad < 13; ++pad) events.emplace_back(name("Other"), 0);
  }
  void blockEvents(const std::vector<CHS>& positions) {
    events.emplace_back("Blocks Event Log", "");
    for (int i = 1; i < 23; ++i) events.emplace_back("Header item", 0);
    for (size_t i = 0; i < positions.size(); ++i) {
      const CHS& p = positions[i];
      std::string prefix = "Log [" + std::to_string(i) + "] ";
      events.emplace_back(prefix + "Total Power on time sec - First", uint32_t(100 + i));
      events.emplace_back(prefix + "Error CHS(CCCCCCHHSSSSSSSSh)",
                          uint64_t(p.cylinder) << 40 | uint64_t(p.head) << 32 | p.sector);
      for (int pad = 2; pad < 5; ++pad) events.emplace_back(prefix + "Other", 0);
    }
  }

  qor_status_t isFirDumpCommandSupported(bool& answer) override {
    answer = supported;
    return 0;
  }
  qor_status_t readInternalLog(_QorInternalLogMode, QorLogBuffer& buffer, uint32_t, uint32_t, bool,
                               _QorLogParseTestType) override {
    buffer.resize(4096);
    if (firTarget) {
      uint8_t* record = buffer.getBuffer() + firAt;
      std::memcpy(record, "FIRL", 4);
      if (firAt + 540 > 4096) return 0;  // the record is cut off by the log's end
      record[520] = uint8_t(firTarget->cylinder >> 24), record[521] = uint8_t(firTarget->cylinder >> 16);
      record[522] = uint8_t(firTarget->cylinder >> 8), record[523] = uint8_t(firTarget->cylinder);
      record[524] = uint8_t(firTarget->head);
      record[526] = uint8_t(firTarget->sector >> 8), record[527] = uint8_t(firTarget->sector);
      record[536] = 1;
    }
    return 0;
  }
  qor_status_t parseInternalLog(QorLogBuffer&, uint32_t, QorDevGenData<_QorInternalLogDataTuple>& out, bool,
                                _QorLogParseTestType type) override {
    calls.push_back("parseInternalLog " + std::to_string(type));
    out.items.push_back({"Event log file", events});
    return 0;
  }
  qor_status_t readFirLog(uint32_t c, uint32_t h, uint32_t s, int32_t offset, QorBuffer& answer) override {
    measured.push_back({c, h, s, offset});
    answer[10] = uint8_t(dataWords), answer[11] = uint8_t(dataWords >> 8);
    answer[14] = byte14;
    for (unsigned i = 16; i < answer.getLength(); ++i) answer[i] = uint8_t(i);
    return 0;
  }
  qor_status_t readCslHeader(_QorVendorLogMode, QorLogBuffer&, uint32_t& length) override {
    length = cslLength;
    return 0;
  }
  qor_status_t readCslData(_QorVendorLogMode, QorLogBuffer&, uint32_t) override { return 0; }
};

class VendorLogs : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
  qortest::OnScriptedDev<QorDexFirDumpLog> fir{"0", QOR_VENDOR_LOG_FIR, "", 0};
  FirDev& dev = fir.useDevice<FirDev>();
};

std::vector<uint32_t> sectorsOfFirstOffset(const std::vector<Measured>& measured) {
  std::vector<uint32_t> sectors;
  for (const Measured& m : measured)
    if (m.cylinder == measured.front().cylinder && m.offset == measured.front().offset) sectors.push_back(m.sector);
  return sectors;
}

}  // namespace

TEST_F(VendorLogs, SasDriveHasNoFirDump) {
  QorDexFirDumpLog sas("0", QOR_VENDOR_LOG_FIR, "", 0);
  EXPECT_EQ(libCode(sas.execute()), 83);
  EXPECT_EQ(sas.bufCount(), 0u);
  EXPECT_EQ(qortest::thrownLibCode([] { QorDexCslLog("0", _QorVendorLogMode(3), "", 0); }), 35);
  EXPECT_NE(QorDexGenCmd::getLastError().find("(mode)"), std::string::npos);
}

TEST_F(VendorLogs, TargetNearCylinderZero) {
  dev.firTarget = CHS{5, 2, 1};
  dev.zoneTable(400);
  ASSERT_EQ(fir.execute(), 0u);
  EXPECT_EQ(dev.calls, std::vector<std::string>{"parseInternalLog 3"});
  ASSERT_EQ(dev.measured.size(), 21u * 10 * 5);
  EXPECT_EQ(dev.measured.front().cylinder, 20u);
  EXPECT_EQ(dev.measured.back().cylinder, 0u);
  EXPECT_EQ(dev.measured.front().offset, 0x80);
  EXPECT_EQ(dev.measured.back().offset, 0xFF9A);
  EXPECT_EQ(sectorsOfFirstOffset(dev.measured), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(fir.bufCount(), 1u + 1050);
  EXPECT_EQ((*fir.bufBegin())->getName(), "MFM Header");
}

TEST_F(VendorLogs, SectorWindowsWrapOrRestart) {
  struct Case {
    uint32_t sector;
    std::vector<uint32_t> sectors;
  };
  const Case cases[] = {
      {398, {395, 396, 397, 398, 399, 0, 1}},  // wraps once at the track's end
      {503, {0, 1, 2, 3, 4, 5, 6}},            // starts beyond the track: sectors 0 to 6
  };
  for (const Case& c : cases) {
    qortest::OnScriptedDev<QorDexFirDumpLog> one("0", QOR_VENDOR_LOG_FIR, "", 0);
    FirDev& d = one.useDevice<FirDev>();
    d.firTarget = CHS{1000, 0, c.sector};
    d.zoneTable(400);
    ASSERT_EQ(one.execute(), 0u);
    EXPECT_EQ(sectorsOfFirstOffset(d.measured), c.sectors) << c.sector;
    EXPECT_EQ(d.measured.front().cylinder, 1010u);
    EXPECT_EQ(d.measured.back().cylinder, 990u);
  }
}

TEST_F(VendorLogs, SamePositionInFirAreaAndSenseLogIsOneTarget) {
  dev.firTarget = CHS{3000, 1, 50};
  dev.zoneTable(400);
  dev.events.emplace_back("Sense Log", "");
  dev.senseEntry(0, 10, 0x11, CHS{4000, 2, 60});
  dev.senseEntry(1, 20, 0x11, CHS{3000, 1, 50});  // the newest medium error
  dev.senseEntry(2, 30, 0x04, CHS{5000, 3, 70});  // not a medium error
  ASSERT_EQ(fir.execute(), 0u);
  EXPECT_EQ(fir.targets(), (std::vector<CHS>{{3000, 1, 50}}));
}

TEST_F(VendorLogs, BlockEventsOnTakenHeadsAreSetAside) {
  dev.firTarget = CHS{3000, 0, 50};
  dev.zoneTable(400);
  dev.blockEvents({{100, 0, 5}, {200, 0, 6}, {300, 1, 7}, {400, 2, 8}});
  ASSERT_EQ(fir.execute(), 0u);
  EXPECT_EQ(fir.targets(), (std::vector<CHS>{{3000, 0, 50}, {300, 1, 7}, {400, 2, 8}}));
}

TEST_F(VendorLogs, SetAsidePositionsFillUpGreatestCylinderFirst) {
  dev.zoneTable(400);
  dev.blockEvents({{100, 0, 5}, {300, 0, 6}, {200, 0, 7}});
  ASSERT_EQ(fir.execute(), 0u);
  EXPECT_EQ(fir.targets(), (std::vector<CHS>{{100, 0, 5}, {300, 0, 6}, {200, 0, 7}}));
}

TEST_F(VendorLogs, MeasurementRecordsAndNames) {
  dev.firTarget = CHS{0x1A2B, 3, 0x10};
  dev.zoneTable(400);
  dev.dataWords = 50;  // 600 bytes announced; the answer holds 496
  ASSERT_EQ(fir.execute(), 0u);
  const std::string name = "Target CHS [0X1A2B:0X3:0X10] - Measurement CHS [0X1A2B:0X3:0X10:0XFFE6]";
  const QorLogBuffer* found = nullptr;
  for (auto b = fir.bufBegin(); b != fir.bufEnd(); ++b)
    if ((*b)->getName() == name) found = *b;
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->getLength(), 18u + 496);
  const uint8_t* r = found->getBuffer();
  // Measurement number, big-endian: ten cylinders of 70 measurements before
  // this one, six offsets of 7, and the fourth sector of the window.
  EXPECT_EQ(r[0] << 8 | r[1], 10 * 70 + 6 * 7 + 4);
  EXPECT_EQ((std::vector<uint8_t>(r + 2, r + 8)), (std::vector<uint8_t>{0x2B, 0x1A, 0, 3, 0x10, 0}));
  EXPECT_EQ(r[14] | r[15] << 8, 0xFFE6);
  EXPECT_EQ(r[16] | r[17] << 8, 496);
  EXPECT_EQ(r[18], 16);  // the answer's data from byte 16

  qortest::OnScriptedDev<QorDexFirDumpLog> empty("0", QOR_VENDOR_LOG_FIR, "", 0);
  FirDev& d = empty.useDevice<FirDev>();
  d.firTarget = CHS{500, 0, 10};
  d.byte14 = 0;
  ASSERT_EQ(empty.execute(), 0u);
  EXPECT_EQ((*(empty.bufBegin() + 1))->getLength(), 18u);
}

TEST_F(VendorLogs, CommandSequenceLogSizes) {
  QorDexCslLog simulated("0", QOR_VENDOR_LOG_CSL, "", 0);
  ASSERT_EQ(simulated.execute(), 0u);
  ASSERT_EQ(simulated.bufCount(), 2u);
  EXPECT_EQ((*(simulated.bufBegin() + 1))->getLength(), 8192u);  // SAS drives announce bytes

  qortest::OnScriptedDev<QorDexCslLog> sata("0", QOR_VENDOR_LOG_CSL, "", 0);
  FirDev& d = sata.useDevice<FirDev>();
  ASSERT_EQ(sata.execute(), 0u);
  EXPECT_EQ((*(sata.bufBegin() + 1))->getLength(), 3072u);  // 6 pages of a SATA drive
  d.cslLength = 0;
  ASSERT_EQ(sata.execute(), 0u);
  EXPECT_EQ(sata.bufCount(), 2u);  // an empty log leaves the buffers as they were
}

// A FIR record cut off by the end of the log names no position, and a head
// beyond the zone table's 20 finds no sectors per track: neither reads past
// its table.
TEST_F(VendorLogs, PositionsOutsideTheTablesAreNotRead) {
  dev.firTarget = CHS{5, 2, 1};
  dev.firAt = 4096 - 100;
  ASSERT_EQ(fir.execute(), 0u);
  EXPECT_TRUE(fir.targets().empty());
  EXPECT_EQ(fir.bufCount(), 1u);  // the header alone

  qortest::OnScriptedDev<QorDexFirDumpLog> farHead("0", QOR_VENDOR_LOG_FIR, "", 0);
  FirDev& d = farHead.useDevice<FirDev>();
  d.firTarget = CHS{50, 25, 100};
  d.zoneTable(400);
  ASSERT_EQ(farHead.execute(), 0u);
  // No sectors per track known: the window restarts at sector 0.
  EXPECT_EQ(sectorsOfFirstOffset(d.measured), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}
