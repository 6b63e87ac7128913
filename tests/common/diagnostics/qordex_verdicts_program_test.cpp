// The verdicts of the diagnostics as an operator gets them from the program:
// every suite and judgement passes on the healthy built-in drives of both
// transports, and each injected fault fails the step it must, with the
// result word it must give where the drive has one.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "testutil/osl_seams.h"
#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"

namespace {

using qortest::ChildResult;
using qortest::ProgramRuns;
using qortest::TempDir;

// Built-in drives: 0 and 1 SATA (RQ44THT, RQ45TKT), 2 and 3 SAS (RQ45PKT,
// RQ44PHT). The drive health check takes RQ45TK and RQ45PK of them.
const char* const kSata = "0";
const char* const kSas = "2";

// The Output Result word a run wrote to its log folder; 0 when none.
uint64_t outputResult(const TempDir& logs) { return qortest::outputResultIn(qortest::folderText(logs)); }

// The report line of one suite step, up to its verdict.
std::string stepLine(const std::string& name, const std::string& verdict) {
  std::string line = name;
  line.resize(41, ' ');
  return line + "- " + verdict;
}

// The file a command that writes a configuration (osntf genfile, genfile)
// writes, as text.
std::string generatedFile(std::vector<std::string> args) {
  TempDir folder;
  ProgramRuns gen;
  args.insert(args.end(), {"-od", folder.path()});
  ChildResult made = gen.run(args);
  EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
  EXPECT_EQ(folder.entries().size(), 1u);
  return folder.entries().empty() ? std::string() : qortest::readFile(folder.path() + "/" + folder.entries()[0]);
}

// The on-site NTF configuration of that type as osntf generates it.
std::string generatedConfiguration(const char* type) { return generatedFile({"osntf", "genfile", type}); }

// A run whose clock moves a second each time it is read, so the timed IO
// tests end after their minutes without the test waiting for them.
ChildResult runTimed(ProgramRuns& runs, const std::vector<std::string>& args, const std::string& drives) {
  return runs.runWithoutWaits(args, drives, "", [] { new QorTest::SteppingClock(1); });
}

void expectEveryStepPassed(const ChildResult& r, const std::string& what) {
  EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.out << r.err;
  EXPECT_EQ(r.out.find("- Failed"), std::string::npos) << what << "\n" << r.out;
  EXPECT_EQ(r.out.find("- Skipped"), std::string::npos) << what << "\n" << r.out;
  EXPECT_NE(r.out.find("- Passed"), std::string::npos) << what << "\n" << r.out;
}

// Drives of the built-in drives' models with a small medium, and what a
// test adds to them (a fault).
std::string sataDrive(const std::string& extra) {
  return R"({"drives": [{"type": "sata", "model": "RQ44THT800", "serial": "96SATA0001", "firmware": "RT04A010",
             "lba_count": 2000000, "internal_log_area1": 3)" + extra + "}]}";
}
std::string sasDrive(const std::string& extra) {
  return R"({"drives": [{"type": "sas", "model": "RQ45PKT1200", "serial": "76SAS00003", "firmware": "RP05",
             "lba_count": 2000000, "internal_log_sas": 11)" + extra + "}]}";
}
// The same models the drive health check takes.
std::string sataHealthDrive(const std::string& extra) {
  return R"({"drives": [{"type": "sata", "model": "RQ45TKT1200", "serial": "86SATA0002", "firmware": "RT05A020",
             "lba_count": 2000000, "internal_log_area1": 5)" + extra + "}]}";
}

TEST(HealthyVerdicts, QuickStandardAndExtendedSuites) {
  ProgramRuns runs;
  runs.passSleeps();  // the pauses of the suites' power changes and between their tests
  TempDir out;
  for (const char* drive : {kSata, kSas}) {
    expectEveryStepPassed(runs.run({"diagtest", "quick", drive}), std::string("quick ") + drive);
    // The IO steps over the first 20000 blocks, writes allowed, no questions.
    for (const char* suite : {"standard", "extended"})
      expectEveryStepPassed(runs.run({"diagtest", suite, drive, "-w", "-s", "-c", "20000", "-od", out.path()}),
                            std::string(suite) + " " + drive);
  }
  // One document with -j.
  ChildResult j = runs.run({"diagtest", "quick", kSas, "-j"});
  EXPECT_EQ(j.exitCode, 0) << j.out << j.err;
}

