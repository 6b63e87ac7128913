// SCT sectors as byte tables: the temperature history's items (texts,
// statistics, entries, a count past the table), the prints of the status
// and the command sequence header, the FIR dump sector's big-endian fields
// and the copying constructors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devlib/ata/qorlib_ata_sct.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using qortest::thrownLibCode;

namespace {

// What print writes, through a memory stream.
template <class Buffer>
std::string printed(Buffer& buffer) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  buffer.print(out);
  // open_memstream guarantees text and size only after a flush or close, so the stream is closed
  // before the string is built. The memory belongs to the caller and is released with free.
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

std::string itemText(const QorDevGenData<_QorDataItem>& out, const std::string& name) {
  for (const _QorDataItem& item : out.items)
    if (item.name == name) return item.text;
  return "<none>";
}

// Builds a history table with fixed head values and the given entries. The count is passed
// separately from the entries so that a test can claim more entries than the table holds.
// Temperatures are signed bytes: 0xF6 is 246 - 256 = -10, and 0x80 marks an invalid value. The two
// minimum limits are not set and are expected to read as 0.
QorAtaSctTempRespBuf history(uint16_t format, std::vector<uint8_t> entries, unsigned count) {
  QorAtaSctTempRespBuf table;
  table.setValue("Format Version", format);
  table.setValue("Sampling Period", 1);
  table.setValue("Interval", 10);
  table.setValue("Max Operating Temperature", 0x80);
  table.setValue("Max Temperature Limit", 0xF6);
  table.setValue("Number of entries", count);
  table.setValue("Latest Temperature Index", 1);
  // Entries are raw bytes written straight behind the head, so entry i of the table is the item
  // "Temperature [i] ".
  for (size_t i = 0; i < entries.size(); ++i) table[kQorAtaSctTempTableOffset + unsigned(i)] = entries[i];
  return table;
}

}  // namespace

TEST(AtaSct, TemperatureHistoryItems) {
  QorDevGenData<_QorDataItem> out;
  history(10, {20, 0x80, 30, 0xFE}, 4).fillItems(out);
  EXPECT_EQ(itemText(out, "Format Version"), "0x10");  // the decimal value after "0x"
  EXPECT_EQ(itemText(out, "Interval"), "10 minutes");
  EXPECT_EQ(itemText(out, "Max Operating Temperature"), "Invalid");
  EXPECT_EQ(itemText(out, "Max Temperature Limit"), "-10 C");
  EXPECT_EQ(itemText(out, "Min Temperature Limit"), "0 C");
  // Valid entries 20, 30 and -2: mean 16, population deviation sqrt(536/3).
  EXPECT_EQ(itemText(out, "Temperature table Mean"), "16.00");
  // The item named Var holds the standard deviation, not the variance. The deviations from 16 are
  // 4, 14 and -18, their squares add up to 536, and the divisor is the 3 valid entries, not the
  // count of 4.
  EXPECT_EQ(itemText(out, "Temperature table Var"), "13.37");
  EXPECT_EQ(itemText(out, "Temperature table Min"), "-2 C");
  EXPECT_EQ(itemText(out, "Temperature table Max"), "30 C");
  EXPECT_EQ(itemText(out, "Latest Temperature Index"), "1");
  // An invalid entry is left out of the statistics but keeps its item, so the indexes still match
  // the table.
  EXPECT_EQ(itemText(out, "Temperature [1] "), "Invalid");
  EXPECT_EQ(itemText(out, "Temperature [3] "), "-2 C");
  // 13 items come from the head and the statistics, then one for each counted entry, valid or not.
  EXPECT_EQ(out.items.size(), 13u + 4u);
  for (const _QorDataItem& item : out.items) EXPECT_EQ(item.kind, QOR_ITEM_TEXT) << item.name;
}

