// QorSataDev's log slots against simulated SATA drives: the GPL and SMART
// log directories, page ranges through GPL and SMART with the access check
// and the automatic choice, and the pages moved per command.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "testutil/ata_log_commands.h"
#include "testutil/log_capture.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using QorTest::ataLogCommands;
using QorTest::numberedPages;
using QorTest::putAtaLog;
using qortest::libCode;
using Commands = std::vector<std::string>;

namespace {

class SataDev : public QorSataDev {
 public:
  using QorSataDev::getPagesPerTransfer;
  using QorSataDev::QorSataDev;
  void setMaxTransfer(uint32_t bytes) { maxTransferLength = bytes; }
};
using Drive = QorTest::OpenSataDrive<SataDev>;

// Owns the page buffers a read hands out.
struct Pages {
  ~Pages() {
    for (QorLogBuffer* page : list) delete page;
  }
  std::vector<QorLogBuffer*> list;
};

// The two directory reads every page read starts with while SMART is on.
const Commands kAccessCheck = {"2F 00:0000 x1 f0", "B0D5 00 x1"};

Commands withAccessCheck(Commands reads) {
  Commands all = kAccessCheck;
  all.insert(all.end(), reads.begin(), reads.end());
  return all;
}

}  // namespace

TEST(SataDevLogs, DirectoriesByType) {
  Drive sata;
  QorDevGenData<_QorDirEntry> both;
  ASSERT_EQ(sata.dev->readLogDir(both, QOR_LOG_TYPE_AUTO, false), 0u);
  ASSERT_EQ(both.count(), 512u);
  ASSERT_EQ(both.buffers.size(), 2u);
  EXPECT_EQ(both.buffers[0]->getName(), "General Purpose Log directory");
  EXPECT_EQ(both.buffers[1]->getName(), "SMART Log directory");
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"2F 00:0000 x1 f0", "B0D5 00 x1"}));
  const _QorDirEntry& gplSelfTest = both.items[0x07];
  EXPECT_EQ(gplSelfTest.name, "Extended Smart Self-test Log");
  EXPECT_EQ(gplSelfTest.page_count, 1);
  EXPECT_EQ(gplSelfTest.value, QOR_LOG_TYPE_ATA_GPL);
  EXPECT_EQ(both.items[0x06].page_count, 0) << "06h is a SMART-only log";
  EXPECT_EQ(both.items[256 + 0x06].page_count, 1);
  EXPECT_EQ(both.items[256 + 0x06].value, QOR_LOG_TYPE_ATA_SMART);
  EXPECT_EQ(both.items[256].name, "SMART Log directory");
  EXPECT_EQ(both.items[0].page_count, 1) << "version 1";

  QorDevGenData<_QorDirEntry> gplOnly;
  ASSERT_EQ(sata.dev->readLogDir(gplOnly, QOR_LOG_TYPE_ATA_GPL, false), 0u);
  EXPECT_EQ(gplOnly.count(), 256u);
  QorDevGenData<_QorDirEntry> smartOnly;
  ASSERT_EQ(sata.dev->readLogDir(smartOnly, QOR_LOG_TYPE_ATA_SMART, false), 0u);
  EXPECT_EQ(smartOnly.count(), 256u);
  EXPECT_EQ(smartOnly.items[0].value, QOR_LOG_TYPE_ATA_SMART);
  QorDevGenData<_QorDirEntry> scsi;
  EXPECT_EQ(sata.dev->readLogDir(scsi, QOR_LOG_TYPE_SCSI, false), 0u);
  EXPECT_EQ(scsi.count() + scsi.buffers.size(), 0u);
}

