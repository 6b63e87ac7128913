// The feature table and the commands that read and change a feature.
#include "cmdlib/cmdlib_feature.h"

#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_discovery.h"

// Describes the drive features in one table and runs the commands that read or change them. A
// command's constructor does the checking: it finds the table row, asks the drive about support
// and, for a change, tests the new value against the row. execute() then talks to the drive
// through m_device and leaves the result in m_supported and m_value. Setting the throttle
// temperatures also reads the drive's current value during construction, so that an unselected
// half can be written back as it was.
#define QOR_STATUS_UNIT "cmdlib_features"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr unsigned short kNotOnOff = 85;
constexpr unsigned short kNotSettable = 118;

constexpr uint32_t kAnyValue = 0xFFFFFFFFu;
constexpr uint32_t kWordMax = 0xFFFFu;

// The throttle temperatures within the combined value.
constexpr unsigned kMt1Shift = 16;
constexpr uint32_t kMtMask = 0xFFFFu;
constexpr int kKelvinOffset = 273;
constexpr uint32_t kHighestPowerState = 2;

}  // namespace

DezOzuDevFeature::FeatureList DezOzuDevFeature::getInitFeatureList() {
  // id, mnemonic, description, value description, type, min, max, settable, hidden
  const _QorFeatureCmd rows[] = {
      {QOR_FEATURE_WRITE_CACHE, "wcache", "Write cache", "Enable status", QOR_FEATURE_VAL_ON_OFF, 0, 1, true, false},
      {QOR_FEATURE_READ_CACHE, "rcache", "Read cache", "Enable status", QOR_FEATURE_VAL_ON_OFF, 0, 1, true, false},
      {QOR_FEATURE_SMART, "smart", "SMART", "Enable status", QOR_FEATURE_VAL_ON_OFF, 0, 1, false, false},
      {QOR_FEATURE_SECURITY, "sec", "Security", "Enable status", QOR_FEATURE_VAL_ON_OFF, 0, 1, false, false},
      {QOR_FEATURE_ENHANCED_SECURITY, "enhsec", "Enhanced security", "Enable status", QOR_FEATURE_VAL_ON_OFF, 0, 1,
       false, false},
      // The power states a drive takes: 0 active, 1 idle, 2 standby (a SAS
      // drive changes none), so that the feature list shows what is taken.
      {QOR_FEATURE_POWER_STATE, "pstate", "Power management", "Power state", QOR_FEATURE_VAL_NUMBER, 0,
       kHighestPowerState, true, false},
      // What the information commands ask the drive about.
      {QOR_FEATURE_SMART_INFO, "", "", "", QOR_FEATURE_VAL_ON_OFF, 0, 1, false, true},
      {QOR_FEATURE_EVENT_COUNTERS, "", "", "", QOR_FEATURE_VAL_ON_OFF, 0, 1, false, true},
      {QOR_FEATURE_STATISTICS, "", "", "", QOR_FEATURE_VAL_ON_OFF, 0, 1, false, true},
      {QOR_FEATURE_SSC, "ssc", "Spread Spectrum Clocking", "Enable status", QOR_FEATURE_VAL_ON_OFF, 0, 1, true, false},
      {QOR_FEATURE_THROTTLE_TEMPS, "", "", "", QOR_FEATURE_VAL_NUMBER, 0, kAnyValue, true, true},
      {QOR_FEATURE_MT1, "mt1", "MT1 throttle threshold", "Threshold in Celsius", QOR_FEATURE_VAL_NUMBER, 0, kWordMax,
       true, true},
      {QOR_FEATURE_MT2, "mt2", "MT2 throttle threshold", "Threshold in Celsius", QOR_FEATURE_VAL_NUMBER, 0, kWordMax,
       true, true},
  };
  FeatureList list;
  for (const _QorFeatureCmd& row : rows) list.emplace(row.id, row);
  return list;
}

// Filled during static initialization, so a feature command must not be built by another unit's
// static initializer, which may run before this one.
const DezOzuDevFeature::FeatureList DezOzuDevFeature::s_featureList = DezOzuDevFeature::getInitFeatureList();

