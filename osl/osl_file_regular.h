// Reading a whole small file that someone else may have put in place (a
// description, a state file), so that what stands at its path can neither
// hang the run nor make it read without end.
#pragma once

#include <cstddef>
#include <string>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Reads the regular file at path, at most max_bytes of it, into text. The
// file is opened without blocking and examined before its first byte is
// read: a FIFO would wait for a writer, and a device such as /dev/zero never
// ends. With follow_links false a symbolic link at path is refused too.
// Status 0; 16 when it cannot be opened (*os_error, when given, takes the
// system's error number, ENOENT for a path with nothing at it); 56 when it
// is no regular file; 6 when it holds more than max_bytes (a file that grows
// while it is read is refused, not cut); 59 when a read fails. why takes the
// reason, without the path: "a FIFO, not a regular file".
qor_status_t osl_file_read_regular(const std::string& path, size_t max_bytes, bool follow_links, std::string& text,
                                   std::string& why, int* os_error = nullptr);

QORDEX_API_END
