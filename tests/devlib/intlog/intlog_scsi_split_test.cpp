// The SAS internal-log splitter, its directory walk and tables and its
// container, on logs generated in memory for each family (8-13).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "devlib/intlog/qorlib_intlog_scsi_log.h"
#include "devlib/intlog/qorlib_intlog_scsi_tables.h"
#include "sim/sim_sas_log_image.h"
#include "testutil/buffer_bytes.h"
#include "testutil/print_capture.h"
#include "testutil/sas_log_parts.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
using QordexSim::Bytes;
using QordexSim::SasLogAnchor;
using QordexSim::SasLogPart;
using QordexSim::SasLogRequest;
using QordexSim::SasLogVariant;
using QordexSim::simSasLogImage;
using qortest::libCode;
using qortest::thrownLibCode;

namespace {

using Parts = QorDevGenData<_QorInternalLogDataTuple>;

// The order in which one split appends its parts. Tests index this array by position, and after
// two splits into one holder by position modulo 3, so a new order here must follow the splitter's.
const char* const kPartNames[] = {"Event log file", "Workload log file", "Defects (R and Angle) log file"};

// Decodes with no device (the last argument is null). Failures come back as the returned status
// word, not as a throw, so callers compare libCode of the result instead of using thrownLibCode.
qor_status_t split(const Bytes& bytes, int model, Parts& out, int variant) {
  QorBuffer log = QorTest::bufferOf(bytes);
  return qorlib_scsi_parse_internal_log(log, _QorDriveModel(model), out, _QorLogParseTestType(variant), nullptr);
}

Bytes logOf(int model, SasLogVariant variant = SasLogVariant::Whole) {
  SasLogRequest request;
  request.model = model;
  request.variant = variant;
  return simSasLogImage(request).bytes();
}

// The three parts of a split that appended them after one earlier part.
std::span<const _QorInternalLogDataTuple> newParts(const Parts& out) {
  // The holder must already have one item, since subspan(1) on an empty span is undefined. The
  // result only views the vector, so it is stale once another part is appended to the holder.
  return std::span<const _QorInternalLogDataTuple>(out.items).subspan(1);
}

// Starting from a holder that is not empty lets a test tell appending from replacing: after a good
// split "earlier" is still item 0 and the count is 4, after a failed one the count is still 1.
Parts holderWithOnePart() {
  Parts out;
  out.addItem({"earlier", {_QorDataItem("kept", 7)}});
  return out;
}

// The tables the splitter makes for a log without a device, all enabled.
struct Tables {
  QorScsiIntLogOffsets offsets{};
  QorScsiIntLogSizes sizes{};
  QorScsiIntLogEnables enables{};
};
// Follows the splitter's own order: walk the directory first, then turn the header offsets into
// section offsets and the area sizes into section sizes. The two maps are not interchangeable.
Tables tablesOf(const QorBuffer& log, int model) {
  Tables t;
  QorScsiIntLogModeMap sizeMap, headers;
  // The walk needs the number of areas up front: 6 for models 8 and 9, 7 for models 10 to 12, 8
  // for model 13. Too high a count runs past the log's end and throws.
  qorlib_scsi_read_log_directory(log, sizeMap, headers, nullptr, model < 10 ? 6 : model < 13 ? 7 : 8);
  EXPECT_EQ(qorlib_scsi_log_section_offsets(model, t.offsets, headers, nullptr), 0u);
  EXPECT_EQ(qorlib_scsi_log_section_sizes(model, t.sizes, sizeMap, nullptr), 0u);
  t.enables.fill(1);
  return t;
}

// A log of hand-made areas: (mode, data size) with "LOG" in the first.
Bytes areasOf(std::initializer_list<std::pair<uint8_t, uint32_t>> areas) {
  Bytes log;
  for (auto [mode, size] : areas) {
    // An area header is four bytes, the mode and then the data size as 24 bits, most significant
    // byte first. {1, 12} becomes 01 00 00 0C followed by 12 bytes of 0x5A, so the next header
    // lies at 16.
    log.insert(log.end(), {mode, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    log.resize(log.size() + size, 0x5A);
  }
  // Bytes 8 to 10 fall in the first area's data only if that area holds at least 7 bytes (4 + 7 =
  // 11). With a smaller first area the text would overwrite the header of the next one.
  if (log.size() >= 11) std::copy_n("LOG", 3, log.begin() + 8);
  return log;
}

}  // namespace

TEST(ScsiIntLogHeader, LogTextAtBytes8To10) {
  struct Case {
    const char* name;
    Bytes bytes;
    int code;  // -1: passes (nothing thrown)
  };
  // Eight filler bytes put whatever text a case supplies at bytes 8 to 10, where the check looks.
  Bytes head(8, 0x01);
  auto with = [&](std::initializer_list<uint8_t> text, size_t tail = 5) {
    Bytes b = head;
    b.insert(b.end(), text);
    // A tail of 0 gives 8 + 3 = 11 bytes, the shortest log that can pass. The "10 bytes" case
    // below ends after "LO" and fails with the same 169 as wrong letters do.
    b.resize(b.size() + tail, 0xFF);
    return b;
  };
  const Case cases[] = {
      {"LOG then anything", with({'L', 'O', 'G'}), -1},
      {"exactly 11 bytes", with({'L', 'O', 'G'}, 0), -1},
      {"other letters", with({'L', 'O', 'X'}), 169},
      {"lower case", with({'l', 'o', 'g'}), 169},
      {"a NUL", with({'L', 'O', 0}), 169},
      {"a blank", with({'L', 'O', ' '}), 169},
      {"leading blank", with({' ', 'L', 'O'}), 169},
      {"blanks only", with({' ', ' ', ' '}), 169},
      {"10 bytes", Bytes{0, 0, 0, 0, 0, 0, 0, 0, 'L', 'O'}, 169},
  };
  for (const Case& c : cases) {
    QorBuffer log = QorTest::bufferOf(c.bytes);
    EXPECT_EQ(thrownLibCode([&] { QorScsiInternalLogValidateHeader check(log); }), c.code) << c.name;
  }
}

TEST(ScsiIntLogSplit, ModelOutsideSasFamiliesIs83AndHolderUnchanged) {
  Bytes log = logOf(12);
  // 7 and 14 lie just outside the range 8 to 13. 0x10C has 12 in its low byte, so it would pass if
  // the model were ever cut to 8 bits. The log itself is a good one for model 12, which leaves the
  // model as the only cause of the status.
  for (int model : {0, 7, 14, 0x10C}) {
    Parts out = holderWithOnePart();
    EXPECT_EQ(libCode(split(log, model, out, 2)), 83) << model;
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.items[0].name, "earlier");
  }
}

// A mode met again keeps its first size and header offset, and the walk
// still steps over both; a last area of 0 bytes needs only its header.
TEST(ScsiIntLogDirectory, ModeTwiceKeepsFirstAndWalkGoesOn) {
  // Each header lies 4 bytes plus the data size after the one before: 0, 0 + 4 + 12 = 16, 16 + 4 +
  // 8 = 28, 28 + 4 + 20 = 52. The second mode 16 at 28 enters neither map, but its 24 bytes must
  // be stepped over to reach mode 4 at 52. The log ends at 56.
  QorBuffer log = QorTest::bufferOf(areasOf({{1, 12}, {16, 8}, {16, 20}, {4, 0}}));
  QorScsiIntLogModeMap sizes, headers;
  EXPECT_EQ(qorlib_scsi_read_log_directory(log, sizes, headers, nullptr, 4), 0u);
  EXPECT_EQ(sizes, (QorScsiIntLogModeMap{{1, 12}, {4, 0}, {16, 8}}));
  EXPECT_EQ(headers, (QorScsiIntLogModeMap{{1, 0}, {4, 52}, {16, 16}}));
  // One area more than the log holds: the header lies past its end.
  EXPECT_EQ(thrownLibCode([&] { qorlib_scsi_read_log_directory(log, sizes, headers, nullptr, 5); }), 7);
}

TEST(ScsiIntLogDirectory, HeaderCutShortIs7) {
  Bytes bytes = areasOf({{1, 12}, {16, 8}});
  // The two areas take 16 + 12 = 28 bytes, so the third header would need bytes 28 to 31 while the
  // log stops after byte 30. The walk has to check for the whole header, not just for its first
  // byte.
  bytes.insert(bytes.end(), {0x20, 0x00, 0x00});  // three bytes of a header
  QorBuffer log = QorTest::bufferOf(bytes);
  QorScsiIntLogModeMap sizes, headers;
  EXPECT_EQ(thrownLibCode([&] { qorlib_scsi_read_log_directory(log, sizes, headers, nullptr, 3); }), 7);
}

TEST(ScsiIntLogSplit, WalkAndAreaFailures) {
  struct Case {
    const char* name;
    int model;
    SasLogVariant variant;
    uint8_t missing;
    int listVariant;
    int code;
  };
  // Two kinds of failure: 7 when the walk runs out of bytes, as with 7 areas where model 13 needs
  // 8, and 169 when the "LOG" text is wrong or an area the list uses is absent. missing is 0 in
  // the rows whose variant takes no area away.
  const Case cases[] = {
      {"model 13 with 7 areas", 13, SasLogVariant::TooFewAreas, 0, 2, 7},
      {"model 8 with 5 areas", 8, SasLogVariant::TooFewAreas, 0, 2, 7},
      {"cut to half", 12, SasLogVariant::Short, 0, 2, 7},
      {"no LOG", 10, SasLogVariant::BadLogText, 0, 2, 169},
      {"no area 32, full list", 12, SasLogVariant::AreaMissing, 0x20, 2, 169},
      {"no area 16", 9, SasLogVariant::AreaMissing, 0x10, 1, 169},
      {"no area 2, model 10", 10, SasLogVariant::AreaMissing, 0x02, 0, 169},
      {"no area 1", 13, SasLogVariant::AreaMissing, 0x01, 1, 169},
  };
  for (const Case& c : cases) {
    SasLogRequest request;
    request.model = c.model;
    request.variant = c.variant;
    request.missingMode = c.missing;
    Parts out = holderWithOnePart();
    EXPECT_EQ(libCode(split(simSasLogImage(request).bytes(), c.model, out, c.listVariant)), c.code) << c.name;
    // The count is still 1, so a failed split leaves no partial result behind. Callers may go on
    // using the holder.
    EXPECT_EQ(out.items.size(), 1u) << c.name;
  }
}

// Sections that lie in areas the short list does not use decode without
// those areas; families 8 and 9 keep nothing in area 2.
TEST(ScsiIntLogSplit, AreasTheListDoesNotUseMayBeAbsent) {
  struct Case {
    int model;
    uint8_t missing;
    int listVariant;
  };
  // Model 12 can do without area 0x20 on the short list because the Zone Table Log, which lies
  // there, is not on it. Models 8 and 9 can do without area 2 even on the full lists, while model
  // 10 with list variant 0 fails with 169 in the test above.
  for (Case c : {Case{12, 0x20, 1}, Case{11, 0x02, 1}, Case{8, 0x02, 2}, Case{9, 0x02, 0}}) {
    SasLogRequest request;
    request.model = c.model;
    request.variant = SasLogVariant::AreaMissing;
    request.missingMode = c.missing;
    Parts out;
    EXPECT_EQ(split(simSasLogImage(request).bytes(), c.model, out, c.listVariant), 0u) << c.model;
  }
}

TEST(ScsiIntLogSplit, ModeTwiceDecodesTheFirstArea) {
  SasLogRequest request;
  request.model = 11;
  request.variant = SasLogVariant::ModeTwice;
  auto image = simSasLogImage(request);
  Parts out = holderWithOnePart();
  ASSERT_EQ(split(image.bytes(), 11, out, 2), 0u);
  // The whole set of anchors is checked, so a section read from the repeated area instead of the
  // first would show a value other than the one its anchor names.
  for (const SasLogAnchor& a : image.anchors)
    EXPECT_EQ(QorTest::shownAnchor(newParts(out), a), a.value) << a.section;
}

// The generated logs put the anchors where the drive's documentation says.
TEST(ScsiIntLogImage, AnchorsAtDocumentedPlaces) {
  struct Case {
    int model;
    const char* section;
    uint8_t area;
    // Counted from the area's base, not from the start of the log, so the number holds wherever
    // the area lies. For the Timer Event Log of model 12 it is 20 + 8 = 28 bytes into area 1.
    uint64_t distance;
  };
  const Case cases[] = {
      {8, "SA Event Log", 0x01, 123908 + 9564},
      {10, "Timer Event Log", 0x01, 20 + 8},
      {11, "Timer Event Log", 0x01, 20 + 8},
      {12, "Timer Event Log", 0x01, 20 + 8},
      {13, "Timer Event Log", 0x01, 20 + 8},
      {13, "Zone Table Log", 0x20, 4308648 + 64},
      {12, "Zone Table Log", 0x20, 3968932 + 64},
  };
  for (const Case& c : cases) {
    SasLogRequest request;
    request.model = c.model;
    auto image = simSasLogImage(request);
    // Without this flag a section that has no anchor would skip the comparison in the loop and the
    // case would pass without checking a thing.
    bool found = false;
    for (const SasLogAnchor& a : image.anchors)
      if (a.section == c.section) {
        found = true;
        EXPECT_EQ(a.logOffset, image.areaBase(c.area) + c.distance) << c.model << " " << c.section;
      }
    EXPECT_TRUE(found) << c.model << " " << c.section;
  }
}

TEST(ScsiIntLogSplit, EveryFamilyEveryAnchorUnderItsItem) {
  struct Case {
    int model;
    size_t defects;
  };
  for (Case c : {Case{8, 1188}, Case{9, 1188}, Case{10, 8064}, Case{11, 8064}, Case{12, 8064}, Case{13, 9600}}) {
    SCOPED_TRACE(c.model);
    SasLogRequest request;
    request.model = c.model;
    auto image = simSasLogImage(request);
    Parts out = holderWithOnePart();
    ASSERT_EQ(split(image.bytes(), c.model, out, 2), 0u);
    // One earlier part and three new ones. This must be an assertion that stops the test, because
    // the lines below index items 1 to 3.
    ASSERT_EQ(out.items.size(), 4u);
    EXPECT_EQ(out.items[0].name, "earlier");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out.items[i + 1].name, kPartNames[i]);
    EXPECT_EQ(out.items[3].items.size(), c.defects);
    // 13 event sections (not the sense log, the memory check nor the
    // failure prediction, 0 on a healthy drive) with a second anchor in the
    // Boot Event Log and four more in the Environment Event Log, the zone
    // table, and two workload sections where the family has both.
    EXPECT_EQ(image.anchors.size(), c.model >= 10 && c.model <= 12 ? 21u : 20u);
    for (const SasLogAnchor& a : image.anchors)
      EXPECT_EQ(QorTest::shownAnchor(newParts(out), a), a.value) << a.section;
    // Both workload areas' records, numbered in order.
    const auto& workload = out.items[2].items;
    // A workload section has two sectors, and models 10 to 12 have two such sections, which gives
    // the factor 4 or 2. A sector holds 18 records on model 8, 14 on models 9 to 11 and 11 on
    // models 12 and 13. Model 8 thus shows 2 * 18 = 36, model 10 shows 4 * 14 = 56 and model 13
    // shows 2 * 11 = 22.
    EXPECT_EQ(QorTest::itemsNamed(workload, "Log Number"),
              (c.model >= 10 && c.model <= 12 ? 4u : 2u) * (c.model == 8 ? 18 : c.model <= 11 ? 14 : 11));
  }
}

