// What a user changed on the simulated drives, kept between runs of the
// program as a real drive keeps it: a self-test under way (its test, start
// and length on the drives' clock) and the results the drive has logged, the
// settings SET FEATURES (SATA) or MODE SELECT (SAS) changed, and the last
// format or sanitize that erased a SAS drive's medium, and what the medium
// holds once it changed (written and erased ranges, uncorrectable blocks;
// sim_kept_media.h). One file holds the drives of every description, by
// identity (kind, model and serial):
//
//   {"version": 1, "drives": {"sas RQ45PKT1200 66SAS00004": {
//      "self_test": {"test": 1, "start_ms": 1767225600000, "duration_ms": 30000},
//      "self_test_log": ["<hex>", ...], "mode_current": ["<hex>", ...],
//      "mode_saved": ["<hex>", ...], "erasure": {"block_size": 512, "pattern": 0}}}}
//
// A SATA drive's record has "self_test" (test: the subcommand),
// "execution_status", "self_test_log" (the pages of logs 06h and 07h) and
// "settings" (by name, SET FEATURES). The file is read strictly: a file that
// is not as this class writes it (a key unknown, a value of another type or
// out of range) changes no drive; a drive's record that does not fit the
// drive as described (bytes of another length than the drive's, a mode page
// it would refuse, a test it does not run in the background) is dropped and
// that drive starts as described. Either way the caller is told why.
//
// Runs of the program at the same time share the file: each saves only the
// records of the drives whose state it changed, merged under a lock with
// what is in the file then, so that no run drops another's changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace QordexSim {

class SimDrive;
class SimDriveSet;

struct SimKeptRecord;

class SimKeptState {
 public:
  // The file's name in the program's data folder.
  static constexpr const char* kFileName = "simulated_drives_state.json";

  explicit SimKeptState(std::string path) : path_(std::move(path)) {}

  // Gives the drives of the set what the file keeps for them. Empty when
  // the file was taken or there is none; else why it was ignored.
  std::string restore(SimDriveSet& drives);
  // The same from text in place of the file's (fuzzing).
  std::string restoreFrom(std::optional<std::string_view> text, SimDriveSet& drives);
  // After a command to drive: saves the drive's record when its state
  // changed (a temporary file renamed over the file). Empty, or why the
  // state could not be saved, naming the file (said once a run: the next
  // saves are tried silently).
  std::string commandDone(SimDrive& drive);

 private:
  std::string read(SimDriveSet& drives);
  std::string take(std::string_view text, SimDriveSet& drives);
  std::string save(const std::string& identity, const std::string& record);
  std::string write(const std::map<std::string, std::string>& records);
  std::string firstFailure(std::string why);

  std::string path_;
  std::mutex mutex_;
  // Each drive's record as this run last read or saved it, by identity.
  std::map<std::string, std::string> records_;
  // Each drive's medium change count before the file was applied.
  std::map<std::string, uint64_t> mediaBaseline_;
  // Each drive's state when its record was last made, by identity.
  std::map<std::string, std::shared_ptr<const SimKeptRecord>> captured_;
  bool writeFailed_ = false;
  bool dataWarned_ = false;
};

}  // namespace QordexSim
