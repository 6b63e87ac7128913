// The drive health check: the readings of hand-made decoded logs, the
// judgement at the thresholds, the threshold file, and the check on
// simulated drives with its internal log handed in.
#include "common/analysis/qordex_analyze_health.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/qordex_applog.h"
#include "testutil/lock_folder.h"
#include "testutil/sim_drives.h"
#include "testutil/status_expect.h"
#include "testutil/temp_dir.h"

namespace {

using DezozuDevlib::_QorDataItem;
using DezozuDevlib::_QorInternalLogDataTuple;
using namespace QordexHandlers;

using Items = std::vector<_QorDataItem>;

// The value is passed on as uint64_t, so whatever literal a test writes reaches _QorDataItem with
// one type. Title items leave it at 0.
_QorDataItem item(const std::string& name, uint64_t value = 0) { return _QorDataItem(name, value); }
// These items keep the item count and spacing of a described layout without naming a reading.
// Without them the named items would stand at other distances from their title and from each
// other.
void filler(Items& items, unsigned count) {
  for (unsigned i = 0; i < count; ++i) items.push_back(item("filler"));
}

// Returns by value, so a test can change values, results and thresholds without touching the
// default table that another test starts from.
std::vector<DriveHealthThreshold> rows() { return drivehealth_default_rows(); }

// One entry of the sense log: its sense key (none: the entry has no key
// item) and its error LBA.
struct SenseEntry {
  // std::nullopt stands for an entry that begins without a key item, which is different from an
  // entry whose key is 0.
  std::optional<uint32_t> key;
  uint64_t lba;
};

// The sense log as laid out: the title, two items, then per entry the key,
// seven items, the LBA and four items.
Items senseLog(const std::vector<SenseEntry>& entries) {
  Items items{item("Sense Log")};
  filler(items, 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string prefix = "Sense Log [" + std::to_string(i) + "] : ";
    // An entry without a key loses the seven items after the key as well, so its LBA item comes
    // directly after the four trailing items of the entry before it.
    if (entries[i].key) {
      items.push_back(item(prefix + "Sense Key", *entries[i].key));
      filler(items, 7);
    }
    items.push_back(item(prefix + "Error LBA (Long LBA)", entries[i].lba));
    filler(items, 4);
  }
  return items;
}

// Disk event log with the read counts of heads 0..n-1.
Items diskEventLog(const std::vector<uint64_t>& reads) {
  Items items{item("Disk Event Log")};
  // Three items separate the title from the count of head 0. The head number is carried in the
  // item name and the reads in the value.
  filler(items, 3);
  for (size_t h = 0; h < reads.size(); ++h)
    items.push_back(item("Head by Read number of times [" + std::to_string(h) + "]", reads[h]));
  return items;
}

// Builds the three retry families one after the other, each with 18 heads whatever the length of
// the vectors, 54 items in all. Heads past the end of a vector get 0. There is no title item, so
// in a joined log these items follow the section joined before them.
Items retries(const std::vector<uint64_t>& read, const std::vector<uint64_t>& write, const std::vector<uint64_t>& seek) {
  Items items;
  // The table points at the caller's vectors instead of copying them, which is fine because it
  // does not outlive the call.
  const std::pair<const char*, const std::vector<uint64_t>*> families[] = {
      {"Read", &read}, {"Write", &write}, {"Seek", &seek}};
  for (const auto& [kind, values] : families)
    for (unsigned h = 0; h < 18; ++h)
      items.push_back(item(std::string("User Retry ") + kind + " Num of Errors [" + std::to_string(h) + "]",
                           h < values->size() ? (*values)[h] : 0));
  return items;
}

// Writes two items per head: one whose value is the head number, then one with the stroke. The
// stroke's own name holds no head, so the pair must stay together and in this order.
Items gmaLog(const std::vector<uint64_t>& strokes) {
  Items items{item("Debugger Event Log")};
  for (size_t h = 0; h < strokes.size(); ++h) {
    items.push_back(item("GMA Stroke Degradation Log Number [" + std::to_string(h) + "]", h));
    items.push_back(item("GMA Stroke Degradation", strokes[h]));
  }
  return items;
}

// Keeps the order of the parts, which matters because titles and untitled items are told apart
// only by where they stand.
Items join(std::initializer_list<Items> parts) {
  Items all;
  for (const Items& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Wraps the items as a log of one section. The section name matters: the sense error test shows
// that entries under another name are not counted.
DriveHealthSections eventLog(Items items) { return {{"Event log file", std::move(items)}}; }

// The same LBA in several entries counts once; keys 1 and 6 do not count;
// an entry without its key item keeps the key before it.
TEST(DriveHealthLog, SenseErrorsCountDistinctMediumLbas) {
  // The first section gives 0x100, 0x200, 0x600 and 0x700. The repeated 0x100 adds nothing, and
  // 0x300, 0x400 and 0x500 fall under keys 1 and 6.
  auto values = rows();
  DriveHealthSections log = eventLog(senseLog({{3, 0x100},
                                               {4, 0x200},
                                               {3, 0x100},
                                               {1, 0x300},
                                               {6, 0x400},
                                               {std::nullopt, 0x500},  // still key 6
                                               {11, 0x600},
                                               {std::nullopt, 0x700}}));  // key 11
  // A second section adds its own LBAs to the same set.
  log.push_back({"Event log file", senseLog({{3, 0x200}, {3, 0x800}})});
  // Key 3 would count, but this section is not an event log. If the reading ignored section names,
  // 0x900 would raise the result to 6.
  log.push_back({"Workload log file", senseLog({{3, 0x900}})});
  drivehealth_read_sense_errors(log, values);
  EXPECT_EQ(values[kHealthErrorSense].value, 5u);  // 100, 200, 600, 700, 800
}

// A head with no reads counts for the worst GMA stroke only, neither for
// the average nor for the retry sums; unmeasured strokes are left out.
TEST(DriveHealthLog, HeadsWithoutReadsCountForTheWorstStrokeOnly) {
  // Head 1 has no reads but the largest retries and the worst measured stroke, so a reading that
  // treats it wrongly gives a clearly different number. The stroke 0x7FFF of head 3 stands for an
  // unmeasured one.
  auto values = rows();
  DriveHealthSections log = eventLog(join({diskEventLog({10, 0, 30, 5}), retries({1, 100, 3, 0}, {2, 200, 4, 0}, {5, 300, 6, 0}),
                                           gmaLog({40, 90, 20, 0x7FFF})}));
  DriveHealthHeadReads heads;
  // The reads per head come first, because the retry and stroke readings take this map to tell
  // which heads were used.
  drivehealth_read_head_reads(log, heads);
  EXPECT_EQ(heads, (DriveHealthHeadReads{{0, 10}, {1, 0}, {2, 30}, {3, 5}}));
  drivehealth_read_retries(log, heads, values);
  // Heads 0, 2 and 3 give 1 + 3 + 0. Head 1 would add 100. The write and seek sums follow the same
  // way: 2 + 4 + 0 and 5 + 6 + 0.
  EXPECT_EQ(values[kHealthReadRetry].value, 4u);
  EXPECT_EQ(values[kHealthWriteRetry].value, 6u);
  EXPECT_EQ(values[kHealthSeekRetry].value, 11u);
  drivehealth_read_gma_stroke(log, heads, values);
  // This is the stroke of head 1, which has no reads. Were the 0x7FFF of head 3 taken as a
  // measurement, it would be the worst instead.
  EXPECT_EQ(values[kHealthGmaWorst].value, 90u);
  EXPECT_EQ(values[kHealthGmaAverage].value, 30u);  // (40 + 20) / 2
}

TEST(DriveHealthLog, WorkloadPerYearFromPowerOnHours) {
  Items commands{item("Command Event Log")};
  filler(commands, 4);
  // The read item's name ends in a space and the write item's does not. Both counts are needed for
  // the expected results: the writes alone would give 134 at 100 hours, not 179.
  commands.push_back(item("Total read blocks (for WorkLoad) ", 1000000000));
  commands.push_back(item("Total write blocks (for WorkLoad)", 3000000000));
  struct Case {
    uint64_t hours;
    // The yearly product is 17940.48, so 100 hours give 179.4 and 8760 hours give 2.048, both cut
    // to whole numbers. Zero hours must give 0 rather than a division by zero.
    uint64_t workload;
  };
  // (4e9 blocks * 512 bytes * 8760 h/y / 1e12) / hours, truncated.
  for (const Case& c : {Case{0, 0}, Case{100, 179}, Case{8760, 2}}) {
    auto values = rows();
    // The workload reading takes the hours from the power-on row of the same table, so that row
    // has to be filled before the call.
    values[kHealthPowerOnHours].value = c.hours;
    drivehealth_read_workload(eventLog(commands), values);
    EXPECT_EQ(values[kHealthWorkload].value, c.workload) << c.hours;
  }
}

// The SAS-only readings: temperature, hours from seconds, shocks summed
// over the workload sections, and the helium-leak reason.
TEST(DriveHealthLog, SasReadings) {
  // The power-on time is 7 hours and 59 seconds, so the expected 7 shows that the part of an hour
  // left over is dropped.
  Items events{item("Environment Event Log"), item("Highest temperature from shipment [Deg C]", 58),
               item("Time Event Log"), item("Accumulated Power On Time [sec.]", 7 * 3600 + 59),
               item("Failure Prediction Data"), item("x"), item("y"), item("ASCQ", 0x118), item("Reason", 0x102)};
  DriveHealthSections log = eventLog(events);
  // The two shock items here and the one in the next section add up to 4 + 3 + 2 = 9. The item
  // named "other" must stay out, or the sum would be 18.
  Items workload{item("Shock count over 1.5G during media write access", 4), item("other", 9),
                 item("Shock count over 1.5G during media write access", 3)};
  log.push_back({"Workload log file", workload});
  log.push_back({"Workload log file", {item("Shock count over 1.5G during media write access", 2)}});
  auto values = rows();
  drivehealth_read_temperature(log, values);
  drivehealth_read_power_on_hours(log, values);
  drivehealth_read_shock_count(log, values);
  EXPECT_EQ(values[kHealthTemperature].value, 58u);
  EXPECT_EQ(values[kHealthPowerOnHours].value, 7u);
  EXPECT_EQ(values[kHealthShock].value, 9u);

  struct Case {
    const char* name;
    int model;
    uint64_t ascq, reason;
    uint64_t expected;
  };
  // The value 256 needs model, qualifier and reason together: each later case changes one of the
  // three from the first and expects 0. For the upper row the threshold file allows at most 255,
  // so 256 fails at any threshold the file can set.
  const Case cases[] = {{"reason 2", DezozuDevlib::QOR_MODEL_SAS_RQ46, 0x18, 2, 256},
                        {"reason 4", DezozuDevlib::QOR_MODEL_SAS_RQ46, 0x18, 4, 0},
                        {"other qualifier", DezozuDevlib::QOR_MODEL_SAS_RQ46, 0x17, 2, 0},
                        {"RQ45PK", DezozuDevlib::QOR_MODEL_SAS_RQ45_PKT, 0x18, 2, 0}};
  for (const Case& c : cases) {
    Items prediction{item("Failure Prediction Data"), item("x"), item("y"), item("ASCQ", c.ascq), item("Reason", c.reason)};
    // Fresh rows for each case, so a 256 from the case before cannot stay behind.
    auto leak = rows();
    drivehealth_read_helium_leak(eventLog(prediction), c.model, leak);
    EXPECT_EQ(leak[kHealthLeakUpper].value, c.expected) << c.name;
    EXPECT_EQ(leak[kHealthLeakLower].value, c.expected) << c.name;
  }
}

// A value equal to its threshold fails, one less passes; "NA" rows are
// skipped whatever their value.
TEST(DriveHealthRows, JudgedAgainstTheirThresholds) {
  auto values = rows();
  values[kHealthPowerOnHours].value = 10000;
  values[kHealthTemperature].value = 59;
  values[kHealthLeakUpper].value = 256;
  // The mark has to be set before judging, which turns it into "SKIP". The value 256 is there to
  // show that a marked row is not compared.
  values[kHealthLeakUpper].result = "NA";
  // True means that a row failed. Here that is the power-on row at exactly 10000; with 9999 in
  // fresh rows the same call returns false.
  EXPECT_TRUE(drivehealth_judge(values));
  EXPECT_EQ(values[kHealthPowerOnHours].result, "FAIL");
  EXPECT_EQ(values[kHealthTemperature].result, "PASS");
  EXPECT_EQ(values[kHealthLeakUpper].result, "SKIP");
  values = rows();
  values[kHealthPowerOnHours].value = 9999;
  EXPECT_FALSE(drivehealth_judge(values));
  EXPECT_EQ(values[kHealthPowerOnHours].result, "PASS");
}

// The threshold file as the configuration reader hands it over.
CliRootItem config(const std::vector<std::pair<std::string, CliItem*>>& criteria, bool withAttributes = true) {
  CliRootItem root("Tarvello");
  // Leaves the root empty and frees nothing, so callers that ask for no attributes pass an empty
  // list.
  if (!withAttributes) return root;
  CliObjectItem attributes("attributes");
  for (const auto& [key, value] : criteria) {
    // The build relies on addItem taking a copy: value is deleted right after it is added, and
    // criterion and attributes are locals that end before the returned root is used. The caller's
    // list holds dead pointers afterwards, so it serves one call only. A null value leaves a
    // criterion without a threshold.
    CliObjectItem criterion(key);
    if (value != nullptr) criterion.addItem(value);
    delete value;
    attributes.addItem(&criterion);
  }
  root.addItem(&attributes);
  return root;
}

// Gives one criterion per row in row order, so tests can index the list with the kHealth
// constants. The items are allocated here and belong to the caller until config() deletes them.
std::vector<std::pair<std::string, CliItem*>> allKeys(uint64_t value) {
  std::vector<std::pair<std::string, CliItem*>> criteria;
  for (const auto& row : drivehealth_default_rows())
    criteria.emplace_back(row.key, new CliNumItem(value, "max_thresh"));
  return criteria;
}

TEST(DriveHealthThresholds, FileReplacesEveryThreshold) {
  auto criteria = allKeys(7);
  criteria.back().first = "POH";  // keys in another case are the same key
  CliRootItem root = config(criteria);
  auto values = rows();
  EXPECT_EQ(drivehealth_read_thresholds(root, values), 0u);
  for (const auto& row : values) EXPECT_EQ(row.maxThresh, 7u) << row.key;
  // The defaults themselves stay.
  EXPECT_EQ(drivehealth_default_rows()[kHealthPowerOnHours].maxThresh, 10000u);
}

TEST(DriveHealthThresholds, RefusalsAndTheirMessages) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, CliItem*>> criteria;
    bool withAttributes;
    // Code 25 stands for something present but of the wrong kind or out of range, code 30 for
    // something missing.
    int code;
    std::string message;
    // Rows are read in order and reading ends at the first refusal, so this equals the index of
    // the refused row. That row and those after it keep their defaults.
    unsigned rowsRead;  // rows that took the file's value (7)
  };
  auto outOfRange = allKeys(7);
  // config() deletes only what is in the list when it is called, so an item that is replaced or
  // taken out must be deleted here first.
  delete outOfRange[kHealthLeakUpper].second;
  outOfRange[kHealthLeakUpper].second = new CliNumItem(256, "max_thresh");
  auto widest = allKeys(7);
  delete widest[kHealthWorkload].second;
  // This is 2^56, one more than seven bytes can hold, and so the smallest value that the row
  // refuses.
  widest[kHealthWorkload].second = new CliNumItem(72057594037927936ull, "max_thresh");
  auto textValue = allKeys(7);
  delete textValue[kHealthShock].second;
  // The name and the digits are right but the item is text. It is refused for its kind, so the
  // message gives no range.
  textValue[kHealthShock].second = new CliStrItem("7", "max_thresh");
  auto noValue = allKeys(7);
  delete noValue[kHealthGmaAverage].second;
  noValue[kHealthGmaAverage].second = nullptr;
  auto noKey = allKeys(7);
  delete noKey[kHealthErrorSense].second;
  // Later criteria move up by one place, which does no harm because rows find their criterion by
  // key. Only error_sense is missing.
  noKey.erase(noKey.begin() + kHealthErrorSense);
  std::vector<Case> cases;
  cases.push_back({"256 for a one-byte row", outOfRange, true, 25,
                   "JSON he_leak_upper:max_thresh is not valid : Value : 256, Range Min: 0, Max: 255\n", 8});
  cases.push_back({"2^56 for a seven-byte row", widest, true, 25,
                   "JSON total_workload:max_thresh is not valid : Value : 72057594037927936, Range Min: 0, Max: "
                   "72057594037927935\n",
                   7});
  cases.push_back({"text threshold", textValue, true, 25, "JSON shock_count:max_thresh is not valid\n", 3});
  cases.push_back({"no threshold", noValue, true, 30, "JSON gma_stroke_avg:max_thresh is invalid\n", 10});
  cases.push_back({"no criterion", noKey, true, 30, "JSON error_sense is invalid\n", 1});
  cases.push_back({"no attributes", {}, false, 30, "JSON attributes is invalid\nAttr is not found\n", 0});
  for (Case& c : cases) {
    CliRootItem root = config(c.criteria, c.withAttributes);
    auto values = rows();
    qortest::CapturedStream console;
    // The console is redirected just for the one call and reset before the captured stream goes
    // out of scope, so the log is not left with the file of a stream that has ended.
    applog_set_console(console.file(), console.file());
    EXPECT_EQ(qortest::libCode(drivehealth_read_thresholds(root, values)), c.code) << c.name;
    applog_set_console(nullptr, nullptr);
    EXPECT_EQ(console.text(), c.message) << c.name;
    for (unsigned i = 0; i < values.size(); ++i)
      EXPECT_EQ(values[i].maxThresh, i < c.rowsRead ? 7u : drivehealth_default_rows()[i].maxThresh)
          << c.name << " row " << i;
  }
  // "attributes" of another kind.
  CliRootItem root("Tarvello");
  // A number in place of the object is present but of the wrong kind, hence code 25 and "not
  // valid" instead of the code 30 of a missing one.
  root.addNum(1, "attributes");
  auto values = rows();
  qortest::CapturedStream console;
  applog_set_console(console.file(), console.file());
  EXPECT_EQ(qortest::libCode(drivehealth_read_thresholds(root, values)), 25);
  applog_set_console(nullptr, nullptr);
  EXPECT_EQ(console.text(), "JSON attributes is not valid\n");
}

// The check with its internal log handed in.
class HandedLogCheck : public CliCmdDriveHealthCheck {
 public:
  HandedLogCheck(CliOptionMap options, DriveHealthSections log) : CliCmdDriveHealthCheck(options), m_log(std::move(log)) {}

