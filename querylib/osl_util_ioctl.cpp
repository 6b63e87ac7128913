// Device I/O control and the trace lines shared by the native transports.
#include "querylib/osl_util_ioctl.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <new>
#include <optional>
#include <string>

#include "osl/host/host.h"
#include "osl/host/win_ioctl.h"
#include "osl/osl_log.h"

// Sends device I/O control calls to the host layer and writes the trace lines around them. Two
// process-wide atomic counters follow the drive commands: an OslUtilSentCommand raises both when
// built and lowers only the outstanding one when destroyed. The call wrapper holds such an object
// across a request that carries a command, and other routes can hold their own. The log helpers
// share no state with the counters.
#define QOR_STATUS_UNIT "osl_util"

namespace {

const char* const kPriorityNames[] = {"Alert", "Critical", "Error", "Warning", "Notice", "Info", "Debug"};

std::atomic<uint64_t> g_commandsStarted{0};
std::atomic<uint64_t> g_commandsOut{0};

// The requests that carry a command to a drive. A miniport request may only
// ask the adapter; counting it errs on the side of "something was sent".
constexpr uint32_t kCommandRequests[] = {QorWin::IOCTL_SCSI_PASS_THROUGH, QorWin::IOCTL_SCSI_PASS_THROUGH_DIRECT,
                                         QorWin::IOCTL_ATA_PASS_THROUGH_DIRECT, QorWin::IOCTL_SCSI_MINIPORT};

bool carriesCommand(uint32_t code) {
  return std::find(std::begin(kCommandRequests), std::end(kCommandRequests), code) != std::end(kCommandRequests);
}

}  // namespace

OslUtilSentCommand::OslUtilSentCommand() {
  g_commandsStarted.fetch_add(1, std::memory_order_relaxed);
  g_commandsOut.fetch_add(1, std::memory_order_relaxed);
}

OslUtilSentCommand::~OslUtilSentCommand() { g_commandsOut.fetch_sub(1, std::memory_order_relaxed); }

// The two loads are separate, not one snapshot: a command that starts between them shows in out
// but not yet in started.
osl_util_sent_commands osl_util_commands_sent() {
  osl_util_sent_commands sent;
  sent.started = g_commandsStarted.load(std::memory_order_relaxed);
  sent.out = g_commandsOut.load(std::memory_order_relaxed);
  return sent;
}

qor_status_t osl_util_ioctl(const _OSL_PDEV* device, uint32_t code, void* in, uint32_t in_size,
                            void* out, uint32_t out_size, uint32_t* os_error) {
  uint32_t error = 0;
  uint32_t returned = 0;
  std::optional<OslUtilSentCommand> counted;
  // Lives until the function returns, so the command counts as out for the whole host call,
  // whether it succeeds or fails. A null device sends nothing and is not counted; it fails with OS
  // error 0.
  if (device != nullptr && carriesCommand(code)) counted.emplace();
  bool ok = device != nullptr &&
            QorHost::host().ioctl(device->handle, code, in, in_size, out, out_size, &returned, &error);
  if (ok) return 0;
  if (os_error != nullptr) *os_error = error;
  return QOR_OSL_STATUS(1);
}

int osl_util_log_at(int priority, const char* format, ...) {
  if (priority < 1 || priority > 6) priority = OSL_LOG_DEBUG;
  // The prefix becomes part of the format and holds no percent sign, so the arguments still line
  // up. Priority 4 takes index 3, "Warning: ".
  std::string prefixed = std::string(kPriorityNames[priority - 1]) + ": " + format;
  va_list args;
  va_start(args, format);
  int result = osl_log_vprint(priority, prefixed.c_str(), args);
  va_end(args);
  return result;
}

void osl_util_log_line_end(int priority) {
  osl_log_print(priority >= 1 && priority <= 6 ? priority : OSL_LOG_DEBUG, "\n");
}

void osl_util_log_ioctl_failure(int priority, uint32_t os_error) {
  // Info is kept for a call that failed without an OS error; a real OS error
  // is never logged below Warning.
  if (priority == 6 && os_error != 0) priority = 4;
  osl_util_log_at(priority, "IOCTL Failure: (error: %u)\n", os_error);
}

std::string osl_util_hex_bytes(const uint8_t* bytes, unsigned length) {
  std::string text;
  text.reserve(size_t(length) * 3);
  // Two hex digits, a blank and the terminating null: 0x0A gives "0a ".
  char byte[4];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x ", bytes[i]);
    text += byte;
  }
  return text;
}

void osl_util_log_cdb(const uint8_t* block, unsigned length) {
  if (block == nullptr || length == 0) return;
  osl_log_print(OSL_LOG_INFO, "\n");
  // Building the text allocates; running out of memory then costs only the trace line, and the
  // exception does not reach the caller.
  try {
    osl_log_print(OSL_LOG_INFO, "Info: CDB: %s\n", osl_util_hex_bytes(block, length).c_str());
  } catch (const std::bad_alloc&) {
    osl_log_print(OSL_LOG_INFO, "Info: CDB: Error logging CDB (Memory overflow)\n");
  }
}
