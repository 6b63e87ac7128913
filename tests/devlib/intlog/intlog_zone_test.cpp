// The Zone Table Log of the internal log: its shape per drive family on
// both transports, its three outputs, and the transposed table of the RQ41
// and RQ42 families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_zone.h"
#include "testutil/intlog_fixture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using QorTest::IntLogParent;
using QorTest::itemsOf;
using QorTest::nonEmptyLines;
using QorTest::printedBy;
using QorTest::printOf;
using QorTest::valueLine;
using qortest::thrownLibCode;

namespace {

// The shapes of the drive's documentation; offsets count from a record.
struct ShapeCase {
  bool sas;
  unsigned model;
  // A section needs at least records * recordLength bytes, 33 * 1024 = 33792 for the first row.
  // Each record has one 4-byte cylinder entry and one 2-byte sectors-per-track entry per head; the
  // latter start at sectorsFirst.
  unsigned records, recordLength, heads, sectorsFirst;
};

// SAS models 8 to 13 repeat the shapes of SATA models 2 to 7, in the same order.
const ShapeCase kShapes[] = {
    {false, 2, 33, 1024, 18, 320},  {false, 3, 33, 1024, 18, 384},  {false, 4, 224, 1024, 18, 384},
    {false, 5, 224, 1024, 18, 384}, {false, 6, 224, 1144, 18, 384}, {false, 7, 240, 1280, 20, 384},
    {true, 8, 33, 1024, 18, 320},   {true, 9, 33, 1024, 18, 384},   {true, 10, 224, 1024, 18, 384},
    {true, 11, 224, 1024, 18, 384}, {true, 12, 224, 1144, 18, 384}, {true, 13, 240, 1280, 20, 384},
};
// Byte of a record where the cylinder entries start, the same for every row. With 20 heads they
// end at 64 + 20 * 4 = 144, well before sectorsFirst.
constexpr unsigned kCylinderFirst = 64;

// The section and its zone-table operations, whichever the transport.
struct Zone {
  std::unique_ptr<QorIntLogSection> section;
  // The section is held through its base class, so the casts find the transport. The cast to the
  // other transport's class gives null and is skipped, so the items are filled once.
  std::vector<_QorDataItem> zoneHeadItems() {
    QorDevGenData<_QorDataItem> holder;
    if (auto* sata = dynamic_cast<Sata::QorAtaArea1ZoneTableData*>(section.get())) sata->fillZoneHeadItems(holder);
    if (auto* sas = dynamic_cast<Sas::QorScsiInternalZoneTableData*>(section.get())) sas->fillZoneHeadItems(holder);
    return holder.items;
  }
  std::string zoneHeadLines() {
    return printedBy([&](FILE* out) {
      if (auto* sata = dynamic_cast<Sata::QorAtaArea1ZoneTableData*>(section.get())) sata->printZoneHeadValues(out);
      if (auto* sas = dynamic_cast<Sas::QorScsiInternalZoneTableData*>(section.get())) sas->printZoneHeadValues(out);
    });
  }
};

// The length is passed apart from the log, so a test can claim less than the log holds. A false
// enable empties the common print and items, but not the per-head outputs.
Zone make(bool sas, IntLogParent& log, unsigned model, unsigned length, bool enable = true) {
  if (sas) return {std::make_unique<Sas::QorScsiInternalZoneTableData>(log.parent(), model, log.offset(), length, enable)};
  return {std::make_unique<Sata::QorAtaArea1ZoneTableData>(log.parent(), model, log.offset(), length, enable)};
}

const char* transportOf(const ShapeCase& c) { return c.sas ? "SAS" : "SATA"; }

}  // namespace

