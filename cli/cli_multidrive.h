// Multi-drive runs: for keys that run one handler per drive, the back end
// creates a runner in place of the command's handler. The runner expands the
// device id into a drive list, creates each drive's handler through the
// registry, runs them one after another or one thread each (the parallel
// run makes each drive's handler in the drive's thread too: making one opens
// its drive, which may wait for the drive to become ready), prints them,
// merges their result trees into one result file and combines their
// statuses: the run fails with the first failing drive's status.
// The sequential run takes a given list of drives one after another; over
// "all" it runs each drive's handler in a thread of its own, holds back what
// each prints and the drive events each meets, and shows the drives in list
// order, as one after another would: drives that keep it waiting cost the
// run about what one costs.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_drive_gate.h"
#include "cli/cli_registry.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_handlers.h"
#include "devlib/qorlib_drive_event_hold.h"
#include "osl/osl_handle.h"
#include "osl/osl_thread.h"

namespace CliBackEndNs {

using QordexHandlers::CliCmdHandler;
using QordexHandlers::CliNamedValue;

class CliCmdMultidrive : public QordexHandlers::CliCmdAsyncOp {
 public:
  CliCmdMultidrive(const CliOptionMap& options, const std::string& key, const CliRunSettings& settings);
  ~CliCmdMultidrive() override;

  // Forwards the request to every drive handler; answers the last non-zero
  // answer, or 0.
  int abort() override;
  // Keeps a copy of the configuration for the drive handlers.
  qor_status_t applyConfig(CliRootItem& root) override;
  bool isRunning() override { return !m_done; }
  uint32_t getPollInterval() override { return 1000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

  // A new handler for one drive (or the drive query) from the registry
  // factory of key; null when the key has none.
  virtual CliCmdHandler* createDriveHandler(CliOptionMap& options, const std::string& key);
  virtual bool getResultFormat(const CliOptionMap& options);
  // Where the run's start line goes: standard output, or standard error
  // when standard output carries a document.
  applog_print_fn progressPrint() const { return applog_console_print(isStructuredOutput(), false); }
  // The same for its progress line, which is redrawn in place.
  applog_print_fn progressRedraw() const { return applog_console_print(isStructuredOutput(), true); }

  // Whether text names every drive: "all", where the key accepts it.
  bool namesAll(const std::string& text) const { return m_settings.acceptsAll && text == "all"; }
  // "all" (when the key accepts it) lists every drive the drive query finds;
  // anything else is a comma-separated list of ids, mapped to device names,
  // duplicates (ignoring case) dropped, at most one entry beyond the limit.
  void listDrives(const std::string& text, std::vector<CliNamedValue>& list);
  // "QORDEX_<key>_<time>.<ext>" in the output directory, in the key's result
  // format.
  qor_status_t writeResultFile(CliRootItem& root);
  // Waits until the run has ended or milliseconds have passed; true when it
  // has ended.
  bool waitUntilDone(unsigned milliseconds);
  // For a run over several drives that the signal named ends before its
  // end: what each drive whose run had ended came to (when the run was asked
  // to abort, for aborted), as the whole run shows it, and a line for each
  // drive still running; then the drives' run logs that hold nothing are
  // removed. Waits for no drive. A run of one drive is left to end as any
  // command on one drive does.
  virtual void tellStopped(const char* signal, bool aborted) = 0;

 protected:
  // One drive of the run: its handler (null when it could not be made, or
  // once it is ended), a failure met before the handler ran, and the
  // handler's status when it was ended. For a run that a signal ends before
  // its print: whether the drive's run has ended, whether it had when the
  // run was last asked to abort (a drive that ends by the abort is one the
  // signal stopped), and whether its verdict line is written.
  struct DriveRun {
    std::unique_ptr<CliCmdHandler> handler;
    qor_status_t failure = 0;
    std::optional<qor_status_t> endStatus;
    bool ended = false;
    bool endedAtAbort = false;
    bool told = false;
  };

  // What one drive's thread is given, and the thread (none when it could not
  // be started).
  struct DriveStart {
    CliCmdMultidrive* run;
    std::string name;
    CliOptionMap options;
    osl_thread_t thread{};
  };

  // The drive list within the limits (202 beyond, 5 when empty) and the
  // line that starts the run.
  qor_status_t startRun(std::vector<CliNamedValue>& drives);
  // Starts routine in a thread of its own for each drive of names (whose
  // entries are made), given the drive's start, kept in starts in list
  // order; a drive whose thread cannot start fails with the status. Answers
  // the threads started.
  std::vector<osl_thread_t> startDriveThreads(const std::vector<std::string>& names, osl_thread_routine_t routine,
                                              std::vector<std::unique_ptr<DriveStart>>& starts);
  // Creates and stores the handler of one drive; answers why it cannot run
  // (a factory failure, none made, or its own status), 0 when it can.
  qor_status_t addDrive(CliOptionMap& perDrive, const std::string& name);
  // The configuration for a drive's handler; parser status on refusal.
  qor_status_t configureDrive(CliCmdHandler& handler);
  static qor_status_t driveStatus(const DriveRun& drive);
  // "<device>: <status message>" to the console and the log file.
  static void reportDriveResult(const std::string& name, qor_status_t status);
  // The line of a drive still running when the signal named stops the run.
  static void reportDriveStopped(const std::string& name, const char* signal);
  // Marks the drive's run ended (its thread's, or its turn's, work done).
  void markEnded(const std::string& name);
  // The drive handlers' result items under one root, in device-id order;
  // with printEach every drive that ran is validated and printed first.
  void mergeOutputs(CliRootItem& root, bool printEach, FILE* destination);
  // The id the run log names the lines of a drive's work by (its handler's,
  // its library calls', the threads they start) in a run over several
  // drives: each such line begins with it. None in a run of one drive, whose
  // log reads as that of any command on one drive.
  const char* logDrive(const std::string& name) const { return m_namesDrives ? name.c_str() : nullptr; }
  // Runs body, turning anything it throws into the run's status, and ends
  // the run.
  template <class Body>
  qor_status_t finishRun(Body body);
  // Marks the run ended and wakes the threads waiting for it.
  void markDone();

  CliRunSettings m_settings;
  std::string m_outDir;
  std::string m_key;
  CliRootItem m_config;
  std::atomic<bool> m_done{false};
  osl_event_t m_doneEvent = nullptr;  // set with m_done
  // Device id (plain character order) to its run. Every drive's entry is
  // made on the main thread before any drive thread starts; a handler is
  // set in its entry under the lock, which keeps an abort or the progress
  // from meeting a handler being added.
  std::map<std::string, DriveRun> m_drives;
  std::mutex m_drivesLock;
  // The run is over several drives: the lines of each drive's work name it
  // (logDrive). Set before any drive's work begins.
  bool m_namesDrives = false;
};

class CliCmdMultiDriveSequential : public CliCmdMultidrive {
 public:
  using CliCmdMultidrive::CliCmdMultidrive;
  qor_status_t execute(bool consoleProgress) override;
  qor_status_t print(FILE* destination) override;
  // Each drive that ended shown as the run shows it, in list order; a drive
  // one after another has not reached yet is not named.
  void tellStopped(const char* signal, bool aborted) override;

