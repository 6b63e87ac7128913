// The IO test engine against simulated drives: the checks of its settings,
// where its transfers go (never outside the chosen blocks), what it counts
// and lists, its thresholds, progress and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cmdlib/cmdlib_lbaop.h"
#include "osl/osl_log.h"
#include "sim/sim_sata_drive.h"
#include "testutil/gendev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/log_capture.h"
#include "testutil/osl_seams.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace QordexCmdlib;
using qortest::libCode;

namespace {

constexpr char kDrive[] = "PHYSICALDRIVE0";
constexpr uint8_t kRead16 = 0x88;
constexpr uint8_t kWrite16 = 0x8A;

// What a pass is built with; the defaults make one sequential read pass
// over the whole drive.
struct Settings {
  _QorIoType type = QOR_IO_SEQUENTIAL;
  uint8_t threads = 1;
  uint8_t pattern = 0x00;
  uint64_t lba = 0;
  uint64_t count = 0;
  bool percent = false;
  uint16_t blocks = 0;
  uint32_t duration = 0;
  uint64_t cycles = 0;
  bool verify = false;
  uint8_t randomStart = 0;
};

// The passes with their protected settings open to the test.
template <class Cmd>
struct Open : Cmd {
  using Cmd::Cmd;
  using Cmd::m_blocks;
  using Cmd::m_workerCount;
};
using ReadIo = Open<QorDexCmdReadIo>;
using WriteIo = Open<QorDexCmdWriteIo>;
using LbaVerify = Open<QorDexLbaVerify>;

std::unique_ptr<ReadIo> makeRead(const Settings& s) {
  return std::make_unique<ReadIo>(kDrive, s.type, s.threads, s.pattern, s.lba, s.count, s.percent, s.blocks,
                                  s.duration, s.cycles, s.verify, 0u, false, 0u, s.randomStart);
}
std::unique_ptr<WriteIo> makeWrite(const Settings& s) {
  return std::make_unique<WriteIo>(kDrive, s.type, s.threads, s.pattern, s.lba, s.count, s.percent, s.blocks,
                                   s.duration, s.cycles, s.verify, 0u, false, 0u);
}
std::unique_ptr<LbaVerify> makeVerify(const Settings& s) {
  return std::make_unique<LbaVerify>(kDrive, s.type, s.threads, s.lba, s.count, s.percent, s.blocks, s.duration,
                                     s.cycles, 0u, false, 0u);
}

// A SAS drive of blocks 512-byte blocks with the given extra keys; its
// maximum transfer is 128 KiB (256 blocks).
std::string sasDrive(uint64_t blocks, const std::string& extra = "") {
  return QorTest::sasDriveOfBlocks(blocks, R"("physical_sector_size": 512)" + (extra.empty() ? "" : ", " + extra));
}

// The LBA and block count of every media command of one operation code.
struct Transfer {
  uint64_t lba;
  uint32_t blocks;
};
std::vector<Transfer> transfers(QorTest::VirtualDrives& drives, uint8_t opcode) {
  std::vector<Transfer> out;
  for (const auto& c : drives.commands(0)) {
    if (c.opcode() != opcode) continue;
    uint64_t lba = 0;
    for (int i = 2; i < 10; ++i) lba = lba << 8 | c.cdb[i];
    uint32_t blocks = 0;
    for (int i = 10; i < 14; ++i) blocks = blocks << 8 | c.cdb[i];
    out.push_back({lba, blocks});
  }
  return out;
}

// The progress callback's values, in order.
struct Progress {
  std::mutex mutex;
  std::vector<uint64_t> values;
  std::vector<_QorIoType> types;
  static void record(_QorIoType type, uint64_t remaining, void* user) {
    auto* self = static_cast<Progress*>(user);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->values.push_back(remaining);
    self->types.push_back(type);
  }
};

class IoEngine : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  QorTest::QuickSleeper sleeper;
};

}  // namespace

