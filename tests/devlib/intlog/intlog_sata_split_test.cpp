// The SATA internal-log splitter over generated Area 1 logs: the header
// adjustment and decipher, the "LOG" mark, the workload block, the parts
// and their anchors per model and list variant, and the container's print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_area1.h"
#include "devlib/intlog/qorlib_intlog_area1_table.h"
#include "devlib/intlog/qorlib_intlog_sata.h"
#include "testutil/area1_images.h"
#include "testutil/print_capture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;
using QordexSim::Bytes;
using QorTest::area1Image;
using QorTest::area1Log;
using QorTest::hasItem;
using QorTest::itemUnder;
using QorTest::partOf;
using qortest::libCode;
using Parts = QorDevGenData<_QorInternalLogDataTuple>;

namespace {

constexpr char kEvents[] = "Event log file";
constexpr char kWorkload[] = "Workload log file";
constexpr char kDefects[] = "Defects (R and Angle) log file";

// Takes the bytes by value, so the caller's plain image is left as it was and can be compared with
// the deciphered log afterwards.
Bytes enciphered(Bytes bytes) {
  QordexSim::simEncipherInternalStatus(bytes);
  return bytes;
}

// A holder that already holds one part, which a split must keep.
Parts holderWithOnePart() {
  Parts out;
  out.addItem(_QorInternalLogDataTuple{"earlier", {}});
  return out;
}

// Every anchor of image found under its item in its part; the ones of
// sections the enable flags silence only when enabled says so.
void expectAnchors(const Parts& out, const QordexSim::SimArea1Image& image, bool enabled, const std::string& what) {
  // Anchors are the known values placed in an image, each naming the part, section title and item
  // where it must come out. The fatal assertions leave only this helper, so a calling test carries
  // on after one fails.
  for (const auto& anchor : image.anchors) {
    const auto* items = partOf(out, anchor.part);
    ASSERT_NE(items, nullptr) << what << ": " << anchor.part;
    auto value = itemUnder(*items, anchor.title, anchor.item);
    // A silenced item may be missing or may show another value. Either differs from the anchor's
    // value, and both are accepted.
    if (anchor.needsEnable && !enabled) {
      EXPECT_NE(value, std::optional<uint64_t>(anchor.value)) << what << ": " << anchor.item << " is silenced";
      continue;
    }
    ASSERT_TRUE(value.has_value()) << what << ": " << anchor.title << " / " << anchor.item;
    EXPECT_EQ(*value, anchor.value) << what << ": " << anchor.title << " / " << anchor.item;
  }
}

}  // namespace

TEST(SataSplit, RefusedModelLeavesTheLogAlone) {
  // An enciphered log is used with decipher asked for, so any step taken before the model is
  // refused would show as a changed byte.
  QorLogBuffer log = area1Log(enciphered(area1Image(7).bytes));
  QorLogBuffer before = log;
  Parts out = holderWithOnePart();
  EXPECT_EQ(libCode(qorlib_sata_parse_internal_log(log, 8, out, true, 0, nullptr)), 83);
  EXPECT_TRUE(log.compare(before));
  EXPECT_EQ(out.items.size(), 1u);
}

