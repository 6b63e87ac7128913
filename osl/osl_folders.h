// The folders the system keeps its files in, from the environment variables
// "programdata", "programfiles" and "Temp". When a variable is not set, this
// host's equivalent stands in: /var/lib, /usr/local/lib, and $TMPDIR or /tmp.
#pragma once

#include <string>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

enum osl_path_type : unsigned {
  OSL_PATH_PROGRAM_FILES = 0,
  OSL_PATH_PROGRAM_DATA = 1,
  OSL_PATH_TEMP = 2,
};

constexpr unsigned OSL_LOCK_FILE_PATH_SIZE = 256;

qor_status_t osl_clib_getenv(const char* name, char* buffer, unsigned size);
qor_status_t osl_clib_get_temp_dir(char* buffer, unsigned size);
// A fresh folder that only this run knows and only its user may enter:
// "<temporary folder>/<prefix>-XXXXXX" (in the current folder when no
// temporary folder can be had). Empty when none can be made. Files a run
// unpacks go there, never under a name that another run (or another user)
// could take, remove or link elsewhere first.
std::string osl_clib_make_temp_dir(const char* prefix);
// <programdata>/vorlane/QORDEX, created level by level; a program-data
// folder that does not exist is made first, with mode 0700 (it is the
// operator's own). Code 16 when a level cannot be made. Without create,
// only the path.
qor_status_t osl_clib_get_data_dir(char* buffer, unsigned size, bool create = true);
// <programdata>/vorlane/QORDEX/lock, created level by level (the program-data
// folder as above) only with create.
qor_status_t osl_clib_get_lock_dir(char* buffer, unsigned size, bool create);
// The lock folder (created) + "/" + the base name of file_name.
qor_status_t osl_clib_get_lock_file_path(const char* file_name, char out[OSL_LOCK_FILE_PATH_SIZE]);
// <programfiles>/vorlane/QORDEX/ (with the final separator).
qor_status_t osl_clib_get_install_dir(char* buffer, unsigned size);
// The folder of path_type followed directly by name.
qor_status_t osl_clib_get_path(char* buffer, unsigned size, unsigned path_type, const char* name);

QORDEX_API_END