TEST(IntLogZoneTable, EveryFamilyHasItsShape) {
  for (const ShapeCase& c : kShapes) {
    const unsigned length = c.records * c.recordLength;
    IntLogParent log(length);
    // One byte short of the full table is refused with code 7.
    EXPECT_EQ(thrownLibCode([&] { make(c.sas, log, c.model, length - 1); }), 7) << transportOf(c) << c.model;

    // The last record's head 0: cylinder 10000, 640 sectors per track.
    const unsigned last = (c.records - 1) * c.recordLength;
    // Values are little-endian: 0x10, 0x27 is 0x2710 = 10000, and 0x80, 0x02 is 0x0280 = 640.
    // Writing to the last record shows that the record length is right: for model 2 it starts at
    // 32 * 1024 = 32768, and a wrong stride would miss the values.
    log.put(last + kCylinderFirst, {0x10, 0x27, 0x00, 0x00});
    log.put(last + c.sectorsFirst, {0x80, 0x02});
    Zone zone = make(c.sas, log, c.model, length);

    std::vector<_QorDataItem> items = itemsOf(*zone.section);
    // One title for the table, then for each zone a title and two items per head: 1 + 33 * 37 =
    // 1222 for model 2.
    ASSERT_EQ(items.size(), 1 + c.records * (1 + 2 * c.heads)) << transportOf(c) << c.model;
    EXPECT_EQ(items[0].name, "Zone Table Log");
    // Steps back over the last zone's items to its title, 1222 - 1 - 36 = 1185 for model 2. Here
    // the cylinder and the sectors per track of a head stand side by side.
    size_t lastTitle = items.size() - 1 - 2 * c.heads;
    EXPECT_EQ(items[lastTitle].name, "Zone [" + std::to_string(c.records - 1) + "] : ");
    EXPECT_EQ(items[lastTitle].kind, QOR_ITEM_TEXT);
    EXPECT_EQ(items[lastTitle + 1].name, "Head [0] : Cylinder");
    EXPECT_EQ(items[lastTitle + 1].value, 10000u) << transportOf(c) << c.model;
    EXPECT_EQ(items[lastTitle + 2].name, "Head [0] : Sector per Track");
    EXPECT_EQ(items[lastTitle + 2].value, 640u) << transportOf(c) << c.model;
    EXPECT_EQ(items.back().name, "Head [" + std::to_string(c.heads - 1) + "] : Sector per Track");

    std::vector<_QorDataItem> perHead = zone.zoneHeadItems();
    ASSERT_EQ(perHead.size(), c.records * 2 * c.heads);
    // The per-head list has no titles, and each zone gives all its cylinders before its sectors
    // per track, so the two values for head 0 are c.heads items apart.
    const size_t lastZone = perHead.size() - 2 * c.heads;
    // The id counts from 1: the zone sits above bit 16, the head in bits 8 to 15 for a cylinder
    // and in the low byte for sectors per track. The last zone of model 2 gives 0x210100 here and
    // 0x210001 for its first sector item.
    EXPECT_EQ(perHead[lastZone].id, int(c.records << 16 | 1 << 8));
    EXPECT_EQ(perHead[lastZone].value, 10000u);
    EXPECT_EQ(perHead[lastZone + c.heads].id, int(c.records << 16 | 1));
    EXPECT_EQ(perHead[lastZone + c.heads].value, 640u);
    EXPECT_EQ(perHead.back().id, int(c.records << 16 | c.heads));
    EXPECT_EQ(perHead.back().name, "Sector [" + std::to_string(c.heads - 1) + "]");

    std::string lines = zone.zoneHeadLines();
    EXPECT_EQ(nonEmptyLines(lines), c.records);
    // The search starts before the final newline, so it finds the end of the line before the last
    // one.
    std::string lastLine = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
    // A line holds two values per head with commas only between them, so 18 heads give 35 commas.
    EXPECT_EQ(std::count(lastLine.begin(), lastLine.end(), ','), 2 * c.heads - 1);
    EXPECT_EQ(lastLine.rfind("10000,", 0), 0u) << lastLine;
  }
}