TEST_F(IoEngine, ConstructionRefusesBadSettingsWithTheirNames) {
  QorTest::VirtualDrives drives(sasDrive(1000000));
  struct Case {
    const char* name;
    Settings settings;
    int code;
    const char* context;
  };
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"start at capacity", with([](Settings& s) { s.lba = 1000000; }), 91, "(lba)"},
      {"101 percent", with([](Settings& s) { s.count = 101, s.percent = true; }), 91, "(count)"},
      {"range past the end", with([](Settings& s) { s.lba = 999000, s.count = 2000; }), 91, "(lba + count)"},
      {"no worker", with([](Settings& s) { s.threads = 0; }), 35, "(threads)"},
      {"eleven workers", with([](Settings& s) { s.threads = 11; }), 35, "(threads)"},
      {"duration above a year", with([](Settings& s) { s.duration = 31536001; }), 35, "(duration)"},
      {"pattern not offered", with([](Settings& s) { s.pattern = 0x12; }), 35, "(pattern)"},
      // The first refusal in the order of the checks is the one reported.
      {"workers before pattern", with([](Settings& s) { s.threads = 0, s.pattern = 0x12; }), 35, "(threads)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qortest::thrownLibCode([&] { makeRead(c.settings); }), c.code) << c.name;
    EXPECT_NE(QorDexGenCmd::getLastError().find(c.context), std::string::npos)
        << c.name << ": " << QorDexGenCmd::getLastError();
  }
}

// The range and transfer checks on drives of any size: a pass built on a
// simulated drive is moved onto a stand-in with the capacity, sector size
// and maximum transfer of the case, and its range set again.
struct RangeProbe : ReadIo {
  RangeProbe() : ReadIo(kDrive, QOR_IO_SEQUENTIAL, 1, 0, 0, 0, false, 0, 0, 0, false, 0u, false, 0u, 0) {}
  void onDrive(uint64_t capacity, uint32_t sectorSize, uint32_t maxBytes) {
    auto* dev = new qortest::GenDevStub;
    dev->maxTransferLength = maxBytes;
    m_device.reset(dev);
    m_diskCapacity = capacity;
    m_sectorSize = sectorSize;
  }
  using QorDexCmdLbaOp::setLbaRange;
};

TEST_F(IoEngine, RangeAndTransferLength) {
  QorTest::VirtualDrives drives(sasDrive(1000));
  constexpr uint32_t k2MiB = 2 * 1024 * 1024;
  struct Case {
    const char* name;
    uint32_t sectorSize;
    uint32_t maxBytes;
    uint64_t lba, count;
    bool percent;
    uint16_t blocks;
    int code;             // 0: accepted
    const char* context;  // of a refusal
    uint64_t range;       // of an accepted range
    uint16_t transfer;
  };
  const Case cases[] = {
      {"count 0 is the rest", 512, k2MiB, 400000, 0, false, 0, 0, "", 600000, 4096},
      {"50 percent", 512, k2MiB, 0, 50, true, 0, 0, "", 500000, 4096},
      {"101 percent", 512, k2MiB, 0, 101, true, 0, 91, "(count)", 0, 0},
      // A count of 0 is the rest of the medium, 0% no block at all.
      {"0 percent", 512, k2MiB, 400000, 0, true, 0, 160, "(count)", 0, 0},
      {"start at capacity", 512, k2MiB, 1000000, 1, false, 0, 91, "(lba)", 0, 0},
      {"3000 below a 4096 maximum", 512, k2MiB, 0, 0, false, 3000, 35, "(blksize)", 0, 0},
      {"5000 above a 4096 maximum", 512, k2MiB, 0, 0, false, 5000, 0, "", 1000000, 4096},
      {"2048 kept", 512, k2MiB, 0, 0, false, 2048, 0, "", 1000000, 2048},
      {"given length cut to the count", 512, k2MiB, 0, 10, false, 64, 0, "", 10, 10},
      {"4096-byte sectors", 4096, k2MiB, 0, 0, false, 8, 0, "", 1000000, 512},
      // A maximum beyond the 16-bit length, or below one block, still
      // gives a length that moves data.
      {"huge maximum", 512, 64 * k2MiB, 0, 0, false, 0, 0, "", 1000000, 65535},
      {"maximum below a block", 512, 256, 0, 0, false, 0, 0, "", 1000000, 1},
  };
  for (const Case& c : cases) {
    RangeProbe probe;
    probe.onDrive(1000000, c.sectorSize, c.maxBytes);
    int code = qortest::thrownLibCode([&] { probe.setLbaRange(c.lba, c.count, c.percent, c.blocks); });
    EXPECT_EQ(code, c.code ? c.code : -1) << c.name;
    if (c.code != 0) {
      EXPECT_NE(QorDexGenCmd::getLastError().find(c.context), std::string::npos) << c.name;
      continue;
    }
    EXPECT_EQ(probe.getIoLbaCount(), c.range) << c.name;
    EXPECT_EQ(probe.m_blocks, c.transfer) << c.name;
    EXPECT_EQ(probe.getTransferSize(), c.maxBytes) << c.name;
  }
}

