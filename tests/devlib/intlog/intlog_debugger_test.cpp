// The Debugger Event Log section, on both transports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_debugger.h"
#include "testutil/intlog_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using QorTest::IntLogParent;
using QorTest::itemsOf;
using QorTest::printOf;
using QorTest::valueLine;
using qortest::thrownLibCode;

namespace {

// The counters: 18 words from section byte E90h (3728).
constexpr unsigned kCounters = 0xE90;
// Exclusive end of the counters: 3728 + 18 * 2 = 3764. It is also the shortest section length that
// the constructor accepts.
constexpr unsigned kReach = kCounters + 36;  // EB4h, 3764
constexpr unsigned kDriveLength = 0x1B00;    // the section's length in the drive's log

using Make = std::unique_ptr<QorIntLogSection> (*)(QorBuffer*, unsigned, unsigned, unsigned char);
// Wraps a section's constructor in a plain function, so that both transports share one pointer
// type and one table can drive every test.
template <class Section>
std::unique_ptr<QorIntLogSection> make(QorBuffer* parent, unsigned offset, unsigned length, unsigned char enable) {
  return std::make_unique<Section>(parent, offset, length, enable);
}
struct Transport {
  const char* name;
  Make make;
};
const Transport kTransports[] = {{"SAS", make<Sas::QorScsiInternalDebuggerEventLog>},
                                 {"SATA", make<Sata::QorAtaArea1DebuggerEventLog>}};

// The expected print of one record: a heading set off by blank lines, then its value line. The
// tests compare the whole text, so each newline counts.
std::string recordText(unsigned i, uint64_t value) {
  return "\n\n    GMA Stroke Degradation Log Number [" + std::to_string(i) + "]\n\n" +
         valueLine("GMA Stroke Degradation", value);
}

}  // namespace

TEST(IntLogDebugger, EnabledItShowsTheEighteenCountersInOrder) {
  for (const Transport& t : kTransports) {
    IntLogParent log(kDriveLength);
    log.fill(0, kCounters - 1, 0xEE);  // what is not decoded stays unread
    log.fill(kReach, kDriveLength - 1, 0xEE);
    // The values 100 to 117 differ from each other, so a swapped or repeated counter shows.
    for (unsigned i = 0; i < 18; ++i) log.putLE(kCounters + 2 * i, 100 + i, 2);
    // Replaces counter 0 to pin the byte order: 34h 12h read low byte first is 1234h = 4660, while
    // high byte first would give 13330.
    log.put(kCounters, {0x34, 0x12});
    auto section = t.make(log.parent(), log.offset(), log.length(), 1);

    std::vector<_QorDataItem> items = itemsOf(*section);
    // One title and 18 pairs of heading and value: 1 + 2 * 18 = 37. Counter i has its heading at 1
    // + 2i and its value at 2 + 2i.
    ASSERT_EQ(items.size(), 37u) << t.name;
    EXPECT_EQ(items[0].name, "Debugger Event Log");
    for (unsigned i = 0; i < 18; ++i) {
      EXPECT_EQ(items[1 + 2 * i].name, "GMA Stroke Degradation Log Number [" + std::to_string(i) + "]");
      EXPECT_EQ(items[1 + 2 * i].kind, QOR_ITEM_TEXT);
      EXPECT_EQ(items[2 + 2 * i].name, "GMA Stroke Degradation");
      EXPECT_EQ(items[2 + 2 * i].value, i == 0 ? 4660u : 100 + i) << t.name << " " << i;
    }
    std::string expected = "\n\n    Debugger Event Log\n\n";
    for (unsigned i = 0; i < 18; ++i) expected += recordText(i, i == 0 ? 4660 : 100 + i);
    EXPECT_EQ(printOf(*section), expected) << t.name;
  }
}

// A clear flag drops even the title, from the items and from the print, although the section is
// long enough to decode.
TEST(IntLogDebugger, FlagClearShowsNothing) {
  for (const Transport& t : kTransports) {
    IntLogParent log(kReach);
    auto section = t.make(log.parent(), log.offset(), log.length(), 0);
    EXPECT_TRUE(itemsOf(*section).empty()) << t.name;
    EXPECT_EQ(printOf(*section), "") << t.name;
  }
}

TEST(IntLogDebugger, ASectionMustReachPastTheLastCounter) {
  for (const Transport& t : kTransports) {
    // With no bytes behind the section, a window moved on by one byte ends outside the parent.
    IntLogParent log(kReach, IntLogParent::kOffset, 0);
    EXPECT_EQ(thrownLibCode([&] { t.make(log.parent(), log.offset(), kReach, 1); }), -1) << t.name;
    // Cuts the high byte of counter 17, which lies at bytes 3762-3763.
    EXPECT_EQ(thrownLibCode([&] { t.make(log.parent(), log.offset(), kReach - 1, 1); }), 7) << t.name;
    EXPECT_EQ(thrownLibCode([&] { t.make(log.parent(), log.offset() + 1, kReach, 1); }), 7) << t.name;
    EXPECT_EQ(thrownLibCode([&] { t.make(nullptr, 0, kReach, 1); }), 2) << t.name;
  }
}