// The sense records and the failure prediction a request gives land where
// the sections decode them: the sense log lies eight bytes into the "Sense
// Log" section, its records' times little-endian, its LBAs big-endian.
TEST(ScsiIntLogSplit, SenseRecordsAndPredictionUnderTheirItems) {
  for (int model = 8; model <= 13; ++model) {
    SCOPED_TRACE(model);
    SasLogRequest request;
    request.model = model;
    // Values other than 0 are needed here, as a healthy drive's prediction reads 0 and could not
    // be told from a field that was never decoded.
    request.predictionAscq = 0x18;
    request.predictionReason = 2;
    // Record 0 keeps its defaults and only record 1 is filled, so the checks also prove the step
    // from one record to the next. The time 0x01020304 has four different bytes: read in the wrong
    // order it would show as 0x04030201.
    request.sense.resize(2);
    request.sense[1].time = 0x01020304;
    request.sense[1].key = 3;
    request.sense[1].asc = 0x11;
    request.sense[1].lba = 0x0000123456789ABCull;
    request.sense[1].head = 5;
    auto image = simSasLogImage(request);
    // This holder starts empty, so the event part is item 0 here and not item 1 as in the tests
    // that use holderWithOnePart.
    Parts out;
    ASSERT_EQ(split(image.bytes(), model, out, 2), 0u);
    for (const SasLogAnchor& a : image.anchors)
      EXPECT_EQ(QorTest::shownAnchor(out.items, a), a.value) << a.section << " " << a.item;
    const auto& events = out.items[0].items;
    // Returns the first item of that name. A missing name records a failure and yields 0, so the
    // remaining checks still run and report.
    auto shown = [&](const std::string& name) -> uint64_t {
      for (const auto& item : events)
        if (item.name == name) return item.value;
      ADD_FAILURE() << name;
      return 0;
    };
    EXPECT_EQ(shown("Sense Log [1] : Time of occurrence (accumulated time) [sec.]"), 0x01020304u);
    EXPECT_EQ(shown("Sense Log [1] : Sense Key"), 3u);
    EXPECT_EQ(shown("Sense Log [1] : ASC(Additional Sense Code)"), 0x11u);
    EXPECT_EQ(shown("Sense Log [1] : Head Number"), 5u);
    EXPECT_EQ(shown("Sense Log [1] : Error LBA (Long LBA)"), 0x0000123456789ABCull);
    EXPECT_EQ(shown("Reason"), 2u);
    EXPECT_EQ(shown("ASCQ"), 0x18u);
  }
}

