// Multi-drive runners over scripted drive handlers.
#include "cli/cli_multidrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "cli/qordex_applog.h"
#include "devlib/qorlib_drive_events.h"
#include "osl/osl_time.h"
#include "testutil/temp_dir.h"
#include "testutil/xml_check.h"

namespace {

using CliBackEndNs::CliCmdMultiDriveParallel;
using CliBackEndNs::CliCmdMultiDriveSequential;
using QordexHandlers::CliCmdHandler;
using QordexHandlers::CliNamedValue;

// How the handler of one drive behaves, by device name.
struct DriveScript {
  // This status is either thrown by the constructor or kept as the handler's status. Some tests
  // fill the struct by position, as in {unsupported, true}, so the order of the fields matters and
  // a new one belongs at the end.
  qor_status_t ownStatus = 0;
  bool throwStatus = false;  // the constructor throws ownStatus
  qor_status_t execute = 0;
  bool running = false;
  uint8_t percent = 0;
  int state = CLI_PROGRESS_RUNNING;
  int abortAnswer = CLI_ABORT_DONE;
  qor_status_t refuseConfig = 0;
  // Prints as it runs (a trace line, and a line named with its drive to
  // standard error), reports a drive event, and prints a block of its own.
  bool says = false;
  std::string awaits{};  // the drive whose run it waits to see ended first, for at most 10 s
};
// A device without an entry gets a default one: it is made, runs and ends with status 0.
std::map<std::string, DriveScript> g_scripts;
// Guards g_events, and the lookups in g_scripts that the drive threads make. The tests themselves
// fill g_scripts before a run starts, without it.
std::mutex g_eventsLock;
// A handler also writes "executed X" when its run ends, "config X n" with the number of children
// of the configuration, and "saw executed X" when a wait succeeded.
std::vector<std::string> g_events;  // "create X", "execute X", "abort X"

void note(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_eventsLock);
  g_events.push_back(event);
}

bool noted(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_eventsLock);
  return std::find(g_events.begin(), g_events.end(), event) != g_events.end();
}

// A parallel run makes its drives' handlers in the drives' threads.
DriveScript scriptOf(const std::string& device) {
  // Looking up an unknown device inserts it, so even this read can change the map and needs the
  // lock.
  std::lock_guard<std::mutex> lock(g_eventsLock);
  return g_scripts[device];
}

