// The state the simulated drives keep between runs of the program: what a
// user changed comes back in the next run, a drive nobody changed leaves no
// file, a damaged file changes no drive and is set aside, and a lock another
// process holds is waited for a bounded time.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "sim/sim_drive_set.h"
#include "sim/sim_kept_media.h"
#include "sim/sim_kept_state.h"
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sata_drive.h"
#include "testutil/fake_sleeper.h"
#include "testutil/kept_ranges.h"
#include "testutil/sim_drives.h"
#include "testutil/sim_time.h"
#include "testutil/temp_dir.h"

using namespace QordexSim;

namespace {

constexpr uint8_t kCachingPage = 0x08;
constexpr unsigned kWceByte = 2, kWceBit = 2;

// The drives of one run of the program, with their state file.
struct ProgramRun {
  ProgramRun(const std::string& json, const std::string& path) : kept(path) {
    std::string error;
    EXPECT_EQ(SimDriveSet::parse(json, &set, &error), 0u) << error;
    SimKeptState::Restored restored = kept.restore(set);
    told = restored.told;
    warning = told.empty() ? restored.logged : told;
  }
  SimAtaState& sata() { return static_cast<SimSataDrive&>(set.drive(0)).ataState(); }
  SimSasDrive& sas() { return static_cast<SimSasDrive&>(set.drive(1)); }

  SimDriveSet set;
  SimKeptState kept;
  std::string told;     // for the user at once
  std::string warning;  // whatever the restore said
};

std::string bothDrives(std::string_view sataKeys = {}) {
  std::string sata = QorTest::sataDriveJson(sataKeys), sas = QorTest::sasDriveJson();
  // Each description is {"drives": [ ... ]}: one set of both drives.
  auto inner = [](const std::string& d) { return d.substr(d.find('[') + 1, d.rfind(']') - d.find('[') - 1); };
  return R"({"drives": [)" + inner(sata) + "," + inner(sas) + "]}";
}

TEST(SimKeptState, ChangesComeBackInTheNextRun) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string json = bothDrives();
  const int64_t started = qortest::simTimeNow();
  {
    ProgramRun first(json, path);
    EXPECT_EQ(first.warning, "");
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(first.kept.commandDone(first.set.drive(i)), "");
    EXPECT_FALSE(std::filesystem::exists(path)) << "nobody changed a drive: no file";

    first.sata().writeCache = false;
    first.sata().apmLevel = 0x80;
    first.sata().sscState = 1;
    first.sata().powerMode = 0x00;
    first.sata().accessibleMax = 999999;
    // A password set and the drive locked since: kept as the drive keeps
    // them, the password as its digest.
    const QordexSim::Bytes password(32, 'k');
    first.sata().security.enabled = first.sata().security.locked = true;
    first.sata().security.user = simPasswordDigest(password);
    first.sata().security.attemptsLeft = 3;
    ASSERT_EQ(simStartSelfTest(first.sata(), first.set.drive(0).media(), first.set.drive(0).readFailures(), 0x02), SimSelfTestStart::Done);
    simRecordSelfTest(first.sata(), 0x01, 0x00, 0);
    EXPECT_EQ(first.kept.commandDone(first.set.drive(0)), "");

    first.sas().modePages().setCurrentBit(kCachingPage, kWceByte, kWceBit, false);
    first.sas().erasure() = SimErasure{512, 0x5A5A5A5A};
    ASSERT_TRUE(first.sas().media().setBlockCount(1000000));
    first.sas().pendingBlockLength() = 4096;
    first.sas().setStopped(true);
    first.sas().selfTest() = SimSelfTestRun{1, started, 30000};
    simRecordSasSelfTest(first.sas(), 2, 7, 0x1234);
    EXPECT_EQ(first.kept.commandDone(first.set.drive(1)), "");
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_TRUE(entry.path().filename() == SimKeptState::kFileName ||
                entry.path().filename() == std::string(SimKeptState::kFileName) + ".lock")
        << "no temporary file is left: " << entry.path();

  ProgramRun next(json, path);
  EXPECT_EQ(next.warning, "");
  EXPECT_FALSE(next.sata().writeCache);
  EXPECT_TRUE(next.sata().readLookAhead);
  EXPECT_EQ(next.sata().apmLevel, 0x80);
  EXPECT_EQ(next.sata().sscState, 1);
  EXPECT_EQ(next.sata().powerMode, 0x00) << "in standby, as the drive was left";
  EXPECT_EQ(next.sata().accessibleMax, 999999u);
  EXPECT_TRUE(next.sata().security.enabled && next.sata().security.locked);
  EXPECT_FALSE(next.sata().security.frozen);
  EXPECT_EQ(next.sata().security.user, simPasswordDigest(QordexSim::Bytes(32, 'k')));
  EXPECT_EQ(next.sata().security.attemptsLeft, 3u);
  EXPECT_TRUE(next.sata().selfTest.running);
  EXPECT_EQ(next.sata().selfTest.subcommand, 0x02);
  EXPECT_EQ(next.sata().selfTest.startMs, started);
  EXPECT_EQ(next.sata().selfTest.durationMs, int64_t(next.sata().extendedSelfTestMinutes) * 60000);
  EXPECT_NE(next.sata().logs.at(0x06).data, ProgramRun(json, dir.path() + "/other").sata().logs.at(0x06).data)
      << "the test logged in the first run; a fresh file starts fresh";

  EXPECT_FALSE(next.sas().modePages().currentBit(kCachingPage, kWceByte, kWceBit));
  EXPECT_EQ(next.sas().media().blockCount(), 1000000u);
  EXPECT_EQ(next.sas().pendingBlockLength(), std::optional<uint32_t>(4096));
  EXPECT_TRUE(next.sas().stopped());
  ASSERT_TRUE(next.sas().erasure());
  QordexSim::Bytes block(512);
  ASSERT_TRUE(next.sas().media().read(7, 1, block));
  EXPECT_EQ(block[0], 0x5A) << "the medium reads as the erasure left it";
  ASSERT_TRUE(next.sas().selfTest());
  EXPECT_EQ(next.sas().selfTest()->startMs, started);
  std::vector<QordexSim::Bytes> results = next.sas().logPages().selfTestResults();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0][0] & 0x0F, 7) << "the failed segment logged in the first run";
}

