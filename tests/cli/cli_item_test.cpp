/*
 * Checks the tree of output items that commands fill: how keys are normalised for each output
 * form, and how arrays, objects and roots hold their children. Items go in by value or through
 * addItem, which stores a copy, and come back through childAt and findChild as base pointers that
 * the tests cast to the expected type. Refusals are read as status codes, and the child count
 * shows what was really stored.
 */
#include "cli/cli_item.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testutil/status_expect.h"

namespace {

TEST(CliItemKey, NormalisedPerOutputForm) {
  struct Case {
    int mode;
    const char* key;
    const char* expected;
  };
  // Blanks, brackets and other signs become an underscore unless one was just written, and a
  // closing bracket that matches an open one disappears. So in "Block Size (bytes)" the blank
  // gives the underscore, "(" adds none and ")" vanishes: block_size_bytes. In "a (b]" the
  // brackets do not match, so "]" gives an underscore: a_b_. Underscores already in the key are
  // kept, as in a__b.
  const Case kCases[] = {
      {CLI_KEY_JSON, "Physical Drive", "physical_drive"},
      {CLI_KEY_JSON, "Block Size (bytes)", "block_size_bytes"},
      {CLI_KEY_JSON, "Retry Count(Read)", "retry_count_read"},
      {CLI_KEY_XML, "LBA(s)", "LBA_S"},
      {CLI_KEY_XML, "Physical Drive", "PHYSICAL_DRIVE"},
      {CLI_KEY_XML, "x0x offset 0xab", "X0x_OFFSET_0xAB"},  // only an x after 0 stays small
      {CLI_KEY_TERSE, "SMART enabled", "smart_enabled"},
      {CLI_KEY_TERSE, "0x1F", "0x1f"},
      {CLI_KEY_JSON, "", ""},
      {CLI_KEY_JSON, "   ", "_"},
      {CLI_KEY_JSON, "trailing ", "trailing_"},
      {CLI_KEY_JSON, "a__b", "a__b"},
      {CLI_KEY_JSON, "a_ b", "a_b"},
      {CLI_KEY_JSON, "a)", "a_"},          // a closing bracket without its opening one
      {CLI_KEY_JSON, "a [b] (c", "a_b_c"},
      {CLI_KEY_JSON, "(x)", "_x"},
      {CLI_KEY_JSON, "a ()x)", "a_x"},     // ")" after "_" is dropped but does not close "("
      {CLI_KEY_JSON, "a (b]", "a_b_"},
      {CLI_KEY_JSON, "Temp \xC2\xB0" "C", "temp_c"},
      {CLI_KEY_XML, "Temp\xC2\xB0" "C", "TEMP_C"},
      // An XML name cannot start with a digit: such keys get an underscore.
      {CLI_KEY_XML, "1st error LBA", "_1ST_ERROR_LBA"},
      {CLI_KEY_XML, "0x1F", "_0x1F"},
      {CLI_KEY_XML, "%", "_"},
      {CLI_KEY_JSON, "1st error LBA", "1st_error_lba"},
      {CLI_KEY_TERSE, "0x1F", "0x1f"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(CliItem::normalizeKey(c.mode, c.key), c.expected) << c.mode << " '" << c.key << "'";
}

TEST(CliContainer, ArraysDropTheKeysOfWhatIsAdded) {
  CliArrayItem array("list");
  CliObjectItem object("obj");
  ASSERT_EQ(array.addStr("v", "name"), 0u);
  ASSERT_EQ(object.addStr("v", "name"), 0u);
  ASSERT_EQ(array.addNum(1, "n"), 0u);
  ASSERT_EQ(array.addBool(true, "b"), 0u);
  EXPECT_EQ(array.childAt(0)->getKey(), "");
  EXPECT_EQ(array.childAt(1)->getKey(), "");
  EXPECT_EQ(array.childAt(2)->getKey(), "");
  EXPECT_EQ(object.childAt(0)->getKey(), "name");
  EXPECT_EQ(array.childAt(3), nullptr);
}

TEST(CliContainer, AddItemStoresAnIndependentDeepCopy) {
  CliObjectItem drive("drive");
  drive.addStr("PHYSICALDRIVE1", "Physical Drive");
  CliArrayItem inner("inner");
  inner.addNum(7, "");
  drive.addItem(&inner);

  CliArrayItem drives("drives");
  ASSERT_EQ(drives.addItem(&drive), 0u);
  // Both changes are made to the source after the copy was taken; the copy must still have two
  // children and the first value.
  drive.addStr("later", "Added Later");
  static_cast<CliStrItem*>(drive.childAt(0))->setValue("changed");

  auto* copy = static_cast<CliContainerItem*>(drives.childAt(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type, CLI_ITEM_OBJECT);
  // The copy has to be a real CliObjectItem and not just a container with that type number; the
  // nested array below is held to the same rule.
  EXPECT_NE(dynamic_cast<CliObjectItem*>(copy), nullptr);
  EXPECT_EQ(copy->getKey(), "");
  EXPECT_EQ(drive.getKey(), "drive");
  EXPECT_EQ(copy->childCount(), 2u);
  EXPECT_EQ(static_cast<CliStrItem*>(copy->childAt(0))->getValue(), "PHYSICALDRIVE1");
  auto* innerCopy = static_cast<CliContainerItem*>(copy->findChild("INNER"));
  ASSERT_NE(innerCopy, nullptr);
  EXPECT_NE(dynamic_cast<CliArrayItem*>(innerCopy), nullptr);
  EXPECT_EQ(static_cast<CliNumItem*>(innerCopy->childAt(0))->value, 7u);

  // The copy constructor copies children the same way.
  CliObjectItem again(drive);
  EXPECT_EQ(again.getKey(), "drive");
  EXPECT_EQ(again.childCount(), 3u);
  EXPECT_NE(again.childAt(0), drive.childAt(0));
}

TEST(CliContainer, AddItemRefusesRootsAndUnknownTypes) {
  CliObjectItem object("o");
  CliRootItem root("Tarvello");
  EXPECT_EQ(qor_status_code(object.addItem(&root)), 3);
  CliStrItem odd("v", "k");
  // The type field, not the C++ class, decides how an item is copied: this string item is refused
  // because of its number, and the plain container below becomes a CliObjectItem.
  odd.type = 77;
  EXPECT_EQ(qor_status_code(object.addItem(&odd)), 8);
  EXPECT_EQ(object.childCount(), 0u);

  // A plain container of the object type is copied as an object.
  CliContainerItem plain(CLI_ITEM_OBJECT, "plain", false);
  plain.addStr("v", "k");
  ASSERT_EQ(object.addItem(&plain), 0u);
  EXPECT_NE(dynamic_cast<CliObjectItem*>(object.childAt(0)), nullptr);
}

TEST(CliContainer, ConstructedOnlyWithContainerTypes) {
  for (int type : {int(CLI_ITEM_STR), int(CLI_ITEM_NUM), int(CLI_ITEM_BOOL), 259})
    EXPECT_EQ(qortest::thrownLibCode([type] { CliContainerItem bad(type, "k", false); }), 3) << type;
  EXPECT_EQ(qortest::thrownLibCode([] { CliContainerItem good(CLI_ITEM_ROOT, "k", true); }), -1);
}

TEST(CliContainer, FindAndRemoveIgnoreCaseAndRefuseArrays) {
  CliObjectItem object("o");
  object.addStr("1", "Physical Drive");
  object.addStr("2", "physical drive");
  object.addStr("3", "Other");
  EXPECT_EQ(static_cast<CliStrItem*>(object.findChild("physical DRIVE"))->value, "1");
  EXPECT_EQ(object.findChild(""), nullptr);
  EXPECT_EQ(object.findChild("none"), nullptr);

  EXPECT_EQ(qor_status_code(object.removeChildAt(3)), 25);
  EXPECT_EQ(qor_status_code(object.removeChild("none")), 25);
  EXPECT_EQ(qor_status_code(object.removeChild("")), 25);
  EXPECT_EQ(object.childCount(), 3u);
  // Of two children with equal keys only the first goes, which leaves "2" and "3"; index 1 below
  // is then the one named Other.
  ASSERT_EQ(object.removeChild("PHYSICAL DRIVE"), 0u);
  EXPECT_EQ(static_cast<CliStrItem*>(object.findChild("physical drive"))->value, "2");
  ASSERT_EQ(object.removeChildAt(1), 0u);
  EXPECT_EQ(object.childCount(), 1u);

  CliArrayItem array("a");
  array.addStr("x", "");
  // addStr has dropped the key, so it is set by hand to show that an array refuses the lookup even
  // where a key would match.
  array.childAt(0)->key = "Physical Drive";
  EXPECT_EQ(array.findChild("physical drive"), nullptr);
  EXPECT_EQ(qor_status_code(array.removeChild("physical drive")), 25);

  object.clear();
  EXPECT_EQ(object.childCount(), 0u);
}

TEST(CliContainer, CopyChildrenStopsAtTheFirstFailure) {
  CliObjectItem source("s");
  source.addStr("a", "A");
  source.addNum(1, "B");
  CliObjectItem destination("d");
  ASSERT_EQ(source.copyChildrenTo(&destination), 0u);
  EXPECT_EQ(destination.childCount(), 2u);

  // The bad child stands between two good ones. The one before it stays in the destination and the
  // one after it is not copied.
  source.childAt(1)->type = 99;
  source.addBool(false, "C");
  CliObjectItem partial("p");
  EXPECT_EQ(qor_status_code(source.copyChildrenTo(&partial)), 8);
  EXPECT_EQ(partial.childCount(), 1u);
}

TEST(CliItemDump, ShowsKeysValuesAndHex) {
  CliObjectItem object("Drive");
  // 0xAB is 171, so both numbers hold the same value and differ just in how dump shows them;
  // getValueText gives the decimal form for the hexadecimal one too.
  object.addHex8(0xAB, "Flags");
  object.addNum(171, "Count");
  object.addStr("x", "Name");
  object.addBool(true, "On");
  testing::internal::CaptureStdout();
  object.dump();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Container[Key:Drive]=>\n"
            "Num=>[Key:Flags][Value:0xab]\n"
            "Num=>[Key:Count][Value:171]\n"
            "Str=>[Key:Name][Value:x]\n"
            "Bool=>[Key:On][Value:true]\n");
  EXPECT_EQ(static_cast<CliTupleItem*>(object.childAt(0))->getValueText(), "171");
}

TEST(CliContainer, HexAddsZeroExtend) {
  CliObjectItem object("o");
  object.addHex8(0xFF, "a");
  object.addHex16(0xFFFF, "b");
  object.addHex32(0xFFFFFFFFu, "c");
  // With their top bit set these would turn into 64-bit values full of leading ones if they passed
  // through a signed type.
  const uint64_t kExpected[] = {0xFF, 0xFFFF, 0xFFFFFFFFull};
  for (unsigned i = 0; i < 3; ++i) {
    auto* item = static_cast<CliNumItem*>(object.childAt(i));
    EXPECT_EQ(item->value, kExpected[i]);
    EXPECT_TRUE(item->hex);
    EXPECT_FALSE(item->newlineAfter);
  }
}

}  // namespace