TEST(HealthyVerdicts, NtfSuite) {
  ProgramRuns runs;
  for (const char* drive : {kSata, kSas}) {
    ChildResult r = runTimed(runs, {"diagtest", "ntf", drive, "-c", "0", "-r", "1", "-slc"}, "builtin");
    expectEveryStepPassed(r, std::string("ntf ") + drive);
    EXPECT_NE(r.out.find(stepLine("Short self test", "Passed")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(stepLine("Random read test", "Passed")), std::string::npos) << r.out;
  }
}

// The configurations that osntf itself writes, run on each transport: the
// short one on the built-in drives, the full one (which verifies the whole
// surface) on drives of their models with a small medium.
TEST(HealthyVerdicts, OnSiteNtfWithTheGeneratedConfigurations) {
  struct Case {
    const char* type;
    std::string drives;
  };
  const Case cases[] = {{"short", "builtin"}, {"full", sataDrive("")}, {"full", sasDrive("")}};
  TempDir out;
  for (const Case& c : cases) {
    std::string conf = out.path() + "/" + c.type + ".json";
    std::ofstream(conf) << generatedConfiguration(c.type);
    for (const char* drive : {kSata, kSas}) {
      if (c.drives != "builtin" && std::string(drive) != "0") continue;  // a description holds one drive
      ProgramRuns run;  // its own data folder, so its own run log
      ChildResult r =
          runTimed(run, {"osntf", "run", drive, conf, "-od", out.path()}, c.drives);
      EXPECT_EQ(r.exitCode, 0) << c.type << " " << drive << "\n" << r.out << r.err;
      std::string log = run.applicationLog();
      EXPECT_NE(log.find(": PASS"), std::string::npos) << c.type << " " << drive << "\n" << log;
      EXPECT_EQ(log.find(": FAIL"), std::string::npos) << c.type << " " << drive << "\n" << log;
    }
  }
}

TEST(HealthyVerdicts, JudgementsOfBothTransports) {
  ProgramRuns runs;
  TempDir out;
  const std::string conf = out.path() + "/drivehealth.json";
  std::ofstream(conf) << generatedFile({"genfile", "drivehealth"});
  for (const char* drive : {"1", "2"}) {
    ChildResult r = runs.run({"analyze", "drivehealth", drive, "-od", out.path(), "-conf", conf});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nDrive Health Result for PHYSICALDRIVE" + std::string(drive) + ": PASS\n"),
              std::string::npos)
        << r.out;
  }
  for (const char* drive : {"0", "1", "2", "3"}) {
    ChildResult r = runs.run({"analyze", "smartntf", drive});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("SMART NTF Judgement for PHYSICALDRIVE" + std::string(drive) + ": PASS"), std::string::npos)
        << r.out;
  }
}

// A healthy SAS drive draws no alarm from a suite, though the suites' steps
// read its internal log more than once: Critical and Warning are for what
// the user must act on. Both built-in SAS drives, each suite that reads the
// log (the drive health check takes drive 2's model only).
TEST(HealthyVerdicts, SasSuitesRaiseNoAlarm) {
  ProgramRuns runs;
  TempDir out;
  const std::string health = out.path() + "/drivehealth.json";
  std::ofstream(health) << generatedFile({"genfile", "drivehealth"});
  const std::string ntf = out.path() + "/short.json";
  std::ofstream(ntf) << generatedConfiguration("short");
  std::vector<std::vector<std::string>> suites = {{"analyze", "drivehealth", "2", "-od", out.path(), "-conf", health}};
  for (const char* drive : {"2", "3"}) {
    suites.push_back({"diagtest", "quick", drive});
    suites.push_back({"diagtest", "standard", drive, "-s", "-c", "20000", "-od", out.path()});
    suites.push_back({"osntf", "run", drive, ntf, "-od", out.path()});
  }
  const std::regex alarm("(^|\n)(Critical|Warning)\\b");
  for (const std::vector<std::string>& args : suites) {
    ChildResult r = runs.run(args);
    EXPECT_EQ(r.exitCode, 0) << qortest::typedLine(args) << "\n" << r.out << r.err;
    EXPECT_FALSE(std::regex_search(r.out + r.err, alarm)) << qortest::typedLine(args) << "\n" << r.out << r.err;
  }
}

