// The SATA drive: its IDENTIFY DEVICE data, its native ATA side and its
// SCSI-to-ATA translation front, against hand-made taskfiles and CDBs.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "sim/sim_sata_drive.h"
#include "testutil/sim_drives.h"

using QordexSim::Bytes;
using QordexSim::SimDataDir;

namespace {

// 4096-byte sectors, 0x12345678 of them (past 28 bits), world wide name
// 50A0B0C1 23456789.
constexpr char kSataDrive[] = R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "Q5TEST0003",
  "firmware": "RT05A020", "lba_count": "0x12345678", "logical_sector_size": 4096, "physical_sector_size": 4096,
  "oui": "0x0A0B0C", "unique_id": "0x123456789", "rpm": 1}]})";

using QorTest::joinBytes;
using QorTest::textBytes;
// IDENTIFY words are stored low byte first: bytes 35h 51h give 5135h. at() throws on a word past
// the end instead of reading beyond the data.
unsigned word(const Bytes& id, unsigned n) { return id.at(2 * n) | id.at(2 * n + 1) << 8; }
// Byte 12 of the 16-byte taskfile is the command register. The rest stays zero, byte 13 included,
// so this is a 28-bit command.
Bytes identifyTaskfile() {
  Bytes t(16);
  t[12] = 0xEC;
  return t;
}

TEST(SimSataDrive, IdentifyDataWords) {
  QorTest::VirtualDrives drives(kSataDrive);
  auto& drive = static_cast<QordexSim::SimSataDrive&>(drives.drive(0));
  const Bytes& id = drive.identifyData();
  ASSERT_EQ(id.size(), 512u);
  struct WordCase {
    unsigned word;
    unsigned value;
    const char* what;
  };
  // ATA strings put the first character of each pair in the high byte, so 'Q5' is 5135h. The world
  // wide name joins NAA 5, the OUI 0A0B0Ch and the id 123456789h, then splits into four words:
  // 50A0, B0C1, 2345, 6789. The capacity 12345678h does not fit in 28 bits, so words 60 and 61
  // hold 0FFFFFFFh.
  const WordCase cases[] = {
      {10, 0x5135, "serial 'Q5'"},
      {23, 0x5254, "firmware 'RT'"},
      {27, 0x5251, "model 'RQ'"},
      {31, 0x3230, "model '20'"},
      {32, 0x3020, "model '0' and a blank"},
      {33, 0x2020, "model padded with blanks"},
      {60, 0xFFFF, "28-bit capacity saturates"},
      {61, 0x0FFF, "28-bit capacity saturates"},
      {100, 0x5678, "48-bit capacity"},
      {101, 0x1234, "48-bit capacity"},
      {102, 0x0000, "48-bit capacity"},
      {106, 0x5000, "logical sector longer than 256 words"},
      {108, 0x50A0, "NAA 5, OUI high"},
      {109, 0xB0C1, "OUI low, id"},
      {110, 0x2345, "id"},
      {111, 0x6789, "id"},
      {117, 0x0800, "logical sector of 2048 words"},
      {118, 0x0000, "logical sector of 2048 words"},
      {217, 0x0001, "solid state"},
  };
  for (const auto& c : cases) EXPECT_EQ(word(id, c.word), c.value) << "word " << c.word << ": " << c.what;
  EXPECT_EQ(id[510], 0xA5);
  // The last byte is chosen so that all 512 add up to 0 modulo 256. A5h at byte 510 marks the
  // checksum as present.
  EXPECT_EQ(std::accumulate(id.begin(), id.end(), 0u) % 256, 0u) << "checksum";
}

TEST(SimSataDrive, IdentifyOf512eDrive) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  const Bytes& id = static_cast<QordexSim::SimSataDrive&>(drives.drive(0)).identifyData();
  // The low four bits are a power of two: 3 means 2^3 = 8 logical sectors in one physical sector.
  EXPECT_EQ(word(id, 106), 0x6003u) << "8 logical sectors per physical";
  // Zero because the logical sector has the default 512 bytes; words 117 and 118 are filled only
  // for longer ones.
  EXPECT_EQ(word(id, 117), 0u);
  // The OUI straddles two words: its upper 12 bits follow the NAA digit in word 108 and its lower
  // 12 lead word 109. For the drive above, 50A0h and B0C1h give 0A0h << 12 | B0Ch = 0A0B0Ch.
  unsigned oui = (word(id, 108) & 0x0FFF) << 12 | word(id, 109) >> 4;
  EXPECT_EQ(oui, QordexSim::simMakerOui());
}