// The files set aside beside the state file at path, by name, each with
// what it holds ("" for what is no regular file).
std::map<std::string, std::string> setAside(const std::string& path) {
  std::map<std::string, std::string> found;
  const std::string prefix = std::filesystem::path(path).filename().string() + ".unreadable-";
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    found[name] = entry.is_regular_file() && !entry.is_symlink() ? qortest::readFile(entry.path().string()) : "";
  }
  return found;
}

// A file that is no state file changes no drive and is set aside: it
// leaves the path free for the run's state, stays for whoever wants to see
// it, and is never moved over an earlier one.
TEST(SimKeptState, DamagedFilesAreSetAside) {
  const std::string json = bothDrives();
  const std::string sata = R"("sata RQ44THT800 Q4TEST0001")";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not JSON", R"({"version": 1, "dri)"},
      {"empty", ""},
      {"another version", R"({"version": 2, "drives": {}})"},
      {"an unknown key", R"({"version": 1, "drives": {}, "more": 1})"},
      {"an unknown key of a drive", R"({"version": 1, "drives": {)" + sata + R"(: {"colour": 1}}})"},
      {"a setting out of range", R"({"version": 1, "drives": {)" + sata + R"(: {"settings": {"write_cache": 2}}}})"},
      {"bytes that are no hex", R"({"version": 1, "drives": {)" + sata + R"(: {"self_test_log": ["0g"]}}})"},
      {"a negative start", R"({"version": 1, "drives": {)" + sata +
                               R"(: {"self_test": {"test": 1, "start_ms": -5, "duration_ms": 1}}}})"},
      {"no version", R"({"drives": {}})"},
      {"a progress past the end", R"({"version": 1, "drives": {)" + sata +
                                      R"(: {"operation": {"asc": 4, "ascq": 4, "progress": 65536}}}})"},
      {"a drive twice", R"({"version": 1, "drives": {)" + sata + R"(: {"settings": {"write_cache": 0}}, )" + sata +
                            R"(: {}}})"},
      {"a million levels", std::string(1000000, '[')},
      {"a record nested past the limit", R"({"version": 1, "drives": {)" + sata + R"(: {"settings": )" +
                                             std::string(200, '{') + "}}}"},
      {"larger than any state", std::string((16 << 20) + 1, ' ')},
      {"a setting no drive keeps", R"({"version": 1, "drives": {)" + sata + R"(: {"settings": {"spin": 1}}}})"},
      {"a self-test longer than any drive runs",
       R"({"version": 1, "drives": {)" + sata +
           R"(: {"self_test": {"test": 1, "start_ms": 9223372036854775807, "duration_ms": 9223372036854775807}}}})"},
      {"a range past the last block number",
       R"({"version": 1, "drives": {)" + sata +
           R"(: {"media": {"pattern": 0, "fills": [[18446744073709551615, 2, 0]], "data": [], "uncorrectable": []}}}})"},
      {"more ranges of uncorrectable blocks than a medium holds",
       R"({"version": 1, "drives": {)" + sata + R"(: {"media": {"pattern": 0, "fills": [], "data": [], "uncorrectable": [)" +
           qortest::keptRangesText(SimMedia::kMaxUncorrectableRanges + 1, false) + "]}}}}"},
  };
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  std::set<std::string> texts;
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::trunc) << c.text;
    texts.insert(c.text);
    ProgramRun run(json, path);
    EXPECT_NE(run.told.find(path), std::string::npos) << c.name << ": " << run.told;
    EXPECT_NE(run.told.find("set aside as " + path + ".unreadable-"), std::string::npos) << c.name << ": " << run.told;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    EXPECT_TRUE(run.sata().writeCache) << c.name;
    EXPECT_FALSE(run.sata().selfTest.running) << c.name;
  }
  std::set<std::string> kept;
  for (const auto& [name, text] : setAside(path)) kept.insert(text);
  EXPECT_EQ(setAside(path).size(), std::size(cases)) << "one file each, none moved over another";
  EXPECT_EQ(kept, texts);

  // The next run finds no file, and saves its change.
  ProgramRun next(json, path);
  EXPECT_EQ(next.warning, "");
  next.sata().writeCache = false;
  EXPECT_EQ(next.kept.commandDone(next.set.drive(0)), "");
  EXPECT_FALSE(ProgramRun(json, path).sata().writeCache);
}

