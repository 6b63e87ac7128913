// QorScsiDev's defect lists and defect counts: the list-not-found sense,
// the entries of hand-made lists, and the lists and counts of simulated SAS
// drives (the READ DEFECT DATA form chosen, missing and invalid lists, the
// sense-log entries that count).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_defects.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "sim/sim_sas_drive.h"
#include "testutil/buffer_bytes.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi;
using QordexSim::SimInternalLog;
using QorTest::bufferOf;
using qortest::libCode;

namespace {

constexpr uint8_t kReadDefect10 = 0x37, kReadDefect12 = 0xB7, kReportOpCodes = 0xA3;

TEST(ScsiDefects, ListNotFoundSense) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sense;
    bool error;
  };
  const Case cases[] = {
      {"fixed, not found", {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x1C, 0x00}, false},
      {"fixed deferred, not found", {0x71, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x1C, 0x00}, false},
      {"descriptor, not found", {0x72, 0x03, 0x1C, 0x00, 0, 0, 0, 0}, false},
      {"primary list not found", {0x72, 0x03, 0x1C, 0x01, 0, 0, 0, 0}, true},
      {"medium error", {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x00}, true},
      {"another response code", {0x7F, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x1C, 0x00}, true},
      {"too short", {0x70, 0, 0x03}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(qorlib_scsi_is_defect_read_error(bufferOf(c.sense)), c.error) << c.name;
}

TEST(ScsiDefects, EntriesOfAList) {
  struct Case {
    const char* name;
    std::vector<uint8_t> list;
    unsigned offset;
    std::vector<uint64_t> entries;
  };
  const Case cases[] = {
      {"short block format, 4-byte entries", {0, 0x08, 0, 8, 0, 0, 0x12, 0x34, 0xAB, 0xCD, 0xEF, 0x01}, 4,
       {0x1234, 0xABCDEF01}},
      {"physical sector format, 8-byte entries after an 8-byte header",
       {0, 0x15, 0, 0, 0, 0, 0, 8, 0, 0, 0x12, 0x03, 0, 0, 0, 0x10}, 8, {0x0000120300000010}},
      {"a part entry at the end", {0, 0x0D, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, {0x0102030405060708}},
      {"header only", {0, 0x08, 0, 0}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QorDevGenData<_QorSmartErrEntry> out;
    qorlib_scsi_parse_defect_list(bufferOf(c.list, QOR_BIG_ENDIAN), out, kQorDefectListGrown, c.offset);
    std::vector<uint64_t> entries;
    for (const auto& e : out.items) {
      entries.push_back(e.defect.defect);
      EXPECT_EQ(e.defect.list_type, kQorDefectListGrown);
    }
    EXPECT_EQ(entries, c.entries);
  }
}

class ScsiDevDefects : public ::testing::Test {
 protected:
  QordexSim::SimSasDrive& sim() { return QordexSim::simSas(drives.drive(0)); }
  std::vector<uint8_t> opcodesSent() {
    std::vector<uint8_t> sent;
    for (const auto& c : drives.commands(0))
      if (c.opcode() == kReadDefect10 || c.opcode() == kReadDefect12) sent.push_back(c.opcode());
    return sent;
  }
  // Entries by list type.
  static std::map<uint32_t, std::vector<uint64_t>> entriesOf(const QorDevGenData<_QorSmartErrEntry>& out) {
    std::map<uint32_t, std::vector<uint64_t>> byType;
    for (const auto& e : out.items) byType[e.defect.list_type].push_back(e.defect.defect);
    return byType;
  }

  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
  QorScsiDev dev{"PHYSICALDRIVE0", false};
};

TEST_F(ScsiDevDefects, BothListsWithTheTwelveByteCommand) {
  drives.drive(0).clearCommands();
  QorDevGenData<_QorSmartErrEntry> out;
  ASSERT_EQ(dev.getSmartErrorLog(out), 0u);
  EXPECT_EQ(opcodesSent(), (std::vector<uint8_t>(4, kReadDefect12)));
  for (const auto& c : drives.commands(0)) {
    if (c.opcode() == kReadDefect12) {
      EXPECT_EQ(c.cdb[1] & 0x07, 5);  // physical sector format
    }
  }
  auto byType = entriesOf(out);
  EXPECT_EQ(byType[kQorDefectListPrimary], sim().defects().primary.entries);
  EXPECT_EQ(byType[kQorDefectListGrown], sim().defects().grown.entries);
  ASSERT_EQ(out.buffers.size(), 2u);
  EXPECT_EQ(out.buffers[0]->getName(), "Primary Defect data");
  EXPECT_EQ(out.buffers[0]->getLength(), 8u + 3 * 8);
  EXPECT_EQ(out.buffers[1]->getName(), "Grown Defect data");
  EXPECT_EQ(static_cast<QorLogBuffer&>(*out.buffers[1]).getSubPageId(), 1);
}

// A drive that answers the question for the 12-byte command with "not
// supported" is read with the 10-byte one; one that cannot answer at all
// does not say it takes READ DEFECT DATA.
TEST_F(ScsiDevDefects, CommandForm) {
  drives.drive(0).removeCommand(kReadDefect12);
  drives.drive(0).clearCommands();
  QorDevGenData<_QorSmartErrEntry> out;
  ASSERT_EQ(dev.readDefectLists(out), 0u);
  EXPECT_EQ(opcodesSent(), (std::vector<uint8_t>(4, kReadDefect10)));
  EXPECT_EQ(out.buffers.at(0)->getLength(), 4u + 3 * 8);
  EXPECT_EQ(out.items.size(), 4u);

  drives.drive(0).removeCommand(kReportOpCodes);
  QorDevGenData<_QorSmartErrEntry> none;
  EXPECT_EQ(libCode(dev.readDefectLists(none)), 83);
  EXPECT_TRUE(none.items.empty());
}

TEST_F(ScsiDevDefects, ListShapes) {
  struct Case {
    const char* name;
    bool primaryKept, primaryValid, grownKept;
    uint8_t format;
    std::vector<uint64_t> grown;
    size_t buffers;
    size_t primaryEntries;
    std::vector<uint64_t> grownEntries;
  };
  std::vector<uint64_t> ten;
  for (uint64_t n = 1; n <= 10; ++n) ten.push_back(n * 0x1000 + n);
  const Case cases[] = {
      {"primary list not valid", true, false, true, 5, {7}, 2, 0, {7}},
      {"ten short-block entries (40 bytes)", true, true, true, 0, ten, 2, 3, ten},
      {"no primary list", false, true, true, 5, {7}, 0, 0, {}},
      {"no grown list", true, true, false, 5, {7}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& d = sim().defects();
    d.primary.kept = c.primaryKept;
    d.primary.valid = c.primaryValid;
    d.grown.kept = c.grownKept;
    d.grown.entries = c.grown;
    d.format = c.format;
    drives.drive(0).clearCommands();
    QorDevGenData<_QorSmartErrEntry> out;
    ASSERT_EQ(dev.readDefectLists(out), 0u);
    EXPECT_EQ(out.buffers.size(), c.buffers);
    auto byType = entriesOf(out);
    EXPECT_EQ(byType[kQorDefectListPrimary].size(), c.primaryEntries);
    EXPECT_EQ(byType[kQorDefectListGrown], c.grownEntries);
    // Both headers are read even when the first list is missing.
    EXPECT_GE(opcodesSent().size(), 2u);
  }
}

TEST_F(ScsiDevDefects, ReadFailureIsTheSlotsStatus) {
  QordexSim::SimFault fault;
  fault.scsiOpcode = kReadDefect12;
  fault.senseKey = 0x03;
  fault.asc = 0x11;
  drives.drive(0).injectFault(fault);
  QorDevGenData<_QorSmartErrEntry> out;
  EXPECT_EQ(libCode(dev.readDefectLists(out)), 134);
  EXPECT_TRUE(out.items.empty());
}

// A list longer than one transfer is read in pieces of whole entries with
// the ADDRESS DESCRIPTOR INDEX, each no longer than the host can move.
TEST_F(ScsiDevDefects, ALongListIsReadInPiecesTheHostCanMove) {
  struct SmallTransfers : QorScsiDev {
    using QorScsiDev::QorScsiDev;
    void limit(uint32_t bytes) { maxTransferLength = bytes; }
  } small{"PHYSICALDRIVE0", false};
  small.limit(8 + 4 * 8);  // the header and four entries
  std::vector<uint64_t> grown;
  for (uint64_t n = 1; n <= 10; ++n) grown.push_back(n << 40 | n);
  sim().defects().grown.entries = grown;
  drives.drive(0).clearCommands();
  QorDevGenData<_QorSmartErrEntry> out;
  ASSERT_EQ(small.readDefectLists(out), 0u);
  EXPECT_EQ(entriesOf(out)[kQorDefectListGrown], grown);
  ASSERT_EQ(out.buffers.size(), 2u);
  EXPECT_EQ(out.buffers[1]->getLength(), 8u + 10 * 8);
  std::vector<std::pair<uint32_t, uint32_t>> pieces;  // index, allocation length of the grown list's reads
  for (const auto& c : drives.commands(0))
    if (c.opcode() == kReadDefect12 && (c.cdb[1] & 0x08) != 0)
      pieces.emplace_back(uint32_t(c.cdb[2] << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5]),
                          uint32_t(c.cdb[6] << 24 | c.cdb[7] << 16 | c.cdb[8] << 8 | c.cdb[9]));
  EXPECT_EQ(pieces, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 8}, {0, 40}, {4, 40}, {8, 24}}));
}

