// QorScsiDev against simulated SAS drives: construction, identity,
// capacity, readiness, part number, supported commands and the maker test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "querylib/qor_serial_read.h"
#include "testutil/fake_sleeper.h"
#include "testutil/log_capture.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::Bytes;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

// The tests run the library's SCSI device against simulated SAS drives whose behaviour is set by
// JSON keys, and compare results, status codes and often the exact command blocks the drive
// received. A SasDrive builds the simulated host, opens PHYSICALDRIVE0 on it and empties the
// command record, so what is recorded afterwards comes from the call under test. Failures come
// from a check condition on one opcode or from listing opcodes as unsupported. Output arguments
// mostly start with a marker value, which tells a written result from one left alone.
constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpStartStopUnit = 0x1B;
constexpr uint8_t kOpReadCapacity10 = 0x25;
constexpr uint8_t kOpRead16 = 0x88;
constexpr uint8_t kOpReadCapacity16 = 0x9E;
constexpr uint8_t kOpReportOpCodes = 0xA3;

// The device with its cached sector size in view.
class ScsiDev : public QorScsiDev {
 public:
  using QorScsiDev::QorScsiDev;
  using QorScsiDev::sectorSize;
};

// The default SAS drive with extra keys; a key given again replaces the
// default one.
struct SasDrive {
  // The device is opened by path, so the simulated drives must already exist when dev is built.
  // Opening sends commands of its own; clearing them lets tests index the record from 0.
  explicit SasDrive(std::string_view extraKeys = {}, bool tolerate = false)
      : drives(QorTest::sasDriveJson(extraKeys)), dev(std::make_unique<ScsiDev>("PHYSICALDRIVE0", tolerate)) {
    drives.drive(0).clearCommands();
  }
  // Keeps the order of sending, so a test can check which command was tried first and which one
  // was the fallback.
  std::vector<uint8_t> opcodes() {
    std::vector<uint8_t> sent;
    for (const auto& c : drives.commands(0)) sent.push_back(c.opcode());
    return sent;
  }
  // Must stay declared before dev: members are built in this order and destroyed in reverse, so
  // the simulated host outlives the device opened on it.
  QorTest::VirtualDrives drives;
  std::unique_ptr<ScsiDev> dev;
};

}  // namespace

TEST(ScsiDev, IdentityOfTheDrive) {
  SasDrive sas;
  char firmware[9], model[41], serial[21], spare[9];
  // The X filling shows how far each copy reaches. The serial number is left out because it is
  // compared as a terminated string.
  std::memset(firmware, 'X', sizeof firmware);
  std::memset(model, 'X', sizeof model);
  std::memset(spare, 'X', sizeof spare);
  ASSERT_EQ(sas.dev->getDeviceInfo(firmware, model, serial, spare), 0u);
  // Copied without a terminator: the rest of the caller's fields stays.
  EXPECT_EQ(std::string(firmware, 5), "RP05X");
  // The product field is 16 bytes: 11 characters and five blanks of padding. The 17th byte is
  // still the filling.
  EXPECT_EQ(std::string(model, 17), "RQ45PKT1200     X");
  EXPECT_STREQ(serial, "Q5TEST0002");
  // Unlike the firmware and model fields, this one is cleared over its full nine bytes.
  EXPECT_EQ(std::string(spare, 9), std::string(9, '\0'));

  EXPECT_EQ(sas.dev->sectorSize, 512u);
  uint64_t blocks = 0;
  uint32_t size = 0;
  ASSERT_EQ(sas.dev->getCapacity(blocks, size, false), 0u);
  // More than 32 bits can hold, so a block count narrowed on the way would fail here.
  EXPECT_EQ(blocks, 23437770752u);
  EXPECT_EQ(size, 512u);

  QorDevGenData<_QorDataItem> identify;
  ASSERT_EQ(sas.dev->getIdentifyData(identify), 0u);
  ASSERT_EQ(identify.count(), 29u);
  ASSERT_EQ(identify.buffers.size(), 1u);
  EXPECT_EQ(identify.buffers[0]->getLength(), 74u);
  EXPECT_EQ(identify.items[19].name, "Product identification");
  // The item text comes without the blank padding that getDeviceInfo keeps in the model field.
  EXPECT_EQ(identify.items[19].text, "RQ45PKT1200");

  // The standard INQUIRY data is read again into 74 bytes.
  sas.drives.drive(0).clearCommands();
  EXPECT_EQ(sas.dev->refresh(), 0u);
  // Byte 4 is the allocation length: 4Ah is 74, the length of the identify buffer above.
  EXPECT_EQ(sas.drives.commands(0).at(0).cdb, (Bytes{0x12, 0x00, 0x00, 0x00, 0x4A, 0x00}));
}

