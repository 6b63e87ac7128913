// The Error Log section of the SATA internal log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_errorlog.h"
#include "testutil/intlog_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using QorTest::IntLogParent;
using QorTest::itemsOf;
using QorTest::printOf;
using QorTest::valueLine;
using qortest::thrownLibCode;

namespace {

// 64 sectors of 512 bytes, each an extended comprehensive error log page:
// "Error Log Index" at 2-3, data structure n (1-4) at 124n - 120, its error
// at structure byte 90, with ASC at error byte 12 and the sense key at 13.
class ErrorLogBytes : public IntLogParent {
 public:
  // 64 * 512 = 32768 bytes.
  static constexpr unsigned kLength = 0x8000;
  static constexpr unsigned sectorAt(unsigned s) { return 512 * s; }
  // For n = 1 the structure starts at 4, its error at 94, and the ASC is at 94 + 12 = 106. The key
  // follows one byte later, and each further structure adds 124, so n = 4 has its ASC at 478.
  static constexpr unsigned ascAt(unsigned s, unsigned n) { return sectorAt(s) + 106 + (n - 1) * 124; }
  static constexpr unsigned keyAt(unsigned s, unsigned n) { return sectorAt(s) + 107 + (n - 1) * 124; }

  ErrorLogBytes() : IntLogParent(kLength) {}
  void index(unsigned s, uint16_t value) { putLE(sectorAt(s) + 2, value, 2); }
  // Every data structure of sector s holds its own key and ASC: 10n + s and
  // 20n + s.
  void structures(unsigned s) {
    // The largest values, for sector 63 and structure 4, are 103 and 143, so the sums fit the byte
    // they are narrowed to.
    for (unsigned n = 1; n <= 4; ++n) {
      put(keyAt(s, n), {uint8_t(10 * n + s)});
      put(ascAt(s, n), {uint8_t(20 * n + s)});
    }
  }
};

}  // namespace

// The index counts errors from 1 and the four structures are reused in turn, so the latest one is
// (index - 1) % 4 + 1.
TEST(IntLogErrorLog, TheMostRecentStructureIsTheIndexModuloFour) {
  struct Case {
    uint16_t index;
    unsigned structure;
  };
  // The multiples of four, 4 and 8, must give structure 4 and not 0. The largest index, 65535,
  // leaves remainder 3.
  const Case kCases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {8, 4}, {9, 1}, {0xFFFF, 3}};
  for (const Case& c : kCases) {
    ErrorLogBytes bytes;
    // All four structures are filled, so picking a wrong one returns a wrong number and not a
    // zero. Index 9, for example, must give structure 1 with key 17 and ASC 27.
    bytes.structures(7);
    bytes.index(7, c.index);
    Sata::QorAtaArea1ErrorLog log(bytes.parent(), bytes.offset());
    EXPECT_EQ(log.getSector(7)->mostRecent(), c.structure) << c.index;
    std::vector<_QorDataItem> items = itemsOf(log);
    // The title and one pair: the other sectors have index 0 and add nothing.
    ASSERT_EQ(items.size(), 3u) << c.index;
    EXPECT_EQ(items[1].value, 10 * c.structure + 7) << c.index;
    EXPECT_EQ(items[2].value, 20 * c.structure + 7) << c.index;
  }
}

TEST(IntLogErrorLog, OnlySectorsWithAnIndexReportTheirKeyAndAsc) {
  ErrorLogBytes bytes;
  for (unsigned s = 0; s < 64; ++s) bytes.structures(s);  // data everywhere, index only in sector 5
  bytes.index(5, 6);                                        // structure 2
  Sata::QorAtaArea1ErrorLog log(bytes.parent(), bytes.offset());

  std::vector<_QorDataItem> items = itemsOf(log);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "Error Log");
  EXPECT_EQ(items[0].kind, QOR_ITEM_TEXT);
  EXPECT_EQ(items[1].name, "Sector [5] : Key");
  // Index 6 selects structure 2, so the key is 10 * 2 + 5 = 25 and the ASC 20 * 2 + 5 = 45.
  EXPECT_EQ(items[1].value, 25u);
  EXPECT_EQ(items[1].kind, QOR_ITEM_NUMBER);
  EXPECT_EQ(items[1].flags, 0);
  EXPECT_EQ(items[2].name, "Sector [5] : ASC");
  EXPECT_EQ(items[2].value, 45u);

  // The printed names carry an "ErrorLog " prefix that the item names lack, and a blank line
  // closes the sector's pair.
  EXPECT_EQ(printOf(log), "\n\n    Error Logs\n\n\n" + valueLine("ErrorLog Sector [5] : Key", 25) +
                              valueLine("ErrorLog Sector [5] : ASC", 45) + "\n");

  // An index of 0 says no error was logged, whatever the structures hold.
  ErrorLogBytes none;
  none.structures(5);
  Sata::QorAtaArea1ErrorLog empty(none.parent(), none.offset());
  // The title stays even when no sector has anything to report.
  EXPECT_EQ(itemsOf(empty).size(), 1u);
  EXPECT_EQ(printOf(empty), "\n\n    Error Logs\n\n\n");
}

TEST(IntLogErrorLog, SectorsAndStructuresSitWhereThePageLayoutPutsThem) {
  ErrorLogBytes bytes;
  Sata::QorAtaArea1ErrorLog log(bytes.parent(), bytes.offset());
  // Distances are taken from the log's own start, so they hold wherever the log sits in its
  // parent.
  const unsigned char* start = log.getBuffer();
  EXPECT_EQ(log.getLength(), 0x8000u);
  for (unsigned s : {0u, 5u, 63u}) {
    Sata::QorAtaArea1ErrorLogSector* sector = log.getSector((unsigned char)s);
    EXPECT_EQ(sector->getBuffer() - start, ptrdiff_t(512 * s));
    EXPECT_EQ(sector->getSectorNumber(), s);
    for (unsigned char n = 1; n <= 4; ++n)
      EXPECT_EQ(sector->getDataStructure(n)->getBuffer() - sector->getBuffer(), ptrdiff_t(124 * n - 120));
  }
  // 64 is the first sector number past the end, and 255 the largest that an unsigned char can
  // carry.
  EXPECT_EQ(thrownLibCode([&] { log.getSector(64); }), 7);
  EXPECT_EQ(thrownLibCode([&] { log.getSector(255); }), 7);
  // Structures are numbered from 1, unlike sectors, so 0 is refused just as 5 is.
  EXPECT_EQ(thrownLibCode([&] { log.getSector(0)->getDataStructure(0); }), 7);
  EXPECT_EQ(thrownLibCode([&] { log.getSector(0)->getDataStructure(5); }), 7);
}

TEST(IntLogErrorLog, RefusesAWindowThatDoesNotHoldIt) {
  // The constructor takes no length, so the room is judged by what the parent holds after the
  // offset. With no bytes behind the section, one missing byte is enough for a refusal.
  IntLogParent shorter(ErrorLogBytes::kLength - 1, IntLogParent::kOffset, 0);
  EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1ErrorLog(shorter.parent(), shorter.offset()); }), 7);
  IntLogParent exact(ErrorLogBytes::kLength, IntLogParent::kOffset, 0);
  EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1ErrorLog(exact.parentRef(), exact.offset()); }), -1);
  EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1ErrorLog(nullptr, 0); }), 2);
}