// The state file as JSON, changed by edit and written back.
void editFile(const std::string& path, const std::function<void(rapidjson::Document&)>& edit) {
  rapidjson::Document doc;
  doc.Parse(qortest::readFile(path).c_str());
  ASSERT_FALSE(doc.HasParseError());
  edit(doc);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  doc.Accept(w);
  std::ofstream(path, std::ios::trunc) << buffer.GetString();
}

// What the program never writes but a drive would bound is taken bounded,
// and written back so when the file is next saved, whichever drive
// changed: more fills than a medium holds are coarsened as a medium
// coarsens them, a start past the drives' clock is now. A record as the
// last version wrote it (none of the settings this one added, a SAS drive
// without settings) is taken as it is.
TEST(SimKeptState, WhatADriveWouldBoundIsBoundedOnReading) {
  const std::string json = bothDrives();
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  {
    ProgramRun first(json, path);
    first.sata().writeCache = false;
    ASSERT_EQ(first.kept.commandDone(first.set.drive(0)), "");
    first.sas().modePages().setCurrentBit(kCachingPage, kWceByte, kWceBit, false);
    ASSERT_EQ(first.kept.commandDone(first.set.drive(1)), "");
  }
  const size_t fills = 3 * SimMedia::kMaxFillRanges;
  editFile(path, [&](rapidjson::Document& doc) {
    auto& a = doc.GetAllocator();
    rapidjson::Value& sata = doc["drives"]["sata RQ44THT800 Q4TEST0001"];
    rapidjson::Value& sas = doc["drives"]["sas RQ45PKT1200 Q5TEST0002"];
    for (const char* added : {"accessible_max", "accessible_max_frozen", "power_mode", "ssc", "smart_enabled"})
      sata["settings"].RemoveMember(added);
    sas.RemoveMember("settings");
    rapidjson::Document media;
    media.Parse((R"({"pattern": 0, "fills": [)" + qortest::keptRangesText(fills, true) + R"(], "data": [], "uncorrectable": []})")
                    .c_str());
    sata.AddMember("media", rapidjson::Value(media, a), a);
    rapidjson::Document test;
    test.Parse(R"({"test": 1, "start_ms": 9223372036854775807, "duration_ms": 30000})");
    sas.AddMember("self_test", rapidjson::Value(test, a), a);
  });
  ProgramRun run(json, path);
  EXPECT_EQ(run.warning, "");
  EXPECT_FALSE(run.sata().writeCache) << "the last version's record taken";
  EXPECT_FALSE(run.sas().modePages().currentBit(kCachingPage, kWceByte, kWceBit));
  EXPECT_LE(run.set.drive(0).media().fills().size(), SimMedia::kMaxFillRanges);
  Bytes block(512);
  ASSERT_TRUE(run.set.drive(0).media().read(2 * (fills - 1), 1, block));
  EXPECT_EQ(block[0], 0xA5) << "the last range written";
  ASSERT_TRUE(run.sas().selfTest());
  EXPECT_EQ(run.sas().selfTest()->startMs, qortest::simTimeNow()) << "begun now: it ends in its time";

  ASSERT_TRUE(run.sas().media().setBlockCount(1000000));
  ASSERT_EQ(run.kept.commandDone(run.set.drive(1)), "");
  rapidjson::Document saved;
  saved.Parse(qortest::readFile(path).c_str());
  ASSERT_FALSE(saved.HasParseError());
  EXPECT_LE(saved["drives"]["sata RQ44THT800 Q4TEST0001"]["media"]["fills"].Size(), SimMedia::kMaxFillRanges)
      << "the other drive's record written back as it was taken";
  EXPECT_EQ(saved["drives"]["sas RQ45PKT1200 Q5TEST0002"]["self_test"]["start_ms"].GetInt64(), qortest::simTimeNow());
}

// What is no regular file at the path is refused without a byte read from
// it (a FIFO would hang the run) and set aside; so is a link, even to a
// state file, since this class reads only what it wrote there itself.
TEST(SimKeptState, WhatIsNoRegularFileIsSetAside) {
  const std::string json = bothDrives();
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string elsewhere = dir.path() + "/elsewhere.json";
  {
    ProgramRun first(json, path);
    first.sata().writeCache = false;
    ASSERT_EQ(first.kept.commandDone(first.set.drive(0)), "");
  }
  std::filesystem::rename(path, elsewhere);
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* kind;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"a directory", [&] { std::filesystem::create_directory(path); }, "a directory, not a regular file"},
      {"a link", [&] { std::filesystem::create_symlink(elsewhere, path); }, "a symbolic link, not a regular file"},
  };
  for (const Case& c : cases) {
    c.make();
    ProgramRun run(json, path);
    EXPECT_NE(run.told.find(c.kind), std::string::npos) << c.name << ": " << run.told;
    EXPECT_NE(run.told.find("set aside as "), std::string::npos) << c.name << ": " << run.told;
    EXPECT_TRUE(run.sata().writeCache) << c.name << ": the drive as described";
    run.sata().apmLevel = 0x80;
    EXPECT_EQ(run.kept.commandDone(run.set.drive(0)), "") << c.name << ": saved in a file of its own";
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << c.name;
    std::filesystem::remove(path);
  }
  EXPECT_EQ(setAside(path).size(), std::size(cases));
  EXPECT_NE(qortest::readFile(elsewhere).find("write_cache"), std::string::npos) << "the link's file is untouched";
}