// A header that claims 3.9 GB of entries sizes nothing. On a drive of
// fewer blocks than that the read is refused at the header; on a larger one
// the pieces stop where the drive stops sending, and the short list is
// refused.
TEST(ScsiDevDefectsHostile, AnAbsurdListLengthIsRefused) {
  for (uint64_t blocks : {uint64_t(100000), uint64_t(23437770752)}) {
    SCOPED_TRACE(blocks);
    QorTest::VirtualDrives small(QorTest::sasDriveOfBlocks(blocks));
    QorScsiDev device{"PHYSICALDRIVE0", false};
    QordexSim::simSas(small.drive(0)).defects().grownClaim = 0xF0000000u;
    small.drive(0).clearCommands();
    QorDevGenData<_QorSmartErrEntry> out;
    EXPECT_EQ(libCode(device.readDefectLists(out)), 6);
    for (const auto& e : out.items) EXPECT_EQ(e.defect.list_type, kQorDefectListPrimary);
    unsigned grownReads = 0;
    for (const auto& c : small.commands(0))
      if (c.opcode() == kReadDefect12 && (c.cdb[1] & 0x08) != 0) ++grownReads;
    EXPECT_EQ(grownReads, blocks < 0xF0000000u / 8 ? 1u : 2u) << "the header, and at most one piece";
  }
}

