// The SATA drive's ATA command set against hand-made taskfiles and CDBs:
// what each command does with its registers, its data and the drive's state,
// and the completion forms of the translation front.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_sata_drive.h"
#include "testutil/sim_drives.h"
#include "testutil/sim_time.h"

using QordexSim::Bytes;
using QordexSim::SimDataDir;

namespace {

// 1000 sectors of 512 bytes: the last LBA is 999.
constexpr char kDrive[] = R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "Q4TEST0001",
  "firmware": "RT04A010", "lba_count": 1000, "logical_sector_size": 512}]})";

// Members initialise in declaration order, so drives must stay declared above sata: the reference
// is bound to a drive the set already holds. Each instance parses kDrive afresh, so state changed
// through one instance is not carried into the next.
struct Drive {
  Drive() : drives(kDrive), sata(static_cast<QordexSim::SimSataDrive&>(drives.drive(0))) {}
  // The buffer goes by reference in both directions. A data-out command reads it, and a data-in
  // command leaves its answer there for the caller to check.
  QordexSim::SimAtaOutcome run(const Bytes& tf, SimDataDir dir, Bytes& data) {
    return QorTest::sendAta(sata, tf, dir, data);
  }
  // For non-data commands: the empty buffer goes with SimDataDir::None, so a command that needs a
  // transfer is aborted here instead of reading stray bytes.
  QordexSim::SimAtaOutcome run(const Bytes& tf) {
    Bytes none;
    return run(tf, SimDataDir::None, none);
  }
  QorTest::VirtualDrives drives;
  QordexSim::SimSataDrive& sata;
};

// Two values matter in these tests: 0x50 is a drive that is ready with no error, and 0x51 is the
// same with the ERR bit (bit 0) set. The error register explains the failure only in the second
// case.
uint8_t status(const QordexSim::SimAtaOutcome& out) { return out.regs.current[QordexSim::kRegStatus]; }
// The cases tell three causes apart: 0x04 for an aborted command, 0x10 for an address outside the
// accessible range, and 0x40 for an uncorrectable sector.
uint8_t error(const QordexSim::SimAtaOutcome& out) { return out.regs.current[QordexSim::kRegError]; }

struct CommandCase {
  const char* name;
  Bytes taskfile;
  SimDataDir dir;
  // Size of the host's buffer in bytes, set apart from the taskfile's Count so the two can
  // disagree. The short-buffer row asks for 2 sectors but offers 512 bytes, and must be aborted.
  size_t dataLength;
  uint8_t status;
  uint8_t error;
};

