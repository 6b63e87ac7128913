// The log directories of log address 00h: read with SMART READ LOG it is the
// SMART log directory, read with READ LOG EXT the general-purpose (GPL) log
// directory. Word 0 is the logging version; the word at byte 2a gives the
// page count of log address a (in the SMART directory only its low byte
// counts). Views over bytes; they send nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_logbuffer.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

inline constexpr uint8_t kQorAtaLogDirectory = 0x00;

class QorAtaSlLogDir : public QorLogBuffer {
 public:
  // 512 zero bytes, log 00h, page 0, "SMART Log directory".
  QorAtaSlLogDir();
  // A copy of source; code 7 below 512 bytes.
  explicit QorAtaSlLogDir(const QorLogBuffer& source);
  using QorLogBuffer::operator=;

  uint16_t getVersion() const;
  // The byte at 2a (for address 0 the version's low byte).
  uint8_t getPageCount(uint8_t address) const;
};

class QorAtaGplLogDir : public QorLogBuffer {
 public:
  // 512 zero bytes, log 00h, page 0, "GPL Log directory".
  QorAtaGplLogDir();
  explicit QorAtaGplLogDir(const QorLogBuffer& source);
  using QorLogBuffer::operator=;

  uint16_t getVersion() const;
  // The word at 2a (for address 0 the version).
  uint16_t getPageCount(uint8_t address) const;
};

inline constexpr unsigned kQorAtaLogAddresses = 256;

// The page counts of the 256 addresses of a directory read into a 512-byte
// buffer: the word N at byte 2a stands for the pages 0 .. N-1 of address a.
// A directory may claim 65535 pages for every address, so the counts are
// what is kept; nothing is expanded here. Code 7 for a shorter buffer.
qor_status_t qorAtaLogDirPageCounts(const QorBuffer& directory, std::array<uint16_t, kQorAtaLogAddresses>& counts);

// The 256 entries of a directory as the device's log directory result
// hands them out, addresses 0 to 255: the page count, the log's name for
// kind and kind itself as the entry's value. Code 7 for a shorter buffer.
qor_status_t qorAtaLogDirEntries(const QorBuffer& directory, _QorDevLogType kind, std::vector<_QorDirEntry>& out);

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal

QORDEX_API_END
