// QorGenDev's device record: opening and classifying the drive, and the
// slots that ask the OS layer about the open device.
#include "devlib/qorlib_gendev.h"
#include "querylib/osl_cmd.h"
#include "querylib/osl_util_os.h"
#include "querylib/qor_gen_query.h"

#define QOR_STATUS_UNIT "qorlib_gendev"

namespace DezozuDevlib {

using QordexQuerylib::QorGenQuery;

namespace {

constexpr unsigned short kOpenFailed = 13;

}  // namespace

QorGenDev::QorGenDev(std::string deviceId) : openedId(std::move(deviceId)) {
  lastCmdHost.device = openedId.c_str();
  device = osl_cmd_open_device(openedId.c_str());
  if (device == nullptr) throw qor_status_t(QOR_LIB_STATUS(kOpenFailed));
  if (qor_status_t status = classify()) {
    osl_cmd_close_device(device);  // logs "Info: Closing Physical drive"
    device = nullptr;
    throw status;
  }
  maxTransferLength = QorGenQuery::get_maxtranfer_size(device, busType);
}

// Broadcom and PMC drives are asked through their controller library, native
// devices through the OS layer; the query front routes by the record's handle.
qor_status_t QorGenDev::classify() {
  return QorGenQuery::get_bus_dev_type(device, &busType, &deviceType, &transportType);
}

qor_status_t QorGenDev::getDriveProperties(_osl_dev_info* info) { return QorGenQuery::drive_query(device, info); }

bool QorGenDev::isDeferredFwDnldSupported() {
  // Deferred download on NVMe needs the storage features of Windows 10.
  return busType != OSL_BUS_NVME || osl_util_check_win10() == 0;
}

bool QorGenDev::hasActivePartition() { return device != nullptr && osl_util_has_active_partition(device); }

bool QorGenDev::hostRestartsUnit() const { return osl_util_host_restarts_unit(device); }

}  // namespace DezozuDevlib
