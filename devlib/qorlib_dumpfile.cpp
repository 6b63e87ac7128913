// The device-dump file: header classes, writer and reader.
#include "devlib/qorlib_dumpfile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "devlib/qorlib_fixedrec.h"
#include "devlib/qorlib_guard.h"
#include "osl/osl_file.h"

// Builds a dump's header block, writes dumps and reads them back. On the way out,
// qorlib_devdump_build_header fixes each section's offset and length, and qorlib_devdump_write
// then puts out the block and the buffers, so the sections must stay unchanged between the two
// calls. On the way in, qorlib_devdump_read takes the count from the first 32 bytes, reads the
// whole block and then fetches the sections by their recorded offsets. The header classes are
// views over one buffer's bytes, so fields set through them land directly in what is written.
#define QOR_STATUS_UNIT "cmdlib_devdump"

namespace DezozuDevlib {

namespace {

constexpr unsigned kFeatureHeaderLength = 8;

// The 2 stands for the 32-byte file header, which is as long as two data headers: 3 sections give
// (3 + 2) * 16 = 80 bytes.
unsigned blockLength(unsigned count) { return (count + 2) * kQorDevDumpDataHeaderLength; }

// The 8 bytes of a status word, little-endian.
void putStatus(QorBuffer& buffer, qor_status_t status) {
  for (unsigned i = 0; i < kQorDevDumpErrDataLen; ++i) buffer[i] = uint8_t(status >> (8 * i));
}

// Inverse of putStatus. The buffer must hold at least 8 bytes; the reader checks this before
// calling.
qor_status_t statusOf(const QorBuffer& buffer) {
  qor_status_t status = 0;
  for (unsigned i = 0; i < kQorDevDumpErrDataLen; ++i) status |= qor_status_t(buffer[i]) << (8 * i);
  return status;
}

// Reads length bytes at offset into out; false on a failed seek or a short
// read.
bool readAt(FILE* file, uint64_t offset, unsigned char* out, unsigned length) {
  if (osl_file_seek(file, int64_t(offset)) != 0) return false;
  return osl_file_read(out, 1, length, file) == length;
}

// What a guarded step answers when it runs out of memory (8) or fails in
// any other way (1).
qor_status_t guardStatus(QorGuardFailure failure) {
  return failure == QorGuardFailure::OutOfMemory ? QOR_LIB_STATUS(8) : QOR_LIB_STATUS(1);
}

}  // namespace

// Types other than these two become 0, which qorlib_devdump_dev_type turns into 255, so such a
// type does not survive a round trip.
uint8_t qorlib_devdump_type_byte(osl_dev_type type) {
  if (type == OSL_DEV_ATA) return 2;
  if (type == OSL_DEV_SCSI) return 1;
  return 0;
}

osl_dev_type qorlib_devdump_dev_type(uint8_t byte) {
  if (byte == 1) return OSL_DEV_SCSI;
  if (byte == 2) return OSL_DEV_ATA;
  return osl_dev_type(255);
}

// Index 2, for example, gives the window at 32 + 2 * 16 = 64. The window lies in block's own
// bytes, so block must outlive it.
QorDevDumpDataHeader::QorDevDumpDataHeader(QorBuffer& block, unsigned index)
    : QorSubBuffer(block, kQorDevDumpFileHeaderLength + index * kQorDevDumpDataHeaderLength,
                   kQorDevDumpDataHeaderLength) {}

QorDevDumpFileHeader::QorDevDumpFileHeader() : QorBuffer(kQorDevDumpFileHeaderLength, QOR_LITTLE_ENDIAN) {
  QorDevDumpSignature signature(getBuffer());
  fields().setValue("Version", kQorDevDumpFormatVersion);
}

// The count is checked inside the base initializer because the buffer's length depends on it. The
// upper limit of 255 is what the one-byte Section Count can hold.
QorDevDumpFileHeader::QorDevDumpFileHeader(uint8_t typeByte, unsigned count)
    : QorBuffer(
          count == 0 || count > kQorDevDumpMaxSections ? throw qor_status_t(QOR_LIB_STATUS(6)) : blockLength(count),
          QOR_LITTLE_ENDIAN) {
  QorDevDumpSignature signature(getBuffer());
  QorBufRecord header = fields();
  header.setValue("Version", kQorDevDumpFormatVersion);
  header.setValue("Device Type", typeByte);
  header.setValue("Section Count", count);
  try {
    m_headers.reserve(count);
    for (unsigned i = 0; i < count; ++i) m_headers.push_back(std::make_unique<QorDevDumpDataHeader>(*this, i));
  } catch (const std::bad_alloc&) {
    throw qor_status_t(QOR_LIB_STATUS(8));
  }
}

QorDevDumpFeatureHeader::QorDevDumpFeatureHeader(QorBuffer& section, unsigned offset, unsigned areaLength)
    : QorSubBuffer(section, offset, kFeatureHeaderLength) {
  if (areaLength > 0) m_data = std::make_unique<QorSubBuffer>(section, offset + kFeatureHeaderLength, areaLength);
}

QorDevDumpFeatureBuffer::QorDevDumpFeatureBuffer(unsigned area)
    : QorBuffer(2 * area + 2 * kFeatureHeaderLength, QOR_LITTLE_ENDIAN), m_area(area) {
  makeHeaders();
}

QorDevDumpFeatureBuffer::QorDevDumpFeatureBuffer(const QorBuffer* source, unsigned area)
    : QorBuffer(source == nullptr || source->getLength() != 2 * area + 2 * kFeatureHeaderLength
                    ? throw qor_status_t(QOR_LIB_STATUS(6))
                    : *source),
      m_area(area) {
  setEndianess(QOR_LITTLE_ENDIAN);
  makeHeaders();
}

// With an area of 4, the current header lies at 0 and its values at 8, the saved header at 12 and
// its values at 20, 24 bytes in all.
void QorDevDumpFeatureBuffer::makeHeaders() {
  m_current = std::make_unique<QorDevDumpFeatureHeader>(*this, 0, m_area);
  m_saved = std::make_unique<QorDevDumpFeatureHeader>(*this, m_area + kFeatureHeaderLength, m_area);
}

qor_status_t QorDevDumpFeatureBuffer::dropSavedValues() {
  if (m_dropped) return QOR_LIB_STATUS(1);
  // The saved header stays, but its view of the values goes before the buffer shrinks, so that no
  // view reaches past the new end.
  m_saved = std::make_unique<QorDevDumpFeatureHeader>(*this, m_area + kFeatureHeaderLength, 0);
  if (qor_status_t status = resize(getLength() - m_area)) return status;
  m_dropped = true;
  return 0;
}

qor_status_t QorDevDumpFeatureBuffer::dropCurrentValues() {
  if (m_dropped) return QOR_LIB_STATUS(1);
  unsigned char* bytes = getBuffer();
  // Source and target can overlap, hence memmove. With an area of 4, the 12 bytes from 12 on move
  // to 8, over the current values, and the length falls from 24 to 20.
  std::memmove(bytes + kFeatureHeaderLength, bytes + kFeatureHeaderLength + m_area, kFeatureHeaderLength + m_area);
  m_current = std::make_unique<QorDevDumpFeatureHeader>(*this, 0, 0);
  // The saved header now follows the current one directly, so its view is rebuilt at 8; the old
  // one would still point at the former place.
  m_saved = std::make_unique<QorDevDumpFeatureHeader>(*this, kFeatureHeaderLength, m_area);
  if (qor_status_t status = resize(getLength() - m_area)) return status;
  m_dropped = true;
  return 0;
}

qor_status_t qorlib_devdump_build_header(osl_dev_type type, std::vector<_QorDevDumpData>& sections,
                                         std::unique_ptr<QorDevDumpFileHeader>& header) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        // Capping at 256 keeps the narrowing to unsigned from wrapping a huge size into a valid
        // count, while 256 itself is still refused by the constructor with code 6.
        auto block = std::make_unique<QorDevDumpFileHeader>(qorlib_devdump_type_byte(type),
                                                            unsigned(std::min<size_t>(sections.size(), 256)));
        // Section data starts right behind the block. Each section then moves the offset on by its
        // length, so one without data shares its offset with the next.
        uint64_t offset = blockLength(unsigned(sections.size()));
        for (unsigned i = 0; i < sections.size(); ++i) {
          _QorDevDumpData& section = sections[i];
          if (section.status != 0) {
            // The new buffer is allocated before the old one is deleted, so running out of memory
            // here leaves the section with its data. The length taken below is then that of the
            // status word, 8.
            auto word = std::make_unique<QorBuffer>(kQorDevDumpErrDataLen, QOR_LITTLE_ENDIAN);
            putStatus(*word, section.status);
            delete section.data;
            section.data = word.release();
          }
          unsigned length = section.data != nullptr ? section.data->getLength() : 0;
          QorBufRecord fields = block->dataHeader(i)->fields();
          fields.setValue("Kind", section.type);
          fields.setValue("Status Code", section.status & 0xFF);
          fields.setValue("Page", section.code);
          fields.setValue("Parameter", section.qualifier);
          fields.setValue("Data Offset", offset);
          fields.setValue("Data Length", length);
          offset += length;
        }
        // Handed over only once complete: on a failure, the caller's header keeps what it had.
        header = std::move(block);
        return 0;
      },
      guardStatus);
}

