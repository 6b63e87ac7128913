// The device-dump file: a 32-byte file header, one 16-byte data header per
// section, then the sections' data back to back. Every number is
// little-endian. A section that could not be read at collection time keeps
// its place: it carries the code byte of its status in its header and the
// whole 8-byte status word as its data.
//
// The header classes lay the tables below over their bytes; the writer and
// the reader are the only code that knows where a section's data lies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/qorlib_layout.h"
#include "osl/osl_dev.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr QorFieldSpec kQorDevDumpFileHeader[] = {
    {"Signature", 0, 8, kQorAscii},
    {"Version", 8, 1},
    {"Device Type", 9, 1},  // 1 SCSI, 2 ATA, 0 unknown
    {"Section Count", 28, 1},
};
static_assert(qorLayoutValid(kQorDevDumpFileHeader) && qorLayoutSize(kQorDevDumpFileHeader) == 29);

inline constexpr QorFieldSpec kQorDevDumpDataHeader[] = {
    {"Kind", 0, 1},      {"Status Code", 1, 1}, {"Page", 2, 1},
    {"Parameter", 3, 4}, {"Data Offset", 7, 4}, {"Data Length", 11, 4},
};
static_assert(qorLayoutValid(kQorDevDumpDataHeader) && qorLayoutSize(kQorDevDumpDataHeader) == 15);

inline constexpr QorFieldSpec kQorDevDumpFeatureHeader[] = {
    {"Validity", 0, 1},
    {"Feature Value", 1, 4},
    {"Data Length", 5, 2},
};
static_assert(qorLayoutValid(kQorDevDumpFeatureHeader) && qorLayoutSize(kQorDevDumpFeatureHeader) == 7);

inline constexpr unsigned kQorDevDumpFileHeaderLength = 32;
inline constexpr unsigned kQorDevDumpDataHeaderLength = 16;
inline constexpr unsigned kQorDevDumpMaxSections = 255;
inline constexpr unsigned kQorDevDumpFormatVersion = 1;
// The data of a failed section: its whole status word.
inline constexpr unsigned kQorDevDumpErrDataLen = 8;

// The file's device-type byte and the library's device type are swapped:
// the file says 1 for SCSI and 2 for ATA.
uint8_t qorlib_devdump_type_byte(osl_dev_type type);
// 255 for a byte that names neither.
osl_dev_type qorlib_devdump_dev_type(uint8_t byte);

// One data header: a 16-byte window of the header block.
class QorDevDumpDataHeader : public QorSubBuffer {
 public:
  QorDevDumpDataHeader(QorBuffer& block, unsigned index);
  QorBufRecord fields() { return QorBufRecord(*this, kQorDevDumpDataHeader); }
};

// The header block: the file header and, when built for a count, the data
// headers that follow it ((count + 2) * 16 bytes).
class QorDevDumpFileHeader : public QorBuffer {
 public:
  // The 32-byte file header alone: signature, version 1, device type 0,
  // count 0, no data headers. For reading the start of a file.
  QorDevDumpFileHeader();
  // The whole block for count sections. Throws code 6 for a count of 0 or
  // above 255, code 8 when out of memory.
  QorDevDumpFileHeader(uint8_t typeByte, unsigned count);
  QorDevDumpFileHeader(const QorDevDumpFileHeader&) = delete;
  QorDevDumpFileHeader& operator=(const QorDevDumpFileHeader&) = delete;

  QorBufRecord fields() { return QorBufRecord(*this, kQorDevDumpFileHeader); }
  // Data header i, or null for i at or beyond the count.
  QorDevDumpDataHeader* dataHeader(unsigned i) { return i < m_headers.size() ? m_headers[i].get() : nullptr; }
  unsigned dataHeaderCount() const { return unsigned(m_headers.size()); }

 private:
  std::vector<std::unique_ptr<QorDevDumpDataHeader>> m_headers;
};

// One 8-byte feature header and, when the value area is not empty, a view
// of the a bytes after it.
class QorDevDumpFeatureHeader : public QorSubBuffer {
 public:
  QorDevDumpFeatureHeader(QorBuffer& section, unsigned offset, unsigned areaLength);
  QorBufRecord fields() { return QorBufRecord(*this, kQorDevDumpFeatureHeader); }
  // Null when the area is empty.
  QorSubBuffer* valueData() { return m_data.get(); }

 private:
  std::unique_ptr<QorSubBuffer> m_data;
};

// A feature section: the current values' header and area, then the saved
// values' header and area; 2 * a + 16 bytes.
class QorDevDumpFeatureBuffer : public QorBuffer {
 public:
  // The area size a of a section of length bytes.
  static unsigned areaLength(unsigned length) { return length <= 16 ? 0 : (length - 16) / 2; }

  // A new zero-filled section.
  explicit QorDevDumpFeatureBuffer(unsigned area);
  // A copy of a section read from a file; throws code 6 unless source is
  // 2 * area + 16 bytes long.
  QorDevDumpFeatureBuffer(const QorBuffer* source, unsigned area);
  QorDevDumpFeatureBuffer(const QorDevDumpFeatureBuffer&) = delete;
  QorDevDumpFeatureBuffer& operator=(const QorDevDumpFeatureBuffer&) = delete;

  QorDevDumpFeatureHeader& current() { return *m_current; }
  QorDevDumpFeatureHeader& saved() { return *m_saved; }
  unsigned area() const { return m_area; }

  // Drops the saved values' area at the end; the buffer shrinks by a.
  qor_status_t dropSavedValues();
  // Drops the current values' area: the saved header and its data move down
  // and the buffer shrinks by a. Either area is dropped once (code 1 after).
  qor_status_t dropCurrentValues();

 private:
  void makeHeaders();

  unsigned m_area;
  bool m_dropped = false;
  std::unique_ptr<QorDevDumpFeatureHeader> m_current;
  std::unique_ptr<QorDevDumpFeatureHeader> m_saved;
};

// Writing: the header block for the sections. Every section whose status is
// not 0 first has its buffer replaced by the 8-byte status word. Code 6 for
// no sections or more than 255, code 8 when out of memory, code 1 for any
// other failure.
qor_status_t qorlib_devdump_build_header(osl_dev_type type, std::vector<_QorDevDumpData>& sections,
                                         std::unique_ptr<QorDevDumpFileHeader>& header);
// Writes the block, then every section's data in order; code 60 at the
// first short write.
qor_status_t qorlib_devdump_write(FILE* file, QorDevDumpFileHeader& header,
                                  const std::vector<_QorDevDumpData>& sections);

// What a dump file holds.
struct QorDevDumpContents {
  uint8_t version = 0;
  osl_dev_type type = osl_dev_type(255);
  std::vector<_QorDevDumpData> sections;  // each owns its buffer
  QorDevDumpContents() = default;
  QorDevDumpContents(const QorDevDumpContents&) = delete;
  QorDevDumpContents& operator=(const QorDevDumpContents&) = delete;
  ~QorDevDumpContents() { clear(); }
  void clear();
};

// Reads a dump from an open stream of size bytes. Code 59 for a stream
// shorter than its header block, 169 for another signature, 6 for a count
// of 0: then no section is read. Otherwise every section is read; one whose
// data lies beyond the end of the stream keeps what is there and makes the
// answer 59 (the last such failure is answered). Lengths are checked
// against size before anything is allocated.
qor_status_t qorlib_devdump_read(FILE* file, uint64_t size, QorDevDumpContents& out);
// The same for a file: code 16 when it cannot be opened.
qor_status_t qorlib_devdump_read_file(const char* path, QorDevDumpContents& out);

}  // namespace DezozuDevlib

QORDEX_API_END