TEST_F(IoEngine, PercentageThatGivesNoBlockIsRefused) {
  QorTest::VirtualDrives drives(sasDrive(50));
  Settings s;
  s.count = 1, s.percent = true;
  EXPECT_EQ(qortest::thrownLibCode([&] { makeRead(s); }), 160);
  EXPECT_NE(QorDexGenCmd::getLastError().find("(count)"), std::string::npos);
}

TEST_F(IoEngine, WorkerCountIsLoweredToTheTransfersThereAre) {
  struct Case {
    uint64_t count;
    uint8_t workers;
  };
  for (Case c : {Case{100, 1}, Case{300, 2}, Case{2048, 4}}) {
    QorTest::VirtualDrives drives(sasDrive(100000));
    Settings s;
    s.count = c.count, s.blocks = 256, s.threads = 4, s.cycles = 1;
    auto cmd = makeRead(s);
    ASSERT_EQ(cmd->execute(), 0u);
    EXPECT_EQ(cmd->m_workerCount, c.workers) << c.count;
    EXPECT_EQ(cmd->getOpStatistics().lbaCount, c.count);
  }
}

TEST_F(IoEngine, SequentialCyclesCoverTheRangeAndReportProgress) {
  QorTest::VirtualDrives drives(sasDrive(100000));
  Settings s;
  s.lba = 500, s.count = 1000, s.blocks = 192, s.cycles = 3;
  auto cmd = makeRead(s);
  Progress progress;
  cmd->regProgressNotifier(Progress::record, &progress);
  EXPECT_EQ(cmd->getPending(), 3000u);
  ASSERT_EQ(cmd->execute(), 0u);

  // Each cycle: five transfers of 192 blocks from 500, then the last 40.
  auto sent = transfers(drives, kRead16);
  ASSERT_EQ(sent.size(), 18u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].lba, 500 + (i % 6) * 192) << i;
    EXPECT_EQ(sent[i].blocks, i % 6 == 5 ? 40u : 192u) << i;
  }
  _QorLbaOpStatistics stats = cmd->getOpStatistics();
  EXPECT_EQ(stats.cmdCount, 18u);
  EXPECT_EQ(stats.lbaCount, 3000u);
  EXPECT_EQ(cmd->getPending(), 0u);
  ASSERT_FALSE(progress.values.empty());
  EXPECT_LE(progress.values.front(), 3000u);
  EXPECT_EQ(progress.values.back(), 0u);
  EXPECT_TRUE(std::is_sorted(progress.values.rbegin(), progress.values.rend()));
  EXPECT_EQ(progress.types.front(), QOR_IO_SEQUENTIAL);
  // Sequential progress comes every 200 ms; the pause after the last report
  // of the run ends at once when the run has ended meanwhile.
  const size_t pauses = sleeper.count(200);
  EXPECT_TRUE(pauses + 1 == progress.values.size() || pauses + 2 == progress.values.size()) << pauses;
}

TEST_F(IoEngine, CyclesZeroMakesOnePass) {
  QorTest::VirtualDrives drives(sasDrive(100000));
  Settings s;
  s.count = 1000, s.blocks = 256;
  auto cmd = makeRead(s);
  ASSERT_EQ(cmd->execute(), 0u);
  EXPECT_EQ(cmd->getOpStatistics().lbaCount, 1000u);
}