// Another process holds the lock: the run waits a bounded time for it
// (through the sleep seam, so the test does not), says so once naming the
// lock file, and saves nothing more; a refused file then stays where it is.
TEST(SimKeptState, HeldLockIsWaitedForABoundedTime) {
  const std::string json = bothDrives();
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string lockPath = path + ".lock";
  const int holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  QorTest::FakeSleeper sleeper;
  auto waited = [&] {
    unsigned total = 0;
    for (unsigned ms : sleeper.waits()) total += ms;
    sleeper.clear();
    return total;
  };

  ProgramRun run(json, path);
  run.sata().writeCache = false;
  const std::string why = run.kept.commandDone(run.set.drive(0));
  EXPECT_NE(why.find(lockPath + ": held by another process for more than 3 seconds"), std::string::npos) << why;
  EXPECT_EQ(waited(), 3000u);
  run.sata().apmLevel = 0x80;
  EXPECT_EQ(run.kept.commandDone(run.set.drive(0)), "") << "said once";
  EXPECT_EQ(run.kept.flush(), "");
  EXPECT_EQ(waited(), 0u) << "no second wait: the run goes on without saving";
  EXPECT_FALSE(std::filesystem::exists(path));

  std::ofstream(path) << "[";
  ProgramRun refused(json, path);
  EXPECT_NE(refused.told.find(lockPath), std::string::npos) << refused.told;
  EXPECT_NE(refused.told.find("the file stays"), std::string::npos) << refused.told;
  EXPECT_EQ(waited(), 3000u);
  EXPECT_EQ(qortest::readFile(path), "[");
  EXPECT_TRUE(setAside(path).empty());
  ::close(holder);
}

// The new file is made under a name nobody can plant anything at before:
// a link at the name an earlier version used (<file>.<pid>.tmp) is not
// written through, and no temporary file stays.
TEST(SimKeptState, PlantedLinkIsNotWrittenThrough) {
  const std::string json = bothDrives();
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string victim = dir.path() + "/victim";
  std::ofstream(victim) << "kept";
  const std::string planted = path + "." + std::to_string(::getpid()) + ".tmp";
  std::filesystem::create_symlink(victim, planted);
  ProgramRun run(json, path);
  run.sata().writeCache = false;
  EXPECT_EQ(run.kept.commandDone(run.set.drive(0)), "");
  EXPECT_EQ(qortest::readFile(victim), "kept");
  EXPECT_FALSE(ProgramRun(json, path).sata().writeCache) << "saved in the state file";
  std::filesystem::remove(planted);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{SimKeptState::kFileName,
                                                     std::string(SimKeptState::kFileName) + ".lock", "victim"}));
}

// A record that does not fit its drive as described now is dropped: that
// drive starts as described, the others take theirs.
TEST(SimKeptState, RecordsThatDoNotFitTheirDriveAreDropped) {
  const std::string json = bothDrives();
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  std::string sasRecord;
  {
    ProgramRun first(json, path);
    first.sas().modePages().setCurrentBit(kCachingPage, kWceByte, kWceBit, false);
    ASSERT_EQ(first.kept.commandDone(first.set.drive(1)), "");
    first.sata().apmLevel = 0x80;  // a record of the SATA drive too, to replace
    ASSERT_EQ(first.kept.commandDone(first.set.drive(0)), "");
  }
  const std::string kept = qortest::readFile(path);
  // The file holds one record a line: the SATA drive's is replaced.
  const std::string sata = R"("sata RQ44THT800 Q4TEST0001": )";
  const size_t from = kept.find(sata);
  ASSERT_NE(from, std::string::npos) << kept;
  size_t to = kept.find('\n', from);
  to -= kept[to - 1] == ',' ? 1 : 2;  // the last record: before "}}"
  struct Case {
    const char* name;
    std::string record;
  } cases[] = {
      {"a log of another length", R"({"self_test_log": ["00", "00"]})"},
      {"a test that does not run in the background",
       R"({"self_test": {"test": 129, "start_ms": 0, "duration_ms": 1}, "self_test_log": []})"},
      {"mode pages on a SATA drive", R"({"mode_current": ["0800"]})"},
      {"a format under way on a SATA drive", R"({"operation": {"asc": 4, "ascq": 4, "progress": 0}})"},
      {"a sanitize longer than the drive's",
       R"({"sanitize": {"subcommand": 18, "queries_left": 1, "completed": 0, "failed": 0}})"},
      {"a sanitize failed on a drive whose sanitize never fails",
       R"({"sanitize": {"subcommand": 18, "queries_left": 0, "completed": 0, "failed": 1}})"},
  };
  for (const Case& c : cases) {
    std::string text = kept;
    text.replace(from, to - from, sata + c.record);
    std::ofstream(path, std::ios::trunc) << text;
    ProgramRun run(json, path);
    EXPECT_NE(run.warning.find("Q4TEST0001"), std::string::npos) << c.name << ": " << run.warning;
    EXPECT_FALSE(run.sata().selfTest.running) << c.name;
    EXPECT_FALSE(run.sas().modePages().currentBit(kCachingPage, kWceByte, kWceBit)) << c.name << ": the SAS drive's";
    // The drive's first change replaces the record that did not fit.
    run.sata().apmLevel = 0x40;
    ASSERT_EQ(run.kept.commandDone(run.set.drive(0)), "") << c.name;
    ProgramRun after(json, path);
    EXPECT_EQ(after.warning, "") << c.name;
    EXPECT_EQ(after.sata().apmLevel, 0x40) << c.name;
  }

  // A mode page the drive would refuse (a bit changed that is not
  // changeable): the SAS drive starts as described.
  std::string text = kept;
  const std::string caching = "\"8812";  // PS set, as MODE SENSE gives it
  size_t at = text.find(caching, text.find("mode_current"));
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at + caching.size() + 2, 2, "ff");  // byte 3: nothing changeable
  std::ofstream(path, std::ios::trunc) << text;
  ProgramRun refused(json, path);
  EXPECT_NE(refused.warning.find("sas "), std::string::npos) << refused.warning;
  EXPECT_TRUE(refused.sas().modePages().currentBit(kCachingPage, kWceByte, kWceBit));

  // A capacity past the drive's own (its last LBA is 15628053167).
  text = kept;
  const std::string capacity = "\"accessible_max\":15628053167";
  at = text.find(capacity);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, capacity.size(), "\"accessible_max\":15628053168");
  std::ofstream(path, std::ios::trunc) << text;
  ProgramRun past(json, path);
  EXPECT_NE(past.warning.find("Q4TEST0001"), std::string::npos) << past.warning;
  EXPECT_EQ(past.sata().apmLevel, 0) << "the drive as described";
  EXPECT_FALSE(past.sas().modePages().currentBit(kCachingPage, kWceByte, kWceBit)) << "the SAS drive's";
}

