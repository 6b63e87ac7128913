// Dump files of the raw buffers a command read.
#include "osl/osl_text.h"
#include "cmdlib/cmdlib_bufdump.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_oplock.h"
#include "osl/osl_file.h"
#include "osl/osl_path.h"
#include "osl/osl_time.h"

#define QOR_STATUS_UNIT "cmdlib_gencmd"

namespace QordexCmdlib {

namespace {

constexpr const char kProductName[] = "QORDEX";
constexpr unsigned kPathReserve = 128;
constexpr unsigned kFolderPartSize = 128;
constexpr unsigned kNamePartSize = 64;
constexpr unsigned kBaseNameSize = 256;

}  // namespace

QorDevBufDump::QorDevBufDump(std::string folder, std::string deviceId, unsigned int) {
  if (qor_status_t status = setBasePath(std::move(folder), std::move(deviceId))) throw status;
}

QorDevBufDump::~QorDevBufDump() {
  clearBuffers();
  // Every dump was flushed and checked when it was written.
  if (m_dumpFile != nullptr) osl_file_close(m_dumpFile);
}

std::string QorDevBufDump::getDumpFileName() {
  if (m_basePath.empty()) return std::string();
  if (m_fileName.empty()) {
    m_fileName = m_basePath;
    for (const std::string* tag : {&m_firstTag, &m_secondTag})
      if (!tag->empty()) m_fileName += "-" + *tag;
    m_fileName += ".bin";
  }
  return m_fileName;
}

qor_status_t QorDevBufDump::binDump(void* file) { return writeDump(file, true); }

qor_status_t QorDevBufDump::hexDump(void* file) { return writeDump(file, false); }

qor_status_t QorDevBufDump::writeDump(void* file, bool binary) {
  const bool ownFile = file == nullptr;
  if (ownFile) {
    // A dump file that failed once was removed: a later dump must not
    // start a new one that looks whole.
    if (m_dumpFailed) return QOR_LIB_STATUS(kCmdFileWriteFailed);
    file = getDumpFile(binary);
  }
  if (file == nullptr) return QOR_LIB_STATUS(kCmdFileOpenFailed);
  auto* stream = static_cast<FILE*>(file);
  for (DezozuDevlib::QorLogBuffer* buffer : m_buffers) {
    if (buffer == nullptr) continue;
    if (binary)
      buffer->binDump(stream);
    else
      buffer->hexDump(stream);
  }
  // A full disk shows only when the buffered bytes go out. The dump file
  // stays open for the next dump, which appends to it.
  if (std::fflush(stream) == 0 && std::ferror(stream) == 0) return 0;
  if (ownFile) {
    osl_file_note_stream_failure(m_fileName.c_str(), stream);
    osl_file_close(stream);
    m_dumpFile = nullptr;
    m_dumpFailed = true;
    osl_file_remove(m_fileName.c_str());
  }
  return QOR_LIB_STATUS(kCmdFileWriteFailed);
}

void QorDevBufDump::strDump(std::stringstream& out) {
  out.str(std::string());
  out.clear();
  for (const DezozuDevlib::QorLogBuffer* buffer : m_buffers)
    if (buffer != nullptr) buffer->strDump(out);
}

void QorDevBufDump::clearBuffers() {
  for (DezozuDevlib::QorLogBuffer* buffer : m_buffers) delete buffer;
  m_buffers.clear();
}

void QorDevBufDump::startNewDumpFile() {
  if (m_dumpFile != nullptr) osl_file_close(m_dumpFile);
  m_dumpFile = nullptr;
  m_fileName.clear();
}

void QorDevBufDump::setFileTag(std::string first, std::string second) {
  m_firstTag = std::move(first);
  m_secondTag = std::move(second);
}

qor_status_t QorDevBufDump::setBasePath(std::string folder, std::string deviceId) {
  folder = osl_trimmed(folder, " \t");
  if (folder.empty()) folder.assign(1, '.');
  if (folder != "." && folder != ".." && osl_file_is_dir(folder.c_str()) != 0) return QOR_LIB_STATUS(57);

  unsigned pathSize = unsigned(folder.size()) + kPathReserve;
  std::unique_ptr<char[]> path(new (std::nothrow) char[pathSize]());
  if (!path) return QOR_LIB_STATUS(8);

  // The device part is the file-name part of the lock-file name.
  char folderPart[kFolderPartSize] = {};
  char namePart[kNamePartSize] = {};
  std::string lockName = QorDevOpLock::getDeviceIdFName(deviceId);
  if (qor_status_t status =
          osl_file_split_path(lockName.c_str(), folderPart, sizeof folderPart, namePart, sizeof namePart))
    return status;

  char baseName[kBaseNameSize];
  std::snprintf(baseName, sizeof baseName, "%s-%" PRId64 "-%s", kProductName, osl_clib_time(nullptr), namePart);
  if (qor_status_t status = osl_file_join_path(folder.c_str(), baseName, path.get(), pathSize)) return status;
  m_folder = folder;
  m_basePath = path.get();
  return 0;
}

FILE* QorDevBufDump::getDumpFile(bool binary) {
  if (m_dumpFile != nullptr) return m_dumpFile;
  if (getDumpFileName().empty()) return nullptr;
  // Dumps made in the same second carry the same name: each gets a file of
  // its own, and the name becomes the one taken.
  m_dumpFile = osl_file_create_unique(m_fileName, binary ? OSL_FILE_WRITE_UPDATE_BINARY : OSL_FILE_WRITE_TEXT);
  return m_dumpFile;
}

}  // namespace QordexCmdlib
