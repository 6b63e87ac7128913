// The sanitize progress reads and the secure-erase properties: one query of
// the drive each, shown as a result tree or a plain table.
#include <memory>

#include "common/qordex_handler_run.h"
#include "common/maintenance/qordex_secerase.h"
#include "devlib/qorlib_drive_events.h"

// Asks a drive for its sanitize state or secure-erase properties, and locks or unlocks its
// security. An execute creates its command object inside handlers_run_guarded and keeps the
// results in members, which print and buildOutput use afterwards. The two sanitize reads share
// readStatus, buildOutput and print, and differ in their state words, tree items and plain table.
// Commands that can be aborted are registered by address while they run, so the registration has
// to be cleared before the object goes out of scope. A failed run prints no result and adds no
// items.
#define QOR_STATUS_UNIT "qordex_security"

namespace QordexHandlers {

using namespace DezozuDevlib;
using QordexCmdlib::QorDexSanitizeStat;
using QordexCmdlib::QorDexSecErase;

namespace {

// The state words of the two reads; a state missing from a table is
// "Unknown".
struct StateText {
  int state;
  const char* text;
};
constexpr StateText kProgressStates[] = {{QOR_SANITIZE_STATE_IN_PROGRESS, "Ongoing"},
                                         {QOR_SANITIZE_STATE_FROZEN, "Frozen"},
                                         {QOR_SANITIZE_STATE_COMPLETED, "Completed"},
                                         {QOR_SANITIZE_STATE_FAILED, "Error"}};
constexpr StateText kStatusStates[] = {{QOR_SANITIZE_STATE_IN_PROGRESS, "Running"},
                                       {QOR_SANITIZE_STATE_FROZEN, "Frozen"},
                                       {QOR_SANITIZE_STATE_COMPLETED, "Completed"}};

// N is deduced from the array passed in, so tables of different lengths can be searched without a
// separate size.
template <size_t N>
std::string textOf(const StateText (&table)[N], int state) {
  for (const StateText& row : table)
    if (row.state == state) return row.text;
  return "Unknown";
}

}  // namespace

// Fills m_state and m_progress for both sanitize reads. The first flag makes the query abortable
// and logs its properties; the second leaves m_progress untouched unless a sanitize is in
// progress.
qor_status_t CliCmdSanitizeRead::readStatus(bool registerForAbort, bool progressOnlyWhileRunning) {
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSanitizeStat query(m_deviceId, false, 0);
    if (registerForAbort) {
      setAbortCmd(&query);
      handlers_log_cmd_dev_property(query);
    }
    qor_status_t status = query.execute();
    // Cleared before the status is looked at, so that the early return on a failed read does not
    // leave the address of a local object registered.
    if (registerForAbort) clearAbortCmd();
    if (status != 0) return status;
    // The drive's answer is the one figure of the sanitize shown: what the
    // drive's open met of it is not named beside it.
    qorReportStateShown(query.getDeviceId(), QOR_REFUSAL_SANITIZING);
    m_state = query.GetDevState();
    // When the second flag is set and no sanitize runs, m_progress keeps its earlier value, so a
    // user of it has to check m_state first.
    if (!progressOnlyWhileRunning || m_state == QOR_SANITIZE_STATE_IN_PROGRESS) m_progress = query.GetProgress();
    return 0;
  });
  // Repeats the clear for a run that left the lambda before reaching its own.
  clearAbortCmd();
  return m_status;
}

// After a failed read the container stays as it is and 0 is returned, since execute has already
// handed the failure to its caller.
qor_status_t CliCmdSanitizeRead::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  return handlers_build_into(container, QOR_LIB_STATUS(1), [&](CliRootItem& root) -> qor_status_t {
    CliContainerItem* drive = nullptr;
    if (qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive); added != 0) return added;
    return addItems(*drive);
  });
}

// Builds a fresh tree through buildOutput, so the printed tree and the one given to other callers
// have the same items. The plain table does not use it and reads the members directly.
qor_status_t CliCmdSanitizeRead::print(FILE* stream) {
  if (m_status != 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t built = buildOutput(root); built != 0) return built;
  return handlers_print_tree(root, getOutputFormat(), stream, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    printPlain(stream);
    return 0;
  });
}

