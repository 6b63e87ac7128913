// What the offline log commands start from: the drive model named as text,
// and the bytes of a saved file.
#pragma once

#include <cstdint>
#include <string>

#include "devlib/qorlib_buffer.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// The drive-model index (0-7 SATA, 8-13 SAS families) of a model number
// given exactly, case and all; false for any other text.
bool cmdlib_intlog_model_index(const std::string& model, int& index);

// The largest file cmdlib_read_whole_file takes: a buffer's length is a
// 32-bit count.
inline constexpr uint64_t kCmdlibWholeFileMax = UINT32_MAX;

// Replaces buffer's bytes with the whole file at path: 16 when it is no
// regular file or cannot be examined (the path and why then noted,
// osl_file_note_failure), 6 when it is empty or larger than
// kCmdlibWholeFileMax, else the mapping's or the resize's status.
qor_status_t cmdlib_read_whole_file(const std::string& path, DezozuDevlib::QorBuffer& buffer);

}  // namespace QordexCmdlib

QORDEX_API_END
