// QorScsiDev's slots that depend on which drive it is: the internal-log
// decoding by drive family and the maker-drive test.
#include <cstring>
#include <string>

#include "devlib/intlog/qorlib_intlog_scsi.h"
#include "devlib/qorlib_drive_events.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_model.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

namespace {

constexpr unsigned short kNotInitialized = 2;
constexpr unsigned kPageBufferLength = 512;
constexpr uint8_t kVpdDeviceIdentification = 0x83;
constexpr unsigned kProductIdLength = 16;

}  // namespace

qor_status_t QorScsiDev::parseInternalLog(QorLogBuffer& log, uint32_t, QorDevGenData<_QorInternalLogDataTuple>& out,
                                          bool, _QorLogParseTestType testType) {
  if (!inquiry) return QOR_LIB_STATUS(kNotInitialized);
  char product[kProductIdLength];
  copyProductId(product);
  _QorDriveModel model;
  if (qor_status_t status = qorlib_scsi_drive_model(std::string(product, strnlen(product, sizeof product)), model))
    return status;
  return qorlib_scsi_parse_internal_log(log, model, out, testType, this);
}

bool QorScsiDev::isSupportedDrive() {
  // The maker's test is the program's own: a refusal of its page names the
  // drive's state, not the page.
  QorOwnProbe probe;
  return isMakerDrive(checkFilterEnabled());
}

bool QorScsiDev::isMakerDrive(bool filterEnabled) {
  if (!filterEnabled) return true;
  QorBuffer page(kPageBufferLength, QOR_BIG_ENDIAN);
  if (cmdSet.inquiryVpd(kVpdDeviceIdentification, page, 0, false) != 0) return false;
  try {
    return qorlib_scsi_is_maker_drive(page);
  } catch (qor_status_t) {
    return false;  // a page whose descriptors run past the buffer names nobody
  }
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