// Decoding a saved log (variant 0, no device) leaves out what the drive's
// debugger, zone and error-zone fields hold, but not the defects part.
TEST(ScsiIntLogSplit, SavedLogHidesDisabledFields) {
  for (int model = 8; model <= 13; ++model) {
    SCOPED_TRACE(model);
    Bytes log = logOf(model);
    // The same log is decoded twice, and only the variant differs: 0 hides the disabled fields, 2
    // shows them. Differences between the two results therefore come from the enables and not from
    // the data.
    Parts saved = holderWithOnePart(), live = holderWithOnePart();
    ASSERT_EQ(split(log, model, saved, 0), 0u);
    ASSERT_EQ(split(log, model, live, 2), 0u);
    const auto& events = saved.items[1].items;
    const auto& liveEvents = live.items[1].items;
    for (const char* name : {"Debugger Event Log", "GMA Stroke Degradation", "Zone Table Log", "Error Zone",
                             "Error Temperature", "Reason", "ASCQ"}) {
      EXPECT_EQ(QorTest::itemsNamed(events, name), 0u) << name;
    }
    // Finding these names in the live decode shows that they are spelled as the splitter spells
    // them. Without that, a count of 0 in the saved decode could just mean a wrong name.
    for (const char* name : {"Debugger Event Log", "Zone Table Log", "Reason", "ASCQ"})
      EXPECT_GT(QorTest::itemsNamed(liveEvents, name), 0u) << name;
    // Searches for a part of the name, because these items carry an index and further words, as in
    // "User Retry Read Num of Errors [0]". The live counterpart is looked for only on models 10 to
    // 12.
    for (const auto& item : events) EXPECT_EQ(item.name.find("User Retry"), std::string::npos) << item.name;
    if (model >= 10 && model <= 12) {
      EXPECT_GT(QorTest::itemsNamed(liveEvents, "User Retry Read Num of Errors [0]"), 0u);
    }
    EXPECT_EQ(saved.items[3].items.size(), live.items[3].items.size());
    // Guards the comparison above, which two empty parts would also satisfy.
    EXPECT_GT(saved.items[3].items.size(), 0u);
  }
}