TEST(SataSplit, DecipherAdjustsTheHeaderInPlace) {
  // RQ44 with Area 2 whole: the Area 2 word moves onto the Area 1 word.
  const auto& image = area1Image(3);
  QorLogBuffer log = area1Log(enciphered(image.bytes));
  // Kept before the call, because the adjustment copies this word to bytes 8 and 9 and then clears
  // it in place.
  uint8_t area2[2] = {log[10], log[11]};
  Parts out;
  ASSERT_EQ(qorlib_sata_parse_internal_log(log, 3, out, true, 1, nullptr), 0u);
  EXPECT_EQ(log[8], area2[0]);
  EXPECT_EQ(log[9], area2[1]);
  EXPECT_EQ(log[10], 0);
  EXPECT_EQ(log[11], 0);
  // The comparison starts at byte 512, since the header before it has had its words changed and no
  // longer matches the image.
  EXPECT_EQ(std::memcmp(log.getBuffer() + 512, image.bytes.data() + 512, image.bytes.size() - 512), 0)
      << "every page deciphered";
  expectAnchors(out, image, true, "RQ44 deciphered");

  // RQ41 and RQ42 take byte 11 one higher, FFh wrapping to 00h; here the
  // words then agree, so the log is refused, the change kept.
  QorLogBuffer small = area1Log(Bytes(2048));
  // Bytes 8 and 10 are both 3 and byte 9 is taken as 0. Raising byte 11 from FFh wraps it to 00h,
  // which makes both words 0003h and leads to the 193.
  small[0] = 0x24;
  small[8] = 3;
  small[10] = 3;
  small[11] = 0xFF;
  EXPECT_EQ(libCode(qorlib_sata_parse_internal_log(small, 0, out, true, 0, nullptr)), 193);
  EXPECT_EQ(small[11], 0x00);

  // Not an enciphered log (byte 0 is not 24h): 193, the header change kept.
  QorLogBuffer plain = area1Log(image.bytes);
  // Only byte 0 is wrong here, yet byte 10 is cleared afterwards. The header is therefore adjusted
  // before byte 0 is tested, and a caller gets a changed log back even on this failure.
  plain[0] = 0x25;
  Parts none;
  EXPECT_EQ(libCode(qorlib_sata_parse_internal_log(plain, 3, none, true, 0, nullptr)), 193);
  EXPECT_EQ(plain[10], 0);
  EXPECT_TRUE(none.items.empty());
}

TEST(SataSplit, KeystreamIsNeverAppliedTwice) {
  for (unsigned model : {1u, 7u}) {
    QorLogBuffer log = area1Log(enciphered(area1Image(model).bytes));
    Parts out;
    ASSERT_EQ(qorlib_sata_parse_internal_log(log, uint8_t(model), out, true, 1, nullptr), 0u) << model;
    // The first call leaves the log deciphered in place. This copy shows that the second call,
    // though it asks for decipher again, is refused without touching a byte.
    QorLogBuffer once = log;
    Parts again;
    EXPECT_EQ(libCode(qorlib_sata_parse_internal_log(log, uint8_t(model), again, true, 1, nullptr)), 193) << model;
    EXPECT_TRUE(log.compare(once)) << model;
    EXPECT_TRUE(again.items.empty());
    // Without decipher the plain bytes decode to the same parts.
    ASSERT_EQ(qorlib_sata_parse_internal_log(log, uint8_t(model), again, false, 1, nullptr), 0u) << model;
    ASSERT_EQ(again.items.size(), out.items.size());
    for (size_t p = 0; p < out.items.size(); ++p) EXPECT_EQ(again.items[p].items.size(), out.items[p].items.size());
  }
}

TEST(SataSplit, LogShorterThanItsHeaderIsInvalid) {
  struct Case {
    unsigned model, length;
  };
  // Each length stops short of a byte that is needed: model 0 with 11 bytes has no byte 11, and
  // model 2 with 1026 bytes has the mark's first two letters at 1024 and 1025 but not the third.
  for (const Case& c : {Case{0, 11}, Case{1, 1}, Case{2, 1026}, Case{7, 600}}) {
    Bytes bytes(c.length);
    // Gives the log the first byte of an enciphered one, so a refusal over that byte, 193, cannot
    // stand in for the expected 169.
    bytes[0] = 0x24;
    QorLogBuffer log = area1Log(bytes);
    Parts out;
    EXPECT_EQ(libCode(qorlib_sata_parse_internal_log(log, uint8_t(c.model), out, true, 0, nullptr)), 169)
        << c.model << " " << c.length;
  }
}

TEST(SataSplit, MarkMustReadLog) {
  // Each wrong mark spoils one letter of the three, so a test that looked at only one or two of
  // them would let some through. The last mark is built with an explicit length because it
  // contains a zero byte.
  for (unsigned model = 2; model <= 7; ++model)
    for (const std::string& mark : {std::string("LOX"), std::string("L G"), std::string("XOG"), std::string(" OG"),
                                    std::string("LO "), std::string("LO\0", 3)}) {
      Bytes bytes = area1Image(model).bytes;
      std::memcpy(bytes.data() + 1024, mark.data(), 3);
      QorLogBuffer log = area1Log(bytes);
      Parts out = holderWithOnePart();
      EXPECT_EQ(libCode(qorlib_sata_parse_internal_log(log, uint8_t(model), out, false, 0, nullptr)), 169)
          << model << " '" << mark << "'";
      EXPECT_EQ(out.items.size(), 1u);
    }
}

