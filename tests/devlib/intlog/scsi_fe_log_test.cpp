// The SAS front-end log: header check, decoding into sub-log items, and
// the verdict and report, over images built in memory.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "devlib/intlog/qorlib_scsi_fe_images.h"
#include "devlib/intlog/qorlib_scsi_fe_log.h"
#include "osl/osl_time.h"
#include "testutil/fe_image.h"
#include "testutil/print_capture.h"
#include "testutil/status_expect.h"

using namespace DezozuDevlib;
using QorTest::FeImages;
using qortest::libCode;

namespace {

using Holder = QorDevGenData<_QorInternalLogDataTuple>;

// One decode's status with the items it produced. The lookups go through holder.items.at(0), which
// throws when a refused decode left the holder empty, so a test checks the status before it asks
// for items.
struct Decoded {
  qor_status_t status = 0;
  Holder holder;
  const std::vector<_QorDataItem>& items() const { return holder.items.at(0).items; }
  // Collects matches in item order, since names repeat: one log holds 210 "Sense Log ASC:ASCQ"
  // items. The pointers point into this object's holder and are good only while it lives
  // unchanged.
  std::vector<const _QorDataItem*> named(const std::string& name) const {
    std::vector<const _QorDataItem*> found;
    for (const auto& item : items())
      if (item.name == name) found.push_back(&item);
    return found;
  }
  // EXPECT_EQ reports a wrong count but goes on; with no match at all, at(0) then throws and ends
  // the test.
  const _QorDataItem& one(const std::string& name) const {
    auto found = named(name);
    EXPECT_EQ(found.size(), 1u) << name;
    return *found.at(0);
  }
};

// Runs the full decode over the fixture's two buffers. The status is kept raw, so callers pass it
// through libCode before comparing it with a plain code.
Decoded decode(const FeImages& images, int model) {
  QorLogBuffer first, second;
  images.load(first, second);
  Decoded d;
  d.status = qorlib_scsi_fe_decode_log(first, model, &d.holder, second);
  return d;
}

// The caller supplies the holder because a failing header read can still leave tuples in it, and
// the tests count those.
qor_status_t readHeader(const FeImages& images, unsigned model, Holder& headers) {
  QorLogBuffer first, second;
  images.load(first, second);
  return qorlib_scsi_fe_read_header(first, model, &headers, second);
}

// A wrong signature gives code 3 but does not cut the reading short: in the RQ44 case Header1 is
// wrong and both tuples are still there. Models 8 and 9 read two images, 14 to 16 read one.
TEST(ScsiFeHeader, FamiliesCheckTheirSignatures) {
  struct Case {
    const char* name;
    FeImages::Layout layout;
    unsigned model;
    uint64_t header1;  // 0: the family's own
    int code;
    size_t tuples;
  };
  const Case kCases[] = {
      {"RQ43 right", FeImages::kTwoImages, 8, 0, 0, 2},
      {"RQ44 wrong Header1, right Header2", FeImages::kTwoImages, 9, 0x010CD8D4010CD8D1ull, 3, 2},
      {"PN52TK right", FeImages::kOneImage, 14, 0, 0, 1},
      {"RQ41PH carries the PN52TK signature", FeImages::kOneImage, 15, 0, 0, 1},
      {"RQ41PH wrong", FeImages::kOneImage, 15, 0x010CD8D4010CD8D0ull, 3, 1},
      {"PN53TK takes any header", FeImages::kOneImage, 16, 0x1122334455667788ull, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FeImages images(c.layout);
    images.signatures();
    // Must follow signatures(), which writes the family's own values; this then replaces Header1
    // alone and leaves Header2 right.
    if (c.header1 != 0) images.header1(c.header1);
    Holder headers;
    EXPECT_EQ(libCode(readHeader(images, c.model, headers)), c.code);
    // ASSERT rather than EXPECT, because the lines below index into the tuples.
    ASSERT_EQ(headers.items.size(), c.tuples);
    EXPECT_EQ(headers.items[0].name, "FE Header");
    ASSERT_EQ(headers.items[0].items.size(), 2u);
    EXPECT_EQ(headers.items[0].items[0].name, " Header ");
    EXPECT_EQ(headers.items[0].items[1].name, "Header1");
    if (c.tuples == 2) {
      EXPECT_EQ(headers.items[1].items[1].name, "Header2");
    }
  }
}

// An empty buffer gives code 6 and a too short one code 7. The images are read in turn, so a
// failure on the second leaves the first image's tuple in the holder.
TEST(ScsiFeHeader, MissingOrShortImagesAreRefused) {
  FeImages pair(FeImages::kTwoImages);
  pair.signatures();
  QorLogBuffer first, second, none;
  pair.load(first, second);
  Holder headers;
  // The paired "_0x20.bin" file was missing: the second image is empty.
  EXPECT_EQ(libCode(qorlib_scsi_fe_read_header(first, 8, &headers, none)), 6);
  ASSERT_EQ(headers.items.size(), 1u);
  EXPECT_EQ(headers.items[0].name, "FE Header");

  // 63 bytes are not empty, yet too few for the header, so the code is 7 and no tuple is added.
  QorLogBuffer shortImage(63, QOR_LITTLE_ENDIAN, 0, 0, "");
  Holder none1, none2;
  EXPECT_EQ(libCode(qorlib_scsi_fe_read_header(shortImage, 16, &none1, none)), 7);
  EXPECT_TRUE(none1.items.empty());
  EXPECT_EQ(libCode(qorlib_scsi_fe_read_header(none, 16, &none2, none)), 6);
  // A short second image comes after the first image's tuple.
  Holder one;
  EXPECT_EQ(libCode(qorlib_scsi_fe_read_header(first, 9, &one, shortImage)), 7);
  EXPECT_EQ(one.items.size(), 1u);
}

// Lengths are minimums: extra bytes are accepted, while one byte less in either image gives code
// 7. Unlike the header read, a failed decode hands over no tuple at all.
TEST(ScsiFeDecode, ImagesOfTheLayoutsLengthDecodeAndShorterOnesDoNot) {
  struct Case {
    const char* name;
    FeImages::Layout layout;
    int model;
    unsigned first, second;
    int code;
  };
  const Case kCases[] = {
      {"two images, shortest", FeImages::kTwoImages, 8, FeImages::kFirstMinimum, FeImages::kSecondMinimum, 0},
      {"two images, longer", FeImages::kTwoImages, 9, FeImages::kFirstMinimum + 9, FeImages::kSecondMinimum + 3, 0},
      {"first image a byte short", FeImages::kTwoImages, 9, FeImages::kFirstMinimum - 1, FeImages::kSecondMinimum,
       7},
      {"second image a byte short", FeImages::kTwoImages, 8, FeImages::kFirstMinimum, FeImages::kSecondMinimum - 1,
       7},
      {"one image, shortest", FeImages::kOneImage, 14, FeImages::kOneMinimum, 0, 0},
      {"one image, PN53TK", FeImages::kOneImage, 16, FeImages::kOneMinimum, 0, 0},
      {"one image a byte short", FeImages::kOneImage, 15, FeImages::kOneMinimum - 1, 0, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FeImages images(c.layout, c.first, c.second);
    // Needed for the cases that expect success: an image without commas in its factory text is
    // refused with code 3 even when its length is right.
    images.model("MODEL");
    Decoded d = decode(images, c.model);
    EXPECT_EQ(libCode(d.status), c.code);
    // A refused decode has an empty holder, and items() would throw on it, so these cases stop
    // here.
    if (c.code != 0) {
      EXPECT_TRUE(d.holder.items.empty());
      continue;
    }
    // A failed ASSERT returns from the whole test, so the cases after it do not run. The count of
    // 2506 holds for one and two images alike, and the extra bytes of the longer pair add no
    // items.
    ASSERT_EQ(d.holder.items.size(), 1u);
    EXPECT_EQ(d.holder.items[0].name, "FE log file");
    ASSERT_EQ(d.items().size(), 2506u);
    EXPECT_EQ(d.items().front().name, "Drive Info");
    EXPECT_EQ(d.items().back().name, "Model Name");
    EXPECT_EQ(d.items().back().text, "MODEL");
  }
}

// The numbers tried lie around the accepted ones, 8, 9 and 14 to 16. The images are otherwise fit
// to decode, so code 83 comes from the model number alone.
TEST(ScsiFeDecode, UnknownFamiliesAndTextlessImagesAreRefused) {
  FeImages images(FeImages::kTwoImages);
  images.model("MODEL");
  for (int model : {0, 10, 13, 17, -1}) {
    Decoded d = decode(images, model);
    EXPECT_EQ(libCode(d.status), 83) << model;
    EXPECT_TRUE(d.holder.items.empty());
  }
  // All zeros: the factory text holds no comma.
  Decoded zeros = decode(FeImages(FeImages::kOneImage), 14);
  // Code 3 here is about the content, not the length, and again nothing decoded from the rest of
  // the image is handed over.
  EXPECT_EQ(libCode(zeros.status), 3);
  EXPECT_TRUE(zeros.holder.items.empty());
}

// The sub-log values of both layouts, from the same fixture writes.
TEST(ScsiFeSubLogs, ValuesComeFromTheirPlacesInBothLayouts) {
  // Both layouts get the same writes and must give the same items, so a place that is wrong for
  // one layout shows up under its own trace.
  for (auto layout : {FeImages::kTwoImages, FeImages::kOneImage}) {
    SCOPED_TRACE(layout == FeImages::kTwoImages ? "RQ43RQ44" : "PN52TKBarlokR");
    FeImages images(layout);
    images.serial("  SN01234567");  // blanks trimmed
    images.firmware("AB12");
    images.powerOnSeconds(3600 * 2 + 59);  // 120 minutes, the seconds dropped
    // The first and the last of the 2048 records are set and the rest stay zero, so an index that
    // is off by one or a wrong record size changes a checked text.
    images.bmsRecord(0, 0x11, 0x01);
    images.bmsRecord(2047, 0x5D, 0xFF);
    images.selfTestResult(0, 0xF3);  // the result is the low four bits
    images.selfTestResult(19, 0x07);
    // ASC is zero and only ASCQ is set; that is enough for "SMART trip failure" to read 1.
    images.smartTrip(0, 1);
    // Four different bytes, so a read in the wrong byte order gives another number.
    images.grownDefects(0x01020304);
    // Six different values, so each name below can be tied to its own place.
    images.environment({1, 2, 3, 4, 5, 6});
    images.model("MODEL X");
    images.fillRest(0);
    Decoded d = decode(images, layout == FeImages::kTwoImages ? 9 : 14);
    ASSERT_EQ(libCode(d.status), 0);
    const auto& items = d.items();
    EXPECT_EQ(items[1].name, "Serial Number");
    EXPECT_EQ(items[1].text, "SN01234567");
    EXPECT_EQ(items[2].name, "F/W Revision");
    EXPECT_EQ(items[2].text, "AB12");  // the image's revision, as read
    EXPECT_EQ(d.one("Power-on Time (in minutes)").text, "120 (0x78)");
    auto bms = d.named("Media Scan Parameter ASC:ASCQ");
    ASSERT_EQ(bms.size(), 2048u);
    // Item texts hold bare hex without prefix or padding: 11h and 01h become "11:1". The 0x
    // prefixes are added only by the print and the report.
    EXPECT_EQ(bms[0]->text, "11:1");
    EXPECT_EQ(bms[1]->text, "0:0");
    EXPECT_EQ(bms[2047]->text, "5d:ff");
    auto dst = d.named("DST Result");
    ASSERT_EQ(dst.size(), 20u);
    EXPECT_EQ(dst[0]->value, 3u);
    EXPECT_EQ(dst[0]->kind, QOR_ITEM_NUMBER);
    EXPECT_EQ(dst[19]->value, 7u);
    EXPECT_EQ(d.one("SMART trip (ASC:ASCQ)").text, "0:1");
    EXPECT_EQ(d.one("SMART trip failure").text, "1");
    EXPECT_EQ(d.one("Grown defect count").value, 0x01020304u);
    const char* env[] = {"HighestVolt1", "LowestVolt1", "HighestVolt2", "LowestVolt2", "HighestTemp1", "LowestTemp2"};
    // Finds the heading by name; the six values follow at at + 1 to at + 6, and the G-list heading
    // stands two items before it.
    size_t at = 0;
    while (items[at].name != "Environment Log") ++at;
    for (unsigned i = 0; i < 6; ++i) {
      EXPECT_EQ(items[at + 1 + i].name, env[i]);
      EXPECT_EQ(items[at + 1 + i].value, i + 1);
    }
    EXPECT_EQ(items[at - 2].name, " Glist ");
    EXPECT_EQ(d.one("Model Name").text, "MODEL X");
  }
}

// The counts are of distinct LBAs, kept apart for the medium keys 3, 4 and B and for the recovered
// key 1. The text items are not merged: one LBA logged twice counts once but gives two "Medium
// errors" items.
TEST(ScsiFeSubLogs, SenseEntriesCountDistinctLbasPerKind) {
  struct Entry {
    uint8_t key, asc, ascq;
    uint64_t lba;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* uncorrectable;
    const char* correctable;
    size_t medium, recovered, empty;  // items of each kind
  };
  // Each of the 210 slots gives one text item, so the last three numbers add up to 210, as in 2 +
  // 0 + 208. The top-byte case shows that the whole 64-bit LBA is compared, since 1000h and
  // 0100000000001000h count as two.
  const Case kCases[] = {
      {"one LBA twice under key 3", {{3, 0x11, 0, 0x1000}, {3, 0x11, 0, 0x1000}}, "1", "0", 2, 0, 208},
      {"keys 3 and 1 on one LBA", {{3, 0x11, 0, 0x1000}, {1, 0x18, 0, 0x1000}}, "1", "1", 1, 1, 208},
      {"LBAs differing in the top byte", {{4, 0x44, 0, 0x1000}, {0xB, 0x47, 0, 0x0100000000001000ull}}, "2", "0", 2,
       0, 208},
      {"not ready adds to neither", {{2, 0x04, 0x01, 0x1000}}, "0", "0", 0, 0, 210},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FeImages images(FeImages::kTwoImages);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const Entry& e = c.entries[i];
      images.senseEntry(unsigned(i), e.key, e.asc, e.ascq, e.lba);
    }
    images.model("M");
    Decoded d = decode(images, 8);
    ASSERT_EQ(libCode(d.status), 0);
    EXPECT_EQ(d.one("Uncorrectable count").text, c.uncorrectable);
    EXPECT_EQ(d.one("Correctable count").text, c.correctable);
    EXPECT_EQ(d.named("Medium errors").size(), c.medium);
    EXPECT_EQ(d.named("Recovered errors").size(), c.recovered);
    // A slot that is neither medium nor recovered, unused or with another key such as 2, still
    // gives an item, with empty name and text.
    auto empty = d.named("");
    EXPECT_EQ(empty.size(), c.empty);
    for (const auto* item : empty) EXPECT_EQ(item->text, "");
    // Every slot has its code pair as well, whatever its key, so this count does not depend on the
    // entries written.
    auto asc = d.named("Sense Log ASC:ASCQ");
    ASSERT_EQ(asc.size(), 210u);
    char first[16];
    std::snprintf(first, sizeof first, "%x:%x", c.entries[0].asc, c.entries[0].ascq);
    EXPECT_EQ(asc[0]->text, first);
  }
}

// The heading line gives key, ASC and ASCQ; under it come sense bytes 8 to 55 in three rows of
// sixteen.
TEST(ScsiFeSubLogs, SenseTextDumpsTheEntrysSenseBytes) {
  FeImages images(FeImages::kOneImage);
  images.senseEntry(0, 3, 0x11, 0x04, 7);
  images.model("M");
  Decoded d = decode(images, 16);
  ASSERT_EQ(libCode(d.status), 0);
  // Bytes 8-55 of the fixture's entry are 0x80 + their byte number, but for
  // the key (byte 10), ASC (20) and ASCQ (21).
  std::string expected = "  SNS=3-11-04:";
  for (unsigned b = 8; b < 56; ++b) {
    // True at bytes 8, 24 and 40, so each row opens with a line break and four blanks.
    if ((b - 8) % 16 == 0) expected += "\n    ";
    unsigned value = b == 10 ? 3 : b == 20 ? 0x11 : b == 21 ? 0x04 : 0x80 + b;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x ", value);
    expected += hex;
  }
  expected += "\n\n";
  const auto& item = d.one("Medium errors");
  EXPECT_EQ(item.text, expected);
  // 14 characters of heading, three row starts of 5, 48 bytes of 3 characters each and two line
  // ends: 14 + 15 + 144 + 2 = 175.
  EXPECT_EQ(item.text.size(), 175u);
}

// Slot 209 is the last one read. Slots 210 and 239 carry key 3 with LBAs of their own, so reading
// either would raise the uncorrectable count above 0.
TEST(ScsiFeSubLogs, OnlyTheFirst210EntriesAreRead) {
  FeImages images(FeImages::kTwoImages);
  images.senseEntry(209, 1, 0x18, 0, 5);
  images.senseEntry(210, 3, 0x11, 0, 6);
  images.senseEntry(239, 3, 0x11, 0, 7);
  images.model("M");
  Decoded d = decode(images, 8);
  ASSERT_EQ(libCode(d.status), 0);
  EXPECT_EQ(d.one("Correctable count").text, "1");
  EXPECT_EQ(d.one("Uncorrectable count").text, "0");
  EXPECT_TRUE(d.named("Medium errors").empty());
}

// Five commas come before the model and one must close it; without the closing comma the decode
// gives code 3. An empty field still counts as a field, so a leading comma does not shift the
// model.
TEST(ScsiFeSubLogs, TheModelIsTheSixthCommaField) {
  struct Case {
    const char* name;
    std::string text;
    int code;
    std::string model;
  };
  const Case kCases[] = {
      {"sixth field", "a,b,c,d,e,MODEL,", 0, "MODEL"},
      {"more fields after it", "a,b,c,d,e,MODEL,f,g", 0, "MODEL"},
      {"empty first field", ",b,c,d,e,MODEL,", 0, "MODEL"},
      {"no comma after the model", "a,b,c,d,e,MODEL", 3, ""},
      // A name longer than 255 characters is cut to 255.
      {"long name", "a,b,c,d,e," + std::string(300, 'N') + ",", 0, std::string(255, 'N')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FeImages images(FeImages::kTwoImages);
    images.factoryText(c.text);
    Decoded d = decode(images, 9);
    // The status is asserted first because one() throws on the empty holder of a refused text.
    ASSERT_EQ(libCode(d.status), c.code);
    if (c.code == 0) EXPECT_EQ(d.one("Model Name").text, c.model);
    else EXPECT_TRUE(d.holder.items.empty());
  }
}

// Here the log is built straight from the buffers and printed, without the decode call and its
// item list.
TEST(ScsiFeSubLogs, PrintWritesEachSubLogsLinesInOrder) {
  namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
  FeImages images(FeImages::kTwoImages);
  images.serial("SN1");
  images.firmware("F1");
  images.smartTrip(0x5D, 0x10);
  images.grownDefects(80);
  images.senseEntry(0, 3, 0x11, 0x04, 7);
  images.factoryText("a,b,c,d,e,M,");
  QorLogBuffer first, second;
  images.load(first, second);
  Sas::QorSasFELogRQ43RQ44 log(first, second);
  std::string text = QorTest::printedBy([&](FILE* out) { log.print(out); });
  // A printed line is four blanks, the label padded to 100, a colon, a blank and the value. Labels
  // must not be longer than 100 characters, as the subtraction is unsigned and would wrap.
  auto line = [](std::string name, const std::string& value) {
    name.append(100 - name.size(), ' ');
    return "    " + name + ": " + value + "\n";
  };
  // Drive info 2, sense 214, media scan 2049, self-test 21, SMART trip 2,
  // G-list 1, environment 6, factory 1.
  EXPECT_EQ(QorTest::nonEmptyLines(text), 2296u);
  // rfind with position 0 matches only at the start, so this says that the output begins with
  // these lines and has no heading before them. The print puts 0x before both halves of a code
  // pair.
  EXPECT_EQ(text.rfind(line("Serial Number", "SN1") + line("F/W Revision", "F1") + line("FE log category", "0") +
                           line("Power-on Time (in minutes)", "0 (0x0)") + line("Sense Log ASC:ASCQ", "0x11:0x4"),
                       0),
            0u);
  // The print gives the grown defect value as stored, 80; the report writes the same value as 10.
  EXPECT_NE(text.find(line("SMART trip (ASC:ASCQ)", "0x5d:0x10") + line("SMART trip failure", "1") +
                      line("Grown defect count", "80")),
            std::string::npos);
  // A line with a one-character value is 4 + 100 + 2 + 1 + 1 = 108 characters long, so this cuts
  // off exactly the last two lines.
  EXPECT_EQ(text.substr(text.size() - 2 * 108), line("LowestTemp2", "0") + line("Model Name", "0"));
}

// Report tests run on a fixed clock and put the system's back.
class ScsiFeReport : public ::testing::Test {
 protected:
  static constexpr int64_t kNow = 1765627200;  // a fixed instant
  static int64_t fixedClock() { return kNow; }
  static int64_t brokenClock() { return -1; }
  // Setting a clock returns the one it replaces, which is kept so that TearDown can put it back,
  // also after a failed ASSERT.
  void SetUp() override { previous_ = osl_clib_set_clock(fixedClock); }
  void TearDown() override { osl_clib_set_clock(previous_); }

  // Builds a report line, whose label is padded to 50 where the sub-log print uses 100. A longer
  // label is left whole, and the check keeps the unsigned subtraction from wrapping.
  static std::string line(const std::string& label, const std::string& value) {
    std::string padded = label;
    if (padded.size() < 50) padded.append(50 - padded.size(), ' ');
    return padded + " : " + value + "\n";
  }
  // Goes through local time, so the expected date follows the time zone of the machine that runs
  // the test.
  static std::string dateText() {
    time_t now = time_t(kNow);
    struct tm t;
    localtime_r(&now, &t);
    char text[96];
    std::snprintf(text, sizeof text, "%4d/%02d/%02d %.2d:%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min);
    return text;
  }

  // Judge and report of images, as the decode-log command runs them.
  static _QorFeLogResult run(const FeImages& images, int model, qor_status_t* reportStatus = nullptr,
                             const char* fileName = "drive") {
    Decoded d = decode(images, model);
    EXPECT_EQ(libCode(d.status), 0);
    _QorFeLogResult result;
    // The judge must run before the report: it replaces the result's text with the verdict, and
    // the report adds its lines after that.
    EXPECT_EQ(qorlib_scsi_fe_judge(d.holder, result), 0u);
    EXPECT_EQ(result.title, "FE Log Result");
    qor_status_t status = qorlib_scsi_fe_write_report(d.holder, result, fileName);
    // A caller that passes a pointer expects a failure and checks the status itself; for the
    // others it must be 0.
    if (reportStatus != nullptr) *reportStatus = status;
    else EXPECT_EQ(status, 0u);
    return result;
  }

  osl_clock_t previous_ = nullptr;
};

TEST_F(ScsiFeReport, ASmartTripFailsTheDriveAndTheWholeReportReadsSo) {
  FeImages images(FeImages::kTwoImages);
  images.serial("SN1");
  images.firmware("F1");
  images.powerOnSeconds(600);
  images.smartTrip(0x5D, 0x10);
  images.grownDefects(80);
  images.senseEntry(0, 3, 0x11, 0, 9);
  images.senseEntry(1, 1, 0x18, 0, 9);
  images.model("MODEL");
  // A decode of its own supplies the sense texts for the expected report; run() below decodes the
  // same images again.
  Decoded d = decode(images, 8);
  ASSERT_EQ(libCode(d.status), 0);
  std::string medium = d.one("Medium errors").text, recovered = d.one("Recovered errors").text;

  _QorFeLogResult result = run(images, 8, nullptr, "drive_log");
  const std::string dashes(75, '-');
  // The stored values change on the way into the report: 600 seconds become 10 minutes, "5d:10"
  // gets its two prefixes, and 80 grown defects are written as an eighth, 10. Both entries use LBA
  // 9, but each kind counts it once. The sense texts end in line breaks of their own, to which the
  // report adds more.
  std::string expected = "Fail\n" + line("Reason of Pass or Fail", "SMART Trip") + line("File name", "drive_log") +
                         line("Serial Number", "SN1") + line("Model Name", "MODEL") +
                         line("Analysis Date", dateText()) + line("F/W Revision", "F1") +
                         line("Power-on Time (in minutes)", "10 (0xa)") + line("SMART trip (ASC:ASCQ)", "0x5d:0x10") +
                         line("SMART trip failure", "1") + line("Grown defect count", "10") +
                         line("Uncorrectable count", "1") + line("Correctable count", "1") + dashes + "\n" +
                         "Device error log\n" + "Sense data with sense key = 3,4,B (Medium errors)\n" + dashes + "\n" +
                         medium + "\n" + "\n\n" + "Sense data with sense key = 1 (Recovered errors)\n" + dashes +
                         "\n" + recovered + "\n";
  EXPECT_EQ(result.text, expected);
}

TEST_F(ScsiFeReport, ZerosPassWithTheirSectionsStillWritten) {
  FeImages images(FeImages::kOneImage);
  // Less than eight, so the eighth that the report writes is 0.
  images.grownDefects(7);
  images.model("M");
  _QorFeLogResult result = run(images, 14);
  const std::string dashes(75, '-');
  EXPECT_EQ(result.text.rfind("Pass\n" + line("Reason of Pass or Fail", "NTF"), 0), 0u);
  EXPECT_NE(result.text.find(line("SMART trip (ASC:ASCQ)", "0x0:0x0")), std::string::npos);
  EXPECT_NE(result.text.find(line("Grown defect count", "0")), std::string::npos);
  // Without sense entries both headings stay. The four line breaks after the first dashes are the
  // dashes' own, the one after the empty text and the two between the sections.
  EXPECT_NE(result.text.find(line("Correctable count", "0") + dashes + "\nDevice error log\n" +
                             "Sense data with sense key = 3,4,B (Medium errors)\n" + dashes + "\n\n\n\n" +
                             "Sense data with sense key = 1 (Recovered errors)\n" + dashes + "\n\n"),
            std::string::npos);
}

// Of these texts only "0:0" passes; another spelling of zero fails and so does an empty text. The
// "Medium errors" item is present in each case and does not turn the passing one into a failure.
TEST_F(ScsiFeReport, JudgementLooksOnlyAtTheTripTextIgnoringCase) {
  struct Case {
    const char* text;
    const char* verdict;
  };
  const Case kCases[] = {{"0:0", "Pass\n"}, {"0:1", "Fail\n"}, {"0X0:0", "Fail\n"}, {"", "Fail\n"}};
  for (const Case& c : kCases) {
    Holder decoded;
    decoded.addItem({"FE log file", {_QorDataItem("SMART trip (ASC:ASCQ)", c.text), _QorDataItem("Medium errors", "x")}});
    // Starts with old content to show that the judge replaces the text instead of adding to it.
    _QorFeLogResult result{"old", "old text"};
    EXPECT_EQ(qorlib_scsi_fe_judge(decoded, result), 0u);
    EXPECT_EQ(result.text.rfind(c.verdict, 0), 0u) << c.text;
    EXPECT_EQ(result.text.find("old"), std::string::npos);
  }
  // No trip item at all passes.
  Holder none;
  _QorFeLogResult result;
  qorlib_scsi_fe_judge(none, result);
  EXPECT_EQ(result.text.rfind("Pass\n", 0), 0u);
}

TEST_F(ScsiFeReport, AFailingClockStillWritesTheReport) {
  // The returned clock is not stored, so previous_ keeps the one saved in SetUp and TearDown still
  // restores that.
  osl_clib_set_clock(brokenClock);
  FeImages images(FeImages::kOneImage);
  images.model("M");
  qor_status_t status = 0;
  _QorFeLogResult result = run(images, 16, &status);
  // The status belongs to the OSL module, so module and code are checked apart instead of through
  // libCode.
  EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_OSL));
  EXPECT_EQ(qor_status_code(status), 1);
  // This is what a zeroed tm prints: year 0 + 1900, month 0 + 1, day 0.
  EXPECT_NE(result.text.find(line("Analysis Date", "1900/01/00 00:00")), std::string::npos);
  EXPECT_NE(result.text.find("Sense data with sense key = 1 (Recovered errors)\n"), std::string::npos);
}

// The items are put together by hand, as the report needs no image. An item that is absent leaves
// its label with an empty value, and an empty trip text gets no 0x.
TEST_F(ScsiFeReport, MissingItemsLeaveEmptyLinesAndLongValuesAreWrittenWhole) {
  Holder decoded;
  std::string longSerial(400, 'S');
  decoded.addItem({"FE log file", {_QorDataItem("Serial Number", longSerial)}});
  _QorFeLogResult result;
  std::string longName(600, 'f');
  EXPECT_EQ(qorlib_scsi_fe_write_report(decoded, result, longName.c_str()), 0u);
  EXPECT_NE(result.text.find(line("File name", longName)), std::string::npos);
  EXPECT_NE(result.text.find(line("Serial Number", longSerial)), std::string::npos);
  EXPECT_NE(result.text.find(line("Model Name", "")), std::string::npos);
  EXPECT_NE(result.text.find(line("SMART trip (ASC:ASCQ)", "")), std::string::npos);
  // A trip text without a colon gets the one prefix.
  Holder odd;
  odd.addItem({"FE log file", {_QorDataItem("SMART trip (ASC:ASCQ)", "1a")}});
  _QorFeLogResult oddResult;
  qorlib_scsi_fe_write_report(odd, oddResult, "f");
  EXPECT_NE(oddResult.text.find(line("SMART trip (ASC:ASCQ)", "0x1a")), std::string::npos);
}

}  // namespace