// The taskfile arguments run command, feature, count, LBA, then true for a 48-bit command. SMART
// rows carry the key C24Fh in LBA 23:8 and the subcommand or log address in LBA 7:0. Limits are
// tested on both sides: with the last LBA at 999, one sector at 999 is read, while two sectors
// would need LBA 1000 and end in 0x10.
const CommandCase kCommands[] = {
    {"SMART RETURN STATUS", QorTest::ataTaskfile(0xB0, 0xDA, 0, 0xC24F00), SimDataDir::None, 0, 0x50, 0},
    {"SMART without its key", QorTest::ataTaskfile(0xB0, 0xDA, 0, 0), SimDataDir::None, 0, 0x51, 0x04},
    {"SMART READ DATA", QorTest::ataTaskfile(0xB0, 0xD0, 1, 0xC24F00), SimDataDir::In, 512, 0x50, 0},
    {"SMART READ DATA without a buffer", QorTest::ataTaskfile(0xB0, 0xD0, 1, 0xC24F00), SimDataDir::None, 0, 0x51, 0x04},
    {"SMART extended self-test, captive", QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F82), SimDataDir::None, 0, 0x50, 0},
    {"SMART unknown self-test", QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F55), SimDataDir::None, 0, 0x51, 0x04},
    {"READ LOG EXT of the directory", QorTest::ataTaskfile(0x2F, 0, 1, 0, true), SimDataDir::In, 512, 0x50, 0},
    {"READ LOG EXT of no pages", QorTest::ataTaskfile(0x2F, 0, 0, 0, true), SimDataDir::In, 512, 0x51, 0x04},
    {"READ LOG EXT of a log the drive lacks", QorTest::ataTaskfile(0x2F, 0, 1, 0x0100000224, true), SimDataDir::In, 512, 0x51,
     0x04},
    {"WRITE LOG EXT of SCT command/status", QorTest::ataTaskfile(0x3F, 0, 1, 0xE0, true), SimDataDir::Out, 512, 0x50, 0},
    {"WRITE LOG EXT of the directory", QorTest::ataTaskfile(0x3F, 0, 1, 0x00, true), SimDataDir::Out, 512, 0x51, 0x04},
    {"READ DMA EXT of the last sector", QorTest::ataTaskfile(0x25, 0, 1, 999, true), SimDataDir::In, 512, 0x50, 0},
    {"READ DMA EXT past the end", QorTest::ataTaskfile(0x25, 0, 2, 999, true), SimDataDir::In, 1024, 0x51, 0x10},
    {"READ DMA EXT into a short buffer", QorTest::ataTaskfile(0x25, 0, 2, 0, true), SimDataDir::In, 512, 0x51, 0x04},
    {"READ VERIFY SECTOR(S) EXT", QorTest::ataTaskfile(0x42, 0, 8, 0, true), SimDataDir::None, 0, 0x50, 0},
    {"WRITE UNCORRECTABLE EXT, unknown mode", QorTest::ataTaskfile(0x45, 0x11, 1, 0, true), SimDataDir::None, 0, 0x51, 0x04},
    {"SET FEATURES write cache off", QorTest::ataTaskfile(0xEF, 0x82), SimDataDir::None, 0, 0x50, 0},
    {"SET FEATURES sense data reporting, Count 2", QorTest::ataTaskfile(0xEF, 0xC3, 2), SimDataDir::None, 0, 0x51, 0x04},
    {"SET FEATURES free-fall control (not on this drive)", QorTest::ataTaskfile(0xEF, 0x41), SimDataDir::None, 0, 0x51, 0x04},
    {"SET FEATURES APM level 0 (reserved)", QorTest::ataTaskfile(0xEF, 0x05, 0), SimDataDir::None, 0, 0x51, 0x04},
    {"DEVICE RESET (packet devices only)", QorTest::ataTaskfile(0x08), SimDataDir::None, 0, 0x51, 0x04},
    {"NOP", QorTest::ataTaskfile(0x00), SimDataDir::None, 0, 0x51, 0x04},
    {"SET ACCESSIBLE MAX ADDRESS past the native max", QorTest::ataTaskfile(0x78, 0x0001, 0, 1000, true), SimDataDir::None, 0,
     0x51, 0x10},
    {"DCO SET without the integrity word", QorTest::ataTaskfile(0xB1, 0xC3, 1), SimDataDir::Out, 512, 0x51, 0x04},
    {"SANITIZE BLOCK ERASE with a wrong signature", QorTest::ataTaskfile(0xB4, 0x0012, 0, 0x426B4571, true), SimDataDir::None,
     0, 0x51, 0x04},
    {"SECURITY ERASE UNIT without PREPARE", QorTest::ataTaskfile(0xF4, 0, 1), SimDataDir::Out, 512, 0x51, 0x04},
    {"TRUSTED RECEIVE of a protocol the drive lacks", QorTest::ataTaskfile(0x5C, 0x01, 1, 0x000100), SimDataDir::In, 512, 0x51,
     0x04},
    {"DOWNLOAD MICROCODE of no blocks", QorTest::ataTaskfile(0x92, 0x07, 0, 0), SimDataDir::Out, 512, 0x51, 0x04},
    {"activate without saved microcode", QorTest::ataTaskfile(0x92, 0x0F), SimDataDir::None, 0, 0x51, 0x04},
};

}  // namespace