qor_status_t CliCmdSanProgress::execute(bool) {
  // This read is not registered for abort and takes the progress only while the sanitize runs. The
  // result is picked up from m_status, which readStatus sets.
  readStatus(false, true);
  if (m_status == 0)
    applog_print_log("[Status:%s][Progress:%u%%]\n", stateText().c_str(), unsigned(m_progress));
  return m_status;
}

std::string CliCmdSanProgress::stateText() const { return textOf(kProgressStates, m_state); }

qor_status_t CliCmdSanProgress::addItems(CliContainerItem& drive) const {
  CliObjectItem progress("Sanitize progress");
  // The state is tested again because m_progress may be left over from before. A running sanitize
  // at 42 gives 42; in another state the tree gets 0, where the plain table shows "NA".
  uint8_t completion = m_state == QOR_SANITIZE_STATE_IN_PROGRESS ? uint8_t(m_progress) : 0;
  if (qor_status_t added = progress.addStr(stateText(), "Status"); added != 0) return added;
  if (qor_status_t added = progress.addHex8(completion, "Completion"); added != 0) return added;
  return drive.addItem(&progress);
}

void CliCmdSanProgress::printPlain(FILE* stream) const {
  std::string completion =
      m_state == QOR_SANITIZE_STATE_IN_PROGRESS ? std::to_string(unsigned(uint8_t(m_progress))) + "%" : "NA";
  applog_fprint(stream, "Sanitize status on %s::\n", m_deviceId.c_str());
  applog_fprint(stream, "    Active:     %s\n", stateText().c_str());
  applog_fprint(stream, "    Completion: %s\n\n", completion.c_str());
}

// Registered for abort, and the progress is taken in whatever state the drive reports.
qor_status_t CliCmdSanitizeStatus::execute(bool) { return readStatus(true, false); }

std::string CliCmdSanitizeStatus::stateText() const { return textOf(kStatusStates, m_state); }

qor_status_t CliCmdSanitizeStatus::addItems(CliContainerItem& drive) const {
  CliObjectItem status("Sanitize status");
  if (qor_status_t added = status.addStr(stateText(), "Sanitize Device State"); added != 0) return added;
  // The progress goes in as 16 bits and without a look at the state, unlike the completion of the
  // progress command.
  if (qor_status_t added = status.addHex16(m_progress, "Sanitize Operation Progress"); added != 0) return added;
  return drive.addItem(&status);
}

void CliCmdSanitizeStatus::printPlain(FILE* stream) const {
  applog_fprint(stream, "Sanitize status on %s::\n", m_deviceId.c_str());
  applog_fprint(stream, "    Sanitize Device State       : %s\n", stateText().c_str());
  applog_fprint(stream, "    Sanitize Operation Progress : %u%%\n\n", unsigned(m_progress));
}

qor_status_t CliCmdSecEraseProperty::execute(bool) {
  // Kept as a member because the tree and the plain table name the mode long after the query is
  // gone; 1 is enhanced, 0 is normal.
  m_eraseMode = isFlagSet("eh", "enhanced") ? 1 : 0;
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexSecErase erase(m_deviceId, _QorSecEraseMode(m_eraseMode), "", 0, false, 0);
    handlers_log_cmd_dev_property(erase);
    // The command object serves only to read the properties here: its execute is not called.
    return erase.getSecEraseProperties(m_minutes, m_minPasswordLength, m_maxPasswordLength);
  });
  return m_status;
}

// Shared by buildOutput and print. The first item that cannot be added ends the build, and the
// properties join the drive's item only when they are complete.
qor_status_t CliCmdSecEraseProperty::fillTree(CliRootItem& root) const {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(root, m_deviceId, drive); added != 0) return added;
  CliObjectItem properties("Secure erase properties");
  if (qor_status_t added = properties.addStr(m_eraseMode == 1 ? "Enhanced" : "Normal", "Erase mode"); added != 0)
    return added;
  if (qor_status_t added = properties.addHex8(m_minPasswordLength, "Password length (minimum)"); added != 0)
    return added;
  if (qor_status_t added = properties.addHex8(m_maxPasswordLength, "Password length (maximum)"); added != 0)
    return added;
  if (qor_status_t added = properties.addHex16(m_minutes, "Estimated completion time"); added != 0) return added;
  return drive->addItem(&properties);
}