TEST(ScsiIntLogSplit, ShortListVariant) {
  Bytes log = logOf(12);
  Parts out = holderWithOnePart();
  ASSERT_EQ(split(log, 12, out, 1), 0u);
  ASSERT_EQ(out.items.size(), 4u);
  // The short list still appends the defects part, only without items, so the position of each
  // part is the same for each variant.
  EXPECT_TRUE(out.items[3].items.empty());
  const auto& events = out.items[1].items;
  for (const char* absent : {"SA Event Log", "Zone Table Log", "Boot Event Log", "Report Error Event Log"})
    EXPECT_EQ(QorTest::itemsNamed(events, absent), 0u) << absent;
  // Items go by the section's printed title, not by its key in the container: the section kept as
  // "Timer Event Log" shows up here as "Time Event Log".
  for (const char* present : {"Command Event Log", "Sense Log", "Time Event Log", "Environment Event Log",
                              "Failure Prediction Data", "Debugger Event Log"})
    EXPECT_EQ(QorTest::itemsNamed(events, present), 1u) << present;
  // Only "Workload Log": its two sectors.
  EXPECT_EQ(QorTest::itemsNamed(out.items[2].items, "Log Number"), 2u * 11);
}

TEST(ScsiIntLogContainer, ListsByVariant) {
  QorBuffer log = QorTest::bufferOf(logOf(12));
  Tables t = tablesOf(log, 12);
  // In alphabetical order, because sections() is walked by key. Printing uses another order, which
  // the PrintOrder test covers.
  const std::vector<std::string> shortNames = {"Command Event Log",     "Debugger Event Log",
                                               "Disk Event Log",        "Environment Event Log",
                                               "Failure Prediction Data", "Sense Log",
                                               "Timer Event Log",       "Workload Log"};
  {
    // Built from a block count alone, with no copyData after it. Which sections exist, and which
    // headings print, depends on the model, the tables and the variant, not on the log's bytes.
    QorScsiInternalLog container(qorScsiIntLogBlocks(log.getLength()), 12, t.offsets, t.sizes, t.enables, 1);
    std::vector<std::string> names;
    for (const auto& [name, section] : container.sections()) names.push_back(name);
    EXPECT_EQ(names, shortNames);
    Parts defects;
    QorDevGenData<_QorDataItem> zone;
    // With no zone table on the list, the fill and the print below do nothing instead of failing,
    // so a caller need not ask first whether the section is there.
    container.fillZoneTableItems(zone);
    EXPECT_TRUE(zone.items.empty());
    std::string printed = QorTest::printedBy([&](FILE* f) { container.printWorkloadLogs(f); });
    EXPECT_EQ(printed.find("Workload Log 02"), std::string::npos);
    EXPECT_NE(printed.find("Workload Logs"), std::string::npos);
    EXPECT_EQ(QorTest::printedBy([&](FILE* f) { container.printZoneTableValues(f); }), "");
  }
  // 0, 2 and even -1 give the full list; 1 is the value that selects the short one. The 19
  // sections are the 17 event sections and the two workload sections.
  for (int variant : {0, 2, -1}) {
    QorScsiInternalLog container(qorScsiIntLogBlocks(log.getLength()), 12, t.offsets, t.sizes, t.enables, variant);
    EXPECT_EQ(container.sections().size(), 19u) << variant;
    EXPECT_NE(container.section("Workload Log 02"), nullptr);
    EXPECT_NE(container.section("Zone Table Log"), nullptr);
    EXPECT_EQ(container.section("zone table log"), nullptr);  // names match exactly
    EXPECT_NE(QorTest::printedBy([&](FILE* f) { container.printZoneTableValues(f); }), "");
  }
}

