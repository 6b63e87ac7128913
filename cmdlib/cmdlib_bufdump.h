// Raw buffers that a command read, kept for saving: the dump-file name and
// binary, hexadecimal and in-memory text dumps. Commands inherit it as a
// second base and append the buffers they read.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "devlib/qorlib_logbuffer.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class QorDevBufDump {
 public:
  using BufferList = std::vector<DezozuDevlib::QorLogBuffer*>;

  // Sets the base path from folder and device id; throws the status of
  // setBasePath. The unsigned argument is not used.
  QorDevBufDump(std::string folder, std::string deviceId, unsigned int);
  ~QorDevBufDump();
  // The buffers and the dump file are owned: no copies.
  QorDevBufDump(const QorDevBufDump&) = delete;
  QorDevBufDump& operator=(const QorDevBufDump&) = delete;

  BufferList::iterator bufBegin() { return m_buffers.begin(); }
  BufferList::iterator bufEnd() { return m_buffers.end(); }
  size_t bufCount() const { return m_buffers.size(); }

  // "<folder>/QORDEX-<time>-<device>[-<tag1>][-<tag2>].bin", fixed at its
  // first use; empty without a base path.
  std::string getDumpFileName();
  // Every non-null buffer's bytes in order, to file, or to the dump file
  // when file is null, which stays open so that a later dump appends. 0 when
  // every byte reached the file. Otherwise 16 (the dump file cannot be
  // created) or 60 (a write or the flush failed: a full or read-only disk),
  // and a dump file not written whole is removed, so that no one takes it
  // for the log.
  qor_status_t binDump(void* file);
  // Every non-null buffer's hex dump, likewise.
  qor_status_t hexDump(void* file);
  // The stream emptied, then every non-null buffer as "%02x " groups, or
  // "Empty Buffer" for one without data.
  void strDump(std::stringstream& out);
  void clearBuffers();
  // Closes the dump file and lets the next dump name a new one from the tags
  // then set (a read of several ranges writes one file per range).
  void startNewDumpFile();

 protected:
  void setFileTag(std::string first, std::string second);
  // Blanks and tabs around folder trimmed, none left meaning "."; 57 when it
  // is not a directory, else the status of joining folder and base name.
  qor_status_t setBasePath(std::string folder, std::string deviceId);
  // The dump file, opened on first use ("wb+" binary, "wt" text); null when
  // it cannot be opened.
  FILE* getDumpFile(bool binary);

  BufferList m_buffers;

 private:
  qor_status_t writeDump(void* file, bool binary);

  std::string m_folder;
  std::string m_basePath;
  std::string m_firstTag;
  std::string m_secondTag;
  std::string m_fileName;
  FILE* m_dumpFile = nullptr;
  bool m_dumpFailed = false;
};

}  // namespace QordexCmdlib

QORDEX_API_END
