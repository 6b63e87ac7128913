// The pieces that the native transports share: one device I/O control call
// through the host layer, its failure line, the command-block trace and the
// priority-prefixed log line.
#pragma once

#include <cstdint>
#include <string>

#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// One synchronous I/O control call on an open device. 0 on success; on
// failure code 1 (module 5), with the OS error stored when os_error is given.
// A pass-through or miniport request is counted as a drive command.
qor_status_t osl_util_ioctl(const _OSL_PDEV* device, uint32_t code, void* in, uint32_t in_size,
                            void* out, uint32_t out_size, uint32_t* os_error);

// The drive commands this process handed to the host (pass-through and
// controller requests), and those not back yet: a run stopped by a signal
// tells from them whether it sent anything, and whether a drive holds one
// of its commands now.
struct osl_util_sent_commands {
  uint64_t started = 0;
  uint64_t out = 0;
};
osl_util_sent_commands osl_util_commands_sent();
// Counts one drive command for its lifetime (the controller routes, which
// do not pass osl_util_ioctl).
class OslUtilSentCommand {
 public:
  OslUtilSentCommand();
  ~OslUtilSentCommand();
  OslUtilSentCommand(const OslUtilSentCommand&) = delete;
  OslUtilSentCommand& operator=(const OslUtilSentCommand&) = delete;
};

// The empty line that closes a command report, at its priority (outside 1 to
// 6: at 7).
void osl_util_log_line_end(int priority);

// "IOCTL Failure: (error: %u)\n" prefixed by the name of the priority it is
// logged at (priority 6 logs the Info text only for error 0, else Warning).
void osl_util_log_ioctl_failure(int priority, uint32_t os_error);

// The bytes as "%02x " each (throws std::bad_alloc on exhaustion).
std::string osl_util_hex_bytes(const uint8_t* bytes, unsigned length);

// An empty line and "Info: CDB: " followed by the bytes as "%02x ".
void osl_util_log_cdb(const uint8_t* block, unsigned length);

// Logs format, prefixed with "<priority name>: ", at the priority; a priority
// outside 1 to 6 logs with the Debug prefix at 7.
int osl_util_log_at(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

QORDEX_API_END
