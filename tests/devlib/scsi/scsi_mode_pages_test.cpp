// The standard mode pages over hand-made pages: positions of their
// parameters, setting by mnemonic, and pages shorter than their tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "devlib/scsi/qorlib_scsi_mode_pages.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using qortest::thrownLibCode;

namespace {

using Bytes = std::vector<uint8_t>;

// Mode data of the 10-byte form without a descriptor around one page.
Bytes modeData(const Bytes& page) {
  // The eight header bytes start as zeros, so the descriptor length is 0 and the page lies at
  // offset 8. That is why the tests index with 8 + page byte.
  Bytes data(8 + page.size());
  // The length field leaves out its own two bytes: 8 + page size - 2. A page of 20 bytes gives 26,
  // or 0x001A.
  unsigned length = unsigned(page.size()) + 6;
  data[0] = uint8_t(length >> 8);
  data[1] = uint8_t(length);
  std::copy(page.begin(), page.end(), data.begin() + 8);
  return data;
}

// The generic class takes a page code, subpage code and name that the others do not. The choice
// has to be made with if constexpr, since a plain if would compile both constructor calls for each
// class and fail.
template <class Buffer>
std::unique_ptr<Buffer> bufferWith(const Bytes& page) {
  Bytes data = modeData(page);
  std::unique_ptr<Buffer> buffer;
  if constexpr (std::is_same_v<Buffer, QorScsiGenericModeBuffer>)
    buffer = std::make_unique<Buffer>(unsigned(data.size()), kModeCmd10, 0, 0, "", "Current");
  else
    buffer = std::make_unique<Buffer>(unsigned(data.size()), kModeCmd10, "Current");
  std::copy(data.begin(), data.end(), buffer->getBuffer());
  return buffer;
}

// This is a copy, so a result taken before a write can serve as the expected state after it.
Bytes bytesOf(const QorBuffer& buffer) { return Bytes(buffer.getBuffer(), buffer.getBuffer() + buffer.getLength()); }

// With header and descriptor items left out, index 0 is the page's first parameter, which the
// tests that index the list rely on.
std::vector<_QorModeItem> pageItems(QorScsiModeBuffer& buffer) {
  std::vector<_QorModeItem> items;
  buffer.getModeItems(items, false, false);
  return items;
}

// A missing mnemonic returns 0 but also records a failure, so a check that expects 0 cannot pass
// just because the parameter is not listed. The test goes on after it.
uint64_t valueOf(const std::vector<_QorModeItem>& items, const std::string& mnemonic) {
  for (const auto& item : items)
    if (item.mnemonic == mnemonic) return item.value;
  ADD_FAILURE() << mnemonic << " not listed";
  return 0;
}

// Only mnemonic and value are filled in. The writes below work with an empty name and zeros for
// the rest, so setModeItems finds its target by the mnemonic and takes the mask from the page's
// own table.
_QorModeItem set(const char* mnemonic, uint64_t value) { return _QorModeItem("", mnemonic, value, 0, 0); }

// 0x88 is PS plus page code 0x08, and 0x12 says that 18 bytes follow the first two, 20 in all. The
// 0x04 in byte 2 is the writeback cache bit, WCE.
const Bytes kCaching = {0x88, 0x12, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                        0xFF, 0xFF, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

TEST(ScsiModePages, CachingReadAndSetByMnemonic) {
  auto buffer = bufferWith<QorScsiCachingModeBuffer>(kCaching);
  std::vector<_QorModeItem> items = pageItems(*buffer);
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items[5].name, "Writeback cache enable");
  EXPECT_EQ(items[5].value, 1u);
  EXPECT_EQ(items[5].mask, 1u);
  EXPECT_EQ(items[7].name, "Read cache disable");
  EXPECT_EQ(items[7].value, 0u);
  EXPECT_EQ(valueOf(items, "MAXPFC"), 65535u);
  EXPECT_EQ(valueOf(items, "NCS"), 0x20u);

  // Only RCD changes; mnemonics match exactly, and others are skipped.
  Bytes before = bytesOf(*buffer);
  // Byte 2 starts as 0x04. RCD is bit 0 and makes it 0x05; had "wce" matched without regard to
  // case, WCE would be cleared and the byte would be 0x01. MODELEN is a header item and cannot be
  // set this way.
  buffer->setModeItems({set("RCD", 1), set("wce", 0), set("MODELEN", 0), set("NOPE", 7)});
  Bytes expected = before;
  expected[8 + 2] = 0x05;
  EXPECT_EQ(bytesOf(*buffer), expected);

  // A value wider than its parameter is cut to its width.
  buffer->setModeItems({set("WRP", 0x1F)});
  EXPECT_EQ((*buffer)[8 + 3], 0x0F);
  buffer->setModeItems({set("DRRP", 0xA)});
  EXPECT_EQ((*buffer)[8 + 3], 0xAF);  // the high half of byte 3
}

// The same mnemonic means another parameter in another page.
TEST(ScsiModePages, MnemonicsBelongToTheirPage) {
  Bytes powCond(40);
  powCond[0] = 0x1A;
  powCond[1] = 0x26;
  auto power = bufferWith<QorScsiPowCondModeBuffer>(powCond);
  // IC is bit 3 of byte 3 in the Power Condition page, giving 0x08, but bit 7 of byte 2 in the
  // Caching page, where 0x04 becomes 0x84. A shared mnemonic table would write to the wrong place
  // in one of them.
  power->setModeItems({set("IC", 1)});
  EXPECT_EQ((*power)[8 + 3], 0x08);
  EXPECT_EQ((*power)[8 + 2], 0x00);

  auto caching = bufferWith<QorScsiCachingModeBuffer>(kCaching);
  caching->setModeItems({set("IC", 1)});
  EXPECT_EQ((*caching)[8 + 2], 0x84);

  Bytes ie = {0x1C, 0x0A, 0x10, 0x04, 0, 0, 0, 0, 0, 0, 0, 0};
  auto exceptions = bufferWith<QorScsiInfoExcpCtrlModeBuffer>(ie);
  // DEXCPT is not a mnemonic of this page's table, so byte 2 stays 0x10. DEC is one: it adds bit 3
  // and gives 0x18.
  exceptions->setModeItems({set("DEXCPT", 1)});
  EXPECT_EQ((*exceptions)[8 + 2], 0x10);
  exceptions->setModeItems({set("DEC", 1)});
  EXPECT_EQ((*exceptions)[8 + 2], 0x18);
  std::vector<_QorModeItem> items = pageItems(*exceptions);
  EXPECT_EQ(valueOf(items, "MRIE"), 4u);
  EXPECT_EQ(items.back().name, "Report count");
  EXPECT_EQ(items.back().mask, 0xFFFFFFFFu);

  // A buffer names its own page's fields whatever page its data hold.
  Bytes control = {0x0A, 0x0A, 0x04, 0x10, 0, 0x05, 0, 0, 0xFF, 0xFF, 0x38, 0x40};
  // The data hold a Control page, but its byte 2 is 0x04 and the Caching table reads that bit as
  // WCE. A caller must therefore match the buffer class to the page it asked for.
  auto wrong = bufferWith<QorScsiCachingModeBuffer>(control);
  EXPECT_EQ(valueOf(pageItems(*wrong), "WCE"), 1u);
}

// Each page's parameters at their positions: one row per page, a value
// written through the mnemonic lands in exactly these bytes.
TEST(ScsiModePages, ParameterPositions) {
  struct Case {
    const char* mnemonic;
    uint64_t value;
    unsigned byte;  // page byte where the written value begins
    Bytes written;
  };
  struct PageCase {
    const char* name;
    std::unique_ptr<QorScsiModeBuffer> buffer;
    std::vector<Case> cases;
  };
  // The page length leaves out the two header bytes, so 40 bytes give 38. It has to cover the
  // whole page, because parameters past the page's end are not listed and cannot be set.
  auto blank = [](uint8_t code, unsigned length) {
    Bytes page(length);
    page[0] = code;
    page[1] = uint8_t(length - 2);
    return page;
  };
  // The values are mostly the largest a field can hold, so its position and width both show: UAIC
  // 3 becomes 0x30 in bits 4 and 5, and CCFI and CCFT share byte 39 as 0xC0 and 0x0C. Multi-byte
  // values use differing bytes, so a swapped order would be seen.
  PageCase pages[] = {
      {"Read-Write Error Recovery",
       bufferWith<QorScsiRwErrRecoveryModeBuffer>(blank(0x01, 12)),
       {{"AWRE", 1, 2, {0x80}}, {"LBPERE", 1, 7, {0x80}}, {"RTL", 0x1234, 10, {0x12, 0x34}}}},
      {"Disconnect-Reconnect",
       bufferWith<QorScsiDisconnectReconnectModeBuffer>(blank(0x02, 16)),
       {{"FA", 7, 12, {0x70}}, {"DTDC", 7, 12, {0x07}}, {"FBS", 0xABCD, 14, {0xAB, 0xCD}}}},
      {"Verify Error Recovery",
       bufferWith<QorScsiVerifyErrRecoveryModeBuffer>(blank(0x07, 12)),
       {{"VRC", 0x33, 3, {0x33}}, {"VRTL", 0x0102, 10, {0x01, 0x02}}}},
      {"Control",
       bufferWith<QorScsiCntrolModeBuffer>(blank(0x0A, 12)),
       {{"TST", 7, 2, {0xE0}}, {"QERR", 3, 3, {0x06}}, {"UAIC", 3, 4, {0x30}}, {"AM", 7, 5, {0x07}},
        {"ETCT", 0x3840, 10, {0x38, 0x40}}}},
      {"Power Condition",
       bufferWith<QorScsiPowCondModeBuffer>(blank(0x1A, 40)),
       {{"PBP", 3, 2, {0xC0}}, {"IACT", 0x01020304, 4, {1, 2, 3, 4}}, {"SYCT", 0x0A0B0C0D, 20, {0xA, 0xB, 0xC, 0xD}},
        {"CCFI", 3, 39, {0xC0}}, {"CCFT", 3, 39, {0x0C}}}},
      {"Informational Exceptions Control",
       bufferWith<QorScsiInfoExcpCtrlModeBuffer>(blank(0x1C, 12)),
       {{"PERF", 1, 2, {0x80}}, {"IT", 0x11223344, 4, {0x11, 0x22, 0x33, 0x44}}, {"RC", 5, 8, {0, 0, 0, 5}}}},
  };
  for (PageCase& p : pages) {
    for (const Case& c : p.cases) {
      // The whole buffer is compared and not just the written bytes, so a write that touches a
      // neighbour fails the row.
      Bytes before = bytesOf(*p.buffer);
      p.buffer->setModeItems({set(c.mnemonic, c.value)});
      Bytes expected = before;
      std::copy(c.written.begin(), c.written.end(), expected.begin() + 8 + c.byte);
      EXPECT_EQ(bytesOf(*p.buffer), expected) << p.name << " " << c.mnemonic;
      // Reading back through the item list checks that reading and writing use the same position.
      EXPECT_EQ(valueOf(pageItems(*p.buffer), c.mnemonic), c.value) << p.name << " " << c.mnemonic;
      // Rows can share a byte: FA leaves 0x70 in byte 12, and without the clearing DTDC would give
      // 0x77 where the row expects 0x07.
      p.buffer->getBuffer()[8 + c.byte] = 0;  // back to blank for the next row
      std::fill_n(p.buffer->getBuffer() + 8 + c.byte, c.written.size(), 0);
    }
  }
  // The Control page's byte 4 bits 0-2 belong to no parameter.
  auto control = bufferWith<QorScsiCntrolModeBuffer>(Bytes{0x0A, 0x0A, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0});
  // Byte 4 is 0x07 and the other parameter bytes are 0, so one nonzero value would mean that a
  // table row covers those bits.
  for (const auto& item : pageItems(*control)) EXPECT_EQ(item.value, 0u) << item.mnemonic;
}

TEST(ScsiModePages, PageObjectsAndTheirNames) {
  struct Case {
    std::unique_ptr<QorScsiModeBuffer> buffer;
    const char* pageName;
    unsigned pageCode;
  };
  Case cases[] = {
      {std::make_unique<QorScsiRwErrRecoveryModeBuffer>(64, kModeCmd6, ""), "Read-Write Error Recovery mode page", 0x01},
      {std::make_unique<QorScsiDisconnectReconnectModeBuffer>(64, kModeCmd6, ""), "Disconnect-Reconnect mode page",
       0x02},
      {std::make_unique<QorScsiVerifyErrRecoveryModeBuffer>(64, kModeCmd6, ""), "Verify Error Recovery mode page", 0x07},
      {std::make_unique<QorScsiCachingModeBuffer>(64, kModeCmd6, ""), "Caching mode page", 0x08},
      {std::make_unique<QorScsiCntrolModeBuffer>(64, kModeCmd6, ""), "Control mode page", 0x0A},
      {std::make_unique<QorScsiPowCondModeBuffer>(64, kModeCmd6, ""), "Power Condition mode page", 0x1A},
      {std::make_unique<QorScsiInfoExcpCtrlModeBuffer>(64, kModeCmd6, ""), "Informational Exceptions Control mode page",
       0x1C},
  };
  for (Case& c : cases) {
    // Page code and subpage code are known before the buffer holds mode data, as a command that
    // asks for the page needs them first.
    EXPECT_EQ(c.buffer->getPageId(), c.pageCode) << c.pageName;
    EXPECT_EQ(c.buffer->getSubPageId(), 0u) << c.pageName;
    (*c.buffer)[0] = 63;  // 6-byte form, 64 bytes of mode data
    // The length byte set above matters here: with a mode data length of 0 there is no page to
    // view.
    QorScsiModePage* page = c.buffer->createPage();
    EXPECT_EQ(page->getName(), c.pageName);
    EXPECT_EQ(page->getBuffer(), c.buffer->getBuffer() + 4);
  }
}

// The page header as a plain page lists it, in both page formats.
TEST(ScsiModePages, PageHeaderOfAPlainPage) {
  // 0xCA is PS (0x80), SPF (0x40) and page code 0x0A. In this format byte 1 is the subpage code
  // and the length takes bytes 2 and 3. It claims 28 more bytes where only 4 follow, and the plain
  // page can still be viewed.
  Bytes spf = {0xCA, 0x01, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00};
  auto buffer = bufferWith<QorScsiGenericModeBuffer>(spf);
  std::unique_ptr<QorScsiModePage> page(buffer->getPage<QorScsiModePage>(true));
  EXPECT_TRUE(page->isSubPageFormat());
  EXPECT_EQ(page->getSubPageCode(), 1u);
  EXPECT_EQ(page->getPageLength(), 0x1Cu);
  std::vector<_QorModeItem> items;
  page->getModeItems(items);
  std::vector<std::string> names;
  for (const auto& item : items) {
    names.push_back(item.name);
    // Without a mnemonic and with mask 0, the page header fields are for display and cannot be set
    // through the item list.
    EXPECT_TRUE(item.mnemonic.empty());
    EXPECT_EQ(item.mask, 0u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Parameters Saveable", "SubPage Format", "Page Code", "SubPage Code",
                                             "Page Length"}));
  EXPECT_EQ(items[2].value, 0x0Au);

