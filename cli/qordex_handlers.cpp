// The handler bases: the abort part, the device id set-up, the default
// operations and the progress items of long operations.
#include "cli/qordex_handlers.h"

#include <strings.h>

#include "cli/qordex_common.h"
#include "osl/osl_mutex.h"
#include "osl/osl_path.h"
#include "osl/osl_text.h"
#include "osl/osl_thread.h"

// Holds the life of a handler from its options to its exit code, and the abort path that may cut
// into it from another thread. A handler records its library command, runs it and clears it again
// before deleting it; abort() calls into that command under the same mutex that recording and
// clearing take. The outcome is kept in m_status, from which getExitCode and the progress items of
// long operations are derived.
#define QOR_STATUS_UNIT "qordex_handlers"

namespace QordexHandlers {
namespace {

constexpr uint32_t kExitFailureBits = 0x800000;

}  // namespace

std::string handlers_device_id(std::string id) {
  id = osl_trimmed(id, " ");
  if (id.empty()) return id;
  // "all" is matched only in lower case, the two bus names in any case.
  bool group = id == "all" || strcasecmp(id.c_str(), "SATA") == 0 || strcasecmp(id.c_str(), "SAS") == 0;
  // An id as long as the buffer would leave no room for the closing zero byte.
  if (group || id.size() >= OSL_DEVICE_NAME_SIZE) return id;
  char name[OSL_DEVICE_NAME_SIZE];
  // A failed mapping is not reported: the caller gets the trimmed id back.
  if (osl_file_make_device_name(id.c_str(), name) != 0) return id;
  return name;
}

CliCmdAbort::CliCmdAbort(const CliOptionMap& options) {
  // Presence alone counts, unlike isFlagSet: "silent" with the value "0" still silences.
  m_silent = options.count("s") != 0 || options.count("silent") != 0;
  if (osl_mutex_create(&m_abortMutex) != 0) throw QOR_OSL_STATUS(1);
}

CliCmdAbort::~CliCmdAbort() {
  if (m_abortMutex != nullptr) osl_thread_close(&m_abortMutex);
}

int CliCmdAbort::abort() {
  // Tested without the lock, so a handler with nothing running answers without waiting for the
  // mutex.
  if (m_hasRunning) {
    osl_mutex_lock(m_abortMutex);
    // The command may have been cleared between the test and the lock.
    if (m_runningAbort) {
      // Called with the mutex held: clearAbortCmd on the running thread waits until this returns,
      // so the command cannot be deleted under the call.
      int answer = m_runningAbort();
      // The answers 1 and 3 leave the flag as it was, because the operation has not ended yet.
      if (answer == CLI_ABORT_DONE) m_abortRequested = true;
      osl_mutex_unlock(m_abortMutex);
      return answer;
    }
    osl_mutex_unlock(m_abortMutex);
  }
  // This only leaves a mark. A command recorded later is not stopped by it; the handler has to ask
  // isAbortRequested itself.
  m_abortRequested = true;
  return CLI_ABORT_DONE;
}

void CliCmdAbort::recordAbortCmd(std::function<int()> abortFn) {
  osl_mutex_lock(m_abortMutex);
  m_runningAbort = std::move(abortFn);
  m_hasRunning = bool(m_runningAbort);
  osl_mutex_unlock(m_abortMutex);
}

void CliCmdAbort::clearAbortCmd() {
  // Makes a second call harmless, as when a handler clears the command itself and ~CliRunningCmd
  // follows.
  if (!m_hasRunning) return;
  osl_mutex_lock(m_abortMutex);
  m_runningAbort = nullptr;
  m_hasRunning = false;
  osl_mutex_unlock(m_abortMutex);
}

CliCmdHandler::CliCmdHandler(const std::string& commandName, const CliOptionMap& options)
    : CliCmdAbort(options), m_commandName(commandName), m_options(options) {
  // Needs m_options, which the initializer list has filled by now.
  m_deviceId = handlers_device_id(getOption("devid", "devid", ""));
}

CliCmdHandler::~CliCmdHandler() = default;

qor_status_t CliCmdHandler::applyConfig(CliRootItem&) { return 0; }

uint32_t CliCmdHandler::getExitCode() {
  // Read once, since m_status is atomic and may change between the test and its use.
  qor_status_t status = m_status;
  if (status == 0) return 0;
  // The shift moves the failure bit from 23 to 31: code 35 (0x23) gives 0x80002300.
  return (uint32_t(qor_status_code(status)) | kExitFailureBits) << 8;
}

bool CliCmdHandler::isPlainOutput() { return !isStructuredOutput(); }

unsigned CliCmdHandler::getOutputFiles(std::vector<CliNamedValue>& files) {
  files.clear();
  return 0;
}

CliCmdPropRead::CliCmdPropRead(const std::string& title, const CliOptionMap& options)
    : CliCmdHandler("Read " + title, options), m_outputFormat(getOutputFormat()) {}

qor_status_t CliCmdAsyncOp::buildOutput(CliContainerItem& container) {
  const char* state = "unknown";
  uint8_t percent = 0;
  // A run that already failed is not polled; its percentage stays 0.
  qor_status_t failure = m_status;
  if (failure != 0) {
    state = isAbortRequested() ? "aborted" : "error";
  } else {
    int progressState = CLI_PROGRESS_RUNNING;
    if (qor_status_t status = getProgress(percent, progressState); status != 0) return status;
    switch (progressState) {
      case CLI_PROGRESS_RUNNING:
        // Still running at 100 percent is shown as completed, at 99 as ongoing.
        state = percent >= 100 ? "completed" : "ongoing";
        break;
      case CLI_PROGRESS_COMPLETED:
        percent = 100;
        state = "completed";
        break;
      case CLI_PROGRESS_FAILED:
        percent = 0;
        state = "error";
        // The operation may report failure without having set m_status; code 1 then ensures that a
        // "failure" entry is added.
        failure = m_status != 0 ? qor_status_t(m_status) : QOR_LIB_STATUS(1);
        break;
      case CLI_PROGRESS_ABORTED:
        percent = 0;
        state = "aborted";
        break;
      default:
        percent = 0;
        break;
    }
  }
  // A failing add returns at once, and entries added before it stay in the container.
  if (qor_status_t status = container.addStr(state, "Progress"); status != 0) return status;
  if (qor_status_t status = container.addHex8(percent, "completion"); status != 0) return status;
  if (failure == 0) return 0;
  char message[256];
  qor_get_status_msg(failure, message, sizeof message);
  return container.addStr(message, "failure");
}

CliCmdAsyncAbort::CliCmdAsyncAbort(const std::string& commandName, const CliOptionMap& options)
    : CliCmdActions(commandName, options) {
  parseOptions();
}

void CliCmdAsyncAbort::parseOptions() {
  auto found = m_options.find("command_id");
  if (found != m_options.end()) {
    uint64_t id = 0;
    // Text that fails to convert or lies outside 1 to 0xFFFFFFFF leaves m_commandId at 0, which
    // execute takes as no id given.
    if (common_str_to_num(found->second, id, 10, "", 0xFFFFFFFFu, 1) == 0 && id != 0)
      m_commandId = uint32_t(id);
  }
  m_asyncUrl = isFlagSet("asyncUrl", "asyncUrl");
}

qor_status_t CliCmdAsyncAbort::execute(bool) {
  // Sends nothing to a drive: it only checks that a command id or a device names the operation,
  // and answers 35 when both are missing.
  m_status = m_commandId != 0 || !m_deviceId.empty() ? 0 : QOR_LIB_STATUS(35);
  return m_status;
}

}  // namespace QordexHandlers