class ScriptedDrive : public QordexHandlers::CliCmdAsyncOp {
 public:
  // The base class is constructed first, so getDeviceId can already pick the script. The handler
  // keeps its own copy, which means a script has to be set before the handler is made.
  explicit ScriptedDrive(CliOptionMap& options)
      : CliCmdAsyncOp("drive_test:Scripted Drive", options), m_script(scriptOf(getDeviceId())) {
    note("create " + getDeviceId());
    if (m_script.throwStatus) throw m_script.ownStatus;
    m_status = m_script.ownStatus;
  }
  int abort() override {
    note("abort " + getDeviceId());
    return m_script.abortAnswer;
  }
  qor_status_t applyConfig(CliRootItem& root) override {
    note("config " + getDeviceId() + " " + std::to_string(root.childCount()));
    return m_script.refuseConfig;
  }
  qor_status_t execute(bool) override {
    const std::string& id = getDeviceId();
    note("execute " + id);
    if (!m_script.awaits.empty()) {
      const std::string ended = "executed " + m_script.awaits;
      // At most 10000 waits of 1 ms. When the time is up the run goes on without the "saw" event,
      // so drives run one after another fail the test and do not hang it.
      for (int waited = 0; waited < 10000 && !noted(ended); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (noted(ended)) note("saw " + ended);
    }
    if (m_script.says) {
      applog_print_out("trace of %s\n", id.c_str());
      applog_print_err("%s: told as it happens\n", id.c_str());
      DezozuDevlib::_QorDriveEvent event;
      event.device = id.c_str();
      DezozuDevlib::qorReportDriveEvent(event);
    }
    m_status = m_script.execute;
    // Noted last, so a drive waiting for this event knows the printing and reporting above are
    // done.
    note("executed " + id);
    return m_status;
  }
  qor_status_t print(FILE*) override {
    if (m_script.says) applog_print_out("block of %s\n", getDeviceId().c_str());
    return 0;
  }
  qor_status_t buildOutput(CliContainerItem& container) override {
    return container.addStr(getDeviceId(), "Physical Drive");
  }
  bool isRunning() override { return m_script.running; }
  uint32_t getPollInterval() override { return 100; }
  qor_status_t getProgress(uint8_t& percent, int& state) override {
    percent = m_script.percent;
    state = m_script.state;
    return 0;
  }

 private:
  DriveScript m_script;
};

// The drives the drive query lists.
std::vector<std::string> g_listed;

class FakeQuery : public QordexHandlers::CliCmdSyncOp {
 public:
  explicit FakeQuery(CliOptionMap& options) : CliCmdSyncOp("query:Fake", options) {}
  qor_status_t execute(bool) override { return 0; }
  qor_status_t print(FILE*) override { return 0; }
  // Lists the drives in the shape the runner reads: an array named drive with one object per
  // drive. addItem copies, so the local items may go out of scope.
  qor_status_t buildOutput(CliContainerItem& container) override {
    CliArrayItem drives("drive");
    for (const std::string& id : g_listed) {
      CliObjectItem drive("");
      drive.addStr(id, "Physical Drive");
      drives.addItem(&drive);
    }
    return container.addItem(&drives);
  }
};

template <class Runner>
class Scripted : public Runner {
 public:
  using Runner::Runner;
  // The runner asks for its drive query and for the drives' handlers through this one method, told
  // apart by the key.
  CliCmdHandler* createDriveHandler(CliOptionMap& options, const std::string& key) override {
    if (key == "query") return new FakeQuery(options);
    return new ScriptedDrive(options);
  }
  using Runner::addDrive;
};

// The third value says whether "all" stands for every listed drive, the fourth how many drives a
// run takes at most.
constexpr CliRunSettings kSequential{CLI_RUN_SEQUENTIAL, 1, true, 256};
constexpr CliRunSettings kParallel{CLI_RUN_PARALLEL, 0, false, 48};

// Yields instead of waiting, so code that sleeps through the osl sleeper does not slow the tests.
void quickSleep(unsigned) { std::this_thread::yield(); }
// A fixed time makes the name of the result file predictable.
int64_t fixedClock() { return 1700000000; }

class MultiDrive : public ::testing::Test {
 protected:
  // Scripts, events and the drive list are globals shared by the tests, so each test starts by
  // resetting them. The previous sleeper and clock are kept for TearDown to put back.
  void SetUp() override {
    g_scripts.clear();
    g_events.clear();
    g_listed = {"5", "7"};
    applog_set_console(out.file(), err.file());
    ASSERT_EQ(applog_init(3, 2, logDir.path()), 0u);
    m_sleeper = osl_clib_set_sleeper(quickSleep);
    m_clock = osl_clib_set_clock(fixedClock);
  }
  void TearDown() override {
    applog_close(0);
    applog_set_console(nullptr, nullptr);
    osl_clib_set_sleeper(m_sleeper);
    osl_clib_set_clock(m_clock);
  }
  static CliOptionMap devices(const std::string& ids) { return {{"devid", ids}}; }
  // The blank after the kind is part of the match: "execute" does not pick up "executed X".
  std::vector<std::string> events(const std::string& kind) const {
    std::vector<std::string> found;
    for (const std::string& e : g_events)
      if (e.rfind(kind + " ", 0) == 0) found.push_back(e.substr(kind.size() + 1));
    return found;
  }
  // Whether applog_close keeps the run's log file.
  bool logKept() {
    // Closing the log settles whether its file stays. It is opened again afterwards, so a test may
    // go on logging and TearDown has a log to close.
    applog_close(0);
    bool kept = !logDir.entries().empty();
    applog_init(3, 2, logDir.path());
    return kept;
  }