TEST(ScsiDev, RejectedInquiry) {
  // Without the tolerate flag nothing is left behind, the drive closed.
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(QorTest::checkConditionFault(kOpInquiry, 5, 0x24, 0)));
  // When a constructor throws, the object's own destructor normally does not run, so the handle
  // has to be released on the way out. The handle count below checks that.
  EXPECT_EQ(thrownLibCode([] { ScsiDev dev("PHYSICALDRIVE0", false); }), 109);
  EXPECT_EQ(drives.host().openHandles(), 0u);

  // With it the device exists without a sector size, and media commands are
  // refused before anything is divided by it or sent.
  drives.drive(0).clearCommands();
  ScsiDev dev("PHYSICALDRIVE0", true);
  EXPECT_EQ(dev.sectorSize, 0u);
  QorBuffer data(4096, QOR_LITTLE_ENDIAN);
  EXPECT_EQ(libCode(dev.readLba(0, data)), 180);
  EXPECT_EQ(libCode(dev.writeLba(0, data)), 180);
  EXPECT_EQ(libCode(dev.verifyLba(0, data)), 180);
  // The list need not be empty, since opening the device tries INQUIRY, so the loop rules out
  // particular opcodes instead.
  for (const auto& c : drives.commands(0)) {
    EXPECT_NE(c.opcode(), kOpReadCapacity10);
    EXPECT_NE(c.opcode(), kOpReadCapacity16);
    EXPECT_NE(c.opcode(), kOpRead16);
  }
}

TEST(ScsiDev, ReadinessFromTheSenseOfTestUnitReady) {
  struct Case {
    const char* name;
    int key, asc, ascq;
    const char* format;
    bool ready;
    int code;
  };
  // Not ready takes both sense key 2 and ASC 04h, in fixed or descriptor format, and is then a
  // successful answer. Key 2 with ASC 3Ah, or ASC 04h with key 3, fails with 138 and leaves the
  // flag true.
  const Case kCases[] = {
      {"becoming ready", 2, 0x04, 0x01, "fixed", false, 0},
      {"not ready, descriptor sense", 2, 0x04, 0x02, "descriptor", false, 0},
      {"no medium", 2, 0x3A, 0x00, "fixed", true, 138},
      {"medium error with ASC 04h", 3, 0x04, 0x00, "fixed", true, 138},
      {"unit attention", 6, 0x29, 0x00, "descriptor", true, 138},
  };
  QorTest::FakeSleeper noWaits;  // a drive becoming ready is waited for up to the bound
  for (const Case& c : kCases) {
    SasDrive sas(QorTest::checkConditionFault(kOpTestUnitReady, c.key, c.asc, c.ascq, c.format));
    // Starts as the opposite of the expected value, so a call that never sets the flag fails the
    // case.
    bool ready = !c.ready;
    EXPECT_EQ(libCode(sas.dev->isUnitReady(ready)), c.code) << c.name;
    EXPECT_EQ(ready, c.ready) << c.name;
  }
  SasDrive healthy;
  bool ready = false;
  EXPECT_EQ(healthy.dev->isUnitReady(ready), 0u);
  EXPECT_TRUE(ready);
}

TEST(ScsiDev, FailuresAreReportedQuietlyWhileErrorsAreIgnored) {
  SasDrive sas(QorTest::checkConditionFault(kOpTestUnitReady, 3, 0x11, 0));
  bool ready = false;
  // Capturing starts once the device is open, so messages from opening it cannot satisfy the
  // check.
  QorTest::LogCapture log;
  sas.dev->isUnitReady(ready);
  EXPECT_TRUE(log.contains("Error: "));
  // Without this the first call's error text would still be there and the last check would fail.
  log.clear();
  ASSERT_EQ(sas.dev->setIgnoreError(), 0u);
  sas.dev->isUnitReady(ready);
  EXPECT_FALSE(log.contains("Error: ")) << log.text();
}