// Two runs at once, each changing its own drive: the one that saves last
// keeps the other's change, since each merges with the file as it is then.
TEST(SimKeptState, RunsAtOnceKeepEachOthersChanges) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string json = bothDrives();
  ProgramRun one(json, path), other(json, path);
  one.sata().writeCache = false;
  ASSERT_EQ(one.kept.commandDone(one.set.drive(0)), "");
  other.sas().modePages().setCurrentBit(kCachingPage, kWceByte, kWceBit, false);
  ASSERT_EQ(other.kept.commandDone(other.set.drive(1)), "");
  one.sata().apmLevel = 0x80;
  ASSERT_EQ(one.kept.commandDone(one.set.drive(0)), "");

  ProgramRun next(json, path);
  EXPECT_FALSE(next.sata().writeCache);
  EXPECT_EQ(next.sata().apmLevel, 0x80);
  EXPECT_FALSE(next.sas().modePages().currentBit(kCachingPage, kWceByte, kWceBit));
}

// Two runs at once changing one drive: each saves its own changes on the
// record the other saved, so a setting of one and a self-test of the
// other, and the blocks each wrote, are all kept.
TEST(SimKeptState, RunsAtOnceChangingOneDriveKeepBoth) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string json = bothDrives();
  ProgramRun one(json, path), other(json, path);
  one.sata().writeCache = false;
  ASSERT_EQ(one.kept.commandDone(one.set.drive(0)), "");
  ASSERT_EQ(simStartSelfTest(other.sata(), other.set.drive(0).media(), other.set.drive(0).readFailures(), 0x01), SimSelfTestStart::Done);
  ASSERT_EQ(other.kept.commandDone(other.set.drive(0)), "");
  ASSERT_TRUE(one.set.drive(0).media().write(10, 1, Bytes(512, 0xA5)));
  ASSERT_EQ(one.kept.commandDone(one.set.drive(0)), "");
  ASSERT_EQ(one.kept.flush(), "");
  ASSERT_TRUE(other.set.drive(0).media().write(20, 1, Bytes(512, 0x5A)));
  ASSERT_EQ(other.kept.commandDone(other.set.drive(0)), "");
  ASSERT_EQ(other.kept.flush(), "");
  one.sas().modePages().setCurrentBit(kCachingPage, kWceByte, kWceBit, false);
  ASSERT_EQ(one.kept.commandDone(one.sas()), "");

  ProgramRun next(json, path);
  EXPECT_EQ(next.warning, "");
  EXPECT_FALSE(next.sata().writeCache) << "the first run's setting";
  EXPECT_TRUE(next.sata().selfTest.running) << "the second run's self-test";
  Bytes block(512);
  ASSERT_TRUE(next.set.drive(0).media().read(10, 1, block));
  EXPECT_EQ(block, Bytes(512, 0xA5)) << "the first run's write";
  ASSERT_TRUE(next.set.drive(0).media().read(20, 1, block));
  EXPECT_EQ(block, Bytes(512, 0x5A)) << "the second run's write";
  EXPECT_FALSE(next.sas().modePages().currentBit(kCachingPage, kWceByte, kWceBit));
}