TEST_F(IoEngine, RandomStartKeepsThePassInsideTheRange) {
  QorTest::VirtualDrives drives(sasDrive(100000));
  QorTest::ScriptedRandom random({~0ull - 5});
  Settings s;
  s.lba = 99000, s.count = 1000, s.blocks = 100, s.cycles = 2, s.randomStart = 1;
  auto cmd = makeRead(s);
  ASSERT_EQ(cmd->execute(), 0u);
  for (const Transfer& t : transfers(drives, kRead16)) {
    EXPECT_GE(t.lba, 99000u);
    EXPECT_LE(t.lba + t.blocks, 100000u);
  }
  EXPECT_EQ(random.drawn(), 1u);
}

TEST_F(IoEngine, RandomTransfersStayInsideTheirSlices) {
  struct Case {
    const char* name;
    uint8_t workers;
    uint64_t count;
    std::vector<std::pair<uint64_t, uint64_t>> slices;  // [first, end) of each worker
  };
  // 300 blocks in 256-block transfers: the first slice is one transfer
  // long, the second holds the 44 blocks left.
  const Case cases[] = {
      {"one worker", 1, 1000, {{1000, 2000}}},
      {"two workers", 2, 1000, {{1000, 1500}, {1500, 2000}}},
      {"short last slice", 2, 300, {{1000, 1256}, {1256, 1300}}},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(sasDrive(100000));
    QorTest::ScriptedRandom random({0, ~0ull, 12345, 255, 256, 257});
    Settings s;
    s.type = QOR_IO_RANDOM, s.threads = c.workers, s.lba = 1000, s.count = c.count, s.blocks = 256, s.cycles = 10;
    auto cmd = makeRead(s);
    Progress progress;
    cmd->regProgressNotifier(Progress::record, &progress);
    EXPECT_EQ(cmd->getPending(), 10u) << c.name;
    ASSERT_EQ(cmd->execute(), 0u) << c.name;
    auto sent = transfers(drives, kRead16);
    EXPECT_EQ(sent.size(), 10u * c.workers) << c.name;
    for (const Transfer& t : sent) {
      bool inside = std::any_of(c.slices.begin(), c.slices.end(),
                                [&](auto slice) { return t.lba >= slice.first && t.lba + t.blocks <= slice.second; });
      EXPECT_TRUE(inside) << c.name << ": " << t.lba << "+" << t.blocks;
      EXPECT_GT(t.blocks, 0u);
    }
    EXPECT_EQ(progress.values.back(), 0u) << c.name;
    EXPECT_EQ(sleeper.count(200), 0u) << c.name;
  }
}

TEST_F(IoEngine, RandomDurationStopsWithinOneTransfer) {
  QorTest::VirtualDrives drives(sasDrive(100000));
  QorTest::SteppingClock clock(1);  // every reading is a second later
  Settings s;
  s.type = QOR_IO_RANDOM, s.count = 1000, s.blocks = 8, s.duration = 5;
  auto cmd = makeRead(s);
  Progress progress;
  cmd->regProgressNotifier(Progress::record, &progress);
  ASSERT_EQ(cmd->execute(), 0u);
  EXPECT_EQ(transfers(drives, kRead16).size(), 5u);
  ASSERT_FALSE(progress.values.empty());
  EXPECT_LE(progress.values.front(), 5u);
  EXPECT_EQ(progress.values.back(), 0u);
  // Every 1000 ms; the last pause may end at once with the run.
  EXPECT_GE(sleeper.count(1000) + 2, progress.values.size());
}

TEST_F(IoEngine, ReadVerifyAgainstOtherDataListsEveryBlock) {
  QorTest::VirtualDrives drives(sasDrive(100000));
  Settings s;
  s.lba = 40, s.count = 16, s.blocks = 8, s.pattern = 0x5A, s.verify = true;
  auto cmd = makeRead(s);
  EXPECT_EQ(libCode(cmd->execute()), 133);
  std::vector<uint64_t> listed(cmd->mismatchLbaBegin(), cmd->mismatchLbaEnd());
  std::vector<uint64_t> expected;
  for (uint64_t lba = 40; lba < 56; ++lba) expected.push_back(lba);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(cmd->failedLbaCount(), 0u);
  EXPECT_EQ(cmd->getOpStatistics().cmdFailCount, 0u);  // mismatches are counted nowhere
}

