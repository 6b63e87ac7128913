// QorScsiDev: construction, destruction and the INQUIRY data it keeps.
#include "devlib/scsi/qorlib_scsi_dev.h"

#include <new>
#include <utility>

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using DezozuDevlibScsiInternal::QorScsiInquiryBuffer;

namespace {

constexpr unsigned short kFailed = 1;
constexpr unsigned short kNotInitialized = 2;
constexpr unsigned short kOutOfMemory = 8;
// Drives that hang on identification are given up on early.
constexpr unsigned kIdentifyTimeout = 5;

}  // namespace

QorScsiDev::QorScsiDev() : cmdSet(nullptr, &senseBuffer, busType, OSL_DEV_SCSI) {}

QorScsiDev::QorScsiDev(std::string deviceName, bool tolerateInquiryFailure)
    : QorGenDev(std::move(deviceName)), cmdSet(device, &senseBuffer, busType, OSL_DEV_SCSI, &lastCmdHost) {
  qor_status_t status = 0;
  try {
    inquiry = std::make_unique<QorScsiInquiryBuffer>();
  } catch (qor_status_t thrown) {
    status = thrown;  // the buffer's own code 8 when out of memory
  } catch (const std::bad_alloc&) {
    status = QOR_LIB_STATUS(kOutOfMemory);
  }
  if (status == 0) {
    timeout = kIdentifyTimeout;
    status = cmdSet.inquiry(*inquiry, kIdentifyTimeout, quiet());
    if (status == 0) {
      uint64_t blocks = 0;
      getCapacity(blocks, sectorSize, false);  // a drive that refuses keeps sector size 0
    } else if (tolerateInquiryFailure) {
      status = 0;
    }
    timeout = 0;
  }
  if (status != 0) {
    inquiry.reset();
    throw status;  // the generic part closes the drive as it unwinds
  }
}

QorScsiDev::~QorScsiDev() = default;

qor_status_t QorScsiDev::refresh() {
  if (!inquiry) return QOR_LIB_STATUS(kNotInitialized);
  return cmdSet.inquiry(*inquiry, timeout, quiet());
}

qor_status_t QorScsiDev::getIdentifyData(QorDevGenData<_QorDataItem>& out) {
  if (!inquiry) return QOR_LIB_STATUS(kNotInitialized);
  try {
    out.addBuffer(new QorBuffer(*inquiry));
    return inquiry->fillItems(out);
  } catch (qor_status_t status) {
    return status;
  } catch (const std::bad_alloc&) {
    return QOR_LIB_STATUS(kOutOfMemory);
  } catch (...) {
    return QOR_LIB_STATUS(kFailed);
  }
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
