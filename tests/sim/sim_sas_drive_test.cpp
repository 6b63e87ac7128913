// The SAS drive against hand-made CDBs and the response bytes the SCSI
// standards give for its identity.
#include <gtest/gtest.h>

#include <cstring>

#include "qordex_settings.h"
#include "sim/sim_drive_set.h"
#include "testutil/sim_drives.h"

using QordexSim::Bytes;
using QordexSim::SimDataDir;

namespace {

// 2^32 blocks of 512 bytes, 4096-byte physical blocks, world wide name
// 50A0B0C1 23456789.
constexpr char kSasDrive[] = R"({"drives": [{"type": "sas", "vendor": "MAKER", "model": "RQ45PKT1200",
  "serial": "Q5TEST0002", "firmware": "RP05", "lba_count": "0x100000000",
  "oui": "0x0A0B0C", "unique_id": "0x123456789"}]})";

using QorTest::CdbCase;
using QorTest::fixedSense;
using QorTest::joinBytes;
using QorTest::textBytes;

// The expected bytes follow from the description above. The name is NAA 5, then OUI 0A0B0Ch, then
// 123456789h, packed by half bytes into 50 A0 B0 C1 23 45 67 89; the target port has the same name
// plus one. The last block is 2^32 - 1, so READ CAPACITY(10) gives FFFFFFFFh and the 16-byte form
// gives the exact address. The 03h there means 2^3 = 8 logical blocks in a physical one, 8 * 512 =
// 4096. Answers cut by the allocation length keep their full length field.
const CdbCase kCases[] = {
    {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, 0, 0, {}, {}},
    {"standard INQUIRY, 36 bytes",
     {0x12, 0, 0, 0, 0x24, 0},
     0x24,
     0,
     joinBytes({{0x00, 0x00, 0x06, 0x12, 0x5B, 0x00, 0x10, 0x02}, textBytes("MAKER   RQ45PKT1200     RP05")}),
     {}},
    {"VPD supported pages",
     {0x12, 1, 0x00, 0, 0xFF, 0},
     0xFF,
     0,
     {0x00, 0x00, 0x00, 0x05, 0x00, 0x80, 0x83, 0x86, 0xDC},
     {}},
    {"VPD Extended INQUIRY Data, first bytes",
     {0x12, 1, 0x86, 0, 8, 0},
     8,
     0,
     {0x00, 0x86, 0x00, 0x3C, 0x00, 0x07, 0x01, 0x00},
     {}},
    {"VPD unit serial number",
     {0x12, 1, 0x80, 0, 0xFF, 0},
     0xFF,
     0,
     joinBytes({{0x00, 0x80, 0x00, 0x0A}, textBytes("Q5TEST0002")}),
     {}},
    {"VPD device identification",
     {0x12, 1, 0x83, 0, 0xFF, 0},
     0xFF,
     0,
     {0x00, 0x83, 0x00, 0x20,                                                  //
      0x01, 0x03, 0x00, 0x08, 0x50, 0xA0, 0xB0, 0xC1, 0x23, 0x45, 0x67, 0x89,  // LU NAA 5
      0x61, 0x93, 0x00, 0x08, 0x50, 0xA0, 0xB0, 0xC1, 0x23, 0x45, 0x67, 0x8A,  // target port
      0x61, 0x94, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01},                         // relative port 1
     {}},
    {"VPD page cut to the allocation length", {0x12, 1, 0x80, 0, 0x06, 0}, 0xFF, 0, {0x00, 0x80, 0x00, 0x0A, 'Q', '5'}, {}},
    {"READ CAPACITY(10) beyond 32 bits",
     {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     8,
     0,
     {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00},
     {}},
    {"READ CAPACITY(16)",
     {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0},
     0x20,
     0,
     joinBytes({{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00},
          Bytes(16)}),
     {}},
    {"READ CAPACITY(16) short allocation",
     {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0},
     0x20,
     0,
     {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00},
     {}},
    {"REQUEST SENSE, fixed", {0x03, 0, 0, 0, 0x12, 0}, 0x12, 0, fixedSense(0, 0, 0), {}},
    {"REQUEST SENSE, descriptor", {0x03, 1, 0, 0, 0x12, 0}, 0x12, 0, {0x72, 0, 0, 0, 0, 0, 0, 0}, {}},
    {"unknown operation code", {0xC5, 0, 0, 0, 0, 0}, 0, 2, {}, fixedSense(5, 0x20, 0)},
    {"READ CAPACITY(16) without its service action", {0x9E, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}, 0x20, 2,
     {}, fixedSense(5, 0x20, 0)},
    {"page code without EVPD", {0x12, 0, 0x80, 0, 0xFF, 0}, 0xFF, 2, {}, fixedSense(5, 0x24, 0)},
    {"VPD page the drive lacks", {0x12, 1, 0x89, 0, 0xFF, 0}, 0xFF, 2, {}, fixedSense(5, 0x24, 0)},
};

TEST(SimSasDrive, AnswersStandardCdbs) {
  QorTest::VirtualDrives drives(kSasDrive);
  QorTest::expectCdbAnswers(drives.drive(0), kCases);
}

TEST(SimSasDrive, DescriptorSenseWhenSwitchedOn) {
  // The drive starts with descriptor sense from its description, so no MODE SELECT is needed
  // before the first error.
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("descriptor_sense": true)"));
  Bytes none;
  auto out = QorTest::sendScsi(drives.drive(0), {0xC5, 0, 0, 0, 0, 0}, SimDataDir::None, none);
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.sense, (Bytes{0x72, 5, 0x20, 0, 0, 0, 0, 0}));
}