TEST(SimSataAta, Commands) {
  for (const CommandCase& c : kCommands) {
    // A new drive for each row keeps rows independent of their order. A write cache switched off
    // or a self-test started by one row cannot change the outcome of the next.
    Drive d;
    // Zero-filled, which is also what data-out rows send. DCO SET therefore receives a sector with
    // no integrity word, the condition its row is named for.
    Bytes data(c.dataLength);
    auto out = d.run(c.taskfile, c.dir, data);
    EXPECT_EQ(status(out), c.status) << c.name;
    EXPECT_EQ(error(out), c.error) << c.name;
    // Rows that end in 0x51 must be recorded too, so the log holds one entry whatever the outcome.
    // This has to be an ASSERT, because the next line indexes entry 0.
    ASSERT_EQ(d.sata.commands().size(), 1u) << c.name;
    EXPECT_EQ(d.sata.commands()[0].taskfile, c.taskfile) << c.name << ": recorded as received";
  }
}

// One drive serves the whole test, and the power mode checks build on each other, so their order
// matters.
TEST(SimSataAta, RegistersThatCarryAnswers) {
  Drive d;
  auto out = d.run(QorTest::ataTaskfile(0x78, 0x0000, 0, 0, true));  // GET NATIVE MAX ADDRESS EXT
  // The answer is an address and not a count: 1000 sectors give 999.
  EXPECT_EQ(out.regs.lba48(), 999u);
  out = d.run(QorTest::ataTaskfile(0xB0, 0xDA, 0, 0xC24F00));
  // SMART RETURN STATUS answers in LBA Mid and High. Getting the key's own bytes 4Fh and C2h back
  // means no threshold is exceeded; a tripped drive would change them.
  EXPECT_EQ(out.regs.current[QordexSim::kRegLbaMid], 0x4F);
  EXPECT_EQ(out.regs.current[QordexSim::kRegLbaHigh], 0xC2);
  // CHECK POWER MODE reports in the Count register. It must not wake the drive itself, or the
  // query after STANDBY IMMEDIATE below could not read 0x00.
  EXPECT_EQ(d.run(QorTest::ataTaskfile(0xE5)).regs.current[QordexSim::kRegCount], 0xFF) << "active";
  d.run(QorTest::ataTaskfile(0xE0));
  EXPECT_EQ(d.run(QorTest::ataTaskfile(0xE5)).regs.current[QordexSim::kRegCount], 0x00) << "standby";
  // IDLE IMMEDIATE is sent from standby, so this step also covers the drive leaving standby for
  // idle.
  d.run(QorTest::ataTaskfile(0xE1));
  EXPECT_EQ(d.run(QorTest::ataTaskfile(0xE5)).regs.current[QordexSim::kRegCount], 0x80) << "idle";

  // A 28-bit command takes LBA 27:24 from Device and ignores the extension
  // bytes even when the host fills them.
  Bytes sector(512);
  Bytes tf = QorTest::ataTaskfile(0xB0, 0xD0, 1, 0xC24F00);
  // Byte 4 of the taskfile holds LBA 7:0 and byte 6 holds LBA 15:8; the byte between them is the
  // extension of the low register, which a 28-bit command has no use for.
  tf[5] = 0x0A;
  EXPECT_EQ(status(d.run(tf, SimDataDir::In, sector)), 0x50);
  // Reading SMART data is not an off-line subcommand and must leave the list empty. That makes the
  // single 0x01 below, the low byte of C24F01h, the first entry.
  EXPECT_EQ(d.sata.ataState().offlineSubcommands.size(), 0u);
  d.run(QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F01));
  EXPECT_EQ(d.sata.ataState().offlineSubcommands, (std::vector<uint8_t>{0x01}));
}

