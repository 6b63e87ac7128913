// Standard INQUIRY data and the Supported VPD Pages page.
#include "devlib/scsi/qorlib_scsi_inquiry.h"

#include <cstdio>
#include <string>

#include "osl/osl_file.h"

#define QOR_STATUS_UNIT "qorlib_buffer_scsi"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

QorScsiInquiryBuffer::QorScsiInquiryBuffer() : QorScsiFieldBuffer(kLength, QOR_LITTLE_ENDIAN, kQorScsiInquiryFields) {}

QorScsiInquiryBuffer::QorScsiInquiryBuffer(const QorBuffer& source)
    : QorScsiFieldBuffer(source, kQorScsiInquiryFields) {}

QorScsiInquiryBuffer::~QorScsiInquiryBuffer() = default;

void QorScsiInquiryBuffer::print(void* file) {
  if (file == nullptr) return;
  auto* out = static_cast<FILE*>(file);
  QorBufRecord record = fields();
  for (const QorFieldSpec& fieldSpec : kQorScsiInquiryFields) {
    if (!record.fits(fieldSpec)) continue;
    std::string name(fieldSpec.name);
    if (fieldSpec.isAscii())
      osl_file_printf(out, "%-100s: %s\n", name.c_str(), record.text(fieldSpec).c_str());
    else
      osl_file_printf(out, "%-100s: %llu\n", name.c_str(), static_cast<unsigned long long>(record.value(fieldSpec)));
  }
}

qor_status_t QorScsiInquiryBuffer::fillItems(QorDevGenData<_QorDataItem>& out) const {
  return fields().items(out.items);
}

QorScsiVpdDirectory::QorScsiVpdDirectory() : QorScsiFieldBuffer(kLength, QOR_LITTLE_ENDIAN, kQorScsiVpdHeader) {}

QorScsiVpdDirectory::QorScsiVpdDirectory(const QorBuffer& source) : QorScsiFieldBuffer(source, kQorScsiVpdHeader) {
  if (getLength() < kLength) throw qor_status_t(QOR_LIB_STATUS(7));  // the page list would not fit
}

QorScsiVpdDirectory::~QorScsiVpdDirectory() = default;

bool QorScsiVpdDirectory::isPageSupported(uint8_t page) {
  uint64_t count = value("Page length");
  // The list is viewed for each question, so that it always views the
  // buffer's current bytes.
  QorSubBuffer list(*this, kListOffset, kListLength);
  for (uint64_t i = 0; i < count; ++i)
    if (list[unsigned(i)] == page) return true;  // throws code 7 past the list
  return false;
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