TEST(IntLogZoneTable, ModelsOfNoFamilyAreRefused) {
  // The log is large enough for the largest shape, so the length cannot be what refuses these
  // models.
  IntLogParent log(240 * 1280);
  struct Refused {
    bool sas;
    unsigned model;
  };
  // The limits are checked on both sides: SATA takes 2 to 7 and SAS 8 to 13, so each refuses
  // models of the other. SATA models 0 and 1 are refused by this constructor, though the one
  // without the enable argument accepts them for the transposed table.
  const Refused kRefused[] = {{false, 0}, {false, 1}, {false, 8}, {true, 7}, {true, 14}, {true, 2}};
  for (const Refused& c : kRefused)
    EXPECT_EQ(thrownLibCode([&] { make(c.sas, log, c.model, 240 * 1280); }), 43) << c.sas << c.model;
}

TEST(IntLogZoneTable, Sata3AllZeroOutputs) {
  IntLogParent log(33 * 1024);
  Sata::QorAtaArea1ZoneTableData section(log.parent(), 3, log.offset(), log.length(), true);
  std::vector<_QorDataItem> items = itemsOf(section);
  ASSERT_EQ(items.size(), 1222u);
  EXPECT_EQ(items[1].name, "Zone [0] : ");
  EXPECT_EQ(items[2].name, "Head [0] : Cylinder");
  EXPECT_EQ(items[3].name, "Head [0] : Sector per Track");
  EXPECT_EQ(items[3].kind, QOR_ITEM_NUMBER);

  std::string text = printOf(section);
  EXPECT_EQ(text.rfind("\n\n    Zone Table Logs\n\n\n\n    Zone [0] : \n\n", 0), 0u);
  EXPECT_NE(text.find(valueLine("Head [17] : Sector per Track", 0)), std::string::npos);
  EXPECT_EQ(nonEmptyLines(text), 1 + 33 * 37u);

  QorDevGenData<_QorDataItem> perHead;
  section.fillZoneHeadItems(perHead);
  // 33 zones of 36 items, without any titles.
  ASSERT_EQ(perHead.count(), 1188u);
  EXPECT_EQ(perHead.items[0].name, "Cylinder [0]");
  // Zone 1 and head 1 in the cylinder's byte; the sector item below has the head in the low byte.
  EXPECT_EQ(perHead.items[0].id, 0x10100);
  EXPECT_EQ(perHead.items[18].name, "Sector [0]");
  EXPECT_EQ(perHead.items[18].id, 0x10001);

  std::string zeros;
  // 35 zeros with a comma and a last one without make the 36 values of a zone's line.
  for (int i = 0; i < 35; ++i) zeros += "0,";
  zeros += "0\n";
  std::string lines = printedBy([&](FILE* out) { section.printZoneHeadValues(out); });
  std::string expected;
  for (int z = 0; z < 33; ++z) expected += zeros;
  EXPECT_EQ(lines, expected);

  // The last valid indexes are 32 for a zone and 17 for a head, so 33 and 18 are the first ones
  // refused.
  EXPECT_EQ(thrownLibCode([&] { section.getEntry(33); }), 7);
  EXPECT_EQ(thrownLibCode([&] { section.getEntry(32)->getCylinder(18); }), 7);
  EXPECT_EQ(thrownLibCode([&] { section.getEntry(32)->getSectorPerTrack(18); }), 7);
  EXPECT_EQ(section.getEntry(32)->getEntryCount(), 18u);
}

TEST(IntLogZoneTable, ClearFlagSilencesOnlyTheCommonOutputs) {
  for (bool sas : {false, true}) {
    IntLogParent log(33 * 1024);
    // Models 8 and 2 share the shape of 33 records of 1024 bytes, so one log size serves both
    // transports.
    Zone zone = make(sas, log, sas ? 8 : 2, log.length(), false);
    EXPECT_EQ(printOf(*zone.section), "");
    EXPECT_TRUE(itemsOf(*zone.section).empty());
    // The per-head items and lines ignore the flag and come out in full, 33 * 36 = 1188 items.
    EXPECT_EQ(zone.zoneHeadItems().size(), 33 * 36u);
    EXPECT_EQ(nonEmptyLines(zone.zoneHeadLines()), 33u);
  }
}