TEST(SataDevLogs, DirectoriesWithSmartOffOrMissing) {
  Drive off;
  off.sim().ataState().smartEnabled = false;
  ASSERT_EQ(off.dev->refresh(), 0u);
  off.drives.drive(0).clearCommands();
  QorDevGenData<_QorDirEntry> entries;
  ASSERT_EQ(off.dev->readLogDir(entries, QOR_LOG_TYPE_AUTO, false), 0u);
  EXPECT_EQ(entries.count(), 256u) << "the GPL entries only";
  EXPECT_EQ(ataLogCommands(off.drives.commands(0)), (Commands{"2F 00:0000 x1 f0"}));
  QorDevGenData<_QorDirEntry> none;
  EXPECT_EQ(libCode(off.dev->readLogDir(none, QOR_LOG_TYPE_ATA_SMART, false)), 128);
  EXPECT_EQ(none.count() + none.buffers.size(), 0u);

  Drive without(R"("identify_words": {"82": "0x7068", "85": "0x7068"})");
  EXPECT_EQ(libCode(without.dev->readLogDir(none, QOR_LOG_TYPE_ATA_SMART, false)), 87);
  EXPECT_TRUE(without.drives.commands(0).empty());

  Drive failing(R"("faults": [{"type": "ata_error", "ata_command": "0x2F", "error": 4}])");
  EXPECT_EQ(libCode(failing.dev->readLogDir(none, QOR_LOG_TYPE_AUTO, false)), 100);
  EXPECT_EQ(none.count() + none.buffers.size(), 0u);
}

TEST(SataDevLogs, PageRangeThroughGpl) {
  Drive sata;
  putAtaLog(sata.sim(), 0x04, numberedPages(5, 0x40));
  sata.drives.drive(0).clearCommands();
  Pages pages;
  _QorDevLogType type = QOR_LOG_TYPE_ATA_GPL;
  ASSERT_EQ(sata.dev->readLog(0x04, 1, pages.list, type, false, 3, 0, 0), 0u);
  EXPECT_EQ(type, QOR_LOG_TYPE_ATA_GPL);
  const char* names[] = {"Device Statistics:General Statistics", "Device Statistics:Free Fall Statistics",
                         "Device Statistics:Rotating Media Statistics"};
  ASSERT_EQ(pages.list.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(pages.list[i]->getName(), names[i]);
    EXPECT_EQ(pages.list[i]->getPageId(), 0x04);
    EXPECT_EQ(pages.list[i]->getSubPageId(), i + 1);
    EXPECT_EQ(pages.list[i]->getLength(), 512u);
    EXPECT_EQ((*pages.list[i])[0], 0x41 + i);
    EXPECT_EQ((*pages.list[i])[511], 0x41 + i);
  }
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), withAccessCheck({"2F 04:0001 x3 f0"}));

  // A last page not above the first reads the first page alone.
  Pages one;
  ASSERT_EQ(sata.dev->readLog(0x04, 2, one.list, type, false, 1, 0, 0), 0u);
  ASSERT_EQ(one.list.size(), 1u);
  EXPECT_EQ(one.list[0]->getSubPageId(), 2);

  // A page the drive does not have: the read's failure, nothing handed out.
  Pages beyond;
  EXPECT_EQ(libCode(sata.dev->readLog(0x04, 5, beyond.list, type, false, 0, 0, 0)), 100);
  EXPECT_TRUE(beyond.list.empty());
}

