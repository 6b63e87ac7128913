// The run's record of internal-log snapshots.
#include "devlib/qorlib_intlog_snapshots.h"

#include <map>
#include <mutex>
#include <string>

namespace DezozuDevlib {

namespace {

// One entry a drive of the run: bounded by the drives the host lists.
std::mutex g_snapshotsMutex;
std::map<std::string, unsigned>& snapshots() {
  static std::map<std::string, unsigned> taken;
  return taken;
}

}  // namespace

void qorlib_intlog_snapshots_new_run() {
  std::lock_guard<std::mutex> lock(g_snapshotsMutex);
  snapshots().clear();
}

unsigned qorNoteInternalLogSnapshot(const char* device) {
  if (device == nullptr || *device == '\0') return 0;
  std::lock_guard<std::mutex> lock(g_snapshotsMutex);
  unsigned& count = snapshots()[device];
  if (count < ~0u) ++count;
  return count;
}

}  // namespace DezozuDevlib