TEST(SataSplit, WorkloadComesFromTheWllBlockWhenTheLogHoldsArea2) {
  const auto& image = area1Image(6);
  uint32_t offset = 0, length = 0;
  QorLogBuffer whole = area1Log(image.bytes);
  EXPECT_EQ(qorlib_sata_find_workload_block(whole, &offset, &length), 0u);
  EXPECT_EQ(offset, image.blockWorkloadOffset);
  EXPECT_EQ(length, image.blockWorkloadLength);
  Parts out;
  ASSERT_EQ(qorlib_sata_parse_internal_log(whole, 6, out, false, 1, nullptr), 0u);
  // The block's records are numbered from 1 and those at the table's place from 7000h, so the
  // first Log Number tells which of the two sources was read.
  EXPECT_EQ(itemUnder(*partOf(out, kWorkload), "", "Log Number"), 1u) << "the block's records";

  // Area 1 alone: the pages do not check, the table's place is used.
  Bytes area1(image.bytes.begin(), image.bytes.begin() + image.blockWorkloadOffset - 512);
  QorLogBuffer cut = area1Log(area1);
  Parts fromTable;
  ASSERT_EQ(qorlib_sata_parse_internal_log(cut, 6, fromTable, false, 1, nullptr), 0u);
  EXPECT_EQ(itemUnder(*partOf(fromTable, kWorkload), "", "Log Number"), 0x7000u);
}

TEST(SataSplit, BlockChainScanStopsOnBadLengths) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, const char*>> blocks;
    unsigned logLength;
    uint32_t offset, length;  // 0, 0: not found
  };
  // Blocks start at byte 512, and the result skips the block's 512-byte head: a WLL block of 4096
  // bytes there gives offset 1024 and length 3584. A length under 512 would make that subtraction
  // wrap. FFFFFF00h added to 1536 in 32 bits wraps to 1280, back inside the log, so the scan must
  // not trust such a sum. In the last case the second head at 1536 needs bytes up to 1556 and the
  // log has 1555.
  const Case cases[] = {
      {"second block", {{1024, "EVT "}, {2048, "WLL "}}, 8192, 512 + 1024 + 512, 2048 - 512},
      {"first block", {{4096, "WLL "}}, 8192, 1024, 4096 - 512},
      {"zero length", {{0, "EVT "}, {2048, "WLL "}}, 8192, 0, 0},
      {"length below the head", {{511, "EVT "}}, 8192, 0, 0},
      {"tag below the head's length", {{100, "WLL "}}, 8192, 0, 0},
      {"chain leaves the log", {{1024, "EVT "}, {0xFFFFFF00, "EVT "}}, 8192, 0, 0},
      {"tag past the end", {{1024, "EVT "}}, 1536 + 19, 0, 0},
  };
  for (const Case& c : cases) {
    QorLogBuffer log(c.logLength, QOR_LITTLE_ENDIAN, 0x24, 0, "");
    unsigned at = 512;
    for (const auto& [length, tag] : c.blocks) {
      // A block needs 20 bytes for its length at +4 and its tag at +16, so nothing is written
      // where those would not fit.
      if (at + 20 > c.logLength) break;
      log.dword(at + 4, 0, 32).setValue(length);
      std::memcpy(log.getBuffer() + at + 16, tag, 4);
      at += length;
      // A zero length leaves the position where it was, and the next block would be written over
      // this one and hide the case being set up.
      if (length == 0) break;
    }
    uint32_t offset = 0, length = 0;
    // The status is 0 whether or not a block is found. A caller has to look at the offset and
    // length, which are both 0 when there is none.
    EXPECT_EQ(qorlib_sata_find_workload_block(log, &offset, &length), 0u);
    EXPECT_EQ(offset, c.offset) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
  }
}