TEST(SataDevLogs, RefusedRequests) {
  Drive sata;
  Pages pages;
  _QorDevLogType type = QOR_LOG_TYPE_AUTO;
  QorTest::LogCapture log;
  EXPECT_EQ(libCode(sata.dev->readLog(0x07, 0, pages.list, type, false, 0, 1, 1)), 35);
  EXPECT_TRUE(log.contains("Error: Invalid Parameter [-o]\n"));
  EXPECT_EQ(libCode(sata.dev->readLog(0x07, 0, pages.list, type, false, 0, 0, 8)), 35);
  EXPECT_TRUE(log.contains("Error: Invalid Parameter [-c]\n"));
  EXPECT_TRUE(sata.drives.commands(0).empty());

  type = QOR_LOG_TYPE_ATA_GPL;
  EXPECT_EQ(libCode(sata.dev->readLog(0x06, 0, pages.list, type, false, 0, 0, 0)), 88) << "SMART-only log";
  type = QOR_LOG_TYPE_ATA_SMART;
  EXPECT_EQ(libCode(sata.dev->readLog(0x07, 0, pages.list, type, false, 0, 0, 0)), 89) << "GPL-only log";
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"2F 00:0000 x1 f0", "B0D5 00 x1",
                                                               "2F 00:0000 x1 f0", "B0D5 00 x1"}));

  // SMART READ LOG starts at page 0 and counts 8 bits: a first page above
  // 255, or a range past page 254, is not sent.
  putAtaLog(sata.sim(), 0xA0, numberedPages(300), true, true);
  sata.drives.drive(0).clearCommands();
  type = QOR_LOG_TYPE_ATA_SMART;
  EXPECT_EQ(libCode(sata.dev->readLog(0xA0, 256, pages.list, type, false, 0, 0, 0)), 35);
  EXPECT_TRUE(log.contains("Warning: Invalid sub-page [100], SMART READ LOG supports only 0-255 log sub-pages\n"));
  EXPECT_EQ(libCode(sata.dev->readLog(0xA0, 250, pages.list, type, false, 255, 0, 0)), 35);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"2F 00:0000 x1 f0", "B0D5 00 x1",
                                                               "2F 00:0000 x1 f0", "B0D5 00 x1"}));
  type = QOR_LOG_TYPE_SCSI;
  EXPECT_EQ(libCode(sata.dev->readLog(0xA0, 0, pages.list, type, false, 0, 0, 0)), 35);
  EXPECT_TRUE(pages.list.empty());

  Drive off;
  off.sim().ataState().smartEnabled = false;
  ASSERT_EQ(off.dev->refresh(), 0u);
  putAtaLog(off.sim(), 0xA0, numberedPages(1), false, true);
  type = QOR_LOG_TYPE_ATA_SMART;
  EXPECT_EQ(libCode(off.dev->readLog(0xA0, 0, pages.list, type, false, 0, 0, 0)), 128);
}

TEST(SataDevLogs, AutomaticAccess) {
  Drive sata;
  putAtaLog(sata.sim(), 0xA0, numberedPages(300, 1), true, true);
  putAtaLog(sata.sim(), 0xA1, numberedPages(3, 1), false, true);
  sata.drives.drive(0).clearCommands();

  // Listed in both: SMART below page 256 (reading from page 0), GPL above.
  Pages low;
  _QorDevLogType type = QOR_LOG_TYPE_AUTO;
  ASSERT_EQ(sata.dev->readLog(0xA0, 2, low.list, type, false, 3, 0, 0), 0u);
  EXPECT_EQ(type, QOR_LOG_TYPE_ATA_SMART);
  ASSERT_EQ(low.list.size(), 2u);
  EXPECT_EQ((*low.list[0])[0], 3);
  EXPECT_EQ((*low.list[1])[0], 4);
  EXPECT_EQ(low.list[1]->getName(), "Device Vendor Specific Log");
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), withAccessCheck({"B0D5 A0 x4"}));

  sata.drives.drive(0).clearCommands();
  Pages high;
  type = QOR_LOG_TYPE_AUTO;
  ASSERT_EQ(sata.dev->readLog(0xA0, 256, high.list, type, false, 0, 0, 0), 0u);
  EXPECT_EQ(type, QOR_LOG_TYPE_ATA_GPL);
  EXPECT_EQ((*high.list[0])[0], 1);  // page 256
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), withAccessCheck({"2F A0:0100 x1 f0"}));

  // A range SMART READ LOG cannot reach goes through GPL.
  sata.drives.drive(0).clearCommands();
  Pages across;
  type = QOR_LOG_TYPE_AUTO;
  ASSERT_EQ(sata.dev->readLog(0xA0, 250, across.list, type, false, 260, 0, 0), 0u);
  EXPECT_EQ(type, QOR_LOG_TYPE_ATA_GPL);
  EXPECT_EQ(across.list.size(), 11u);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), withAccessCheck({"2F A0:00FA x11 f0"}));

  // Listed in one directory only: that access.
  Pages smartOnly;
  type = QOR_LOG_TYPE_AUTO;
  ASSERT_EQ(sata.dev->readLog(0xA1, 0, smartOnly.list, type, false, 0, 0, 0), 0u);
  EXPECT_EQ(type, QOR_LOG_TYPE_ATA_SMART);

  // With SMART off only GPL is asked.
  sata.sim().ataState().smartEnabled = false;
  ASSERT_EQ(sata.dev->refresh(), 0u);
  sata.drives.drive(0).clearCommands();
  Pages gpl;
  type = QOR_LOG_TYPE_AUTO;
  ASSERT_EQ(sata.dev->readLog(0xA0, 2, gpl.list, type, false, 0, 0, 0), 0u);
  EXPECT_EQ(type, QOR_LOG_TYPE_ATA_GPL);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"2F 00:0000 x1 f0", "2F A0:0002 x1 f0"}));

  // A directory that cannot be read: its failure, and no access detected.
  Drive failing(R"("faults": [{"type": "ata_error", "ata_command": "0x2F", "error": 4}])");
  type = QOR_LOG_TYPE_ATA_GPL;
  EXPECT_EQ(libCode(failing.dev->readLog(0x07, 0, gpl.list, type, false, 0, 0, 0)), 100);
  EXPECT_EQ(type, QOR_LOG_TYPE_AUTO);
}