TEST_F(IoEngine, WriteWithReadBackFindsTheStaleBlockOnly) {
  QorTest::VirtualDrives drives(sasDrive(100000, R"("stale_blocks": [21])"));
  Settings s;
  s.lba = 0, s.count = 64, s.blocks = 16, s.pattern = 0xA5, s.verify = true;
  auto cmd = makeWrite(s);
  EXPECT_EQ(libCode(cmd->execute()), 133);
  EXPECT_EQ(std::vector<uint64_t>(cmd->mismatchLbaBegin(), cmd->mismatchLbaEnd()), std::vector<uint64_t>{21});
  // Every transfer wrote the pattern, not the previous read-back.
  for (const auto& c : drives.commands(0)) {
    if (c.opcode() == kWrite16) {
      EXPECT_TRUE(std::all_of(c.dataOut.begin(), c.dataOut.end(), [](uint8_t b) { return b == 0xA5; }));
    }
  }
  _QorLbaOpStatistics ver = cmd->getVerStatistics();
  EXPECT_EQ(ver.cmdCount, 4u);
  EXPECT_EQ(ver.lbaCount, 64u);
}

// Every failing block is listed by its own LBA, whatever the transfer size
// and wherever the block lies in its transfer: at its start, inside, at its
// end, several in one transfer, the drive's last block. Drives that name the
// failing block (sense INFORMATION, ATA LBA registers) and drives that name
// none (fixed-format sense, whose 4-byte INFORMATION cannot hold an LBA
// beyond 2^32 and whose SAT registers carry only 24 LBA bits) alike.
TEST_F(IoEngine, FailingBlocksAreListedExactly) {
  constexpr uint64_t kHigh = 0x100000000ull + 1000;  // beyond fixed-format INFORMATION
  struct Case {
    const char* name;
    std::string drive;       // description
    bool fixedSatRegisters;  // a SAT front that answers in fixed-format sense
    uint64_t base;           // first block of the 64-block range
    uint64_t capacity;
  };
  const std::string sas = R"("physical_sector_size": 512, "descriptor_sense": true)";
  const Case cases[] = {
      {"SAS descriptor sense", QorTest::sasDriveOfBlocks(100000, sas), false, 1000, 100000},
      {"SAS fixed sense", QorTest::sasDriveOfBlocks(100000, R"("physical_sector_size": 512)"), false, 1000, 100000},
      {"SAS 4K physical, names none", QorTest::sasDriveOfBlocks(kHigh + 100, R"("physical_sector_size": 4096)"),
       false, kHigh, kHigh + 100},
      {"SAS 512 physical, names none", QorTest::sasDriveOfBlocks(kHigh + 100, R"("physical_sector_size": 512)"),
       false, kHigh, kHigh + 100},
      {"SATA", QorTest::sataDriveJson(R"("lba_count": 100000, "physical_sector_size": 4096)"), false, 1000, 100000},
      {"SATA behind SAT", QorTest::sataDriveJson(R"("lba_count": 100000, "attach": "sas", "descriptor_sense": true)"),
       false, 1000, 100000},
      {"SATA behind SAT, fixed sense, names none",
       QorTest::sataDriveJson(R"("lba_count": 100000, "attach": "sas", "physical_sector_size": 4096)"), true, 1000,
       100000},
  };
  const uint64_t offsets[] = {0, 13, 15, 40, 63};
  for (const Case& c : cases) {
    std::vector<uint64_t> injected;
    for (uint64_t offset : offsets) injected.push_back(c.base + offset);
    injected.push_back(c.capacity - 1);
    std::string errors;
    for (uint64_t lba : injected) errors += (errors.empty() ? "" : ", ") + std::to_string(lba);
    std::string json = c.drive;
    json.insert(json.rfind("}]}"), R"(, "medium_errors": [)" + errors + "]");
    for (uint16_t transfer : {1, 3, 8, 16, 64}) {
      QorTest::VirtualDrives drives(json);
      if (c.fixedSatRegisters) static_cast<QordexSim::SimSataDrive&>(drives.drive(0)).setAtaReturnFollowsDSense(true);
      const std::string where = std::string(c.name) + ", transfers of " + std::to_string(transfer);
      std::vector<uint64_t> listed;
      for (uint64_t first : {c.base, c.capacity - 16}) {
        Settings s;
        s.lba = first, s.count = first == c.base ? 64 : 16, s.blocks = transfer;
        for (auto& cmd : {std::unique_ptr<QorDexCmdLbaOp>(makeRead(s)), std::unique_ptr<QorDexCmdLbaOp>(makeVerify(s))}) {
          EXPECT_NE(cmd->execute(), 0u) << where;
          std::vector<uint64_t> pass(cmd->failedLbaBegin(), cmd->failedLbaEnd());
          _QorLbaOpStatistics stats = cmd->getOpStatistics();
          EXPECT_EQ(stats.cmdFailCount, pass.size()) << where;
          EXPECT_EQ(stats.lbaFailCount, pass.size()) << where;
          if (cmd->getIoLbaCount() == 64) {
            listed.insert(listed.end(), pass.begin(), pass.end());
          } else {
            EXPECT_EQ(pass, std::vector<uint64_t>{c.capacity - 1}) << where;
          }
        }
      }
      // Read, then verify, each listing the five blocks of the range.
      std::vector<uint64_t> expected(injected.begin(), injected.end() - 1);
      expected.insert(expected.end(), injected.begin(), injected.end() - 1);
      EXPECT_EQ(listed, expected) << where;
    }
  }
}

