// QorGenDev's device record: opening and classifying the drive, and the
// slots that ask the OS layer about the open device.
#include "devlib/qorlib_gendev.h"
#include "querylib/osl_cmd.h"
#include "querylib/osl_util_os.h"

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
  // Deferred download on NVMe needs the storage features of Windows 10.
  return busType != OSL_BUS_NVME || osl_util_check_win10() == 0;
}

bool QorGenDev::hasActivePartition() { return device != nullptr && osl_util_has_active_partition(device); }

}  // namespace DezozuDevlib