// The Sense Log's records of sense key 3 (MEDIUM ERROR) give their LBAs.
TEST(ScsiIntLogContainer, SenseLogMediumErrorLbas) {
  SasLogRequest request;
  request.model = 13;
  auto image = simSasLogImage(request);
  Bytes bytes = image.bytes();
  uint64_t record1 = image.areaBase(0x01) + 0x39304 + 16 + 112;  // Sense Log record 1
  // Byte 10 of a record is its sense key. It has to be set before the buffer is made from the
  // bytes below, as later changes to the vector are not meant to reach the log.
  bytes[record1 + 10] = 3;
  // Writes the LBA most significant byte first into bytes 56 to 63 of the record: i = 0 shifts by
  // 56 and stores 0x01, i = 7 shifts by 0 and stores 0x08.
  for (unsigned i = 0; i < 8; ++i) bytes[record1 + 56 + i] = uint8_t(0x0102030405060708ull >> (56 - 8 * i));
  QorBuffer log = QorTest::bufferOf(bytes);
  Tables t = tablesOf(log, 13);
  QorScsiInternalLog container(qorScsiIntLogBlocks(log.getLength()), 13, t.offsets, t.sizes, t.enables, 2);
  // The block-count constructor does not take the log's bytes, so they must be copied in before
  // the sense records are read.
  container.copyData(log, 0, 0);
  std::vector<uint64_t> lbas;
  container.getSenseLogErrorLbas(lbas);
  EXPECT_EQ(lbas, std::vector<uint64_t>{0x0102030405060708ull});
}

