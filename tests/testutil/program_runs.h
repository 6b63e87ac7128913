// Whole runs of the program on simulated drives, with the program data
// folder (CLI.log, lock files) in a scratch folder of the test, and the
// current folder, where a command writes the files it is given no folder
// for, in another (currentPath()). A run asked
// for JSON or XML fails the test unless standard output holds exactly one
// well-formed document (RapidJSON, xmllint).
//
//   qortest::ProgramRuns runs;
//   ChildResult r = runs.run({"query", "all"});                    // built-in set
//   ChildResult s = runs.run({"query", "all"}, R"({"drives": []})");
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testutil/child_process.h"
#include "testutil/drive_journal.h"
#include "testutil/temp_dir.h"

namespace qortest {

class ProgramRuns {
 public:
  // drives: "builtin" or a drive description, written to a file for the run.
  ChildResult run(const std::vector<std::string>& args, const std::string& drives = "builtin");
  // The same with input on standard input (the operator's answers).
  ChildResult runWithInput(const std::vector<std::string>& args, const std::string& input,
                           const std::string& drives = "builtin");
  // The same with the program's sleeps (countdowns, pauses) passing at once
  // (withoutSleeps, child_process.h).
  ChildResult runWithoutSleeps(const std::vector<std::string>& args, const std::string& drives = "builtin");
  // The same started and left running: the test follows it (lastCommands,
  // applicationLog), signals it (pid) and waits for it.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args, const std::string& drives = "builtin");
  // The same with no standard input at all (descriptor 0 closed).
  ChildResult runWithStdinClosed(const std::vector<std::string>& args, const std::string& drives = "builtin");
  // The same with folder read-only or full for the program (and for nothing
  // else): a small file system mounted over it in a mount namespace of the
  // run's own, filled up to its last byte when full. Without the right to
  // make one (not root) a read-only folder is one without write permission;
  // a full one cannot be had and the run answers kNoFolderLimit.
  enum FolderLimit { kReadOnlyFolder, kFullFolder };
  static constexpr int kNoFolderLimit = 125;
  ChildResult runWithFolder(const std::vector<std::string>& args, const std::string& folder, FolderLimit limit,
                            const std::string& drives = "builtin");
  // The names the last runWithFolder left in its folder.
  const std::vector<std::string>& leftInFolder() const { return m_left; }
  // From now on every run of the built program (run, runWithInput,
  // runWithStdinClosed, runWithFolder) lets its sleeps pass at once, as
  // runWithoutSleeps does: for a test whose runs pause (a drive's power
  // change settling, a busy drive's retries) while the simulated drives do
  // nothing that takes time.
  void passSleeps() { m_passSleeps = true; }
  // Every command the drives received in the last run of the built program
  // (run, runWithInput, runWithStdinClosed, start), oldest first; of a run
  // under way, those that had ended when it is called.
  std::vector<DriveCommand> lastCommands() const;

  // The same run in a forked child of the test program, where every sleep
  // returns at once and lets its length pass on the drives' clock
  // (testutil/sim_time.h; for commands that wait on the power board, count
  // down or follow a self-test), with standard input reading stdinText (the operator's answers).
  // before, when given, runs in the child on the simulated drives ahead of
  // the program: it leaves a drive in a state that no description gives
  // (a self-test already running, for one).
  ChildResult runWithoutWaits(const std::vector<std::string>& args, const std::string& drives,
                              const std::string& stdinText = "", const std::function<void()>& before = {});

  const std::string& dataPath() const { return m_data.path(); }
  const std::string& currentPath() const { return m_current.path(); }
  // The application log file the runs kept in the data folder ("QORDEX-*.log");
  // empty when none was kept.
  std::string applicationLog() const;

 private:
  std::string drivesSetting(const std::string& drives);
  // The simulated drives and the data folder of a run; with passSleeps, the
  // preload under which its sleeps return at once.
  EnvList environment(const std::string& drives, bool passSleeps);

  TempDir m_data;
  TempDir m_work;
  TempDir m_current;
  unsigned m_files = 0;
  bool m_passSleeps = false;
  std::string m_journal;
  std::vector<std::string> m_left;
};

// The start of text, as long as expected (to compare a run's first lines).
// A command line as the operator typed it ("qordex identify 0 -j"), for
// failure messages.
inline std::string typedLine(const std::vector<std::string>& args) {
  std::string text = "qordex";
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

inline std::string head(const std::string& text, const std::string& expected) {
  return text.substr(0, expected.size());
}

// How often what stands in text (occurrences that do not overlap counted
// from each start).
inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The Output Result word of a failure analysis in a run's log text; 0 when
// the text holds none.
uint64_t outputResultIn(const std::string& log);

// Parses text into document; the parse error and its offset when it is no
// JSON, else empty.
std::string jsonParseError(const std::string& text, rapidjson::Document& document);

}  // namespace qortest
