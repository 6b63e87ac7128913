// The mode page commands: reading pages (a page without named parameters
// falls back to its hex dump, page numbers in any base, sub-page lists
// refused), changing them by key=value text (from the command line or a
// configuration file) and by offset and mask, with the bytes the simulated
// drive receives in MODE SELECT checked.
#include "common/maintenance/qordex_modeparams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "testutil/conf_text.h"
#include "testutil/lock_folder.h"
#include "testutil/print_capture.h"
#include "testutil/program_runs.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using namespace QordexHandlers;
using qortest::ChildResult;
using qortest::libCode;
using QordexSim::Bytes;

constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr unsigned kHeader = 8;  // the mode parameter header of the 10-byte commands
constexpr unsigned kCachingWce = 2;

class ModeOnSas : public ::testing::Test {
 protected:
  // The parameter lists of every MODE SELECT the drive took.
  std::vector<Bytes> selects() {
    std::vector<Bytes> lists;
    for (const auto& c : drives.commands(0))
      if (c.opcode() == kModeSelect10) lists.push_back(c.dataOut);
    return lists;
  }
  // The current values of the caching page as the drive returns them.
  Bytes cachingPage() {
    Bytes data(0xFF);
    Bytes cdb{kModeSense10, 0x08, 0x08, 0, 0, 0, 0, 0, 0xFF, 0};
    QorTest::sendScsi(drives.drive(0), cdb, QordexSim::SimDataDir::In, data);
    return Bytes(data.begin() + kHeader, data.begin() + kHeader + 2 + data[kHeader + 1]);
  }

  qortest::LockFolder locks;
  QorTest::VirtualDrives drives{QorTest::sasDriveJson()};
};

// Offset 0 is the first byte of the page, after the mode parameter header;
// a field is as wide as its mask, and only its changeable bits may move.
TEST_F(ModeOnSas, SetFieldByOffset) {
  const Bytes before = cachingPage();
  ASSERT_EQ(before[0] & 0x3F, 0x08);
  ASSERT_NE(before[kCachingWce] & 0x04, 0);
  struct Case {
    const char* name;
    const char* offset;
    const char* mask;
    const char* value;
    int code;
    bool written;
  };
  const Case cases[] = {
      {"mask 0: one byte, unchanged", "0", "0", "0", 0, true},
      {"WCE off", "2", "0x04", "0", 0, true},
      {"value wider than a byte", "2", "0xFF", "0x100", 198, false},
      {"bits not changeable", "3", "0xF0", "0x10", 182, false},
      {"value bits outside the mask", "2", "0x04", "1", 35, false},
      {"past the page", "200", "1", "1", 35, false},
  };
  for (const Case& c : cases) {
    size_t selectsBefore = selects().size();
    qortest::CapturedStream out;
    applog_set_console(out.file(), nullptr);
    CliOptionMap options{{"devid", "0"}, {"page", "8"}, {"offset", c.offset}, {"mask", c.mask}, {"value", c.value}};
    CliCmdModeSetField set(options);
    EXPECT_EQ(libCode(set.execute(true)), c.code) << c.name;
    applog_set_console(nullptr, nullptr);
    EXPECT_EQ(out.text().find("Size of value is greater than size of mask.") != std::string::npos, c.code == 198)
        << c.name << out.text();
    EXPECT_EQ(selects().size(), selectsBefore + (c.written ? 1 : 0)) << c.name;
  }
  std::vector<Bytes> lists = selects();
  ASSERT_EQ(lists.size(), 2u);
  // Written back unchanged (the PS bit is not sent back), then with WCE off.
  Bytes unchanged = before;
  unchanged[0] &= 0x7F;
  ASSERT_GE(lists[0].size(), kHeader + unchanged.size());
  EXPECT_EQ(Bytes(lists[0].begin() + kHeader, lists[0].begin() + kHeader + unchanged.size()), unchanged);
  EXPECT_EQ(lists[1][kHeader + kCachingWce], unchanged[kCachingWce] & ~0x04);
  EXPECT_EQ(cachingPage()[kCachingWce] & 0x04, 0);
}