// A file as large as the reader takes: a save that would make it larger
// writes nothing, says so once naming the file, and saves nothing more in
// this run; the file stays as the reader takes it.
TEST(SimKeptState, FileIsNeverWrittenLargerThanTheReaderTakes) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string json = bothDrives();
  {
    ProgramRun first(json, path);
    first.sata().apmLevel = 0x80;
    ASSERT_EQ(first.kept.commandDone(first.set.drive(0)), "");
  }
  // Other drives' records, each with as much data as a record keeps, that
  // bring the file to just under 16 MiB (data, not ranges: hex digits read
  // many times faster than numbers).
  std::string text = qortest::readFile(path);
  std::string others;
  for (int drive = 0;; ++drive) {
    const std::string head = R"(, "sata OTHER )" + std::to_string(drive) +
                             R"(": {"self_test_log": [], "media": {"pattern": 0, "fills": [], "data": [[0, ")";
    const std::string tail = R"("]], "uncorrectable": []}})";
    const size_t room = (16u << 20) - 200 - text.size() - others.size() - head.size() - tail.size();
    const size_t digits = std::min<size_t>(2 * SimKeptMedia::kMaxDataBytes, room / 1024 * 1024);
    if (room > (16u << 20) || digits == 0) break;
    others += head + std::string(digits, 'a') + tail;
  }
  text.insert(text.rfind("}}"), others);
  ASSERT_LE(text.size(), 16u << 20);
  ASSERT_GT(text.size(), (16u << 20) - 2000);
  std::ofstream(path, std::ios::trunc) << text;

  ProgramRun run(json, path);
  ASSERT_EQ(run.warning, "");
  ASSERT_EQ(run.sata().apmLevel, 0x80) << "read whole";
  run.sata().writeCache = false;
  for (uint64_t lba = 0; lba < 400; lba += 2) ASSERT_TRUE(run.set.drive(0).media().write(lba, 1, Bytes(512, 0xA5)));
  const std::string why = run.kept.commandDone(run.set.drive(0));
  EXPECT_NE(why.find("is not saved in " + path), std::string::npos) << why;
  EXPECT_NE(why.find("more than the 16777216"), std::string::npos) << why;
  run.sata().readLookAhead = false;
  EXPECT_EQ(run.kept.commandDone(run.set.drive(0)), "") << "said once";
  // Unchanged, so the next run reads it as this one did.
  const std::string kept = qortest::readFile(path);
  EXPECT_TRUE(kept == text) << "the file keeps what it held: " << kept.size() << " bytes, " << text.size() << " before";
}

// What was written, erased and made uncorrectable reads the same in the next
// run; the file grows with the ranges written, not with the blocks.
TEST(SimKeptState, MediaLastAcrossRuns) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string json = bothDrives();
  const uint64_t blocks = 2048;  // written in 1-block commands, as a whole-drive pass does in larger ones
  Bytes data(512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  {
    ProgramRun first(json, path);
    SimMedia& media = first.set.drive(0).media();
    media.markUncorrectable(5000);
    media.markUncorrectable(5001);
    for (uint64_t lba = 0; lba < blocks; ++lba) {
      ASSERT_TRUE(media.write(lba, 1, Bytes(512, 0xA5)));
      ASSERT_EQ(first.kept.commandDone(first.set.drive(0)), "");
    }
    ASSERT_TRUE(media.write(100, 1, data));
    media.markUncorrectable(7);
    ASSERT_TRUE(media.write(5001, 1, Bytes(512, 0)));
    ASSERT_EQ(first.kept.commandDone(first.set.drive(0)), "");
    ASSERT_EQ(first.kept.flush(), "");
  }
  EXPECT_LT(qortest::readFile(path).size(), 16u << 10) << "no bytes kept per block of a fill";

  ProgramRun next(json, path);
  EXPECT_EQ(next.warning, "");
  const SimMedia& media = next.set.drive(0).media();
  Bytes block(512);
  ASSERT_TRUE(media.read(blocks - 1, 1, block));
  EXPECT_EQ(block, Bytes(512, 0xA5));
  ASSERT_TRUE(media.read(100, 1, block));
  EXPECT_EQ(block, data);
  ASSERT_TRUE(media.read(blocks, 1, block));
  EXPECT_EQ(block, Bytes(512, 0)) << "never written";
  EXPECT_EQ(media.firstUncorrectable(0, 10000), std::optional<uint64_t>(7));
  EXPECT_EQ(media.firstUncorrectable(8, 10000), std::optional<uint64_t>(5000));
  EXPECT_EQ(media.firstUncorrectable(5001, 10000), std::nullopt) << "the write cleared it";
  EXPECT_FALSE(next.set.drive(1).media().firstUncorrectable(0, 10000)) << "the other drive as described";
}

// Data of other than a fill past the bound is not kept, and the run is told.
TEST(SimKeptState, DataPastTheBoundIsNamed) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  ProgramRun first(bothDrives(), path);
  const uint64_t count = SimKeptMedia::kMaxDataBytes / 512 + 3;
  Bytes data(size_t(count) * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 3);
  ASSERT_TRUE(first.set.drive(0).media().write(0, uint32_t(count), data));
  const std::string why = first.kept.commandDone(first.set.drive(0));
  EXPECT_NE(why.find(path), std::string::npos) << why;
  EXPECT_NE(why.find("contents of 3 blocks"), std::string::npos) << why;
}

