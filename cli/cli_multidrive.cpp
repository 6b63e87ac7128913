// Multi-drive runners: drive list, per-drive handlers, the sequential and
// the parallel run, their prints and the merged result file.
#include "cli/cli_multidrive.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "cli/cli_backend.h"
#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cli/qordex_handler_helpers.h"
#include "cmdlib/cmdlib_discovery.h"
#include "common/diagnostics/qordex_diagtest.h"
#include "osl/osl_file.h"
#include "osl/osl_log.h"
#include "osl/osl_path.h"
#include "osl/osl_event.h"
#include "osl/osl_thread.h"

#define QOR_STATUS_UNIT "cli_backend"

namespace CliBackEndNs {
namespace {

// The loop in listDrives runs while the list holds at most this many names, so a typed list stops
// growing at 257 entries, one past the limit.
constexpr unsigned kListLimit = 256;
constexpr uint16_t kProgressIntervalMs = 2000;
constexpr char kApplicationName[] = "Tarvello";

struct ResultExtension {
  int format;
  const char* extension;
};
constexpr ResultExtension kResultExtensions[] = {
    {CLI_OUTPUT_XML, "xml"}, {CLI_OUTPUT_TERSE, "trs"}, {CLI_OUTPUT_JSON, "json"}, {CLI_OUTPUT_HEX, "hex"}};

// A format without a row in the table gets the extension txt.
const char* resultExtension(int format) {
  for (const ResultExtension& row : kResultExtensions)
    if (row.format == format) return row.extension;
  return "txt";
}

// If no device name can be made from the id, the id itself stands in, so the entry keeps its place
// in the list under the name that was typed.
std::string deviceName(const std::string& id) {
  char name[OSL_DEVICE_NAME_SIZE];
  return osl_file_make_device_name(id.c_str(), name) == 0 ? std::string(name) : id;
}

// One drive's execute; a status it throws becomes that drive's status.
qor_status_t executeDrive(CliCmdHandler& handler, bool consoleProgress) {
  qor_status_t status = 0;
  try {
    status = handler.execute(consoleProgress);
  } catch (qor_status_t thrown) {
    status = thrown;
  } catch (...) {
    status = QOR_LIB_STATUS(1);
  }
  // A thrown status may not have reached the handler. Storing it there lets driveStatus and
  // mergeOutputs, which ask the handler, see the failure. A status the handler set itself is kept.
  if (status != 0 && handler.getStatus() == 0) handler.setStatus(status);
  return status;
}

// Names are compared without regard to case, so two spellings that differ only in case count as
// one drive and the first one typed stays.
bool listed(const std::vector<CliNamedValue>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const CliNamedValue& entry) { return strcasecmp(entry.name.c_str(), name.c_str()) == 0; });
}

}  // namespace

CliCmdMultidrive::CliCmdMultidrive(const CliOptionMap& options, const std::string& key,
                                   const CliRunSettings& settings)
    : CliCmdAsyncOp("Multi Drive Test", options), m_settings(settings), m_key(key), m_config(kApplicationName) {
  m_outDir = getOption("od", "out_dir", "");
  // Without the event, the waits for the end are plain pauses.
  if (osl_event_create(&m_doneEvent) != 0) m_doneEvent = nullptr;
}

CliCmdMultidrive::~CliCmdMultidrive() {
  {
    // The lock keeps the map from changing under an abort that is walking it. The event is closed
    // after the handlers are gone.
    std::lock_guard<std::mutex> lock(m_drivesLock);
    m_drives.clear();
  }
  if (m_doneEvent != nullptr) osl_thread_close(&m_doneEvent);
}

// The flag is raised before the event, so a thread woken by the event finds m_done already true.
void CliCmdMultidrive::markDone() {
  m_done = true;
  osl_event_set(m_doneEvent);
}

// The flag is read after the wait as well, so the answer is right even when there is no event and
// the wait was a mere pause.
bool CliCmdMultidrive::waitUntilDone(unsigned milliseconds) {
  return osl_event_wait(m_doneEvent, milliseconds) || m_done.load();
}