// The failure analyses of the SATA drive: on the live drive and on its log
// saved to a file. SAS drives belong to no family the analysis knows.
TEST(HealthyVerdicts, FailureAnalysesFindNoTrouble) {
  ProgramRuns runs;
  TempDir logs;
  ChildResult live = runs.runWithoutWaits({"diagtest", "custom", kSata, "--logdir", logs.path()}, "builtin");
  ASSERT_EQ(live.exitCode, 0) << live.out << live.err;
  EXPECT_NE(live.out.find("\nTest Result: NTF\n"), std::string::npos) << live.out;
  EXPECT_EQ(outputResult(logs) >> 60, 1u) << std::hex << outputResult(logs);

  TempDir saved, offline;
  ChildResult read = runs.run({"logs", "internal", kSata, "A1", "-bin", "-nohex", "-od", saved.path()});
  ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
  ASSERT_EQ(saved.entries().size(), 1u);
  ChildResult r = runs.run({"logdiag", saved.path() + "/" + saved.entries()[0], "RQ44THT", "--logdir", offline.path()},
                           R"({"drives": []})");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nTest Result: NTF"), std::string::npos) << r.out;
  // Cause 1 with the fields of a file (no serial number) and of a young drive
  // (POH class 4); nothing abnormal (bits 0-3 clear).
  EXPECT_EQ(outputResult(offline), 0x17FD000000000000u) << std::hex << outputResult(offline);
}

struct StepFault {
  const char* name;
  std::string drives;
  std::vector<std::string> args;
  const char* step;  // the suite step that fails
};

TEST(FaultVerdicts, SuiteStepsThatFail) {
  const std::string trip = R"(, "smart_trip": true)";
  const std::string selfTest = R"(, "health": {"self_test_outcome": {"status": 7, "lba": 4096}})";
  // A sector that fails every read, which the drive has logged: the SATA
  // drive in its error log, the SAS drive in its internal log's sense log.
  const std::string sataMedium = R"(, "defects": [{"lba": 4096}])";
  const std::string sasMedium = R"(, "medium_errors": [4096], "internal_log_sense": [{"record": 0, "time": 3600,
      "key": 3, "asc": "0x11", "ascq": 1, "lba": 4096, "opcode": "0x28"}])";
  const std::vector<std::string> quick = {"diagtest", "quick", "0"};
  const std::vector<std::string> ntf = {"diagtest", "ntf", "0", "-c", "0", "-r", "0"};
  const StepFault cases[] = {
      {"SMART trip, SATA", sataDrive(trip), quick, "Smart-trip check"},
      {"SMART trip, SAS", sasDrive(trip), quick, "Smart-trip check"},
      {"failing self-test, SATA", sataDrive(selfTest), ntf, "Short self test"},
      {"failing self-test, SAS", sasDrive(selfTest), ntf, "Short self test"},
      {"reproducing medium error, SATA", sataDrive(sataMedium), quick, "Error-duplication test"},
      {"reproducing medium error, SAS", sasDrive(sasMedium), quick, "Error-duplication test"},
  };
  ProgramRuns runs;
  for (const StepFault& c : cases) {
    ChildResult r = runs.runWithoutWaits(c.args, c.drives);
    EXPECT_NE(r.exitCode, 0) << c.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(stepLine(c.step, "Failed")), std::string::npos) << c.name << "\n" << r.out;
  }
}

struct HealthFault {
  const char* name;
  std::string drives;
  const char* row;  // the criterion that fails
};