// The steps share one drive and two sectors, LBA 10 and 11: write both, spoil the second, watch
// reads fail, repair it by writing, and last lower the capacity. Lowering it to 499 has to stay at
// the end unless later steps keep below that address.
TEST(SimSataAta, MediaWritesReadsAndUncorrectableSectors) {
  Drive d;
  Bytes out(1024, 0x5A);
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0x35, 0, 2, 10, true), SimDataDir::Out, out)), 0x50);
  // Feature 55h marks LBA 11 uncorrectable, and Count 1 leaves LBA 10 readable. The read below
  // therefore meets one good sector before the bad one.
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0x45, 0x55, 1, 11, true))), 0x50);
  Bytes in(1024);
  auto read = d.run(QorTest::ataTaskfile(0x24, 0, 2, 10, true), SimDataDir::In, in);
  EXPECT_EQ(status(read), 0x51);
  EXPECT_EQ(error(read), 0x40) << "UNC";
  EXPECT_EQ(read.regs.lba48(), 11u) << "the first bad sector";
  // Only the sector ahead of the bad one counts as transferred: the read starts at LBA 10 and
  // stops at 11, so 1 x 512 bytes.
  EXPECT_EQ(read.transferred, 512u);
  // READ VERIFY moves no data but still has to look at the medium, so it fails on the same range.
  EXPECT_EQ(status(d.run(QorTest::ataTaskfile(0x42, 0, 2, 10, true))), 0x51);
  // Writing the sector again makes it readable.
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0x34, 0, 2, 10, true), SimDataDir::Out, out)), 0x50);
  // The failed read went through command 24h and this one goes through 25h, so both read commands
  // are shown to work on the same medium and the same marks.
  read = d.run(QorTest::ataTaskfile(0x25, 0, 2, 10, true), SimDataDir::In, in);
  EXPECT_EQ(status(read), 0x50);
  EXPECT_EQ(in, out);
  // The accessible capacity limits every access.
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0x78, 0x0001, 0, 499, true))), 0x50);
  // SET ACCESSIBLE MAX ADDRESS names the last usable LBA, so 499 leaves 500 sectors and 500 is the
  // first address refused, although the medium goes on to 999.
  EXPECT_EQ(error(d.run(QorTest::ataTaskfile(0x42, 0, 1, 500, true))), 0x10);
  EXPECT_EQ(d.run(QorTest::ataTaskfile(0x78, 0x0000, 0, 0, true)).regs.lba48(), 999u) << "the native max stays";
}

TEST(SimSataAta, SecurityPasswordsLockAndErase) {
  Drive d;
  // Builds the 512-byte sector the security commands take: word 0 with its low byte first, then
  // the password from byte 2, with zeros behind it. The copy does not check the length, so a
  // password must fit in the remaining 510 bytes.
  auto sector = [](uint8_t word0low, uint8_t word0high, const std::string& password) {
    Bytes s(512);
    s[0] = word0low;
    s[1] = word0high;
    std::copy(password.begin(), password.end(), s.begin() + 2);
    return s;
  };
  // A non-zero pattern at LBA 0, so that the zeros read back at the end can be told from the data
  // written here.
  Bytes written(512, 0x77);
  d.run(QorTest::ataTaskfile(0x34, 0, 1, 0, true), SimDataDir::Out, written);

  // Bit 0 of word 0 is clear, which makes this the user password and not the master password.
  Bytes setUser = sector(0x00, 0x00, "secret");
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xF1, 0, 1), SimDataDir::Out, setUser)), 0x50);
  EXPECT_TRUE(d.sata.ataState().security.enabled);
  // ataState() gives access to the live state, so the test can lock the drive without a power
  // cycle. The password set above stays in place for the unlock attempts.
  d.sata.ataState().security.locked = true;  // as after a power cycle
  Bytes read(512);
  EXPECT_EQ(status(d.run(QorTest::ataTaskfile(0x24, 0, 1, 0, true), SimDataDir::In, read)), 0x51) << "locked";
  // Differs from the real password only in the case of its last letter, so the comparison has to
  // be exact.
  Bytes wrong = sector(0x00, 0x00, "secreT");
  EXPECT_EQ(status(d.run(QorTest::ataTaskfile(0xF2, 0, 1), SimDataDir::Out, wrong)), 0x51);
  // One failed unlock uses up one attempt. The right password must still be accepted afterwards.
  EXPECT_EQ(d.sata.ataState().security.attemptsLeft, 4u);
  Bytes right = sector(0x00, 0x00, "secret");
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xF2, 0, 1), SimDataDir::Out, right)), 0x50);
  EXPECT_FALSE(d.sata.ataState().security.locked);

  // ERASE UNIT runs only right after ERASE PREPARE.
  Bytes enhanced = sector(0x02, 0x00, "secret");
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xF3))), 0x50);
  // Any command would do here; CHECK POWER MODE is a harmless one. Coming between PREPARE and
  // ERASE UNIT, it cancels the preparation, so the erase below aborts even with the right
  // password.
  d.run(QorTest::ataTaskfile(0xE5));
  EXPECT_EQ(status(d.run(QorTest::ataTaskfile(0xF4, 0, 1), SimDataDir::Out, enhanced)), 0x51);
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xF3))), 0x50);
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xF4, 0, 1), SimDataDir::Out, enhanced)), 0x50);
  // Bit 1 of word 0, the 0x02 in the sector, asks for the enhanced erase. The erase also ends
  // password protection, as the next check shows.
  EXPECT_TRUE(d.sata.ataState().security.lastEraseEnhanced);
  EXPECT_FALSE(d.sata.ataState().security.enabled);
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0x24, 0, 1, 0, true), SimDataDir::In, read)), 0x50);
  EXPECT_EQ(read, Bytes(512, 0)) << "erased";
}

