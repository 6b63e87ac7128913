/*
 * Loads hand-made INQUIRY data and supported-page lists into the library's buffer classes and
 * checks what they read back. inquiryBytes builds one 96-byte response, and inquiryOf wraps it for
 * the tests, which then read it as items, as printed text and through copies. directoryOf builds a
 * page list whose declared length is set apart from the bytes present, so that the two can
 * disagree. Reads past the data are expected to give library code 7, either thrown or returned as
 * a status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_inquiry.h"
#include "testutil/buffer_bytes.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using qortest::libCode;
using qortest::thrownLibCode;
using Bytes = std::vector<uint8_t>;

namespace {

// Copies the characters only, with no terminator, padding or bounds check, so at + text.size()
// must not pass b.size(). Fixed-width fields rely on the caller to pad with spaces.
void put(Bytes& b, unsigned at, const std::string& text) { std::copy(text.begin(), text.end(), b.begin() + at); }

// Standard INQUIRY data with every flag of bytes 0-7 set in some way.
Bytes inquiryBytes(const std::string& vendor = "MAKER   ") {
  Bytes b(96, 0);
  // A5h is 101 00101b: the top three bits give 5 and the low five bits give 5.
  b[0] = 0xA5;  // qualifier 5, device type 5
  b[1] = 0x80;  // removable
  b[2] = 0x06;
  b[3] = 0x32;  // NORMACA, HISUP, response data format 2
  // The additional length counts the bytes after byte 4, so 96 - 5 = 91.
  b[4] = 91;
  // B9h is 1011 1001b. Bit 6 stays clear, which is why the access controls coordinator item is
  // expected to be 0.
  b[5] = 0xB9;  // SCCS, TPGS 3, 3PC, PROTECT
  b[6] = 0x70;  // ENCSERV, vendor bit 5, MULTIP
  b[7] = 0x03;  // CMDQUE, vendor bit 0
  put(b, 8, vendor);
  put(b, 16, "RQ45PKT1200     ");
  put(b, 32, "RP05");
  // Version descriptors are two bytes each from byte 58 on, so number 1 is 0460h = 1120 and number
  // 8, at bytes 72-73, is 00A0h.
  b[58] = 0x04;
  b[59] = 0x60;
  b[72] = 0x00;
  b[73] = 0xA0;
  return b;
}

QorScsiInquiryBuffer inquiryOf(const Bytes& bytes) {
  QorScsiInquiryBuffer inquiry;
  // The length passed is kLength and not the vector's size, so bytes must hold at least that many.
  // The buffer is marked little-endian, yet the descriptors are expected as big-endian values.
  inquiry.setBuffer(const_cast<uint8_t*>(bytes.data()), QorScsiInquiryBuffer::kLength, QOR_LITTLE_ENDIAN);
  return inquiry;
}

std::string printed(QorBuffer& buffer) {
  std::FILE* file = std::tmpfile();
  buffer.print(file);
  // Printing leaves the file position at the end of the text, so ftell gives its length. It has to
  // be taken before the rewind, which also allows the switch from writing to reading.
  std::string text(size_t(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);
  return text;
}

std::string line(const std::string& name, const std::string& value) {
  // Names are padded to 100 columns before the colon. A name must not be longer than that, because
  // the unsigned subtraction would wrap to a huge count.
  return name + std::string(100 - name.size(), ' ') + ": " + value + "\n";
}

QorScsiVpdDirectory directoryOf(const Bytes& pages, unsigned pageLength) {
  // The page length is written high byte first: 300 becomes 01h 2Ch. It is not derived from
  // pages.size().
  Bytes b{0x00, 0x00, uint8_t(pageLength >> 8), uint8_t(pageLength)};
  b.insert(b.end(), pages.begin(), pages.end());
  return QorScsiVpdDirectory(QorTest::bufferOf(b, QOR_BIG_ENDIAN, QorScsiVpdDirectory::kLength));
}

}  // namespace

TEST(ScsiInquiryBuffer, ItemsFollowTheFieldTable) {
  QorScsiInquiryBuffer inquiry = inquiryOf(inquiryBytes());
  QorDevGenData<_QorDataItem> out;
  ASSERT_EQ(inquiry.fillItems(out), 0u);
  // The eight version descriptors take indexes 21 to 28, which makes 29 items.
  ASSERT_EQ(out.count(), 29u);
  struct Expected {
    unsigned index;
    const char* name;
    unsigned char kind;
    uint64_t value;
    const char* text;
  };
  const Expected kExpected[] = {
      {0, "Peripheral qualifier", QOR_ITEM_NUMBER, 5, ""},
      {1, "Peripheral device type", QOR_ITEM_NUMBER, 5, ""},
      {2, "Removable medium", QOR_ITEM_BIT, 1, ""},
      {3, "Version", QOR_ITEM_NUMBER, 6, ""},
      {4, "Normal ACA supported", QOR_ITEM_BIT, 1, ""},
      {6, "Response data format", QOR_ITEM_NUMBER, 2, ""},
      {7, "Additional length", QOR_ITEM_NUMBER, 91, ""},
      {9, "Access controls coordinator", QOR_ITEM_BIT, 0, ""},
      {10, "Target port group supported", QOR_ITEM_NUMBER, 3, ""},
      {12, "Protect", QOR_ITEM_BIT, 1, ""},
      {14, "Vendor specific byte6:bit5", QOR_ITEM_BIT, 1, ""},
      {17, "Vendor specific byte7:bit0", QOR_ITEM_BIT, 1, ""},
      {18, "T10 vendor identification", QOR_ITEM_TEXT, 0, "MAKER"},
      {19, "Product identification", QOR_ITEM_TEXT, 0, "RQ45PKT1200"},
      {20, "Product revision level", QOR_ITEM_TEXT, 0, "RP05"},
      {21, "Version descriptor 1", QOR_ITEM_NUMBER, 1120, ""},  // 04h 60h, big-endian
      {22, "Version descriptor 2", QOR_ITEM_NUMBER, 0, ""},
      {28, "Version descriptor 8", QOR_ITEM_NUMBER, 0xA0, ""},
  };
  for (const Expected& e : kExpected) {
    const _QorDataItem& item = out.items[e.index];
    EXPECT_EQ(item.name, e.name) << e.index;
    EXPECT_EQ(item.kind, e.kind) << e.name;
    EXPECT_EQ(item.value, e.value) << e.name;
    // Number and bit items must carry an empty text, and text items a value of 0, so both members
    // are compared for each row.
    EXPECT_EQ(item.text, e.text) << e.name;
  }
}

TEST(ScsiInquiryBuffer, PrintsOneLinePerFieldWithTrimmedTexts) {
  struct Case {
    std::string vendor, shown;
  };
  // Trailing spaces are cut from a vendor, but one made of spaces alone is printed at its full
  // eight characters.
  const Case kCases[] = {{"MAKER   ", "MAKER"}, {"        ", "        "}};
  for (const Case& c : kCases) {
    QorScsiInquiryBuffer inquiry = inquiryOf(inquiryBytes(c.vendor));
    std::string text = printed(inquiry);
    // Position 0 means that nothing is printed ahead of the first field.
    EXPECT_EQ(text.find(line("Peripheral qualifier", "5")), 0u);
    EXPECT_NE(text.find(line("T10 vendor identification", c.shown)), std::string::npos) << text;
    EXPECT_NE(text.find(line("Version descriptor 1", "1120")), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 29);
  }
}

TEST(ScsiInquiryBuffer, CopyOfAShortSourceStopsAtItsEnd) {
  Bytes bytes = inquiryBytes();
  QorScsiInquiryBuffer full = inquiryOf(bytes);
  QorScsiInquiryBuffer copy(full);
  // 74 bytes end exactly after version descriptor 8, at bytes 72-73.
  EXPECT_EQ(copy.getLength(), 74u);
  EXPECT_EQ(copy.value("Version descriptor 1"), 1120u);

  // 36 bytes end right after the revision level at bytes 32-35, so that field is still whole while
  // descriptor 1 at byte 58 is out of reach.
  QorScsiInquiryBuffer shortCopy(QorTest::bufferOf(Bytes(bytes.begin(), bytes.begin() + 36)));
  EXPECT_EQ(shortCopy.text("Product revision level"), "RP05");
  EXPECT_EQ(thrownLibCode([&] { shortCopy.value("Version descriptor 1"); }), 7);
  QorDevGenData<_QorDataItem> out;
  EXPECT_EQ(libCode(shortCopy.fillItems(out)), 7);
  // The items filled before the failure stay in the list: indexes 0 to 20, up to the revision
  // level.
  EXPECT_EQ(out.count(), 21u);
}

TEST(ScsiVpdDirectory, ListsOnlyThePagesThePageLengthCovers) {
  struct Case {
    const char* name;
    Bytes pages;
    unsigned pageLength;
    uint8_t page;
    bool supported;
  };
  // With page length 0 even page 00h is unsupported, since the answer comes from the list alone.
  // With length 2 the 83h in third place is present in the bytes but not counted.
  const Case kCases[] = {
      {"page length 0, page 00h", {0x00, 0x80, 0x83}, 0, 0x00, false},
      {"page length 0, page 83h", {0x00, 0x80, 0x83}, 0, 0x83, false},
      {"listed", {0x00, 0x80, 0x83}, 3, 0x83, true},
      {"not listed", {0x00, 0x80, 0x83}, 3, 0x86, false},
      {"beyond the page length", {0x00, 0x80, 0x83}, 2, 0x83, false},
      {"last of a full list", Bytes(256, 0xB0), 256, 0xB0, true},
  };
  for (const Case& c : kCases) {
    QorScsiVpdDirectory directory = directoryOf(c.pages, c.pageLength);
    EXPECT_EQ(directory.isPageSupported(c.page), c.supported) << c.name;
  }
}

TEST(ScsiVpdDirectory, ListBoundsAreChecked) {
  QorScsiVpdDirectory longList = directoryOf({0x00, 0x80}, 300);
  EXPECT_TRUE(longList.isPageSupported(0x80));
  // Page 80h is found before the data runs out. The search for 86h goes on towards the declared
  // 300 entries and throws at the buffer's end instead of answering false.
  EXPECT_EQ(thrownLibCode([&] { longList.isPageSupported(0x86); }), 7);
  EXPECT_EQ(thrownLibCode([] {
              // 259 is one byte less than a 4-byte header with 256 page codes, and here the
              // constructor itself throws.
              QorScsiVpdDirectory d(QorTest::bufferOf({0x00, 0x00, 0x00, 0x01, 0x80}, QOR_BIG_ENDIAN, 259));
            }),
            7);
}
