// The progress record of the error duplication command, kept by the
// library's notifier thread: the stage names and the four stage entries, and
// the progress lines on the console.
#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_errdup.h"
#include "common/diagnostics/qordex_errdup.h"

using QordexCmdlib::QorDexErrDupTest;

namespace QordexHandlers {
namespace {

// The entries of the stages that follow an ended one.
void endAfterDuplication(CliErrDupStages& s, const char* duplication) {
  // Overwrites all three entries after collection, whatever they held before; only the duplication
  // entry takes the caller's word.
  s.duplicationStatus = duplication;
  s.recoveryStatus = "Skipped";
  s.recoveryVerifyStatus = "Skipped";
}

void markError(CliErrDupStages& s) {
  // The stage recorded here is the one the error struck, because the callback does not store the
  // error stage itself. An error while rewriting leaves collection and duplication at "Done", sets
  // recovery to "Error" and skips its verification.
  switch (s.stage.load()) {
    case QorDexErrDupTest::QOR_ERRDUP_COLLECTING:
      s.collectionStatus = "Error";
      s.duplicationStatus = s.recoveryStatus = s.recoveryVerifyStatus = "Skipped";
      break;
    case QorDexErrDupTest::QOR_ERRDUP_VERIFYING:
    case QorDexErrDupTest::QOR_ERRDUP_VERIFY_STOPPED:
    case QorDexErrDupTest::QOR_ERRDUP_LIMIT_REACHED:
    case QorDexErrDupTest::QOR_ERRDUP_TIMED_OUT:
      endAfterDuplication(s, "Error");
      break;
    case QorDexErrDupTest::QOR_ERRDUP_REWRITING:
      s.recoveryStatus = "Error";
      s.recoveryVerifyStatus = "Skipped";
      break;
    // Recovery verification is the last stage, so no later entry is left to skip.
    case 6:
      s.recoveryVerifyStatus = "Error";
      break;
    default:
      break;
  }
}

// The line that closes the recorded stage when another one begins.
void closeStage(CliErrDupStages& s, uint8_t stage, uint64_t value) {
  // Points into stageName, so the name must stay unchanged until the line is printed. The callback
  // calls this function before enterStage, which replaces or clears the name.
  const char* name = s.stageName.c_str();
  const unsigned long long v = value;
  // Chosen by the new stage, since that tells why the recorded one ended. It also decides what
  // value means: an LBA for the two stops on a first error, a count of failed LBAs for the limit.
  switch (stage) {
    case QorDexErrDupTest::QOR_ERRDUP_VERIFY_STOPPED:
      endAfterDuplication(s, "Terminated");
      // The "\r%40s\r" goes back to the start of the line, blanks 40 columns and goes back again,
      // so that no tail of a longer progress line remains behind the new text.
      if (s.printProgress) applog_progress_out("\r%40s\r%s terminated on first error (LBA: 0x%llx)\n", " ", name, v);
      break;
    case QorDexErrDupTest::QOR_ERRDUP_LIMIT_REACHED:
      endAfterDuplication(s, "Terminated");
      // Set here, as enterStage leaves percent alone for this stage.
      s.percent = 100;
      if (s.printProgress)
        applog_progress_out(
            "\r%40s\rSkipping '%s' as verification error LBA count exceeds Recovery threshold (%llu >= %llu)\n", " ",
            name, v, static_cast<unsigned long long>(s.recoveryThreshold));
      break;
    case QorDexErrDupTest::QOR_ERRDUP_TIMED_OUT:
      endAfterDuplication(s, "Terminated");
      if (s.printProgress) applog_progress_out("\r%40s\r%s terminated due to Timeout\n", " ", name);
      break;
    case QorDexErrDupTest::QOR_ERRDUP_REWRITE_STOPPED:
      endAfterDuplication(s, "Terminated");
      if (s.printProgress)
        applog_progress_out("\r%40s\r%s terminated on first recovery error (LBA: 0x%llx)\n", " ", name, v);
      break;
    default:
      if (s.printProgress) applog_progress_out("\r%40s\r%s completed\n", " ", name);
      break;
  }
}

void enterStage(CliErrDupStages& s, uint8_t stage) {
  // Percent moves in quarters as stages begin, 0, 25, 50 and 75, and does not follow the LBAs
  // within a stage. Each working stage after the first also marks its predecessor "Done", since no
  // separate report does that.
  switch (stage) {
    case QorDexErrDupTest::QOR_ERRDUP_COLLECTING:
      s.collectionStatus = "Ongoing";
      s.percent = 0;
      s.stageName = "Error LBA collection";
      break;
    case QorDexErrDupTest::QOR_ERRDUP_VERIFYING:
      s.collectionStatus = "Done";
      s.duplicationStatus = "Ongoing";
      s.percent = 25;
      s.stageName = "LBA verification";
      break;
    case QorDexErrDupTest::QOR_ERRDUP_REWRITING:
      s.duplicationStatus = "Done";
      s.recoveryStatus = "Ongoing";
      s.percent = 50;
      s.stageName = "LBA rewrite";
      break;
    case 6:
      s.recoveryStatus = "Done";
      s.recoveryVerifyStatus = "Ongoing";
      s.percent = 75;
      s.stageName = "LBA recovery verification";
      break;
    case QorDexErrDupTest::QOR_ERRDUP_FINISHED:
      s.percent = 100;
      // The recorded stage is still the previous one here and tells how far the run came.
      // Finishing straight from collection means nothing was verified, so the other three entries
      // are skipped; finishing from rewriting skips only the recovery verification.
      switch (s.stage.load()) {
        case QorDexErrDupTest::QOR_ERRDUP_COLLECTING:
          s.collectionStatus = "Done";
          s.duplicationStatus = s.recoveryStatus = s.recoveryVerifyStatus = "Skipped";
          break;
        case QorDexErrDupTest::QOR_ERRDUP_VERIFYING:
        case QorDexErrDupTest::QOR_ERRDUP_VERIFY_STOPPED:
        case QorDexErrDupTest::QOR_ERRDUP_LIMIT_REACHED:
          endAfterDuplication(s, "Done");
          break;
        case QorDexErrDupTest::QOR_ERRDUP_REWRITING:
          s.recoveryStatus = "Done";
          s.recoveryVerifyStatus = "Skipped";
          break;
        case 6:
          s.recoveryVerifyStatus = "Done";
          break;
        default:
          break;
      }
      // An empty name means no stage is open: the callback then prints no progress line, and the
      // next change of stage has nothing to close.
      s.stageName.clear();
      break;
    case QorDexErrDupTest::QOR_ERRDUP_TIMED_OUT:
      endAfterDuplication(s, "Terminated");
      s.stageName = "Duplication test timed out";
      break;
    case QorDexErrDupTest::QOR_ERRDUP_VERIFY_STOPPED:
    case QorDexErrDupTest::QOR_ERRDUP_LIMIT_REACHED:
    case QorDexErrDupTest::QOR_ERRDUP_REWRITE_STOPPED:
      s.stageName.clear();
      break;
    default:
      break;
  }
}

}  // namespace

void diagtest_errdup_progress_cb(uint8_t stage, uint64_t value, void* user) {
  if (user == nullptr) return;
  CliErrDupStages& s = *static_cast<CliErrDupStages*>(user);
  // Handled before the comparison of stages, so that s.stage keeps the stage that failed for
  // markError.
  if (stage == QorDexErrDupTest::QOR_ERRDUP_FINISHED_ERROR) {
    s.failed = true;
    markError(s);
    if (s.printProgress) applog_progress_out("\r%40s\rError in performing Error Duplication Test.\n", " ");
    return;
  }
  // Repeated reports of one stage only refresh the progress line; the entries change once per
  // stage.
  if (int32_t(stage) != s.stage.load()) {
    if (!s.stageName.empty()) closeStage(s, stage, value);
    enterStage(s, stage);
    // Stored last, because enterStage still needs the previous stage when the run finishes.
    s.stage = stage;
  }
  if (s.stageName.empty() || !s.printProgress) return;
  // Collection shows no remaining count; the later stages print value as the number left.
  if (stage == QorDexErrDupTest::QOR_ERRDUP_COLLECTING)
    applog_progress_out("\r%40s\r%s in progress ", " ", s.stageName.c_str());
  else
    applog_progress_out("\r%40s\r%s remained: %lu", " ", s.stageName.c_str(), static_cast<unsigned long>(value));
}

}  // namespace QordexHandlers