TEST(SimSataAta, SanitizeAndItsStatus) {
  Drive d;
  Bytes written(512, 0x77);
  d.run(QorTest::ataTaskfile(0x34, 0, 1, 5, true), SimDataDir::Out, written);
  // The 48-bit LBA carries two things: the signature 4F57h in its top 16 bits and the pattern
  // 12345678h in the lower 32. Count 1 asks for one pass.
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xB4, 0x0014, 1, 0x4F5712345678, true))), 0x50);  // OVERWRITE EXT
  Bytes read(512);
  d.run(QorTest::ataTaskfile(0x24, 0, 1, 5, true), SimDataDir::In, read);
  // The pattern reaches the medium with its low byte first, so 12345678h reads back as 78 56 34
  // 12.
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 4), (Bytes{0x78, 0x56, 0x34, 0x12})) << "the pattern";
  auto st = d.run(QorTest::ataTaskfile(0xB4, 0x0000, 0, 0, true));
  // Bit 15 of Count says the last sanitize completed. A running one sets bit 14 instead, which the
  // next test relies on.
  EXPECT_EQ(st.regs.count16(), 0x8000u) << "completed without error";
  EXPECT_EQ(st.regs.lba48() & 0xFFFF, 0xFFFFu) << "nothing in progress";
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xB4, 0x0020, 0, 0x46724C6B, true))), 0x50);  // FREEZE LOCK
  // This is the correct BLOCK ERASE signature, the one the next test starts a sanitize with, so
  // the refusal can come only from the freeze lock.
  EXPECT_EQ(status(d.run(QorTest::ataTaskfile(0xB4, 0x0012, 0, 0x426B4572, true))), 0x51) << "frozen";
}

