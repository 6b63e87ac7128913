// Pieces of the IO statistics reports that the IO test commands and the
// suites' tests share: the counter lines, the block of failed (or
// mismatching) LBAs, and what a run learnt of the drive beyond its blocks
// (where the drive ended it, its transient failures, what it could not
// search or list), as text and as result items.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_item.h"
#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_drive_answer.h"
#include "cmdlib/cmdlib_lbaop.h"

namespace QordexHandlers {

// "<name padded to 50>: <value>" and a line end.
inline std::string handlers_counter_line(const std::string& name, uint64_t value) {
  return common_format("%-50s: %llu\n", name.c_str(), static_cast<unsigned long long>(value));
}

// "\n", a rule of 67 dashes, heading (which carries its own line end), the rule, every
// LBA of [begin, end) as "0x%010llx " with a line break after each fourth
// and after a partial last line, then "Total: <total>" and an empty line.
template <class It>
std::string handlers_lba_list_block(const std::string& heading, It begin, It end, uint64_t total) {
  static const std::string kRule(67, '-');
  std::string text = "\n" + kRule + "\n" + heading + kRule + "\n";
  unsigned onLine = 0;
  for (It lba = begin; lba != end; ++lba) {
    text += common_format("0x%010llx ", static_cast<unsigned long long>(*lba));
    if (++onLine == 4) {
      text += "\n";
      onLine = 0;
    }
  }
  if (onLine != 0) text += "\n";
  return text + common_format("Total: %llu\n\n", static_cast<unsigned long long>(total));
}

// Why the drive ended a run ("the drive stopped answering", "a sanitize is
// under way on the drive", "READ(16) (88h): the drive stayed busy for 10.2 s
// through every retry, answering BUSY (08h) without sense data"...); empty
// for a run it did not end.
std::string handlers_run_end_text(const QordexCmdlib::_QorDriveOutcome& outcome);

// Lines prefixed "<id>: ": where and why the drive ended the <op> operation;
// its transient failures with one line each (LBA, what failed, how it
// settled); the BUSY answers waited out. Empty when there is none of them.
std::string handlers_drive_outcome_text(const std::string& id, const std::string& op,
                                        const QordexCmdlib::_QorDriveOutcome& outcome);
// The same as items of container: "Drive" ("Stopped answering", "Stayed
// busy", "Refused", "Failed again and again") with "Stopped at LBA" and the
// "Reason" of a refusal; "Transient failures" with the "Transients" one by
// one; "Busy retries". None when there is nothing to say.
qor_status_t handlers_add_drive_outcome_items(CliContainerItem& container,
                                              const QordexCmdlib::_QorDriveOutcome& outcome);

// The IO test engine's run outcome: the drive's lines above, then the
// failed transfers it did not search and the lists it cut.
std::string handlers_lbaop_outcome_text(const std::string& id, const std::string& op,
                                        const QordexCmdlib::QorDexCmdLbaOp::RunOutcome& outcome);
qor_status_t handlers_add_lbaop_outcome_items(CliContainerItem& container,
                                              const QordexCmdlib::QorDexCmdLbaOp::RunOutcome& outcome);

}  // namespace QordexHandlers