TEST(ScsiDev, CapacityFromTheCommandTheDriveTakes) {
  struct Case {
    const char* name;
    const char* keys;
    uint64_t blocks;  // 0: the command fails
    std::vector<uint8_t> commands;
  };
  // The drive is first asked whether it takes the 16-byte form. If it cannot say (163 is A3h, the
  // report command), the 10-byte form is tried, and the 16-byte one follows when the count does
  // not fit 32 bits: 1000000 fits, 23437770752 does not. 158 is 9Eh, the 16-byte form itself.
  const Case kCases[] = {
      {"16-byte form reported", R"("lba_count": 23437770752)", 23437770752u, {kOpReportOpCodes, kOpReadCapacity16}},
      {"no report, small drive", R"("lba_count": 1000000, "unsupported_opcodes": [163])", 1000000,
       {kOpReportOpCodes, kOpReadCapacity10}},
      // FFFFFFFFh from the 10-byte form: the drive is larger than it can say.
      {"no report, large drive", R"("lba_count": 23437770752, "unsupported_opcodes": [163])", 23437770752u,
       {kOpReportOpCodes, kOpReadCapacity10, kOpReadCapacity16}},
      {"no 16-byte form either", R"("lba_count": 23437770752, "unsupported_opcodes": [163, 158])", 0,
       {kOpReportOpCodes, kOpReadCapacity10, kOpReadCapacity16}},
  };
  for (const Case& c : kCases) {
    SasDrive sas(c.keys);
    // 7 is no case's answer; a failed call must leave both outputs at it.
    uint64_t blocks = 7;
    uint32_t size = 7;
    qor_status_t status = sas.dev->getCapacity(blocks, size, false);
    EXPECT_EQ(sas.opcodes(), c.commands) << c.name;
    if (c.blocks == 0) {
      EXPECT_EQ(libCode(status), 120) << c.name;
      EXPECT_EQ(blocks, 7u) << c.name;
      EXPECT_EQ(size, 7u) << c.name;
    } else {
      EXPECT_EQ(status, 0u) << c.name;
      EXPECT_EQ(blocks, c.blocks) << c.name;
      EXPECT_EQ(size, 512u) << c.name;
    }
  }
}

TEST(ScsiDev, LogicalBlocksPerPhysicalBlock) {
  struct Case {
    const char* keys;
    uint8_t count;
  };
  // The count is two to the power of the reported exponent: 4096 / 512 = 8 is exponent 3. Exponent
  // 4 would mean 16 but yields 1, and a drive that rejects the command also gets 1 with a success
  // status.
  const Case kCases[] = {
      {R"("logical_sector_size": 512, "physical_sector_size": 4096)", 8},   // exponent 3
      {R"("logical_sector_size": 512, "physical_sector_size": 8192)", 1},   // exponent 4
      {R"("logical_sector_size": 512, "physical_sector_size": 1024)", 2},   // exponent 1
      {R"("logical_sector_size": 4096, "physical_sector_size": 4096)", 1},  // exponent 0
      {R"("unsupported_opcodes": [158])", 1},                               // the command fails
  };
  for (const Case& c : kCases) {
    SasDrive sas(c.keys);
    uint8_t count = 0;
    EXPECT_EQ(sas.dev->getLogicalPerPhysical(count), 0u) << c.keys;
    EXPECT_EQ(count, c.count) << c.keys;
  }
}

TEST(ScsiDev, SerialNumberFromTheUnitSerialNumberPage) {
  struct Case {
    const char* name;
    const char* serial;  // JSON text
    const char* expected;
  };
  // The caller's field holds 20 characters and a terminator, so the 30 characters are cut after T.
  // The escapes sit in a raw string and are decoded by the JSON parser, not the C++ compiler. An
  // empty page leaves the caller's text as it was.
  const Case kCases[] = {
      {"30 characters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRST"},
      {"control characters dropped, blanks kept", R"(12\u0001 34\u001f56\u007f)", "12 3456"},
      {"page length 0", "", "untouched"},
  };
  for (const Case& c : kCases) {
    SasDrive sas(std::string(R"("serial": ")") + c.serial + "\"");
    char firmware[9], model[41], spare[9];
    char serial[21] = "untouched";
    EXPECT_EQ(sas.dev->getDeviceInfo(firmware, model, serial, spare), 0u) << c.name;
    EXPECT_STREQ(serial, c.expected) << c.name;

    // The query layer's read, without a device object.
    QorTest::OpenDevice open("PHYSICALDRIVE0");
    char queried[21] = "untouched";
    // Held to the same expected text as the device's own read, so the two paths cannot drift apart
    // unnoticed.
    EXPECT_EQ(qorlib_scsi_read_serial_number(open.dev, OSL_BUS_SAS, OSL_DEV_SCSI, 0, queried), 0u) << c.name;
    EXPECT_STREQ(queried, c.expected) << c.name;
  }
}