// Blanks are ignored; every refusal names what it refused and writes
// nothing; a refused value is named with the range of its field.
TEST_F(ModeOnSas, SetByKeys) {
  struct Case {
    const char* params;
    int code;
    const char* invalid;
    const char* takes = "";  // the line after the description
  };
  const Case cases[] = {
      {"  WCE = 0 ,  RCD= 1 ", 0, ""},
      {"WCE=1,", 0, ""},
      {"WCE=0,,RCD=0", 35, "Empty parameter list"},
      {"DRRP=1", 182, "DRRP"},  // not changeable: no range
      {"NOPE=1", 35, "NOPE"},
      {"WCE=2", 35, "WCE=2", "WCE takes: 0 to 1\n"},
      {"WCE=1234567890123456", 35, "Invalid value '1234567890123456'", "WCE takes: 0 to 1\n"},
  };
  for (const Case& c : cases) {
    size_t selectsBefore = selects().size();
    CliOptionMap options{{"devid", "0"}, {"page", "0x08"}, {"params", c.params}};
    CliCmdModeSet set(options);
    EXPECT_EQ(libCode(set.execute(true)), c.code) << c.params;
    EXPECT_EQ(set.getInvalidParam(), c.invalid) << c.params;
    EXPECT_EQ(selects().size(), selectsBefore + (c.code == 0 ? 1 : 0)) << c.params;
    qortest::CapturedStream err;
    applog_set_console(nullptr, err.file());
    std::string out = QorTest::printedBy([&](FILE* f) { set.print(f); });
    applog_set_console(nullptr, nullptr);
    if (c.code == 0) {
      EXPECT_EQ(out, "\nPHYSICALDRIVE0: Mode parameter change command completed successfully.\n\n");
    }
    std::string expected =
        *c.invalid ? std::string("Erroneous parameter description: ") + c.invalid + "\n" + c.takes : "";
    EXPECT_EQ(err.text(), expected) << c.params;
  }
  Bytes page = cachingPage();
  EXPECT_EQ(page[kCachingWce] & 0x05, 0x05) << "WCE on again, RCD on";
}

// The "parameter" items of a configuration file become the pairs, with
// their whole values.
TEST_F(ModeOnSas, SetFromConfiguration) {
  const std::string head = R"({"Tarvello": {"drive": [{"mode_data": {"parameter": [)";
  CliOptionMap options{{"devid", "0"}, {"page", "0x1C"}};
  CliCmdModeSet set(options);
  ASSERT_EQ(qortest::applyConfText(set, head + R"({"Key": "MRIE", "Values": {"Current value": 6}},
                                {"Key": "IT", "Values": {"Current value": 4294967297}}]}}]}})"),
            0u);
  EXPECT_EQ(set.getOption("params", "params", ""), "MRIE=6,IT=4294967297");
  // The interval timer is 32 bits wide: the whole value is refused, not its
  // low half taken.
  EXPECT_EQ(libCode(set.execute(true)), 35);
  EXPECT_EQ(set.getInvalidParam(), "IT=4294967297");
  EXPECT_TRUE(selects().empty());

  CliCmdModeSet fits(options);
  ASSERT_EQ(qortest::applyConfText(fits, head + R"({"Key": "IT", "Values": {"Current value": 4294967295}}]}}]}})"),
            0u);
  EXPECT_EQ(fits.execute(true), 0u);
  std::vector<Bytes> lists = selects();
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_GE(lists[0].size(), kHeader + 8);
  EXPECT_EQ(Bytes(lists[0].begin() + kHeader + 4, lists[0].begin() + kHeader + 8), Bytes(4, 0xFF));

  CliCmdModeSet missing(options);
  EXPECT_EQ(libCode(qortest::applyConfText(missing, R"({"Tarvello": {"drive": [{"mode_data": {}}]}})")), 30);
  CliCmdModeSet noValue(options);
  EXPECT_EQ(libCode(qortest::applyConfText(noValue, head + R"({"Key": "WCE", "Values": {}}]}}]}})")), 35);
  CliCmdModeSet noKey(options);
  EXPECT_EQ(libCode(qortest::applyConfText(noKey, head + R"({"Values": {"Current value": 1}}]}}]}})")), 35);
}

TEST(ModeRuns, ReadingCommands) {
  qortest::ProgramRuns runs;
  ChildResult sata = runs.run({"mode", "get", "0", "8", "-j"});
  EXPECT_EQ(sata.exitCode, 83) << sata.out << sata.err;
  rapidjson::Document document;
  EXPECT_EQ(qortest::jsonParseError(sata.out, document), "") << sata.out;

  ChildResult hex = runs.run({"mode", "get", "2", "0x1C"});
  ChildResult decimal = runs.run({"mode", "get", "2", "28"});
  EXPECT_EQ(hex.exitCode, 0) << hex.err;
  EXPECT_EQ(hex.out, decimal.out);
  EXPECT_NE(hex.out.find("Parameter:Method of reporting informational exceptions"), std::string::npos) << hex.out;
  EXPECT_EQ(runs.run({"mode", "get", "2", "256"}).exitCode, 35);
  ChildResult list = runs.run({"mode", "get", "2", "8", "-sp", "1-3"});
  EXPECT_EQ(list.exitCode, 35) << list.out << list.err;

  ChildResult bare = runs.run({"mode", "get", "2", "10", "-sp", "1"});
  EXPECT_EQ(bare.exitCode, 0) << bare.err;
  EXPECT_NE(bare.out.find("PHYSICALDRIVE2: Parsing mode page data for '"), std::string::npos) << bare.out;
  EXPECT_NE(bare.out.find("is not available. Printing hex-dump\n"), std::string::npos) << bare.out;
  ChildResult bareJson = runs.run({"mode", "get", "2", "10", "-sp", "1", "-j"});
  ASSERT_EQ(qortest::jsonParseError(bareJson.out, document), "") << bareJson.out;
  const auto& data = document["Tarvello"]["drive"][0]["mode_data"];
  EXPECT_FALSE(data.HasMember("parameter"));
  EXPECT_FALSE(data.HasMember("hex_dump")) << "an interactive run";

  ChildResult header = runs.run({"mode", "desc", "2", "-hdr"});
  EXPECT_EQ(header.exitCode, 0) << header.err;
  EXPECT_NE(header.out.find("Header:"), std::string::npos) << header.out;

  ChildResult dir = runs.run({"mode", "directory", "3"});
  EXPECT_EQ(dir.exitCode, 0) << dir.err;
  char row[100];
  std::snprintf(row, sizeof row, "%-60s%-8s%s\n", "Caching mode page", "0x08", "0x00");
  EXPECT_NE(dir.out.find(row), std::string::npos) << dir.out;
  ChildResult dirXml = runs.run({"mode", "directory", "3", "-xml"});
  EXPECT_EQ(dirXml.exitCode, 0) << dirXml.err;
}

