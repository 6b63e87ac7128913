// What an IO test's run learnt of the drive beyond its blocks, as report
// lines and result items, the same for every test.
#include "common/diagnostics/qordex_io_report.h"

#include "cmdlib/cmdlib_codes.h"

// Turns the outcome record of a run into text for people and into container items for structured
// results. Each form is built in two layers: the drive outcome functions cover what any test can
// meet, and the lbaop functions call them first, then add what the block engine could not search
// or list. Both forms take the reason for an ended run from handlers_run_end_text and the command
// of a transient from kindOf, so their wording agrees. Whatever did not happen is left out, so an
// uneventful run yields an empty string and no items.
#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

using QordexCmdlib::_QorDriveOutcome;
using QordexCmdlib::QorDexCmdLbaOp;

namespace {

// Matches the argument to %llu on platforms where uint64_t is unsigned long.
unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// The command a transient was met in, by its failure code, and how its
// blocks passed when tried one by one: a write test's transients were
// written, its read-back's read.
struct TransferKind {
  unsigned short failureCode;
  const char* command;
  // Used only for a transient whose blocks were tried singly; the others are told as completed
  // when sent again.
  const char* settledAlone;
};
constexpr TransferKind kTransferKinds[] = {
    {QordexCmdlib::kCmdReadFailed, "read", "each of its LBA(s) read fine on its own"},
    {QordexCmdlib::kCmdWriteFailed, "write", "each of its LBA(s) was written fine on its own"},
    {QordexCmdlib::kCmdVerifyFailed, "verify", "each of its LBA(s) verified fine on its own"},
};
// The fallback for a failure code outside the table. Its empty command is the sign for callers to
// leave the command out.
constexpr TransferKind kUntoldKind = {0, "", "each of its LBA(s) passed on its own"};

// The reference is to a constant with static storage, so it stays valid after the call.
const TransferKind& kindOf(const QordexCmdlib::_QorTransient& transient) {
  for (const TransferKind& kind : kTransferKinds)
    if (kind.failureCode == transient.failureCode) return kind;
  return kUntoldKind;
}

}  // namespace

std::string handlers_run_end_text(const _QorDriveOutcome& outcome) {
  // The phrases carry no final period, because they are placed inside a sentence or used alone as
  // the "Reason" item. There is no default case, so a compiler that warns about unhandled
  // enumerators can point here when a new end is added.
  switch (outcome.end) {
    case _QorDriveOutcome::QOR_RUN_GOING:
      return {};
    case _QorDriveOutcome::QOR_RUN_LOST:
      return "the drive stopped answering";
    case _QorDriveOutcome::QOR_RUN_BUSY:
      return DezozuDevlib::qorStayedBusyText(DezozuDevlib::qorCommandText(outcome.endAnswer.command),
                                             outcome.busySpellMs, DezozuDevlib::qorFailureText(outcome.endAnswer));
    case _QorDriveOutcome::QOR_RUN_REFUSED:
      return DezozuDevlib::qorRefusalText(outcome.endAnswer);
    // The bound grows out of the number of commands, so the text gives the count, the bound for it
    // and the two constants behind it; a reader can then see why this run was ended.
    case _QorDriveOutcome::QOR_RUN_TRANSIENTS:
      return common_format(
          "the drive failed %llu commands that completed when sent again, more than the %llu a test of %llu "
          "commands takes (%llu, or one in %llu of its commands)",
          ull(outcome.transientFailures), ull(QordexCmdlib::qorTransientBound(outcome.commands)),
          ull(outcome.commands), ull(QordexCmdlib::kQorMaxTransients), ull(QordexCmdlib::kQorTransientRate));
  }
  return {};
}

std::string handlers_drive_outcome_text(const std::string& id, const std::string& op,
                                        const _QorDriveOutcome& outcome) {
  std::string text;
  // Each part below is added on its own condition, so a run that went to its end can still report
  // transients, busy answers or waiting.
  if (outcome.runEnded())
    text += common_format("%s: %s operation stopped at LBA 0x%010llx: %s.\n", id.c_str(), op.c_str(),
                          ull(outcome.endLba), handlers_run_end_text(outcome).c_str());
  if (outcome.transientFailures != 0) {
    text += common_format(
        "%s: %s operation: %llu transient failure(s): each failed command completed when sent again, or each of "
        "its LBA(s) passed on its own; none is listed as a failing LBA.\n",
        id.c_str(), op.c_str(), ull(outcome.transientFailures));
    for (const QordexCmdlib::_QorTransient& t : outcome.transients) {
      const TransferKind& kind = kindOf(t);
      // The command becomes an insert with its own comma. A read of 8 blocks at 0x1000 gives "LBA
      // 0x0000001000 (8 LBA(s)), a read: ..."; for an unknown kind the colon follows the count
      // directly.
      const std::string command = *kind.command != '\0' ? std::string(", a ") + kind.command : std::string();
      text += common_format("%s:   LBA 0x%010llx (%u LBA(s))%s: %s; %s.\n", id.c_str(), ull(t.lba),
                            unsigned(t.blocks), command.c_str(), DezozuDevlib::qorFailureText(t.failure).c_str(),
                            t.searched ? kind.settledAlone : "completed when sent again");
    }
    // The counter can exceed the number of transients kept: 12 failures with 10 entries end in
    // "... and 2 more". The comparison also keeps the unsigned subtraction from wrapping.
    if (outcome.transientFailures > outcome.transients.size())
      text += common_format("%s:   ... and %llu more.\n", id.c_str(),
                            ull(outcome.transientFailures - outcome.transients.size()));
  }
  if (outcome.busyRetries != 0)
    text += common_format(
        "%s: %s operation: the drive answered busy %llu time(s); each such command was sent again after a pause.\n",
        id.c_str(), op.c_str(), ull(outcome.busyRetries));
  // The wait is kept in milliseconds and shown in seconds with one decimal, 2500 as 2.5 s; the
  // item form keeps the milliseconds.
  if (outcome.readyWaitMs != 0)
    text += common_format("%s: %s operation: the drive was becoming ready; its commands waited %.1f s for it.\n",
                          id.c_str(), op.c_str(), double(outcome.readyWaitMs) / 1000.0);
  return text;
}