TEST(ScsiDev, CopyPrintableWritesNothingForNoBytes) {
  char out[4] = "abc";
  const uint8_t source[] = {'x', 0x01, 'y'};
  // With a count of 0 not even a terminator is written, in line with the empty serial number page
  // leaving the caller's text alone.
  qorlib_scsi_copy_printable(out, source, 0);
  EXPECT_STREQ(out, "abc");
  // The control byte is skipped and the result terminated, which replaces the old c.
  qorlib_scsi_copy_printable(out, source, 3);
  EXPECT_STREQ(out, "xy");
}

TEST(ScsiDev, CustomerPartNumber) {
  // The part number has 21 characters, one more than its field, so the final H is lost.
  SasDrive withPart(R"("part_number": "PN-1234567890ABCDEFGH", "part_number_revision": "A01")");
  std::string part = "x", revision = "x";
  ASSERT_EQ(withPart.dev->getCustomerPartNumberAndRev(part, revision), 0u);
  EXPECT_EQ(part, "PN-1234567890ABCDEFG");  // the 20 bytes of the field
  EXPECT_EQ(revision, "A01");
  // Byte 1 asks for a vital product data page, DCh, and bytes 3 and 4 give the allocation length
  // big-endian: 0200h, 512 bytes.
  EXPECT_EQ(withPart.drives.commands(0).at(0).cdb, (Bytes{0x12, 0x01, 0xDC, 0x02, 0x00, 0x00}));

  // The strings still hold the first drive's values, so the empty results show that they are
  // cleared, with success, when the drive has no part number.
  SasDrive without;
  ASSERT_EQ(without.dev->getCustomerPartNumberAndRev(part, revision), 0u);
  EXPECT_EQ(part, "");
  EXPECT_EQ(revision, "");
}

TEST(ScsiDev, SupportedCommands) {
  SasDrive sas;
  bool supported = false;
  // Opcode 9Eh is shared by several commands; service action 10h selects READ CAPACITY (16).
  ASSERT_EQ(sas.dev->isCmdSupported(kOpReadCapacity16, 0x10, supported), 0u);
  EXPECT_TRUE(supported);
  ASSERT_EQ(sas.dev->isCmdSupported(0x1D, 0, supported), 0u);  // SEND DIAGNOSTIC
  EXPECT_TRUE(supported);
  // A missing command is a valid answer: the status stays 0 and the flag turns false.
  ASSERT_EQ(sas.dev->isCmdSupported(0xC1, 0, supported), 0u);  // a vendor code the drive lacks
  EXPECT_FALSE(supported);

  // The marker entry must be gone afterwards: the list is replaced, not appended to.
  std::vector<uint32_t> list{0xDEAD};
  ASSERT_EQ(sas.dev->listSupportedOpCodes(list), 0u);
  EXPECT_TRUE(std::count(list.begin(), list.end(), kOpInquiry));
  // An entry holds the opcode in its low byte and the service action from bit 16 up, here
  // 0010009Eh.
  EXPECT_TRUE(std::count(list.begin(), list.end(), kOpReadCapacity16 | 0x10u << 16));
  EXPECT_FALSE(std::count(list.begin(), list.end(), 0xDEADu));

  SasDrive withoutReport(R"("unsupported_opcodes": [163])");
  // Set to true so that the check below shows a failed query leaves the flag alone.
  supported = true;
  EXPECT_EQ(libCode(withoutReport.dev->isCmdSupported(kOpReadCapacity16, 0x10, supported)), 110);
  EXPECT_TRUE(supported);
  EXPECT_EQ(libCode(withoutReport.dev->listSupportedOpCodes(list)), 110);
}