// Asks each drive that has a handler to abort, even after one has given another answer than
// CLI_ABORT_DONE. The last such answer is returned. The lock is held throughout, so no handler can
// be deleted during the walk.
int CliCmdMultidrive::abort() {
  osl_log_print(OSL_LOG_NOTICE, "Notice: Abort signal received for IO test. Aborting all Multidrive execution\n");
  markAbortRequested();
  std::lock_guard<std::mutex> lock(m_drivesLock);
  int answer = CLI_ABORT_DONE;
  for (auto& [name, drive] : m_drives) {
    // Taken before the handler is told to abort. It lets tellStopped tell a drive that had
    // finished by itself from one that ended because of the abort.
    drive.endedAtAbort = drive.ended;
    if (!drive.handler) continue;
    if (int driveAnswer = drive.handler->abort(); driveAnswer != CLI_ABORT_DONE) answer = driveAnswer;
  }
  return answer;
}

// The settings are kept in m_config, and configureDrive hands them to each drive's handler once
// that handler exists.
qor_status_t CliCmdMultidrive::applyConfig(CliRootItem& root) { return root.copyChildrenTo(&m_config); }

qor_status_t CliCmdMultidrive::getProgress(uint8_t& percent, int& state) {
  percent = m_done ? 100 : 0;
  state = m_done ? CLI_PROGRESS_COMPLETED : CLI_PROGRESS_RUNNING;
  return 0;
}

// An unknown key gives null, which addDrive turns into the drive's failure with code 8.
CliCmdHandler* CliCmdMultidrive::createDriveHandler(CliOptionMap& options, const std::string& key) {
  CliCmdFactory factory = backend_find_factory(key);
  return factory != nullptr ? factory(options) : nullptr;
}

bool CliCmdMultidrive::getResultFormat(const CliOptionMap& options) { return backend_is_structured_output(options); }

// Fills the list either from a drive query or from the comma-separated text. Names pass through
// deviceName both ways, but duplicates are dropped from typed text only.
void CliCmdMultidrive::listDrives(const std::string& text, std::vector<CliNamedValue>& list) {
  if (namesAll(text)) {
    // Every drive the drive query lists. A query fails when a drive it lists
    // could not be identified: that drive is run all the same, so that the
    // run tells what became of it. A query that lists no drive (its tree
    // holds no array of drives) lists none.
    try {
      // The factory takes its options by a reference it may write to, so the query gets a copy and
      // the run's own options stay as they are.
      CliOptionMap options = m_options;
      std::unique_ptr<CliCmdHandler> query(createDriveHandler(options, "query"));
      CliRootItem found(kApplicationName);
      if (!query) return;
      query->execute(true);
      if (query->buildOutput(found) != 0) return;
      CliItem* first = found.childAt(0);
      if (first == nullptr || first->type != CLI_ITEM_ARRAY) return;
      auto* drives = static_cast<CliContainerItem*>(first);
      for (unsigned i = 0; i < drives->childCount(); ++i) {
        CliItem* entry = drives->childAt(i);
        if (entry->type != CLI_ITEM_OBJECT) continue;
        CliItem* id = static_cast<CliContainerItem*>(entry)->findChild("Physical drive");
        if (id != nullptr && id->type == CLI_ITEM_STR)
          list.emplace_back(deviceName(static_cast<CliStrItem*>(id)->getValue()));
      }
    } catch (...) {
    }
    return;
  }
  size_t start = 0;
  while (start < text.size() && list.size() <= kListLimit) {
    size_t comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    common_trim(piece);
    start = comma == std::string::npos ? text.size() : comma + 1;
    // Blank pieces are skipped, so "a,,b" and "a, b," both give the two names a and b.
    if (piece.empty()) continue;
    std::string name = deviceName(piece);
    // m_drives is keyed by name, so a drive listed twice would have two runs sharing one record.
    if (!listed(list, name)) list.emplace_back(name);
  }
}

