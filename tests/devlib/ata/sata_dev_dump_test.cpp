// QorSataDev's device-dump sections against simulated SATA drives: their
// order for a given set of logs, the status a failing read leaves in its
// section (and that the collection goes on), the internal status area
// chosen, the command sequence log on request, and abort.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "sim/sim_types.h"
#include "testutil/ata_log_commands.h"
#include "testutil/fake_sleeper.h"
#include "testutil/sata_device.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata;
using QordexSim::SimAtaLog;
using QorTest::numberedPages;
using qortest::libCode;

namespace {

// A failed SCT action power-cycles the drive; nothing waits here.
struct Drive : QorTest::FakeSleeper, QorTest::OpenSataDrive<QorSataDev> {
  using OpenSataDrive::OpenSataDrive;
};

// The sections a collection hands out, freed with the list.
struct Sections {
  ~Sections() {
    for (const _QorDevDumpData& s : list) delete s.data;
  }
  std::vector<_QorDevDumpData> list;
};

// (type, log address, page, library code of the status, bytes held)
using Row = std::tuple<int, int, uint32_t, int, unsigned>;
std::vector<Row> rows(const Sections& sections) {
  std::vector<Row> out;
  for (const _QorDevDumpData& s : sections.list)
    out.emplace_back(s.type, s.code, s.qualifier, libCode(s.status), s.data != nullptr ? s.data->getLength() : 0);
  return out;
}

// A drive that keeps only the logs of the example: GPL 30h (3 pages) and
// 03h (1 page), SMART 02h (5 pages) and 06h (1 page); and the SCT logs.
void keepExampleLogs(QordexSim::SimSataDrive& drive) {
  auto& logs = drive.ataState().logs;
  for (auto it = logs.begin(); it != logs.end();) it = it->first < 0xE0 ? logs.erase(it) : std::next(it);
  logs[0x30] = SimAtaLog{true, false, false, numberedPages(3, 0x30)};
  logs[0x03] = SimAtaLog{true, false, false, numberedPages(1, 0x03)};
  logs[0x02] = SimAtaLog{false, true, false, numberedPages(5, 0x20)};
  logs[0x06] = SimAtaLog{false, true, false, numberedPages(1, 0x60)};
}

constexpr uint32_t kSmart = 0x10000;
const std::vector<Row> kExample = {
    {1, 0, 0, 0, 512},          {2, 0, 0, 0, 512},          {3, 0, 0, 0, 512},          {3, 0x30, 0, 0, 512},
    {3, 0x30, 1, 0, 512},       {3, 0x30, 2, 0, 512},       {3, 0x03, 0, 0, 512},       {3, 0, kSmart, 0, 512},
    {3, 0x02, kSmart, 0, 512},  {3, 0x02, kSmart + 1, 0, 512}, {3, 0x02, kSmart + 2, 0, 512},
    {3, 0x02, kSmart + 3, 0, 512}, {3, 0x02, kSmart + 4, 0, 512}, {3, 0x06, kSmart, 0, 512},
};

std::vector<Row> exampleWith(std::vector<Row> more) {
  std::vector<Row> all = kExample;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

}  // namespace

TEST(SataDevDump, SectionOrderAndContents) {
  Drive sata;
  keepExampleLogs(sata.sim());
  Sections sections;
  ASSERT_EQ(sata.dev->collectDevDumpData(sections.list, false), 0u);
  EXPECT_EQ(rows(sections), kExample);
  EXPECT_EQ((*sections.list[5].data)[0], 0x32) << "page 2 of log 30h";
  EXPECT_EQ((*sections.list[9].data)[0], 0x21) << "page 1 of log 02h";
  EXPECT_EQ((*sections.list[0].data)[0], sata.sim().identifyData()[0]);
  // The maker's drive reads the GPL log in one transfer; each SMART log in
  // one SMART READ LOG.
  EXPECT_EQ(QorTest::ataLogCommands(sata.drives.commands(0)),
            (std::vector<std::string>{"2F 00:0000 x1 f0", "B0D5 00 x1", "B0D0", "2F 30:0000 x3 f0",
                                      "2F 03:0000 x1 f0", "B0D5 02 x5", "B0D5 06 x1"}));
}

TEST(SataDevDump, FailedReadsLeaveTheirStatus) {
  // SMART READ LOG of 02h fails, also when asked once more after the abort:
  // one status-only section per announced page.
  Drive smart;
  keepExampleLogs(smart.sim());
  smart.sim().injectFault(QordexSim::SimFault::ataErr(0x51, 0x04).onAtaCommand(0xB0).afterCommands(2).count(2));
  Sections a;
  ASSERT_EQ(smart.dev->collectDevDumpData(a.list, false), 0u);
  std::vector<Row> expected = kExample;
  for (int p = 0; p < 5; ++p) expected[8 + p] = Row{3, 0x02, kSmart + p, 102, 0};
  EXPECT_EQ(rows(a), expected);

  // A GPL log the drive cannot give whole: the pages read before the failed
  // transfer, a section with the failure, and the next log still follows.
  Drive gpl;
  keepExampleLogs(gpl.sim());
  gpl.sim().ataState().logs[0x30].listedPages = 4;
  Sections b;
  ASSERT_EQ(gpl.dev->collectDevDumpData(b.list, false), 0u);
  expected = kExample;
  expected.erase(expected.begin() + 3, expected.begin() + 6);
  expected.insert(expected.begin() + 3, Row{3, 0x30, 0, 100, 0});
  EXPECT_EQ(rows(b), expected);

  // A log listed without pages is not read at all.
  Drive empty;
  keepExampleLogs(empty.sim());
  empty.sim().ataState().logs[0x06].data.clear();
  Sections c;
  ASSERT_EQ(empty.dev->collectDevDumpData(c.list, false), 0u);
  expected = kExample;
  expected.pop_back();
  EXPECT_EQ(rows(c), expected);
  for (const std::string& command : QorTest::ataLogCommands(empty.drives.commands(0)))
    EXPECT_NE(command.rfind("B0D5 06", 0), 0u) << command;

  // A directory that cannot be read fails the collection, with no section.
  Drive noDirectory;
  noDirectory.sim().injectFault(QordexSim::SimFault::ataErr(0x51, 0x04).onAtaCommand(0x2F).count(2));
  Sections d;
  EXPECT_EQ(libCode(noDirectory.dev->collectDevDumpData(d.list, true)), 100);
  EXPECT_TRUE(d.list.empty());
}

TEST(SataDevDump, InternalStatusArea) {
  struct Case {
    unsigned a1, a2, a3;
    std::vector<Row> area;
  };
  const Case cases[] = {
      {10, 40, 40, {{7, 0x24, 13, 0, 41 * 512}}},  // a tie keeps the lower area
      {10, 10, 40, {{7, 0x24, 14, 0, 41 * 512}}},
      {10, 10, 10, {{7, 0x24, 12, 0, 11 * 512}}},
      {0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    Drive sata;
    keepExampleLogs(sata.sim());
    QordexSim::simAddInternalStatusLog(sata.sim().ataState(), 0x0A0B0C, uint16_t(c.a1), uint16_t(c.a2),
                                       uint16_t(c.a3));
    Sections sections;
    ASSERT_EQ(sata.dev->collectDevDumpData(sections.list, false), 0u);
    EXPECT_EQ(rows(sections), exampleWith(c.area)) << c.a1 << " " << c.a2 << " " << c.a3;
    if (!c.area.empty()) {
      const QordexSim::Bytes& stored = sata.sim().ataState().logs[0x24].data;
      EXPECT_TRUE(sections.list.back().data->compare(stored.data(), std::get<4>(c.area[0])))
          << "stored as the drive sent it";
    }
  }

  // The header read fails: a status section at page 0.
  Drive failing;
  keepExampleLogs(failing.sim());
  QordexSim::simAddInternalStatusLog(failing.sim().ataState(), 0x0A0B0C, 10, 40, 40);
  failing.sim().ataState().logs[0x24].listedPages = 42;
  failing.sim().ataState().logs[0x24].data.resize(0);
  Sections sections;
  ASSERT_EQ(failing.dev->collectDevDumpData(sections.list, false), 0u);
  EXPECT_EQ(rows(sections), exampleWith({{7, 0x24, 0, 100, 0}}));
}

TEST(SataDevDump, CommandSequenceLogOnRequest) {
  struct Case {
    const char* drive;
    bool withCsl;
    std::vector<Row> csl;
  };
  const Case cases[] = {
      {R"("csl_blocks": 16)", false, {}},
      {R"("csl_blocks": 16)", true, {{8, 0xE0, 0, 0, 16}, {9, 0xE0, 1, 0, 16 * 512}}},
      {R"("csl_blocks": 0)", true, {{8, 0xE0, 0, 180, 0}}},
  };
  for (const Case& c : cases) {
    Drive sata(c.drive);
    keepExampleLogs(sata.sim());
    Sections sections;
    ASSERT_EQ(sata.dev->collectDevDumpData(sections.list, c.withCsl), 0u);
    EXPECT_EQ(rows(sections), exampleWith(c.csl)) << c.drive << " " << c.withCsl;
  }
}

TEST(SataDevDump, Abort) {
  Drive before;
  keepExampleLogs(before.sim());
  before.dev->abortCmd();
  Sections none;
  EXPECT_EQ(before.dev->collectDevDumpData(none.list, true), 0u);
  EXPECT_TRUE(none.list.empty());

  // Asked while log 30h is read: its pages and the later GPL logs are left
  // out, the SMART directory still follows, the SMART logs not; the command
  // sequence log, on request, still is collected (and reports the abort).
  Drive during(R"("csl_blocks": 16)");
  keepExampleLogs(during.sim());
  during.sim().ataState().onLogRead = [&](uint8_t address) {
    if (address == 0x30) during.dev->abortCmd();
  };
  Sections some;
  EXPECT_EQ(during.dev->collectDevDumpData(some.list, true), 0u);
  EXPECT_EQ(rows(some), (std::vector<Row>{{1, 0, 0, 0, 512},
                                          {2, 0, 0, 0, 512},
                                          {3, 0, 0, 0, 512},
                                          {3, 0, kSmart, 0, 512},
                                          {8, 0xE0, 0, 130, 0}}));
}
