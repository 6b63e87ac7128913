// The log commands: the directory and log reads with their SMART check and
// dump-file names, the error counters, the internal-log read and the
// offline internal-log parsers.
#include "cmdlib/cmdlib_devlogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_intlog.h"
#include "cmdlib/cmdlib_parselogs.h"
#include "testutil/cmd_dev_stub.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace QordexCmdlib;
using namespace DezozuDevlib;
using qortest::libCode;
using qortest::thrownLibCode;
using Calls = std::vector<std::string>;

namespace {

// A drive whose log reads answer one page of fixed bytes and note what was
// asked; its counters and internal log answer what the test sets.
class LogDev : public qortest::ScriptedDev {
 public:
  // Read as little-endian data: the four bytes at offset 0 make 0x44332211 and the two at offset 4
  // make 0x6655. The parsing cases depend on these values and on the length of six.
  std::vector<uint8_t> page{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  qor_status_t writeStatus = 0;
  qor_status_t internalStatus = 0;

  // The new buffer goes to the caller through pages; the device keeps no pointer to it. type is
  // only noted, not changed, so the command goes on with the access type it asked for.
  qor_status_t readLog(uint8_t id, uint16_t sub, std::vector<QorLogBuffer*>& pages, _QorDevLogType& type, bool,
                       uint16_t last, uint32_t, uint32_t) override {
    // Numbers are noted in decimal, so a read of log 0x80, pages 0 to 3, over GPL becomes "readLog
    // 128 0-3 type 1". The expected call lists must match this text exactly.
    calls.push_back("readLog " + std::to_string(id) + " " + std::to_string(sub) + "-" + std::to_string(last) +
                    " type " + std::to_string(type));
    auto* buffer = new QorLogBuffer(unsigned(page.size()), QOR_LITTLE_ENDIAN, id, sub, "");
    std::copy(page.begin(), page.end(), buffer->getBuffer());
    pages.push_back(buffer);
    return 0;
  }
  // The count and its flag are filled in even when writeStatus is a failure, so a command that
  // fails here has to be judged by the status alone.
  qor_status_t getWriteErrCount(uint64_t& count, bool& valid) override {
    calls.push_back("write");
    count = 5, valid = true;
    return writeStatus;
  }
  // Only notes the call and leaves count and valid as they came; the note is what shows whether a
  // command went on after the write counter.
  qor_status_t getReadErrCount(uint64_t&, bool&) override {
    calls.push_back("read");
    return 0;
  }
  qor_status_t getVerifyErrCount(uint64_t&, bool&) override {
    calls.push_back("verify");
    return 0;
  }
  // Fails on each call, so the internal-log tests that succeed on this drive also show that the
  // command carries on without a rezero.
  qor_status_t rezero() override {
    calls.push_back("rezero");
    return 0x4000000000001ull;
  }
  // Hands back one item holding the log's length and one buffer made from the log.
  // PartsOutliveTheCommand checks both after the command is gone.
  qor_status_t parseInternalLog(QorLogBuffer& log, uint32_t, QorDevGenData<_QorInternalLogDataTuple>& out, bool,
                                _QorLogParseTestType) override {
    out.items.push_back({"Event log file", {_QorDataItem("Length", log.getLength())}});
    out.addBuffer(new QorBuffer(log));
    return 0;
  }
  qor_status_t readInternalLog(_QorInternalLogMode mode, QorLogBuffer& buffer, uint32_t, uint32_t, bool,
                               _QorLogParseTestType) override {
    calls.push_back("readInternalLog " + std::to_string(mode));
    // The buffer grows to 1024 bytes only on success. After a failure it is as the command passed
    // it in, so a length of 1024 seen later must come from an earlier read.
    if (internalStatus == 0) buffer.resize(1024);
    return internalStatus;
  }
};

// Googletest builds the fixture anew for each test, so files written to dir by one test are not
// seen by the next, and a check of the folder's entries can be exact.
class LogCommands : public ::testing::Test {
 protected:
  qortest::LockFolder locks;
  qortest::TempDir dir;
};

// The stream is a temporary destroyed at the end of the statement, so the file is flushed and
// closed before a parser opens it. Length 0 still creates the file, empty.
void writeFile(const std::string& path, size_t length) {
  std::ofstream(path, std::ios::binary) << std::string(length, 'x');
}

}  // namespace

// The name is asked for without executing the read. Log and page are in hex with at least two
// digits: page 0x0001 gives "01" and 0x0100 gives "100". The tag after them tells SMART access
// ("sl") from GPL.
TEST_F(LogCommands, DumpFileTagsNameLogAccessAndSerial) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  QorDexLogRead smartLog("0", 0x0A, 0x0001, QOR_LOG_TYPE_ATA_SMART, false, false, dir.path(), 0, 0, 0);
  const std::string name = smartLog.getDumpFileName();
  EXPECT_NE(name.find("-0a-01-sl-Q4TEST0001.bin"), std::string::npos) << name;
  QorDexLogRead gpl("0", 0x30, 0x0100, QOR_LOG_TYPE_ATA_GPL, false, false, dir.path(), 0, 0, 0);
  EXPECT_NE(gpl.getDumpFileName().find("-30-100-gpl-Q4TEST0001.bin"), std::string::npos);
}