TEST(SataDevLogs, WithoutGpl) {
  // The emulated disk: no GPL, no SMART log directory. SMART access, asked
  // for or chosen, reads through SMART READ LOG; the refused directory (an
  // abort, asked once more) neither lists a log nor rules it out.
  Drive disk(QorTest::kNoGplDiskKeys);
  putAtaLog(disk.sim(), 0x06, QorTest::noGplDiskSelfTestLog(), false, true);
  disk.drives.drive(0).clearCommands();
  for (_QorDevLogType asked : {QOR_LOG_TYPE_ATA_SMART, QOR_LOG_TYPE_AUTO}) {
    Pages pages;
    _QorDevLogType type = asked;
    ASSERT_EQ(disk.dev->readLog(0x06, 0, pages.list, type, false, 0, 0, 0), 0u) << asked;
    EXPECT_EQ(type, QOR_LOG_TYPE_ATA_SMART);
    ASSERT_EQ(pages.list.size(), 1u);
    EXPECT_EQ((*pages.list[0])[508], 0x02);
    EXPECT_EQ(pages.list[0]->getName(), "Smart Self-test Log");
  }
  EXPECT_EQ(ataLogCommands(disk.drives.commands(0)), (Commands{"B0D5 00 x1", "B0D5 00 x1", "B0D5 06 x1", "B0D5 00 x1",
                                                               "B0D5 00 x1", "B0D5 06 x1"}));
  // GPL asked for: sent, and the disk's refusal is the answer.
  Pages refused;
  _QorDevLogType type = QOR_LOG_TYPE_ATA_GPL;
  EXPECT_EQ(libCode(disk.dev->readLog(0x07, 0, refused.list, type, false, 0, 0, 0)), 100);
  // The directories: the GPL one is not asked for, the SMART one refused.
  QorDevGenData<_QorDirEntry> directories;
  disk.drives.drive(0).clearCommands();
  EXPECT_EQ(libCode(disk.dev->readLogDir(directories, QOR_LOG_TYPE_AUTO, false)), 102);
  EXPECT_EQ(directories.count() + directories.buffers.size(), 0u);
  EXPECT_EQ(ataLogCommands(disk.drives.commands(0)), (Commands{"B0D5 00 x1", "B0D5 00 x1"}));

  // A drive without GPL that has a SMART log directory: its entries alone,
  // and GPL access refused for a log it lists.
  Drive sata(R"("gpl": false)");
  QorDevGenData<_QorDirEntry> smart;
  ASSERT_EQ(sata.dev->readLogDir(smart, QOR_LOG_TYPE_AUTO, false), 0u);
  EXPECT_EQ(smart.count(), 256u);
  EXPECT_EQ(smart.items[0].value, QOR_LOG_TYPE_ATA_SMART);
  EXPECT_EQ(smart.items[0x06].page_count, 1);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)), (Commands{"B0D5 00 x1"}));
  type = QOR_LOG_TYPE_ATA_GPL;
  EXPECT_EQ(libCode(sata.dev->readLog(0x06, 0, refused.list, type, false, 0, 0, 0)), 88);
}