TEST(FaultVerdicts, DriveHealthCriteriaThatFail) {
  const std::string sense = R"(, "internal_log_sense": [{"record": 0, "time": 3600, "key": 3, "asc": "0x11",
      "lba": 4096, "opcode": "0x28"}])";
  const HealthFault cases[] = {
      {"temperature breach, SATA", sataHealthDrive(R"(, "health": {"attributes": [{"id": 194, "raw": "0x004100140041"}]})"),
       "HDA Temperature                 FAIL      65 "},
      {"temperature breach, SAS", sasDrive(R"(, "health": {"highest_temperature": 65})"),
       "HDA Temperature                 FAIL      65 "},
      {"grown defects over the limit, SATA", sataHealthDrive(R"(, "health": {"attributes": [{"id": 5, "raw": 150}]})"),
       "Reallocated Sector Count        FAIL      150 "},
      {"sense record of a medium error, SATA", sataHealthDrive(sense), "Error Sense                     FAIL      1 "},
      {"sense record of a medium error, SAS", sasDrive(sense), "Error Sense                     FAIL      1 "},
  };
  ProgramRuns runs;
  TempDir out;
  for (const HealthFault& c : cases) {
    ChildResult r = runs.run({"analyze", "drivehealth", "0", "-od", out.path()}, c.drives);
    EXPECT_NE(r.out.find("\nDrive Health Result for PHYSICALDRIVE0: FAIL\n"), std::string::npos) << c.name << "\n"
                                                                                                << r.out << r.err;
    EXPECT_NE(r.out.find("\n" + std::string(c.row)), std::string::npos) << c.name << "\n" << r.out;
  }
}

// Grown defects counted against the G-list limit of an on-site NTF
// configuration, on both transports.
TEST(FaultVerdicts, GrownDefectsOverTheGlistLimit) {
  TempDir work;
  // The generated short configuration with a G-list limit of 2.
  std::string json = generatedConfiguration("short");
  size_t at = json.find("\"glist\": 0");
  ASSERT_NE(at, std::string::npos) << json;
  json.replace(at + 9, 1, "2");
  std::string conf = work.path() + "/glist.json";
  std::ofstream(conf) << json;
  const std::string reallocated = R"(, "defects": [{"lba": 100, "reallocated": true}, {"lba": 200, "reallocated": true},
      {"lba": 300, "reallocated": true}])";
  for (const std::string& drives : {sataDrive(reallocated), sasDrive(reallocated)}) {
    ProgramRuns run;
    run.passSleeps();  // the pauses of the run's power changes
    ChildResult r = run.run({"osntf", "run", "0", conf, "-od", work.path()}, drives);
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(run.applicationLog().find("G-List check                             : FAIL"), std::string::npos)
        << run.applicationLog();
  }
}

// A defect that the drive reallocates when it is written: the error
// duplication of the full on-site NTF run rewrites it and the G-list grows
// by one (the SATA drive's from 1 to 2, the SAS drive's, which came with one
// grown defect, from 2 to 3), so the post-IO G-list check fails at the
// limit the first one passed.
TEST(FaultVerdicts, GlistGrowthDuringTheRun) {
  TempDir work;
  const std::string generated = generatedConfiguration("full");
  const std::string defects = R"(, "defects": [{"lba": 100, "reallocated": true}, {"lba": 4096, "write": "reallocate"}])";
  struct Case {
    std::string drives;
    const char* limit;
  };
  for (const Case& c : {Case{sataDrive(defects), "1"}, Case{sasDrive(defects), "2"}}) {
    std::string json = generated;
    for (size_t at = json.find("\"glist\": 0"); at != std::string::npos; at = json.find("\"glist\": 0", at))
      json.replace(at + 9, 1, c.limit);
    std::string conf = work.path() + "/growth.json";
    std::ofstream(conf) << json;
    ProgramRuns run;
    ChildResult r = runTimed(run, {"osntf", "run", "0", conf, "-od", work.path(), "-w"}, c.drives);
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    std::string log = run.applicationLog();
    EXPECT_NE(log.find("Error-duplication test                   : PASS"), std::string::npos) << log;
    EXPECT_NE(log.find("G-List check                             : PASS"), std::string::npos) << log;
    EXPECT_NE(log.find("Post G-List check                        : FAIL"), std::string::npos) << log;
  }
}