// Goes by order alone and does not look at the recorded offsets. Skipping null buffers agrees with
// the length of 0 they were given in the header.
qor_status_t qorlib_devdump_write(FILE* file, QorDevDumpFileHeader& header,
                                  const std::vector<_QorDevDumpData>& sections) {
  if (osl_file_write(header.getBuffer(), 1, header.getLength(), file) != header.getLength()) return QOR_LIB_STATUS(60);
  for (const _QorDevDumpData& section : sections) {
    if (section.data == nullptr) continue;
    unsigned length = section.data->getLength();
    if (osl_file_write(section.data->getBuffer(), 1, length, file) != length) return QOR_LIB_STATUS(60);
  }
  return 0;
}

void QorDevDumpContents::clear() {
  for (_QorDevDumpData& section : sections) delete section.data;
  sections.clear();
}

qor_status_t qorlib_devdump_read(FILE* file, uint64_t size, QorDevDumpContents& out) {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        QorDevDumpFileHeader start;
        if (!readAt(file, 0, start.getBuffer(), start.getLength())) return QOR_LIB_STATUS(59);
        if (!QorDevDumpSignature::check(start)) return QOR_LIB_STATUS(169);
        QorBufRecord startFields = start.fields();
        out.version = uint8_t(startFields.value("Version"));
        uint8_t typeByte = uint8_t(startFields.value("Device Type"));
        unsigned count = unsigned(startFields.value("Section Count"));
        // The field is one byte wide, so 0 is the only count that the constructor below would
        // refuse.
        if (count == 0) return QOR_LIB_STATUS(6);
        QorDevDumpFileHeader block(typeByte, count);
        if (size < block.getLength() || !readAt(file, 0, block.getBuffer(), block.getLength()))
          return QOR_LIB_STATUS(59);
        out.type = qorlib_devdump_dev_type(typeByte);

        // A section's failure is remembered rather than returned, so the loop still reads those
        // after it.
        qor_status_t result = 0;
        for (unsigned i = 0; i < count; ++i) {
          QorBufRecord fields = block.dataHeader(i)->fields();
          _QorDevDumpData section;
          section.type = _QorDevDumpDataType(fields.value("Kind"));
          section.code = uint8_t(fields.value("Page"));
          section.qualifier = uint32_t(fields.value("Parameter"));
          uint64_t offset = fields.value("Data Offset");
          uint64_t length = fields.value("Data Length");
          if (length != 0) {
            // A crafted header can announce 4 GiB: only what the file holds is
            // allocated, and a section cut short is a read failure.
            uint64_t available = offset < size ? std::min(length, size - offset) : 0;
            std::unique_ptr<QorBuffer> data;
            if (available > 0) {
              data = std::make_unique<QorBuffer>(unsigned(available), QOR_LITTLE_ENDIAN);
              if (!readAt(file, offset, data->getBuffer(), unsigned(available))) result = QOR_LIB_STATUS(59);
            }
            // With a size of 100, a section at offset 90 with length 20 keeps 10 bytes and gives
            // 59; one at offset 100 keeps none and gives 59 too.
            if (available < length) result = QOR_LIB_STATUS(59);
            section.data = data.release();
          }
          // For a failed section the data is its status, not contents: the full word is taken if 8
          // bytes are there, otherwise a status is made from the code byte alone. Either way the
          // section ends up without a buffer.
          if (uint8_t code = uint8_t(fields.value("Status Code")); code != 0) {
            if (section.data != nullptr && section.data->getLength() >= kQorDevDumpErrDataLen)
              section.status = statusOf(*section.data);
            else
              section.status = _qor_qorlib_status(code, QOR_STATUS_UNIT, __LINE__);
            delete section.data;
            section.data = nullptr;
          }
          // From here on out owns the buffer, and clear() deletes it. Sections are appended; those
          // already in out stay.
          out.sections.push_back(section);
        }
        return result;
      },
      guardStatus);
}

qor_status_t qorlib_devdump_read_file(const char* path, QorDevDumpContents& out) {
  FILE* file = osl_file_open(path, OSL_FILE_READ_BINARY);  // reports the failure to the event log
  if (file == nullptr) return QOR_LIB_STATUS(16);
  uint64_t size = 0;
  osl_file_get_size(path, &size);
  qor_status_t status = qorlib_devdump_read(file, size, out);
  // The file is named with what in it did not fit.
  if (qor_status_code(status) == 59) osl_file_note_stream_failure(path, file);
  if (qor_status_code(status) == 169) osl_file_note_failure_reason(path, "No device dump signature");
  // Closed only after the notes above, since the one for code 59 is given the open stream.
  osl_file_close(file);
  return status;
}

}  // namespace DezozuDevlib
