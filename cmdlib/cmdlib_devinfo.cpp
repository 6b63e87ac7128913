// Information read as a list of named items.
#include "cmdlib/cmdlib_devinfo.h"

#include <utility>

#include "cmdlib/cmdlib_codes.h"

// Each command here asks the open device for one kind of information and collects it as named
// items in m_data. execute does the reading, and isInfoSupported can be asked beforehand, since
// execute does not call it. Results kept beside the items, such as the SMART trip, the sense code
// and the event reset flag, have meaning only after execute.
#define QOR_STATUS_UNIT "cmdlib_devinfo"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr unsigned short kSmartTrip = 181;

}  // namespace

DezOzuDevInfo::DezOzuDevInfo(std::string deviceId, unsigned int timeout, unsigned int namespaceId)
    : QorDexCmd(std::move(deviceId), timeout, namespaceId, false, false), m_namespaceId(namespaceId) {}

DezOzuDevInfo::~DezOzuDevInfo() = default;

QorDexSmartInfo::QorDexSmartInfo(std::string deviceId, bool enableSmart, unsigned int namespaceId, bool statusOnly,
                                 bool dataOnly, unsigned int timeout)
    : DezOzuDevInfo(std::move(deviceId), timeout, namespaceId),
      m_enableSmart(enableSmart),
      m_statusOnly(statusOnly),
      m_dataOnly(dataOnly) {}

qor_status_t QorDexSmartInfo::execute() {
  // An NVMe drive skips the switching on and goes straight to the read.
  if (m_enableSmart && getDeviceType() != OSL_DEV_NVME) {
    bool supported = false;
    uint32_t enabled = 0;
    if (qor_status_t status = m_device->getFeature(QOR_FEATURE_SMART, supported, enabled)) return status;
    if (!supported) return QOR_LIB_STATUS(kCmdUnsupportedFeature);
    if (enabled == 0)
      if (qor_status_t status = m_device->setFeature(QOR_FEATURE_SMART, 1, 0)) return status;
  }
  // The data flag goes before the status flag here, the reverse of the constructor's order; both
  // are bool, so a swap would still compile.
  return m_device->getSmartInfo(m_data, m_dataOnly, m_statusOnly, m_trip);
}

bool QorDexSmartInfo::isInfoSupported() { return m_device->isFeatureSupported(QOR_FEATURE_SMART_INFO); }

// Also 0 before execute has run, since m_trip starts as false.
qor_status_t QorDexSmartInfo::getTripFailureStatus() const { return m_trip ? QOR_LIB_STATUS(kSmartTrip) : 0; }

QorDexStatsInfo::QorDexStatsInfo(std::string deviceId, bool ssdOnly, unsigned int)
    : DezOzuDevInfo(std::move(deviceId), 0, 0), m_ssdOnly(ssdOnly) {}

qor_status_t QorDexStatsInfo::execute() {
  if (m_ssdOnly) return m_device->getSsdStatsInfo(m_data);
  qor_status_t status = m_device->getStatsInfo(m_data);
  // Fetched before the status is returned, so a failed read has its sense code too; the
  // solid-state path does not fetch one.
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

bool QorDexStatsInfo::isInfoSupported() {
  return m_device->isFeatureSupported(m_ssdOnly ? QOR_FEATURE_SSD_STATISTICS : QOR_FEATURE_STATISTICS);
}

QorDexEventInfo::QorDexEventInfo(std::string deviceId, bool reset, unsigned int timeout)
    : DezOzuDevInfo(std::move(deviceId), timeout, 0), m_reset(reset) {}

qor_status_t QorDexEventInfo::execute() { return m_device->getEventInfo(m_data, m_reset); }

bool QorDexEventInfo::isInfoSupported() { return m_device->isFeatureSupported(QOR_FEATURE_EVENT_COUNTERS); }

QorDexTempInfo::QorDexTempInfo(std::string deviceId, unsigned int) : DezOzuDevInfo(std::move(deviceId), 0, 0) {}

qor_status_t QorDexTempInfo::execute() { return m_device->getTemperatureInfo(m_data); }

}  // namespace QordexCmdlib