qor_status_t CliCmdSecEraseProperty::buildOutput(CliContainerItem& container) {
  if (m_status != 0) return 0;
  return handlers_build_into(container, QOR_LIB_STATUS(1), [&](CliRootItem& root) { return fillTree(root); });
}

// Calls fillTree directly on its own root; buildOutput goes through handlers_build_into instead,
// because it adds to a container that belongs to the caller.
qor_status_t CliCmdSecEraseProperty::print(FILE* stream) {
  if (m_status != 0) return 0;
  CliRootItem root(kHandlersApplicationName);
  if (qor_status_t filled = fillTree(root); filled != 0) return filled;
  // The plain table always goes to the console (and the log), whatever
  // stream the caller hands in. The tree goes to the stream, which the back
  // end hands on to standard output, so that it stays the one document
  // there.
  FILE* destination = stream != nullptr ? stream : stdout;
  // A null stream has become stdout by now, so the tree has a place to go. The labels are padded
  // to 30 columns to line up the colons; the longest here have 25 characters.
  return handlers_print_tree(root, getOutputFormat(), destination, QOR_LIB_STATUS(1), [&](int) -> qor_status_t {
    applog_print_out_log("Secure erase properties of '%s'\n", m_deviceId.c_str());
    applog_print_out_log("%-30s: %s\n", "Erase mode", m_eraseMode == 1 ? "Enhanced" : "Normal");
    applog_print_out_log("%-30s: %u\n", "Password length (minimum)", unsigned(m_minPasswordLength));
    applog_print_out_log("%-30s: %u\n", "Password length (maximum)", unsigned(m_maxPasswordLength));
    applog_print_out_log("%-30s: %u\n\n", "Estimated completion time", unsigned(m_minutes));
    return 0;
  });
}

// The options are read before the guarded run, so the lambda captures finished values and the lock
// object exists only inside it.
qor_status_t CliCmdSecLock::execute(bool) {
  std::string password = getOption("pwd", "password", "");
  bool exclusive = isFlagSet("x", "exclusive");
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QordexCmdlib::QorDexSecLock lock(m_deviceId, password, exclusive, 0);
    // The lock is a local of the lambda, so it is registered just before it runs and cleared right
    // after execute, whatever status that returned.
    setAbortCmd(&lock);
    handlers_log_cmd_dev_property(lock);
    qor_status_t status = lock.execute();
    clearAbortCmd();
    return status;
  });
  clearAbortCmd();
  return m_status;
}

// Prints only the success message. A failure has already been returned by execute, so 0 here does
// not mean that the lock succeeded.
qor_status_t CliCmdSecLock::print(FILE* stream) {
  if (m_status == 0) handlers_print_success(stream, m_deviceId, "Security lock", false, true);
  return 0;
}

// Follows the same steps as the lock, with one more flag, "master", passed on to the command
// object.
qor_status_t CliCmdSecUnlock::execute(bool) {
  std::string password = getOption("pwd", "password", "");
  bool master = isFlagSet("m", "master");
  bool exclusive = isFlagSet("x", "exclusive");
  m_status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QordexCmdlib::QorDexSecUnlock unlock(m_deviceId, password, master, exclusive, 0);
    setAbortCmd(&unlock);
    handlers_log_cmd_dev_property(unlock);
    qor_status_t status = unlock.execute();
    clearAbortCmd();
    return status;
  });
  // As in the lock, this second clear is reached even when the lambda ended early, so no
  // registration outlasts the call.
  clearAbortCmd();
  return m_status;
}

// Silent after a failure, like the lock's print; the outcome has to be taken from execute.
qor_status_t CliCmdSecUnlock::print(FILE* stream) {
  if (m_status == 0) handlers_print_success(stream, m_deviceId, "Security unlock", false, true);
  return 0;
}

}  // namespace QordexHandlers
