// The judgement commands as an operator runs them on simulated drives: exit
// codes and report texts of the SMART NTF judgement, the merged XML result
// file of the drive health check over several drives, and the threshold
// template fed back to the check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/program_runs.h"
#include "testutil/temp_dir.h"
#include "testutil/xml_check.h"

namespace {

using qortest::ChildResult;

// Joins ready-made JSON objects into the drive set a simulated run reads, with a comma before each
// object but the first: two objects a and b give {"drives": [a, b]}. The position in the list
// matters, since the tests address the first drive as 0 and expect it to be reported as
// PHYSICALDRIVE0.
std::string drives(const std::vector<std::string>& list) {
  std::string text = R"({"drives": [)";
  for (size_t i = 0; i < list.size(); ++i) text += (i != 0 ? ", " : "") + list[i];
  return text + "]}";
}

// The extra text is pasted unchanged behind lba_count, so it has to begin with a comma and must
// not close the object. The serial is derived from the model, an S in front of it, so two drives
// of one model in the same set would share a serial.
std::string sata(const std::string& model, const std::string& extra = "") {
  return R"({"type": "sata", "model": ")" + model + R"(", "serial": "S)" + model + R"(", "firmware": "F1",
             "lba_count": 1000000)" + extra + "}";
}

// Differs from sata() only in the type; extra follows the same rule of a leading comma.
std::string sas(const std::string& model, const std::string& extra = "") {
  return R"({"type": "sas", "model": ")" + model + R"(", "serial": "S)" + model + R"(", "firmware": "F1",
             "lba_count": 1000000)" + extra + "}";
}

// A file that cannot be opened gives an empty string and no error, so a caller notices it only
// through its checks on the content.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files of folder whose names start with prefix.
std::vector<std::string> filesStarting(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  // The search goes down into subfolders and compares the bare file name, not the path. Directory
  // iteration has no fixed order, so callers assert that exactly one file was found before they
  // use the first element.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
  return found;
}

