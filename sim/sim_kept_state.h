// What a user changed on the simulated drives, kept between runs of the
// program as a real drive that stays powered keeps it: a self-test under way
// (its test, start and length on the drives' clock) and the results the
// drive has logged, its settings (sim_kept_settings.h: SET FEATURES, the
// power mode, the accessible capacity, ...), a SAS drive's mode pages, the
// last format or sanitize that erased a SAS drive's medium and the one
// still under way, a SATA drive's sanitize, the reads it failed and the
// blocks they left pending, and what the medium holds once it changed
// (written and erased ranges, uncorrectable blocks; sim_kept_media.h). A
// format or sanitize started by one run is still in progress for the next,
// which the drive answers as it does while one runs, and every run's polls
// move it on. One file holds the drives of every description, by identity
// (kind, model and serial):
//
//   {"version": 1, "drives": {"sas RQ45PKT1200 66SAS00004": {
//      "self_test": {"test": 1, "start_ms": 1767225600000, "duration_ms": 30000},
//      "self_test_log": ["<hex>", ...], "mode_current": ["<hex>", ...],
//      "mode_saved": ["<hex>", ...], "erasure": {"block_size": 512, "pattern": 0},
//      "operation": {"asc": 4, "ascq": 4, "progress": 16384, "start_ms": 1767225600000},
//      "settings": {"block_count": 1000000, ...}}}}
//
// A SATA drive's record has "self_test" (test: the subcommand),
// "execution_status", "self_test_log" (the pages of logs 06h and 07h),
// "settings" and, once sanitized, "sanitize" ({"subcommand",
// "queries_left", "start_ms", "completed", "failed"}). The file is read
// strictly: a file that is not as this class writes it (a key unknown, a
// value of another type or out of range, more ranges of uncorrectable
// blocks than a medium holds, a self-test longer than any drive runs)
// changes no drive; what the program never writes but a drive would bound
// is bounded (a start past the drives' clock is now, more fills than a
// medium holds are coarsened as it coarsens them, more failed reads or
// pending blocks than a drive keeps are cut to those it keeps), and written
// back so; a drive's record that does not fit the drive as described
// (bytes of another length than the drive's, a mode page it would refuse,
// a test it does not run in the background, a capacity or a block past its
// own) is dropped and that drive starts as described. Either way the
// caller is told why. A file that is refused (no regular file, larger than
// any state, nested too deep, not JSON, not as this class writes it) is set
// aside: renamed beside itself to "<file>.unreadable-<time>", never over an
// earlier one, so that neither this run nor the next fails on it and
// nothing of it is lost.
//
// Runs of the program at the same time share the file: each saves only the
// changes it made to the drives' records, made under a lock on each record
// as the file holds it then, field by field and the medium range by range
// (sim_kept_merge.h), so that no run drops another's changes, to the same
// drive or to others. A file is never written larger than the reader takes
// (16 MiB): the run says so once and saves nothing more. A run
// waits a few seconds at most for the lock (kLockPoll in the source); a lock
// held longer is held by a process that is stuck or does something else,
// and the run goes on without saving. A save writes a temporary file beside
// the state ("<file>.qordex-tmp-" and six letters or digits) and renames it
// over the state; the first save of a run removes the temporary files that
// runs killed before their rename left: names of that form only, regular
// files of the run's own user, older than a minute. Every other file in the
// folder (a user's "<file>.backup", another user's file) stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "sim/sim_identity.h"
#include "sim/sim_kept_merge.h"

namespace QordexSim {

class SimDrive;
class SimDriveSet;

struct SimKeptRecord;

class SimKeptState {
 public:
  // The file's name in the program's data folder.
  static constexpr const char* kFileName = "simulated_drives_state.json";

  explicit SimKeptState(std::string path) : path_(std::move(path)) {}

