// The standard ATA log views: self-test log pages and descriptors, the
// Selective self-test log, the comprehensive error log pages and their data
// structures, the log directories and the log and page names.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_errlog.h"
#include "devlib/ata/qorlib_ata_logdir.h"
#include "devlib/ata/qorlib_ata_lognames.h"
#include "devlib/ata/qorlib_ata_selftest_log.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::thrownLibCode;

namespace {

// Writes through the buffer's operator[] at consecutive positions. The parameter at is a copy, so
// the caller's offset does not move.
void putBytes(QorBuffer& buffer, unsigned at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) buffer[at++] = b;
}

}  // namespace

TEST(AtaSelfTestLog, PageDescriptorsAndIdentification) {
  QorAtaExtSmartSelfTestLog page;
  EXPECT_EQ(page.getPageId(), 0x07);
  EXPECT_EQ(page.getSubPageId(), 0);
  EXPECT_EQ(page.getName(), "");
  // The page number of the log is kept as the subpage ID; the page ID stays the log address 0x07.
  page.setPage(3);
  EXPECT_EQ(page.getPageId(), 0x07);
  EXPECT_EQ(page.getSubPageId(), 3);

  // Descriptor 19 covers bytes 472-497; 498-511 belong to none.
  QorAtaExtSmartSelfTestDesc* last = page.getDescriptor(19);
  // Descriptors are numbered from 1 and are 26 bytes long after a 4-byte head, so number n begins
  // at 4 + 26 * (n - 1). For 19 that is 4 + 468 = 472.
  EXPECT_EQ(last->getBuffer(), page.getBuffer() + 472);
  EXPECT_EQ(last->getLength(), 26u);
  EXPECT_EQ(page.getDescriptor(1)->getBuffer(), page.getBuffer() + 4);
  // Both neighbours of the range 1 to 19 throw code 7; there is no descriptor 0.
  EXPECT_EQ(thrownLibCode([&] { page.getDescriptor(0); }), 7);
  EXPECT_EQ(thrownLibCode([&] { page.getDescriptor(20); }), 7);

  QorAtaExtSmartSelfTestDesc* d = page.getDescriptor(2);
  // The descriptor was fetched before these bytes are written, so the checks below also show that
  // it is a live view of the page. Descriptor 2 starts at byte 30: type, status, a two-byte
  // timestamp, checkpoint, then six LBA bytes, lowest first.
  putBytes(page, 30, {0x82, 0x79, 0x34, 0x12, 0x05, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA});
  EXPECT_EQ(d->value("Test type"), 0x82u);
  EXPECT_EQ(d->status.value(), 0x79u);
  EXPECT_EQ(d->status.getName(), "Self test status");
  // The status byte 0x79 is split in two: the low digit 9 is the remaining part and the high digit
  // 7 the execution status. The field returns the bare digit, not a percentage of 90.
  EXPECT_EQ(d->status.percentRemaining.value(), 9u);
  EXPECT_EQ(d->status.executionStatus.value(), 7u);
  EXPECT_EQ(d->value("Life timestamp"), 0x1234u);
  EXPECT_EQ(d->value("Failure checkpoint"), 5u);
  EXPECT_EQ(d->value("LBA"), 0xBA9876543210u);
  EXPECT_EQ(d->vendorSpecific.getBuffer(), page.getBuffer() + 41);
  // The vendor bytes fill the rest of the descriptor: 11 bytes are used before them, and 11 + 15 =
  // 26.
  EXPECT_EQ(d->vendorSpecific.getLength(), 15u);
  putBytes(page, 2, {0x14, 0x00});
  EXPECT_EQ(page.value("Descriptor index"), 20u);

  // A copy keeps the bytes and identification and has its own views.
  QorAtaExtSmartSelfTestLog copy(page);
  EXPECT_EQ(copy.getSubPageId(), 3);
  EXPECT_EQ(copy.getDescriptor(2)->value("LBA"), 0xBA9876543210u);
  // The addresses must differ, or a write to one page would show through the other's descriptors.
  EXPECT_NE(copy.getDescriptor(2)->getBuffer(), d->getBuffer());
  EXPECT_EQ(thrownLibCode([] { QorAtaExtSmartSelfTestLog(QorLogBuffer(100, QOR_LITTLE_ENDIAN, 7, 0, "")); }), 7);
}

