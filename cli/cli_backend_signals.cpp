// Termination signals. While the back end runs, SIGINT, SIGABRT and SIGTERM
// are blocked in every thread of the program and read from a signal file
// descriptor by one watcher thread. The watcher may print, take the log
// mutex and reach the current handler like any other thread, which a signal
// handler interrupting an arbitrary thread could not do safely.
// SIGHUP and SIGQUIT end the process, as their default action does; they
// are read too, so that a run over several drives writes what its drives
// had done first, and the process is then ended by the same signal: a
// parent that waits for it still sees it killed by that signal.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_backend.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cli/qordex_handler_helpers.h"
#include "devlib/qorlib_drive_commands.h"
#include "devlib/qorlib_drive_settle.h"
#include "devlib/qorlib_drive_waits.h"
#include "querylib/osl_util_ioctl.h"

#define QOR_STATUS_UNIT "cli_backend"

namespace {

constexpr int kExitAborted = 130;

// The signals read: those that ask the run to abort, and those that end the
// process (read only while that is their action: one that whoever started
// the program ignores, as nohup does a hang-up, stays ignored). Each but
// SIGABRT has a run over several drives tell its drives before the end.
struct WatchedSignal {
  int number;
  const char* name;
  bool aborts;
  bool tellsDrives;
};
constexpr WatchedSignal kWatchedSignals[] = {
    {SIGINT, "SIGINT", true, true},   {SIGABRT, "SIGABRT", true, false}, {SIGTERM, "SIGTERM", true, true},
    {SIGHUP, "SIGHUP", false, true},  {SIGQUIT, "SIGQUIT", false, true},
};

const WatchedSignal* watchedSignal(int number) {
  for (const WatchedSignal& signal : kWatchedSignals)
    if (signal.number == number) return &signal;
  return nullptr;
}

bool takesDefaultAction(int number) {
  struct sigaction action {};
  return ::sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_DFL;
}

struct SignalWatcher {
  bool running = false;
  pthread_t thread{};
  int signalFd = -1;
  int stopPipe[2] = {-1, -1};
  sigset_t watched{};
  sigset_t previousMask{};
};
SignalWatcher g_watcher;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void* watchSignals(void*) {
  pollfd fds[2] = {{g_watcher.signalFd, POLLIN, 0}, {g_watcher.stopPipe[0], POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    signalfd_siginfo info;
    if ((fds[0].revents & POLLIN) == 0 || ::read(g_watcher.signalFd, &info, sizeof info) != sizeof info) continue;
    // An exception leaving the watcher would end the process with the run
    // in the middle of a command; the request is dropped instead.
    try {
      backend_on_signal(int(info.ssi_signo));
    } catch (...) {
      applog_print_err("Abort request could not be handled.\n");
    }
  }
  return nullptr;
}

// A wait for a drive becoming ready, or a pause for a busy one, holds no
// command at the drive, yet the drive was sent its command, again and
// again: each wait under way is named with what it sent. Then each drive
// that holds a command of the run is named with it (that command goes on at
// the drive); when no drive holds one, that is said instead: a drive that
// only waits holds none.
void reportWaits(const std::vector<DezozuDevlib::_QorReadyWait>& waits, const osl_util_sent_commands& sent) {
  const unsigned bound = unsigned(DezozuDevlib::kDriveReadyWaitMs / 1000);
  for (const DezozuDevlib::_QorReadyWait& wait : waits) {
    const std::string command = wait.command.empty() ? std::string("The command") : wait.command;
    // The run's waits for the drive since a wait for it last ended in a
    // completion, the command's among them where earlier commands waited
    // too. A command whose wait outlasted such a completion (another
    // command's) has waits of its own past the drive's: both are said, each
    // with its bound.
    // The two are read a moment apart: what differs by less than their
    // tenths is one figure.
    constexpr uint32_t kApartMs = 50;
    std::string waited;
    if (wait.waitedMs <= wait.driveWaitedMs + kApartMs) {
      const uint32_t whole = std::max(wait.driveWaitedMs, wait.waitedMs);
      waited = common_format("%.1f s of at most %u s", double(whole) / 1000.0, bound);
      if (whole - wait.waitedMs >= kApartMs)
        waited += common_format(" (%s %.1f s of them)", command.c_str(), double(wait.waitedMs) / 1000.0);
    } else {
      waited = common_format("%s %.1f s of at most %u s, the drive %.1f s of at most %u s since a wait for it last "
                             "ended in a completion",
                             command.c_str(), double(wait.waitedMs) / 1000.0, bound,
                             double(wait.driveWaitedMs) / 1000.0, bound);
    }
    // Each kind of answer with its count: busy, becoming ready, and any other
    // (a UNIT ATTENTION, an abort); one kind alone answered each send.
    const unsigned other = wait.sends - std::min(wait.sends, wait.busyAnswers + wait.readyAnswers);
    const std::pair<const char*, unsigned> kinds[] = {
        {"busy", wait.busyAnswers}, {"becoming ready", wait.readyAnswers}, {"otherwise", other}};
    std::string answered;
    for (const auto& [kind, times] : kinds) {
      if (times == 0) continue;
      if (times == wait.sends) {
        answered = common_format("each answered %s", kind);
        break;
      }
      answered += common_format("%s%s %u time(s)", answered.empty() ? "answered " : ", ", kind, times);
    }
    applog_print_err_log("%s: the run was waiting for %s: %s; %s was sent %u time(s), %s.\n", wait.device.c_str(),
                         wait.busy ? "the busy drive" : "the drive to become ready", waited.c_str(), command.c_str(),
                         wait.sends, answered.c_str());
  }
  const std::vector<std::string> holding = DezozuDevlib::qorDrivesWithCommandsOut();
  for (const std::string& drive : holding)
    applog_print_err("%s: Command already initiated on device will not be aborted.\n", drive.c_str());
  if (holding.empty() && sent.out != 0)
    applog_print_err("Command already initiated on device will not be aborted.\n");
  else if (holding.empty())
    applog_print_err("No command was running: every command sent to the device had ended.\n");
}

// Ends the process at once, leaving the handler and the application log file
// as they are. CLI.log gets the run's result first, before anything that
// may wait for the main thread (the prints take the log mutex), so that
// every command line recorded there has its outcome. commandRuns: a handler
// exists, so a command may be with the drive.
[[noreturn]] void endAborted(bool commandRuns, const WatchedSignal& signal) {
  backend_write_abort_record();
  if (signal.tellsDrives) backend_tell_stopped_run(signal.name, true);
  applog_print_err("\n");
  common_print_status(QOR_LIB_STATUS(130));
  const std::vector<DezozuDevlib::_QorReadyWait> waits = DezozuDevlib::qorReadyWaitsUnderWay();
  // Before a handler exists (while drives are found and opened, too), the
  // drive has no operation of the run, and what was sent tells the line;
  // during a question or a countdown it has nothing of the operation;
  // otherwise a command it already has goes on. In a wait, what was sent
  // to each drive tells its own line.
  const osl_util_sent_commands sent = osl_util_commands_sent();
  if (!waits.empty())
    reportWaits(waits, sent);
  else if (!commandRuns && sent.out != 0)
    applog_print_err("Command already initiated on device will not be aborted.\n");
  else if (!commandRuns && sent.started != 0)
    applog_print_err("No command was running: every command sent to the device had ended.\n");
  else if (!commandRuns)
    applog_print_err("No command was running: nothing was sent to the device.\n");
  else if (handlers_awaiting_start())
    applog_print_err("The operation was not started: nothing was sent to the device.\n");
  else
    applog_print_err("Command already initiated on device will not be aborted.\n");
  std::_Exit(kExitAborted);
}

// Ends the process by the signal's default action, as had it never been
// read, once a run over several drives has told its drives.
[[noreturn]] void endBySignal(const WatchedSignal& signal) {
  backend_tell_stopped_run(signal.name, false);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal.number);
  // Pending for this thread, which blocks it, then let through: the default
  // action ends the process here.
  ::raise(signal.number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  std::_Exit(128 + signal.number);
}

}  // namespace

void backend_install_signal_handlers() {
  if (g_watcher.running) return;
  sigset_t& set = g_watcher.watched;
  sigemptyset(&set);
  for (const WatchedSignal& signal : kWatchedSignals)
    if (signal.aborts || takesDefaultAction(signal.number)) sigaddset(&set, signal.number);
  if (pthread_sigmask(SIG_BLOCK, &set, &g_watcher.previousMask) != 0) return;
  g_watcher.signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
  bool ready = g_watcher.signalFd >= 0 && ::pipe2(g_watcher.stopPipe, O_CLOEXEC) == 0 &&
               pthread_create(&g_watcher.thread, nullptr, watchSignals, nullptr) == 0;
  if (!ready) {
    // Without a watcher the signals keep their default action.
    closeFd(g_watcher.signalFd);
    closeFd(g_watcher.stopPipe[0]);
    closeFd(g_watcher.stopPipe[1]);
    pthread_sigmask(SIG_SETMASK, &g_watcher.previousMask, nullptr);
    return;
  }
  g_watcher.running = true;
}

void backend_reset_signal_handlers() {
  if (!g_watcher.running) return;
  char stop = 0;
  while (::write(g_watcher.stopPipe[1], &stop, 1) < 0 && errno == EINTR) {
  }
  pthread_join(g_watcher.thread, nullptr);
  closeFd(g_watcher.signalFd);
  closeFd(g_watcher.stopPipe[0]);
  closeFd(g_watcher.stopPipe[1]);
  for (const WatchedSignal& signal : kWatchedSignals)
    if (signal.aborts) std::signal(signal.number, SIG_DFL);
  pthread_sigmask(SIG_SETMASK, &g_watcher.previousMask, nullptr);
  g_watcher.running = false;
}

void backend_on_signal(int number) {
  const WatchedSignal* signal = watchedSignal(number);
  if (signal == nullptr) return;
  if (!signal->aborts) endBySignal(*signal);
  int answer = CLI_ABORT_NOT_NOW;
  switch (backend_abort_current_handler(answer)) {
    case CLI_SIGNAL_NO_CELL:
      endAborted(false, *signal);
    case CLI_SIGNAL_NO_HANDLER:
      return;  // the run cannot be aborted at this point
    case CLI_SIGNAL_ANSWERED:
      break;
  }
  if (answer == CLI_ABORT_DONE) endAborted(true, *signal);
  if (answer == CLI_ABORT_WINDING_DOWN) {
    applog_print_err("\n");
    common_print_status(QOR_LIB_STATUS(131));
  }
  // Any other answer: the operation goes on and the request is dropped.
}