  qortest::CapturedStream out;
  qortest::CapturedStream err;
  qortest::TempDir logDir;
  osl_sleeper_t m_sleeper = nullptr;
  osl_clock_t m_clock = nullptr;
};

TEST_F(MultiDrive, DriveLists) {
  struct Case {
    const char* text;
    bool acceptsAll;
    std::vector<std::string> drives;
  };
  // A bare number gets the PHYSICALDRIVE prefix and a pair such as 1:0 the SCSI prefix; other
  // names stay as written. Repeats are dropped after that step and regardless of case: in
  // "physicaldrive3,3" the 3 becomes PHYSICALDRIVE3, equals the first entry and goes. Where "all"
  // is not accepted it is an ordinary name.
  const Case kCases[] = {
      {"0, 1,0", false, {"PHYSICALDRIVE0", "PHYSICALDRIVE1"}},
      {"1:0,\t2 ,,", false, {"SCSI1:0", "PHYSICALDRIVE2"}},
      {"physicaldrive3,3", false, {"physicaldrive3"}},
      {"SATA,sas", false, {"SATA", "sas"}},
      {"all", false, {"all"}},
      {"all", true, {"PHYSICALDRIVE5", "PHYSICALDRIVE7"}},
  };
  for (const Case& c : kCases) {
    Scripted<CliCmdMultiDriveSequential> runner(devices(c.text), "test:key",
                                                {CLI_RUN_SEQUENTIAL, 0, c.acceptsAll, 256});
    std::vector<CliNamedValue> list;
    runner.listDrives(c.text, list);
    std::vector<std::string> names;
    for (const auto& entry : list) names.push_back(entry.name);
    EXPECT_EQ(names, c.drives) << c.text;
  }
}

// A given list of drives runs one after another: each drive's handler is
// made once the one before it has run.
TEST_F(MultiDrive, SequentialRunsTheDrivesInListOrder) {
  Scripted<CliCmdMultiDriveSequential> runner(devices("0, 1,0"), "analyze:drivehealth", kSequential);
  EXPECT_EQ(runner.execute(true), 0u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"create PHYSICALDRIVE0", "execute PHYSICALDRIVE0",
                                                "executed PHYSICALDRIVE0", "create PHYSICALDRIVE1",
                                                "execute PHYSICALDRIVE1", "executed PHYSICALDRIVE1"}));
  // The repeated 0 runs once, while the start line quotes the list as it was given.
  EXPECT_EQ(out.text(), "\nanalyze:drivehealth execution started for: 0, 1,0\n");
  EXPECT_FALSE(runner.isRunning());
}