// The result word of the SATA drive's failure analyses for each fault: the
// cause code, and the fields the fault shows in.
TEST(FaultVerdicts, ResultWordsOfTheFailureAnalysis) {
  ProgramRuns runs;
  auto live = [&](const std::string& extra) {
    TempDir logs;
    ChildResult r = runs.runWithoutWaits({"diagtest", "custom", "0", "--logdir", logs.path()}, sataDrive(extra));
    EXPECT_EQ(r.exitCode, 0) << extra << "\n" << r.out << r.err;
    return outputResult(logs);
  };
  // SMART trip: cause 3, SMARTStatus (bit 36).
  uint64_t word = live(R"(, "smart_trip": true)");
  EXPECT_EQ(word >> 60, 3u) << std::hex << word;
  EXPECT_EQ((word >> 36) & 1, 1u) << std::hex << word;
  // A failing self-test: DstStatus (bit 59), no trouble otherwise.
  word = live(R"(, "health": {"self_test_outcome": {"status": 7, "lba": 4096}})");
  EXPECT_EQ(word >> 60, 1u) << std::hex << word;
  EXPECT_EQ((word >> 59) & 1, 1u) << std::hex << word;
  // Reallocated sectors beyond 80: ReallocatedSector class 2 (bits 32-33).
  word = live(R"(, "health": {"attributes": [{"id": 5, "raw": 150}]})");
  EXPECT_EQ((word >> 32) & 3, 2u) << std::hex << word;
  // A reproducing medium error: the duplication reproduces it (cause 3),
  // and the sense record the drive logged for it fills the sense fields:
  // MEDIUM ERROR, 11h/01h (code 29), head 2, zone 5 (class 1), 40 degrees
  // (class 1), at half the power-on time (TTF 1).
  word = live(R"(, "defects": [{"lba": 4096}], "smart_data": {"power_on_hours": 2000},
      "internal_log_sense": [{"record": 0, "time": 3600000, "key": 3,
      "asc": "0x11", "ascq": 1, "lba": 4096, "head": 2, "zone": 5, "temperature": 40}])");
  EXPECT_EQ(word >> 60, 3u) << std::hex << word;
  EXPECT_EQ((word >> 23) & 0x1FF, 29u) << std::hex << word;
  EXPECT_EQ((word >> 21) & 3, 1u) << std::hex << word;
  EXPECT_EQ((word >> 12) & 0x1FF, (2u << 4) | (1u << 2) | 1u) << std::hex << word;
}

// The same sense record in a log saved to a file: the offline diagnosis
// names it (cause 2, no pending sector) with the same sense fields.
TEST(FaultVerdicts, ResultWordOfTheOfflineDiagnosis) {
  ProgramRuns runs;
  TempDir saved, logs;
  ChildResult read = runs.run({"logs", "internal", "0", "A1", "-bin", "-nohex", "-od", saved.path()},
                              sataDrive(R"(, "smart_data": {"power_on_hours": 2000},
      "internal_log_sense": [{"record": 0, "time": 3600000, "key": 3,
      "asc": "0x11", "ascq": 1, "lba": 4096, "head": 2, "zone": 5, "temperature": 40}])"));
  ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
  ASSERT_EQ(saved.entries().size(), 1u);
  ChildResult r = runs.run({"logdiag", saved.path() + "/" + saved.entries()[0], "RQ44THT", "--logdir", logs.path()},
                           R"({"drives": []})");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  uint64_t word = outputResult(logs);
  EXPECT_EQ(word >> 60, 2u) << std::hex << word;
  EXPECT_EQ((word >> 23) & 0x1FF, 29u) << std::hex << word;
  EXPECT_EQ((word >> 21) & 3, 1u) << std::hex << word;
  EXPECT_EQ((word >> 12) & 0x1FF, (2u << 4) | (1u << 2) | 1u) << std::hex << word;
}

}  // namespace