qor_status_t CliCmdMultidrive::writeResultFile(CliRootItem& root) {
  std::string keyName = m_key;
  // The key becomes part of a file name, so a key of the form a:b is written as a_b.
  std::replace(keyName.begin(), keyName.end(), ':', '_');
  std::string path = handlers_generated_file_path(m_outDir, keyName, resultExtension(m_settings.resultFormat));
  qor_status_t status = handlers_write_tree_file(root, m_settings.resultFormat, path);
  if (status == 0) applog_print_err("Result file created successfully: %s\n", path.c_str());
  return status;
}

// The common start of both runners: it resolves the list and refuses one that is too long (code
// 202) or empty (code 5) before any handler for the run's own command is made.
qor_status_t CliCmdMultidrive::startRun(std::vector<CliNamedValue>& drives) {
  listDrives(m_deviceId, drives);
  // A negative maximum counts as 0. Without that, the cast to unsigned would turn it into a huge
  // limit.
  if (const int most = std::max(m_settings.maxDrives, 0); drives.size() > unsigned(most)) {
    common_report_takes("devid", common_format("1 to %d drives at once", most));
    return QOR_LIB_STATUS(202);
  }
  if (drives.empty()) return QOR_LIB_STATUS(5);
  m_namesDrives = drives.size() > 1;
  progressPrint()("\n%s execution started for: %s\n", m_key.c_str(), m_deviceId.c_str());
  return 0;
}

// Starts one thread per name. The caller must keep starts alive until the threads have ended,
// since each thread works on its own DriveStart. The records are allocated one by one, so their
// addresses hold while the vector grows.
std::vector<osl_thread_t> CliCmdMultidrive::startDriveThreads(const std::vector<std::string>& names,
                                                              osl_thread_routine_t routine,
                                                              std::vector<std::unique_ptr<DriveStart>>& starts) {
  std::vector<osl_thread_t> threads;
  threads.reserve(names.size());
  for (const std::string& name : names) {
    // Each thread gets its own copy of the options, because driveThread has addDrive write the
    // drive's name into them.
    starts.push_back(std::make_unique<DriveStart>(DriveStart{this, name, m_options}));
    DriveStart& start = *starts.back();
    osl_thread_t thread{};
    if (qor_status_t started = osl_thread_create(&thread, routine, &start); started != 0) {
      std::lock_guard<std::mutex> lock(m_drivesLock);
      m_drives[name].failure = started;  // this drive does not run
      m_drives[name].ended = true;
    } else {
      // This stays null for a drive whose thread could not be started, and both runners test for
      // that.
      start.thread = thread;
      threads.push_back(thread);
    }
  }
  return threads;
}

// Makes the drive's handler and stores its record, replacing one already there. The handler is
// made outside the lock, so that slow set-up does not hold up an abort or the other drives. A
// non-zero answer, which may be the new handler's own status, means the drive must not be
// executed.
qor_status_t CliCmdMultidrive::addDrive(CliOptionMap& perDrive, const std::string& name) {
  perDrive["devid"] = name;
  DriveRun drive;
  try {
    drive.handler.reset(createDriveHandler(perDrive, m_key));
    if (!drive.handler) drive.failure = QOR_LIB_STATUS(8);
  } catch (qor_status_t status) {
    // A drive whose handler cannot be made is left out; the others run.
    drive.failure = status;
  } catch (...) {
    drive.failure = QOR_LIB_STATUS(1);
  }
  // Read before the record is moved into the map, because the move leaves the local one without
  // its handler.
  qor_status_t status = driveStatus(drive);
  std::lock_guard<std::mutex> lock(m_drivesLock);
  m_drives[name] = std::move(drive);
  return status;
}

// With no settings to apply this succeeds at once. A refusal keeps its code but is returned as a
// parser status, so it reads as an error in the configuration rather than in the drive.
qor_status_t CliCmdMultidrive::configureDrive(CliCmdHandler& handler) {
  if (m_config.childCount() == 0) return 0;
  qor_status_t status = handler.applyConfig(m_config);
  return status == 0 ? 0 : QOR_PARSER_STATUS(qor_status_code(status));
}