// Over every drive the drives run side by side: drive 5 sees drive 7's run
// end before its own goes on. They are shown in list order all the same,
// each with what it printed as it ran, its block and its verdict line, and
// their drive events reach the run's record in that order, as one after
// another would have it; a line named with its drive goes out as it is
// printed. A drive whose handler was made with a failure of its own does
// not run, and gets its verdict in its place. The run fails with the first
// failing drive of the list.
TEST_F(MultiDrive, AllRunsTheDrivesSideBySideAndShowsThemInListOrder) {
  const qor_status_t openFailed = _qor_qorlib_status(16, "test", 1);
  const qor_status_t unsupportedFeature = _qor_qorlib_status(83, "test", 1);
  const qor_status_t unsupported = _qor_qorlib_status(43, "test", 1);
  g_listed = {"5", "6", "7"};
  // Drive 7 fails first in time, drive 5 first in the list; the run has to return the status of
  // drive 5.
  g_scripts["PHYSICALDRIVE5"].execute = openFailed;
  g_scripts["PHYSICALDRIVE5"].awaits = "PHYSICALDRIVE7";
  g_scripts["PHYSICALDRIVE6"].ownStatus = unsupportedFeature;
  g_scripts["PHYSICALDRIVE7"].execute = unsupported;
  for (const char* id : {"PHYSICALDRIVE5", "PHYSICALDRIVE6", "PHYSICALDRIVE7"}) g_scripts[id].says = true;
  std::vector<std::string> reported;
  DezozuDevlib::qorlib_register_drive_event_sink(
      [](void* seen, const DezozuDevlib::_QorDriveEvent& event) {
        static_cast<std::vector<std::string>*>(seen)->push_back(event.device);
      },
      &reported);
  Scripted<CliCmdMultiDriveSequential> runner(devices("all"), "analyze:drivehealth", kSequential);
  const qor_status_t status = runner.execute(true);
  // The sink writes into a local vector, so it is taken off before anything can leave this test.
  DezozuDevlib::qorlib_register_drive_event_sink(nullptr, nullptr);
  EXPECT_EQ(status, openFailed);
  // This event exists only if drive 7 ended while drive 5 was still running, which one after
  // another could not give.
  EXPECT_EQ(events("saw"), std::vector<std::string>{"executed PHYSICALDRIVE7"});
  // The threads may start in either order, so the names are sorted before the comparison.
  std::vector<std::string> executed = events("execute");
  std::sort(executed.begin(), executed.end());
  EXPECT_EQ(executed, (std::vector<std::string>{"PHYSICALDRIVE5", "PHYSICALDRIVE7"}));
  EXPECT_EQ(out.text(),
            "\nanalyze:drivehealth execution started for: all\n"
            "trace of PHYSICALDRIVE5\nblock of PHYSICALDRIVE5\nPHYSICALDRIVE5: QORERR16: File open failed\n"
            "PHYSICALDRIVE6: QORERR83: Feature unsupported\n"
            "trace of PHYSICALDRIVE7\nblock of PHYSICALDRIVE7\nPHYSICALDRIVE7: QORERR43: Unsupported device type\n");
  // Standard error keeps the order in time: drive 5 prints its line after its wait for drive 7.
  EXPECT_EQ(err.text(), "PHYSICALDRIVE7: told as it happens\nPHYSICALDRIVE5: told as it happens\n");
  EXPECT_EQ(reported, (std::vector<std::string>{"PHYSICALDRIVE5", "PHYSICALDRIVE7"}));
  EXPECT_TRUE(logKept());
}

TEST_F(MultiDrive, TooManyDrivesOrNoneEndTheRunAtOnce) {
  std::string ids;
  // 257 numbers, one more than the 256 that kSequential allows.
  for (int i = 0; i < 257; ++i) ids += (i ? "," : "") + std::to_string(i);
  Scripted<CliCmdMultiDriveSequential> sequential(devices(ids), "analyze:drivehealth", kSequential);
  EXPECT_EQ(qor_status_code(sequential.execute(true)), 202);
  Scripted<CliCmdMultiDriveParallel> parallel(devices("0,1,2"), "osntf:run", {CLI_RUN_PARALLEL, 0, false, 2});
  EXPECT_EQ(qor_status_code(parallel.execute(true)), 202);
  // Separators and blanks name no drive, which gives code 5 and not 202.
  Scripted<CliCmdMultiDriveSequential> empty(devices(" , "), "analyze:drivehealth", kSequential);
  EXPECT_EQ(qor_status_code(empty.execute(true)), 5);
  EXPECT_TRUE(g_events.empty()) << "no drive handler was made";
  EXPECT_EQ(out.text(), "");
}

// One drive failing fails the run with the first failure, whatever the
// others did; each failing drive is named and the log file is kept.
TEST_F(MultiDrive, AnyFailingDriveFailsTheRun) {
  const qor_status_t openFailed = _qor_qorlib_status(16, "test", 1);
  const qor_status_t unsupported = _qor_qorlib_status(43, "test", 1);
  for (bool parallel : {false, true}) {
    g_scripts.clear();
    g_scripts["PHYSICALDRIVE0"].execute = openFailed;
    // The second field makes the constructor throw, so drive 2 fails while its handler is being
    // made and drive 0 while running. Drive 1 has no script and succeeds.
    g_scripts["PHYSICALDRIVE2"] = {unsupported, true};
    std::unique_ptr<CliCmdHandler> runner;
    if (parallel)
      runner = std::make_unique<Scripted<CliCmdMultiDriveParallel>>(devices("0,1,2"), "osntf:run", kParallel);
    else
      runner = std::make_unique<Scripted<CliCmdMultiDriveSequential>>(devices("0,1,2"), "analyze:drivehealth",
                                                                        kSequential);
    // The captured stream goes on over both passes, so each pass looks just at what it added.
    std::string before = out.text();
    qor_status_t status = runner->execute(true);
    // The sequential runner has shown its verdict lines by the end of execute; the parallel one is
    // asked to print before they are looked for.
    if (parallel) runner->print(out.file());
    EXPECT_EQ(status, openFailed) << parallel;
    std::string said = out.text().substr(before.size());
    EXPECT_NE(said.find("PHYSICALDRIVE0: QORERR16: File open failed\n"), std::string::npos) << said;
    EXPECT_NE(said.find("PHYSICALDRIVE2: QORERR43: Unsupported device type\n"), std::string::npos) << said;
    EXPECT_NE(runner->getExitCode(), 0u);
    EXPECT_TRUE(logKept()) << parallel;
  }
}

