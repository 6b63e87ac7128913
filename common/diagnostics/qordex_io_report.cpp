// What an IO test's run learnt of the drive beyond its blocks, as report
// lines and result items, the same for every test.
#include "common/diagnostics/qordex_io_report.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

using QordexCmdlib::_QorDriveOutcome;
using QordexCmdlib::QorDexCmdLbaOp;

namespace {

unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

std::string handlers_drive_outcome_text(const std::string& id, const std::string& op,
                                        const _QorDriveOutcome& outcome) {
  std::string text;
  if (outcome.runEnded())
    text += common_format("%s: %s operation stopped at LBA 0x%010llx: the drive %s.\n", id.c_str(), op.c_str(),
                          ull(outcome.lostLba), outcome.driveLost ? "stopped answering" : "stayed busy");
  if (outcome.transientFailures != 0)
    text += common_format(
        "%s: %s operation: %llu transient failure(s): each failed command completed when sent again, or its LBA(s) "
        "read fine one by one; none is listed as a failing LBA.\n",
        id.c_str(), op.c_str(), ull(outcome.transientFailures));
  return text;
}

qor_status_t handlers_add_drive_outcome_items(CliContainerItem& container, const _QorDriveOutcome& outcome) {
  qor_status_t s = 0;
  if (outcome.runEnded()) {
    s = container.addStr(outcome.driveLost ? "Stopped answering" : "Stayed busy", "Drive");
    if (s == 0) s = container.addNum(outcome.lostLba, "Stopped at LBA", true);
  }
  if (s == 0 && outcome.transientFailures != 0) s = container.addNum(outcome.transientFailures, "Transient failures", true);
  return s;
}

std::string handlers_lbaop_outcome_text(const std::string& id, const std::string& op,
                                        const QorDexCmdLbaOp::RunOutcome& outcome) {
  std::string text = handlers_drive_outcome_text(id, op, outcome);
  if (outcome.searchCut)
    text += common_format(
        "%s: Failed LBA search cut: at most %llu LBA(s) are named one by one in a run; later failed transfers are "
        "not searched.\n",
        id.c_str(), ull(QorDexCmdLbaOp::kMaxNamedBlocks));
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
  if (s == 0 && (outcome.searchCut || outcome.failedListCut)) s = container.addStr("Cut", "Failed LBA list");
  if (s == 0 && outcome.mismatchListCut) s = container.addStr("Cut", "Data mismatch LBA list");
  return s;
}

}  // namespace QordexHandlers
