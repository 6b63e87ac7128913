// Fixed records of the buffer core: the two cylinder/head/sector records of
// the FIR dump command and the information record of the device-dump file,
// with the dump file's signature.
//
// Each record owns its bytes and keeps one view member per field, laid over
// those bytes from the record's field table. The views point into the
// record itself, so a record is not copied and keeps its length (resizing it
// to another length returns code 1): a moved allocation would leave the
// views behind.
#pragma once

#include "devlib/qorlib_ascfield.h"
#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_field.h"
#include "devlib/qorlib_layout.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

inline constexpr QorFieldSpec kQorFirMeasurementCHS[] = {
    {"Measurement Cylinder", 0, 3},
    {"Measurement Head", 3, 1},
    {"Measurement Sector", 4, 2},
    {"Measurement Offset", 6, 2},
    {"Data Length", 8, 2},
};
static_assert(qorLayoutValid(kQorFirMeasurementCHS) && qorLayoutSize(kQorFirMeasurementCHS) == 10);

// The 8-byte header of the target record; its data area follows.
inline constexpr QorFieldSpec kQorFirTargetCHS[] = {
    {"Measurement Num", 0, 2, kQorBigEndian},
    {"Cylinder of target CHS", 2, 3},
    {"Head of target CHS", 5, 1},
    {"Sector of target CHS", 6, 2},
};
static_assert(qorLayoutValid(kQorFirTargetCHS) && qorLayoutSize(kQorFirTargetCHS) == 8);

// The device-information record of a dump file. The names are the table's
// own; the record's views carry empty names. Bytes 71-127 stay zero.
inline constexpr QorFieldSpec kQorDevDumpInfo[] = {
    {"Firmware Revision", 0, 8, kQorAscii},
    {"Model Number", 8, 40, kQorAscii},
    {"Serial Number", 48, 20, kQorAscii},
    {"Bus", 68, 1, qorBits(0, 3)},     // 2 ATA, 1 SCSI, 0 other
    {"Device", 68, 1, qorBits(4, 7)},  // 2 ATA, 1 SCSI, 0 other
    {"Unit Ready", 69, 1, qorBit(0)},
    {"SMART Supported", 70, 1, qorBit(0)},
    {"Firmware Download Supported", 70, 1, qorBit(1)},
    {"Deferred Firmware Download Supported", 70, 1, qorBit(2)},
    {"Write Cache Supported", 70, 1, qorBit(3)},
    {"Self-Test Supported", 70, 1, qorBit(4)},
    {"Block Erase Supported", 70, 1, qorBit(5)},
    {"Crypto Erase Supported", 70, 1, qorBit(6)},
    {"Read Cache Supported", 70, 1, qorBit(7)},
};
static_assert(qorLayoutValid(kQorDevDumpInfo) && qorLayoutSize(kQorDevDumpInfo) == 71);

// The common part of the fixed records: owned bytes that keep their length.
class QorFixedRecordBuffer : public QorBuffer {
 public:
  QorFixedRecordBuffer(const QorFixedRecordBuffer&) = delete;
  QorFixedRecordBuffer& operator=(const QorFixedRecordBuffer&) = delete;
  using QorBuffer::operator=;
  // Only the record's own length is accepted (code 1 otherwise).
  qor_status_t resize(unsigned length) override;

 protected:
  QorFixedRecordBuffer(unsigned length, _QorByteEndianess order) : QorBuffer(length, order) {}
  explicit QorFixedRecordBuffer(const QorBuffer& source) : QorBuffer(source) {}
  // The view of one row of layout over this record's bytes.
  QorBufField numberView(QorLayout layout, unsigned row, bool named = true);
  QorBufAscFld textView(QorLayout layout, unsigned row, bool named = true);
};

class QorFirMeasurementCHSBuffer : public QorFixedRecordBuffer {
 public:
  // 10 zero bytes, little-endian.
  QorFirMeasurementCHSBuffer();

  QorBufField measurementCylinder;
  QorBufField measurementHead;
  QorBufField measurementSector;
  QorBufField measurementOffset;
  QorBufField dataLength;
};

class QorFirTargetCHSBuffer : public QorFixedRecordBuffer {
 public:
  // length zero bytes, little-endian: the 8-byte header and a data area of
  // length - 8 bytes (empty for 8). Throws code 6 for length 0, code 7 for
  // a length below 8.
  explicit QorFirTargetCHSBuffer(unsigned length);

  QorBufField measurementNum;
  QorBufField cylinder;
  QorBufField head;
  QorBufField sector;
  QorSubBuffer dataArea;
};

class QorDevDumpInfoBuffer : public QorFixedRecordBuffer {
 public:
  static constexpr unsigned kLength = 128;

  // 128 zero bytes, little-endian.
  QorDevDumpInfoBuffer();
  // A copy of source's bytes, for decoding a dump file. Throws code 6 unless
  // source holds exactly 128 bytes.
  explicit QorDevDumpInfoBuffer(const QorBuffer* source);

  QorBufAscFld firmwareRevision;
  QorBufAscFld modelNumber;
  QorBufAscFld serialNumber;
  QorBufField bus;
  QorBufField device;
  QorBufField unitReady;
  QorBufField smartSupported;
  QorBufField fwDownloadSupported;
  QorBufField deferredFwDownloadSupported;
  QorBufField writeCacheSupported;
  QorBufField selfTestSupported;
  QorBufField blockEraseSupported;
  QorBufField cryptoEraseSupported;
  QorBufField readCacheSupported;

 private:
  // The views over a copy of source (128 bytes).
  explicit QorDevDumpInfoBuffer(const QorBuffer& source);
};

// The signature field at offset 0 of a device-dump file header: 8 ASCII
// bytes, preset to "$QORDEX#" when the field is built over a new header.
class QorDevDumpSignature : public QorBufConstAscFld {
 public:
  static constexpr char kText[] = "$QORDEX#";
  static constexpr unsigned char kLength = 8;

  explicit QorDevDumpSignature(unsigned char* header);
  // True when the header's first 8 bytes are exactly "$QORDEX#"; false for
  // a header shorter than that.
  static bool check(const QorBuffer& header);
};

}  // namespace DezozuDevlib

QORDEX_API_END