 protected:
  // Replaces the read from the drive and reports success, so the check works on the given sections
  // while its other readings still come from the simulated drive. The member is copied, not moved,
  // and stays whole for another run.
  qor_status_t readInternalLog(DriveHealthSections& sections) override {
    sections = m_log;
    return 0;
  }

 private:
  DriveHealthSections m_log;
};

std::string drive(const char* type, const char* model) {
  // Tests insert further settings in front of the "lba_count" key, so that key has to stay in this
  // text and must not come first in a way that breaks the object.
  return std::string(R"({"drives": [{"type": ")") + type + R"(", "model": ")" + model +
         R"(", "serial": "S1", "firmware": "F1", "lba_count": 1000000}]})";
}

class DriveHealthCheck : public ::testing::Test {
 protected:
  // As a fixture member it outlives the drives and checks that a test body creates.
  qortest::LockFolder locks;
};

// Rows 8 and 9 do not apply to RQ45TK and RQ45PK drives; a failure
// prediction with reason 2 makes them fail on RQ46PH drives.
TEST_F(DriveHealthCheck, HeliumRowsByModel) {
  // All four models get the same prediction, so differences in the results come from the model and
  // not from the log. The SATA RQ46 drive passes with 0 although the log holds reason 2.
  Items prediction{item("Failure Prediction Data"), item("x"), item("y"), item("ASCQ", 0x18), item("Reason", 2)};
  struct Case {
    const char* type;
    const char* model;
    const char* result;
    uint64_t value;
  };
  const Case cases[] = {{"sata", "RQ45TKT1200", "SKIP", 0},
                        {"sas", "RQ45PKT1200", "SKIP", 0},
                        {"sas", "RQ46PHT1400", "FAIL", 256},
                        {"sata", "RQ46THT1400", "PASS", 0}};
  for (const Case& c : cases) {
    QorTest::VirtualDrives drives(drive(c.type, c.model));
    HandedLogCheck check(CliOptionMap{{"devid", "0"}}, eventLog(prediction));
    // A failed row is a finding, not an error: execute() returns 0 for the drive whose helium rows
    // fail, and the verdict is read from the rows.
    ASSERT_EQ(check.execute(true), 0u) << c.model;
    EXPECT_EQ(check.getRows()[kHealthLeakUpper].result, c.result) << c.model;
    EXPECT_EQ(check.getRows()[kHealthLeakLower].result, c.result) << c.model;
    EXPECT_EQ(check.getRows()[kHealthLeakUpper].value, c.value) << c.model;
    EXPECT_FALSE(check.isRunning());
  }
}