TEST(SimSataDrive, NativeTaskfiles) {
  QorTest::VirtualDrives drives(kSataDrive);
  auto& drive = static_cast<QordexSim::SimSataDrive&>(drives.drive(0));

  Bytes data(512);
  auto out = QorTest::sendAta(drive, identifyTaskfile(), SimDataDir::In, data);
  // Index 6 of the current registers is status and index 0 is error.
  EXPECT_EQ(out.regs.current[6], 0x50);
  EXPECT_EQ(out.transferred, 512u);
  EXPECT_EQ(data, drive.identifyData());

  Bytes none;
  out = QorTest::sendAta(drive, identifyTaskfile(), SimDataDir::None, none);
  EXPECT_EQ(out.regs.current[6], 0x51) << "IDENTIFY without a data-in buffer is aborted";
  EXPECT_EQ(out.regs.current[0], 0x04);

  Bytes unknown(16);
  // A command code the drive does not implement. It must end as an ordinary abort, just like
  // IDENTIFY without a buffer.
  unknown[12] = 0xFF;
  out = QorTest::sendAta(drive, unknown, SimDataDir::None, none);
  EXPECT_EQ(out.regs.current[6], 0x51);
  EXPECT_EQ(out.regs.current[0], 0x04);
}

struct SatCase {
  const char* name;
  Bytes cdb;
  // Size of the data-in buffer. 0 also selects a command without data, so a row cannot ask for a
  // data-in transfer of no bytes.
  uint32_t allocation;
  uint8_t status;
  Bytes data;  // empty: the IDENTIFY data when status is 0 and allocation is 512
  // Compared in full for each row, so an empty value states that the command must return no sense
  // data at all.
  Bytes sense;
};

// An 8-byte descriptor header, then the 14-byte ATA status return descriptor, which is the 0Eh in
// byte 7. Error 00h and status 50h show that the command itself went well.
const Bytes kRecoveredWithRegisters = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E,  //
                                       0x09, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x50};

