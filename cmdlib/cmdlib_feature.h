// Drive features (caches, SMART, security, power state, spread spectrum
// clocking, the MT1/MT2 throttle temperatures): one table that describes
// them, and the commands that read and change one of them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"
#include "devlib/qorlib_devrecords.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

using DezozuDevlib::_QorDevFeatureId;

enum _QorDevFeatureValType : uint32_t {
  QOR_FEATURE_VAL_NONE = 0,    // no table entry
  QOR_FEATURE_VAL_ON_OFF = 1,  // 0 off, 1 on
  QOR_FEATURE_VAL_NUMBER = 2,
};

// One feature as the command line names and shows it.
struct _QorFeatureCmd {
  _QorDevFeatureId id;
  std::string mnemonic;  // the name on the command line; empty for internal ones
  std::string description;
  std::string valueDescription;
  _QorDevFeatureValType type;
  uint32_t minValue;
  uint32_t maxValue;
  bool settable;
  bool hidden;  // listed only for "mt1" and "mt2"
};

// The base of the feature commands: looks the feature up in the table and
// asks the drive whether it supports it. Throws 83 (context "feature") for
// an id the table does not hold.
class DezOzuDevFeature : public QorDexCmd {
 public:
  using FeatureList = std::map<_QorDevFeatureId, _QorFeatureCmd>;
  using iterator = FeatureList::const_iterator;

  DezOzuDevFeature(std::string deviceId, _QorDevFeatureId featureId, unsigned int timeout);
  ~DezOzuDevFeature() override;

  // The table in id order, and one entry of it (end() when absent).
  static iterator begin() { return s_featureList.begin(); }
  static iterator end() { return s_featureList.end(); }
  static iterator find(_QorDevFeatureId featureId) { return s_featureList.find(featureId); }

  // 0, an empty name and type 0 without an entry.
  uint32_t getFeatureId() const;
  std::string getFeatureName() const;
  _QorDevFeatureValType getFeatureType() const;
  uint32_t getFeatureValue() const { return m_value; }
  bool getSupportStatus() const { return m_supported; }

 protected:
  static FeatureList getInitFeatureList();
  // Support status and value from the drive; 2 without an entry.
  qor_status_t updateStatus();
  void initObject(iterator entry);
  bool hasEntry() const { return m_entry != s_featureList.end(); }

  iterator m_entry;
  bool m_supported = false;
  uint32_t m_value = 0;

 private:
  static const FeatureList s_featureList;
};

// Reads the feature's value when the drive supports it.
class DezOzuDevGetFeature : public DezOzuDevFeature {
 public:
  DezOzuDevGetFeature(std::string deviceId, _QorDevFeatureId featureId, unsigned int timeout);
  qor_status_t execute() override;
};

// Sets the feature to a new value. Construction refuses a feature that
// cannot be changed (118, context "feature") and a value outside the
// feature's range (35, context "value").
class DezOzuDevSetFeature : public DezOzuDevFeature {
 public:
  DezOzuDevSetFeature(std::string deviceId, _QorDevFeatureId featureId, uint32_t newValue, unsigned int timeout);
  // Writes the value, then re-reads the feature's state quietly.
  qor_status_t execute() override;

 protected:
  void initNewValue(uint32_t newValue);
  // Enabling and disabling mean something only for an on/off feature:
  // 85 (context "feature") for a numeric one.
  void requireOnOffFeature();

  uint32_t m_newValue = 0;
};

class DezOzuDevEnableFeature : public DezOzuDevSetFeature {
 public:
  DezOzuDevEnableFeature(std::string deviceId, _QorDevFeatureId featureId, unsigned int timeout);
};

class DezOzuDevDisableFeature : public DezOzuDevSetFeature {
 public:
  DezOzuDevDisableFeature(std::string deviceId, _QorDevFeatureId featureId, unsigned int timeout);
};

// The two throttle temperatures, kept by the drive as one value: MT1 in
// bits 16-31 and MT2 in bits 0-15, each in kelvin.
class DezOzuDevGetFeatureMt : public DezOzuDevGetFeature {
 public:
  DezOzuDevGetFeatureMt(std::string deviceId, unsigned int timeout);
  int getMt1ValueInCelsius() const;
  int getMt2ValueInCelsius() const;
};

// Changes one or both throttle temperatures, keeping the other as the drive
// has it. Construction throws bare statuses (no last-error text): 83 when
// the drive has no throttle temperatures, 25 when nothing is selected or a
// temperature lies outside what the drive can hold, the read's status when
// the current value cannot be read.
class DezOzuDevSetFeatureMt : public DezOzuDevSetFeature {
 public:
  DezOzuDevSetFeatureMt(std::string deviceId, int mt1Celsius, int mt2Celsius, bool setMt1, bool setMt2,
                        unsigned int timeout);

 protected:
  // 25 when nothing is selected or a temperature cannot be written.
  static qor_status_t checkMtTemperatures(int mt1Celsius, int mt2Celsius, bool setMt1, bool setMt2);
  // The current value with the selected temperatures put in, in kelvin.
  static uint32_t packMtValue(uint32_t current, int mt1Celsius, int mt2Celsius, bool setMt1, bool setMt2);
};

}  // namespace QordexCmdlib

QORDEX_API_END
