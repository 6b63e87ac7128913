// The running program and other processes: executable path, service folder,
// process image names, process id and computer name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

constexpr unsigned OSL_EXE_PATH_SIZE = 511;
constexpr unsigned OSL_PROCESS_NAME_SIZE = 256;
constexpr unsigned OSL_COMPUTER_NAME_SIZE = 100;

qor_status_t osl_clib_get_exe_path(char buffer[OSL_EXE_PATH_SIZE]);
// The executable's folder when it is the service variant ("DEZOZUD"), else "".
qor_status_t osl_clib_get_service_dir(char* buffer, unsigned size);
// Image base name of a process, a final ".exe" cut.
qor_status_t osl_clib_get_process_name(uint32_t pid, char out[OSL_PROCESS_NAME_SIZE]);
// The arguments a process was started with, its program first; code 1 when
// they cannot be read (the process is gone, or not ours to read).
qor_status_t osl_clib_get_process_args(uint32_t pid, std::vector<std::string>& args);
uint32_t osl_clib_getpid();
qor_status_t osl_clib_get_computer_name(char* buffer, unsigned size);

QORDEX_API_END