TEST(SataSplit, EveryAnchorUnderItsItemPerModel) {
  for (unsigned model = 0; model <= 7; ++model) {
    const auto& image = area1Image(model);
    QorLogBuffer log = area1Log(image.bytes);
    Parts out = holderWithOnePart();
    ASSERT_EQ(qorlib_sata_parse_internal_log(log, uint8_t(model), out, false, 1, nullptr), 0u) << model;
    // The part already in the holder is counted too: models 0 and 1 add one part, the others add
    // three. The new parts follow it, so the indexes below start at 1.
    ASSERT_EQ(out.items.size(), model <= 1 ? 2u : 4u) << model;
    EXPECT_EQ(out.items[1].name, kEvents);
    if (model >= 2) {
      EXPECT_EQ(out.items[2].name, kWorkload);
      EXPECT_EQ(out.items[3].name, kDefects);
    }
    expectAnchors(out, image, true, "model " + std::to_string(model));
  }
}

TEST(SataSplit, SmallFamiliesGiveZoneTableThenErrorLog) {
  QorLogBuffer log = area1Log(area1Image(1).bytes);
  Parts out;
  ASSERT_EQ(qorlib_sata_parse_internal_log(log, 1, out, false, 0, nullptr), 0u);
  ASSERT_EQ(out.items.size(), 1u);
  const auto& items = out.items[0].items;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().name, "Zone Table Log");
  auto errorLog = std::find_if(items.begin(), items.end(), [](const _QorDataItem& i) { return i.name == "Error Log"; });
  ASSERT_NE(errorLog, items.end());
  // The search starts at the Error Log and not at the front, so zone items are allowed before it
  // and refused after it.
  EXPECT_EQ(std::find_if(errorLog, items.end(), [](const _QorDataItem& i) { return i.name.find("Zone [") == 0; }),
            items.end())
      << "nothing of the zone table after the Error Log";
}

TEST(SataSplit, SavedLogLeavesOutWhatOnlyTheDriveShows) {
  // Variant 0 without a device: flags 0, 3, 14-19, 21 and 22 clear.
  for (unsigned model : {3u, 4u}) {
    const auto& image = area1Image(model);
    QorLogBuffer log = area1Log(image.bytes);
    Parts out;
    ASSERT_EQ(qorlib_sata_parse_internal_log(log, uint8_t(model), out, false, 0, nullptr), 0u);
    expectAnchors(out, image, false, "saved " + std::to_string(model));
    const auto& events = *partOf(out, kEvents);
    for (const char* absent : {"Debugger Event Log", "Error Code", "Sense Log [0] : Error Zone", "Zone Table Log"})
      EXPECT_FALSE(hasItem(events, absent)) << absent;
    EXPECT_TRUE(hasItem(events, "Sense Log [0] : Sense Key"));
    EXPECT_FALSE(hasItem(*partOf(out, kWorkload), "Prediction life span time for He leak [H]"));
    EXPECT_FALSE(partOf(out, kDefects)->empty()) << "the per-zone items are not silenced";

    // The same image is split again with variant 1, which proves that the items missing above are
    // in the log and were left out by the variant.
    Parts all;
    QorLogBuffer again = area1Log(image.bytes);
    ASSERT_EQ(qorlib_sata_parse_internal_log(again, uint8_t(model), all, false, 1, nullptr), 0u);
    EXPECT_TRUE(hasItem(*partOf(all, kEvents), "Sense Log [0] : Error Zone"));
    if (model == 4) {
      EXPECT_FALSE(hasItem(events, "User Retry Read Num of Errors [0]"));
      EXPECT_TRUE(hasItem(*partOf(all, kEvents), "User Retry Read Num of Errors [0]"));
    }
    EXPECT_TRUE(hasItem(*partOf(all, kWorkload), "Prediction life span time for He leak [H]"));
  }
}