TEST(AtaSelfTestLog, DescriptorsBecomeHistoryEntries) {
  QorAtaExtSmartSelfTestLog page;
  struct Case {
    uint8_t type, status;
    _QorSelfTestCmd kind;
    uint32_t captive;
    _QorSelfTestStatus result;
  };
  // The high digit of the status chooses the result and the low digit is ignored, so 0x58 counts
  // as 5 and 0x73 as 7. Bit 7 of the type marks a captive test for 0x81 and 0x84, but 0x85 is an
  // offline type with captive 0. A type outside the known codes, such as 0x7F, also falls to
  // offline.
  const Case cases[] = {
      {0x01, 0x00, QOR_SELFTEST_SHORT, 0, QOR_SELFTEST_COMPLETED},
      {0x81, 0x10, QOR_SELFTEST_SHORT, 1, QOR_SELFTEST_ABORTED},
      {0x84, 0x20, QOR_SELFTEST_SELECTIVE, 1, QOR_SELFTEST_ABORTED},
      {0x02, 0x30, QOR_SELFTEST_EXTENDED, 0, QOR_SELFTEST_COMPONENT_ERROR},
      {0x03, 0x58, QOR_SELFTEST_CONVEYANCE, 0, QOR_SELFTEST_COMPONENT_ERROR},
      {0x05, 0x73, QOR_SELFTEST_OFFLINE, 0, QOR_SELFTEST_LBA_ERROR},
      {0x85, 0x80, QOR_SELFTEST_OFFLINE, 0, QOR_SELFTEST_COMPONENT_ERROR},
      {0x7F, 0x90, QOR_SELFTEST_OFFLINE, 0, QOR_SELFTEST_UNKNOWN},
      {0x01, 0xE0, QOR_SELFTEST_SHORT, 0, QOR_SELFTEST_UNKNOWN},
      {0x01, 0xF4, QOR_SELFTEST_SHORT, 0, QOR_SELFTEST_ACTIVE},
  };
  for (const Case& c : cases) {
    // After type and status come the hours 0x0010, or 16, the checkpoint 7 and the LBA 0x11223344
    // with its low byte first. The hours must not be 0, or the descriptor would count as unused.
    putBytes(page, 4, {c.type, c.status, 0x10, 0x00, 0x07, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00});
    _QorSelfTestResult entry;
    // The 6 is the entry number chosen by the caller; it is stored as given and has nothing to do
    // with the descriptor's position.
    ASSERT_TRUE(qorAtaSelfTestResult(*page.getDescriptor(1), 6, entry));
    EXPECT_EQ(entry.number, 6);
    EXPECT_EQ(entry.type, c.kind) << int(c.type);
    EXPECT_EQ(entry.captive, c.captive) << int(c.type);
    EXPECT_EQ(entry.status, c.result) << int(c.status);
    EXPECT_EQ(entry.power_on_hours, 16);
    EXPECT_EQ(entry.failing_lba, 0x11223344u);
    EXPECT_EQ(entry.checkpoint, 7);
  }
  // A life timestamp of 0 marks an unused descriptor.
  _QorSelfTestResult untouched;
  // 99 is a marker: if it survives, the refused call left the caller's entry alone.
  untouched.number = 99;
  EXPECT_FALSE(qorAtaSelfTestResult(*page.getDescriptor(2), 1, untouched));
  EXPECT_EQ(untouched.number, 99);
}