// Temperature and power-on hours are judged on the bytes that hold them: a
// drive at 36 degrees that keeps its lowest and highest beside it, and 2000
// hours under a non-zero high word, pass.
TEST_F(DriveHealthCheck, PackedRawValuesAreReadOnTheirValueBytes) {
  std::string json = drive("sata", "RQ46THT1400");
  // A replacement of length 0 inserts the text. The low byte 0x24 is 36 and the low word 0x07D0 is
  // 2000. Read whole, the hours would be 4294969296, far over the threshold of 10000.
  json.replace(json.find("\"lba_count\""), 0,
               R"("health": {"attributes": [{"id": 194, "raw": "0x002F00140024"}, {"id": 9, "raw": "0x0001000007D0"}]}, )");
  QorTest::VirtualDrives drives(json);
  // With an empty log, both values can only come from the drive's attributes.
  HandedLogCheck check(CliOptionMap{{"devid", "0"}}, {});
  ASSERT_EQ(check.execute(true), 0u);
  EXPECT_EQ(check.getRows()[kHealthTemperature].value, 36u);
  EXPECT_EQ(check.getRows()[kHealthTemperature].result, "PASS");
  EXPECT_EQ(check.getRows()[kHealthPowerOnHours].value, 2000u);
  EXPECT_EQ(check.getRows()[kHealthPowerOnHours].result, "PASS");
}

