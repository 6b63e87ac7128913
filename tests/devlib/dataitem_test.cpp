#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_logbuffer.h"
#include "osl/osl_alloc.h"
#include "testutil/alloc_failure.h"

using namespace DezozuDevlib;

TEST(QorDataItem, KindsFollowTheSource) {
  unsigned char bytes[10] = {0x0B, 0x00, ' ', ' ', 'A', 'B', ' ', ' ', ' ', ' '};
  QorBufField oneBit(bytes, 0, 3, 3, "Bit 3", QOR_LITTLE_ENDIAN);
  QorBufField twoBits(bytes, 0, 0, 1, "Bits 0-1", QOR_LITTLE_ENDIAN);
  QorWordField word(bytes, 0, "Word", QOR_BIG_ENDIAN);
  QorBufAscFld text(bytes, 2, 8, "Model", QOR_LITTLE_ENDIAN);
  struct Case {
    const char* name;
    _QorDataItem item;
    std::string itemName;
    unsigned kind;
    uint64_t value;
    std::string text;
    int id;
    unsigned flags;
  };
  const Case kCases[] = {
      {"one-bit field", _QorDataItem(&oneBit), "Bit 3", QOR_ITEM_BIT, 1, "", 0, 0},
      {"two-bit field", _QorDataItem(&twoBits), "Bits 0-1", QOR_ITEM_NUMBER, 3, "", 0, 0},
      {"renamed field with flags", _QorDataItem("Status", &word, 1), "Status", QOR_ITEM_NUMBER, 0x0B00, "", 0, 1},
      {"renamed bit", _QorDataItem("Ready", &oneBit, 0), "Ready", QOR_ITEM_BIT, 1, "", 0, 0},
      {"ascii field is trimmed", _QorDataItem(&text), "Model", QOR_ITEM_TEXT, 0, "AB", 0, 0},
      {"number", _QorDataItem("Count", 0x1122334455667788ull, 7, 1), "Count", QOR_ITEM_NUMBER,
       0x1122334455667788ull, "", 7, 1},
      {"literal zero is a number", _QorDataItem("Zero", 0), "Zero", QOR_ITEM_NUMBER, 0, "", 0, 0},
      {"text", _QorDataItem("Vendor", std::string("ACME")), "Vendor", QOR_ITEM_TEXT, 0, "ACME", 0, 0},
      {"title", _QorDataItem("Section", ""), "Section", QOR_ITEM_TEXT, 0, "", 0, 0},
      {"null text", _QorDataItem("Nothing", static_cast<const char*>(nullptr)), "Nothing", QOR_ITEM_TEXT, 0,
       "", 0, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.item.name, c.itemName) << c.name;
    EXPECT_EQ(c.item.kind, c.kind) << c.name;
    EXPECT_EQ(c.item.value, c.value) << c.name;
    EXPECT_EQ(c.item.text, c.text) << c.name;
    EXPECT_EQ(c.item.id, c.id) << c.name;
    EXPECT_EQ(c.item.flags, c.flags) << c.name;
  }
}

namespace {

// Counts live buffers so the tests see every delete.
int liveBuffers = 0;
struct CountedBuffer : QorLogBuffer {
  CountedBuffer() : QorLogBuffer(16, QOR_LITTLE_ENDIAN, 1, 0, "counted") { ++liveBuffers; }
  ~CountedBuffer() override { --liveBuffers; }
};

}  // namespace

TEST(QorDevGenData, ClearFreesOwnedBuffersOnceAndTheHolderRefills) {
  liveBuffers = 0;
  {
    QorDevGenData<_QorDataItem> holder;
    EXPECT_EQ(holder.flag, 0);
    holder.addBuffer(new CountedBuffer);
    holder.addBuffer(new CountedBuffer);
    holder.addItem(_QorDataItem("a", 1));
    EXPECT_EQ(liveBuffers, 2);
    holder.clear();
    EXPECT_EQ(liveBuffers, 0);
    EXPECT_TRUE(holder.items.empty());
    EXPECT_TRUE(holder.buffers.empty());
    holder.clear();  // nothing left to free
    holder.addBuffer(new CountedBuffer);
    holder.addItem(_QorDataItem("b", "text"));
    EXPECT_EQ(holder.count(), 1u);
    EXPECT_EQ(liveBuffers, 1);
  }  // destruction frees the refilled buffer, and only that one
  EXPECT_EQ(liveBuffers, 0);
}