TEST(AtaSelectiveSelfTestLog, SpansFlagsAndChecksum) {
  QorAtaSelfTestLogBuffer log;
  EXPECT_EQ(log.getPageId(), 0x09);
  EXPECT_EQ(log.getName(), "Selective Self-test Log");
  // Nonzero starting values show that reading span 0, which does not exist, sets both ends to 0
  // instead of leaving them.
  uint64_t start = 1, end = 1;
  log.getSpan(0, start, end);
  EXPECT_EQ(start + end, 0u);
  // Spans are numbered 1 to 5 and take 16 bytes each from byte 2, start before end, low byte
  // first. Span 1 has its start in bytes 2-9 and its end in 10-17, so byte 2 holds 0x08 and byte
  // 17 holds 0x11. Span 2 follows at byte 18 with its end from byte 26.
  log.setSpan(1, 0x0102030405060708ull, 0x1112131415161718ull);
  log.setSpan(2, 0x100, 0x1FF);
  log.setSpan(6, 1, 1);  // nothing written
  EXPECT_EQ(log[2], 0x08);
  EXPECT_EQ(log[17], 0x11);
  EXPECT_EQ(log[18], 0x00);
  EXPECT_EQ(log[19], 0x01);
  EXPECT_EQ(log[26], 0xFF);
  log.getSpan(1, start, end);
  EXPECT_EQ(start, 0x0102030405060708ull);
  EXPECT_EQ(end, 0x1112131415161718ull);
  log.getSpan(6, start, end);
  EXPECT_EQ(start + end, 0u);

  // Bytes 492-499 are the current LBA and 500-501 the current span. The flag word 0x0018 at 502
  // has bits 3 and 4 set, which read as pending and active, and the pending time at 508 is 0x012C,
  // or 300.
  putBytes(log, 492, {0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0x03, 0x00, 0x18, 0x00, 0, 0, 0, 0, 0x2C, 0x01});
  EXPECT_EQ(log.getCurrentLba(), 0x11223344u);
  EXPECT_EQ(log.getCurrentSpan(), 3);
  EXPECT_EQ(log.getOfflineScanAfterSelective(), 0u);
  EXPECT_EQ(log.isOfflineScanPending(), 1u);
  EXPECT_EQ(log.isOfflineScanActive(), 1u);
  EXPECT_EQ(log.getPendingTime(), 300);
  log.setOfflineScanAfterSelective(true);
  log.setOfflineScanAfterSelective(false);  // leaves the flag set
  EXPECT_EQ(log.getOfflineScanAfterSelective(), 1u);

  QorBuffer sum(512, QOR_LITTLE_ENDIAN);
  sum[0] = 0x03;
  sum[510] = 0x02;
  sum[511] = 0x77;  // whatever it held
  // The checksum makes all 512 bytes add up to 0 modulo 256: 0x03 + 0x02 = 5 and 0x100 - 5 = 0xFB.
  // Byte 511 is the place of the result, so its old value is left out of the sum.
  EXPECT_EQ(qorAtaDataStructureChecksum(sum), 0xFB);
  EXPECT_EQ(thrownLibCode([] { qorAtaDataStructureChecksum(QorBuffer(511, QOR_LITTLE_ENDIAN)); }), 7);
}

