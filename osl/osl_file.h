// Files and directories: C streams opened in the numbered modes, and the
// file-system checks and changes the rest of the system uses. Sizes and
// offsets are 64-bit throughout.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

// Open modes of osl_file_open. Text and binary modes are the same on this
// host; the numbers are what callers pass.
enum osl_file_mode : unsigned {
  OSL_FILE_READ = 1,                  // "r"
  OSL_FILE_READ_UPDATE = 2,           // "r+"
  OSL_FILE_WRITE_TEXT = 3,            // "wt"
  OSL_FILE_WRITE_UPDATE_TEXT = 4,     // "w+t"
  OSL_FILE_APPEND_TEXT = 5,           // "at"
  OSL_FILE_APPEND_UPDATE_TEXT = 6,    // "a+t"
  OSL_FILE_READ_BINARY = 7,           // "rb"
  OSL_FILE_WRITE_UPDATE_BINARY = 8,   // "wb+"
  OSL_FILE_APPEND_UPDATE_BINARY = 9,  // "ab+"
};

// Streams. A file is shared for reading only: while one holder writes it,
// no other opener gets it (see osl_file.cpp for how far this host honours it).
// The appending modes take a regular file only (osl_file_open_append): what
// else stands at path is refused at once, and noted as what it is.
FILE* osl_file_open(const char* path, unsigned mode);
// The same, but an open that meets another holder waits up to wait_ms for
// it to let go (a file that many processes append to, one short write each).
FILE* osl_file_open_wait(const char* path, unsigned mode, unsigned wait_ms);
// osl_file_open_wait in mode OSL_FILE_APPEND_TEXT for a log that many runs
// of the program append to and that is the program's own (CLI.log): opened
// as osl_file_open_append opens an own log, so that no run appends through a
// link planted at the log's name or into another user's file.
FILE* osl_file_open_log(const char* path, unsigned wait_ms);
// What osl_file_open_append takes at path: any regular file, through a
// link too; or a log the program keeps for itself, which must be the
// process's own (below).
enum osl_file_append_target : unsigned {
  OSL_APPEND_ANY_FILE = 1,
  OSL_APPEND_OWN_LOG = 2,
};
// What osl_file_open_append refused in a regular file that is to be an own
// log: one with more than one name (a hard link), one of another user.
// Neither value is a file type of st_mode.
constexpr unsigned OSL_FILE_REFUSED_LINKED = 1;
constexpr unsigned OSL_FILE_REFUSED_FOREIGN = 2;
// Opens path for appending to a regular file: flags are O_WRONLY or O_RDWR
// with O_APPEND, O_CREAT to make a missing file (mode 0666 less the umask),
// O_CLOEXEC as wanted. The open never waits for what stands at path (a FIFO
// would hold it until a reader came, a device until it answered). For
// OSL_APPEND_OWN_LOG a symbolic link at path is refused, and so is a file
// with more than one link or owned by another user than the process's
// effective one; for OSL_APPEND_ANY_FILE a link is followed. The
// descriptor, or -1 with errno set; then *refused (when given) takes the
// type bits of what stands at path when that is no regular file (S_IFIFO,
// ...), or OSL_FILE_REFUSED_LINKED or _FOREIGN, else 0
// (osl_file_refusal_reason names each). Only calls that a signal handler may
// make.
int osl_file_open_append(const char* path, int flags, osl_file_append_target target, unsigned* refused);
// The words for what osl_file_open_append refused ("Is a FIFO", "Has more
// than one link", "Is owned by another user", ...).
std::string osl_file_refusal_reason(unsigned refused);
// A new file for writing text, shared for reading only; null (errno EEXIST)
// when a file of that name exists already, so that two writers can never
// end up in one file. Nothing goes to the event log: the caller decides
// whether a taken name is a failure or a reason to pick another.
FILE* osl_file_create_new(const char* path);
// A new file at path, or, when that name is taken, at the first free name of
// path with "-1", "-2", ... put before its extension ("x-1.bin"); path is
// then the name taken. mode is a writing mode of osl_file_open (its O_TRUNC
// never applies: the file is new). Two runs that make the same name in one
// second each get a file of their own, and neither overwrites the other's.
// Null with errno set (reported to the event log) when no file can be made.
// A name taken by anything (a link, a FIFO, another user's file) is passed
// over, never opened.
FILE* osl_file_create_unique(std::string& path, unsigned mode);
// What a file the run created is known by, so that it removes that file and
// no other put at its name since: the file's device and inode.
struct osl_file_identity {
  uint64_t device = 0;
  uint64_t inode = 0;
};
// The identity of the file open as stream; false when it cannot be had.
bool osl_file_identify(FILE* stream, osl_file_identity* identity);
// Removes path when what stands there (not followed through a link) is
// still the file of identity: 0; 1 when that is gone or another stands
// there, which is left as it is.
qor_status_t osl_file_remove_created(const char* path, const osl_file_identity& identity);
qor_status_t osl_file_close(FILE* stream);
// The last file or folder of this thread that could not be made, opened for
// writing or found (its path and why: the system's text of the error), so
// that the status "File open failed" can be followed by what failed and why.
// The opens of this layer that write note their failures; a caller notes
// one that no open saw (a folder that cannot be listed). Taking it clears it.
void osl_file_note_failure(const char* path, int error);
// The same with the reason as text (one the system has no error number
// for, or a failure taken and noted again).
void osl_file_note_failure_reason(const char* path, const std::string& reason);
// Notes a path that names no object of the wanted kind (a folder when
// wantFolder, else a regular file): the system's error when nothing can be
// found there, else what is there ("Not a directory" for a wanted folder;
// "Is a directory", "Is a character device", ... for a wanted file).
void osl_file_note_missing(const char* path, bool wantFolder);
// The words osl_file_note_missing uses for an object of the given st_mode
// type that is not what was wanted ("Is a FIFO", "Is a symbolic link", ...).
std::string osl_file_kind_reason(unsigned mode, bool wantFolder);
// Notes a read or write of stream, the file at path, that fell short: the
// system's error when the stream's error flag is set, else that the file
// ended before the bytes wanted ("Unexpected end of file").
void osl_file_note_stream_failure(const char* path, FILE* stream);
bool osl_file_take_failure(std::string& path, std::string& reason);
// Whether this thread's noted failure is path with reason (it stays noted).
bool osl_file_failure_noted(const std::string& path, const std::string& reason);
// Closes a written stream and tells whether every byte reached the file (a
// full disk shows only at the flush or the close): 0, or the system's error
// number of the first failure (of a write before, when that left the
// stream's error flag set; EIO when the system kept none).
int osl_file_complete(FILE* stream);
// Closes a file that was written through path and checks that every byte
// reached it: 0, or 60 ("File write failed") once the file has been removed,
// so that a partial file is never taken for a whole one; the path and the
// reason are noted (osl_file_note_failure) for the report that follows.
qor_status_t osl_file_finish(FILE* stream, const char* path);
qor_status_t osl_file_flush(FILE* stream);
int osl_file_printf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int osl_file_vprintf(FILE* stream, const char* format, va_list args);
// Elements are single bytes: size is not used, count bytes are transferred.
size_t osl_file_read(void* buffer, size_t size, size_t count, FILE* stream);
size_t osl_file_write(const void* buffer, size_t size, size_t count, FILE* stream);
// Seeks from the start of the file; the C runtime's result, 1 for a null stream.
int osl_file_seek(FILE* stream, int64_t offset);
// The position, or -1 for a null stream.
int64_t osl_file_tell(FILE* stream);

// Files and directories.
qor_status_t osl_file_exists(const char* path);
qor_status_t osl_file_is_file(const char* path);
qor_status_t osl_file_is_dir(const char* path);
qor_status_t osl_file_check_dir(const char* path);
// 0 when this process may write into path (a file or a directory), else 58.
qor_status_t osl_file_is_writable(const char* path);
qor_status_t osl_file_get_size(const char* path, uint64_t* size);
qor_status_t osl_file_remove(const char* path);
qor_status_t osl_file_rename(const char* old_path, const char* new_path);
qor_status_t osl_file_make_dir(const char* path);
qor_status_t osl_file_remove_dir(const char* path);
qor_status_t osl_file_change_dir(const char* path);
qor_status_t osl_file_get_cwd(char* buffer, unsigned length);

QORDEX_API_END