TEST_F(MultiDrive, SequentialResultFile) {
  qortest::TempDir outDir;
  CliOptionMap options = devices("1,0");
  options["out_dir"] = outDir.path();
  Scripted<CliCmdMultiDriveSequential> runner(options, "analyze:drivehealth", kSequential);
  ASSERT_EQ(runner.execute(true), 0u);
  ASSERT_EQ(runner.print(stdout), 0u);
  // The colon of the key becomes an underscore, and the number is the time from fixedClock.
  std::string path = outDir.path() + "/QORDEX_analyze_drivehealth_1700000000.xml";
  EXPECT_EQ(outDir.entries(), std::vector<std::string>{"QORDEX_analyze_drivehealth_1700000000.xml"});
  EXPECT_EQ(err.text(), "Result file created successfully: " + path + "\n");
  std::string xml = qortest::readFile(path);
  EXPECT_EQ(qortest::xmlWellFormedError(xml), "") << xml;
  size_t first = xml.find("PHYSICALDRIVE0");
  EXPECT_NE(first, std::string::npos);
  EXPECT_LT(first, xml.find("PHYSICALDRIVE1")) << "merged in device-id order";
  // A run without failures leaves no log file behind.
  EXPECT_FALSE(logKept());
}

TEST_F(MultiDrive, ParallelRunsEveryDriveAndShowsProgress) {
  Scripted<CliCmdMultiDriveParallel> runner(devices("2,1,0"), "osntf:run", kParallel);
  EXPECT_EQ(runner.execute(false), 0u);
  std::vector<std::string> executed = events("execute");
  std::sort(executed.begin(), executed.end());
  EXPECT_EQ(executed, (std::vector<std::string>{"PHYSICALDRIVE0", "PHYSICALDRIVE1", "PHYSICALDRIVE2"}));
  std::string said = out.text();
  EXPECT_NE(said.find("Test execution progress: "), std::string::npos) << said;
  EXPECT_EQ(said.back(), '\n');
  uint8_t percent = 0;
  int state = CLI_PROGRESS_RUNNING;
  runner.getProgress(percent, state);
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(state, CLI_PROGRESS_COMPLETED);
}

// With a document asked for, standard output carries it alone: the start
// line and the progress go to standard error.
TEST_F(MultiDrive, ParallelProgressBesideADocument) {
  CliOptionMap options = devices("1,0");
  options["json"] = "";
  Scripted<CliCmdMultiDriveParallel> runner(options, "osntf:run", kParallel);
  EXPECT_EQ(runner.execute(false), 0u);
  EXPECT_EQ(out.text(), "");
  EXPECT_NE(err.text().find("osntf:run execution started for: "), std::string::npos) << err.text();
  EXPECT_NE(err.text().find("Test execution progress: "), std::string::npos) << err.text();
}