// m_entry starts at end(), so hasEntry() answers false until initObject() stores the row that was
// found.
DezOzuDevFeature::DezOzuDevFeature(std::string deviceId, _QorDevFeatureId featureId, unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, 0, false, false), m_entry(s_featureList.end()) {
  iterator entry = find(featureId);
  if (entry == end()) raiseException(QOR_LIB_STATUS(kCmdUnsupportedFeature), "feature");
  initObject(entry);
}

DezOzuDevFeature::~DezOzuDevFeature() = default;

void DezOzuDevFeature::initObject(iterator entry) {
  m_supported = m_device->isFeatureSupported(entry->first);
  m_entry = entry;
  m_value = 0;
}

uint32_t DezOzuDevFeature::getFeatureId() const { return hasEntry() ? uint32_t(m_entry->first) : 0; }

std::string DezOzuDevFeature::getFeatureName() const { return hasEntry() ? m_entry->second.description : ""; }

_QorDevFeatureValType DezOzuDevFeature::getFeatureType() const {
  return hasEntry() ? m_entry->second.type : QOR_FEATURE_VAL_NONE;
}

qor_status_t DezOzuDevFeature::updateStatus() {
  if (!hasEntry()) return QOR_LIB_STATUS(kCmdNotInitialized);
  // The drive's answers go to locals first, so a failed read leaves m_supported and m_value as
  // they were.
  bool supported = false;
  uint32_t value = 0;
  qor_status_t status = m_device->getFeature(m_entry->first, supported, value);
  if (status == 0) {
    m_supported = supported;
    m_value = value;
  }
  return status;
}

DezOzuDevGetFeature::DezOzuDevGetFeature(std::string deviceId, _QorDevFeatureId featureId, unsigned int timeout)
    : DezOzuDevFeature(std::move(deviceId), featureId, timeout) {}

// An unsupported feature is no error: the result is 0 with m_value still 0, and getSupportStatus()
// tells it from a feature that is off.
qor_status_t DezOzuDevGetFeature::execute() { return m_supported ? updateStatus() : 0; }

DezOzuDevSetFeature::DezOzuDevSetFeature(std::string deviceId, _QorDevFeatureId featureId, uint32_t newValue,
                                         unsigned int timeout)
    : DezOzuDevFeature(std::move(deviceId), featureId, timeout) {
  initNewValue(newValue);
}

// Both limits are inclusive: a power state of 2 passes and 3 is refused. The settable check comes
// first, so changing SMART reports 118 whatever the value.
void DezOzuDevSetFeature::initNewValue(uint32_t newValue) {
  if (!hasEntry()) raiseException(QOR_LIB_STATUS(kCmdNotInitialized), "feature");
  const _QorFeatureCmd& feature = m_entry->second;
  if (!feature.settable) raiseException(QOR_LIB_STATUS(kNotSettable), "feature");
  if (newValue < feature.minValue || newValue > feature.maxValue)
    raiseException(QOR_LIB_STATUS(kCmdInvalidValue), "value");
  m_newValue = newValue;
}

// Runs after the base constructor has accepted the value. For the power state, 1 lies within 0 to
// 2, so this check is what stops an enable command from setting idle.
void DezOzuDevSetFeature::requireOnOffFeature() {
  if (m_entry->second.type == QOR_FEATURE_VAL_NUMBER) raiseException(QOR_LIB_STATUS(kNotOnOff), "feature");
}

qor_status_t DezOzuDevSetFeature::execute() {
  if (!hasEntry()) return QOR_LIB_STATUS(kCmdNotInitialized);
  if (qor_status_t status = m_device->setFeature(m_entry->first, m_newValue, 0)) return status;
  // The new state is shown afterwards; a drive that cannot report it has
  // still taken the value, so the re-read neither logs nor fails the command.
  QuietDevice quiet(*m_device);
  updateStatus();
  return 0;
}

DezOzuDevEnableFeature::DezOzuDevEnableFeature(std::string deviceId, _QorDevFeatureId featureId, unsigned int timeout)
    : DezOzuDevSetFeature(std::move(deviceId), featureId, 1, timeout) {
  requireOnOffFeature();
}