// A failure in the record outranks the handler's status. Once endDrives has deleted the handler,
// the status saved in endStatus answers. A record with none of the three gives code 8.
qor_status_t CliCmdMultidrive::driveStatus(const DriveRun& drive) {
  if (drive.failure != 0) return drive.failure;
  if (drive.handler) return drive.handler->getStatus();
  return drive.endStatus.value_or(QOR_LIB_STATUS(8));
}

void CliCmdMultidrive::reportDriveResult(const std::string& name, qor_status_t status) {
  char message[256] = {};
  // A success has no message id: its line carries the text alone.
  if (status == 0)
    qor_status_msgstr(status, message, sizeof message);
  else
    qor_get_status_msg(status, message, sizeof message);
  applog_print_out_log("%s: %s\n", name.c_str(), message);
}

void CliCmdMultidrive::reportDriveStopped(const std::string& name, const char* signal) {
  applog_print_out_log("%s: Stopped by %s before its run ended: no verdict.\n", name.c_str(), signal);
}

void CliCmdMultidrive::markEnded(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_drivesLock);
  m_drives[name].ended = true;
}

// Copies the drives' output into one tree for the result file. With printEach set, a drive is
// validated and printed first, and its output is merged only if both succeed.
void CliCmdMultidrive::mergeOutputs(CliRootItem& root, bool printEach, FILE* destination) {
  CliObjectItem object("");
  for (auto& [name, drive] : m_drives) {
    CliCmdHandler* handler = drive.handler.get();
    if (handler == nullptr || drive.failure != 0) continue;
    // A parallel run prints every drive that ran here, failures included; a
    // sequential run printed them already and merges only their successes.
    if (!printEach && handler->getStatus() != 0) continue;
    const DezozuDevlib::QorLogDrive logged(logDrive(name));
    if (!printEach || (handler->validate() == 0 && handler->print(destination) == 0)) {
      // The same object serves each drive in turn. Without clearing it, the children of the drive
      // before would be copied into the root again.
      object.clear();
      if (handler->buildOutput(object) == 0) object.copyChildrenTo(&root);
    }
  }
}

// Both runners execute through here. However the body ends, by return or by throw, its status
// lands in m_status and markDone wakes whoever waits for the end, so an exception cannot leave a
// waiter behind.
template <class Body>
qor_status_t CliCmdMultidrive::finishRun(Body body) {
  qor_status_t status = 0;
  try {
    status = body();
  } catch (qor_status_t thrown) {
    status = thrown;
  } catch (...) {
    status = QOR_LIB_STATUS(1);
  }
  m_status = status;
  markDone();
  return status;
}

qor_status_t CliCmdMultiDriveSequential::execute(bool consoleProgress) {
  return finishRun([&] { return runDrives(consoleProgress); });
}

// Runs the typed drives one after another, showing each before the next begins. When the list
// names all drives, they run at the same time instead, with their output held back.
qor_status_t CliCmdMultiDriveSequential::runDrives(bool consoleProgress) {
  std::vector<CliNamedValue> drives;
  if (qor_status_t status = startRun(drives); status != 0) return status;
  for (const CliNamedValue& entry : drives) m_order.push_back(entry.name);
  if (namesAll(m_deviceId)) return runSideBySide(drives);
  CliOptionMap perDrive = m_options;
  qor_status_t firstFailure = 0;
  for (const CliNamedValue& entry : drives) {
    qor_status_t failure = 0;
    {
      const DezozuDevlib::QorLogDrive logged(logDrive(entry.name));
      failure = addDrive(perDrive, entry.name);
      if (failure == 0) {
        CliCmdHandler& handler = *m_drives.find(entry.name)->second.handler;
        // A refused configuration ends the run here, and the drives further down the list are not
        // started.
        if (qor_status_t refused = configureDrive(handler); refused != 0) return refused;
        failure = executeDrive(handler, consoleProgress);
      }
      // Also reached when the handler could not be made, so that tellStopped reports that drive's
      // failure and does not call it stopped.
      markEnded(entry.name);
    }
    {
      // Keeps this print and one made by tellStopped from running into each other, and lets just
      // one of them show the drive.
      const std::lock_guard<std::mutex> showing(m_showLock);
      failure = showDrive(entry.name, failure);
    }
    // A failure does not stop the drives that follow, and the first one is the run's answer:
    // statuses with codes 0, 5 and 7 give 5.
    if (failure != 0 && firstFailure == 0) firstFailure = failure;
  }
  if (firstFailure != 0) applog_keep_log();
  return firstFailure;
}

