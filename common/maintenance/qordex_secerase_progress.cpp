// The sanitize progress line. The library's notifier thread calls the
// callback while the main thread waits for the sanitize; the callback uses
// only the status query, which the main thread leaves alone until the
// sanitize has returned.
#include <atomic>

#include "cli/qordex_applog.h"
#include "common/maintenance/qordex_secerase.h"

namespace QordexHandlers {

using DezozuDevlib::QOR_SANITIZE_STATE_IN_PROGRESS;
using QordexCmdlib::QorDexSanitizeStat;
using QordexCmdlib::QorDexSecErase;

namespace {

constexpr char kSpinner[] = {'\\', '|', '/', '-'};

// The last progress the drive reported and the spinner position, kept
// across calls; only the notifier thread writes them.
std::atomic<uint8_t> g_lastProgress{0};
std::atomic<unsigned> g_spinner{0};

}  // namespace

void secerase_progress_cb(QorDexSecErase::_QorSecEraseStage stage, void* user) {
  auto* query = static_cast<QorDexSanitizeStat*>(user);
  if (query == nullptr) return;
  if (query->execute() == 0 && query->GetDevState() == QOR_SANITIZE_STATE_IN_PROGRESS)
    g_lastProgress = uint8_t(query->GetProgress());
  bool verbose = query->getVerbose();
  bool interactive = query->getInteractive();
  switch (stage) {
    case QorDexSecErase::SE_STAGE_STARTED:
      g_spinner = 0;
      if (interactive) applog_print_out("\n");
      break;
    case QorDexSecErase::SE_STAGE_TICK: {
      unsigned position = (g_spinner + 1) % 4;
      g_spinner = position;
      if (interactive && !verbose)
        applog_progress_out("\r%-80s\rSanitize progress: %u%% %c", " ", unsigned(g_lastProgress), kSpinner[position]);
      break;
    }
    case QorDexSecErase::SE_STAGE_COMPLETED:
      if (interactive) applog_progress_out("\r%-80s\rDone!\n", " ");
      break;
    case QorDexSecErase::SE_STAGE_FAILED:
      if (interactive) applog_progress_err("\r%-80s\rError!\n", " ");
      break;
  }
}

}  // namespace QordexHandlers