TEST(AtaErrorLogs, PagesDataStructuresAndFields) {
  QorAtaExtComprSmartErrLogPage page(26);
  EXPECT_EQ(page.getPageId(), 0x03);
  EXPECT_EQ(page.getSubPageId(), 26);
  // The page number appears in the name in hexadecimal, 26 as 1a.
  EXPECT_EQ(page.getName(), "Extended Comprehensive SMART Error log page 1a");
  EXPECT_EQ(QorAtaComprSmartErrLogPage(0).getName(), "Comprehensive SMART Error log page 0");
  EXPECT_EQ(QorAtaComprSmartErrLogPage(0).getPageId(), 0x02);
  // The extended page has four data structures of 124 bytes after a 4-byte head, so number 4
  // starts at 4 + 3 * 124 = 376. The 28-bit page below has five of 90 bytes after a 2-byte head,
  // which puts number 5 at 2 + 4 * 90 = 362. Both count from 1, as do the five command structures
  // inside each.
  EXPECT_EQ(thrownLibCode([&] { page.getErrLogDs(5); }), 7);
  EXPECT_EQ(thrownLibCode([&] { page.getErrLogDs(0); }), 7);
  QorAtaComprSmartErrLogPage page28(0);
  EXPECT_EQ(page28.getErrLogDs(5)->getBuffer(), page28.getBuffer() + 362);
  EXPECT_EQ(thrownLibCode([&] { page28.getErrLogDs(6); }), 7);
  EXPECT_EQ(thrownLibCode([&] { page28.getErrLogDs(1)->getCmdDs(6); }), 7);

  QorAtaExtComprSmartErrLogDs* ds = page.getErrLogDs(4);
  EXPECT_EQ(ds->getBuffer(), page.getBuffer() + 376);
  EXPECT_EQ(thrownLibCode([&] { ds->getCmdDs(0); }), 7);
  // Command structure 5 spans bytes 72-89 of the data structure; its
  // timestamp ends at 89, before the error structure.
  putBytes(page, 376 + 72, {0x08, 0x34, 0x12, 0x02, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xE0, 0x25, 0x00,
                            0x78, 0x56, 0x34, 0x12});
  // The error structure follows the five 18-byte command structures, at 5 * 18 = 90. Its last
  // three bytes, 121 to 123 of the data structure, are the power status and the two-byte timestamp
  // 0x3039, or 12345.
  putBytes(page, 376 + 90, {0x01, 0x40, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x40, 0x51, 0x11, 0x03});
  page[376 + 121] = 0x04;
  putBytes(page, 376 + 122, {0x39, 0x30});
  const QorAtaExtComprSmartCmdDs& failing = *ds->getCmdDs(5);
  EXPECT_EQ(failing.value("Control"), 0x08u);
  EXPECT_EQ(failing.value("Feature"), 0x1234u);
  EXPECT_EQ(failing.value("Count"), 2u);
  // The six stored bytes 11 22 33 44 55 66 are taken in the order first, third, fifth, second,
  // fourth, sixth, from least to most significant. That gives 0x664422553311 where a plain
  // little-endian read would give 0x665544332211.
  EXPECT_EQ(failing.lba.value(), 0x664422553311u);  // register-pair order
  EXPECT_EQ(failing.value("Dev"), 0xE0u);
  EXPECT_EQ(failing.value("Cmd"), 0x25u);
  EXPECT_EQ(failing.value("Timestamp"), 0x12345678u);
  EXPECT_EQ(ds->errDs.value("Transport"), 1u);
  EXPECT_EQ(ds->errDs.value("Err"), 0x40u);
  EXPECT_EQ(ds->errDs.lba.value(), 0x664422553311u);
  // Written in the same order it is read, the other bytes untouched.
  ds->errDs.lba.setValue(0xABCDEF012345u);
  EXPECT_EQ(ds->errDs.lba.value(), 0xABCDEF012345u);
  EXPECT_EQ(page[376 + 90 + 4], 0x45u);  // LBA 7:0
  EXPECT_EQ(page[376 + 90 + 5], 0xEFu);  // LBA 31:24
  // The byte right after the LBA is Dev; it must keep its 0x40 when six bytes are written before
  // it.
  EXPECT_EQ(page[376 + 90 + 10], 0x40u);
  ds->errDs.lba.setValue(0x664422553311u);
  EXPECT_EQ(ds->errDs.value("Status"), 0x51u);
  EXPECT_EQ(ds->errDs.value("ASC"), 0x11u);
  EXPECT_EQ(ds->errDs.value("Key"), 0x03u);
  EXPECT_EQ(ds->errDs.value("Power Status"), 0x04u);
  EXPECT_EQ(ds->errDs.value("Timestamp"), 12345u);
  putBytes(page, 0, {0x01, 0x00, 0x07, 0x00});
  // The error count sits at byte 500, directly after the fourth data structure: 4 + 4 * 124 = 500.
  putBytes(page, 500, {0x22, 0x01});
  page[511] = 0x99;
  EXPECT_EQ(page.value("SMART error log version"), 1u);
  EXPECT_EQ(page.value("Error Log Index"), 7u);
  EXPECT_EQ(page.value("Device error count"), 0x122u);
  // The field returns the byte as stored; reading it does not compute a checksum.
  EXPECT_EQ(page.value("Data structure checksum"), 0x99u);

  // Assignment copies the bytes; the views keep showing the target's own.
  QorAtaExtComprSmartErrLogPage other(0);
  other = page;
  EXPECT_EQ(other.getSubPageId(), 26);
  EXPECT_EQ(other.getErrLogDs(4)->getBuffer(), other.getBuffer() + 376);
  EXPECT_EQ(other.getErrLogDs(4)->errDs.value("Status"), 0x51u);

  // The internal log's sectors carry the same data structures.
  QorBuffer sector(512, QOR_LITTLE_ENDIAN);
  sector.copyData(page, 512, 0);
  // The data structure is built directly on a plain 512-byte buffer, without a page object. It is
  // given the buffer's address and index 4, and finds the same offset of 376.
  EXPECT_EQ(QorAtaExtComprSmartErrLogDs(&sector, 4).errDs.value("Err"), 0x40u);

  // In the 28-bit structure the five command structures take 60 bytes, and the error structure
  // follows. Its three LBA bytes are in plain little-endian order, unlike the extended one: 01 02
  // 03 reads as 0x030201.
  putBytes(page28, 2 + 60, {0x00, 0x40, 0x08, 0x01, 0x02, 0x03, 0xE4, 0x51});
  const QorAtaComprSmartErrDs& err28 = page28.getErrLogDs(1)->errDs;
  EXPECT_EQ(err28.lba.value(), 0x030201u);
  EXPECT_EQ(err28.value("Dev"), 0xE4u);
  EXPECT_EQ(err28.value("Status"), 0x51u);
  // The top byte 0xFF does not fit in 24 bits and is dropped. Had it been written, it would have
  // landed in Dev, which is checked to still be 0xE4.
  page28.getErrLogDs(1)->errDs.lba.setValue(uint32_t(0xFF0A0B0C));  // 24 bits of it
  EXPECT_EQ(err28.lba.value(), 0x0A0B0Cu);
  EXPECT_EQ(err28.value("Count"), 0x08u);
  EXPECT_EQ(err28.value("Dev"), 0xE4u);
  EXPECT_EQ(page28.getErrLogDs(1)->getCmdDs(1)->lba.getName(), "LBA");
}

