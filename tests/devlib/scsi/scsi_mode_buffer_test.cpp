// The mode-data framework over hand-made mode data: where the header, the
// block descriptor and the page area lie in both forms, what is listed, the
// kept page and descriptor, trimming, the hex dump header, and the length
// faults of mode data from a drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "devlib/scsi/qorlib_scsi_mode_pages.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

using Bytes = std::vector<uint8_t>;

// A buffer of length bytes (at least the data) that holds data.
template <class Buffer>
void fill(Buffer& buffer, const Bytes& data) {
  // The copy has no bound of its own, so the buffer must be at least as long as the data. Both
  // builders below see to that by taking the larger of the two lengths.
  std::copy(data.begin(), data.end(), buffer.getBuffer());
}

// The generic class takes its page code, subpage code and name from the caller, here 0x01, 0 and
// "Generic". A length of 0 gives a buffer of just the data; a larger one leaves spare bytes behind
// it, which the trimming and length fault tests need.
std::unique_ptr<QorScsiGenericModeBuffer> generic(const Bytes& data, int form, unsigned length = 0,
                                                  std::string label = "") {
  auto buffer = std::make_unique<QorScsiGenericModeBuffer>(std::max(length, unsigned(data.size())), form, 0x01, 0,
                                                           "Generic", std::move(label));
  fill(*buffer, data);
  return buffer;
}

// For the buffer classes that know their own page: their constructors take a length, a form and a
// label, so the page code comes from the class and not from the data.
template <class Buffer>
std::unique_ptr<Buffer> standard(const Bytes& data, int form, unsigned length = 0, std::string label = "") {
  auto buffer = std::make_unique<Buffer>(std::max(length, unsigned(data.size())), form, std::move(label));
  fill(*buffer, data);
  return buffer;
}

// An item without a mnemonic is shown by its name, so that it still turns up in a compared list
// instead of as an empty string.
std::vector<std::string> mnemonicsOf(const std::vector<_QorModeItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.mnemonic.empty() ? item.name : item.mnemonic);
  return out;
}

// The result points into the given vector and is good only until that vector changes. A missing
// mnemonic gives nullptr, which the callers below dereference unchecked, so ask for mnemonics that
// are known to be listed.
const _QorModeItem* itemOf(const std::vector<_QorModeItem>& items, const std::string& mnemonic) {
  for (const auto& item : items)
    if (item.mnemonic == mnemonic) return &item;
  return nullptr;
}

// 6-byte form: mode data length 23 (24 bytes in all), a short descriptor of
// 4096 blocks of 512 bytes, then a 12-byte Read-Write Error Recovery page.
const Bytes kSix = {0x17, 0x00, 0x10, 0x08,                                                  // header
                    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00,                          // descriptor
                    0x81, 0x0A, 0xC0, 0x14, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00};  // page
// 10-byte form without a descriptor: the Caching page at 8.
const Bytes kTenCaching = {0x00, 0x1A, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x88, 0x12, 0x04, 0x00, 0xFF, 0xFF,
                           0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// 10-byte form with long LBA and a 16-byte descriptor, then a 4-byte page.
const Bytes kTenLong = {0x00, 0x1A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10,  // header, LONGLBA
                        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // 2^32 blocks
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,  // of 4096 bytes
                        0x3A, 0x02, 0x00, 0x00};

}  // namespace