 private:
  // What a drive run side by side printed to the console and the drive
  // events it met, held until the drives before it in the list are shown.
  struct Held {
    explicit Held(const std::string& name) : console(name) {}
    AppLogHeldConsole console;
    DezozuDevlib::QorHeldDriveEvents events;
  };

  qor_status_t runDrives(bool consoleProgress);
  // Every drive at once, one thread each; each shown, once it and the ones
  // before it ended, with what it held.
  qor_status_t runSideBySide(const std::vector<CliNamedValue>& drives);
  // Shows a drive that ended, once (m_showLock held): what it printed as it
  // ran side by side, its print and its verdict line when it failed (failed,
  // where its run gave it, else its status); passes its held drive events
  // on. Answers its failure.
  qor_status_t showDrive(const std::string& name, std::optional<qor_status_t> failed);
  // One drive's thread in runSideBySide: runs the drive's handler, made
  // already, with what it prints and its drive events held, as the drive's
  // work in the run log.
  static uint32_t heldDriveThread(void* start);
  // Prints the drive's handler, if it has one, as the drive's work in the
  // run log; answers failure, else the print's failure.
  qor_status_t printDrive(const std::string& name, CliCmdHandler* handler, qor_status_t failure);

  // Each drive's held output by device id; made before the drives' threads
  // start, each entry then used by its drive's thread alone until it ends.
  std::map<std::string, Held> m_held;
  // The drives in list order, set before any runs; and one drive shown at a
  // time, by the run or by a signal's stop.
  std::vector<std::string> m_order;
  std::mutex m_showLock;
};

class CliCmdMultiDriveParallel : public CliCmdMultidrive {
 public:
  using CliCmdMultidrive::CliCmdMultidrive;
  // Ends the drive handlers that print did not (endDrives).
  ~CliCmdMultiDriveParallel() override;
  qor_status_t execute(bool consoleProgress) override;
  // Prints each drive, ends the drives' handlers, then writes the result
  // file and each drive's verdict line.
  qor_status_t print(FILE* destination) override;
  // Each drive's verdict line, or its stop, in device-id order.
  void tellStopped(const char* signal, bool aborted) override;
  // The mean of the drives' progress (a finished drive, or one that could
  // not be made, counts 100; one still being made 0); an aborted drive makes
  // the run aborted.
  qor_status_t getProgress(uint8_t& percent, int& state) override;

 private:
  qor_status_t runDrives();
  // One drive's thread: makes and configures its handler, waits at the gate
  // and runs it unless a drive refused the configuration, all as the drive's
  // work in the run log.
  static uint32_t driveThread(void* start);
  // Ends each drive's handler still there as the drive's work, so that what
  // it logs as it ends is named with the drive, and keeps its status.
  void endDrives();

  CliDriveGate m_gate;
};

// Thread body of the parallel run's progress line, "Test execution progress:
// %d%%\r" every two seconds until the run ends.
uint32_t backend_progress_thread(void* runner);

}  // namespace CliBackEndNs
