// Paths and device names. Both "\\" and "/" separate directories in the paths
// this layer reads; paths it builds are joined with "/".
#pragma once

#include <string_view>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

constexpr unsigned OSL_EXE_DIR_PATH_SIZE = 512;
constexpr unsigned OSL_DEVICE_NAME_SIZE = 32;

// The file name of a path: what follows its last "\\" or "/" (the whole
// path when it has none). The view points into path.
std::string_view osl_file_base_name(std::string_view path);

// Splits path into its directory (trailing separators removed) and its file
// name with extension. Status 25 for a null argument or a zero size, 6 when a
// part does not fit its buffer (or the extension is longer than 31).
qor_status_t osl_file_split_path(const char* path, char* directory, unsigned directory_size, char* name,
                                 unsigned name_size);
// directory + "/" + name, or name alone when directory is empty. Status 25 for
// a null argument or a zero size, 6 when the result would not fit out.
qor_status_t osl_file_join_path(const char* directory, const char* name, char* out, unsigned size);
// name in the directory of the running executable.
qor_status_t osl_file_exe_dir_path(const char* name, char out[OSL_EXE_DIR_PATH_SIZE]);
// A command-line device id to a device name: "3" -> "PHYSICALDRIVE3",
// "2:5" -> "SCSI2:5", anything else unchanged.
qor_status_t osl_file_make_device_name(const char* id, char out[OSL_DEVICE_NAME_SIZE]);

QORDEX_API_END
