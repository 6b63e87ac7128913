// The program's own addition to the OS layer: the names in one directory.
#pragma once

#include <string>
#include <vector>

#include "osl/qor_status.h"

// Appends the name of every entry of the directory (".", "..", files and
// sub-directories, in the file system's order) to names, which is not
// emptied first. Code 16 when the directory cannot be read (names is then
// unchanged), code 8 when memory runs out.
qor_status_t osl_directory_list(const char* path, std::vector<std::string>& names);
