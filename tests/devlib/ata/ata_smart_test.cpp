// SMART data sector and the attribute and threshold tables.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_smart.h"
#include "devlib/ata/qorlib_cmd_sata.h"
#include "testutil/open_device.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::thrownLibCode;

namespace {

// Prints the sector and keeps the lines that carry a colon at column 100, behind a label padded to
// that width. Shorter lines, such as the dump headings, drop out. The length is tested first so
// that line[100] is not read past the end.
std::vector<std::string> valueLines(QorAtaSmartData& smart) {
  qortest::CapturedStream out;
  smart.print(out.file());
  std::vector<std::string> lines;
  std::istringstream text(out.text());
  for (std::string line; std::getline(text, line);)
    if (line.size() > 100 && line[100] == ':') lines.push_back(line);
  return lines;
}

// Searches backwards from column 99, so the padding goes but blanks inside the label stay. For an
// all-blank label npos + 1 wraps to 0 and the result is empty.
std::string label(const std::string& line) { return line.substr(0, line.find_last_not_of(' ', 99) + 1); }
// The value starts at column 102, after the colon and one more character.
std::string tail(const std::string& line) { return line.substr(102); }

}  // namespace

TEST(QorAtaSmartData, ZeroSectorListsNineteenValuesBetweenTheDumps) {
  QorAtaSmartData smart;
  qortest::CapturedStream out;
  smart.print(out.file());
  std::string text = out.text();
  size_t head = text.find("Vendor specific buffer (Byte 0:361) hex-dump\n");
  size_t back = text.find("Vendor specific buffer (Byte 386:510) hex-dump\n");
  // Both headings must be present before positions are compared: npos is the largest size_t and
  // would pass the "before the second dump" check below.
  ASSERT_NE(head, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  std::vector<std::string> lines = valueLines(smart);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(text.find(lines.front()) > head && text.find(lines.back()) < back, true);
  EXPECT_EQ(label(lines[0]), ":Off-line data collection status");
  EXPECT_EQ(label(lines[4]), "Off-line data collection capability:Selective self-test implemented");
  EXPECT_EQ(label(lines[11]), "SMART capability:Smart Save support of Power-off");
  EXPECT_EQ(label(lines[18]), ":Extended self-test routine recommended polling time(Word)");
  int ownLabels = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(tail(line), "0");
    ownLabels += line[0] == ':';
  }
  EXPECT_EQ(ownLabels, 10);

  QorDevGenData<_QorDataItem> holder;
  smart.fillItems(holder);
  ASSERT_EQ(holder.count(), 19u);
  EXPECT_EQ(holder.items[6].kind, QOR_ITEM_BIT);
  EXPECT_EQ(holder.items[0].name, ":Off-line data collection status");
}

TEST(QorAtaSmartData, CapabilityBitsInListingOrder) {
  QorAtaSmartData smart;
  smart.getBuffer()[367] = 0x5B;
  smart.getBuffer()[368] = 0x02;
  // The polling time is stored low byte first: 34h, 12h gives 1234h.
  smart.getBuffer()[375] = 0x34;
  smart.getBuffer()[376] = 0x12;
  std::vector<std::string> lines = valueLines(smart);
  std::string bits;
  for (unsigned i = 4; i < 13; ++i) bits += tail(lines[i]);
  EXPECT_EQ(bits, "1011011" "01");
  EXPECT_EQ(smart.value("Extended self-test routine recommended polling time(Word)"), 0x1234u);
}

TEST(QorAtaSmartData, HexDumpReplacesTheStreamText) {
  QorAtaSmartData smart;
  std::stringstream out;
  out << "old text";
  smart.hexDump(out);
  EXPECT_EQ(out.str().rfind("SMART data Hex-Dump\n", 0), 0u);
  EXPECT_EQ(out.str().find("old text"), std::string::npos);
  EXPECT_EQ(thrownLibCode([] { QorAtaSmartData(QorBuffer(100, QOR_LITTLE_ENDIAN)); }), 7);
}

