// The SAS drive's mode and log pages, media commands, format and sanitize,
// buffers, supported operation codes and security protocol information,
// against hand-made CDBs and the bytes SPC and SBC give for them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sim/sim_sas_drive.h"
#include "testutil/sim_drives.h"

using QordexSim::Bytes;
using QordexSim::SimDataDir;
using QordexSim::SimScsiOutcome;
using QorTest::CdbCase;
using QorTest::fixedSense;
using QorTest::joinBytes;
using QorTest::textBytes;

namespace {

// 65536 blocks of 512 bytes, with extra keys.
std::string driveJson(std::string_view extraKeys) {
  // The raw string stops inside the drive object, so the last line can add more keys before it
  // closes the object, the array and the document. Passing extra keys means writing "key": value
  // pairs without a leading comma.
  std::string json = R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "Q5TEST0002",
                         "firmware": "RP05", "lba_count": 65536)";
  // With no extra keys the comma is left out too, since a trailing comma would make the JSON
  // invalid.
  if (!extraKeys.empty()) json += ", " + std::string(extraKeys);
  return json + "}]}";
}

// These are built at start-up, top to bottom within this file, so they must stay above the case
// table that copies them.
const Bytes kInvalidField = fixedSense(5, 0x24, 0);
const Bytes kInvalidParameter = fixedSense(5, 0x26, 0);

// Fixed sense with a progress indication in the sense-key specific bytes.
Bytes progressSense(uint8_t asc, uint8_t ascq, uint16_t progress) {
  // Bytes 15 to 17 are written in place, so the sense must be at least 18 bytes long. Bit 80h in
  // byte 15 marks the field as valid, and the progress follows high byte first: 4000h, a quarter
  // of 65536, becomes 40h 00h.
  Bytes s = fixedSense(2, asc, ascq);
  s[15] = 0x80;
  s[16] = uint8_t(progress >> 8);
  s[17] = uint8_t(progress);
  return s;
}