// A drive's sense may name the first bad block of a range, the first block
// of the failed command, or nothing: the list names exactly the blocks that
// fail, for a range inside one transfer and one that straddles two.
TEST_F(IoEngine, FailingRangeIsListedExactlyWhateverTheSenseNames) {
  const char* const forms[] = {"first_failing", "transfer_start", "none"};
  for (const char* form : forms) {
    for (bool descriptor : {false, true}) {
      std::string keys = std::string(R"("physical_sector_size": 512, "medium_error_information": ")") + form +
                         R"(", "descriptor_sense": )" + (descriptor ? "true" : "false") +
                         R"(, "medium_errors": [1021, 1022, 1023, 1024, 1025, 1050, 1051, 1052, 1053, 1054])";
      QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(100000, keys));
      for (auto make : {+[](const Settings& s) { return std::unique_ptr<QorDexCmdLbaOp>(makeRead(s)); },
                        +[](const Settings& s) { return std::unique_ptr<QorDexCmdLbaOp>(makeVerify(s)); }}) {
        Settings s;
        s.lba = 1000, s.count = 64, s.blocks = 24;  // transfers 1000-1023, 1024-1047, 1048-1063
        auto cmd = make(s);
        const std::string where = std::string(form) + (descriptor ? ", descriptor sense" : ", fixed sense");
        EXPECT_NE(cmd->execute(), 0u) << where;
        EXPECT_EQ(std::vector<uint64_t>(cmd->failedLbaBegin(), cmd->failedLbaEnd()),
                  (std::vector<uint64_t>{1021, 1022, 1023, 1024, 1025, 1050, 1051, 1052, 1053, 1054}))
            << where;
        EXPECT_EQ(cmd->getOpStatistics().lbaFailCount, 10u) << where;
      }
    }
  }
}

// The write pass lists the blocks whose writes fail, two in one transfer.
TEST_F(IoEngine, WriteFailuresAreListedExactly) {
  const std::string drives[] = {
      QorTest::sasDriveOfBlocks(100000, R"("write_errors": [1010, 1013])"),
      QorTest::sataDriveJson(R"("lba_count": 100000, "write_errors": [1010, 1013])"),
  };
  for (const std::string& drive : drives) {
    QorTest::VirtualDrives sim(drive);
    Settings s;
    s.lba = 1000, s.count = 32, s.blocks = 16;
    auto cmd = makeWrite(s);
    EXPECT_NE(cmd->execute(), 0u) << drive;
    EXPECT_EQ(std::vector<uint64_t>(cmd->failedLbaBegin(), cmd->failedLbaEnd()), (std::vector<uint64_t>{1010, 1013}))
        << drive;
  }
}