TEST(ScsiDev, StartAndStop) {
  SasDrive sas;
  EXPECT_EQ(sas.dev->startUnit(false), 0u);
  EXPECT_EQ(sas.dev->startUnit(true), 0u);
  EXPECT_EQ(sas.dev->stopUnit(true), 0u);
  const auto& sentCommands = sas.drives.commands(0);
  ASSERT_EQ(sentCommands.size(), 3u);
  // The bool argument becomes the IMMED bit in byte 1, which asks the drive to answer before the
  // motion ends. Bit 0 of byte 4 is START: 1 starts the unit, 0 stops it.
  EXPECT_EQ(sentCommands[0].cdb, (Bytes{kOpStartStopUnit, 0x00, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(sentCommands[1].cdb, (Bytes{kOpStartStopUnit, 0x01, 0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(sentCommands[2].cdb, (Bytes{kOpStartStopUnit, 0x01, 0x00, 0x00, 0x00, 0x00}));
}

TEST(ScsiDev, ModePageOffsetByTheDrivesForm) {
  struct Case {
    const char* keys;
    uint16_t offset;
  };
  const Case kCases[] = {
      {"", 16},                              // 10-byte form: 8 + block descriptor length 8
      {R"("unsupported_opcodes": [90])", 12},  // 6-byte form: 4 + 8
  };
  for (const Case& c : kCases) {
    SasDrive sas(c.keys);
    QorBuffer data(32, QOR_BIG_ENDIAN);
    // Byte 3 holds the block descriptor length in the 6-byte form's header, and byte 7 the low
    // byte of it in the 10-byte form's. Filling both lets one buffer serve both cases, so the
    // offset depends on the form the drive takes; 90 is 5Ah, MODE SENSE (10).
    data[3] = 8;
    data[7] = 8;
    uint16_t offset = 0;
    EXPECT_EQ(sas.dev->getModePageOffset(data, offset), 0u) << c.keys;
    EXPECT_EQ(offset, c.offset) << c.keys;
  }
}

TEST(ScsiDev, MakerDriveByTheDeviceIdentificationPage) {
  SasDrive maker;
  EXPECT_TRUE(maker.dev->isMakerDrive(true));
  EXPECT_TRUE(maker.dev->isSupportedDrive());  // no GUID.txt: the filter is on
  SasDrive foreign(R"("oui": 1193046)");        // 123456h
  EXPECT_FALSE(foreign.dev->isMakerDrive(true));

  // A drive that stops answering INQUIRY counts as foreign, unless the
  // filter is off: then nothing is asked.
  maker.drives.drive(0).injectFault(QordexSim::SimFault::checkCondition(5, 0x24, 0).onOpcode(kOpInquiry));
  maker.drives.drive(0).clearCommands();
  EXPECT_TRUE(maker.dev->isMakerDrive(false));
  EXPECT_TRUE(maker.drives.commands(0).empty());
  // The same device passed before the fault, so false here shows that the page is asked for again
  // and not remembered.
  EXPECT_FALSE(maker.dev->isMakerDrive(true));
}

TEST(ScsiDev, InternalLogOfADriveOfNoKnownFamily) {
  SasDrive sas(R"("model": "OTHER DRIVE")");
  QorLogBuffer log;
  QorDevGenData<_QorInternalLogDataTuple> out;
  EXPECT_EQ(libCode(sas.dev->parseInternalLog(log, 0, out, false, QOR_LOG_PARSE_ALL)), 83);
  // The refusal needs no command to the drive: the record since opening is still empty.
  EXPECT_TRUE(sas.drives.commands(0).empty());
}

TEST(ScsiDev, UnopenedDevice) {
  QorScsiDev dev;
  QorDevGenData<_QorDataItem> out;
  EXPECT_EQ(libCode(dev.refresh()), 2);
  EXPECT_EQ(libCode(dev.getIdentifyData(out)), 2);
  bool ready = false;
  EXPECT_EQ(libCode(dev.isUnitReady(ready)), 2);
  char product[16];
  // Here the code for an unopened device arrives as an exception, where the calls above return it
  // as a status.
  EXPECT_EQ(thrownLibCode([&] { dev.copyProductId(product); }), 2);
}