// While a sanitize runs the drive takes only the commands that report on
// it, and says why it aborts the others: its sense data and the
// translation front's TEST UNIT READY name the sanitize in progress. Once
// the status queries have seen it to its end, the drive is back.
TEST(SimSataAta, SanitizeUnderWayRefusesTheMedium) {
  // With sanitize_steps at 3 the sanitize does not finish within its own command: three status
  // queries find it running and the fourth finds it completed.
  QorTest::VirtualDrives drives(QorTest::sataDriveJson(R"("sanitize_steps": 3)"));
  auto& sata = static_cast<QordexSim::SimSataDrive&>(drives.drive(0));
  // The buffer is local and is dropped on return, so this helper suits checks on registers only;
  // data that was read cannot be inspected through it.
  auto run = [&](const Bytes& tf, SimDataDir dir = SimDataDir::None, size_t bytes = 0) {
    Bytes data(bytes);
    return QorTest::sendAta(sata, tf, dir, data);
  };
  const Bytes blockErase = QorTest::ataTaskfile(0xB4, 0x0012, 0, 0x426B4572, true);
  // This local hides the status() helper of this file, which is why the checks below read
  // kRegStatus from the registers directly.
  const Bytes status = QorTest::ataTaskfile(0xB4, 0x0000, 0, 0, true);
  const Bytes requestSense = QorTest::ataTaskfile(0x0B, 0, 0, 0, true);
  const Bytes read = QorTest::ataTaskfile(0x24, 0, 1, 5, true);
  // Success here means the sanitize was accepted, not that it is done. The refusals below depend
  // on it still running.
  ASSERT_EQ(run(blockErase).regs.current[QordexSim::kRegStatus], 0x50);
  struct Refused {
    const char* name;
    Bytes taskfile;
    SimDataDir dir;
    size_t bytes;
  } refused[] = {
      {"read", read, SimDataDir::In, 512},
      {"write", QorTest::ataTaskfile(0x34, 0, 1, 5, true), SimDataDir::Out, 512},
      {"verify", QorTest::ataTaskfile(0x42, 0, 1, 5, true), SimDataDir::None, 0},
      {"a self-test", QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F01), SimDataDir::None, 0},
      {"a second sanitize", QorTest::ataTaskfile(0xB4, 0x0011, 0, 0x43727970, true), SimDataDir::None, 0},
      {"SET FEATURES", QorTest::ataTaskfile(0xEF, 0x82), SimDataDir::None, 0},
  };
  // These commands must also leave the progress untouched: the query loop further down still
  // expects three answers in progress.
  for (const Refused& r : refused) {
    auto out = run(r.taskfile, r.dir, r.bytes);
    EXPECT_EQ(out.regs.current[QordexSim::kRegStatus], 0x51) << r.name;
    EXPECT_EQ(out.regs.current[QordexSim::kRegError], QordexSim::kAtaAbrt) << r.name;
  }
  EXPECT_EQ(run(QorTest::ataTaskfile(0xEC), SimDataDir::In, 512).regs.current[QordexSim::kRegStatus], 0x50)
      << "IDENTIFY DEVICE";
  // REQUEST SENSE DATA EXT returns the sense in the LBA registers: key 02h in bits 23:16, ASC 04h
  // in 15:8, ASCQ 1Bh in 7:0.
  EXPECT_EQ(run(requestSense).regs.lba48() & 0xFFFFFF, 0x02041Bu) << "NOT READY, SANITIZE IN PROGRESS";
  Bytes none;
  auto ready = QorTest::sendScsi(sata, {0x00, 0, 0, 0, 0, 0}, SimDataDir::None, none);
  ASSERT_EQ(ready.status, 2);
  // Bytes 12 and 13 are ASC and ASCQ in fixed-format sense data, the same pair the ATA side
  // reported above.
  EXPECT_EQ(Bytes(ready.sense.begin() + 12, ready.sense.begin() + 14), (Bytes{0x04, 0x1B}));

  for (int query = 0; query < 3; ++query)
    EXPECT_EQ(run(status).regs.count16() & 0x4000, 0x4000u) << "in progress, query " << query;
  EXPECT_EQ(run(status).regs.count16(), 0x8000u) << "completed";
  EXPECT_EQ(run(read, SimDataDir::In, 512).regs.current[QordexSim::kRegStatus], 0x50);
  // Completion clears the sense as well; a stale 02041Bh would make a host think the drive is
  // still busy.
  EXPECT_EQ(run(requestSense).regs.lba48() & 0xFFFFFF, 0u);
}

TEST(SimSataAta, MicrocodeInSegments) {
  Drive d;
  Bytes first(1024, 0x11), second(512, 0x22);
  // Count gives the segment's length and LBA 23:8 its offset, both in 512-byte blocks. This one
  // covers blocks 0 and 1, so the next has to start at offset 2.
  auto out = d.run(QorTest::ataTaskfile(0x92, 0x0E, 2, 0x000000), SimDataDir::Out, first);
  EXPECT_EQ(out.regs.current[QordexSim::kRegCount], 0x01) << "more expected";
  Bytes outOfOrder(512);
  // Offset 3 would leave a gap at block 2, so it is refused. The blocks already received are kept,
  // since the right segment is accepted straight after.
  EXPECT_EQ(status(d.run(QorTest::ataTaskfile(0x92, 0x0E, 1, 0x000300), SimDataDir::Out, outOfOrder)), 0x51);
  out = d.run(QorTest::ataTaskfile(0x92, 0x0E, 1, 0x000200), SimDataDir::Out, second);
  ASSERT_EQ(status(out), 0x50);
  // 1024 + 512 bytes: the refused segment has added nothing.
  EXPECT_EQ(d.sata.ataState().microcode.received.size(), 1536u);
  EXPECT_TRUE(d.sata.ataState().microcode.deferred);
  // Feature 0Fh activates what the deferred download saved and transfers no data. Without a saved
  // image it aborts, as the last row of kCommands shows.
  out = d.run(QorTest::ataTaskfile(0x92, 0x0F));
  EXPECT_EQ(out.regs.current[QordexSim::kRegCount], 0x02);
  EXPECT_EQ(d.sata.ataState().microcode.activations, 1u);
}