TEST_F(LogCommands, DirectoryOfASimulatedSataDrive) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  QorDexLogDir directory("0", QOR_LOG_TYPE_ATA_GPL, false, false, 0);
  // A value no directory entry is expected to give: it must still be there after the refused call,
  // which shows that code 7 (nothing read yet) leaves the output alone.
  uint16_t count = 77;
  EXPECT_EQ(libCode(directory.getSubPageCount(0x30, count)), 7);
  EXPECT_EQ(count, 77);
  ASSERT_EQ(directory.execute(), 0u);
  EXPECT_NE(directory.entryBegin(), directory.entryEnd());
  ASSERT_EQ(directory.getSubPageCount(0x00, count), 0u);
  EXPECT_EQ(count, 1u);  // the directory's version word
}

// Both reads ask for the SMART check, and the access type decides. With SMART access the feature
// (number 3) is queried, found 0 and set to 1 before the log is read; with GPL access no feature
// call is made at all.
TEST_F(LogCommands, SmartIsSwitchedOnOnlyForSmartLogAccess) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  qortest::OnScriptedDev<QorDexLogRead> smartRead("0", 0x06, 0, QOR_LOG_TYPE_ATA_SMART, true, false, "", 0, 0, 0);
  LogDev& dev = smartRead.useDevice<LogDev>();
  dev.features[QOR_FEATURE_SMART] = 0;
  ASSERT_EQ(smartRead.execute(), 0u);
  EXPECT_EQ(dev.calls, (Calls{"getFeature 3", "setFeature 3=1", "readLog 6 0-0 type 2"}));

  qortest::OnScriptedDev<QorDexLogRead> gplRead("0", 0x06, 0, QOR_LOG_TYPE_ATA_GPL, true, false, "", 0, 0, 0);
  LogDev& gplDev = gplRead.useDevice<LogDev>();
  ASSERT_EQ(gplRead.execute(), 0u);
  EXPECT_EQ(gplDev.calls, (Calls{"readLog 6 0-0 type 1"}));
}

// One device notes all three reads, so the list at the end is in the order of the calls. A last
// page above the first is passed on (0-3), one equal to the first becomes 0 (3-0), and on a SCSI
// device the range is dropped (0-0).
TEST_F(LogCommands, PageRangesOnlyOnSataDrivesAndUpwards) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  qortest::OnScriptedDev<QorDexLogRead> read("0", 0x80, 0, QOR_LOG_TYPE_ATA_GPL, false, false, "", 0, 0, 0);
  LogDev& dev = read.useDevice<LogDev>();
  dev.deviceType = OSL_DEV_ATA;
  read.setLogRange(0x80, 0, 3, QOR_LOG_TYPE_ATA_GPL);
  read.execute();
  read.setLogRange(0x80, 3, 3, QOR_LOG_TYPE_ATA_GPL);
  read.execute();
  dev.deviceType = OSL_DEV_SCSI;
  read.setLogRange(0x80, 0, 3, QOR_LOG_TYPE_ATA_GPL);
  read.execute();
  EXPECT_EQ(dev.calls, (Calls{"readLog 128 0-3 type 1", "readLog 128 3-0 type 1", "readLog 128 0-0 type 1"}));
}

