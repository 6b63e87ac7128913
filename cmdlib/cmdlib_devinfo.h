// Information read as a list of named items: SMART information, event
// counters, statistics and temperatures.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_results.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDevInfo : public QorDexCmd, public QorDexResults<DezozuDevlib::_QorDataItem> {
 public:
  enum _InfoType : uint32_t {
    QOR_INFO_SMART = 0,
    QOR_INFO_EVENTS = 1,
    QOR_INFO_STATISTICS = 2,
    QOR_INFO_SSD_STATISTICS = 3,
    QOR_INFO_TEMPERATURE = 5,
  };

  DezOzuDevInfo(std::string deviceId, unsigned int timeout, unsigned int namespaceId);
  ~DezOzuDevInfo() override;

  // Whether the drive offers this information, and which one it is.
  virtual bool isInfoSupported() = 0;
  virtual _InfoType getInfoType() = 0;

  unsigned int namespaceId() const { return m_namespaceId; }

 private:
  unsigned int m_namespaceId;
};

// SMART data and SMART status items. With enableSmart a drive whose SMART
// is off gets it switched on first (83 when it has no SMART). statusOnly
// reads only the status, dataOnly only the data; both or neither read both.
class QorDexSmartInfo : public DezOzuDevInfo {
 public:
  QorDexSmartInfo(std::string deviceId, bool enableSmart, unsigned int namespaceId, bool statusOnly, bool dataOnly,
                  unsigned int timeout);
  qor_status_t execute() override;
  bool isInfoSupported() override;
  _InfoType getInfoType() override { return QOR_INFO_SMART; }

  // 181 when the drive reported a SMART trip, else 0.
  qor_status_t getTripFailureStatus() const;
  void setSmartEnableFlag(bool enable) { m_enableSmart = enable; }

 private:
  bool m_enableSmart;
  bool m_statusOnly;
  bool m_dataOnly;
  bool m_trip = false;
};

// General statistics, or with ssdOnly the solid-state statistics.
class QorDexStatsInfo : public DezOzuDevInfo {
 public:
  // The unsigned argument is not used.
  QorDexStatsInfo(std::string deviceId, bool ssdOnly, unsigned int);
  qor_status_t execute() override;
  bool isInfoSupported() override;
  _InfoType getInfoType() override { return m_ssdOnly ? QOR_INFO_SSD_STATISTICS : QOR_INFO_STATISTICS; }

  void setSsdInfoOnlyFlag(bool ssdOnly) { m_ssdOnly = ssdOnly; }

 private:
  bool m_ssdOnly;
};

// Event counters; with reset the drive clears them while they are read.
class QorDexEventInfo : public DezOzuDevInfo {
 public:
  QorDexEventInfo(std::string deviceId, bool reset, unsigned int timeout);
  qor_status_t execute() override;
  bool isInfoSupported() override;
  _InfoType getInfoType() override { return QOR_INFO_EVENTS; }

  // After execute: whether the counters were reset (a drive that refuses
  // the reset but reads them without it clears the flag).
  bool getEventResetStatus() const { return m_reset; }
  void setEventResetFlag(bool reset) { m_reset = reset; }

 private:
  bool m_reset;
};

class QorDexTempInfo : public DezOzuDevInfo {
 public:
  // The unsigned argument is not used.
  QorDexTempInfo(std::string deviceId, unsigned int);
  qor_status_t execute() override;
  bool isInfoSupported() override { return true; }
  _InfoType getInfoType() override { return QOR_INFO_TEMPERATURE; }
};

}  // namespace QordexCmdlib

QORDEX_API_END