TEST(ScsiModeBuffer, WhereTheHeaderDescriptorAndPageAreaLie) {
  auto six = standard<QorScsiRwErrRecoveryModeBuffer>(kSix, kModeCmd6);
  // The length byte does not count itself: 0x17 is 23, plus 1 makes 24.
  EXPECT_EQ(six->getHeader().getTotalLength(), 24u);
  EXPECT_EQ(six->getHeader().getLength(), 4u);
  // The caller owns the returned descriptor object, but not the bytes: the next check shows that
  // it points into the mode buffer, right behind the 4-byte header.
  std::unique_ptr<QorScsiModeBlkDesc> desc(six->createBlockDesc());
  EXPECT_EQ(desc->getBuffer(), six->getBuffer() + 4);
  EXPECT_EQ(desc->getLength(), 8u);
  EXPECT_EQ(desc->getNumberOfBlocks(), 4096u);
  EXPECT_EQ(desc->getBlockLength(), 512u);
  unsigned offset = 0, length = 0;
  // The page area starts after header and descriptor, 4 + 8 = 12, and runs to the end of the mode
  // data, 24 - 12 = 12 bytes.
  ASSERT_EQ(six->getPageRange(offset, length), 0u);
  EXPECT_EQ(offset, 12u);
  EXPECT_EQ(length, 12u);
  std::unique_ptr<QorScsiModePage> page(six->getPage<QorScsiModePage>(true));
  EXPECT_EQ(page->getBuffer(), six->getBuffer() + 12);
  EXPECT_EQ(page->getPageCode(), 0x01u);
  EXPECT_TRUE(page->isSaveable());

  auto ten = standard<QorScsiCachingModeBuffer>(kTenCaching, kModeCmd10);
  // In this form the length field has two bytes and leaves both out: 0x001A is 26, plus 2 makes
  // 28. With no descriptor the page area starts at 8, which leaves 20 bytes.
  ASSERT_EQ(ten->getPageRange(offset, length), 0u);
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(length, 20u);
  EXPECT_TRUE(ten->getHeader().isDpoFuaSupported());
  EXPECT_FALSE(ten->getHeader().isLongLba());
}

TEST(ScsiModeBuffer, ItemsComeInTheOrderHeaderDescriptorPage) {
  struct Case {
    const char* name;
    std::unique_ptr<QorScsiModeBuffer> buffer;
    bool withDesc;
    std::vector<std::string> listed;
  };
  // The first flag of getModeItems asks for the header items and the second for the descriptor
  // items; page parameters come last. The generic buffer has no parameter table, so its list ends
  // with the descriptor even though a page follows in the data.
  Case cases[] = {
      {"6-byte form, five header items",
       standard<QorScsiRwErrRecoveryModeBuffer>(kSix, kModeCmd6),
       true,
       {"MODELEN", "MTYPE", "W_PROT", "DPO_FUA", "BDL", "NLB", "LBL", "AWRE", "ARRE", "TB", "RC", "EER", "PER", "DTE",
        "DCR", "RRC", "LBPERE", "WRC", "RTL"}},
      {"10-byte form, six header items, descriptor length 0 lists no descriptor",
       standard<QorScsiCachingModeBuffer>(kTenCaching, kModeCmd10),
       true,
       {"MODELEN", "MTYPE", "W_PROT", "DPO_FUA", "LLBA", "BDL", "IC", "ABPF", "CAP", "DISC", "SIZE", "WCE", "MF",
        "RCD", "DRRP", "WRP", "DPFTL", "MINPF", "MAXPF", "MAXPFC", "FSW", "LBCSS", "DRA", "NVDIS", "NCS", "CSS"}},
      {"generic buffer: header and descriptor only",
       generic(kTenLong, kModeCmd10),
       true,
       {"MODELEN", "MTYPE", "W_PROT", "DPO_FUA", "LLBA", "BDL", "NLB", "LBL"}},
  };
  for (Case& c : cases) {
    std::vector<_QorModeItem> items;
    c.buffer->getModeItems(items, true, c.withDesc);
    EXPECT_EQ(mnemonicsOf(items), c.listed) << c.name;
  }

  // Header items are read-only and not settable; parameters carry their masks.
  std::vector<_QorModeItem> items;
  // The temporary buffer is gone at the end of this statement while the items are read afterwards,
  // so items must carry their own values and not refer to the buffer's bytes.
  standard<QorScsiRwErrRecoveryModeBuffer>(kSix, kModeCmd6)->getModeItems(items, true, true);
  EXPECT_EQ(items[0].name, "Mode Data Length");
  EXPECT_EQ(items[0].value, 23u);
  EXPECT_EQ(items[0].read_only, 1);
  EXPECT_EQ(items[0].mask, 0u);
  // The masks give the width of each field in the short descriptor: four bytes for the number of
  // blocks, three for the block length.
  EXPECT_EQ(itemOf(items, "NLB")->mask, 0xFFFFFFFFu);
  EXPECT_EQ(itemOf(items, "NLB")->read_only, 0);
  EXPECT_EQ(itemOf(items, "LBL")->mask, 0xFFFFFFu);
  EXPECT_EQ(itemOf(items, "RRC")->value, 0x14u);
  EXPECT_EQ(itemOf(items, "RTL")->mask, 0xFFFFu);
  // Emptied first, so that front() below can only be an item of the second call. With both flags
  // off that is the first page parameter.
  items.clear();
  standard<QorScsiRwErrRecoveryModeBuffer>(kSix, kModeCmd6)->getModeItems(items, false, false);
  EXPECT_EQ(items.front().mnemonic, "AWRE");
}