// The search resumes one character after the last hit, so overlapping hits count too. That matters
// for pieces framed by line breaks: two rules on adjacent lines share the break between them, and
// skipping the whole piece would count one instead of two.
size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(SmartNtfProgram, ExitCodesAndReportTexts) {
  struct Case {
    const char* name;
    std::string drive;
    // 0 for a pass, otherwise the place of the criterion that failed: 1 SMART status, 2 attribute
    // 197, 3 error counters, 4 self-test log.
    int exitCode;
    const char* report;  // the customer text, or none
  };
  // Each drive is given at most one kind of fault, so the exit code shows which criterion caught
  // it. The passing drive still carries attribute 197 and a self-test entry, with harmless values,
  // so that it passes on data and not on its absence.
  const Case cases[] = {
      {"SATA tripped", sata("RQ44THT800", R"(, "smart_trip": true)"), 1, "Smart Status Error"},
      {"SAS tripped", sas("RQ45PKT1200", R"(, "smart_trip": true)"), 1, "Smart Status Error"},
      {"pending sector", sata("RQ44THT800", R"(, "health": {"attributes": [{"id": 197, "raw": 1}]})"), 2,
       "Smart Attribute Check Error"},
      {"SAS verify errors", sas("RQ45PKT1200", R"(, "health": {"error_counters": {"verify": 2}})"), 3,
       "Error is registered"},
      {"SATA checkpoint", sata("RQ44THT800", R"(, "health": {"self_tests": [{"test": 2, "status": 0},
                                                                            {"test": 1, "status": 7, "checkpoint": 33, "lba": 99}]})"),
       4, "DST error is registered"},
      // A read failure the drive recorded without a described checkpoint
      // carries the failed segment's.
      {"SATA failed self-test", sata("RQ44THT800", R"(, "health": {"self_tests": [{"test": 1, "status": 7, "lba": 99}]})"),
       4, "DST error is registered"},
      {"SAS failed segment", sas("RQ45PKT1200", R"(, "health": {"self_tests": [{"test": 1, "status": 7, "lba": 99}]})"),
       4, "DST error is registered"},
      {"SATA passes", sata("RQ44THT800", R"(, "health": {"attributes": [{"id": 197, "raw": 0}],
                                                      "self_tests": [{"test": 1, "status": 0}]})"),
       0, nullptr},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that the data folder searched below holds the log of this run
    // alone.
    qortest::ProgramRuns runs;
    ChildResult r = runs.run({"analyze", "smartntf", "0"}, drives({c.drive}));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    // Line breaks on both sides make the check match the whole verdict line, not a longer line
    // that merely contains it.
    std::string verdict = std::string("\nSMART NTF Judgement for PHYSICALDRIVE0: ") + (c.exitCode == 0 ? "PASS" : "FAIL");
    EXPECT_NE(r.out.find(verdict + "\n"), std::string::npos) << c.name << "\n" << r.out;
    if (c.report != nullptr) {
      EXPECT_NE(r.out.find(std::string("(") + c.report + ")"), std::string::npos) << c.name << "\n" << r.out;
    }
    // The table is written to the log file alone, which stays.
    EXPECT_EQ(r.out.find("-----"), std::string::npos) << c.name;
    std::vector<std::string> logs = filesStarting(runs.dataPath(), "QORDEX-");
    ASSERT_EQ(logs.size(), 1u) << c.name;
    std::string log = readFile(logs[0]);
    // The breaks around the 63 dashes pin the exact width, as a longer rule would not match.
    EXPECT_EQ(count(log, "\n" + std::string(63, '-') + "\n"), 2u) << c.name << "\n" << log;
    // The first row reads FAIL only for exit code 1. In the other failing cases the SMART status
    // itself passed and a later criterion failed. The run of spaces is the column padding, so a
    // changed table width breaks this check.
    EXPECT_NE(log.find("SMART Status                    " + std::string(c.exitCode == 1 ? "FAIL" : "PASS")),
              std::string::npos)
        << c.name << "\n" << log;
    // A trip fails the first of the four criteria, which leaves the other three rows unjudged.
    if (c.exitCode == 1) {
      EXPECT_EQ(count(log, "SKIP (Failure in previous attribute)"), 3u) << c.name << "\n" << log;
    }
  }
}

// Drives of the supported SATA models with their internal logs, checked one
// after another into one XML file.
TEST(DriveHealthProgram, AllDrivesIntoOneResultFile) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  std::string set = drives({sata("RQ46THT1400", R"(, "internal_log_area1": 6)"),
                            sata("RQ45TKT1200", R"(, "internal_log_area1": 5)"),
                            sata("RQ46THT1600", R"(, "internal_log_area1": 6)")});
  ChildResult r = runs.run({"analyze", "drivehealth", "all", "-od", out.path()}, set);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Holds the offset of the last result line found; each further drive must appear at or behind
  // it, which proves the order of the output.
  size_t previous = 0;
  for (int n = 0; n < 3; ++n) {
    size_t at = r.out.find("\nDrive Health Result for PHYSICALDRIVE" + std::to_string(n) + ": ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GE(at, previous) << "drives run in order";
    previous = at;
  }
  std::vector<std::string> files = filesStarting(out.path(), "QORDEX_analyze_drivehealth_");
  // One file for three drives: a file written per drive would fail here.
  ASSERT_EQ(files.size(), 1u);
  std::string xml = readFile(files[0]);
  EXPECT_EQ(qortest::xmlWellFormedError(xml), "") << xml;
  EXPECT_EQ(count(xml, "<DRIVE>"), 3u) << xml;
  EXPECT_EQ(count(xml, "<MODEL_NUMBER>"), 3u) << xml;
  for (const char* id : {"PHYSICALDRIVE0", "PHYSICALDRIVE1", "PHYSICALDRIVE2"})
    EXPECT_EQ(count(xml, std::string(">") + id + "<"), 1u) << id << "\n" << xml;
  // RQ45TK drives have no helium criteria.
  EXPECT_EQ(count(xml, "<THM_HE_LEAK_UPPER_RESULT>SKIP<"), 1u) << xml;
}

