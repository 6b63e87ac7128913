// Fixed records: FIR cylinder/head/sector records and the dump information
// record.
#include "devlib/qorlib_fixedrec.h"

#include <string>

#include "osl/qor_status.h"

// Builds records whose views point into their own bytes. The base class sets up the bytes first,
// then each member view is laid over them from one row of the record's field table. Rows are
// picked by index, so the initializer lists here and the tables in the header must change
// together. The length stays fixed afterwards because the views hold pointers into those bytes.
#define QOR_STATUS_UNIT "qorlib_buffer"

namespace DezozuDevlib {

namespace {

// The source of an information record, or code 6 when it is not one.
const QorBuffer& infoSource(const QorBuffer* source) {
  // Null is tested before the length is read. The check runs while the constructor argument is
  // evaluated, so a rejected source is never copied.
  if (source == nullptr || source->getLength() != QorDevDumpInfoBuffer::kLength)
    throw qor_status_t(QOR_LIB_STATUS(6));
  return *source;
}

// The data area after the 8-byte target header; a header alone has none.
QorSubBuffer targetDataArea(QorBuffer& record) {
  // Expects at least the header's 8 bytes, since the subtraction below is unsigned. A 520-byte
  // record gives a data area of 512 bytes at offset 8.
  constexpr unsigned kHeader = qorLayoutSize(kQorFirTargetCHS);
  if (record.getLength() == kHeader) return QorSubBuffer();
  return QorSubBuffer(record, kHeader, record.getLength() - kHeader);
}

}  // namespace

qor_status_t QorFixedRecordBuffer::resize(unsigned length) {
  // The record's own length succeeds without reaching the base resize, so neither the allocation
  // nor the contents change.
  if (length == getLength()) return 0;
  return QOR_LIB_STATUS(1);
}

// Called from member initializers, when the QorBuffer base is complete but later members are not,
// so it must use nothing beyond the base. Row is a zero-based table index: row 2 of
// kQorFirTargetCHS is the head at byte 5.
QorBufField QorFixedRecordBuffer::numberView(QorLayout layout, unsigned row, bool named) {
  const QorFieldSpec& fieldSpec = layout[row];
  return QorBufRecord(*this, layout).field(fieldSpec, named ? std::string(fieldSpec.name) : std::string());
}

QorBufAscFld QorFixedRecordBuffer::textView(QorLayout layout, unsigned row, bool named) {
  const QorFieldSpec& fieldSpec = layout[row];
  return QorBufRecord(*this, layout).ascField(fieldSpec, named ? std::string(fieldSpec.name) : std::string());
}

QorFirMeasurementCHSBuffer::QorFirMeasurementCHSBuffer()
    : QorFixedRecordBuffer(qorLayoutSize(kQorFirMeasurementCHS), QOR_LITTLE_ENDIAN),
      measurementCylinder(numberView(kQorFirMeasurementCHS, 0)),
      measurementHead(numberView(kQorFirMeasurementCHS, 1)),
      measurementSector(numberView(kQorFirMeasurementCHS, 2)),
      measurementOffset(numberView(kQorFirMeasurementCHS, 3)),
      dataLength(numberView(kQorFirMeasurementCHS, 4)) {}

// The table marks row 0 as big-endian, although the record itself is built little-endian. dataArea
// is declared last, so it is laid out after the header views.
QorFirTargetCHSBuffer::QorFirTargetCHSBuffer(unsigned length)
    : QorFixedRecordBuffer(length, QOR_LITTLE_ENDIAN),
      measurementNum(numberView(kQorFirTargetCHS, 0)),
      cylinder(numberView(kQorFirTargetCHS, 1)),
      head(numberView(kQorFirTargetCHS, 2)),
      sector(numberView(kQorFirTargetCHS, 3)),
      dataArea(targetDataArea(*this)) {}

// Delegates with a temporary zeroed buffer. The views are laid over the record's own copy, so they
// do not depend on the temporary.
QorDevDumpInfoBuffer::QorDevDumpInfoBuffer() : QorDevDumpInfoBuffer(QorBuffer(kLength, QOR_LITTLE_ENDIAN)) {}

QorDevDumpInfoBuffer::QorDevDumpInfoBuffer(const QorBuffer* source) : QorDevDumpInfoBuffer(infoSource(source)) {}

// Several views share a byte: with 0x21 at byte 68, bus reads 1 from the low four bits and device
// reads 2 from the high four. Rows 6 to 13 are the eight single bits of byte 70. Passing false
// leaves the view names empty.
QorDevDumpInfoBuffer::QorDevDumpInfoBuffer(const QorBuffer& source)
    : QorFixedRecordBuffer(source),
      firmwareRevision(textView(kQorDevDumpInfo, 0, false)),
      modelNumber(textView(kQorDevDumpInfo, 1, false)),
      serialNumber(textView(kQorDevDumpInfo, 2, false)),
      bus(numberView(kQorDevDumpInfo, 3, false)),
      device(numberView(kQorDevDumpInfo, 4, false)),
      unitReady(numberView(kQorDevDumpInfo, 5, false)),
      smartSupported(numberView(kQorDevDumpInfo, 6, false)),
      fwDownloadSupported(numberView(kQorDevDumpInfo, 7, false)),
      deferredFwDownloadSupported(numberView(kQorDevDumpInfo, 8, false)),
      writeCacheSupported(numberView(kQorDevDumpInfo, 9, false)),
      selfTestSupported(numberView(kQorDevDumpInfo, 10, false)),
      blockEraseSupported(numberView(kQorDevDumpInfo, 11, false)),
      cryptoEraseSupported(numberView(kQorDevDumpInfo, 12, false)),
      readCacheSupported(numberView(kQorDevDumpInfo, 13, false)) {}

// Building this field writes the signature, so header must point to at least 8 writable bytes. Use
// check() to test an existing header without changing it.
QorDevDumpSignature::QorDevDumpSignature(unsigned char* header)
    : QorBufConstAscFld(kText, header, 0, kLength, "") {}

bool QorDevDumpSignature::check(const QorBuffer& header) {
  // Must come before the comparison, which reads kLength bytes from the header.
  if (header.getLength() < kLength) return false;
  return QorBufAscStr(header.getBuffer(), 0, kLength, QOR_LITTLE_ENDIAN) == std::string(kText);
}

}  // namespace DezozuDevlib