SimInternalLog::SenseEntry entry(uint8_t key, uint32_t information, uint8_t asc = 0) {
  SimInternalLog::SenseEntry e;
  e.key = key;
  e.asc = asc;
  e.information = information;
  e.command = {0x28};
  return e;
}

TEST_F(ScsiDevDefects, Counts) {
  sim().internalLog().setSenseLog({
      entry(3, 0x500, 0x11), entry(3, 0x500, 0x11),  // one LBA twice
      entry(1, 0x600), entry(4, 0x700), entry(1, 0x700),
      entry(2, 0x800),  // handed out, not counted
      entry(7, 0x900),  // ignored
      entry(3, 0xA00),
  });
  QorDevGenData<_QorDataItem> out;
  ASSERT_EQ(dev.getDefectCounts(out), 0u);
  ASSERT_EQ(out.items.size(), 4u);
  const std::pair<std::string, uint64_t> expected[] = {
      {"Primary defect count", 3}, {"Grown defect count", 1}, {"Uncorrectable count", 2}, {"Correctable count", 2}};
  for (size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(out.items[n].name, expected[n].first);
    EXPECT_EQ(out.items[n].value, expected[n].second) << expected[n].first;
    EXPECT_EQ(out.items[n].id, int(0x201 + n));
  }
  // The sense areas of every entry but the key-7 one, VALID cleared.
  ASSERT_EQ(out.buffers.size(), 7u);
  for (const auto& area : out.buffers) {
    EXPECT_EQ(area->getLength(), 48u);
    EXPECT_EQ((*area)[0], 0x70);
  }
  EXPECT_EQ((*out.buffers[5])[2], 2);
  EXPECT_EQ((*out.buffers[6])[2], 3);
}

TEST_F(ScsiDevDefects, CountsNeedTheInternalLog) {
  sim().internalLog().setModes({{0x01, 500000}});  // no known layout
  QorDevGenData<_QorDataItem> out;
  EXPECT_EQ(libCode(dev.getDefectCounts(out)), 83);
  EXPECT_TRUE(out.items.empty());
}

}  // namespace
