// The answers of INQUIRY with their structure: the standard INQUIRY data
// with every standard field named, and the Supported VPD Pages page (00h).
#pragma once

#include <cstdint>

#include "devlib/qorlib_buffer.h"
#include "devlib/qorlib_dataitem.h"
#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_fieldbuf.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

// Standard INQUIRY data, bytes 0-73, in the order of printing and of the
// result items. Numbers are single bytes or bits of one, except the version
// descriptors, which SPC stores big-endian.
inline constexpr QorFieldSpec kQorScsiInquiryFields[] = {
    {"Peripheral qualifier", 0, 1, qorBits(5, 7)},
    {"Peripheral device type", 0, 1, qorBits(0, 4)},
    {"Removable medium", 1, 1, qorBit(7)},
    {"Version", 2, 1},
    {"Normal ACA supported", 3, 1, qorBit(5)},
    {"Hierarchical support", 3, 1, qorBit(4)},
    {"Response data format", 3, 1, qorBits(0, 3)},
    {"Additional length", 4, 1},
    {"SCC supported", 5, 1, qorBit(7)},
    {"Access controls coordinator", 5, 1, qorBit(6)},
    {"Target port group supported", 5, 1, qorBits(4, 5)},
    {"Third-Party copy", 5, 1, qorBit(3)},
    {"Protect", 5, 1, qorBit(0)},
    {"Enclosure services", 6, 1, qorBit(6)},
    {"Vendor specific byte6:bit5", 6, 1, qorBit(5)},
    {"Multi port", 6, 1, qorBit(4)},
    {"Command management model SAM-4 supported", 7, 1, qorBit(1)},
    {"Vendor specific byte7:bit0", 7, 1, qorBit(0)},
    {"T10 vendor identification", 8, 8, kQorAscii},
    {"Product identification", 16, 16, kQorAscii},
    {"Product revision level", 32, 4, kQorAscii},
    {"Version descriptor 1", 58, 2, kQorBigEndian},
    {"Version descriptor 2", 60, 2, kQorBigEndian},
    {"Version descriptor 3", 62, 2, kQorBigEndian},
    {"Version descriptor 4", 64, 2, kQorBigEndian},
    {"Version descriptor 5", 66, 2, kQorBigEndian},
    {"Version descriptor 6", 68, 2, kQorBigEndian},
    {"Version descriptor 7", 70, 2, kQorBigEndian},
    {"Version descriptor 8", 72, 2, kQorBigEndian},
};
static_assert(qorLayoutValid(kQorScsiInquiryFields) && qorLayoutSize(kQorScsiInquiryFields) == 74);

class QorScsiInquiryBuffer : public QorScsiFieldBuffer {
 public:
  static constexpr unsigned kLength = 74;

  // Zero-filled, little-endian; the INQUIRY command reads into it.
  QorScsiInquiryBuffer();
  // A copy of source's bytes, length and order. Fields beyond a shorter
  // source's end throw code 7 when read.
  explicit QorScsiInquiryBuffer(const QorBuffer& source);
  QorScsiInquiryBuffer(const QorScsiInquiryBuffer& other) = default;
  ~QorScsiInquiryBuffer() override;
  using QorBuffer::operator=;

  // The fields over this buffer's bytes.
  QorBufRecord fields() const { return record(baseLayout()); }
  // One line per field inside the bytes: "%-100s: %llu\n" for numbers,
  // "%-100s: %s\n" with the trimmed text for texts.
  void print(void* file) override;
  // Appends one item per field, in table order: text items for the texts,
  // bit items for one-bit fields, number items for the others. Code 7 when
  // fields past the end of a short buffer were left out.
  qor_status_t fillItems(QorDevGenData<_QorDataItem>& out) const;
};

// Supported VPD Pages (00h): a 4-byte header and the list of page codes,
// one per byte, of which the page length tells how many are valid.
inline constexpr QorFieldSpec kQorScsiVpdHeader[] = {
    {"Peripheral qualifier", 0, 1, qorBits(5, 7)},
    {"Peripheral device type", 0, 1, qorBits(0, 4)},
    {"Page code", 1, 1},
    {"Page length", 2, 2, kQorBigEndian},
};
static_assert(qorLayoutValid(kQorScsiVpdHeader) && qorLayoutSize(kQorScsiVpdHeader) == 4);

class QorScsiVpdDirectory : public QorScsiFieldBuffer {
 public:
  static constexpr unsigned kListOffset = 4;
  static constexpr unsigned kListLength = 256;
  static constexpr unsigned kLength = kListOffset + kListLength;

  // Zero-filled, 260 bytes.
  QorScsiVpdDirectory();
  // A copy of source's bytes; throws code 7 when it is shorter than 260.
  explicit QorScsiVpdDirectory(const QorBuffer& source);
  QorScsiVpdDirectory(const QorScsiVpdDirectory& other) = default;
  ~QorScsiVpdDirectory() override;
  using QorBuffer::operator=;

  // Whether page is among the first page-length codes of the list. A page
  // length beyond the list throws code 7 when the search reaches its end.
  bool isPageSupported(uint8_t page);
};

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal

QORDEX_API_END
