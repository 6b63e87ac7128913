// QorScsiDev's self-test slots: the running test's progress in hand-made
// sense data, the records of hand-made Self-Test Results pages, and whole
// runs on a simulated SAS drive (background progress, abort, a foreground
// test failing at an LBA).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_selftest.h"
#include "sim/sim_sas_drive.h"
#include "testutil/buffer_bytes.h"
#include "testutil/sim_drives.h"
#include "testutil/sim_time.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QorTest::bufferOf;
using qortest::libCode;

namespace {

// The fixture filters the drive's command log by this opcode, so the other commands the library
// sends do not count in the comparisons.
constexpr uint8_t kSendDiagnostic = 0x1D;

// The percent is what remains of the test, not what is done: the 16-bit progress counts in
// 65536ths, so 0x4000 is 16384 / 65536 = 25% done and 75 left, and 0x0000 leaves 100. Only 04h/09h
// counts as a running self-test, under sense key 0 or 2; the format case carries the same 0x4000
// and still gives COMPLETED with 0.
TEST(ScsiSelfTestProgress, FromSenseData) {
  // A sense key specific descriptor (02h) with SKSV and a progress.
  auto sks = [](uint8_t hi, uint8_t lo) { return std::vector<uint8_t>{0x02, 0x06, 0, 0, 0x80, hi, lo, 0}; };
  // Byte 7 is the length of the descriptors that follow the 8-byte header: 8 with one sks()
  // descriptor, 0 with an empty list.
  auto descriptor = [](uint8_t key, uint8_t asc, uint8_t ascq, std::vector<uint8_t> descriptors) {
    std::vector<uint8_t> s{0x72, key, asc, ascq, 0, 0, 0, uint8_t(descriptors.size())};
    s.insert(s.end(), descriptors.begin(), descriptors.end());
    return s;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> sense;
    int code;
    unsigned percent;
    _QorSelfTestStatus status;
  };
  // A running test without a progress descriptor is still ACTIVE, with percent 0, so a percent of
  // 0 alone does not mean the test has ended. Fixed format sense is refused with 122 even though
  // its bytes 12 and 13 hold 04h/09h.
  const Case cases[] = {
      {"running, a quarter done", descriptor(2, 0x04, 0x09, sks(0x40, 0x00)), 0, 75, QOR_SELFTEST_ACTIVE},
      {"running, just started", descriptor(0, 0x04, 0x09, sks(0x00, 0x00)), 0, 100, QOR_SELFTEST_ACTIVE},
      {"running, no progress given", descriptor(2, 0x04, 0x09, {}), 0, 0, QOR_SELFTEST_ACTIVE},
      {"nothing runs", descriptor(0, 0, 0, {}), 0, 0, QOR_SELFTEST_COMPLETED},
      {"format in progress", descriptor(2, 0x04, 0x04, sks(0x40, 0x00)), 0, 0, QOR_SELFTEST_COMPLETED},
      {"fixed format", {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x09}, 122, 9, QOR_SELFTEST_UNKNOWN},
      {"medium error", descriptor(3, 0x11, 0, {}), 122, 9, QOR_SELFTEST_UNKNOWN},
      {"deferred descriptor sense", {0x73, 0, 0, 0, 0, 0, 0, 0}, 122, 9, QOR_SELFTEST_UNKNOWN},
      {"too short", {0x72, 0}, 122, 9, QOR_SELFTEST_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QorBuffer sense = bufferOf(c.sense, QOR_BIG_ENDIAN);
    // Neither start value is one a successful parse gives here, so the rows with code 122, which
    // expect 9 and UNKNOWN, show that a refused buffer leaves both outputs untouched.
    uint8_t percent = 9;
    _QorSelfTestStatus status = QOR_SELFTEST_UNKNOWN;
    EXPECT_EQ(libCode(qorlib_scsi_self_test_progress(sense, percent, status)), c.code);
    EXPECT_EQ(percent, c.percent);
    EXPECT_EQ(status, c.status);
  }
}

// One 20-byte parameter of the Self-Test Results page.
std::vector<uint8_t> result(uint16_t code, uint8_t testCode, uint8_t value, uint16_t hours, uint64_t address) {
  // The length byte 0x10 counts the 16 bytes after the 4-byte parameter header. Byte 4 holds the
  // self-test code in its top three bits and the result in the low four: code 6 with result 7
  // gives 0xC0 | 0x07 = 0xC7.
  std::vector<uint8_t> p{uint8_t(code >> 8), uint8_t(code), 0x03, 0x10, uint8_t(testCode << 5 | value), 0,
                         uint8_t(hours >> 8), uint8_t(hours)};
  // The address goes in big-endian, top byte first, and fills bytes 8 to 15; the four zeros after
  // it bring the parameter to 20 bytes.
  for (int shift = 56; shift >= 0; shift -= 8) p.push_back(uint8_t(address >> shift));
  p.insert(p.end(), {0, 0, 0, 0});
  return p;
}

QorBuffer resultsPage(std::initializer_list<std::vector<uint8_t>> parameters) {
  std::vector<uint8_t> page{0x10, 0, 0, 0};
  for (const auto& p : parameters) page.insert(page.end(), p.begin(), p.end());
  // The page length leaves out the 4-byte page header, so six results give 120, stored as 00h 78h.
  // It is set last because it depends on what was inserted.
  page[2] = uint8_t((page.size() - 4) >> 8);
  page[3] = uint8_t(page.size() - 4);
  return bufferOf(page, QOR_BIG_ENDIAN, 512);
}

TEST(ScsiSelfTestResults, RecordsOfThePage) {
  // All 64 bits set stands for a result without an address. It decides between two outcomes of
  // result value 7: with a real address the record is LBA_ERROR, with this one HARDWARE_ERROR. The
  // parser hands the value on unchanged as failing_lba.
  constexpr uint64_t kNone = ~uint64_t(0);
  QorBuffer page = resultsPage({
      result(1, 6, 7, 300, 0x1234),  // foreground extended, failed at an LBA
      result(2, 1, 7, 290, kNone),   // background short, failed without an address
      result(3, 5, 1, 280, kNone),   // foreground short, aborted
      result(4, 2, 0x0F, 270, 0),    // in progress
      result(5, 0, 4, 260, 0),       // default test, failed in an unknown segment
      result(6, 2, 9, 250, 0),       // a reserved result
  });
  std::vector<_QorSelfTestResult> out;
  ASSERT_EQ(qorlib_scsi_parse_self_test_results(page, out), 0u);
  struct Expected {
    _QorSelfTestCmd type;
    uint32_t captive;
    _QorSelfTestStatus status;
    uint64_t lba;
    uint16_t hours;
  };
  // Codes 5 and 6 are the foreground forms of 1 and 2, so they give the same type with captive
  // set, and code 0 becomes OFFLINE. The reserved result 9 is kept as an UNKNOWN record and does
  // not fail the parse.
  const Expected expected[] = {
      {QOR_SELFTEST_EXTENDED, 1, QOR_SELFTEST_LBA_ERROR, 0x1234, 300},
      {QOR_SELFTEST_SHORT, 0, QOR_SELFTEST_HARDWARE_ERROR, kNone, 290},
      {QOR_SELFTEST_SHORT, 1, QOR_SELFTEST_ABORTED, kNone, 280},
      {QOR_SELFTEST_EXTENDED, 0, QOR_SELFTEST_ACTIVE, 0, 270},
      {QOR_SELFTEST_OFFLINE, 0, QOR_SELFTEST_COMPONENT_ERROR, 0, 260},
      {QOR_SELFTEST_EXTENDED, 0, QOR_SELFTEST_UNKNOWN, 0, 250},
  };
  ASSERT_EQ(out.size(), std::size(expected));
  for (size_t n = 0; n < out.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(out[n].number, n + 1);
    EXPECT_EQ(out[n].type, expected[n].type);
    EXPECT_EQ(out[n].captive, expected[n].captive);
    EXPECT_EQ(out[n].status, expected[n].status);
    EXPECT_EQ(out[n].failing_lba, expected[n].lba);
    EXPECT_EQ(out[n].power_on_hours, expected[n].hours);
    EXPECT_EQ(out[n].checkpoint, 0);
  }
}

// Code 0000h and an unused parameter both end the list with success, while a truncated parameter
// ends it with error 6. The records read before that point stay in the output, so a caller can
// find results beside a failing status.
TEST(ScsiSelfTestResults, WhereTheListEnds) {
  struct Case {
    const char* name;
    QorBuffer page;
    int code;
    size_t records;
  };
  // The parameter code is valid here; test code, result, hours and address are all zero, which is
  // what marks the slot as unused.
  std::vector<uint8_t> unused = result(3, 0, 0, 0, 0);
  std::vector<uint8_t> cut = result(2, 1, 0, 1, 0);
  // The length byte is lowered together with the data, 4 + 8 = 12 bytes, so the parameter is
  // consistent in itself but stops before the address at byte 8 is complete.
  cut[3] = 8;
  cut.resize(12);
  Case cases[] = {
      {"a third parameter with code 0000h", resultsPage({result(1, 1, 0, 5, 0), result(2, 1, 0, 4, 0),
                                                         result(0, 1, 0, 3, 0), result(4, 1, 0, 2, 0)}),
       0, 2},
      {"an unused third parameter", resultsPage({result(1, 1, 0, 5, 0), result(2, 1, 0, 4, 0), unused}), 0, 2},
      {"a parameter too short for a result", resultsPage({result(1, 1, 0, 5, 0), cut}), 6, 1},
      {"no parameters", resultsPage({}), 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<_QorSelfTestResult> out;
    EXPECT_EQ(libCode(qorlib_scsi_parse_self_test_results(c.page, out)), c.code);
    EXPECT_EQ(out.size(), c.records);
  }
  // Twenty-one parameters: twenty records.
  std::vector<uint8_t> page{0x10, 0, 0, 0};
  // The last parameter reuses code 1 because code 0 would end the list by itself; with a valid
  // code and nonzero hours, only the limit of twenty can stop the parse.
  for (uint16_t n = 1; n <= 21; ++n) {
    auto p = result(n <= 20 ? n : 1, 1, 0, n, 0);
    page.insert(page.end(), p.begin(), p.end());
  }
  // 21 * 20 = 420 is 01A4h, so this page needs the high length byte as well; a parser that read
  // only the low byte would see 164 bytes and stop at eight records.
  page[2] = uint8_t((page.size() - 4) >> 8);
  page[3] = uint8_t(page.size() - 4);
  QorBuffer full = bufferOf(page, QOR_BIG_ENDIAN);
  std::vector<_QorSelfTestResult> out;
  EXPECT_EQ(qorlib_scsi_parse_self_test_results(full, out), 0u);
  EXPECT_EQ(out.size(), 20u);
}

// Members are constructed in order of declaration and destroyed in reverse, so drives must stay
// above dev: the simulated drives then exist for the device's whole life.
class ScsiDevSelfTest : public ::testing::Test {
 protected:
  QordexSim::SimSasDrive& sim() { return QordexSim::simSas(drives.drive(0)); }
  // Returns copies of the CDBs, oldest first, so a result stays usable after clearCommands().
  std::vector<QordexSim::Bytes> diagnostics() {
    std::vector<QordexSim::Bytes> sent;
    for (const auto& c : drives.commands(0))
      if (c.opcode() == kSendDiagnostic) sent.push_back(c.cdb);
    return sent;
  }

  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
  QorScsiDev dev{"PHYSICALDRIVE0", false};
};

TEST_F(ScsiDevSelfTest, SelfTestCodes) {
  struct Case {
    _QorSelfTestCmd type;
    bool captive;
    uint8_t byte1;
  };
  // Byte 1 carries the self-test code in its top three bits: 1 << 5 = 0x20, 5 << 5 = 0xA0, 6 << 5
  // = 0xC0. The default test has code 0 and sets the SELFTEST bit, 0x04, instead. The background
  // test stands last because it outlives its command, so no later row starts a test while it runs.
  const Case cases[] = {
      {QOR_SELFTEST_OFFLINE, false, 0x04}, {QOR_SELFTEST_SHORT, true, 0xA0}, {QOR_SELFTEST_EXTENDED, true, 0xC0},
      {QOR_SELFTEST_SHORT, false, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte1);
    // Each row expects exactly one CDB, so the log must not hold those of the rows before it.
    drives.drive(0).clearCommands();
    EXPECT_EQ(dev.runSelfTest(c.type, c.captive), 0u);
    EXPECT_EQ(diagnostics(), (std::vector<QordexSim::Bytes>{{kSendDiagnostic, c.byte1, 0, 0, 0, 0}}));
  }
  drives.drive(0).clearCommands();
  // Selective and conveyance tests are refused with 126 in either mode, before a command goes out.
  EXPECT_EQ(libCode(dev.runSelfTest(QOR_SELFTEST_SELECTIVE, false)), 126);
  EXPECT_EQ(libCode(dev.runSelfTest(QOR_SELFTEST_CONVEYANCE, true)), 126);
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(ScsiDevSelfTest, BackgroundTestRunsToItsResult) {
  ASSERT_EQ(dev.runSelfTest(QOR_SELFTEST_EXTENDED, false), 0u);
  // Polls alone do not move it on: it runs on the drive's clock.
  for (int polls = 0; polls < 10; ++polls) {
    uint8_t percent = 0;
    _QorSelfTestStatus status = QOR_SELFTEST_UNKNOWN;
    ASSERT_EQ(dev.getSelfTestStatus(percent, status), 0u);
    ASSERT_EQ(status, QOR_SELFTEST_ACTIVE);
    ASSERT_EQ(percent, 100);
  }
  // The Control page's extended self-test completion time: 14400 seconds;
  // a poll every hour sees a quarter more done.
  std::vector<unsigned> remaining;
  for (;;) {
    uint8_t percent = 0;
    _QorSelfTestStatus status = QOR_SELFTEST_UNKNOWN;
    // The argument is in milliseconds, so each pass is one hour. The first three polls find the
    // test active, and the fourth, at 14400 seconds, finds it completed and leaves the loop.
    qortest::simTimePass(3600 * 1000);
    ASSERT_EQ(dev.getSelfTestStatus(percent, status), 0u);
    if (status != QOR_SELFTEST_ACTIVE) {
      EXPECT_EQ(percent, 0);
      EXPECT_EQ(status, QOR_SELFTEST_COMPLETED);
      break;
    }
    remaining.push_back(percent);
    // Bounds the loop, so a test that never completes fails here and does not hang the run.
    ASSERT_LT(remaining.size(), 10u);
  }
  EXPECT_EQ(remaining, (std::vector<unsigned>{75, 50, 25}));

  QorDevGenData<_QorSelfTestResult> results;
  ASSERT_EQ(dev.getSelfTestResult(results), 0u);
  ASSERT_EQ(results.items.size(), 1u);  // the unused parameters are no results
  EXPECT_EQ(results.items[0].type, QOR_SELFTEST_EXTENDED);
  EXPECT_EQ(results.items[0].status, QOR_SELFTEST_COMPLETED);
  EXPECT_EQ(results.items[0].power_on_hours, QordexSim::SimSasDrive::kPowerOnHours);
  ASSERT_EQ(results.buffers.size(), 1u);
  EXPECT_EQ(results.buffers[0]->getName(), "Self-Test Results");
}

TEST_F(ScsiDevSelfTest, Abort) {
  // Nothing runs: nothing is sent.
  EXPECT_EQ(libCode(dev.runSelfTest(QOR_SELFTEST_ABORT, false)), 125);
  EXPECT_TRUE(diagnostics().empty());

  ASSERT_EQ(dev.runSelfTest(QOR_SELFTEST_SHORT, false), 0u);
  ASSERT_EQ(dev.runSelfTest(QOR_SELFTEST_ABORT, false), 0u);
  // Abort is self-test code 4, and 4 << 5 = 0x80. The log also holds the CDB that started the
  // test, hence the look at the last entry only.
  EXPECT_EQ(diagnostics().back(), (QordexSim::Bytes{kSendDiagnostic, 0x80, 0, 0, 0, 0}));
  EXPECT_FALSE(sim().selfTest().has_value());
  QorDevGenData<_QorSelfTestResult> results;
  ASSERT_EQ(dev.getSelfTestResult(results), 0u);
  ASSERT_EQ(results.items.size(), 1u);
  // The aborted test leaves a record under its own type; the abort request adds none of its own.
  EXPECT_EQ(results.items[0].status, QOR_SELFTEST_ABORTED);
  EXPECT_EQ(results.items[0].type, QOR_SELFTEST_SHORT);
}

TEST_F(ScsiDevSelfTest, ForegroundTestFailsAtAnLba) {
  sim().media().markUncorrectable(0x5A5A);
  // A foreground test runs inside its command, so the bad block already shows in the return
  // status. The failing address comes only from the results page, which can still be read after
  // the failure.
  EXPECT_EQ(libCode(dev.runSelfTest(QOR_SELFTEST_SHORT, true)), 123);  // the command's own failure
  QorDevGenData<_QorSelfTestResult> results;
  ASSERT_EQ(dev.getSelfTestResult(results), 0u);
  ASSERT_EQ(results.items.size(), 1u);
  EXPECT_EQ(results.items[0].type, QOR_SELFTEST_SHORT);
  EXPECT_EQ(results.items[0].captive, 1u);
  EXPECT_EQ(results.items[0].status, QOR_SELFTEST_LBA_ERROR);
  EXPECT_EQ(results.items[0].failing_lba, 0x5A5Au);
}

TEST(ScsiDevSelfTestPolling, Times) {
  // No simulated drives are set up and the device is given no name, so the polling times have to
  // come without asking a drive.
  QorScsiDev dev;
  const std::pair<_QorSelfTestCmd, uint32_t> cases[] = {
      {QOR_SELFTEST_SHORT, 30},   {QOR_SELFTEST_EXTENDED, 300}, {QOR_SELFTEST_CONVEYANCE, 300},
      {QOR_SELFTEST_OFFLINE, 0},  {QOR_SELFTEST_SELECTIVE, 0},  {QOR_SELFTEST_ABORT, 0},
  };
  for (auto [type, expected] : cases) {
    // Types without a polling time succeed and report 0; starting from 7 shows that the zero is
    // really written.
    uint32_t time = 7;
    EXPECT_EQ(dev.getSelfTestPollingTime(type, time), 0u);
    EXPECT_EQ(time, expected) << type;
  }
}

}  // namespace