TEST(ScsiModeBuffer, LongLbaGivesTheSixteenByteDescriptor) {
  auto ten = generic(kTenLong, kModeCmd10);
  EXPECT_TRUE(ten->getHeader().isLongLba());
  std::unique_ptr<QorScsiModeBlkDesc> desc(ten->createBlockDesc());
  // The LONGLBA bit in the header picks the descriptor class; callers see just the base type and
  // need not know which one they got.
  EXPECT_NE(dynamic_cast<QorScsiModeBlkDescLongLba*>(desc.get()), nullptr);
  EXPECT_EQ(desc->getLength(), 16u);
  // The count is 2^32, one more than 32 bits can hold, so a value cut to the short descriptor's
  // width would read as 0 here.
  EXPECT_EQ(desc->getNumberOfBlocks(), 0x100000000u);
  EXPECT_EQ(desc->getBlockLength(), 4096u);
  std::vector<_QorModeItem> items;
  desc->getModeItems(items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "Number of logical blocks");
  EXPECT_EQ(items[0].mask, ~uint64_t(0));
  EXPECT_EQ(items[1].name, "Logical block length");
  EXPECT_EQ(items[1].mask, 0xFFFFFFFFu);

  // Writing the number of blocks changes bytes 8-15 and nothing else.
  Bytes before(ten->getBuffer(), ten->getBuffer() + ten->getLength());
  // The descriptor is a view, so the value goes straight into the mode buffer. 1000000 is
  // 0x0F4240, stored big-endian in eight bytes with five leading zeros.
  desc->param("NLB").setValue(1000000);
  Bytes expected = before;
  std::copy_n(Bytes{0, 0, 0, 0, 0x00, 0x0F, 0x42, 0x40}.begin(), 8, expected.begin() + 8);
  EXPECT_EQ(Bytes(ten->getBuffer(), ten->getBuffer() + ten->getLength()), expected);

  // The 6-byte form never reads long LBA.
  Bytes six = kSix;
  // Byte 2 goes from 0x10 to 0x11. The header must still report no long LBA, or the 8-byte
  // descriptor would be read as a 16-byte one.
  six[2] |= 0x01;
  EXPECT_FALSE(generic(six, kModeCmd6)->getHeader().isLongLba());
}