TEST(QorAtaSmartAttrBuf, EntriesKeepAllFortyEightRawBits) {
  QorAtaSmartData smart;
  // Entries are 12 bytes long and start at byte 2, so entry 30 lies at 2 + 29 * 12 = 350 and ends
  // at 361, the last byte of the first vendor area.
  unsigned char* entry30 = smart.getBuffer() + 350;
  const unsigned char bytes[] = {0xC2, 0x23, 0x00, 0x64, 0x50, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF};
  std::copy(std::begin(bytes), std::end(bytes), entry30);
  QorAtaSmartAttrBuf table(smart);
  QorAtaSmartAttr* attr = table.getAttribute(30);
  EXPECT_EQ(attr->value("Attribute ID"), 194u);
  EXPECT_EQ(attr->value("Value"), 100u);
  EXPECT_EQ(attr->value("Worst Value"), 80u);
  // The six raw bytes 01h to 06h are joined low byte first. The FFh behind them belongs to the
  // reserved byte and must not leak into the number.
  EXPECT_EQ(attr->value("Raw Value"), 0x060504030201u);
  EXPECT_EQ(attr->value("Reserved"), 255u);
  // The flags are 0023h, with bits 0, 1 and 5 set; bit 2, the performance flag, is clear.
  EXPECT_TRUE(attr->flag("Pre-failure Warranty"));
  EXPECT_TRUE(attr->flag("Online Collection"));
  EXPECT_TRUE(attr->flag("Self-Preserving Attribute type"));
  EXPECT_FALSE(attr->flag("Performance Attribute type"));
  // The threshold view reads the same 12 bytes, but takes its value from byte 1, which the
  // attribute view uses as the low flag byte.
  EXPECT_EQ(table.getThreshold(30)->value("Value"), 0x23u);

  // Entries are numbered from 1 to 30, so both neighbours of that range must throw.
  for (unsigned n : {0u, 31u}) {
    EXPECT_EQ(thrownLibCode([&] { table.getAttribute(n); }), 7) << n;
    EXPECT_EQ(thrownLibCode([&] { table.getThreshold(n); }), 7) << n;
  }
  // The table points into the sector's own memory instead of copying it, so the sector must
  // outlive the table.
  EXPECT_EQ(table.getAttribute(1)->getBuffer(), smart.getBuffer() + 2);
}

// The sectors of a simulated drive, read through the command set natively
// and through the SCSI-to-ATA front: all 30 entries decode, and a raw value
// past 16 bits keeps all 48.
TEST(QorAtaSmartAttrBuf, SimulatedDriveAttributesAndThresholds) {
  for (osl_bus_type transport : {OSL_BUS_SATA, OSL_BUS_SAS}) {
    SCOPED_TRACE(transport);
    QorTest::VirtualDrives drives(QorTest::sataDriveJson());
    QorTest::OpenDevice open("PHYSICALDRIVE0");
    QorBuffer response(252, QOR_LITTLE_ENDIAN);
    QorAtaCmdSet set(open.dev, &response, transport);
    QorAtaSmartData data;
    QorAtaSmartData thresholds;
    ASSERT_EQ(set.smartReadData(data, 0, false), 0u);
    ASSERT_EQ(set.smartReadThresholds(thresholds, 0, false), 0u);
    QorAtaSmartAttrBuf attributes(data);
    QorAtaSmartAttrBuf limits(thresholds);

    struct Expected {
      unsigned entry;
      uint64_t id, value, raw, threshold;
    };
    // Cut to 16 bits, the raw values of entries 2 and 3 would read 1171h and 24h. Entry 30 is an
    // unused slot and decodes to zeros.
    const Expected expected[] = {
        {1, 0x05, 100, 0, 10},
        {2, 0x09, 80, 0x000100011171ull, 0},
        {3, 0xC2, 36, 0x2F001E0024, 0},
        {30, 0, 0, 0, 0},
    };
    for (const Expected& e : expected) {
      EXPECT_EQ(attributes.getAttribute(e.entry)->value("Attribute ID"), e.id) << e.entry;
      EXPECT_EQ(attributes.getAttribute(e.entry)->value("Value"), e.value) << e.entry;
      EXPECT_EQ(attributes.getAttribute(e.entry)->value("Raw Value"), e.raw) << e.entry;
      EXPECT_EQ(limits.getThreshold(e.entry)->value("Attribute ID"), e.id) << e.entry;
      EXPECT_EQ(limits.getThreshold(e.entry)->value("Value"), e.threshold) << e.entry;
    }
    // 720 is 02D0h, so both bytes of the word have to arrive.
    EXPECT_EQ(data.value("Extended self-test routine recommended polling time(Word)"), 720u);
  }
}
