// Takes one drive's device-operation lock over and over, as several programs
// asking for one drive at once do. Its image is named QORDEX, so the others
// see its lock file as a live holder's. While it holds the lock it creates a
// marker file that only one process may create: finding the marker already
// there means that two processes held the drive at once.
//
//   QORDEX <device id> <marker file> <takes>
//
// Exit status: 0 when every take held the drive alone, 1 when another holder
// was met, 2 when a check, take or release failed otherwise.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cmdlib/cmdlib_oplock.h"
#include "osl/qor_status.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  QordexCmdlib::QorDevOpLock lock(argv[1]);
  const int takes = std::atoi(argv[3]);
  for (int done = 0; done < takes;) {
    std::string holder;
    qor_status_t status = QordexCmdlib::QorDevOpLock::isDevOpLocked(argv[1], holder);
    if (status == 0) status = lock.lock(false);
    if (status != 0) {
      if (qor_status_code(status) != 166) return 2;  // held by another: ask again
      sched_yield();
      continue;
    }
    int marker = open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (marker < 0) return 1;
    close(marker);
    sched_yield();
    unlink(argv[2]);
    if (lock.unlock() != 0) return 2;
    ++done;
  }
  return 0;
}