TEST(ScsiModeBuffer, KeptPageAndDescriptor) {
  auto buffer = standard<QorScsiCachingModeBuffer>(kTenCaching, kModeCmd10);
  EXPECT_FALSE(buffer->isSaveable());  // nothing kept yet
  // The buffer keeps this page and the pointer is only borrowed: it goes back through releasePage
  // and must not be deleted by the caller.
  QorScsiModePage* kept = buffer->createPage();
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(dynamic_cast<QorScsiCachingModePage*>(kept), nullptr);
  EXPECT_EQ(kept->getName(), "Caching mode page");
  // One page can be kept at a time. A second createPage throws code 1 rather than replacing the
  // first, which would leave the caller's pointer dangling.
  EXPECT_EQ(thrownLibCode([&] { buffer->createPage(); }), 1);
  // With false, getPage refuses while a page is kept. It throws before the delete runs; the delete
  // is there to free the page should the call return one.
  EXPECT_EQ(thrownLibCode([&] { delete buffer->getPage<QorScsiCachingModePage>(false); }), 1);
  // With true, getPage gives a separate page object over the same bytes, and this one belongs to
  // the caller.
  std::unique_ptr<QorScsiCachingModePage> forced(buffer->getPage<QorScsiCachingModePage>(true));
  EXPECT_NE(forced.get(), kept);

  // PS goes through the kept page.
  EXPECT_TRUE(buffer->isSaveable());
  buffer->setSaveable(false);
  // Byte 8 is the first page byte: 0x88 loses its top bit, PS, and keeps page code 0x08.
  EXPECT_EQ((*buffer)[8], 0x08);
  EXPECT_FALSE(buffer->isSaveable());

  // Only the kept page is released; a page the caller owns is left alone.
  QorScsiModePage* other = forced.get();
  // releasePage takes the pointer by reference and clears it when it releases the page. An
  // unchanged pointer therefore shows that the page was not taken for the kept one.
  buffer->releasePage(other);
  EXPECT_EQ(other, forced.get());
  buffer->releasePage(kept);
  EXPECT_EQ(kept, nullptr);
  EXPECT_FALSE(buffer->isSaveable());
  QorScsiModePage* again = buffer->createPage();
  EXPECT_NE(again, nullptr);

  auto withDesc = generic(kTenLong, kModeCmd10);
  // The descriptor follows the same rules as the page: one kept at a time, code 1 for a second,
  // and a cleared pointer on release, after which a new one can be kept.
  QorScsiModeBlkDesc* desc = withDesc->keepBlockDesc();
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(thrownLibCode([&] { withDesc->keepBlockDesc(); }), 1);
  withDesc->releaseBlockDesc(desc);
  EXPECT_EQ(desc, nullptr);
  EXPECT_NE(withDesc->keepBlockDesc(), nullptr);
}

TEST(ScsiModeBuffer, TrimToModeData) {
  Bytes data(28);
  // 27 plus the length byte itself makes 28, so trimming takes the buffer from 512 bytes to 28.
  data[0] = 27;  // 6-byte form, 28 bytes of mode data
  auto buffer = generic(data, kModeCmd6, 512);
  ASSERT_EQ(buffer->trimToModeData(), 0u);
  EXPECT_EQ(buffer->getLength(), 28u);
  ASSERT_EQ(buffer->trimToModeData(), 0u);  // already no longer
  EXPECT_EQ(buffer->getLength(), 28u);

  auto shorter = generic(kTenCaching, kModeCmd10);  // total 28 = its length
  EXPECT_EQ(shorter->trimToModeData(), 0u);
  EXPECT_EQ(shorter->getLength(), 28u);

  auto empty = generic(Bytes(16), kModeCmd10);  // no mode data: left as it is
  EXPECT_EQ(empty->trimToModeData(), 0u);
  EXPECT_EQ(empty->getLength(), 16u);
  auto cut = generic({0x02, 0, 0, 0}, kModeCmd6, 16);  // 3 bytes of mode data: shorter than the header
  // A refused trim must leave the length alone, so that the caller still has the buffer it started
  // with.
  EXPECT_EQ(libCode(cut->trimToModeData()), 6);
  EXPECT_EQ(cut->getLength(), 16u);
}