DezOzuDevDisableFeature::DezOzuDevDisableFeature(std::string deviceId, _QorDevFeatureId featureId, unsigned int timeout)
    : DezOzuDevSetFeature(std::move(deviceId), featureId, 0, timeout) {
  requireOnOffFeature();
}

DezOzuDevGetFeatureMt::DezOzuDevGetFeatureMt(std::string deviceId, unsigned int timeout)
    : DezOzuDevGetFeature(std::move(deviceId), QOR_FEATURE_THROTTLE_TEMPS, timeout) {}

// For 0x01570152 the upper half 0x0157 is 343 K, giving 70, and the lower half 0x0152 is 338 K,
// giving 65. Before a successful read m_value is 0 and both getters answer -273.
int DezOzuDevGetFeatureMt::getMt1ValueInCelsius() const { return int(m_value >> kMt1Shift & kMtMask) - kKelvinOffset; }

int DezOzuDevGetFeatureMt::getMt2ValueInCelsius() const { return int(m_value & kMtMask) - kKelvinOffset; }

// The 0 given to the base is a placeholder that passes its range check; the packed value replaces
// it at the end. The arguments are checked before updateStatus(), so bad input costs no read of
// the current value.
DezOzuDevSetFeatureMt::DezOzuDevSetFeatureMt(std::string deviceId, int mt1Celsius, int mt2Celsius, bool setMt1,
                                             bool setMt2, unsigned int timeout)
    : DezOzuDevSetFeature(std::move(deviceId), QOR_FEATURE_THROTTLE_TEMPS, 0, timeout) {
  if (!m_supported) throw qor_status_t(QOR_LIB_STATUS(kCmdUnsupportedFeature));
  if (qor_status_t status = checkMtTemperatures(mt1Celsius, mt2Celsius, setMt1, setMt2)) throw status;
  if (qor_status_t status = updateStatus()) throw status;
  m_newValue = packMtValue(m_value, mt1Celsius, mt2Celsius, setMt1, setMt2);
}

// Both temperatures are tested against 0 K, even an unselected one, so callers must pass at least
// -273 for it; the upper limit counts for selected ones. The 64-bit sums keep an extreme int from
// overflowing. A selected value may run from -273 to 65262, which is 0xFFFF in kelvin.
qor_status_t DezOzuDevSetFeatureMt::checkMtTemperatures(int mt1Celsius, int mt2Celsius, bool setMt1, bool setMt2) {
  if (!setMt1 && !setMt2) return QOR_LIB_STATUS(kCmdInvalidArgument);
  const int64_t mt1Kelvin = int64_t(mt1Celsius) + kKelvinOffset;
  const int64_t mt2Kelvin = int64_t(mt2Celsius) + kKelvinOffset;
  if (mt1Kelvin < 0 || mt2Kelvin < 0) return QOR_LIB_STATUS(kCmdInvalidArgument);
  // A temperature that the 16-bit kelvin field cannot hold would reach the
  // drive cut down to some other threshold, so it is refused as well.
  if ((setMt1 && mt1Kelvin > int64_t(kMtMask)) || (setMt2 && mt2Kelvin > int64_t(kMtMask)))
    return QOR_LIB_STATUS(kCmdInvalidArgument);
  return 0;
}

// Each step replaces one half and keeps the other. With current 0x01570152 and MT1 set to 80, the
// sum 353 is 0x0161, so the result is 0x01610152. Values must have passed checkMtTemperatures(),
// as the mask would cut a larger one.
uint32_t DezOzuDevSetFeatureMt::packMtValue(uint32_t current, int mt1Celsius, int mt2Celsius, bool setMt1,
                                            bool setMt2) {
  uint32_t value = current;
  if (setMt1) value = (value & kMtMask) | (uint32_t(int64_t(mt1Celsius) + kKelvinOffset) & kMtMask) << kMt1Shift;
  if (setMt2) value = (value & ~kMtMask) | (uint32_t(int64_t(mt2Celsius) + kKelvinOffset) & kMtMask);
  return value;
}

}  // namespace QordexCmdlib