TEST(SataDevLogs, ChunksFeatureBitAndDma) {
  Drive sata;  // "RQ44THT800", 128 KiB per transfer: 256 pages a command
  putAtaLog(sata.sim(), 0x24, numberedPages(600));
  putAtaLog(sata.sim(), 0xA2, numberedPages(600));
  sata.drives.drive(0).clearCommands();
  Pages internal;
  _QorDevLogType type = QOR_LOG_TYPE_ATA_GPL;
  ASSERT_EQ(sata.dev->readLog(0x24, 0, internal.list, type, false, 299, 0, 0), 0u);
  ASSERT_EQ(internal.list.size(), 300u);
  EXPECT_EQ(internal.list[0]->getName(), "Current Device Internal Status Data Log:Header page");
  EXPECT_EQ(internal.list[299]->getName(), "Current Device Internal Status Data Log:Data page");
  EXPECT_EQ((*internal.list[299])[0], uint8_t(299));
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)),
            withAccessCheck({"2F 24:0000 x256 f1", "2F 24:0100 x44 f1"}));

  sata.drives.drive(0).clearCommands();
  Pages vendor;
  ASSERT_EQ(sata.dev->readLog(0xA2, 10, vendor.list, type, true, 299, 0, 0), 0u);
  EXPECT_EQ((*vendor.list[0])[0], 10);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)),
            withAccessCheck({"2F A2:000A x256 f0", "2F A2:010A x34 f0"}))
      << "READ LOG DMA EXT only when IDENTIFY offers it";

  Drive dma(R"("identify_words": {"76": "0x810E"})");
  putAtaLog(dma.sim(), 0xA2, numberedPages(2));
  dma.drives.drive(0).clearCommands();
  Pages viaDma;
  ASSERT_EQ(dma.dev->readLog(0xA2, 0, viaDma.list, type, true, 1, 0, 0), 0u);
  EXPECT_EQ(ataLogCommands(dma.drives.commands(0)), withAccessCheck({"47 A2:0000 x2 f0"}));
  QorDevGenData<_QorDirEntry> entries;
  dma.drives.drive(0).clearCommands();
  ASSERT_EQ(dma.dev->readLogDir(entries, QOR_LOG_TYPE_ATA_GPL, true), 0u);
  EXPECT_EQ(ataLogCommands(dma.drives.commands(0)), (Commands{"47 00:0000 x1 f0"}));
}

TEST(SataDevLogs, PagesPerTransfer) {
  struct Case {
    const char* model;
    uint32_t maxTransfer;
    bool singlePage;
    uint32_t pages;
  };
  const Case cases[] = {
      {"RQ44THT800", 131072, false, 256}, {"OTHER-DISK", 131072, false, 255}, {"RQ44THT800", 1048576, false, 2048},
      {"RQ41THT800", 1048576, false, 256}, {"RQ41THT800", 65536, false, 128}, {"OTHER-DISK", 1048576, true, 1},
      {"RQ44THT800", 1048576, true, 2048}, {"RQ44THT800", 0x4000000, false, 65535}, {"RQ44THT800", 256, false, 1},
      {"OTHER-DISK", 0, false, 1},         {"RQ44THT800", 0, false, 1},
  };
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(std::string(R"({"drives": [{"type": "sata", "model": ")") + c.model +
                                  R"(", "serial": "S1", "firmware": "F1", "lba_count": 1000000}]})");
    SataDev dev("PHYSICALDRIVE0", false);
    dev.setMaxTransfer(c.maxTransfer);
    uint32_t pages = 0;
    dev.getPagesPerTransfer(c.singlePage, pages);
    EXPECT_EQ(pages, c.pages) << c.model << " " << c.maxTransfer;
  }

  // A drive whose transfer length is unknown still reads, page by page.
  Drive sata;
  sata.dev->setMaxTransfer(0);
  putAtaLog(sata.sim(), 0xA2, numberedPages(3));
  sata.drives.drive(0).clearCommands();
  Pages pages;
  _QorDevLogType type = QOR_LOG_TYPE_ATA_GPL;
  ASSERT_EQ(sata.dev->readLog(0xA2, 0, pages.list, type, false, 2, 0, 0), 0u);
  EXPECT_EQ(ataLogCommands(sata.drives.commands(0)),
            withAccessCheck({"2F A2:0000 x1 f0", "2F A2:0001 x1 f0", "2F A2:0002 x1 f0"}));
}