// Mode data from a drive decide where views go; every length fault is a
// status word, never a view past the bytes.
TEST(ScsiModeBuffer, LengthFaultsOfModeData) {
  // One row gives the outcome of three calls on the same bytes, because they check different
  // things: a page area can be fine where the descriptor is not, and the other way round. Code 0
  // means that the call succeeds.
  struct Case {
    const char* name;
    Bytes data;
    int form;
    unsigned bufferLength;
    int pageCode;       // getPage
    int rangeCode;      // getPageRange
    unsigned rangeEnd;  // offset + length when rangeCode is 0
    int descCode;       // createBlockDesc
  };
  // A status reports success as 0 but thrownLibCode reports it as -1. This conversion lets the
  // table write 0 for success in the throwing calls too.
  auto thrown = [](int code) { return code == 0 ? -1 : code; };  // -1: nothing thrown
  // Two rows traced. Length 0x0040 claims 66 bytes in a buffer of 16: getPage and createBlockDesc
  // fail with 6, while getPageRange stops at the buffer's end and reports 8 + 8 = 16. Descriptor
  // length 4 puts the page at 4 + 4 = 8, and 0x0B gives 12 bytes in all, so the page area is 8 to
  // 12 and usable, but a descriptor of 8 bytes does not fit into 4.
  const Case kCases[] = {
      {"mode data length 0", Bytes(16), kModeCmd10, 16, 2, 2, 0, 2},
      {"mode data longer than the buffer", {0x00, 0x40, 0, 0, 0, 0, 0, 0, 0x08, 0x12, 0x04}, kModeCmd10, 16, 6, 0, 16,
       6},
      {"header and descriptor fill the buffer", {0x0B, 0, 0, 0x08, 0, 0, 0x10, 0, 0, 0, 2, 0}, kModeCmd6, 12, 6, 6, 0,
       0},
      {"mode data end inside the descriptor", {0x05, 0, 0, 0x08, 0, 0, 0x10, 0, 0, 0, 2, 0}, kModeCmd6, 16, 6, 6, 0, 6},
      {"mode data end right at the first page", {0x0B, 0, 0, 0x08, 0, 0, 0x10, 0, 0, 0, 2, 0}, kModeCmd6, 16, 6, 6, 0,
       0},
      {"descriptor length shorter than a descriptor", {0x0B, 0, 0, 0x04, 0, 0, 0x10, 0, 0x08, 0x02, 0, 0}, kModeCmd6,
       12, 0, 0, 12, 6},
      {"descriptor length past the buffer", {0x17, 0, 0, 0x10, 0, 0, 0x10, 0, 0, 0, 2, 0}, kModeCmd6, 16, 6, 6, 0, 6},
  };
  for (const Case& c : kCases) {
    auto buffer = generic(c.data, c.form, c.bufferLength);
    EXPECT_EQ(thrownLibCode([&] { delete buffer->getPage<QorScsiCachingModePage>(true); }), thrown(c.pageCode))
        << c.name;
    unsigned offset = 0, length = 0;
    EXPECT_EQ(libCode(buffer->getPageRange(offset, length)), c.rangeCode) << c.name;
    // Offset and length mean something only after success, so they are not compared for a failed
    // call.
    if (c.rangeCode == 0) {
      EXPECT_EQ(offset + length, c.rangeEnd) << c.name;
    }
    EXPECT_EQ(thrownLibCode([&] { delete buffer->createBlockDesc(); }), thrown(c.descCode)) << c.name;
    std::vector<_QorModeItem> items;
    buffer->getModeItems(items, false, true);  // never fails; lists what can be viewed
    // Nothing is compared here: the row passes if neither call throws, whatever the lengths in the
    // data say.
    buffer->setModeItems({_QorModeItem("", "WCE", 1, 1, 0)});
  }
  EXPECT_EQ(thrownLibCode([&] { generic(Bytes(16), kModeCmd10)->getHeader(); }), 2);
}