qor_status_t CliCmdMultiDriveSequential::runSideBySide(const std::vector<CliNamedValue>& drives) {
  // The handlers are made and configured first, in list order, as one after
  // another: a configuration refused ends the run before any drive ran, and
  // a handler made with a failure of its own does not run.
  CliOptionMap perDrive = m_options;
  std::vector<std::string> names;
  for (const CliNamedValue& entry : drives) {
    names.push_back(entry.name);
    // The entries are all made before any thread starts. The threads then merely look theirs up,
    // so the map needs no lock.
    m_held.try_emplace(entry.name, entry.name);
    const DezozuDevlib::QorLogDrive logged(logDrive(entry.name));
    if (qor_status_t failure = addDrive(perDrive, entry.name); failure != 0) {
      // The handler may exist but carry a failure of its own. Copying that into the record makes
      // heldDriveThread and showDrive pass the handler by.
      std::lock_guard<std::mutex> lock(m_drivesLock);
      m_drives[entry.name].failure = failure;
      m_drives[entry.name].ended = true;
      continue;
    }
    if (qor_status_t refused = configureDrive(*m_drives.find(entry.name)->second.handler); refused != 0)
      return refused;
  }
  std::vector<std::unique_ptr<DriveStart>> starts;
  // The returned vector is not needed, as each DriveStart holds its thread's handle for the join
  // below.
  startDriveThreads(names, heldDriveThread, starts);
  auto join = [](DriveStart& start) {
    if (start.thread == nullptr) return;
    osl_thread_join(&start.thread);
    osl_thread_close(&start.thread);
  };
  qor_status_t firstFailure = 0;
  try {
    // Joining in list order also shows the drives in that order. If the second drive ends first,
    // its held output waits until the first has been shown.
    for (const std::unique_ptr<DriveStart>& start : starts) {
      join(*start);
      const std::lock_guard<std::mutex> showing(m_showLock);
      if (qor_status_t failure = showDrive(start->name, std::nullopt); failure != 0 && firstFailure == 0)
        firstFailure = failure;
    }
  } catch (...) {
    // The drives still running use their handlers: they end first.
    for (const std::unique_ptr<DriveStart>& start : starts) join(*start);
    throw;
  }
  if (firstFailure != 0) applog_keep_log();
  return firstFailure;
}

// Prints one drive and returns its status, at most once per drive thanks to the told flag. Callers
// hold m_showLock. Without a status passed in, the one in the drive's record is used. The lock on
// the drives is dropped before printing, so an abort need not wait for the output.
qor_status_t CliCmdMultiDriveSequential::showDrive(const std::string& name, std::optional<qor_status_t> failed) {
  CliCmdHandler* handler = nullptr;
  qor_status_t failure = 0;
  {
    std::lock_guard<std::mutex> lock(m_drivesLock);
    DriveRun& drive = m_drives.find(name)->second;
    failure = failed.value_or(driveStatus(drive));
    // Shown already where a signal's stop told what the run had found.
    if (std::exchange(drive.told, true)) return failure;
    if (drive.failure == 0) handler = drive.handler.get();
  }
  // A drive run side by side: its print joins what it held, and goes out
  // with it at once.
  const auto held = m_held.find(name);
  if (held == m_held.end()) {
    failure = printDrive(name, handler, failure);
  } else {
    {
      const AppLogConsoleHold holding(held->second.console);
      failure = printDrive(name, handler, failure);
    }
    // The hold above must have ended by now: the print has joined the text held during the run,
    // and both go out together.
    held->second.console.release();
  }
  if (failure != 0) reportDriveResult(name, failure);
  // The drive's held events are reported last, after its output and its failure line.
  if (held != m_held.end()) held->second.events.report();
  return failure;
}

