// Tar (ustar) archives for the log decoder: unpacking archived input and
// packing results. An archive path of "-" is standard input or output.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_logsource.h"
#include "osl/qor_status.h"

// What one extraction takes from an archive. The files unpacked are log
// images that the decoder reads whole into one buffer, so a member may
// claim no more than that reader takes; the rest bounds the disk space, the
// entries and the bookkeeping of one extraction whatever the archive says.
struct TarLimits {
  uint64_t memberBytes = QordexCmdlib::kCmdlibWholeFileMax;  // one regular file's size
  uint64_t totalBytes = uint64_t(16) << 30;                  // all regular files' sizes together: 16 GiB
  unsigned members = 4096;                                   // headers read
  unsigned madeEntries = 8192;  // files, links and folders made, folders made on a member's way included
};

// Why an extraction stopped: the member's path as the archive gives it
// (empty when no member is concerned, as for an archive that cannot be
// opened or a header that cannot be read) and the reason in words.
struct TarFailure {
  std::string member;
  std::string reason;
};

// Extracts every member below targetDir (the working directory when empty),
// restoring modification times. Stops with code 1 at the first member that
// cannot be placed safely or whole: an absolute path or one holding "..", a
// link that leads outside targetDir or passes through another link, a
// sparse file, a size beyond the limits, data cut short, more members than
// the limits allow, or a member that cannot be written. A member replaces
// what stands in its place; a failed extraction leaves nothing it made
// behind and puts back what members replaced, and failure (when given)
// says why.
qor_status_t handlers_tar_extract(const std::string& archivePath, const std::string& targetDir,
                                  TarFailure* failure = nullptr, const TarLimits& limits = TarLimits());
// The line that reports a failed extraction of archivePath:
// "'<archive>': member '<member>': <reason>" (without the member part when
// none is concerned), with the archive's names made safe to print.
std::string handlers_tar_failure_text(const std::string& archivePath, const TarFailure& failure);
// Packs every entry of sourceDir, recursively, under its path relative to
// sourceDir. A file that cannot be opened is reported to the event log and
// packed without data; other failures stop with code 1 (8 out of memory).
qor_status_t handlers_tar_create(const std::string& sourceDir, const std::string& archivePath);