TEST(AtaErrorLogs, DataStructuresBecomeEntries) {
  QorAtaExtComprSmartErrLogPage page(0);
  QorAtaExtComprSmartErrLogDs& ds = *page.getErrLogDs(1);
  // Fills command structure k of the first data structure. The number k is also used as the
  // control byte and the timestamp, so the checks can tell which structure an entry came from.
  auto command = [&](unsigned k, uint8_t code, uint8_t lbaLow) {
    putBytes(page, 4 + 18 * (k - 1), {uint8_t(k), 0x00, 0x00, 0x01, 0x00, lbaLow, 0, 0, 0, 0, 0, 0x40, code, 0,
                                      uint8_t(k), 0, 0, 0});
  };
  // Structures 1, 2 and 4 stay all zero and must be skipped.
  command(5, 0x25, 0x55);
  command(3, 0x35, 0x33);

  // Status 0: no error, whatever the command structures hold.
  _QorSmartErrEntry entry;
  qorAtaSmartErrEntry(ds, entry);
  EXPECT_EQ(entry.ata.status, 0);
  EXPECT_EQ(entry.ata.command_count, 0);

  // Status 0x51 in the last byte turns the same data structure into an error entry; the command
  // structures have not changed since the call above.
  putBytes(page, 4 + 90, {0x02, 0x40, 0x01, 0x00, 0x55, 0, 0, 0, 0, 0, 0x40, 0x51});
  qorAtaSmartErrEntry(ds, entry);
  EXPECT_EQ(entry.ata.status, 0x51);
  EXPECT_EQ(entry.ata.transport, 2);
  EXPECT_EQ(entry.ata.error, 0x40);
  EXPECT_EQ(entry.ata.err_lba, 0x55u);
  ASSERT_EQ(entry.ata.command_count, 2);  // structures 5 and 3, no gap
  // Entries run from structure 5 downwards, so the command nearest the error comes first and the
  // one from structure 3 moves up to index 1.
  EXPECT_EQ(entry.ata.commands[0].command, 0x25);
  EXPECT_EQ(entry.ata.commands[0].lba, 0x55u);
  EXPECT_EQ(entry.ata.commands[0].device_control, 5);
  EXPECT_EQ(entry.ata.commands[0].timestamp_ms, 5u);
  EXPECT_EQ(entry.ata.commands[1].command, 0x35);
  EXPECT_EQ(entry.ata.commands[1].count, 1);

  QorGenDev::_extCompErr brief = qorAtaExtCompErr(ds);
  EXPECT_EQ(brief.lba, 0x55u);
  EXPECT_EQ(brief.lbaMode, 1);
  EXPECT_EQ(brief.count, 1);
  EXPECT_EQ(brief.error, 0x40);
  EXPECT_EQ(brief.status, 0x51);
  // The short form has room for one command and takes it from structure 5.
  EXPECT_EQ(brief.command, 0x25);
}

