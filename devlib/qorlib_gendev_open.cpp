// QorGenDev's device record: opening and classifying the drive, and the
// slots that ask the OS layer about the open device.
#include "devlib/qorlib_gendev.h"
#include "querylib/osl_cmd.h"

#define QOR_STATUS_UNIT "qorlib_gendev"

namespace DezozuDevlib {

namespace {

constexpr unsigned short kOpenFailed = 13;
constexpr unsigned short kUnsupportedDeviceType = 43;

}  // namespace

QorGenDev::QorGenDev(std::string deviceId) {
  device = osl_cmd_open_device(deviceId.c_str());
  if (device == nullptr) throw qor_status_t(QOR_LIB_STATUS(kOpenFailed));
  if (qor_status_t status = classify()) {
    osl_cmd_close_device(device);  // logs "Info: Closing Physical drive"
    device = nullptr;
    throw status;
  }
}

// The drive query does not classify devices yet, so no device type can be
// learnt: every opened drive is refused as of unsupported type.
qor_status_t QorGenDev::classify() { return QOR_LIB_STATUS(kUnsupportedDeviceType); }

bool QorGenDev::isDeferredFwDnldSupported() {
  // NVMe drives need the host's version check, which is not there yet.
  return busType != OSL_BUS_NVME;
}

bool QorGenDev::hasActivePartition() {
  // Without the drive-layout query an open drive is taken to have one, so
  // that write tests never run on a disk that may hold data.
  return device != nullptr;
}

}  // namespace DezozuDevlib