TEST(ScsiModeBuffer, ConstructionFaults) {
  // The smallest buffer is one header: 4 bytes in the 6-byte form and 8 in the 10-byte form. One
  // byte less fails with 6, and exactly 4 is accepted below.
  EXPECT_EQ(thrownLibCode([] { QorScsiGenericModeBuffer b(3, kModeCmd6, 0, 0, "", ""); }), 6);
  EXPECT_EQ(thrownLibCode([] { QorScsiGenericModeBuffer b(7, kModeCmd10, 0, 0, "", ""); }), 6);
  EXPECT_EQ(thrownLibCode([] { QorScsiGenericModeBuffer b(4, kModeCmd6, 0, 0, "", ""); }), -1);
  // The form is checked as well as the length: 64 bytes are plenty, but 12 is neither of the two
  // forms, which gives code 35.
  EXPECT_EQ(thrownLibCode([] { QorScsiGenericModeBuffer b(64, 12, 0, 0, "", ""); }), 35);
  // A header laid over a plain buffer makes its own length check and reports 7, not the 6 of the
  // mode buffer's constructor.
  QorBuffer three(3, QOR_BIG_ENDIAN);
  EXPECT_EQ(thrownLibCode([&] { QorScsiModeHdr h(three, kModeCmd6); }), 7);
}

// A kept page views the bytes: the buffer does not move them under it.
TEST(ScsiModeBuffer, BytesDoNotMoveUnderKeptViews) {
  auto buffer = standard<QorScsiCachingModeBuffer>(kTenCaching, kModeCmd10);
  buffer->createPage();
  // Growing may move the bytes, and the kept page would then point at the old ones. So resize is
  // refused with 6, and the length stays as it was.
  EXPECT_EQ(libCode(buffer->resize(4096)), 6);
  EXPECT_EQ(buffer->getLength(), 28u);
  auto free = generic(kTenCaching, kModeCmd10);
  ASSERT_EQ(free->resize(4096), 0u);
  EXPECT_EQ(free->getHeader().getTotalLength(), 28u);  // the header follows the bytes
  // The page is taken after the resize, since a view from before it could point to the old place.
  std::unique_ptr<QorScsiModePage> page(free->getPage<QorScsiModePage>(true));
  EXPECT_EQ(page->getBuffer(), free->getBuffer() + 8);
}

TEST(ScsiModeBuffer, HexDumpHeader) {
  struct Case {
    std::unique_ptr<QorScsiModeBuffer> buffer;
    const char* firstLine;
  };
  // The Informational Exceptions buffer holds nothing but zeros and still shows page 0x1C, so the
  // header line is built from the class and not from the data. An empty label drops the
  // parentheses too.
  Case cases[] = {
      {standard<QorScsiCachingModeBuffer>(kTenCaching, kModeCmd10, 0, "Current"),
       "Caching Mode Page (Current) [Page: 0x08, SubPage: 0x0000] Hex-Dump"},
      {standard<QorScsiInfoExcpCtrlModeBuffer>(Bytes(20), kModeCmd10),
       "Informational Exceptions Control Mode Page [Page: 0x1C, SubPage: 0x0000] Hex-Dump"},
      {generic(Bytes(16), kModeCmd10), "Generic [Page: 0x01, SubPage: 0x0000] Hex-Dump"},
  };
  for (Case& c : cases) {
    std::stringstream out;
    // The first line is compared from its first character, so the test fails if hexDump appends to
    // what the stream already holds.
    out << "stale";
    c.buffer->hexDump(out);
    std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine);
    EXPECT_NE(text.find("00 00"), std::string::npos);
  }
  auto named = generic(Bytes(16), kModeCmd10);
  // The new identification replaces the name and also the page code, which goes from 0x01 to 0x00
  // in the header line.
  named->setIdentification("SCSI Mode block descriptor");
  std::stringstream out;
  named->hexDump(out);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')),
            "SCSI Mode block descriptor [Page: 0x00, SubPage: 0x0000] Hex-Dump");
}