// A format started with IMMED and a sanitize that lasts several status
// queries are still under way in the next run, and the polls of any run move
// them on until they end.
TEST(SimKeptState, OperationsUnderWayLastAcrossRuns) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string json = bothDrives(
      R"("sanitize_steps": 3, "identify_words": {"82": "0x706B", "128": "0x0001", "89": "0x0010", "59": "0xF110"})");
  const Bytes kRequestSense = {0x03, 0, 0, 0, 18, 0};
  const Bytes kSanitizeStatus = QorTest::ataTaskfile(0xB4, 0x0000, 0, 0, true);
  auto requestSense = [&](ProgramRun& run) {
    Bytes sense(18);
    QorTest::sendScsi(run.sas(), kRequestSense, SimDataDir::In, sense);
    return run.kept.commandDone(run.sas());
  };
  auto sanitizeStatus = [&](ProgramRun& run) {
    Bytes none;
    QorTest::sendAta(run.set.drive(0), kSanitizeStatus, SimDataDir::None, none);
    return run.kept.commandDone(run.set.drive(0));
  };
  {
    ProgramRun first(json, path);
    Bytes header = {0x00, 0x02, 0x00, 0x00};  // IMMED, no defect list
    ASSERT_EQ(QorTest::sendScsi(first.sas(), {0x04, 0x10, 0, 0, 0, 0}, SimDataDir::Out, header).status, 0);
    ASSERT_EQ(first.kept.commandDone(first.sas()), "");
    Bytes none;
    const Bytes blockErase = QorTest::ataTaskfile(0xB4, 0x0012, 0, 0x426B4572, true);
    const SimAtaOutcome erased = QorTest::sendAta(first.set.drive(0), blockErase, SimDataDir::None, none);
    ASSERT_EQ(erased.regs.current[6] & 0x01, 0) << "BLOCK ERASE taken";
    ASSERT_EQ(first.kept.commandDone(first.set.drive(0)), "");
  }
  {
    ProgramRun second(json, path);
    EXPECT_EQ(second.warning, "");
    ASSERT_TRUE(second.sas().operation()) << "the format is under way";
    EXPECT_EQ(second.sas().operation()->progress, 0u);
    Bytes none;
    EXPECT_EQ(QorTest::sendScsi(second.sas(), {0x00, 0, 0, 0, 0, 0}, SimDataDir::None, none).status, 0x02)
        << "TEST UNIT READY: not ready while formatting";
    ASSERT_EQ(requestSense(second), "");
    EXPECT_EQ(second.sata().sanitize.queriesLeft, 3u);
    ASSERT_EQ(sanitizeStatus(second), "");
  }
  {
    ProgramRun third(json, path);
    ASSERT_TRUE(third.sas().operation());
    EXPECT_EQ(third.sas().operation()->progress, SimSasDrive::kProgressStep) << "moved on by the last run's poll";
    EXPECT_EQ(third.sata().sanitize.queriesLeft, 2u);
    while (third.sas().operation()) ASSERT_EQ(requestSense(third), "");
    while (third.sata().sanitize.queriesLeft != 0) ASSERT_EQ(sanitizeStatus(third), "");
  }
  ProgramRun last(json, path);
  EXPECT_FALSE(last.sas().operation()) << "the format ended";
  EXPECT_EQ(last.sata().sanitize.queriesLeft, 0u);
  EXPECT_TRUE(last.sata().sanitize.completedWithoutError);
  EXPECT_EQ(last.sata().sanitize.lastSubcommand, 0x0012);
}

// A format or sanitize runs on the drives' clock whether or not the host
// polls it, for the time the drive takes to pass over its whole medium:
// a run that begins half that time after another started it finds it half
// done, and one that begins after it finds it ended.
TEST(SimKeptState, OperationsMoveOnInTimeAcrossRuns) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string json = bothDrives(R"("sanitize_steps": 100)");
  const Bytes kSanitizeStatus = QorTest::ataTaskfile(0xB4, 0x0000, 0, 0, true);
  int64_t sataTime = 0, sasTime = 0;
  {
    ProgramRun first(json, path);
    Bytes header = {0x00, 0x02, 0x00, 0x00};  // IMMED, no defect list
    ASSERT_EQ(QorTest::sendScsi(first.sas(), {0x04, 0x10, 0, 0, 0, 0}, SimDataDir::Out, header).status, 0);
    Bytes none;
    const Bytes blockErase = QorTest::ataTaskfile(0xB4, 0x0012, 0, 0x426B4572, true);
    ASSERT_EQ(QorTest::sendAta(first.set.drive(0), blockErase, SimDataDir::None, none).regs.current[6] & 0x01, 0);
    for (size_t i = 0; i < 2; ++i) ASSERT_EQ(first.kept.commandDone(first.set.drive(i)), "");
    sataTime = simAtaWholeMediumMs(first.sata());
    sasTime = simSasWholeMediumMs(first.sas());
    ASSERT_GT(sataTime, 0);
    ASSERT_GT(sasTime, 0);
  }
  const int64_t half = std::min(sataTime, sasTime) / 2;
  qortest::simTimePass(half);
  {
    ProgramRun second(json, path);
    Bytes none;
    EXPECT_EQ(QorTest::sendScsi(second.sas(), {0x00, 0, 0, 0, 0, 0}, SimDataDir::None, none).status, 0x02)
        << "TEST UNIT READY: still formatting";
    EXPECT_NEAR(second.sas().operationProgress(), 0x10000 * half / sasTime, 1) << "moved on in time, not polled";
    const SimAtaOutcome status = QorTest::sendAta(second.set.drive(0), kSanitizeStatus, SimDataDir::None, none);
    EXPECT_NE(status.regs.previous[kRegCount] & 0x40, 0) << "sanitize in progress";
    // One step of 101 for the query, and the time.
    EXPECT_NEAR(status.regs.current[kRegLbaMid] << 8 | status.regs.current[kRegLbaLow],
                0x10000 / 101 + 0x10000 * half / sataTime, 2);
  }
  qortest::simTimePass(std::max(sataTime, sasTime));
  ProgramRun last(json, path);
  Bytes none;
  EXPECT_EQ(QorTest::sendScsi(last.sas(), {0x00, 0, 0, 0, 0, 0}, SimDataDir::None, none).status, 0)
      << "its time is up: the format ended, nobody polled it";
  const SimAtaOutcome status = QorTest::sendAta(last.set.drive(0), kSanitizeStatus, SimDataDir::None, none);
  EXPECT_EQ(status.regs.previous[kRegCount] & 0x40, 0) << "the sanitize ended";
  EXPECT_TRUE(last.sata().sanitize.completedWithoutError);
}