TEST_F(DriveHealthCheck, UnsupportedModelPrintsNothing) {
  QorTest::VirtualDrives drives(QorTest::sataDriveJson());
  HandedLogCheck check(CliOptionMap{{"devid", "0"}}, {});
  // The refusal is kept: print() returns the same code and writes nothing, while buildOutput()
  // returns 0 and adds no item, so the output holds no half-filled drive.
  EXPECT_EQ(qortest::libCode(check.execute(true)), 83);
  qortest::CapturedStream console;
  applog_set_console(console.file(), console.file());
  EXPECT_EQ(qortest::libCode(check.print(stdout)), 83);
  applog_set_console(nullptr, nullptr);
  EXPECT_EQ(console.text(), "");
  CliRootItem root("Tarvello");
  EXPECT_EQ(check.buildOutput(root), 0u);
  EXPECT_EQ(root.childCount(), 0u);
}

TEST_F(DriveHealthCheck, TableAndItems) {
  QorTest::VirtualDrives drives(drive("sas", "RQ46PHT1400"));
  Items events{item("Time Event Log"), item("Accumulated Power On Time [sec.]", 3600 * 12)};
  HandedLogCheck check(CliOptionMap{{"devid", "0"}}, eventLog(events));
  ASSERT_EQ(check.execute(true), 0u);
  qortest::CapturedStream console;
  applog_set_console(console.file(), console.file());
  EXPECT_EQ(check.print(stdout), 0u);
  applog_set_console(nullptr, nullptr);
  std::string text = console.text();
  // Compares only what stands before the dashed line, that is, the verdict and the column titles.
  // One row is then looked up on its own, with its padding and trailing spaces.
  EXPECT_EQ(text.substr(0, text.find("---")),
            "\nDrive Health Result for PHYSICALDRIVE0: PASS\n"
            "ATTRIBUTE                       RESULT    VALUE    MAX_THRESH\n");
  EXPECT_NE(text.find("\nPOH                             PASS      12       10000    \n"), std::string::npos) << text;

  CliRootItem root("Tarvello");
  ASSERT_EQ(check.buildOutput(root), 0u);
  auto* driveItem = static_cast<CliContainerItem*>(static_cast<CliContainerItem*>(root.findChild("drive"))->childAt(0));
  // Besides six items for the drive, each row adds three, named after its attribute with _Result,
  // _Value and _MaxThresh. A new row or drive item changes this count.
  ASSERT_EQ(driveItem->childCount(), 6u + 3 * kHealthRowCount);
  EXPECT_EQ(static_cast<CliStrItem*>(driveItem->findChild("Model Number"))->value, "RQ46PHT1400");
  EXPECT_EQ(static_cast<CliStrItem*>(driveItem->findChild("Final result"))->value, "PASS");
  EXPECT_EQ(static_cast<CliNumItem*>(driveItem->findChild("POH_Value"))->value, 12u);
  EXPECT_EQ(static_cast<CliNumItem*>(driveItem->findChild("POH_MaxThresh"))->value, 10000u);
  EXPECT_EQ(static_cast<CliStrItem*>(driveItem->findChild("THM (He Leak) Upper_Result"))->value, "PASS");
}

}  // namespace

namespace {

// A SAS drive whose grown-defect count cannot be read ends the check with
// that failure: row 0 is never judged on a count the drive did not give.
TEST_F(DriveHealthCheck, UnreadableGrownDefectCountEndsTheCheck) {
  std::string json = drive("sas", "RQ46PHT1400");
  // Inserts a setting that makes the simulated drive refuse opcode 254, while the model itself is
  // one the check supports.
  json.replace(json.find("\"lba_count\""), 0, R"("unsupported_opcodes": [254], )");
  QorTest::VirtualDrives drives(json);
  HandedLogCheck check(CliOptionMap{{"devid", "0"}}, {});
  EXPECT_NE(check.execute(true), 0u);
  // The failure must also remain in the object, so that a caller who asks later does not take the
  // rows for a finished check.
  EXPECT_NE(check.getStatus(), 0u);
}

}  // namespace
