// QorScsiDev's feature slots: one table says how each feature a SAS drive
// has is read and, where it can be, changed.
#include <algorithm>
#include <iterator>

#include "devlib/scsi/qorlib_scsi_dev.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

namespace {

constexpr unsigned short kUnsupportedFeature = 83;
constexpr unsigned short kNotChangeable = 118;

constexpr uint8_t kOpSanitize = 0x48;
constexpr uint8_t kSanitizeBlockErase = 0x02;
constexpr uint8_t kSanitizeCryptoErase = 0x03;
constexpr uint8_t kOpSecurityProtocolOut = 0xB5;

// The information features are read by their own slots; here they only
// count as supported.
constexpr _QorDevFeatureId kFirstInfoFeature = QOR_FEATURE_SMART_INFO;
constexpr _QorDevFeatureId kLastInfoFeature = QOR_FEATURE_SSD_STATISTICS;

using StateReader = qor_status_t (*)(QorScsiDev&, bool& supported, bool& enabled);
using StateWriter = qor_status_t (*)(QorScsiDev&, uint8_t value);

// A feature that is there exactly when the drive reports a command.
template <uint8_t OperationCode, uint8_t ServiceAction>
qor_status_t commandFeature(QorScsiDev& dev, bool& supported, bool& enabled) {
  bool answer = false;
  if (qor_status_t status = dev.isCmdSupported(OperationCode, ServiceAction, answer)) return status;
  supported = enabled = answer;
  return 0;
}

struct FeatureRow {
  _QorDevFeatureId id;
  StateReader read;
  StateWriter write;  // null: cannot be changed
};

const FeatureRow kFeatures[] = {
    {QOR_FEATURE_WRITE_CACHE,
     [](QorScsiDev& dev, bool& supported, bool& enabled) {
       return dev.getCacheState(QorScsiDev::kWriteCache, supported, enabled);
     },
     [](QorScsiDev& dev, uint8_t value) { return dev.setCacheState(QorScsiDev::kWriteCache, value); }},
    {QOR_FEATURE_READ_CACHE,
     [](QorScsiDev& dev, bool& supported, bool& enabled) {
       return dev.getCacheState(QorScsiDev::kReadCache, supported, enabled);
     },
     [](QorScsiDev& dev, uint8_t value) { return dev.setCacheState(QorScsiDev::kReadCache, value); }},
    {QOR_FEATURE_SMART, [](QorScsiDev& dev, bool& supported, bool& enabled) { return dev.getSmartState(supported, enabled); },
     [](QorScsiDev& dev, uint8_t value) { return dev.setSmartState(value); }},
    {QOR_FEATURE_SECURITY, commandFeature<kOpSanitize, kSanitizeBlockErase>, nullptr},
    {QOR_FEATURE_ENHANCED_SECURITY, commandFeature<kOpSanitize, kSanitizeCryptoErase>, nullptr},
    // Always on: it can only be asked to stay on, which needs no command.
    {QOR_FEATURE_SENSE_DATA_REPORTING,
     [](QorScsiDev&, bool& supported, bool& enabled) {
       supported = enabled = true;
       return qor_status_t(0);
     },
     [](QorScsiDev&, uint8_t) { return QOR_LIB_STATUS(kNotChangeable); }},
    {QOR_FEATURE_SECURITY_PROTOCOLS, commandFeature<kOpSecurityProtocolOut, 0>, nullptr},
};

const FeatureRow* findFeature(_QorDevFeatureId id) {
  auto row = std::find_if(std::begin(kFeatures), std::end(kFeatures), [id](const FeatureRow& r) { return r.id == id; });
  return row == std::end(kFeatures) ? nullptr : row;
}

}  // namespace

bool QorScsiDev::isFeatureSupported(_QorDevFeatureId id) {
  if (id >= kFirstInfoFeature && id <= kLastInfoFeature) return true;
  const FeatureRow* row = findFeature(id);
  if (!row) return false;
  // Probing: a drive without the page or command is no fault worth a log line.
  setIgnoreError();
  bool supported = false, enabled = false;
  qor_status_t status = row->read(*this, supported, enabled);
  unsetIgnoreError();
  return status == 0 && supported;
}

qor_status_t QorScsiDev::getFeature(_QorDevFeatureId id, bool& supported, uint32_t& value) {
  const FeatureRow* row = findFeature(id);
  if (!row) return QOR_LIB_STATUS(kUnsupportedFeature);
  bool isSupported = false, enabled = false;
  if (qor_status_t status = row->read(*this, isSupported, enabled)) return status;
  supported = isSupported;
  value = enabled ? 1 : 0;
  return 0;
}

qor_status_t QorScsiDev::setFeature(_QorDevFeatureId id, uint32_t value, uint32_t) {
  const FeatureRow* row = findFeature(id);
  if (!row || !row->write) return QOR_LIB_STATUS(kUnsupportedFeature);
  bool supported = false, enabled = false;
  if (qor_status_t status = row->read(*this, supported, enabled)) return status;
  if (!supported) return QOR_LIB_STATUS(kUnsupportedFeature);
  // Any nonzero value enables; only the feature's own bits ever change.
  bool enable = value != 0;
  if (enable == enabled) return 0;
  return row->write(*this, enable ? 1 : 0);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