// The event sections print in the list's order, then the workload ones.
TEST(ScsiIntLogContainer, PrintOrder) {
  QorBuffer log = QorTest::bufferOf(logOf(12));
  Tables t = tablesOf(log, 12);
  QorScsiInternalLog container(qorScsiIntLogBlocks(log.getLength()), 12, t.offsets, t.sizes, t.enables, 2);
  std::string printed = QorTest::printedBy([&](FILE* f) { container.print(f); });
  const char* titles[] = {"Disk Event Logs",      "Command Event Logs",   "Report Error Event Logs", "Sense Logs",
                          "SA Event Logs",        "Time Event Logs",         "Boot Event Logs",
                          "Environment Event Logs", "Microcode Event Logs",  "Power Event Logs",
                          "Blocks Event Logs",    "Work Load Base Data",     "Spindle Motor Current Event",
                          "Memory Check Event Logs", "Failure Prediction Data", "Zone Table Logs",
                          "Debugger Event Log",   "Workload Logs"};
  size_t at = 0;
  for (const char* title : titles) {
    // The blank lines and the indent are part of the search text, so only a heading matches and
    // not an item line that happens to contain the same words. Starting at the last match is what
    // enforces the order.
    size_t found = printed.find("\n\n    " + std::string(title) + "\n\n", at);
    // Must stop the test: npos + 1 is 0, and the next search would start again at the beginning
    // and lose the order.
    ASSERT_NE(found, std::string::npos) << title;
    // One past the start of this match is enough to keep it from being found again. After the loop
    // the position is just behind the first "Workload Logs", so the last check can only be met by
    // a second one.
    at = found + 1;
  }
  // Both workload sections print under one title each.
  EXPECT_NE(printed.find("\n\n    Workload Logs\n\n", at), std::string::npos);
}