  // 0x88 has no SPF bit, so the length is the single byte 1 and the subpage code reads as 0. The
  // list then has four items, as Subpage Code is left out.
  auto plain = bufferWith<QorScsiGenericModeBuffer>(kCaching);
  std::unique_ptr<QorScsiModePage> page0(plain->getPage<QorScsiModePage>(true));
  EXPECT_EQ(page0->getSubPageCode(), 0u);
  EXPECT_EQ(page0->getPageLength(), 0x12u);
  items.clear();
  page0->getModeItems(items);
  EXPECT_EQ(items.size(), 4u);
}

// A drive that returns an older, shorter form of a page: the parameters
// past the page's end are not listed, and setting them writes nothing.
TEST(ScsiModePages, ParametersPastAShortPageAreLeftOut) {
  Bytes shortPowCond = {0x9A, 0x0A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x01, 0x2C};
  Bytes data = modeData(shortPowCond);
  // The length field was filled in before this and still says 20 bytes, so the padding lies
  // outside the mode data. A parameter read from it would show up as 0xEE bytes.
  data.resize(data.size() + 32, 0xEE);  // bytes after the mode data
  QorScsiPowCondModeBuffer buffer(unsigned(data.size()), kModeCmd10, "Current");
  std::copy(data.begin(), data.end(), buffer.getBuffer());

  std::vector<_QorModeItem> items = pageItems(buffer);
  std::vector<std::string> listed;
  for (const auto& item : items) listed.push_back(item.mnemonic);
  // The page length 0x0A makes the page 12 bytes long. IACT (0x64 = 100) and SZCT (0x012C = 300)
  // end with byte 11; the later timers would start at 12 or beyond.
  EXPECT_EQ(listed, (std::vector<std::string>{"PBP", "SY", "IC", "IB", "IA", "SZ", "IACT", "SZCT"}));
  EXPECT_EQ(valueOf(items, "IACT"), 100u);
  EXPECT_EQ(valueOf(items, "SZCT"), 300u);

  Bytes before = bytesOf(buffer);
  buffer.setModeItems({set("IBCT", 1), set("CCFI", 3), set("SYCT", 9)});
  EXPECT_EQ(bytesOf(buffer), before);

  std::unique_ptr<QorScsiPowCondModePage> page(buffer.getPage<QorScsiPowCondModePage>(true));
  // The two faults differ: ICCT is in this page's table but past the end of the short page, code
  // 7, while DEC is not in the table at all, code 3.
  EXPECT_EQ(thrownLibCode([&] { page->param("ICCT"); }), 7);
  EXPECT_EQ(thrownLibCode([&] { page->param("DEC"); }), 3);
  EXPECT_EQ(page->param("IA").value(), 1u);

  // A page cut by the end of the mode data, whatever its page length says.
  Bytes cut = {0x08, 0x12, 0x04, 0x00, 0xFF, 0xFF};
  Bytes cutData = modeData(cut);
  // The length has to be taken before the padding is added: 14 bytes give 12. Taken afterwards it
  // would be 30, and the padding would count as part of the page.
  cutData[1] = uint8_t(cutData.size() - 2);
  cutData.resize(32, 0xEE);
  QorScsiCachingModeBuffer cutBuffer(unsigned(cutData.size()), kModeCmd10, "");
  std::copy(cutData.begin(), cutData.end(), cutBuffer.getBuffer());
  listed.clear();
  for (const auto& item : pageItems(cutBuffer)) listed.push_back(item.mnemonic);
  // The page claims 20 bytes but 6 are there. DPFTL ends with byte 5 and is the last that fits;
  // MINPF would need bytes 6 and 7.
  EXPECT_EQ(listed, (std::vector<std::string>{"IC", "ABPF", "CAP", "DISC", "SIZE", "WCE", "MF", "RCD", "DRRP", "WRP",
                                              "DPFTL"}));
}