TEST(IntLogZoneTable, TransposedTableOfRq41AndRq42) {
  // The stretch of the log at the parent's offset; the table starts 512
  // bytes into it. Record (head) 1, entry (zone) 2: cylinder at record byte
  // 306 + 24, sectors per track 14 bytes after it.
  constexpr unsigned kSkip = 512, kLength = 12 * 1024;
  for (unsigned model : {0u, 1u}) {
    IntLogParent log(kSkip + kLength);
    log.put(kSkip + 306, {0x2A});
    // An entry takes 12 bytes, so entry 2 lies 24 bytes after the first. The value is 0x2710 =
    // 10000.
    log.put(kSkip + 1024 + 306 + 24, {0x10, 0x27});
    log.put(kSkip + 1024 + 320 + 24, {0x80, 0x02});
    // The last entry of the last record, at record byte 320 + 35 * 12 = 740, shows that all 12
    // heads and 36 zones are reached.
    log.put(kSkip + 11 * 1024 + 320 + 35 * 12, {0x07});
    // The length covers the 12 records alone and leaves out the 512 bytes before them; one byte
    // less is refused further down.
    Sata::QorAtaArea1ZoneTableData section(log.parentRef(), model, log.offset(), kLength);
    // The zone count is the number of records, which in this table are heads. So getEntry takes a
    // head here, and getCylinder and getSectorPerTrack take a zone.
    EXPECT_EQ(section.getZoneCount(), 12u);
    EXPECT_EQ(section.getEntry(0)->getCylinder(0)->value(), 42u);
    EXPECT_EQ(section.getEntry(1)->getCylinder(2)->value(), 10000u);
    EXPECT_EQ(section.getEntry(1)->getSectorPerTrack(2)->value(), 640u);
    EXPECT_EQ(section.getEntry(11)->getSectorPerTrack(35)->value(), 7u);

    std::vector<_QorDataItem> items = itemsOf(section);
    // Each of the 12 heads gives a title and two items for each of 36 zones, 73 in all, so the
    // title of head 1 is item 74 and its zone 2 starts at item 79.
    ASSERT_EQ(items.size(), 1 + 12 * (1 + 72u));
    EXPECT_EQ(items[1].name, "Head [0] : ");
    EXPECT_EQ(items[2].name, "Zone [0] : Cylinder");
    EXPECT_EQ(items[2].value, 42u);
    EXPECT_EQ(items[1 + 73].name, "Head [1] : ");
    EXPECT_EQ(items[1 + 73 + 1 + 2 * 2].name, "Zone [2] : Cylinder");
    EXPECT_EQ(items[1 + 73 + 1 + 2 * 2].value, 10000u);
    EXPECT_EQ(items.back().name, "Zone [35] : Sector per Track");
    // Printed lines name the same entries by head.
    std::string text = printOf(section);
    EXPECT_NE(text.find("\n\n    Head [11] : \n\n"), std::string::npos);
    EXPECT_NE(text.find(valueLine("Head [2] : Cylinder", 10000)), std::string::npos);
    EXPECT_EQ(text.find("Zone ["), std::string::npos);

    // Per zone, per head: zone 2 of head 1.
    QorDevGenData<_QorDataItem> perHead;
    section.fillZoneHeadItems(perHead);
    // This output turns the table back to zones first: 36 zones, each with 12 cylinders and then
    // 12 sectors per track.
    ASSERT_EQ(perHead.count(), 36 * 24u);
    // Zone 2 starts at item 48, so head 1 has its cylinder at 49 and its sectors per track at 48 +
    // 12 + 1 = 61. The id counts from 1 and is 0x30200.
    const _QorDataItem& cylinder = perHead.items[2 * 24 + 1];
    EXPECT_EQ(cylinder.name, "Cylinder [1]");
    EXPECT_EQ(cylinder.id, 3 << 16 | 2 << 8);
    EXPECT_EQ(cylinder.value, 10000u);
    EXPECT_EQ(perHead.items[2 * 24 + 12 + 1].value, 640u);

    EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1ZoneTableData(log.parent(), model, log.offset(), kLength - 1); }),
              7);
  }
  IntLogParent log(kSkip + kLength);
  // Model 2 has no transposed table, so this constructor refuses it, although the one with the
  // enable argument accepts it.
  EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1ZoneTableData(log.parent(), 2, log.offset(), kLength); }), 43);
  // The table's first byte must still lie inside the parent.
  EXPECT_EQ(thrownLibCode([&] { Sata::QorAtaArea1ZoneTableData(log.parent(), 0, 0xFFFFFF00u, 16); }), 7);
}