// A drive that fails a transfer but none of its blocks when they are tried
// again: a transient failure, which lists no LBA, counts no failed command
// and leaves the run passing.
TEST_F(IoEngine, TransferThatFailsOnlyOnceIsATransient) {
  QorTest::VirtualDrives drives(QorTest::sasDriveOfBlocks(
      1004, R"("faults": [{"type": "check_condition", "opcode": "0x8F", "times": 1, "sense_key": 3, "asc": "0x11"}])"));
  Settings s;
  s.lba = 0, s.count = 8, s.blocks = 8;
  auto cmd = makeVerify(s);
  EXPECT_EQ(cmd->execute(), 0u);
  EXPECT_EQ(cmd->failedLbaCount(), 0u);
  const QorDexCmdLbaOp::RunOutcome outcome = cmd->getRunOutcome();
  EXPECT_EQ(outcome.transientFailures, 1u);
  ASSERT_EQ(outcome.transients.size(), 1u);
  EXPECT_EQ(outcome.transients[0].lba, 0u);
  EXPECT_TRUE(outcome.transients[0].searched);
  EXPECT_EQ(outcome.transients[0].failure.sense.key, 3);
  _QorLbaOpStatistics stats = cmd->getOpStatistics();
  EXPECT_EQ(stats.cmdCount, 1u);
  EXPECT_EQ(stats.cmdFailCount, 0u);
  EXPECT_EQ(stats.lbaFailCount, 0u);
}

TEST_F(IoEngine, ErrorThresholdTerminatesTheRun) {
  QorTest::VirtualDrives drives(sasDrive(100000, R"("medium_errors": [0, 8, 16, 24, 32, 40])"));
  QorTest::LogCapture log;
  Settings s;
  s.count = 48, s.blocks = 8;
  auto cmd = makeVerify(s);
  cmd->setErrThreshold(2, false, true);
  EXPECT_EQ(libCode(cmd->execute()), 137);
  EXPECT_TRUE(log.contains("Error: IO Failure reached tolerance threshold (2). Terminating IO.\n"));
  EXPECT_EQ(cmd->getOpStatistics().cmdCount, 2u);
}

TEST_F(IoEngine, ThresholdsQuietenOnlyTheRunAndTheMaskIsSevenAfter) {
  QorTest::VirtualDrives drives(sasDrive(100000, R"("medium_errors": [0, 8, 16])"));
  QorTest::LogCapture log;
  Settings s;
  s.count = 24, s.blocks = 8;
  auto cmd = makeVerify(s);
  cmd->setErrThreshold(1, true, false);
  EXPECT_EQ(libCode(cmd->execute()), 137);
  const std::string masking = "Error: IO Failure reached tolerance threshold (1). Masking error logs.\n";
  const std::string text = log.text();
  ASSERT_NE(text.find(masking), std::string::npos);
  EXPECT_EQ(text.find(masking), text.rfind(masking));  // printed once
  // Nothing of the run is logged after it, though two more transfers failed.
  EXPECT_EQ(text.substr(text.find(masking) + masking.size()).find("Error"), std::string::npos) << text;
  EXPECT_EQ(cmd->getOpStatistics().cmdFailCount, 3u);
  EXPECT_EQ(DezozuDevlib::qorlib_mask_app_log(7), 7);
}

TEST_F(IoEngine, InfoLogCountMasksInfoLogsOnce) {
  QorTest::VirtualDrives drives(sasDrive(100000));
  QorTest::LogCapture log;
  Settings s;
  s.count = 80, s.blocks = 8;
  auto cmd = makeRead(s);
  cmd->setInfoLogCount(4);
  ASSERT_EQ(cmd->execute(), 0u);
  const std::string masking = "Info: IO information log reached tolerance threshold (4). Masking info logs.\n";
  const std::string text = log.text();
  ASSERT_NE(text.find(masking), std::string::npos);
  EXPECT_EQ(text.find(masking), text.rfind(masking));
  EXPECT_EQ(DezozuDevlib::qorlib_mask_app_log(7), 7);
}