TEST(QorDevGenData, CopiesShareBuffersAndFreeThemOnce) {
  liveBuffers = 0;
  auto* copy = new QorDevGenData<_QorDataItem>;
  {
    QorDevGenData<_QorDataItem> holder;
    holder.flag = 1;
    holder.addBuffer(new CountedBuffer);
    holder.addItem(_QorDataItem("a", 1));
    *copy = holder;
    QorDevGenData<_QorDataItem> second(holder);
    second.clear();  // lets go of its share only
    EXPECT_EQ(liveBuffers, 1);
    EXPECT_EQ(copy->buffers.at(0).get(), holder.buffers.at(0).get());
    EXPECT_EQ(copy->flag, 1);
  }
  EXPECT_EQ(liveBuffers, 1);  // the copy still holds it, whole
  EXPECT_EQ(copy->buffers.at(0)->getName(), "counted");
  EXPECT_EQ(copy->items.at(0).name, "a");
  QorDevGenData<_QorDataItem> moved(std::move(*copy));
  delete copy;
  EXPECT_EQ(liveBuffers, 1);
  moved.clear();
  EXPECT_EQ(liveBuffers, 0);
}

// Item texts: fixed texts are borrowed by every copy; any other text is
// copied, so a copy outlives the string it came from and the item it was
// copied from; moves hand the text over. Both kinds read as strings.
TEST(QorItemText, FixedTextsAreBorrowedOthersCopied) {
  static const char kFixed[] = "Number of READ commands";
  QorItemText fixed = QorItemText::fixed(kFixed);
  QorItemText fixedCopy = fixed;
  EXPECT_TRUE(fixedCopy.isFixed());
  EXPECT_EQ(fixedCopy.c_str(), kFixed);  // the same bytes, not a copy

  auto* source = new std::string("Sense Log [12] : Sense Key");
  QorItemText owned(*source);
  EXPECT_FALSE(owned.isFixed());
  EXPECT_NE(owned.c_str(), source->c_str());
  delete source;
  QorItemText ownedCopy = owned;
  EXPECT_NE(ownedCopy.c_str(), owned.c_str());
  QorItemText moved = std::move(owned);
  EXPECT_TRUE(owned.empty());
  owned = QorItemText("refilled after the move");
  EXPECT_EQ(owned, "refilled after the move");
  ownedCopy = fixed;  // frees the owned text it held
  EXPECT_EQ(ownedCopy.c_str(), kFixed);

  for (const QorItemText* text : {&fixed, &moved}) {
    std::string expected = text == &fixed ? kFixed : "Sense Log [12] : Sense Key";
    EXPECT_EQ(*text, expected);
    EXPECT_EQ(*text, expected.c_str());
    EXPECT_EQ(*text, std::string_view(expected));
    EXPECT_EQ(text->size(), expected.size());
    EXPECT_EQ(std::string(*text), expected);
    EXPECT_EQ(std::strlen(text->c_str()), expected.size());
    EXPECT_EQ("[" + *text + "]", "[" + expected + "]");
  }
  EXPECT_TRUE(QorItemText().empty());
  EXPECT_STREQ(QorItemText().c_str(), "");
  EXPECT_EQ(QorItemText(static_cast<const char*>(nullptr)).size(), 0u);
  EXPECT_TRUE(QorItemText::fixed("") == "");
}

// Items made of fixed texts keep borrowing through the copies of a holder
// and its parts, and items built from run-time strings keep their own.
TEST(QorItemText, ItemsCopyAsValues) {
  std::vector<_QorDataItem> items;
  items.emplace_back(QorItemText::fixed("Log Number"), uint64_t(7));
  {
    std::string built = "Sector Number [3] Log Number [2]";
    items.emplace_back(built, "");
  }
  std::vector<_QorDataItem> copy = items;
  items.clear();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_TRUE(copy[0].name.isFixed());
  EXPECT_EQ(copy[0].name, "Log Number");
  EXPECT_EQ(copy[0].value, 7u);
  EXPECT_EQ(copy[1].name, "Sector Number [3] Log Number [2]");
  EXPECT_EQ(copy[1].kind, QOR_ITEM_TEXT);
}

// Owned texts made on a thread that has ended, many chunks' worth (the
// later chunks whole large pages), stay whole until the last of them is
// gone, and are freed on another.
TEST(QorItemText, TextsOutliveTheThreadThatMadeThem) {
  constexpr unsigned kTexts = 150000;  // about 9 MB with their heads
  auto textOf = [](unsigned i) { return "Sense Log [" + std::to_string(i) + "] : Sense Key"; };
  std::vector<QorItemText> texts;
  std::thread maker([&] {
    for (unsigned i = 0; i < kTexts; ++i) texts.emplace_back(textOf(i));
    texts.emplace_back(std::string(10000, 'x'));  // longer than a chunk's share
  });
  maker.join();
  ASSERT_EQ(texts.size(), kTexts + 1);
  for (unsigned i = 0; i < kTexts; ++i) ASSERT_EQ(texts[i], textOf(i)) << i;
  EXPECT_EQ(texts.back().size(), 10000u);
  // The first half goes, whole chunks with it; the rest stays readable.
  texts.erase(texts.begin(), texts.begin() + kTexts / 2);
  for (unsigned i = 0; i < kTexts / 2; ++i) ASSERT_EQ(texts[i], textOf(kTexts / 2 + i)) << i;
}

