// SCSI command blocks: the bytes, direction, timeout and error code of every
// command, checked against CDBs written out by hand from SPC and SBC.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_cdbs.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using qortest::thrownLibCode;

namespace {

using Bytes = std::vector<uint8_t>;
// The bus that the cmd factories pass to every command in the table; the table test reads it back.
constexpr osl_bus_type kBus = OSL_BUS_SAS;

Bytes bytesOf(const QorBuffer& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }

// One command with everything its constructor must settle. The rows hold factories returning the
// base class pointer, so commands of different classes and constructor arguments fit in a single
// table.
struct CdbCase {
  const char* name;
  std::function<std::unique_ptr<QorScsiCmd>()> make;
  Bytes expected;
  // 1 where data comes from the drive; 0 both where data goes out and where none moves, so
  // WRITE(16) and TEST UNIT READY share it.
  unsigned direction;
  // In seconds. The rows expect 60 except for START STOP UNIT (600), the security protocol
  // commands (3600) and the two SANITIZE operations that erase (86400); leaving the failure mode
  // is back at 60.
  unsigned timeout;
  // The library code belonging to the command. It is not unique: the 6, 10, 12 and 16-byte forms
  // of one operation share a code, and REZERO UNIT and WRITE LONG(16) both carry 1.
  unsigned errorCode;
};

// Binds constructor arguments for a later call. They are captured by value because the factory
// outlives this call; a list passed with std::cref is the exception, as only the reference is
// copied and the buffer must outlive the table's use.
template <class C, class... A>
std::function<std::unique_ptr<QorScsiCmd>()> cmd(A... args) {
  return [=] { return std::make_unique<C>(kBus, args...); };
}

// Only the length reaches the command block: 8 bytes give 08h in byte 8 of SANITIZE, and the empty
// list below gives 0. Both are at namespace scope because the rows keep references to them.
const QorBuffer kEightByteList(8, QOR_LITTLE_ENDIAN);
const QorBuffer kNoList;

// Some expected bytes are derived. Page control sits in the top two bits, so control 1 with page
// 08h gives 40h + 08h = 48h. The block descriptor flag is inverted: false sets 08h in byte 1 of
// MODE SENSE. The media commands take bytes and divide by the block size, dropping the remainder:
// 4096 / 512 = 8, 1000 / 512 = 1, and 512 * 300 gives 300 = 012Ch. SECURITY PROTOCOL IN takes the
// field value itself, so 4 with INC_512 stays 4.
const CdbCase kCases[] = {
    {"TEST UNIT READY", cmd<QorScsiCmdTestUnitReady>(), {0, 0, 0, 0, 0, 0}, 0, 60, 138},
    {"REZERO UNIT", cmd<QorScsiCmdRezero>(), {0x01, 0, 0, 0, 0, 0}, 0, 60, 1},
    {"REQUEST SENSE, descriptor, 300 cut to 8 bits", cmd<QorScsiCmdReqSense>(true, 300u),
     {0x03, 0x01, 0, 0, 0x2C, 0}, 1, 60, 121},
    {"FORMAT UNIT, list, fast", cmd<QorScsiCmdFormatUnit>(4, true), {0x04, 0x15, 0, 0, 0x01, 0}, 0, 60, 143},
    {"FORMAT UNIT, no list, slow", cmd<QorScsiCmdFormatUnit>(0, false), {0x04, 0, 0, 0, 0, 0}, 0, 60, 143},
    {"INQUIRY 36", cmd<QorScsiCmdInquiry>(uint16_t(36)), {0x12, 0, 0, 0, 0x24, 0}, 1, 60, 109},
    {"INQUIRY VPD 80h, 512", cmd<QorScsiCmdInquiryVpd>(uint8_t(0x80), uint16_t(512)),
     {0x12, 0x01, 0x80, 0x02, 0x00, 0x00}, 1, 60, 109},
    {"MODE SELECT(6), save", cmd<QorScsiCmdModeSelect6>(true, uint8_t(0x18)), {0x15, 0x11, 0, 0, 0x18, 0}, 0, 60,
     115},
    {"MODE SENSE(6) 08h, no BD, changeable",
     cmd<QorScsiCmdModeSense6>(uint8_t(0x08), uint8_t(0), false, uint8_t(1), uint8_t(0xFF)),
     {0x1A, 0x08, 0x48, 0x00, 0xFF, 0}, 1, 60, 113},
    {"MODE SENSE(6) 3Fh/FFh, BD, saved",
     cmd<QorScsiCmdModeSense6>(uint8_t(0x3F), uint8_t(0xFF), true, uint8_t(3), uint8_t(0x40)),
     {0x1A, 0x00, 0xFF, 0xFF, 0x40, 0}, 1, 60, 113},
    {"START STOP UNIT, start, immediate", cmd<QorScsiCmdStartStopUnit>(true, true), {0x1B, 0x01, 0, 0, 0x01, 0}, 0,
     600, 139},
    {"START STOP UNIT, stop", cmd<QorScsiCmdStartStopUnit>(false, false), {0x1B, 0, 0, 0, 0, 0}, 0, 600, 139},
    {"SEND DIAGNOSTIC, default self-test", cmd<QorScsiCmdSendDiagnostic>(uint8_t(0)), {0x1D, 0x04, 0, 0, 0, 0}, 0, 60,
     123},
    {"SEND DIAGNOSTIC, background short", cmd<QorScsiCmdSendDiagnostic>(uint8_t(1)), {0x1D, 0x20, 0, 0, 0, 0}, 0, 60,
     123},
    {"READ CAPACITY(10)", cmd<QorScsiCmdReadCapacity10>(), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 60, 120},
    {"SYNCHRONIZE CACHE(10), SYNC_NV", cmd<QorScsiCmdSynchCache10>(true), {0x35, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 60,
     162},
    {"READ DEFECT DATA(10), both lists", cmd<QorScsiCmdReadDefectData10>(3, uint16_t(0x1234)),
     {0x37, 0, 0x1D, 0, 0, 0, 0, 0x12, 0x34, 0}, 1, 60, 134},
    {"WRITE BUFFER, 24-bit offset and length", cmd<QorScsiCmdWriteBuffer>(uint8_t(0x0E), 0x01020304u, 0x0A0B0C0Du),
     {0x3B, 0x0E, 0, 0x02, 0x03, 0x04, 0x0B, 0x0C, 0x0D, 0}, 0, 60, 112},
    {"READ BUFFER, descriptor", cmd<QorScsiCmdReadBuffer>(4u), {0x3C, 0x03, 0, 0, 0, 0, 0, 0, 0x04, 0}, 1, 60, 111},
    {"SANITIZE overwrite", cmd<QorScsiCmdSanitize>(uint8_t(1), std::cref(kEightByteList)),
     {0x48, 0x21, 0, 0, 0, 0, 0, 0, 0x08, 0}, 0, 86400, 119},
    {"SANITIZE block erase", cmd<QorScsiCmdSanitize>(uint8_t(2), std::cref(kNoList)),
     {0x48, 0x22, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 86400, 119},
    {"SANITIZE exit failure mode", cmd<QorScsiCmdSanitizeExitFailure>(), {0x48, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 60,
     119},
    {"LOG SELECT, reset", cmd<QorScsiCmdLogSelect>(uint8_t(0x02), true, uint16_t(0)),
     {0x4C, 0x02, 0x02, 0, 0, 0, 0, 0, 0, 0}, 0, 60, 116},
    {"LOG SENSE 2Fh/00h cumulative", cmd<QorScsiCmdLogSense>(uint8_t(0x2F), uint8_t(0), uint8_t(1), uint16_t(0x200)),
     {0x4D, 0, 0x6F, 0, 0, 0, 0, 0x02, 0x00, 0}, 1, 60, 114},
    {"MODE SELECT(10)", cmd<QorScsiCmdModeSelect10>(false, uint16_t(0x0124)),
     {0x55, 0x10, 0, 0, 0, 0, 0, 0x01, 0x24, 0}, 0, 60, 115},
    {"MODE SENSE(10) 08h with BD",
     cmd<QorScsiCmdModeSense10>(uint8_t(0x08), uint8_t(0), true, uint8_t(0), uint16_t(0x1FC)),
     {0x5A, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFC, 0x00}, 1, 60, 113},
    {"MODE SENSE(10) 08h without BD",
     cmd<QorScsiCmdModeSense10>(uint8_t(0x08), uint8_t(0), false, uint8_t(0), uint16_t(0x1FC)),
     {0x5A, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFC, 0x00}, 1, 60, 113},
    {"internal log, 7-bit mode", cmd<QorScsiCmdInternalLog>(uint8_t(0x85), 0x1000u, 0x2000u),
     {0xFE, 0x05, 0, 0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0}, 1, 60, 175},
    {"READ DEFECT DATA(12), both", cmd<QorScsiCmdReadDefectData12>(3, 0x10000u),
     {0xB7, 0x1D, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00, 0, 0}, 1, 60, 134},
    {"READ DEFECT DATA(12), neither", cmd<QorScsiCmdReadDefectData12>(7, 4u),
     {0xB7, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0}, 1, 60, 134},
    {"REPORT SUPPORTED OPERATION CODES, all", cmd<QorScsiCmdReportAllSupportedOpCode>(),
     {0xA3, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 60, 110},
    {"REPORT SUPPORTED OPERATION CODES 5Ah",
     cmd<QorScsiCmdReportSupportedOpCode>(uint8_t(0x5A), uint16_t(0), false, 4u),
     {0xA3, 0x0C, 0x01, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, 1, 60, 110},
    {"REPORT SUPPORTED OPERATION CODES 9Eh/10h, RCTD",
     cmd<QorScsiCmdReportSupportedOpCode>(uint8_t(0x9E), uint16_t(0x10), true, 0x20u),
     {0xA3, 0x0C, 0x82, 0x9E, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00}, 1, 60, 110},
    {"READ MEDIA SERIAL NUMBER", cmd<QorScsiCmdReadMediaSerial>(0x100u),
     {0xAB, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0, 0}, 1, 60, 108},
    {"SECURITY PROTOCOL IN, INC_512", cmd<QorScsiCmdSecProtoIn>(uint8_t(0x01), 4u, true, uint16_t(0x0001)),
     {0xA2, 0x01, 0x00, 0x01, 0x80, 0, 0, 0, 0, 0x04, 0, 0}, 1, 3600, 174},
    {"SECURITY PROTOCOL OUT, 70000 bytes whole",
     cmd<QorScsiCmdSecProtoOut>(uint8_t(0x01), 70000u, false, uint16_t(0x0400)),
     {0xB5, 0x01, 0x04, 0x00, 0x00, 0, 0x00, 0x01, 0x11, 0x70, 0, 0}, 0, 3600, 173},
    {"READ(16) 4096 bytes of 512", cmd<QorScsiCmdRead16>(uint64_t(0x123456789A), 4096u, 512u),
     {0x88, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 0, 0x08, 0, 0}, 1, 60, 135},
    {"READ(16) 1000 bytes of 512: one block", cmd<QorScsiCmdRead16>(uint64_t(0), 1000u, 512u),
     {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0}, 1, 60, 135},
    {"WRITE(16)", cmd<QorScsiCmdWrite16>(uint64_t(8), 8192u, 4096u),
     {0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0x02, 0, 0}, 0, 60, 136},
    {"VERIFY(16)", cmd<QorScsiCmdVerify16>(uint64_t(1), 512u * 300, 512u),
     {0x8F, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0x01, 0x2C, 0, 0}, 0, 60, 137},
    {"SYNCHRONIZE CACHE(16)",
     cmd<QorScsiCmdSynchCache16>(false), Bytes{0x91, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 60, 162},
    {"READ BUFFER(16) id 10h", cmd<QorScsiCmdReadBuffer16>(uint8_t(0x10), uint64_t(0x200), 0x10u),
     {0x9B, 0x01, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0, 0, 0, 0x10, 0x10, 0}, 1, 60, 111},
    {"READ CAPACITY(16)", cmd<QorScsiCmdReadCapacity16>(32u),
     {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}, 1, 60, 120},
    {"WRITE LONG(16) WR_UNCOR at 1000h", cmd<QorScsiCmdWriteLong16>(uint64_t(0x1000)),
     {0x9F, 0x51, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}, 0, 60, 1},
};

}  // namespace

// Builds each row's command afresh and compares all its settings. The checks are non-fatal and
// carry the row's name, so one wrong command does not hide the rows after it.
TEST(ScsiCdb, EveryCommandsBytesDirectionTimeoutAndErrorCode) {
  for (const CdbCase& c : kCases) {
    std::unique_ptr<QorScsiCmd> cdb = c.make();
    // Comparing whole vectors checks the length of the block too, so a 10-byte command built with
    // 12 bytes fails even if the extra bytes are zero.
    EXPECT_EQ(bytesOf(*cdb), c.expected) << c.name;
    EXPECT_EQ(cdb->getDirection(), c.direction) << c.name;
    EXPECT_EQ(cdb->getTimeout(), c.timeout) << c.name;
    EXPECT_EQ(cdb->getErrorCode(), c.errorCode) << c.name;
    EXPECT_EQ(cdb->getBusType(), kBus) << c.name;
    // Multi-byte CDB fields go out most significant byte first: 300 blocks must appear as 01 2C.
    EXPECT_EQ(cdb->getEndianess(), QOR_BIG_ENDIAN) << c.name;
  }
}

TEST(ScsiCdb, FieldsAndCopies) {
  QorScsiCmdFormatUnit format(kBus, 4, false);
  // The value lands in the top two bits of byte 1: 3 << 6 = C0h, joined with the 10h already set
  // for the parameter list, makes D0h.
  format.setFmtPInfo(3);  // two bits: type 2 or 3 protection
  EXPECT_EQ(bytesOf(format), (Bytes{0x04, 0xD0, 0, 0, 0, 0}));

  QorScsiCmdInquiryVpd vpd(kBus, 0x83, 0x100);
  // The same bytes are reachable through a typed accessor, as here, and by field name, as in the
  // next check.
  EXPECT_EQ(vpd.pageCode().value(), 0x83u);
  EXPECT_EQ(vpd.value("OpCode"), 0x12u);

  // A copy has its own bytes under the same fields and keeps the settings.
  QorScsiCmdReportAllSupportedOpCode all(OSL_BUS_USB);
  // Needs more than 16 bits, so the upper bytes of the field are in use when the copy is made.
  // Writing 4 into the copy must then clear them as well, giving 00 00 00 04.
  all.setValue("Length", 0x12345);
  QorScsiCmdReportAllSupportedOpCode copy(all);
  copy.setValue("Length", 4);
  // Read after the copy was changed: if both objects shared storage, or the copy's fields still
  // pointed into the original, this would be 4.
  EXPECT_EQ(all.value("Length"), 0x12345u);
  EXPECT_EQ(bytesOf(copy), (Bytes{0xA3, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0}));
  EXPECT_EQ(copy.getBusType(), OSL_BUS_USB);
  EXPECT_EQ(copy.getDirection(), 1u);
  EXPECT_EQ(copy.getErrorCode(), 110u);

  // An unknown field name throws code 3; no default value comes back.
  EXPECT_EQ(thrownLibCode([&] { all.value("No Such Field"); }), 3);
}

// These constructors divide the byte count by the block size to get the number of blocks. A size
// of 0 throws code 180 before a command exists, and the command set's read16 returns that same
// code as its status.
TEST(ScsiCdb, ZeroBlockSizeIsRefusedNotDividedBy) {
  EXPECT_EQ(thrownLibCode([] { QorScsiCmdRead16(kBus, 0, 4096, 0); }), 180);
  EXPECT_EQ(thrownLibCode([] { QorScsiCmdWrite16(kBus, 0, 4096, 0); }), 180);
  EXPECT_EQ(thrownLibCode([] { QorScsiCmdVerify16(kBus, 0, 4096, 0); }), 180);
}

// The listing uses the general field names of a 10-byte command, not those of MODE SENSE. Bytes 2
// to 5 count as one LBA, so page code 08h in byte 2 prints as 08000000h = 134217728; the 10h in
// byte 1 prints as OpAction 16, and length 1FCh as 508.
TEST(ScsiCdb, PrintListsTheSizeClassFields) {
  char* text = nullptr;
  size_t size = 0;
  // print writes to a FILE*, and a memory stream turns that output into a string to compare.
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  QorScsiCmdModeSense10(kBus, 0x08, 0, true, 0, 0x1FC).print(out);
  // Closing flushes the stream and settles text and size, so it has to come before the comparison.
  std::fclose(out);
  EXPECT_STREQ(text,
               "OpCode    : 90\n"
               "OpFlag    : 0\n"
               "OpAction  : 16\n"
               "LBA       : 134217728\n"
               "OpInfo    : 0\n"
               "Length    : 508\n"
               "Control   : 0\n");
  // The stream's buffer was allocated with malloc and belongs to the caller after fclose. The
  // comparison above is non-fatal, so this is reached even when it fails.
  std::free(text);
}
