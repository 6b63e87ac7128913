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
qor_status_t osl_util_ioctl(const _OSL_PDEV* device, uint32_t code, void* in, uint32_t in_size,
                            void* out, uint32_t out_size, uint32_t* os_error);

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