// A threshold file that is refused ends the run with its status, before
// any drive is checked.
TEST(DriveHealthProgram, RefusedThresholdFileEndsTheRun) {
  qortest::ProgramRuns runs;
  qortest::TempDir work;
  std::string conf = work.path() + "/thresholds.json";
  // The stream is a temporary, destroyed at the end of this statement, so the file is written out
  // and closed before the run opens it.
  std::ofstream(conf) << R"({"Tarvello": {"limits": {}}})";
  ChildResult r = runs.run({"analyze", "drivehealth", "0", "-od", work.path(), "-conf", conf},
                           drives({sata("RQ46THT1400", R"(, "internal_log_area1": 6)")}));
  EXPECT_EQ(r.exitCode, 30) << r.out << r.err;
  EXPECT_NE(r.err.find("JSON attributes is invalid\nAttr is not found\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Drive Health Result"), std::string::npos) << r.out;
}

// genfile without an output folder writes the bare name in the working
// folder; that file given back to the check leaves every default.
TEST(GenFileProgram, TemplateFedBackLeavesTheDefaults) {
  // Kept apart from the program's data folder so that the template is the only entry in it, which
  // the size check below relies on.
  qortest::TempDir work;
  qortest::TempDir data;
  auto body = qortest::programBody({"genfile", "drivehealth"}, {{"programdata", data.path()}});
  qortest::ChildProcess child([&] {
    // The folder is changed inside the child's function, before the program body starts, so the
    // test's own working folder should stay as it was. The value 99 shows up as the exit code if
    // the change fails.
    if (chdir(work.path().c_str()) != 0) return 99;
    return body();
  });
  ChildResult made = child.wait();
  EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
  std::vector<std::string> names = work.entries();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("QORDEX_drivehealth_", 0), 0u) << names[0];
  EXPECT_NE(made.err.find("\nOutput file '" + names[0] + "' created successfully\n"), std::string::npos) << made.err;

  qortest::ProgramRuns runs;
  ChildResult r = runs.run({"analyze", "drivehealth", "0", "-od", work.path(), "-conf", work.path() + "/" + names[0]},
                           drives({sata("RQ46THT1400", R"(, "internal_log_area1": 6)")}));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The template lies in the same folder but begins with QORDEX_drivehealth_, so this longer
  // prefix picks out the result file alone.
  std::vector<std::string> files = filesStarting(work.path(), "QORDEX_analyze_drivehealth_");
  ASSERT_EQ(files.size(), 1u);
  std::string xml = readFile(files[0]);
  // The closing bracket and the next opening one enclose the value, so 100 cannot be matched by
  // 1000.
  for (const char* threshold : {"<REALLOCATED_SECTOR_COUNT_MAXTHRESH>100<", "<ERROR_SENSE_MAXTHRESH>1<",
                                "<TOTAL_WL_TB_Y_MAXTHRESH>250<", "<POH_MAXTHRESH>10000<"})
    EXPECT_NE(xml.find(threshold), std::string::npos) << threshold << "\n" << xml;
}

TEST(GenFileProgram, OnlyJsonTemplates) {
  qortest::ProgramRuns runs;
  qortest::TempDir out;
  ChildResult r = runs.run({"genfile", "drivehealth", "-od", out.path(), "-opfmt", "xml"});
  EXPECT_EQ(r.exitCode, 35) << r.out << r.err;
  // The refusal must come before an output file is created, not leave an empty or partial one
  // behind.
  EXPECT_TRUE(out.entries().empty());
}

}  // namespace