// In the pass-through CDBs, byte 1 holds the protocol shifted left by one: 08h is PIO data-in and
// 06h is non-data. Byte 2 says where the length comes from: 0Eh takes it from Count in blocks,
// while 08h names no length and is refused. Refusals by the front use fixed-format sense without
// registers; an abort by the drive returns them. READ CAPACITY gives the last LBA, 12345678h - 1,
// and 1000h bytes per block.
const SatCase kSatCases[] = {
    {"ATA PASS-THROUGH(16) IDENTIFY", {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, 512, 0, {}, {}},
    {"ATA PASS-THROUGH(12) IDENTIFY", {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0}, 512, 0, {}, {}},
    {"CK_COND returns the registers",
     {0x85, 0x08, 0x2E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0},
     512,
     2,
     {},
     kRecoveredWithRegisters},
    {"aborted command returns the registers",
     {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0xFF, 0},
     0,
     2,
     {},
     {0x72, 0x0B, 0x00, 0x00, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xE0, 0x51}},
    {"non-data protocol for IDENTIFY",
     {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0},
     512,
     2,
     {},
     {0x70, 0, 5, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0}},
    {"data protocol without a transfer length",
     {0x85, 0x08, 0x08, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0},
     512,
     2,
     {},
     {0x70, 0, 5, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0}},
    {"INQUIRY names the ATA vendor",
     {0x12, 0, 0, 0, 0x24, 0},
     0x24,
     0,
     joinBytes({{0x00, 0x00, 0x06, 0x12, 0x5B, 0x00, 0x00, 0x02}, textBytes("ATA     RQ45TKT1200     A020")}),
     {}},
    {"READ CAPACITY(10)", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, 0, {0x12, 0x34, 0x56, 0x77, 0x00, 0x00, 0x10, 0x00}, {}},
    {"VPD supported pages", {0x12, 1, 0x00, 0, 0xFF, 0}, 0xFF, 0, {0x00, 0x00, 0x00, 0x04, 0x00, 0x80, 0x83, 0x89}, {}},
    {"VPD unit serial number",
     {0x12, 1, 0x80, 0, 0xFF, 0},
     0xFF,
     0,
     joinBytes({{0x00, 0x80, 0x00, 0x14}, textBytes("Q5TEST0003          ")}),
     {}},
};

TEST(SimSataDrive, TranslationFront) {
  QorTest::VirtualDrives drives(kSataDrive);
  auto& drive = static_cast<QordexSim::SimSataDrive&>(drives.drive(0));
  for (const SatCase& c : kSatCases) {
    Bytes data(c.allocation);
    auto out = QorTest::sendScsi(drive, c.cdb, c.allocation ? SimDataDir::In : SimDataDir::None, data);
    EXPECT_EQ(out.status, c.status) << c.name;
    EXPECT_EQ(out.sense, c.sense) << c.name;
    // The identify data stands in only for rows that expect success with 512 bytes. Rows with
    // sense data keep an empty expectation, and the next condition then skips the data check for
    // them.
    Bytes expected = c.data.empty() && c.allocation == 512 && c.sense.empty() ? drive.identifyData() : c.data;
    if (c.status == 0 || !c.data.empty()) {
      // Only the bytes transferred are compared, so an answer shorter than its allocation fits:
      // the supported pages reply is 8 bytes in a buffer of 255.
      EXPECT_EQ(Bytes(data.begin(), data.begin() + out.transferred), expected) << c.name;
    }
  }
}

TEST(SimSataDrive, AtaInformationAndDeviceIdentification) {
  QorTest::VirtualDrives drives(kSataDrive);
  auto& drive = static_cast<QordexSim::SimSataDrive&>(drives.drive(0));
  // 572 is the whole page: 60 bytes ahead of the IDENTIFY data plus its 512. The CDB asks for it
  // as 023Ch, and the page length field reads 0238h = 568 because it leaves out its own 4-byte
  // header.
  Bytes page(572);
  auto out = QorTest::sendScsi(drive, {0x12, 1, 0x89, 0x02, 0x3C, 0}, SimDataDir::In, page);
  ASSERT_EQ(out.transferred, 572u);
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 4), (Bytes{0x00, 0x89, 0x02, 0x38}));
  EXPECT_EQ(page[36], 0x34) << "device signature: register device-to-host FIS";
  // The command that produced the data at byte 60, here IDENTIFY DEVICE.
  EXPECT_EQ(page[56], 0xEC);
  EXPECT_EQ(Bytes(page.begin() + 60, page.end()), drive.identifyData());

  Bytes ids(255);
  out = QorTest::sendScsi(drive, {0x12, 1, 0x83, 0, 0xFF, 0}, SimDataDir::In, ids);
  // A 4-byte header plus 54h = 84. The first designator takes 4 + 8 bytes, and the second 4 + 44h
  // = 72.
  ASSERT_EQ(out.transferred, 88u);
  EXPECT_EQ(Bytes(ids.begin(), ids.begin() + 16),
            (Bytes{0x00, 0x83, 0x00, 0x54, 0x01, 0x03, 0x00, 0x08, 0x50, 0xA0, 0xB0, 0xC1, 0x23, 0x45, 0x67, 0x89}));
  EXPECT_EQ(Bytes(ids.begin() + 16, ids.begin() + 20 + 19),
            joinBytes({{0x02, 0x01, 0x00, 0x44}, textBytes("ATA     RQ45TKT1200")}));
  // The text designator starts at byte 20 with an 8-byte vendor and a 40-byte model field, so the
  // serial number begins at 68 and is padded with blanks to 20 bytes.
  EXPECT_EQ(Bytes(ids.begin() + 68, ids.begin() + 88), textBytes("Q5TEST0003          "));
}

}  // namespace