qor_status_t handlers_add_drive_outcome_items(CliContainerItem& container, const _QorDriveOutcome& outcome) {
  // Indexed by outcome.end, so the strings must stay in the order of the enumerator values.
  static const char* const kEnds[] = {"", "Stopped answering", "Stayed busy", "Refused", "Failed again and again"};
  // The first failed addition stops all later ones and its status is returned; items added before
  // it stay in the container.
  qor_status_t s = 0;
  if (outcome.runEnded()) {
    s = container.addStr(kEnds[outcome.end], "Drive");
    if (s == 0) s = container.addNum(outcome.endLba, "Stopped at LBA", true);
    // A lost drive gets no reason, since the text for it would only repeat "Stopped answering".
    if (s == 0 && outcome.end != _QorDriveOutcome::QOR_RUN_LOST)
      s = container.addStr(handlers_run_end_text(outcome), "Reason");
  }
  if (s == 0 && outcome.transientFailures != 0) {
    // This is the full count, which may be larger than the number of entries in the list after it.
    s = container.addNum(outcome.transientFailures, "Transient failures", true);
    CliArrayItem list("Transients");
    for (const QordexCmdlib::_QorTransient& t : outcome.transients) {
      // Catches a failure of the count above as well as one from the previous entry, so the list
      // is not continued after an error.
      if (s != 0) break;
      CliObjectItem entry("");
      s = entry.addNum(t.lba, "LBA", true);
      if (s == 0) s = entry.addNum(t.blocks, "LBA count", true);
      // An unknown kind gets no "Command" item rather than an empty one.
      if (s == 0 && *kindOf(t).command != '\0') s = entry.addStr(kindOf(t).command, "Command");
      if (s == 0) s = entry.addStr(DezozuDevlib::qorFailureText(t.failure), "Failure");
      if (s == 0) s = entry.addStr(t.searched ? "Each LBA passed on its own" : "Completed when sent again", "Settled");
      if (s == 0) s = list.addItem(&entry);
    }
    if (s == 0) s = container.addItem(&list);
  }
  if (s == 0 && outcome.busyRetries != 0) s = container.addNum(outcome.busyRetries, "Busy retries", true);
  if (s == 0 && outcome.readyWaitMs != 0) s = container.addNum(outcome.readyWaitMs, "Becoming ready (ms)");
  return s;
}

std::string handlers_lbaop_outcome_text(const std::string& id, const std::string& op,
                                        const QorDexCmdLbaOp::RunOutcome& outcome) {
  // The run outcome is passed on as a drive outcome, which puts the lines about the drive ahead of
  // those about the lists.
  std::string text = handlers_drive_outcome_text(id, op, outcome);
  if (outcome.searchCut)
    text += common_format(
        "%s: Failed LBA search cut: at most %llu LBA(s) are named one by one in a run; later failed transfers are "
        "not searched.\n",
        id.c_str(), ull(QorDexCmdLbaOp::kMaxNamedBlocks));
  // Two figures are needed, because one transfer covers several LBAs: the first counts transfers,
  // the second the blocks they held together.
  if (outcome.unsearchedTransfers != 0)
    text += common_format(
        "%s: %llu failed transfer(s) of %llu LBA(s) in all not searched: which of their LBA(s) fail is not known, "
        "and the LBA failure count leaves them out.\n",
        id.c_str(), ull(outcome.unsearchedTransfers), ull(outcome.unsearchedLbas));
  if (outcome.failedListCut)
    text += common_format("%s: Failed LBA list cut at %llu LBA(s); later failing LBA(s) are counted, not listed.\n",
                          id.c_str(), ull(QorDexCmdLbaOp::kMaxListedLbas));
  if (outcome.mismatchListCut)
    text += common_format("%s: Data mismatch LBA list cut at %llu LBA(s); later ones are not listed.\n", id.c_str(),
                          ull(QorDexCmdLbaOp::kMaxListedLbas));
  return text;
}

qor_status_t handlers_add_lbaop_outcome_items(CliContainerItem& container, const QorDexCmdLbaOp::RunOutcome& outcome) {
  qor_status_t s = handlers_add_drive_outcome_items(container, outcome);
  if (s == 0 && outcome.unsearchedTransfers != 0) {
    s = container.addNum(outcome.unsearchedTransfers, "Transfers failed, not searched", true);
    if (s == 0) s = container.addNum(outcome.unsearchedLbas, "LBA in them", true);
  }
  // A cut search and a cut list share one item here, as either leaves the failed LBA list
  // incomplete; the text form tells them apart.
  if (s == 0 && (outcome.searchCut || outcome.failedListCut)) s = container.addStr("Cut", "Failed LBA list");
  if (s == 0 && outcome.mismatchListCut) s = container.addStr("Cut", "Data mismatch LBA list");
  return s;
}

}  // namespace QordexHandlers