TEST_F(IoEngine, AbortStopsEveryWorkerWith130) {
  QorTest::VirtualDrives drives(sasDrive(10000000));
  QorTest::LogCapture log;
  Settings s;
  s.threads = 3, s.blocks = 8, s.cycles = 5;
  auto cmd = makeRead(s);
  struct Aborter {
    QorDexCmdLbaOp* cmd = nullptr;
    std::atomic<bool> done{false};
    _QorLbaOpStatistics afterAbort;
    static void call(_QorIoType, uint64_t, void* user) {
      auto* self = static_cast<Aborter*>(user);
      if (self->done.exchange(true)) return;
      self->cmd->abort(nullptr);
      self->afterAbort = self->cmd->getOpStatistics();
    }
  } aborter;
  aborter.cmd = cmd.get();
  cmd->regProgressNotifier(Aborter::call, &aborter);
  EXPECT_EQ(libCode(cmd->execute()), 130);
  EXPECT_TRUE(log.contains("Notice: Abort signal received for IO test. Aborting all IO threads.\n"));
  // Each worker ends the transfer it is in and sends no other.
  EXPECT_LE(cmd->getOpStatistics().cmdCount, aborter.afterAbort.cmdCount + 3);
  EXPECT_LT(cmd->getOpStatistics().lbaCount, 5u * 10000000u);
  // The workers began on a signal, not at a poll of their start flag.
  EXPECT_EQ(sleeper.count(1000), 0u);
}

// getOpStatistics while the workers count: every snapshot holds whole
// transfers (8 blocks each) and none goes back.
TEST_F(IoEngine, StatisticsSnapshotsDuringARunAreConsistent) {
  QorTest::VirtualDrives drives(sasDrive(1000000));
  Settings s;
  s.threads = 4, s.blocks = 8, s.count = 80000, s.cycles = 1;
  auto cmd = makeRead(s);
  std::atomic<bool> running{true};
  unsigned torn = 0, backwards = 0, snapshots = 0;
  std::thread reader([&] {
    _QorLbaOpStatistics last;
    while (running.load()) {
      _QorLbaOpStatistics now = cmd->getOpStatistics();
      torn += now.lbaCount != 8 * now.cmdCount;
      backwards += now.cmdCount < last.cmdCount;
      last = now;
      ++snapshots;
      std::this_thread::yield();
    }
  });
  ASSERT_EQ(cmd->execute(), 0u);
  running = false;
  reader.join();
  EXPECT_GT(snapshots, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(backwards, 0u);
  EXPECT_EQ(cmd->getOpStatistics().cmdCount, 10000u);
}

TEST_F(IoEngine, AbortWithoutARunOnlyPrintsTheNotice) {
  QorTest::VirtualDrives drives(sasDrive(1000));
  QorTest::LogCapture log;
  auto cmd = makeRead(Settings{});
  EXPECT_EQ(cmd->abort(nullptr), QOR_CMD_ABORT_DONE);
  EXPECT_TRUE(log.contains("Aborting all IO threads."));
}

TEST(IoBuffers, PreparationSizesAndFills) {
  DezozuDevlib::QorBuffer data, extra, verify;
  ASSERT_EQ(QorDexCmdLbaOp::setIoBuf(4, 512, 8, false, false, &data, &extra, &verify, 0xF0), 0u);
  EXPECT_EQ(data.getLength(), 2048u);
  EXPECT_EQ(extra.getLength(), 32u);
  EXPECT_EQ(verify.getLength(), 2048u);
  EXPECT_EQ(data[2047], 0xF0);
  EXPECT_EQ(verify[0], 0xF0);
  EXPECT_EQ(extra[31], 0x00);
  EXPECT_EQ(libCode(QorDexCmdLbaOp::setIoBuf(1, 512, 0, false, false, nullptr, nullptr, nullptr, 0)), 35);
  EXPECT_EQ(libCode(QorDexCmdLbaOp::setIoBuf(1, 512, 8, false, false, &data, nullptr, nullptr, 0)), 35);
}