// A log that is not a whole number of blocks gets a container of whole
// blocks whose bytes past the log read 0.
TEST(ScsiIntLogContainer, PaddedToWholeBlocks) {
  struct Case {
    unsigned length, blocks;
  };
  // Rounds up, so 513 bytes take 2 blocks. For UINT_MAX the answer is 2^32 / 512 = 8388608; adding
  // 511 in 32 bits first would wrap to 510 and give 0 blocks.
  for (Case c : {Case{1, 1}, Case{512, 1}, Case{513, 2}, Case{1000, 2}, Case{1024, 2}, Case{UINT_MAX, 8388608}})
    EXPECT_EQ(qorScsiIntLogBlocks(c.length), c.blocks) << c.length;

  Bytes bytes = logOf(8);
  // The extra 1024 keeps the log growing even when its size modulo 1024 is above 1000: a remainder
  // of 1023 adds 1001 bytes, a remainder of 0 adds 2024.
  bytes.resize(bytes.size() + 1000 - bytes.size() % 1024 + 1024, 0x77);  // tail of 1000 mod 1024
  QorLogBuffer log(unsigned(bytes.size()), QOR_LITTLE_ENDIAN, 0x24, 0, "");
  std::copy(bytes.begin(), bytes.end(), log.getBuffer());
  Tables t = tablesOf(log, 8);
  QorScsiInternalLog container(log, 8, t.offsets, t.sizes, t.enables, 2);
  // The tail of 1000 bytes fills one block and 488 bytes of the next, so 24 bytes are missing to
  // the block's end. The 0x77 just before them shows that the padding does not eat into the log.
  ASSERT_EQ(container.getLength(), bytes.size() + 24);
  for (unsigned i = 0; i < 24; ++i) EXPECT_EQ(container.getBuffer()[bytes.size() + i], 0) << i;
  EXPECT_EQ(container.getBuffer()[bytes.size() - 1], 0x77);
}