  // What a restore has to say: told, for the user at once (standard error)
  // and the log, that the file was set aside or could not be; logged, for
  // the log, why records were ignored. Both empty when the file was taken
  // or there is none.
  struct Restored {
    std::string told;
    std::string logged;
  };
  // Gives the drives of the set what the file keeps for them.
  Restored restore(SimDriveSet& drives);
  // The same from text in place of the file's (fuzzing): a text refused
  // is only logged.
  Restored restoreFrom(std::optional<std::string_view> text, SimDriveSet& drives);
  // After a command to drive: saves the drive's record when its state
  // changed (a temporary file renamed over the file). A change of what
  // reads and writes change alone (its medium, its failed reads) waits
  // while the last save is less than the save interval ago: a write test
  // sends thousands of writes a second, a read test over bad blocks fails
  // hundreds, and each save reads and writes the whole file. Such a change
  // is saved by a command after the interval or by flush(). Empty, or why
  // the state could not be saved, naming the file (said once a run: the
  // next saves are tried silently, none once the lock was not had in time),
  // or that a file found refused at the save was set aside first.
  std::string commandDone(SimDrive& drive);
  // Saves what is still waiting (the end of a run); the same answer.
  std::string flush();
  static constexpr std::chrono::milliseconds kSaveInterval{300};
  // Test seam: the interval.
  void setSaveInterval(std::chrono::milliseconds interval) { saveInterval_ = interval; }

 private:
  using Clock = std::chrono::steady_clock;
  // The drive's record as text, its medium read again only when it changed.
  std::string recordOf(SimDrive& drive, const std::string& identity, std::string* warning);
  // That blocks of data written to the drive are not kept; said once a run.
  std::string dataNotKept(const std::string& identity, uint64_t blocks);
  // A drive's record to be saved, and its medium where the record keeps none.
  struct Change {
    std::string record;
    SimKeptMediumFrame frame;
  };
  // Saves the records of the drives given (and those waiting) that differ
  // from what this run last saved.
  std::string saveDrives(std::map<std::string, SimDrive*> drives);
  std::string lockPath() const { return path_ + ".lock"; }
  Restored read(SimDriveSet& drives);
  // Sets the refused file aside (the lock held); says so, naming both files.
  std::string refuse(const std::string& why);
  // Gives the drives their records; empty, or which did not fit.
  std::string take(const std::map<std::string, SimKeptRecord>& records, SimDriveSet& drives);
  std::string save(const std::map<std::string, Change>& changed);
  std::string write(const std::map<std::string, std::string>& records);
  std::string firstFailure(std::string why);

  std::string path_;
  std::mutex mutex_;
  // Each drive's record as this run last saved it, or as it was once the
  // file was applied: what this run's changes are seen against.
  std::map<std::string, std::string> records_;
  // Drives whose record in the file did not fit them: their first save
  // replaces it whole.
  std::set<std::string> replaced_;
  // Each drive's medium as described, before the file was applied.
  std::map<std::string, SimKeptMedia> described_;
  // Each drive's medium change count before the file was applied.
  std::map<std::string, uint64_t> mediaBaseline_;
  // Each drive's state but its medium after its last command, by identity.
  std::map<std::string, std::shared_ptr<const SimKeptRecord>> captured_;
  // Each drive's medium as last read for its record, and the medium's
  // change count then.
  std::map<std::string, std::pair<uint64_t, std::shared_ptr<const SimKeptMedia>>> media_;
  // Drives whose medium changed since their record was last saved.
  std::map<std::string, SimDrive*> waiting_;
  std::optional<Clock::time_point> lastSave_;
  std::chrono::milliseconds saveInterval_ = kSaveInterval;
  bool writeFailed_ = false;
  // The lock could not be had in time, or a refused file stays where the
  // state would be written: nothing more is saved in this run.
  bool savingStopped_ = false;
  bool dataWarned_ = false;
  // The temporary files killed runs left were looked for (once a run).
  bool temporariesSwept_ = false;
};

}  // namespace QordexSim