// Called with the name of the signal that stops the run. Drives that had ended are shown in full,
// those under way get a line saying they were stopped, and a run of fewer than two drives says
// nothing here.
void CliCmdMultiDriveSequential::tellStopped(const char* signal, bool aborted) {
  const std::lock_guard<std::mutex> showing(m_showLock);
  if (m_order.size() < 2) return;
  for (const std::string& name : m_order) {
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(m_drivesLock);
      const auto drive = m_drives.find(name);
      // A drive not made yet (one after another, a later one) never began.
      if (drive == m_drives.end() || drive->second.told) continue;
      // After an abort the earlier snapshot counts. A drive that the abort itself brought to an
      // end has ended set but endedAtAbort clear, and so is told as stopped.
      ended = aborted ? drive->second.endedAtAbort : drive->second.ended;
      // Set here for an unfinished drive only. For an ended one showDrive sets the flag itself,
      // and would return without printing if it found it set.
      if (!ended) drive->second.told = true;
    }
    if (ended)
      showDrive(name, std::nullopt);
    else
      reportDriveStopped(name, signal);
  }
  QordexHandlers::diagtest_remove_empty_run_logs();
}

// The thread of one drive in a side-by-side run. The handler is looked up under the lock but runs
// without it, so that abort can reach the drive meanwhile.
uint32_t CliCmdMultiDriveSequential::heldDriveThread(void* argument) {
  const DriveStart& start = *static_cast<DriveStart*>(argument);
  auto& run = static_cast<CliCmdMultiDriveSequential&>(*start.run);
  CliCmdHandler* handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(run.m_drivesLock);
    const DriveRun& drive = run.m_drives.find(start.name)->second;
    if (drive.failure == 0) handler = drive.handler.get();
  }
  if (handler == nullptr) return 1;
  Held& held = run.m_held.at(start.name);
  const DezozuDevlib::QorLogDrive logged(run.logDrive(start.name));
  {
    const AppLogConsoleHold console(held.console);
    const DezozuDevlib::QorDriveEventHold events(held.events);
    executeDrive(*handler, false);
  }
  // Comes after both holds have closed, because from here on tellStopped may show the drive, which
  // opens a new hold on the same console.
  run.markEnded(start.name);
  return 1;
}

// The handler prints even after a failed run, as it may have partial results. The drive's own
// failure outranks a failure to print.
qor_status_t CliCmdMultiDriveSequential::printDrive(const std::string& name, CliCmdHandler* handler,
                                                    qor_status_t failure) {
  if (handler == nullptr) return failure;
  const DezozuDevlib::QorLogDrive logged(logDrive(name));
  qor_status_t printed = handler->print(stdout);
  return failure != 0 ? failure : printed;
}

// The drives were shown as they ended, so this just writes the merged result file. If no drive
// succeeded with output there is nothing to merge, and no file is written.
qor_status_t CliCmdMultiDriveSequential::print(FILE*) {
  if (m_settings.resultFormat == 0) return QOR_LIB_STATUS(1);
  CliRootItem root(kApplicationName);
  mergeOutputs(root, false, nullptr);
  return root.childCount() != 0 ? writeResultFile(root) : 0;
}

CliCmdMultiDriveParallel::~CliCmdMultiDriveParallel() { endDrives(); }

// Deletes the handlers but saves each status first, since driveStatus needs it afterwards. A
// second call, as from the destructor after print, finds no handlers and leaves the saved statuses
// alone.
void CliCmdMultiDriveParallel::endDrives() {
  std::lock_guard<std::mutex> lock(m_drivesLock);
  for (auto& [name, drive] : m_drives) {
    const DezozuDevlib::QorLogDrive logged(logDrive(name));
    if (drive.handler) drive.endStatus = drive.handler->getStatus();
    drive.handler.reset();
  }
}