TEST_F(MultiDrive, ParallelProgressIsTheMeanOfTheDrives) {
  struct Case {
    DriveScript second;
    uint8_t percent;
    int state;
  };
  // Drive A is not running, so it counts as 100. With B running at 40 the mean is (100 + 40) / 2 =
  // 70. In the second case B is not running either, so its 40 is not used and the mean is 100. An
  // aborted drive makes the result 0 and passes its state on.
  const Case kCases[] = {
      {{0, false, 0, true, 40, CLI_PROGRESS_RUNNING}, 70, CLI_PROGRESS_RUNNING},
      {{0, false, 0, false, 40, CLI_PROGRESS_RUNNING}, 100, CLI_PROGRESS_RUNNING},
      {{0, false, 0, true, 40, CLI_PROGRESS_ABORTED}, 0, CLI_PROGRESS_ABORTED},
  };
  for (const Case& c : kCases) {
    g_scripts.clear();
    g_scripts["A"].running = false;  // finished
    g_scripts["B"] = c.second;
    Scripted<CliCmdMultiDriveParallel> runner(devices("A,B"), "osntf:run", kParallel);
    CliOptionMap perDrive;
    runner.addDrive(perDrive, "A");
    runner.addDrive(perDrive, "B");
    uint8_t percent = 0;
    int state = -1;
    EXPECT_EQ(runner.getProgress(percent, state), 0u);
    EXPECT_EQ(percent, c.percent);
    EXPECT_EQ(state, c.state);
  }
}

TEST_F(MultiDrive, AbortReachesEveryDrive) {
  struct Case {
    int first;
    int second;
    int answer;
  };
  // In each case the runner's answer is the larger of the two: 3 and 0 give 3, 1 and 3 give 3. A
  // first drive that answers 3 does not keep the second from being asked.
  const Case kCases[] = {{0, 0, 0}, {3, 0, 3}, {1, 3, 3}};
  for (const Case& c : kCases) {
    g_scripts.clear();
    g_events.clear();
    g_scripts["A"].abortAnswer = c.first;
    g_scripts["B"].abortAnswer = c.second;
    Scripted<CliCmdMultiDriveSequential> runner(devices("A,B"), "analyze:drivehealth", kSequential);
    CliOptionMap perDrive;
    runner.addDrive(perDrive, "A");
    runner.addDrive(perDrive, "B");
    EXPECT_EQ(runner.abort(), c.answer);
    EXPECT_EQ(events("abort"), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(runner.isAbortRequested());
  }
}

// The drive handlers get the runner's configuration; one that refuses it
// ends the run with a parser status of its code.
TEST_F(MultiDrive, ConfigurationReachesEveryDrive) {
  CliRootItem conf("Tarvello");
  conf.addStr("x", "setting");
  {
    Scripted<CliCmdMultiDriveSequential> runner(devices("0,1"), "analyze:drivehealth", kSequential);
    EXPECT_EQ(runner.applyConfig(conf), 0u);
    EXPECT_EQ(runner.execute(true), 0u);
    // The 1 after each name is the number of children in conf, so the setting arrived with it.
    EXPECT_EQ(events("config"), (std::vector<std::string>{"PHYSICALDRIVE0 1", "PHYSICALDRIVE1 1"}));
  }
  // The first run left its execute events here; without this the check for none below would fail.
  g_events.clear();
  g_scripts["PHYSICALDRIVE0"].refuseConfig = _qor_qorlib_status(35, "test", 1);
  Scripted<CliCmdMultiDriveParallel> runner(devices("0,1"), "osntf:run", kParallel);
  runner.applyConfig(conf);
  qor_status_t status = runner.execute(false);
  // The drive's code 35 is kept and the module becomes the parser.
  EXPECT_EQ(qor_status_module_of(status), unsigned(QOR_MODULE_PARSER));
  EXPECT_EQ(qor_status_code(status), 35);
  EXPECT_TRUE(events("execute").empty());
  // Over every drive, run side by side, too: before any drive ran.
  g_events.clear();
  // Drives 5 and 7 come from g_listed, and one refusal from drive 5 keeps both from running.
  g_scripts["PHYSICALDRIVE5"].refuseConfig = _qor_qorlib_status(35, "test", 1);
  Scripted<CliCmdMultiDriveSequential> all(devices("all"), "analyze:drivehealth", kSequential);
  all.applyConfig(conf);
  EXPECT_EQ(qor_status_code(all.execute(true)), 35);
  EXPECT_TRUE(events("execute").empty());
}

}  // namespace