// A holder filled item by item keeps every item, in order, as it grows
// through blocks of every size up to many large pages.
TEST(QorDevGenData, ItemsAddedOneByOneStayWholeAsTheHolderGrows) {
  constexpr unsigned kItems = 600000;  // about 19 MB of items
  QorDevGenData<_QorDataItem> holder;
  for (unsigned i = 0; i < kItems; ++i) {
    if (i % 3 == 0) {
      holder.addItem(_QorDataItem("Log [" + std::to_string(i) + "] Temperature", i));
    } else {
      holder.addItem(_QorDataItem(QorItemText::fixed("Error LBA"), i));
    }
  }
  ASSERT_EQ(holder.count(), kItems);
  for (unsigned i = 0; i < kItems; ++i) {
    ASSERT_EQ(holder.items[i].value, i) << i;
    if (i % 3 == 0) {
      ASSERT_EQ(holder.items[i].name, "Log [" + std::to_string(i) + "] Temperature") << i;
    } else {
      ASSERT_TRUE(holder.items[i].name.isFixed()) << i;
    }
  }
}

// Vectors of items from a quarter of a large page on start on a large-page
// boundary (so that filling them takes large pages), however they got their
// block: grown, reserved or copied; copies, moves and shrinking (back to a
// block from the heap) keep every item.
TEST(QorDevGenData, LargeItemBlocksAreAlignedAndKeepTheirItems) {
  constexpr size_t kLarge = kOslLargeBlockBytes / sizeof(_QorDataItem);
  auto aligned = [](const std::vector<_QorDataItem>& items) {
    return reinterpret_cast<uintptr_t>(items.data()) % kOslLargePageBytes == 0;
  };
  auto whole = [](const std::vector<_QorDataItem>& items, size_t count) {
    if (items.size() != count) return false;
    for (size_t i = 0; i < count; ++i)
      if (items[i].value != i || items[i].name != (i % 2 ? "Odd" : "Even [" + std::to_string(i) + "]")) return false;
    return true;
  };
  QorDevGenData<_QorDataItem> holder;
  for (size_t i = 0; i < kLarge + 1; ++i)
    holder.addItem(i % 2 ? _QorDataItem(QorItemText::fixed("Odd"), i) : _QorDataItem("Even [" + std::to_string(i) + "]", i));
  EXPECT_TRUE(aligned(holder.items));
  EXPECT_EQ(holder.items.capacity() * sizeof(_QorDataItem) % kOslLargePageBytes, 0u);  // the whole block is used
  EXPECT_TRUE(whole(holder.items, kLarge + 1));

  QorDevGenData<_QorDataItem> copy = holder;
  EXPECT_TRUE(aligned(copy.items));
  EXPECT_TRUE(whole(copy.items, kLarge + 1));
  copy.items.resize(kLarge / 2);
  copy.items.shrink_to_fit();
  EXPECT_TRUE(whole(copy.items, kLarge / 2));
  QorDevGenData<_QorDataItem> moved = std::move(holder);
  EXPECT_TRUE(whole(moved.items, kLarge + 1));

  std::vector<_QorDataItem> reserved;
  qorReserveItems(reserved, 3 * kLarge);
  EXPECT_TRUE(aligned(reserved));
  EXPECT_GE(reserved.capacity(), 3 * kLarge);
  reserved.insert(reserved.end(), moved.items.begin(), moved.items.end());
  EXPECT_TRUE(whole(reserved, kLarge + 1));
}

// A holder that cannot grow still owns the buffer it was handed: running out
// of memory deletes it instead of losing it.
TEST(QorDevGenData, ABufferHandedOverIsNotLostWhenTheHolderCannotGrow) {
  liveBuffers = 0;
  QorDevGenData<_QorDataItem> holder;
  auto* buffer = new CountedBuffer;
  {
    qortest::FailingAllocation outOfMemory;
    EXPECT_THROW(holder.addBuffer(buffer), std::bad_alloc);
    EXPECT_TRUE(outOfMemory.spent());
  }
  EXPECT_EQ(liveBuffers, 0);
  EXPECT_TRUE(holder.buffers.empty());
}