// Sizes and offsets are checked in 64 bits: a negative size or a window
// past the container is refused, never wrapped.
TEST(ScsiIntLogContainer, WindowsCheckedIn64Bits) {
  QorBuffer log = QorTest::bufferOf(logOf(12));
  Tables t = tablesOf(log, 12);
  unsigned blocks = qorScsiIntLogBlocks(log.getLength());
  struct Case {
    const char* name;
    QorScsiIntLogEntry entry;
    // -1 leaves the table's own value in place. A size of -4 is still passed on, because the loop
    // below tests sizes against -1 and not for being negative.
    int64_t offset, size;
  };
  // Cut to 32 bits, a size of 2^32 would become 0 and an offset of 2^32 + 64 would become 64, and
  // both would look valid. The last case moves a window of 0x3E900 bytes so that it ends one byte
  // past the container.
  const Case cases[] = {
      {"negative size", kQorScsiIntLogWorkload, -1, -4},
      {"size wraps 32 bits", kQorScsiIntLogWorkload02, -1, int64_t(1) << 32},
      {"offset past 4 GiB", kQorScsiIntLogZoneTable, (int64_t(1) << 32) + 64, -1},
      {"end one past the container", kQorScsiIntLogZoneTable, int64_t(blocks) * 512 - 0x3E900 + 1, -1},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that just one entry is bad and the 7 can have no other
    // source. The constructor itself must throw, before any log is copied in.
    Tables bad = t;
    if (c.offset >= 0) bad.offsets[c.entry] = c.offset;
    if (c.size != -1) bad.sizes[c.entry] = c.size;
    EXPECT_EQ(thrownLibCode([&] { QorScsiInternalLog(blocks, 12, bad.offsets, bad.sizes, bad.enables, 2); }), 7)
        << c.name;
  }
}

TEST(ScsiIntLogTables, ModelOutsideIs1TableUntouched) {
  QorScsiIntLogModeMap headers{{1, 0}, {16, 100}, {32, 200}, {2, 300}};
  QorScsiIntLogOffsets offsets{};
  // -5 is a filler that makes a write to an entry visible. All four areas are in the map, so the
  // model is the only reason for the status.
  offsets.fill(-5);
  EXPECT_EQ(libCode(qorlib_scsi_log_section_offsets(14, offsets, headers, nullptr)), 1);
  for (int64_t o : offsets) EXPECT_EQ(o, -5);
  QorScsiIntLogSizes sizes{};
  EXPECT_EQ(libCode(qorlib_scsi_log_section_sizes(7, sizes, headers, nullptr)), 1);
  // The size table behaves differently from the offsets: the sense entry has its fixed size
  // although the call returned 1, while the workload entry is still 0. Callers must go by the
  // status and not by the table's contents.
  EXPECT_EQ(sizes[kQorScsiIntLogSense], 26896);
  EXPECT_EQ(sizes[kQorScsiIntLogWorkload], 0);
}

// Thrown status words come back as thrown; nothing is appended; a holder
// split into twice holds both splits.
TEST(ScsiIntLogSplit, StatusAsThrownAndHolderAppendedTo) {
  QorBuffer log = QorTest::bufferOf(logOf(13, SasLogVariant::TooFewAreas));
  QorScsiIntLogModeMap sizes, headers;
  qor_status_t thrown = 0;
  try {
    qorlib_scsi_read_log_directory(log, sizes, headers, nullptr, 8);
  } catch (qor_status_t s) {
    thrown = s;
  }
  Parts out;
  // Compares the complete status word with the one caught from the walk, not only its library
  // code, so a splitter that replaced the status with a new one of code 7 would be noticed.
  EXPECT_EQ(qorlib_scsi_parse_internal_log(log, _QorDriveModel(13), out, QOR_LOG_PARSE_DIAGNOSTICS, nullptr), thrown);
  EXPECT_EQ(libCode(thrown), 7);
  EXPECT_TRUE(out.items.empty());

  Bytes whole = logOf(9);
  ASSERT_EQ(split(whole, 9, out, 2), 0u);
  ASSERT_EQ(split(whole, 9, out, 2), 0u);
  ASSERT_EQ(out.items.size(), 6u);
  // The second split adds its three parts behind the first three, so the names repeat: items 0 and
  // 3 are both event parts, and they must hold equally many items.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out.items[i].name, kPartNames[i % 3]);
  EXPECT_EQ(out.items[0].items.size(), out.items[3].items.size());
}