TEST(SimSataAta, TranslationFrontCompletionForms) {
  Drive d;
  // GET NATIVE MAX ADDRESS EXT through ATA PASS-THROUGH(16), CK_COND set.
  const Bytes nativeMax = {0x85, 0x07, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x78, 0};
  Bytes none;
  auto out = QorTest::sendScsi(d.sata, nativeMax, SimDataDir::None, none);
  // Status 2 is CHECK CONDITION even though the ATA command succeeded: CK_COND asks for the
  // registers, and sense data is the way to return them.
  ASSERT_EQ(out.status, 2);
  // In the descriptor each extension byte stands before its low byte, so LBA 3E7h appears as 00
  // E7, 00 03, 00 00. Device 40h and status 50h close it.
  EXPECT_EQ(out.sense, (Bytes{0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x00, 0xE7,
                              0x00, 0x03, 0x00, 0x00, 0x40, 0x50}))
      << "descriptor format: LBA 3E7h";

  // A front that follows D_SENSE answers in fixed format while it is 0.
  d.sata.setAtaReturnFollowsDSense(true);
  out = QorTest::sendScsi(d.sata, nativeMax, SimDataDir::None, none);
  // The fixed format spreads the same registers out: error, status, device and count in bytes 3 to
  // 6, and the LBA from byte 9 as E7 03 00. ASC and ASCQ 00h/1Dh sit in bytes 12 and 13.
  EXPECT_EQ(out.sense, (Bytes{0xF0, 0, 0x01, 0x00, 0x50, 0x40, 0x00, 0x0A, 0x80, 0xE7, 0x03, 0x00, 0x00, 0x1D, 0, 0,
                              0, 0}));
  d.sata.setDescriptorSense(true);
  out = QorTest::sendScsi(d.sata, nativeMax, SimDataDir::None, none);
  EXPECT_EQ(out.sense[0], 0x72);

  // Return response information: the registers of the last command.
  out = QorTest::sendScsi(d.sata, {0x85, 0x1E, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SimDataDir::None, none);
  ASSERT_EQ(out.status, 2);
  // Byte 15 is LBA 7:0 of the descriptor, still E7h from the native max address 3E7h.
  EXPECT_EQ(out.sense[15], 0xE7);
  // The CDB is still recorded, but with an empty taskfile, so a test can tell that the front
  // answered by itself.
  EXPECT_EQ(d.sata.commands().back().taskfile, Bytes()) << "nothing reached the ATA side";

  // A software reset: the device signature.
  out = QorTest::sendScsi(d.sata, {0x85, 0x02, 0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SimDataDir::None, none);
  // The first 8 bytes are the sense header and are skipped. Count 1 and LBA 000001h form the
  // signature of an ATA device that is not a packet device.
  EXPECT_EQ(Bytes(out.sense.begin() + 8, out.sense.end()),
            (Bytes{0x09, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50}));
}

TEST(SimSataAta, RegisterFis) {
  QordexSim::SimAtaRegisters regs;
  regs.current = {0x04, 0x34, 0x01, 0x02, 0x03, 0xE0, 0x51, 0};
  regs.previous = {0, 0x12, 0x04, 0x05, 0x06, 0, 0, 0};
  // The order differs from the register arrays: status comes before error, the three current LBA
  // bytes and Device before the three previous LBA bytes, and Count last as 34 12, low byte first.
  EXPECT_EQ(QordexSim::simRegisterFis(regs), (Bytes{0x34, 0x40, 0x51, 0x04, 0x01, 0x02, 0x03, 0xE0, 0x04, 0x05,
                                                     0x06, 0x00, 0x34, 0x12, 0, 0, 0, 0, 0, 0}));
}

// A self-test as ACS has the drive report it: the execution status byte of
// SMART data while it runs, and descriptors in both self-test logs after.
TEST(SimSataAta, SelfTestsInTheSmartDataAndLogs) {
  Drive d;
  // Marked before any test starts, but only the captive test below runs far enough to meet it; the
  // two off-line tests are ended early.
  d.sata.media().markUncorrectable(777);
  Bytes smart(512);
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F02))), 0x50);  // extended, off-line
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F01))), 0x50) << "a new test ends the running one";
  d.run(QorTest::ataTaskfile(0xB0, 0xD0, 1, 0xC24F00), SimDataDir::In, smart);
  // The high nibble Fh means in progress, and the low nibble is the part left in tenths: 9 is 90
  // %.
  EXPECT_EQ(smart[363], 0xF9);
  uint8_t sum = 0;
  for (uint8_t b : smart) sum = uint8_t(sum + b);
  // All 512 bytes must add up to 0 modulo 256, so the checksum has to be worked out after the
  // status byte is filled in.
  EXPECT_EQ(sum, 0) << "the checksum covers the status byte";
  d.run(QorTest::ataTaskfile(0xB0, 0xD0, 1, 0xC24F00), SimDataDir::In, smart);
  EXPECT_EQ(smart[363], 0xF9) << "polls alone do not move it on";
  // The argument is in milliseconds: 24000 of 120000 is 20 %, which leaves the 80 % seen after the
  // abort. Simulated time, not the number of polls, drives the progress.
  qortest::simTimePass(24000);  // a fifth of the short routine's 2 minutes
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F7F))), 0x50);  // abort
  d.run(QorTest::ataTaskfile(0xB0, 0xD0, 1, 0xC24F00), SimDataDir::In, smart);
  EXPECT_EQ(smart[363], 0x18) << "aborted by the host, 80 % left";

  // Captive: runs within the command and fails at the unrecoverable LBA.
  auto out = d.run(QorTest::ataTaskfile(0xB0, 0xD4, 0, 0xC24F81));
  EXPECT_EQ(status(out), 0x51);
  // F4h and 2Ch replace the key bytes 4Fh and C2h to say that the captive test failed.
  EXPECT_EQ(out.regs.current[QordexSim::kRegLbaMid], 0xF4);
  EXPECT_EQ(out.regs.current[QordexSim::kRegLbaHigh], 0x2C);

  Bytes log(512);
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0xB0, 0xD5, 1, 0xC24F06), SimDataDir::In, log)), 0x50);
  // Byte 508 is the index of the newest descriptor, counted from 1. Descriptors are 24 bytes long
  // and start at byte 2, so the three lie at 2, 26 and 50, oldest first.
  EXPECT_EQ(log[508], 3) << "the newest of three descriptors";
  EXPECT_EQ(log[2], 0x02);
  // High nibble 1 is a test ended by the host, low nibble 9 the 90 % left when the short test
  // replaced it.
  EXPECT_EQ(log[3], 0x19) << "the extended test, ended by the short one";
  EXPECT_EQ(log[26], 0x01);
  EXPECT_EQ(log[27], 0x18);
  EXPECT_EQ(log[50], 0x81);
  // Only the high nibble is checked: 7 is a failure while reading.
  EXPECT_EQ(log[51] >> 4, 7);
  // The failing LBA sits at offset 5 of the descriptor, 50 + 5 = 55, low byte first: 777 is 309h,
  // stored as 09 03 00 00.
  EXPECT_EQ(log[55] | log[56] << 8 | log[57] << 16 | log[58] << 24, 777);
  ASSERT_EQ(status(d.run(QorTest::ataTaskfile(0x2F, 0, 1, 0x07, true), SimDataDir::In, log)), 0x50);
  // The extended log has another layout: the index is at byte 2, and 26-byte descriptors start at
  // byte 4, which puts the third at 4 + 2 x 26 = 56 and its LBA at 61.
  EXPECT_EQ(log[2], 3);
  EXPECT_EQ(log[56], 0x81);
  EXPECT_EQ(log[61] | log[62] << 8 | log[63] << 16, 777);
  EXPECT_EQ(status(d.run(QorTest::ataTaskfile(0xB0, 0xD5, 1, 0xC24F07), SimDataDir::In, log)), 0x51) << "07h is a GPL log";
}