TEST(AtaLogDirectories, PageCountsAndEntries) {
  QorAtaGplLogDir gpl;
  QorAtaSlLogDir smart;
  EXPECT_EQ(gpl.getName(), "GPL Log directory");
  EXPECT_EQ(smart.getName(), "SMART Log directory");
  // Both directories get the same bytes, so any difference in the counts comes from how each class
  // reads them. The casts to the common base are needed for the list to have one type.
  for (QorLogBuffer* dir : {static_cast<QorLogBuffer*>(&gpl), static_cast<QorLogBuffer*>(&smart)}) {
    putBytes(*dir, 0, {0x01, 0x02});
    putBytes(*dir, 14, {0x00, 0x01});
    putBytes(*dir, 510, {0x05, 0x01});
  }
  // Word 0 serves twice: it is the directory's version and also the count returned for address 0.
  EXPECT_EQ(gpl.getVersion(), 0x0201);
  EXPECT_EQ(gpl.getPageCount(0), 0x0201);
  EXPECT_EQ(smart.getPageCount(0), 0x01);
  // The GPL directory reads a 16-bit count per address and the SMART directory just the low byte.
  // Bytes 14-15 hold 00 01, so address 7 has 256 pages in the first and 0 in the second.
  EXPECT_EQ(gpl.getPageCount(7), 256);
  EXPECT_EQ(smart.getPageCount(7), 0);
  EXPECT_EQ(gpl.getPageCount(255), 0x0105);
  EXPECT_EQ(smart.getPageCount(255), 0x05);

  QorBuffer directory(512, QOR_LITTLE_ENDIAN);
  putBytes(directory, 0, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00});
  std::vector<_QorDirEntry> entries;
  ASSERT_EQ(qorAtaLogDirEntries(directory, QOR_LOG_TYPE_ATA_GPL, entries), 0u);
  // Addresses with no pages get an entry too, so the index into the list is the log address.
  ASSERT_EQ(entries.size(), 256u);
  EXPECT_EQ(entries[0].page_count, 1);
  EXPECT_EQ(entries[0].name, "General Purpose Log directory");
  EXPECT_EQ(entries[1].page_count, 0);
  EXPECT_EQ(entries[3].page_count, 3);
  EXPECT_EQ(entries[3].name, "Extended Comprehensive Smart Error Log");
  EXPECT_EQ(entries[3].value, QOR_LOG_TYPE_ATA_GPL);
  EXPECT_EQ(entries[255].id, 255);
  EXPECT_EQ(qortest::libCode(qorAtaLogDirEntries(QorBuffer(10, QOR_LITTLE_ENDIAN), QOR_LOG_TYPE_ATA_GPL, entries)),
            7);

  // A directory that claims the most pages everywhere is kept as its
  // counts: 65535 for each address, none of them listed.
  QorBuffer claims(512, QOR_LITTLE_ENDIAN);
  claims.setByte(0xFF);
  std::array<uint16_t, kQorAtaLogAddresses> counts{};
  ASSERT_EQ(qorAtaLogDirPageCounts(claims, counts), 0u);
  EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](uint16_t n) { return n == 0xFFFF; }));
  // Emptied first so that the 256 entries counted below all come from this call.
  entries.clear();
  ASSERT_EQ(qorAtaLogDirEntries(claims, QOR_LOG_TYPE_ATA_SMART, entries), 0u);
  ASSERT_EQ(entries.size(), 256u);
  for (const _QorDirEntry& entry : entries) {
    EXPECT_EQ(entry.page_count, 0xFFFF) << int(entry.id);
    EXPECT_TRUE(entry.sub_ids.empty()) << int(entry.id);
  }
  EXPECT_EQ(qortest::libCode(qorAtaLogDirPageCounts(QorBuffer(10, QOR_LITTLE_ENDIAN), counts)), 7);
}