TEST(SataSplit, ShortListGivesThreePartsWithoutWorkload) {
  const auto& image = area1Image(7);
  QorLogBuffer log = area1Log(image.bytes);
  Parts out;
  ASSERT_EQ(qorlib_sata_parse_internal_log(log, 7, out, false, 3, nullptr), 0u);
  ASSERT_EQ(out.items.size(), 3u);
  // The workload part is still delivered under its name, only without items, so the number and
  // order of parts do not depend on the workload being there.
  EXPECT_TRUE(partOf(out, kWorkload)->empty());
  std::vector<std::string> titles;
  // Titles are gathered in the order they appear. Boot Event Log is among the names looked for
  // although it is not expected, so the comparison below also fails if that section slips into the
  // short list.
  for (const auto& item : *partOf(out, kEvents))
    if (item.name == "Sense Log" || item.name == "Blocks Event Log" || item.name == "Zone Table Log" ||
        item.name == "Boot Event Log")
      titles.push_back(item.name);
  EXPECT_EQ(titles, (std::vector<std::string>{"Sense Log", "Blocks Event Log", "Zone Table Log"}));
  for (const auto& anchor : image.anchors) {
    if (anchor.title == "Blocks Event Log") {
      EXPECT_EQ(itemUnder(*partOf(out, kEvents), anchor.title, anchor.item), anchor.value);
    }
  }
}

TEST(SataSplit, ContainerPrintsTheFullListInOrderThenTheWorkload) {
  const auto& image = area1Image(7);
  uint32_t offsets[23] = {}, sizes[23] = {};
  uint8_t enables[23];
  // With all the enable flags set, no section is silenced and the whole list can be checked.
  std::fill(std::begin(enables), std::end(enables), 1);
  ASSERT_EQ(qorlib_sata_area1_offsets(7, offsets, nullptr), 0u);
  ASSERT_EQ(qorlib_sata_area1_sizes(7, sizes), 0u);
  QorLogBuffer log = area1Log(image.bytes);
  QorAtaIntArea1Log full(log, 7, offsets, sizes, enables, 0, false);
  std::string printed = QorTest::printedBy([&](FILE* out) { full.print(out); });
  const char* titles[] = {"Disk Event Logs", "Command Event Logs", "Report Error Event Logs", "Sense Logs",
                          "SA Event Logs", "Time Event Logs", "Boot Event Logs", "Environment Event Logs",
                          "Microcode Event Logs", "Power Event Logs", "Blocks Event Logs", "Work Load Base Data",
                          "Spindle Motor Current Event", "Memory Check Event Logs", "Failure Prediction Data",
                          "Zone Table Logs", "Debugger Event Log", "Workload Logs"};
  size_t at = 0;
  for (const char* title : titles) {
    // Each search begins just after the previous title, so a section that is printed too early is
    // not found and the test fails on its name. The surrounding blank lines keep a title from
    // matching inside other text.
    size_t found = printed.find(std::string("\n\n    ") + title + "\n\n", at);
    ASSERT_NE(found, std::string::npos) << title;
    at = found + 1;
  }
  // Eighteen titles are printed but the list holds seventeen sections. The workload log, printed
  // last, is still reached through find().
  EXPECT_EQ(full.sections().size(), 17u);
  EXPECT_NE(full.find("Workload Log"), nullptr);

  // The same log and tables with 1 in place of 0 for the sixth argument give a container that
  // shows nothing. Its print and fill calls must still be usable and leave their outputs empty.
  QorAtaIntArea1Log none(log, 7, offsets, sizes, enables, 1, false);
  EXPECT_EQ(QorTest::printedBy([&](FILE* out) { none.print(out); }), "");
  QorDevGenData<_QorDataItem> items;
  none.fillWorkloadLogItems(items);
  none.fillZoneTableItems(items);
  std::vector<uint64_t> lbas;
  none.getSenseLogErrorLbas(lbas);
  EXPECT_TRUE(items.items.empty());
  EXPECT_TRUE(lbas.empty());
}

TEST(SataSplit, SectionOutsideTheLogFailsWithoutParts) {
  // A log cut inside the Zone Table Log's window: the section refuses it.
  const auto& image = area1Image(2);
  // The Zone Table Log's window starts at EF810h, so the log keeps only the first 256 bytes of it.
  Bytes cut(image.bytes.begin(), image.bytes.begin() + 0xEF810 + 0x100);
  QorLogBuffer log = area1Log(cut);
  Parts out = holderWithOnePart();
  EXPECT_EQ(libCode(qorlib_sata_parse_internal_log(log, 2, out, false, 0, nullptr)), 7);
  // The sections ahead of the failing one had their bytes, yet none of their items reach the
  // holder: a failed split adds no parts and keeps the one already there.
  EXPECT_EQ(out.items.size(), 1u);
}