qor_status_t CliCmdMultiDriveParallel::execute(bool) {
  return finishRun([&] { return runDrives(); });
}

// Each thread makes and configures its own handler, then meets the others at m_gate. No drive is
// executed until the gate lets them pass, so a refused configuration stops the run before any test
// begins.
qor_status_t CliCmdMultiDriveParallel::runDrives() {
  std::vector<CliNamedValue> drives;
  if (qor_status_t status = startRun(drives); status != 0) return status;
  std::vector<std::string> names;
  for (const CliNamedValue& entry : drives) names.push_back(entry.name);
  m_gate.expect(names);
  {
    std::lock_guard<std::mutex> lock(m_drivesLock);
    // The records exist before the threads do, so getProgress divides by the full number of drives
    // from the start.
    for (const std::string& name : names) m_drives[name];
  }
  // A drive found only in the list of the whole host (a storage port's phy)
  // is looked up in one listing, taken here before any drive is tested: a
  // listing probes every disk, the ones other threads test among them.
  std::optional<QordexCmdlib::QorKeptHostList> hostList;
  if (names.size() > 1) hostList.emplace(names);
  std::vector<std::unique_ptr<DriveStart>> starts;
  std::vector<osl_thread_t> threads = startDriveThreads(names, driveThread, starts);
  // A drive whose thread did not start cannot arrive by itself. It is reported here with status 0,
  // so the others are not kept waiting and its failure does not count as a refused configuration.
  for (const std::unique_ptr<DriveStart>& start : starts)
    if (start->thread == nullptr) m_gate.arrive(start->name, 0);

  if (!threads.empty()) {
    osl_thread_t progress{};
    bool showProgress = m_gate.pass() == 0 && osl_thread_create(&progress, backend_progress_thread, this) == 0;
    osl_thread_wait_all(threads.data(), unsigned(threads.size()));
    // Must come before the join: the progress thread loops until the run is no longer in the
    // running state, and would otherwise keep the join waiting.
    markDone();
    if (showProgress) {
      osl_thread_join(&progress);
      osl_thread_close(&progress);
    }
    for (osl_thread_t& thread : threads) osl_thread_close(&thread);
  }
  // A refused configuration concerns the run as a whole and is returned ahead of any single
  // drive's failure.
  if (qor_status_t refused = m_gate.refusal(); refused != 0) return refused;

  qor_status_t firstFailure = 0;
  for (const auto& [name, drive] : m_drives)
    if (qor_status_t status = driveStatus(drive); status != 0 && firstFailure == 0) firstFailure = status;
  if (firstFailure != 0) applog_keep_log();
  return firstFailure;
}

uint32_t CliCmdMultiDriveParallel::driveThread(void* argument) {
  DriveStart& start = *static_cast<DriveStart*>(argument);
  auto& run = static_cast<CliCmdMultiDriveParallel&>(*start.run);
  const DezozuDevlib::QorLogDrive logged(run.logDrive(start.name));
  CliCmdHandler* handler = nullptr;
  qor_status_t refused = 0;
  if (run.addDrive(start.options, start.name) == 0) {
    {
      std::lock_guard<std::mutex> lock(run.m_drivesLock);
      handler = run.m_drives.find(start.name)->second.handler.get();
    }
    refused = run.configureDrive(*handler);
  }
  // Reached whether or not the handler could be made, since the gate expects this name. A handler
  // that failed to be made arrives with 0 and leaves the other drives free to run.
  run.m_gate.arrive(start.name, refused);
  if (handler != nullptr && refused == 0 && run.m_gate.pass() == 0) executeDrive(*handler, false);
  run.markEnded(start.name);
  return 1;
}

