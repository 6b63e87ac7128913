// Tar (ustar) archives for the log decoder: unpacking archived input and
// packing results. An archive path of "-" is standard input or output.
#pragma once

#include <string>

#include "osl/qor_status.h"

// Extracts every member below targetDir (the working directory when empty),
// restoring modification times. A member whose path is absolute or holds
// "..", or a link that leads outside targetDir, stops the extraction with
// code 1; so does the first member that cannot be written.
qor_status_t handlers_tar_extract(const std::string& archivePath, const std::string& targetDir);
// Packs every entry of sourceDir, recursively, under its path relative to
// sourceDir. A file that cannot be opened is reported to the event log and
// packed without data; other failures stop with code 1 (8 out of memory).
qor_status_t handlers_tar_create(const std::string& sourceDir, const std::string& archivePath);