// The first byte is page code 08h with the PS bit 80h, and 12h counts the 18 bytes after the first
// two, so the page has 20 bytes. Byte 2 is 04h, WCE on and RCD off, which is the default the MODE
// SELECT test starts from.
const Bytes kCachingPage = {0x88, 0x12, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                            0xFF, 0xFF, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A case gives the CDB, the size of the data buffer, the expected status, the returned bytes and
// the expected sense. Length fields describe the whole answer even when it is cut: MODE SENSE(10)
// for all pages returns 8 bytes but says 3Eh, 62 bytes after the length field. The two MODE SENSE
// headers count differently: 4 + 20 bytes give 17h in the one-byte field, 8 + 16 + 12 bytes give
// 22h in the two-byte field. One drive takes the whole table, so a new case must not change state
// that a later one reads.
const CdbCase kCases[] = {
    {"MODE SENSE(6) caching, no block descriptor",
     {0x1A, 0x08, 0x08, 0, 0xFF, 0},
     0xFF,
     0,
     joinBytes({{0x17, 0x00, 0x10, 0x00}, kCachingPage}),
     {}},
    {"MODE SENSE(6) IE defaults with a block descriptor",
     {0x1A, 0x00, 0x9C, 0, 0xFF, 0},
     0xFF,
     0,
     {0x17, 0x00, 0x10, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x9C, 0x0A, 0x10, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {}},
    {"MODE SENSE(10) control changeable, long descriptor",
     {0x5A, 0x10, 0x4A, 0, 0, 0, 0, 0, 0xFF, 0},
     0xFF,
     0,
     {0x00, 0x22, 0x00, 0x10, 0x01, 0x00, 0x00, 0x10,                                      // header, LONGLBA
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0,  // changeable
      0x8A, 0x0A, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {}},
    {"MODE SENSE(10) all pages cut to 8 bytes",
     {0x5A, 0x08, 0x3F, 0, 0, 0, 0, 0, 0x08, 0},
     0xFF,
     0,
     {0x00, 0x3E, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00},
     {}},
    {"MODE SENSE page the drive lacks", {0x1A, 0x08, 0x19, 0, 0xFF, 0}, 0xFF, 2, {}, kInvalidField},
    {"LOG SENSE supported pages",
     {0x4D, 0, 0x40, 0, 0, 0, 0, 0, 0xFF, 0},
     0xFF,
     0,
     {0x00, 0x00, 0x00, 0x0D, 0x00, 0x02, 0x03, 0x05, 0x06, 0x0D, 0x0E, 0x10, 0x15, 0x18, 0x19, 0x2F, 0x38},
     {}},
    {"LOG SENSE supported pages and subpages",
     {0x4D, 0, 0x40, 0xFF, 0, 0, 0, 0, 0xFF, 0},
     0xFF,
     0,
     {0x40, 0xFF, 0x00, 0x20, 0x00, 0x00, 0x00, 0xFF, 0x02, 0x00, 0x03, 0x00, 0x05, 0x00, 0x06, 0x00, 0x0D, 0x00,
      0x0E, 0x00, 0x10, 0x00, 0x15, 0x00, 0x18, 0x00, 0x19, 0x00, 0x19, 0x01, 0x19, 0x20, 0x2F, 0x00, 0x38, 0x00},
     {}},
    {"LOG SENSE cache memory statistics subpage",
     {0x4D, 0, 0x59, 0x20, 0, 0, 0, 0, 0xFF, 0},
     0xFF,
     0,
     {0x59, 0x20, 0x00, 0x08, 0x00, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00},
     {}},
    {"LOG SENSE subpage the drive lacks", {0x4D, 0, 0x4D, 0x01, 0, 0, 0, 0, 0xFF, 0}, 0xFF, 2, {}, kInvalidField},
    {"LOG SENSE temperature",
     {0x4D, 0, 0x4D, 0, 0, 0, 0, 0, 0xFF, 0},
     0xFF,
     0,
     {0x0D, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x03, 0x02, 0x00, 35, 0x00, 0x01, 0x03, 0x02, 0x00, 65},
     {}},
    {"LOG SENSE from parameter 6",
     {0x4D, 0, 0x43, 0, 0, 0x00, 0x06, 0, 0xFF, 0},
     0xFF,
     0,
     {0x03, 0x00, 0x00, 0x08, 0x00, 0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00},
     {}},
    {"LOG SENSE page the drive lacks", {0x4D, 0, 0x70, 0, 0, 0, 0, 0, 0xFF, 0}, 0xFF, 2, {}, kInvalidField},
    {"REPORT SUPPORTED OPERATION CODES, MODE SENSE(10)",
     {0xA3, 0x0C, 0x01, 0x5A, 0, 0, 0, 0, 0, 0x20, 0, 0},
     0x20,
     0,
     {0x00, 0x03, 0x00, 0x0A, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
     {}},
    {"REPORT SUPPORTED OPERATION CODES, header only",
     {0xA3, 0x0C, 0x01, 0x5A, 0, 0, 0, 0, 0, 0x04, 0, 0},
     0x20,
     0,
     {0x00, 0x03, 0x00, 0x0A},
     {}},
    {"REPORT SUPPORTED OPERATION CODES, READ CAPACITY(16)",
     {0xA3, 0x0C, 0x02, 0x9E, 0, 0x10, 0, 0, 0, 0x20, 0, 0},
     0x20,
     0,
     joinBytes({{0x00, 0x03, 0x00, 0x10, 0x9E, 0xF0}, Bytes(13, 0xFF), {0x00}}),
     {}},
    {"REPORT SUPPORTED OPERATION CODES, unknown command",
     {0xA3, 0x0C, 0x01, 0xC5, 0, 0, 0, 0, 0, 0x20, 0, 0},
     0x20,
     0,
     {0x00, 0x01, 0x00, 0x00},
     {}},
    {"REPORT SUPPORTED OPERATION CODES without the service action",
     {0xA3, 0x0C, 0x01, 0x9E, 0, 0, 0, 0, 0, 0x20, 0, 0},
     0x20,
     2,
     {},
     kInvalidField},
    {"READ BUFFER descriptor", {0x3C, 0x03, 0, 0, 0, 0, 0, 0, 0x04, 0}, 4, 0, {0x09, 0x01, 0x00, 0x00}, {}},
    {"WRITE BUFFER data mode", {0x3B, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 2, {}, kInvalidField},
    {"WRITE BUFFER activation with nothing deferred", {0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 2, {},
     fixedSense(5, 0x2C, 0)},
    {"MODE SENSE(10) vendor page 0: header and long descriptor",
     {0x5A, 0x10, 0x00, 0, 0, 0, 0, 0, 0x18, 0},
     0xFF,
     0,
     {0x00, 0x16, 0x00, 0x10, 0x01, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00},
     {}},
    {"REPORT SUPPORTED OPERATION CODES, FORMAT UNIT",
     {0xA3, 0x0C, 0x01, 0x04, 0, 0, 0, 0, 0, 0x20, 0, 0},
     0x20,
     0,
     {0x00, 0x03, 0x00, 0x06, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
     {}},
    {"READ BUFFER(16) sequence log header",
     {0x9B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x10, 0},
     16,
     0,
     joinBytes({textBytes("CSLH"), {0x01, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0, 0, 0, 0}}),
     {}},
    {"READ BUFFER(16) sequence log record 1",
     {0x9B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0x08, 0x11, 0},
     8,
     0,
     {0x01, 0, 0, 0, 0, 0, 0, 0},
     {}},
    {"READ BUFFER(16) unknown buffer",
     {0x9B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x12, 0},
     16,
     2,
     {},
     kInvalidField},
    {"READ BUFFER(16) past the log",
     {0x9B, 0x01, 0, 0, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0x10, 0x11, 0},
     16,
     2,
     {},
     kInvalidField},
    {"internal log directory",
     {0xFE, 0x00, 0, 0, 0, 0, 0, 0, 0x20, 0},
     32,
     0,
     {0, 0, 0, 10, 0, 0, 0, 0, 0, 0x01, 0x02, 0x04, 0x08, 0x10},
     {}},
    {"internal log mode 01h header", {0xFE, 0x01, 0, 0, 0, 0, 0, 0, 4, 0}, 4, 0, {0x01, 0x06, 0x50, 0x00}, {}},
    {"internal log mode 20h", {0xFE, 0x20, 0, 0, 0, 0, 0, 0, 4, 0}, 4, 2, {}, kInvalidField},
    {"internal log past mode 01h", {0xFE, 0x01, 0, 0x06, 0x50, 0x04, 0, 0, 4, 0}, 4, 2, {}, kInvalidField},
    {"SECURITY PROTOCOL IN, protocols",
     {0xA2, 0x00, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x02, 0x00, 0, 0},
     512,
     0,
     {0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00},
     {}},
    {"SECURITY PROTOCOL IN, protocols, INC_512",
     {0xA2, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0x01, 0, 0},
     512,
     0,
     {0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00},
     {}},
    {"SECURITY PROTOCOL IN, certificate",
     {0xA2, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0x10, 0, 0},
     16,
     0,
     {0, 0, 0, 0},
     {}},
    {"SECURITY PROTOCOL IN, TCG", {0xA2, 0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0x02, 0x00, 0, 0}, 512, 2, {}, kInvalidField},
    {"READ(16) past the last block",
     {0x88, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 2, 0, 0},
     1024,
     2,
     {},
     fixedSense(5, 0x21, 0)},
    {"READ(16) into a short buffer", {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}, 512, 2, {}, kInvalidField},
    {"VERIFY(16) with byte check", {0x8F, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 0, 2, {}, kInvalidField},
    {"WRITE LONG(16) with data", {0x9F, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0, 0}, 0, 2, {}, kInvalidField},
    {"FORMAT UNIT with protection", {0x04, 0xC0, 0, 0, 0, 0}, 0, 2, {}, kInvalidField},
    {"SANITIZE block erase with a list", {0x48, 0x22, 0, 0, 0, 0, 0, 0, 0x08, 0}, 0, 2, {}, kInvalidField},
    {"SANITIZE unknown service action", {0x48, 0x25, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 2, {}, fixedSense(5, 0x20, 0)},
};

// Holds a private set with one drive, so mode pages, counters and medium contents changed by one
// test do not reach another.
struct Drive {
  explicit Drive(std::string_view extraKeys = {}) : drives(driveJson(extraKeys)) {}
  // The cast is unchecked and holds because driveJson describes the drive as type "sas".
  QordexSim::SimSasDrive& sas() { return static_cast<QordexSim::SimSasDrive&>(drives.drive(0)); }
  // The buffer's size is the room offered to the drive, so callers size it first. The answer may
  // be shorter, and the outcome's transferred count tells how much of the buffer is valid.
  SimScsiOutcome in(const Bytes& cdb, Bytes& data) {
    return QorTest::sendScsi(drives.drive(0), cdb, SimDataDir::In, data);
  }
  // The data is taken by value, so a test can pass a temporary or send the same list again after
  // changing one byte of it.
  SimScsiOutcome out(const Bytes& cdb, Bytes data) {
    return QorTest::sendScsi(drives.drive(0), cdb, SimDataDir::Out, data);
  }
  SimScsiOutcome none(const Bytes& cdb) {
    Bytes data;
    return QorTest::sendScsi(drives.drive(0), cdb, SimDataDir::None, data);
  }
  QorTest::VirtualDrives drives;
};

Bytes cdb16(uint8_t opcode, uint64_t lba, uint32_t blocks) {
  Bytes c(16);
  c[0] = opcode;
  // SCSI fields are big-endian: the LBA fills bytes 2 to 9 and the block count bytes 10 to 13. For
  // LBA 4 and 4 blocks, the shift reaches 0 at i = 7 and i = 3, so bytes 9 and 13 become 4 and the
  // other bytes of both fields stay 0.
  for (int i = 0; i < 8; ++i) c[2 + i] = uint8_t(lba >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) c[10 + i] = uint8_t(blocks >> (24 - 8 * i));
  return c;
}

}  // namespace

TEST(SimSasCommands, AnswerHandMadeCdbs) {
  Drive d;
  QorTest::expectCdbAnswers(d.drives.drive(0), kCases);
}

TEST(SimSasCommands, ModeSelectChangesOnlyChangeableBits) {
  Drive d;
  const Bytes sense10 = {0x5A, 0x00, 0x08, 0, 0, 0, 0, 0, 0xFF, 0};  // caching, with a short block descriptor
  Bytes list(0xFF);
  // The buffer is offered at 255 bytes and then trimmed to what came back, because its size is
  // used below as the parameter list length.
  auto got = d.in(sense10, list);
  ASSERT_EQ(got.status, 0);
  list.resize(got.transferred);
  ASSERT_EQ(list.size(), 8u + 8u + 20u);

  // Sent back as sensed, the list carries the mode data length, the PS bit
  // and DPOFUA, each reserved in MODE SELECT.
  const Bytes select10 = {0x55, 0x11, 0, 0, 0, 0, 0, 0, uint8_t(list.size()), 0};  // PF, SP
  // The CDB took its length, 36, from the list when it was built, so the edits below may change
  // bytes but not the size.
  EXPECT_EQ(d.out(select10, list).sense, kInvalidParameter);
  // The reserved fields are cleared in two steps. The length and the PS bit go first, at index 16
  // after the 8-byte header and the 8-byte descriptor, so the next refusal is due to the 10h left
  // in byte 3.
  list[0] = list[1] = 0;
  list[16] &= 0x7F;
  ASSERT_EQ(list[3], 0x10);
  EXPECT_EQ(d.out(select10, list).sense, kInvalidParameter);
  list[3] = 0;
  // The forbidden change is made in a copy, which keeps the list itself acceptable for the step
  // after it.
  Bytes cannot = list;
  cannot[16 + 3] = 0x11;  // retention priorities cannot change
  EXPECT_EQ(d.out(select10, cannot).sense, kInvalidParameter);
  // Page byte 2 goes from 04h to 01h. Both bits that differ lie in the changeable mask 05h, so the
  // drive takes the list, and SP stores the value as saved as well as current.
  list[16 + 2] = 0x01;  // WCE off, RCD on
  EXPECT_EQ(d.out(select10, list).status, 0);

  // The page control sits in the top two bits, so shifting by 6 gives the index of the expected
  // byte: C0h becomes 3, the saved value 01h. The default stays 04h after the MODE SELECT. The
  // page begins at index 4 because this CDB leaves out the block descriptor.
  for (uint8_t pc : {0x00, 0x40, 0x80, 0xC0}) {  // current, changeable, default, saved
    Bytes page(0xFF);
    d.in({0x1A, 0x08, uint8_t(pc | 0x08), 0, 0xFF, 0}, page);
    EXPECT_EQ(page[4 + 2], (Bytes{0x01, 0x05, 0x04, 0x01}[pc >> 6])) << int(pc);
  }

  // D_SENSE in the Control page switches the drive's own sense to descriptor format.
  Bytes control = {0x00, 0x00, 0x00, 0x00, 0x0A, 0x0A, 0x04, 0x10, 0, 0, 0, 0, 0xFF, 0xFF, 0x38, 0x40};
  // The 16 bytes are a 4-byte MODE SELECT(6) header and the 12-byte Control page, where 04h in
  // page byte 2 is D_SENSE. Byte 1 of the CDB has PF without SP, so the saved page is not asked to
  // change.
  EXPECT_EQ(d.out({0x15, 0x10, 0, 0, uint8_t(control.size()), 0}, control).status, 0);
  // An operation code the drive does not know is a simple way to make it produce sense. Response
  // code 72h marks the descriptor format, with the key in byte 1 and the additional sense code in
  // byte 2.
  EXPECT_EQ(d.none({0xC5, 0, 0, 0, 0, 0}).sense, (Bytes{0x72, 5, 0x20, 0, 0, 0, 0, 0}));
}

TEST(SimSasCommands, LogSelectResetsAndSetsCounters) {
  Drive d;
  // This must be a reference: values set here have to show in the drive's answers, and changes
  // made by commands have to show here.
  auto& logs = d.sas().logPages();
  logs.setValue(0x03, 0x0006, 7);
  logs.setValue(0x0D, 0x0000, 40);
  EXPECT_EQ(d.out({0x4C, 0x02, 0x43, 0, 0, 0, 0, 0, 0x08, 0}, Bytes(8)).sense, kInvalidField);  // PCR with a list
  // Page code 0 with PCR covers the pages together, so the error counter set to 7 returns to 0
  // while the temperature of 40 is kept.
  EXPECT_EQ(d.none({0x4C, 0x02, 0x40, 0, 0, 0, 0, 0, 0, 0}).status, 0);                         // PCR, all pages
  EXPECT_EQ(logs.value(0x03, 0x0006), 0u);
  EXPECT_EQ(logs.value(0x0D, 0x0000), 40u);  // not a counter

  const Bytes set = {0x03, 0x00, 0x00, 0x08, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05};
  // The CDB names page 0, and the list itself says which page it sets: page 03h, 8 bytes,
  // parameter 0002h with a 4-byte value of 5.
  EXPECT_EQ(d.out({0x4C, 0x00, 0x40, 0, 0, 0, 0, 0, uint8_t(set.size()), 0}, set).status, 0);
  EXPECT_EQ(logs.value(0x03, 0x0002), 5u);
  Bytes unknown = set;
  // Index 5 is the low byte of the parameter code, so the list now names parameter 0009h. The CDB
  // is still valid, which is why the sense blames the parameter list.
  unknown[5] = 0x09;
  EXPECT_EQ(d.out({0x4C, 0x00, 0x40, 0, 0, 0, 0, 0, uint8_t(unknown.size()), 0}, unknown).sense, kInvalidParameter);
}

// A drive described without subpages refuses every one, the pair list too;
// parameters a test adds follow the drive's own, also a second one with
// the same code and a short one.
TEST(SimSasCommands, LogSubpagesAndAddedParameters) {
  Drive d(R"("log_subpages": false)");
  Bytes pairs(0xFF), statistics(0xFF);
  EXPECT_EQ(d.in({0x4D, 0, 0x40, 0xFF, 0, 0, 0, 0, 0xFF, 0}, pairs).sense, kInvalidField);
  EXPECT_EQ(d.in({0x4D, 0, 0x59, 0x01, 0, 0, 0, 0, 0xFF, 0}, statistics).sense, kInvalidField);
  // The page itself still answers, so the switch takes away the subpages and not page 19h.
  EXPECT_EQ(d.in({0x4D, 0, 0x59, 0x00, 0, 0, 0, 0, 0xFF, 0}, statistics).status, 0);

  auto& logs = d.sas().logPages();
  logs.addParameter(0x06, 0, 0x0000, {0x00, 0x07});
  logs.addParameter(0x06, 0, 0x8000, {0x2A});
  Bytes page(0xFF);
  ASSERT_EQ(d.in({0x4D, 0, 0x46, 0, 0, 0, 0, 0, 0xFF, 0}, page).status, 0);
  // The one-byte length is enough here because the page is shorter than 256 bytes. 13h is 19: the
  // drive's own parameter takes 4 + 4 bytes, the second one with code 0000h takes 4 + 2, and the
  // short one takes 4 + 1.
  page.resize(4 + page[3]);
  EXPECT_EQ(page, (Bytes{0x06, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                         0x02, 0x00, 0x07, 0x80, 0x00, 0x03, 0x01, 0x2A}));
}

TEST(SimSasCommands, MediumErrorsAndWriteLong) {
  Drive d(R"("medium_errors": [100])");
  Bytes block(512, 0xA5);
  ASSERT_EQ(d.out(cdb16(0x8A, 4, 1), block).status, 0);
  // 51h is service action 11h with the WR_UNCOR bit 40h. The transfer length is zero, so the
  // command goes out without data.
  ASSERT_EQ(d.none({0x9F, 0x51, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}).status, 0);  // WR_UNCOR at 5

  Bytes data(4 * 512);
  // The read covers blocks 4 to 7. It fails at block 5 and still delivers the 512 bytes of block
  // 4, whose A5h pattern shows that they came from the medium.
  auto read = d.in(cdb16(0x88, 4, 4), data);
  EXPECT_EQ(read.status, 2);
  EXPECT_EQ(read.transferred, 512u);  // block 4 came before the bad one
  EXPECT_EQ(data[0], 0xA5);
  Bytes info = fixedSense(3, 0x11, 0);
  // F0h is the fixed response code 70h with the valid bit 80h, which says that the information
  // field in bytes 3 to 6 holds an address. Byte 6 is its low byte, here block 5.
  info[0] = 0xF0;
  info[6] = 5;
  EXPECT_EQ(read.sense, info);
  // Blocks 0 to 199 include both bad blocks, 5 and 100, and the lower one is reported.
  EXPECT_EQ(d.none(cdb16(0x8F, 0, 200)).sense[6], 5);  // VERIFY meets the first bad block

  ASSERT_EQ(d.out(cdb16(0x8A, 5, 1), block).status, 0);  // a write makes it readable
  EXPECT_EQ(d.in(cdb16(0x88, 4, 4), data).status, 0);
  EXPECT_EQ(d.none(cdb16(0x8F, 0, 200)).sense[6], 100);  // the described one stays

  d.drives.drive(0).setDescriptorSense(true);
  // Descriptor sense carries the address in an information descriptor: type 00h, length 0Ah, the
  // valid bit 80h, a reserved byte and 8 bytes of LBA. That makes the additional length 0Ch, and
  // 100 lands in the last byte.
  EXPECT_EQ(d.none(cdb16(0x8F, 100, 1)).sense,
            (Bytes{0x72, 3, 0x11, 0, 0, 0, 0, 0x0C, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 100}));
}

TEST(SimSasCommands, FormatAndSanitizeRunInTheBackground) {
  Drive d;
  Bytes block(512, 0x5A);
  // A known pattern in block 0 lets the read after the format tell a cleared medium from an
  // untouched one.
  ASSERT_EQ(d.out(cdb16(0x8A, 0, 1), block).status, 0);
  // IMMED, 02h in the list's second byte, makes the command return good status while the format is
  // still running.
  ASSERT_EQ(d.out({0x04, 0x10, 0, 0, 0, 0}, {0x00, 0x02, 0x00, 0x00}).status, 0);  // FMTDATA, IMMED

  EXPECT_EQ(d.none({0x00, 0, 0, 0, 0, 0}).sense, progressSense(0x04, 0x04, 0));
  Bytes inquiry(36);
  // INQUIRY is answered during the format, while TEST UNIT READY is refused as not ready.
  EXPECT_EQ(d.in({0x12, 0, 0, 0, 36, 0}, inquiry).status, 0);
  // Successive REQUEST SENSE commands read a quarter, a half and three quarters, and the fourth
  // finds the format finished. Adding or removing one here shifts the values expected afterwards.
  for (uint16_t progress : {0x4000, 0x8000, 0xC000}) {
    Bytes sense(18);
    ASSERT_EQ(d.in({0x03, 0, 0, 0, 18, 0}, sense).status, 0);
    EXPECT_EQ(sense, progressSense(0x04, 0x04, progress));
  }
  Bytes sense(18);
  d.in({0x03, 0, 0, 0, 18, 0}, sense);
  EXPECT_EQ(sense, fixedSense(0, 0, 0));  // done
  EXPECT_EQ(d.none({0x00, 0, 0, 0, 0, 0}).status, 0);
  // The buffer starts as FFh so that the zeros compared below must have come from the read.
  Bytes data(512, 0xFF);
  d.in(cdb16(0x88, 0, 1), data);
  EXPECT_EQ(data, Bytes(512, 0));  // the format cleared the medium

  // A FORMAT UNIT list must be complete and its option bits need FOV.
  EXPECT_EQ(d.out({0x04, 0x10, 0, 0, 0, 0}, {0x00, 0x02}).sense, fixedSense(5, 0x1A, 0));
  // 20h is the DCRT option bit without FOV, 80h. The list has its full 4 bytes, so the complaint
  // is about its contents and not its length.
  EXPECT_EQ(d.out({0x04, 0x10, 0, 0, 0, 0}, {0x00, 0x20, 0x00, 0x00}).sense, kInvalidParameter);

  // SANITIZE OVERWRITE: the list must ask for at least one pass of a pattern that fits.
  EXPECT_EQ(d.out({0x48, 0xA1, 0, 0, 0, 0, 0, 0, 8, 0}, {0x80, 0, 0, 4, 0, 0, 0, 0}).sense, kInvalidParameter);
  // The 8-byte list is a 4-byte header and 4 bytes of pattern. A pattern length of 5 does not fit,
  // although the single pass in 81h is fine.
  EXPECT_EQ(d.out({0x48, 0xA1, 0, 0, 0, 0, 0, 0, 8, 0}, {0x81, 0, 0, 5, 0, 0, 0, 0}).sense, kInvalidParameter);
  EXPECT_EQ(d.out({0x48, 0xA1, 0, 0, 0, 0, 0, 0, 8, 0}, {0x81, 0, 0, 4, 0, 0, 0, 0}).status, 0);  // IMMED
  // The additional sense 04h/1Bh tells a sanitize from a format, which reports 04h/04h. The drive
  // is still busy here, so checks that need it ready belong above.
  EXPECT_EQ(d.none({0x00, 0, 0, 0, 0, 0}).sense, progressSense(0x04, 0x1B, 0));
}

namespace {

Bytes writeBuffer(uint8_t mode, uint32_t offset, uint32_t length) {
  // Offset and length are 24-bit big-endian fields in bytes 3 to 5 and 6 to 8, and higher bits are
  // dropped. A length of 10010h becomes 01h 00h 10h. The buffer ID in byte 2 stays 0.
  return {0x3B,         mode,         0, uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset),
          uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), 0};
}

}  // namespace

// Segments in order, each at a multiple of the offset boundary and within
// the buffer's capacity, in one mode; the revision changes when the
// microcode is activated.
TEST(SimSasCommands, MicrocodeDownload) {
  // The boundary is an exponent: 4 means that offsets must be multiples of 2^4 = 16.
  Drive d(R"("firmware_after_download": "RP06", "offset_boundary": 4)");
  // Reads the revision afresh at every call, from bytes 32 to 35 of the standard INQUIRY data.
  auto revision = [&] {
    Bytes inquiry(36);
    d.in({0x12, 0, 0, 0, 36, 0}, inquiry);
    return std::string(inquiry.begin() + 32, inquiry.end());
  };
  const Bytes kSequenceError = fixedSense(5, 0x2C, 0);
  EXPECT_EQ(d.out(writeBuffer(0x0E, 0, 32), Bytes(32)).status, 0);
  // Offset 40 is off the boundary and also leaves a gap after the first 32 bytes. The sense shows
  // that the boundary is checked before the sequence.
  EXPECT_EQ(d.out(writeBuffer(0x0E, 40, 16), Bytes(16)).sense, kInvalidField);  // not a multiple of 16
  EXPECT_EQ(d.out(writeBuffer(0x0E, 48, 16), Bytes(16)).sense, kSequenceError);  // a gap
  // The offset is the expected 32, so the change from mode 0Eh to 07h is what breaks the sequence.
  EXPECT_EQ(d.out(writeBuffer(0x07, 32, 16), Bytes(16)).sense, kSequenceError);  // another mode
  // The three refusals above did not discard the first segment: the download goes on at 32 as if
  // they had not been sent.
  EXPECT_EQ(d.out(writeBuffer(0x0E, 32, 16), Bytes(16)).status, 0);
  // Mode 0Eh saves the microcode for later, so INQUIRY keeps the old revision until the activation
  // below.
  EXPECT_EQ(revision(), "RP05");
  EXPECT_EQ(d.none(writeBuffer(0x0F, 0, 4)).sense, kInvalidField);  // activation carries no data
  // The refused activation above left the saved microcode in place, so this one still has
  // something to activate.
  EXPECT_EQ(d.none(writeBuffer(0x0F, 0, 0)).status, 0);
  EXPECT_EQ(revision(), "RP06");
  EXPECT_EQ(d.none(writeBuffer(0x0F, 0, 0)).sense, kSequenceError);  // nothing saved any more
  // 10010h is 65552 bytes, 16 more than the 10000h in the READ BUFFER descriptor of the case
  // table.
  EXPECT_EQ(d.out(writeBuffer(0x07, 0, 0x10010), Bytes(0x10010)).sense, kInvalidField);  // past the capacity
  // The CDB announces 16 bytes and 8 arrive, which is reported as a parameter list length error.
  EXPECT_EQ(d.out(writeBuffer(0x07, 0, 16), Bytes(8)).sense, fixedSense(5, 0x1A, 0));   // short data

  Drive plain;  // no new revision described: the drive keeps its own
  EXPECT_EQ(plain.out(writeBuffer(0x07, 0, 512), Bytes(512)).status, 0);
  Bytes inquiry(36);
  plain.in({0x12, 0, 0, 0, 36, 0}, inquiry);
  EXPECT_EQ(std::string(inquiry.begin() + 32, inquiry.end()), "RP05");
}

// MODE SELECT chooses a logical block length; MODE SENSE reports it at
// once, READ CAPACITY only after the format, which cuts the medium anew.
TEST(SimSasCommands, FormatGivesTheBlockLengthModeSelectChose) {
  Drive d;
  // Builds an 8-byte header with LONGLBA and a 16-byte long descriptor, 24 bytes as the CDB says.
  // The descriptor has the block count as all ones, 4 reserved bytes and the new block length.
  auto select = [&](uint32_t length) {
    Bytes list = joinBytes({{0, 0, 0, 0x00, 0x01, 0, 0, 0x10}, Bytes(8, 0xFF),
                            {0, 0, 0, 0, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                             uint8_t(length)}});
    return d.out({0x55, 0x11, 0, 0, 0, 0, 0, 0, 24, 0}, list);
  };
  // Keeps the first 12 bytes of READ CAPACITY(16): the last block address in 8 bytes and the block
  // length in 4.
  auto capacity = [&] {
    Bytes data(32);
    d.in({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, data);
    return Bytes(data.begin(), data.begin() + 12);
  };
  EXPECT_EQ(select(1000).sense, kInvalidParameter);
  ASSERT_EQ(select(4096).status, 0);
  Bytes mode(24);
  d.in({0x5A, 0x10, 0x00, 0, 0, 0, 0, 0, 24, 0}, mode);
  // The block length is the last field of the long descriptor, at 8 + 12 = 20. 00001000h is 4096,
  // already the selected value.
  EXPECT_EQ(Bytes(mode.begin() + 20, mode.end()), (Bytes{0, 0, 0x10, 0}));
  EXPECT_EQ(capacity(), (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x02, 0}));
  // 15h is FMTDATA with defect list format 5, and 01h in byte 4 asks for the fast format. IMMED is
  // clear, so the capacity can be read straight afterwards.
  ASSERT_EQ(d.out({0x04, 0x15, 0, 0, 0x01, 0}, {0x00, 0xA0, 0x00, 0x00}).status, 0);  // fast: FOV, DCRT
  // The medium keeps its size: 65536 blocks of 512 bytes are 33554432 bytes, or 8192 blocks of
  // 4096, so the last address is 1FFFh.
  EXPECT_EQ(capacity(), (Bytes{0, 0, 0, 0, 0, 0, 0x1F, 0xFF, 0, 0, 0x10, 0}));      // 8192 blocks of 4096

  Drive slow(R"("fast_format": false)");
  EXPECT_EQ(slow.out({0x04, 0x15, 0, 0, 0x01, 0}, {0x00, 0xA0, 0x00, 0x00}).sense, kInvalidField);
  Bytes usage(0x20);
  // The usage map agrees with the refusal: the mask for CDB byte 4 is FCh instead of FFh, without
  // the two low bits that select a fast format.
  auto got = slow.in({0xA3, 0x0C, 0x01, 0x04, 0, 0, 0, 0, 0, 0x20, 0, 0}, usage);
  EXPECT_EQ(Bytes(usage.begin(), usage.begin() + got.transferred),
            (Bytes{0x00, 0x03, 0x00, 0x06, 0x04, 0xFF, 0xFF, 0xFF, 0xFC, 0x00}));
}

TEST(SimSasCommands, ReportsWhatItAnswers) {
  Drive d(R"("unsupported_opcodes": ["0x5A", "0x55"])");
  Bytes one(0x20);
  auto got = d.in({0xA3, 0x0C, 0x01, 0x5A, 0, 0, 0, 0, 0, 0x20, 0, 0}, one);
  EXPECT_EQ(Bytes(one.begin(), one.begin() + got.transferred), (Bytes{0x00, 0x01, 0x00, 0x00}));
  Bytes page(0xFF);
  // The report and the command path must agree: an operation code listed as unsupported is also
  // refused as unknown.
  EXPECT_EQ(d.in({0x5A, 0x08, 0x08, 0, 0, 0, 0, 0, 0xFF, 0}, page).sense, fixedSense(5, 0x20, 0));

  // All commands: one 8-byte descriptor each, with its service action.
  Bytes all(1024);
  got = d.in({0xA3, 0x0C, 0x00, 0, 0, 0, 0, 0, 0x04, 0x00, 0, 0}, all);
  ASSERT_EQ(got.status, 0);
  // The header gives the length of the descriptors in bytes, so dividing by 8 gives their number.
  // The buffer has room for (1024 - 4) / 8 = 127 of them; a longer list would make the loop read
  // past its end.
  size_t count = (size_t(all[0]) << 24 | size_t(all[1]) << 16 | size_t(all[2]) << 8 | all[3]) / 8;
  EXPECT_EQ(count, d.drives.drive(0).supportedCommands().size());
  bool sawReadCapacity16 = false, sawModeSense10 = false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* desc = &all[4 + 8 * i];
    // Bytes 2 and 3 hold the service action, bit 01h of byte 5 says that it is valid, and bytes 6
    // and 7 hold the CDB length. This is an assignment, so the last descriptor with 9Eh decides
    // the result.
    if (desc[0] == 0x9E) sawReadCapacity16 = desc[3] == 0x10 && desc[5] == 0x01 && desc[7] == 16;
    sawModeSense10 |= desc[0] == 0x5A;
  }
  EXPECT_TRUE(sawReadCapacity16);
  EXPECT_FALSE(sawModeSense10);
}

TEST(SimSasCommands, AStoppedDriveIsNotReadyUntilStarted) {
  Drive d;
  const Bytes notReady = fixedSense(2, 0x04, 0x02);
  EXPECT_EQ(d.none({0x1B, 0, 0, 0, 0x00, 0}).status, 0);  // stop
  EXPECT_TRUE(d.sas().stopped());
  EXPECT_EQ(d.none({0x00, 0, 0, 0, 0, 0}).sense, notReady);
  Bytes data(512);
  EXPECT_EQ(d.in(cdb16(0x88, 0, 1), data).sense, notReady);
  // 11h sets the START bit as well as power condition 1. With a power condition given, START has
  // no effect, so the drive stays stopped.
  EXPECT_EQ(d.none({0x1B, 0, 0, 0, 0x11, 0}).status, 0);  // a power condition leaves the spindle alone
  EXPECT_TRUE(d.sas().stopped());
  EXPECT_EQ(d.none({0x1B, 0, 0, 0, 0x01, 0}).status, 0);  // start
  EXPECT_EQ(d.none({0x00, 0, 0, 0, 0, 0}).status, 0);
  EXPECT_EQ(d.in(cdb16(0x88, 0, 1), data).status, 0);
}