qor_status_t CliCmdMultiDriveParallel::print(FILE* destination) {
  CliRootItem root(kApplicationName);
  mergeOutputs(root, true, destination);
  // Their output taken, the drives' handlers end here, so that what they log
  // as they end (a unit left started, say) stands ahead of the run's result
  // lines and its status, not after them.
  endDrives();
  qor_status_t answer = 0;
  // A failure to write the file becomes the answer. The drives' statuses below fill it in only
  // while it is still 0.
  if (root.childCount() != 0 && m_settings.resultFormat != 0) answer = writeResultFile(root);
  // Every drive of the run gets its line, so that a drive that passed is
  // told as plainly as one that failed; once, should a signal's stop have
  // told it already (tellStopped).
  std::lock_guard<std::mutex> lock(m_drivesLock);
  for (auto& [name, drive] : m_drives) {
    qor_status_t status = driveStatus(drive);
    // A drive already told gets no second line, but its status still counts towards the answer.
    if (!std::exchange(drive.told, true)) reportDriveResult(name, status);
    if (status != 0 && answer == 0) answer = status;
  }
  return answer;
}

// Unlike the sequential runner, this gives one line per drive and prints no output of theirs, so
// the lock can be held throughout.
void CliCmdMultiDriveParallel::tellStopped(const char* signal, bool aborted) {
  std::lock_guard<std::mutex> lock(m_drivesLock);
  if (m_drives.size() < 2) return;
  for (auto& [name, drive] : m_drives) {
    if (std::exchange(drive.told, true)) continue;
    if (aborted ? drive.endedAtAbort : drive.ended)
      reportDriveResult(name, driveStatus(drive));
    else
      reportDriveStopped(name, signal);
  }
  QordexHandlers::diagtest_remove_empty_run_logs();
}

// Averages the drives' progress while they run. Once the run is done, an abort request outranks a
// failure in the state reported.
qor_status_t CliCmdMultiDriveParallel::getProgress(uint8_t& percent, int& state) {
  if (m_done) {
    percent = 100;
    state = isAbortRequested() ? CLI_PROGRESS_ABORTED : m_status != 0 ? CLI_PROGRESS_FAILED : CLI_PROGRESS_COMPLETED;
    return 0;
  }
  state = CLI_PROGRESS_RUNNING;
  unsigned sum = 0;
  std::lock_guard<std::mutex> lock(m_drivesLock);
  for (auto& [name, drive] : m_drives) {
    // A drive whose handler is still being made has not started.
    if (!drive.handler && drive.failure == 0) continue;
    auto* operation = dynamic_cast<QordexHandlers::CliCmdAsyncOp*>(drive.handler.get());
    if (operation == nullptr || !operation->isRunning()) {
      // A drive that is not running, or whose handler cannot tell its progress, counts as
      // complete. A failed drive therefore does not hold the average down.
      sum += 100;
      continue;
    }
    uint8_t drivePercent = 0;
    int driveState = CLI_PROGRESS_RUNNING;
    if (qor_status_t status = operation->getProgress(drivePercent, driveState); status != 0) return status;
    if (driveState == CLI_PROGRESS_ABORTED) {
      // One aborted drive marks the run as aborted, and the percentage falls to 0.
      state = CLI_PROGRESS_ABORTED;
      sum = 0;
      break;
    }
    sum += drivePercent;
  }
  // Drives not yet started add nothing but are counted: with four drives at 100, 50, 30 and not
  // started, the sum 180 gives 45.
  percent = m_drives.empty() ? 0 : uint8_t(sum / m_drives.size());
  return 0;
}

// Redraws one progress line until getProgress reports a state other than running. The first line
// is printed before any wait, and the closing newline keeps later output off the redrawn line.
uint32_t backend_progress_thread(void* runner) {
  auto* run = static_cast<CliCmdMultidrive*>(runner);
  uint8_t percent = 0;
  int state = CLI_PROGRESS_RUNNING;
  auto* print = run->progressRedraw();
  run->getProgress(percent, state);
  print("Test execution progress: %d%%\r", int(percent));
  while (state == CLI_PROGRESS_RUNNING) {
    run->waitUntilDone(kProgressIntervalMs);  // the last line comes as soon as the drives are done
    run->getProgress(percent, state);
    print("Test execution progress: %d%%\r", int(percent));
  }
  print("\n");
  return 1;
}

}  // namespace CliBackEndNs