TEST(SimSataDrive, InformationalExceptionsFollowSmartStatus) {
  const Bytes healthy = {0x2F, 0, 0, 8, 0, 0, 0x03, 4, 0x00, 0x00, 0xFF, 0};
  // Only bytes 8 and 9, the ASC and ASCQ, differ from the healthy page.
  const Bytes tripped = {0x2F, 0, 0, 8, 0, 0, 0x03, 4, 0x5D, 0x10, 0xFF, 0};
  const Bytes illegal = QorTest::fixedSense(0x05, 0x24, 0x00);
  // CDB byte 2 holds the page code in its low six bits, so 6Fh asks for page 2Fh with 40h for
  // cumulative values. When the allocation cuts the answer to 6 bytes, the length field still says
  // 8, so the host can see that more exists.
  const QorTest::CdbCase healthyCases[] = {
      {"supported pages", {0x4D, 0, 0x40, 0, 0, 0, 0, 0, 64, 0}, 64, 0, {0, 0, 0, 2, 0x00, 0x2F}, {}},
      {"informational exceptions", {0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 64, 0}, 64, 0, healthy, {}},
      {"cut to the allocation", {0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 6, 0}, 6, 0, Bytes(healthy.begin(), healthy.begin() + 6), {}},
      {"other page", {0x4D, 0, 0x42, 0, 0, 0, 0, 0, 64, 0}, 64, 2, {}, illegal},
      {"subpage", {0x4D, 0, 0x6F, 1, 0, 0, 0, 0, 64, 0}, 64, 2, {}, illegal},
  };
  QorTest::VirtualDrives good(QorTest::sataDriveJson(R"("attach": "sas")"));
  QorTest::expectCdbAnswers(good.drive(0), healthyCases);
  const QorTest::CdbCase trippedCases[] = {
      {"tripped", {0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 64, 0}, 64, 0, tripped, {}},
  };
  // The same drive description with smart_trip added, so a different page can come only from the
  // SMART status.
  QorTest::VirtualDrives bad(QorTest::sataDriveJson(R"("attach": "sas", "smart_trip": true)"));
  QorTest::expectCdbAnswers(bad.drive(0), trippedCases);
}

TEST(SimSataDrive, IdentifyWordsAndDescriptiveLogs) {
  // Words can be given as a hex string or as a plain number; 20480 is 5000h. They replace what the
  // drive would report by itself, here for words 83 and 106.
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(
      R"("identify_words": {"83": "0x7401", "106": 20480}, "part_number": "PN-1", "part_number_revision": "R7")"));
  auto& drive = static_cast<QordexSim::SimSataDrive&>(drives.drive(0));
  const Bytes& id = drive.identifyData();
  EXPECT_EQ(word(id, 83), 0x7401u);
  EXPECT_EQ(word(id, 106), 0x5000u);
  EXPECT_EQ(id[510], 0xA5);
  EXPECT_EQ(std::accumulate(id.begin(), id.end(), 0u) % 256, 0u);  // the integrity word still fits

  // READ LOG EXT (2Fh) of one page: 30h page 3, 9Ah page 0.
  auto readLog = [&](uint8_t log, uint8_t page, Bytes& data) {
    Bytes t(16);
    t[2] = 1;       // one page
    t[4] = log;     // LBA 7:0
    t[6] = page;    // LBA 15:8
    t[12] = 0x2F;
    t[13] = 1;      // 48-bit
    return QorTest::sendAta(drive, t, SimDataDir::In, data);
  };
  Bytes capabilities(512);
  ASSERT_EQ(readLog(0x30, 3, capabilities).regs.current[QordexSim::kRegStatus] & 1, 0);
  uint64_t download = 0;
  // Gathers the 64-bit value at byte 16, low byte first. The cast comes before the shift, because
  // a shift of 32 or more on an int would be undefined.
  for (unsigned i = 0; i < 8; ++i) download |= uint64_t(capabilities[16 + i]) << (8 * i);
  EXPECT_EQ(download >> 63, 1u);         // valid
  EXPECT_EQ((download >> 34) & 1, 1u);  // offsets with deferred activation
  Bytes part(512);
  ASSERT_EQ(readLog(0x9A, 0, part).regs.current[QordexSim::kRegStatus] & 1, 0);
  // The log swaps characters in pairs as ATA strings do, so PN-1 is stored as N P 1 -. The unused
  // part is zeros, not blanks.
  EXPECT_EQ(Bytes(part.begin(), part.begin() + 8), (Bytes{'N', 'P', '1', '-', 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(part.begin() + 20, part.begin() + 24), (Bytes{'7', 'R', 0, 0}));

  // A drive described without a part number does not have log 9Ah at all, so reading it must set
  // the error bit instead of returning an empty page.
  QorTest::VirtualDrives plain(QorTest::sataDriveJson());
  auto& other = static_cast<QordexSim::SimSataDrive&>(plain.drive(0));
  Bytes none(512);
  Bytes t(16);
  t[2] = 1;
  t[4] = 0x9A;
  t[12] = 0x2F;
  t[13] = 1;
  EXPECT_EQ(QorTest::sendAta(other, t, SimDataDir::In, none).regs.current[QordexSim::kRegStatus] & 1, 1);
}