TEST(AtaSct, TemperatureHistoryWithoutValidEntries) {
  struct Case {
    const char* name;
    std::vector<uint8_t> entries;
    unsigned count;
  };
  const Case kCases[] = {{"all invalid", {0x80, 0x80, 0x80}, 3}, {"no entries", {}, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    QorDevGenData<_QorDataItem> out;
    history(2, c.entries, c.count).fillItems(out);
    EXPECT_EQ(itemText(out, "Format Version"), "0x2");
    EXPECT_EQ(itemText(out, "Temperature table Mean"), "0.00");
    EXPECT_EQ(itemText(out, "Temperature table Var"), "0.00");
    // With no valid entry the minimum lies above the maximum, 127 against -127, which no real set
    // of temperatures can give. Mean and deviation are 0.00, so the empty set must not lead to a
    // division by zero.
    EXPECT_EQ(itemText(out, "Temperature table Min"), "127 C");
    EXPECT_EQ(itemText(out, "Temperature table Max"), "-127 C");
    EXPECT_EQ(out.items.size(), 13u + c.count);
  }
}

TEST(AtaSct, ACountPastTheTableStopsAfterTheHead) {
  QorDevGenData<_QorDataItem> out;
  // The table has 478 slots with indexes 0 to 477, so 479 is the smallest count that does not fit.
  QorAtaSctTempRespBuf table = history(2, {}, 479);
  EXPECT_EQ(thrownLibCode([&] { table.fillItems(out); }), 7);
  // The items added before the throw stay in the output. Missing from the usual 13 are the latest
  // index and the four statistics, so a caller that catches the error holds a partial list.
  EXPECT_EQ(out.items.size(), 8u);  // format, period, interval, four limits, count
  EXPECT_EQ(thrownLibCode([&] { table.getTemperature(478); }), 7);
  // Here -1 is the helper's answer for a call that threw nothing: 477 is the last valid index.
  EXPECT_EQ(thrownLibCode([&] { table.getTemperature(477); }), -1);
}

TEST(AtaSct, Prints) {
  QorAtaSctStatus status;
  // The LBA field starts at byte 40 with its lowest byte first, so 34 12 prints as 1234, decimal
  // 4660. Labels are padded to 25 columns, hence the 22 blanks after the three letters of LBA.
  status[40] = 0x34;
  status[41] = 0x12;
  status[480] = 0xAB;
  std::string text = printed(status);
  EXPECT_NE(text.find(std::string("LBA") + std::string(22, ' ') + ": 1234 [4660]\n"), std::string::npos);
  EXPECT_NE(text.find("SCT Vendor specific data:\n"), std::string::npos);
  EXPECT_NE(text.find("ab"), std::string::npos);

  QorAtaSctCmdSeqLenRespBuf header;
  // The first four bytes are characters and are printed as text, unlike the numeric fields below
  // them.
  for (unsigned i = 0; i < 4; ++i) header[i] = uint8_t("CSLH"[i]);
  header.setValue("Data Revision Major", 2);
  header.setValue("Data Length", 0x100000);
  EXPECT_EQ(printed(header),
            "Header                   : CSLH\n"
            "Data Major Revision      : 2 [2]\n"
            "Data Minor Revision      : 0 [0]\n"
            "Data Length              : 100000 [1048576]\n");

  // Neither 0xE101 nor 1 lands in the option flag, which is expected to print as 0.
  QorAtaSctFtrCtlCmdBuf control(QorAtaSctFtrCtlCmdBuf::kSetState, 0xE101, 1);
  EXPECT_NE(printed(control).find("Option Flag              : 0 [0]\n"), std::string::npos);
}

TEST(AtaSct, FirDumpFieldsKeepTheirByteOrder) {
  QorAtaSctFirDumpCmdBuf fir;
  fir.setValue("Action Code", kQorAtaSctFirDump);
  fir.setValue("Keyword", 0x01020304);
  fir.setValue("Cylinder", 0x0A0B0C);
  fir.setValue("Sector", 0x1122);
  // Multi-byte numbers stand with the highest byte first: the keyword fills bytes 4 to 7 as 01 02
  // 03 04, the three-byte cylinder bytes 16 to 18, and the sector ends in bytes 20 and 21. Bytes
  // that no field was set in stay 0.
  EXPECT_EQ(std::vector<uint8_t>(fir.getBuffer(), fir.getBuffer() + 22),
            (std::vector<uint8_t>{0x00, 0xC6, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0, 0x11,
                                  0x22}));
}

TEST(AtaSct, CopiesAreDeep) {
  QorBuffer source(kQorAtaSctSectorLength, QOR_LITTLE_ENDIAN);
  source[4] = 2;  // Table Id
  QorAtaSctDataTableCmdBuf copy(source);
  // The source changes after the copy was made; a copy that shared its bytes would now read 9 as
  // the table id.
  source[4] = 9;
  EXPECT_EQ(copy.value("Table Id"), 2u);
  QorBuffer shortSource(100, QOR_LITTLE_ENDIAN);
  // A source shorter than a sector must be refused at construction, since the fields lie at fixed
  // offsets that could fall past its end.
  EXPECT_EQ(thrownLibCode([&] { QorAtaSctCmdSeqBuf tooShort(shortSource); }), 7);
}