TEST_F(LogCommands, ParsedFieldsOfTheFirstPage) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  qortest::OnScriptedDev<QorDexLogRead> read("0", 0x0C, 0, QOR_LOG_TYPE_ATA_GPL, false, false, "", 0, 0, 0);
  LogDev& dev = read.useDevice<LogDev>();
  uint32_t value = 9;
  // Before a page has been read there is nothing to parse, and the answer is code 7, the same as
  // for an offset past the end.
  EXPECT_EQ(libCode(read.getParsedFields(0x0C, 0, value)), 7);
  ASSERT_EQ(read.execute(), 0u);
  struct Case {
    uint8_t log;
    uint32_t offset;
    int code;
    uint32_t value;
  };
  // The log number picks the width of the field, while the bytes come from the page read above,
  // whichever log is named. 0x21 at offset 2 takes two bytes, 33 44, giving 0x4433. 0x0C at offset
  // 4 needs four bytes where two are left, hence code 7; 0x10 has no field here and gives 25.
  const Case cases[] = {
      {0x0C, 0, 0, 0x44332211}, {0x21, 2, 0, 0x4433}, {0x22, 4, 0, 0x6655},
      {0x10, 0, 25, 9},         {0x0C, 4, 7, 9},  // past the end of the page
  };
  for (const Case& c : cases) {
    // Set again for each case, so that a refused call can be seen to leave the caller's value at
    // 9.
    value = 9;
    EXPECT_EQ(libCode(read.getParsedFields(c.log, c.offset, value)), c.code) << int(c.log);
    EXPECT_EQ(value, c.value) << int(c.log);
  }
  (void)dev;
}

TEST_F(LogCommands, ErrorCountersStopAtTheFirstFailure) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  QorDexSmartNtfErrorLog simulated("0", 0);
  ASSERT_EQ(simulated.execute(), 0u);
  uint64_t count = 0;
  bool valid = false;
  EXPECT_EQ(simulated.getWriteErrCount(count, valid), 0u);
  EXPECT_TRUE(valid);
  // Set to true first, so the false expected below must have been written by the command and is
  // not left over.
  valid = true;
  EXPECT_EQ(simulated.getReadErrCount(count, valid), 0u);
  EXPECT_FALSE(valid);  // SATA drives keep no read or verify counters

  // The write counter is asked for first. When it fails, the read and verify counters are not
  // asked for, and the failure is kept: a later request for the verify count returns the same
  // status and leaves count at 1.
  qortest::OnScriptedDev<QorDexSmartNtfErrorLog> failing("0", 0);
  LogDev& dev = failing.useDevice<LogDev>();
  dev.writeStatus = 0x4000000000053ull;
  EXPECT_EQ(failing.execute(), dev.writeStatus);
  EXPECT_EQ(dev.calls, Calls{"write"});
  count = 1;
  EXPECT_EQ(failing.getVerifyErrCount(count, valid), dev.writeStatus);
  EXPECT_EQ(count, 1u);
}

// The command is executed twice on one device: the first read fills the buffer with 1024 bytes,
// the second fails and must not disturb them. Parsing before the first read is refused with code
// 6.
TEST_F(LogCommands, InternalLogReadKeepsTheOldBufferOnFailure) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  qortest::OnScriptedDev<QorDexInternalLog> log("0", QOR_INTLOG_AREA1, 0, 0, false, dir.path(), 0);
  std::string a, b, c;
  EXPECT_EQ(libCode(log.parseArea1Log(a, b, c, false)), 6);
  LogDev& dev = log.useDevice<LogDev>();
  ASSERT_EQ(log.execute(), 0u);
  EXPECT_EQ(dev.calls, (Calls{"rezero", "readInternalLog 12"}));  // a failed rezero does not stop the read
  EXPECT_EQ(log.getLogBuffer().getLength(), 1024u);
  dev.internalStatus = 0x4000000000001ull;
  EXPECT_EQ(log.execute(), dev.internalStatus);
  EXPECT_EQ(log.getLogBuffer().getLength(), 1024u);
  // No parse has succeeded, so there are no parts to hand out. The call still returns 0 and the
  // caller's own item stays, rather than the list being cleared.
  QorLogParts parts;
  parts.items.push_back({"keep", {}});
  EXPECT_EQ(log.getInternalLogData(parts), 0u);
  EXPECT_EQ(parts.items.size(), 1u);
  EXPECT_NE(log.getDumpFileName().find("-0c-0-0-Q5TEST0002.bin"), std::string::npos) << log.getDumpFileName();
}