// Without an explicit OUI the world wide name carries the maker's, from the
// build settings.
TEST(SimSasDrive, WorldWideNameCarriesMakerOui) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson());
  Bytes page(64);
  auto out = QorTest::sendScsi(drives.drive(0), {0x12, 1, 0x83, 0, 64, 0}, SimDataDir::In, page);
  // The bytes below are meaningful only after a good status, so a failure has to end the test
  // here.
  ASSERT_EQ(out.status, 0);
  ASSERT_EQ(page[8] >> 4, 5);  // NAA 5
  // The first designator's name starts at byte 8, after the page header and the designator header,
  // 4 bytes each. NAA takes its top half byte, so the 24-bit OUI begins and ends in the middle of
  // a byte: 50 A0 B0 C1 gives 0h, A0h, B0h and Ch, which join to 0A0B0Ch.
  uint32_t oui = uint32_t(page[8] & 0x0F) << 20 | uint32_t(page[9]) << 12 | uint32_t(page[10]) << 4 | page[11] >> 4;
  // The setting is masked to 24 bits, the width of the field in the name.
  EXPECT_EQ(oui, uint32_t(QORDEX_MAKER_OUI) & 0xFFFFFF);
}

// The Extended INQUIRY Data page carries the described SPT field and the
// maker's bit; a drive described without the page neither lists nor
// returns it.
TEST(SimSasDrive, ExtendedInquiryPageAsDescribed) {
  QorTest::VirtualDrives drives(QorTest::sasDriveJson(R"("spt": 2, "ext_inquiry_vendor_bit": true)"));
  Bytes page(64);
  ASSERT_EQ(QorTest::sendScsi(drives.drive(0), {0x12, 1, 0x86, 0, 64, 0}, SimDataDir::In, page).status, 0);
  // SPT takes bits 3 to 5 of byte 4, so a described value of 2 appears as 10h.
  EXPECT_EQ(page[4], 2 << 3);
  EXPECT_EQ(page[56], 0x10);

  // A second set is needed because the pages a drive has come from its description.
  QorTest::VirtualDrives without(QorTest::sasDriveJson(R"("unsupported_vpd_pages": ["0x86"])"));
  // Without 86h the list of supported pages shrinks from 5 entries to 4, and its length byte with
  // it. Asking for the page then gives the same sense as a page the drive never had.
  const CdbCase kWithout[] = {
      {"VPD supported pages", {0x12, 1, 0x00, 0, 0xFF, 0}, 0xFF, 0, {0x00, 0x00, 0x00, 0x04, 0x00, 0x80, 0x83, 0xDC},
       {}},
      {"VPD Extended INQUIRY Data", {0x12, 1, 0x86, 0, 0xFF, 0}, 0xFF, 2, {}, fixedSense(5, 0x24, 0)},
  };
  QorTest::expectCdbAnswers(without.drive(0), kWithout);
}

}  // namespace