// The entries of a record: their windows, the names their items take by
// model index (by head, or by zone in the transposed table's families),
// the head-named items and the value lines, on both transports.
TEST(IntLogZoneTable, EntriesNameTheirItemsByModel) {
  QorBuffer record(1024, QOR_LITTLE_ENDIAN);
  // Read as four little-endian bytes the cylinder is 0x00012710 = 75536, more than two bytes can
  // hold, so a window that is too narrow would show.
  const uint8_t cylinder[] = {0x10, 0x27, 0x01, 0x00}, sectors[] = {0x80, 0x02};
  std::copy(std::begin(cylinder), std::end(cylinder), record.getBuffer() + 64 + 4 * 3);  // 75536
  std::copy(std::begin(sectors), std::end(sectors), record.getBuffer() + 384 + 2 * 3);   // 640
  // The arguments after the record are the entry's index and the byte of entry 0, so this window
  // starts at 64 + 3 * 4 = 76. The SATA entries also take their width.
  Sas::QorScsiInternalZoneTableLogCylinder sasCylinder(&record, 3, 64);
  Sata::QorAtaArea1ZoneTableLogSecPerTrack sataSectors(&record, 3, 384, 2);
  Sata::QorAtaArea1ZoneTableLogCylinder sataCylinder(record, 3, 64, 4);
  EXPECT_EQ(sasCylinder.getLength(), 4u);
  EXPECT_EQ(sataSectors.getLength(), 2u);

  struct NameCase {
    unsigned model;
    const char* cylinder;
    const char* sectors;
  };
  // Models 0 and 1 name an entry by zone; 2 and 13, the ends of the other range, name it by head.
  const NameCase kNames[] = {{0, "Zone [3] : Cylinder", "Zone [3] : Sector per Track"},
                             {1, "Zone [3] : Cylinder", "Zone [3] : Sector per Track"},
                             {2, "Head [3] : Cylinder", "Head [3] : Sector per Track"},
                             {13, "Head [3] : Cylinder", "Head [3] : Sector per Track"}};
  for (const NameCase& c : kNames) {
    QorDevGenData<_QorDataItem> items;
    // The model is given with each call and changes only the name; the same entry keeps its value
    // in every round.
    sataCylinder.fillItems(items, c.model);
    sataSectors.fillItems(items, c.model);
    ASSERT_EQ(items.count(), 2u);
    EXPECT_EQ(items.items[0].name, c.cylinder) << c.model;
    EXPECT_EQ(items.items[0].value, 75536u);
    EXPECT_EQ(items.items[1].name, c.sectors) << c.model;
    EXPECT_EQ(items.items[1].value, 640u);
  }
  QorDevGenData<_QorDataItem> byHead;
  // These calls take no model and name the entry by head, on both transports.
  sataCylinder.fillHeadItems(byHead);
  sasCylinder.fillHeadItems(byHead);
  sataSectors.fillHeadItems(byHead);
  ASSERT_EQ(byHead.count(), 3u);
  EXPECT_EQ(byHead.items[0].name, "Head [3] : Cylinder");
  EXPECT_EQ(byHead.items[1].value, 75536u);
  EXPECT_EQ(byHead.items[2].name, "Head [3] : Sector per Track");
  EXPECT_EQ(printOf(sataSectors), valueLine("Head [3] : Sector per Track", 640));

  // A window past the record's end is refused.
  EXPECT_EQ(thrownLibCode([&] { Sas::QorScsiInternalZoneTableLogCylinder(&record, 30, 960); }), 7);
}