TEST(AtaLogNames, LogsAndPages) {
  struct Case {
    uint8_t address;
    int page;  // -1: the log name
    _QorDevLogType kind;
    const char* name;
  };
  // The kind matters for address 0, where each type has its own name. With a page, the name is the
  // log's and the page's joined by a colon; a log without page names, such as 0x07, keeps its own
  // name alone, and an address without a name gives an empty string for its pages too.
  const Case cases[] = {
      {0x00, -1, QOR_LOG_TYPE_ATA_GPL, "General Purpose Log directory"},
      {0x00, -1, QOR_LOG_TYPE_ATA_SMART, "SMART Log directory"},
      {0x00, -1, QOR_LOG_TYPE_AUTO, "Log Directory"},
      {0x07, -1, QOR_LOG_TYPE_ATA_GPL, "Extended Smart Self-test Log"},
      {0x23, -1, QOR_LOG_TYPE_ATA_GPL, "Obsolete Log"},
      {0x9F, -1, QOR_LOG_TYPE_ATA_GPL, "Host Specific Log"},
      {0xA0, -1, QOR_LOG_TYPE_ATA_GPL, "Device Vendor Specific Log"},
      {0xE1, -1, QOR_LOG_TYPE_ATA_GPL, "SCT Data Transfer Log"},
      {0x05, -1, QOR_LOG_TYPE_ATA_GPL, ""},
      {0xFF, -1, QOR_LOG_TYPE_ATA_GPL, ""},
      {0x04, 2, QOR_LOG_TYPE_ATA_GPL, "Device Statistics:Free Fall Statistics"},
      {0x04, 8, QOR_LOG_TYPE_ATA_GPL, "Device Statistics:Unknown"},
      {0x08, 1, QOR_LOG_TYPE_ATA_GPL, "Power Conditions:Standby power conditions"},
      {0x0A, 5, QOR_LOG_TYPE_ATA_GPL, "Device Statistics Notification:Definition page"},
      {0x24, 0, QOR_LOG_TYPE_ATA_GPL, "Current Device Internal Status Data Log:Header page"},
      {0x25, 300, QOR_LOG_TYPE_ATA_GPL, "Saved Device Internal Status Data Log:Data page"},
      {0x30, 8, QOR_LOG_TYPE_ATA_GPL, "Identify Device Data Log:Serial ATA"},
      {0x30, 9, QOR_LOG_TYPE_ATA_GPL, "Identify Device Data Log:Reserved"},
      {0x07, 3, QOR_LOG_TYPE_ATA_GPL, "Extended Smart Self-test Log"},
      {0x05, 3, QOR_LOG_TYPE_ATA_GPL, ""},
  };
  for (const Case& c : cases) {
    // The page is passed as 16 bits, which the case with page 300 needs. The -1 never reaches the
    // cast, because it selects the call that takes no page.
    std::string name = c.page < 0 ? qorlib_sata_log_name(c.address, c.kind)
                                   : qorlib_sata_log_page_name(c.address, uint16_t(c.page), c.kind);
    EXPECT_EQ(name, c.name) << int(c.address) << "/" << c.page;
  }
}