// A drive that refuses saved values: the page is shown with its current,
// default and changeable values, "NA" in the saved column, in the table and
// in the structured forms; a drive that refuses every other page control
// still shows its current values.
TEST(ModeRuns, RefusedPageControls) {
  qortest::ProgramRuns runs;
  const std::string noSaved = QorTest::sasDriveJson(R"("refused_page_controls": [3])");
  ChildResult table = runs.run({"mode", "get", "0", "8"}, noSaved);
  ASSERT_EQ(table.exitCode, 0) << table.out << table.err;
  char row[160];
  std::snprintf(row, sizeof row, "%-13s%-12llu%-12s%-12s%-12s", "WCE", 1ull, "1", "NA", "Yes");
  EXPECT_NE(table.out.find(row), std::string::npos) << table.out;
  ChildResult json = runs.run({"mode", "get", "0", "8", "-j"}, noSaved);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document document;
  ASSERT_EQ(qortest::jsonParseError(json.out, document), "") << json.out;
  const auto& parameters = document["Tarvello"]["drive"][0]["mode_data"]["parameter"];
  ASSERT_TRUE(parameters.IsArray()) << json.out;
  for (const auto& parameter : parameters.GetArray()) {
    const auto& values = parameter["values"];
    EXPECT_STREQ(values["saved_value"].GetString(), "NA") << json.out;
    EXPECT_TRUE(values["default_value"].IsUint64()) << json.out;
    EXPECT_TRUE(values["changeable"].IsBool()) << json.out;
  }
  ChildResult xml = runs.run({"mode", "get", "0", "8", "-xml"}, noSaved);
  EXPECT_EQ(xml.exitCode, 0) << xml.err;

  ChildResult currentOnly =
      runs.run({"mode", "get", "0", "8"}, QorTest::sasDriveJson(R"("refused_page_controls": [1, 2, 3])"));
  ASSERT_EQ(currentOnly.exitCode, 0) << currentOnly.out << currentOnly.err;
  std::snprintf(row, sizeof row, "%-13s%-12llu%-12s%-12s%-12s%s\n", "WCE", 1ull, "NA", "NA", "NA", "NA");
  EXPECT_NE(currentOnly.out.find(row), std::string::npos) << currentOnly.out;
}

TEST(ModeRuns, WritingCommands) {
  qortest::ProgramRuns runs;
  ChildResult fixed = runs.run({"mode", "set", "2", "8", "DRRP=1"});
  EXPECT_EQ(fixed.exitCode, 182) << fixed.out << fixed.err;
  EXPECT_NE(fixed.err.find("Erroneous parameter description: DRRP\n"), std::string::npos) << fixed.err;
  ChildResult empty = runs.run({"mode", "set", "2", "8", "WCE=1,,RCD=0"});
  EXPECT_EQ(empty.exitCode, 35) << empty.out << empty.err;
  ChildResult good = runs.run({"mode", "set", "2", "8", "WCE=1,"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_NE(good.out.find("PHYSICALDRIVE2: Mode parameter change command completed successfully."), std::string::npos);
  ChildResult wide = runs.run({"mode", "setfield", "2", "8", "2", "0xFF", "0x100"});
  EXPECT_EQ(wide.exitCode, 198) << wide.out << wide.err;
  EXPECT_NE(wide.out.find("Size of value is greater than size of mask. Re-execute with correct combination\n"),
            std::string::npos);
  EXPECT_EQ(runs.run({"mode", "setfield", "0", "8", "2", "4", "0"}).exitCode, 83);
  // An offset past the page names the offsets the page takes.
  ChildResult past = runs.run({"mode", "setfield", "2", "0x08", "9999", "0xff", "1"});
  EXPECT_EQ(past.exitCode, 35) << past.err;
  EXPECT_NE(past.err.find("Erroneous parameter description: offset 9999: page 0x08 takes offsets 0 to 19 for a "
                          "field of 1 byte(s)\n"),
            std::string::npos)
      << past.err;
}

}  // namespace