TEST_F(LogCommands, OfflineParserRefusesBadModelsAndFiles) {
  // A trailing space, lower case and a missing last letter: the model must match exactly. The
  // constructor itself throws, before x.bin matters, so no parser object comes to exist.
  for (const char* model : {"RQ45THT ", "rq45tht", "RQ45TH"}) {
    EXPECT_EQ(thrownLibCode([&] { QorDexParseInternalLog("x.bin", model, "", false, true); }), 35) << model;
    EXPECT_NE(QorDexGenCmd::getLastError().find("(model)"), std::string::npos);
  }
  const std::string odd = dir.path() + "/odd.bin", empty = dir.path() + "/empty.bin";
  writeFile(odd, 1000);
  writeFile(empty, 0);
  struct Case {
    std::string path;
    int code;
  };
  // Here the constructor accepts the path and execute returns the code: a length of 1000 is
  // refused with 169, an empty file with 6 and a missing one with 16.
  const Case cases[] = {{odd, 169}, {empty, 6}, {dir.path() + "/missing.bin", 16}};
  for (const Case& c : cases) {
    QorDexParseInternalLog parser(c.path, "RQ45THT", dir.path(), false, true);
    EXPECT_EQ(libCode(parser.execute()), c.code) << c.path;
  }
  // Only the two input files remain, so a refused parse leaves no output behind in the folder it
  // was given.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"empty.bin", "odd.bin"}));
}

TEST_F(LogCommands, ParseLogsRoutesBySignature) {
  const std::string raw = dir.path() + "/raw.bin";
  writeFile(raw, 1000);
  // Not a dump: the internal-log parser answers for the SATA model.
  QorDexParseLogs logs(raw, "RQ45THT", dir.path(), true, true, true);
  EXPECT_EQ(libCode(logs.execute()), 169);
  // Copied after a run, the command can be executed by itself and comes to the same result as the
  // original.
  QorDexParseLogs copy = logs;
  EXPECT_EQ(libCode(copy.execute()), 169);
  // A dump goes to the decoder, which refuses the model text.
  std::ofstream(dir.path() + "/d.bin", std::ios::binary) << "$QORDEX#" << std::string(40, '\0');
  QorDexParseLogs dump(dir.path() + "/d.bin", "RQ45THX", dir.path(), true, true, true);
  EXPECT_EQ(thrownLibCode([&] { dump.execute(); }), 35);
  // With detection off the same dump is parsed as a raw log (48 bytes).
  QorDexParseLogs undetected(dir.path() + "/d.bin", "RQ45THT", dir.path(), true, true, false);
  EXPECT_EQ(libCode(undetected.execute()), 169);
  // Detection has to open the file to look at its signature, and here a missing file is thrown as
  // code 16, where the internal-log parser returns it from execute.
  QorDexParseLogs missing(dir.path() + "/none.bin", "RQ45THT", "", true, true, true);
  EXPECT_EQ(thrownLibCode([&] { missing.execute(); }), 16);
  // Filled beforehand, so the empty map below shows that getFiles replaces what the caller passed
  // in, even after a run that threw.
  QorLogFileMap files{{"a", "b"}};
  missing.getFiles(files);
  EXPECT_TRUE(files.empty());
}

// The parts handed out share their buffers with the command: either may go
// first without a buffer being freed twice.
TEST_F(LogCommands, PartsOutliveTheCommand) {
  // The copy is declared outside the block that holds the command, so the command is destroyed
  // first and the parts after it. The checks below then read a buffer whose first holder is gone.
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  QorLogParts copy;
  {
    qortest::OnScriptedDev<QorDexInternalLog> log("0", QOR_INTLOG_AREA1, 0, 0, false, dir.path(), 0);
    log.useDevice<LogDev>();
    ASSERT_EQ(log.execute(), 0u);
    std::string a, b, c;
    ASSERT_EQ(log.parseArea1Log(a, b, c, true), 0u);
    ASSERT_EQ(log.getInternalLogData(copy), 0u);
  }
  ASSERT_EQ(copy.items.size(), 1u);
  EXPECT_EQ(copy.items[0].items[0].value, 1024u);
  ASSERT_EQ(copy.buffers.size(), 1u);
  EXPECT_EQ(copy.buffers[0]->getLength(), 1024u);
}