// A change of the medium alone waits for the save interval (a write test
// sends thousands of writes a second) or the end of the run; any other
// change is saved at once and takes the medium with it.
TEST(SimKeptState, MediumChangesWaitForTheSaveInterval) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string json = bothDrives();
  ProgramRun run(json, path);
  run.kept.setSaveInterval(std::chrono::hours(1));
  SimMedia& media = run.set.drive(0).media();
  auto writeBlock = [&](uint64_t lba, uint8_t byte) {
    ASSERT_TRUE(media.write(lba, 1, Bytes(512, byte)));
    ASSERT_EQ(run.kept.commandDone(run.set.drive(0)), "");
  };
  // What a later run reads of block lba.
  auto keptByte = [&](uint64_t lba) {
    ProgramRun later(json, path);
    Bytes block(512);
    EXPECT_TRUE(later.set.drive(0).media().read(lba, 1, block));
    return block[0];
  };
  writeBlock(10, 0x11);
  EXPECT_EQ(keptByte(10), 0x11) << "the run's first save is not held back";
  writeBlock(11, 0x22);
  EXPECT_EQ(keptByte(11), 0x00) << "waits for the interval";
  run.sata().writeCache = false;
  ASSERT_EQ(run.kept.commandDone(run.set.drive(0)), "");
  EXPECT_EQ(keptByte(11), 0x22) << "saved with the setting";

  writeBlock(12, 0x33);
  EXPECT_EQ(keptByte(12), 0x00);
  run.kept.setSaveInterval(std::chrono::milliseconds(0));
  ASSERT_EQ(run.kept.commandDone(run.set.drive(1)), "") << "a command to another drive, once the interval passed";
  EXPECT_EQ(keptByte(12), 0x33);

  run.kept.setSaveInterval(std::chrono::hours(1));
  writeBlock(13, 0x44);
  EXPECT_EQ(keptByte(13), 0x00);
  ASSERT_EQ(run.kept.flush(), "");
  EXPECT_EQ(keptByte(13), 0x44) << "the end of the run";

  // Failed reads wait with the medium: a read test over bad blocks fails
  // hundreds of reads a second.
  auto keptFailures = [&] { return ProgramRun(json, path).set.drive(0).readFailures().total(); };
  ASSERT_TRUE(media.markUncorrectable(20, 5));
  ASSERT_EQ(run.kept.commandDone(run.set.drive(0)), "");
  for (uint64_t lba = 20; lba < 25; ++lba) {
    run.set.drive(0).readFailures().record({lba, lba, 1, 0x25, 0}, media);
    ASSERT_EQ(run.kept.commandDone(run.set.drive(0)), "");
  }
  EXPECT_EQ(keptFailures(), 0u) << "wait for the interval";
  ASSERT_EQ(run.kept.flush(), "");
  EXPECT_EQ(keptFailures(), 5u) << "the end of the run";
}

// A run killed between writing its save and renaming it leaves the
// temporary file: the next run's first save removes those of the program's
// own form older than a minute, and nothing else (a name of another form,
// as a user's copy or an older version's temporary has, stays).
TEST(SimKeptState, TemporaryFilesKilledRunsLeftAreRemoved) {
  qortest::TempDir dir;
  const std::string path = dir.path() + "/" + SimKeptState::kFileName;
  const std::string temporary = std::string(SimKeptState::kFileName) + ".qordex-tmp-";
  struct Left {
    std::string name;
    int ageSeconds;
    bool removed;
  } left[] = {
      {temporary + "Ab12Cd", 600, true},
      {temporary + "Zz99Yy", 0, false},
      {temporary + "Ab12C", 600, false},
      {temporary + "Ab12C-", 600, false},
      {std::string(SimKeptState::kFileName) + ".Ab12Cd", 600, false},
      {std::string(SimKeptState::kFileName) + ".backup", 600, false},
      {std::string(SimKeptState::kFileName) + ".unreadable-1", 600, false},
      {"other.json.qordex-tmp-Ab12Cd", 600, false},
  };
  for (const Left& l : left) {
    const std::string file = dir.path() + "/" + l.name;
    std::ofstream(file) << "{\"version\": 1, \"drives\": {";
    const timespec then{::time(nullptr) - l.ageSeconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << l.name;
  }
  ProgramRun run(bothDrives(), path);
  run.sata().apmLevel = 0x40;
  ASSERT_EQ(run.kept.commandDone(run.set.drive(0)), "");
  for (const Left& l : left)
    EXPECT_EQ(std::filesystem::exists(dir.path() + "/" + l.name), !l.removed) << l.name;
  EXPECT_EQ(ProgramRun(bothDrives(), path).sata().apmLevel, 0x40);
}

}  // namespace
