// The device factory: from a device id to the drive class that speaks the
// drive's command set.
#include <new>
#include <string>

#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/qorlib_drive_events.h"
#include "devlib/qorlib_gendev.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "osl/osl_log_quiet.h"
#include "querylib/osl_cmd.h"
#include "querylib/qor_gen_query.h"

#define QOR_STATUS_UNIT "qorlib_gendev"

namespace DezozuDevlib {

namespace {

constexpr unsigned short kFailed = 1;
constexpr unsigned short kOutOfMemory = 8;
constexpr unsigned short kOpenFailed = 13;
constexpr unsigned short kUnsupportedDeviceType = 43;

// While the drive is probed only Alert to Warning of the probing thread's
// messages reach the application logger (fewer if its mask lets fewer
// through); afterwards the thread's mask is the one it had.
constexpr unsigned char kProbeLogMask = 4;

QorGenDev* makeSataDev(const std::string& deviceId, bool tolerate) {
  return new DezozuDevlibSata::QorSataDev(deviceId, tolerate);
}

QorGenDev* makeScsiDev(const std::string& deviceId, bool tolerate) {
  return new DezozuDevlibScsi::QorScsiDev(deviceId, tolerate);
}

// The drive class of each command set.
struct DriveClass {
  osl_dev_type type;
  QorGenDev* (*make)(const std::string& deviceId, bool tolerateIdentifyFailure);
};
constexpr DriveClass kDriveClasses[] = {
    {OSL_DEV_ATA, makeSataDev},
    {OSL_DEV_SCSI, makeScsiDev},
};

// The command set of the drive the id names, learnt from a record that is
// opened for the question only.
osl_dev_type probeDeviceType(const std::string& deviceId) {
  qor_status_t status = 0;
  osl_dev_type type = OSL_DEV_UNDEF;
  {
    QorLogQuiet quiet(kProbeLogMask);
    _OSL_PDEV* probe = osl_cmd_open_device(deviceId.c_str());
    if (probe == nullptr) throw qor_status_t(QOR_LIB_STATUS(kOpenFailed));
    osl_bus_type bus = OSL_BUS_UNDEF;
    osl_bus_type transport = OSL_BUS_UNDEF;
    status = QordexQuerylib::QorGenQuery::get_bus_dev_type(probe, &bus, &type, &transport);
    osl_cmd_close_device(probe);
  }
  if (status != 0) throw status;
  return type;
}

}  // namespace

QorGenDev* QorGenDev::newQorDevice(std::string deviceId, unsigned, bool tolerateIdentifyFailure, bool) {
  // What the open sends (INQUIRY and its pages, IDENTIFY, READ CAPACITY, the
  // probes of what the drive supports) is the program's own doing, whatever
  // the user asked for: a refusal of it names the drive's state.
  QorOwnProbe probe;
  try {
    osl_dev_type type = probeDeviceType(deviceId);
    for (const DriveClass& driveClass : kDriveClasses)
      if (driveClass.type == type) return driveClass.make(deviceId, tolerateIdentifyFailure);
    throw qor_status_t(QOR_LIB_STATUS(kUnsupportedDeviceType));
  } catch (qor_status_t) {
    throw;
  } catch (const std::bad_alloc&) {
    throw qor_status_t(QOR_LIB_STATUS(kOutOfMemory));
  } catch (...) {
    throw qor_status_t(QOR_LIB_STATUS(kFailed));
  }
}

}  // namespace DezozuDevlib
