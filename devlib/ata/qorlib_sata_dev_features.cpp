// QorSataDev's feature slots: which features the drive has and whether
// they are on, from the IDENTIFY data; changes through SET FEATURES or
// SMART ENABLE/DISABLE OPERATIONS, each followed by a fresh IDENTIFY. The
// power state goes through CHECK POWER MODE and spin-up/spin-down, spread
// spectrum clocking through the vendor feature of SCT Feature Control. The
// format slots answer "Feature unsupported": a SATA drive is not formatted.
#include <iterator>

#include "devlib/ata/qorlib_ata_resp.h"
#include "devlib/ata/qorlib_ata_sct.h"
#include "devlib/ata/qorlib_sata_dev.h"
#include "osl/osl_log.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using DezozuDevlibSataInternal::QorAtaRespBuf;
using DezozuDevlibSataInternal::QorAtaSctFtrCtlCmdBuf;
using DezozuDevlibSataInternal::QorAtaSecurity;

namespace {

constexpr unsigned short kInvalidValue = 35;
constexpr unsigned short kUnsupported = 83;
constexpr unsigned short kNotChangeable = 118;

constexpr const char* kPowerManagement = "Power management feature set supported(Word82)";
constexpr const char* kSctFeatureControl = "SCT feature control command supported";

// How a feature is switched on the drive.
enum class Change { SetFeatures, Smart, Refused };

// A feature that IDENTIFY describes with a supported and an enabled bit,
// by the number SET FEATURES knows it by. The security features are read
// as the security state reads them (qorlib_ata_security.h), not by bits of
// their own.
struct FeatureBits {
  int number;
  const char* supported;
  const char* enabled;
  Change change;
  bool QorAtaSecurity::*securitySupported = nullptr;
  bool QorAtaSecurity::*securityEnabled = nullptr;
};
constexpr FeatureBits kFeatureBits[] = {
    {1, "Volatile write cache supported", "Volatile write cache enabled", Change::SetFeatures},
    {7, "Read look-ahead supported", "Read look-ahead enabled", Change::SetFeatures},
    {9, "Sense data reporting feature set supported", "Sense data reporting feature set enabled",
     Change::SetFeatures},
    {10, "SMART feature set supported", "SMART feature set enabled", Change::Smart},
    {22, nullptr, nullptr, Change::Refused, &QorAtaSecurity::supported, &QorAtaSecurity::enabled},
    {23, nullptr, nullptr, Change::Refused, &QorAtaSecurity::enhancedEraseSupported,
     &QorAtaSecurity::enhancedEraseSupported},
    {29, "Trusted computing feature support", "Trusted computing feature support", Change::Refused},
};

const FeatureBits* featureBits(int number) {
  for (const FeatureBits& row : kFeatureBits)
    if (row.number == number) return &row;
  return nullptr;
}

// The SATA feature number of feature ids 1-7, in id order.
constexpr int kFeatureNumbers[] = {1, 7, 10, 22, 23, 9, 29};

// Ids that every SATA drive answers as supported but that carry no value.
constexpr bool isValuelessFeature(_QorDevFeatureId id) {
  return id >= QOR_FEATURE_SMART_INFO && id <= QOR_FEATURE_SSD_STATISTICS;
}

// CHECK POWER MODE's Count and the power state it means.
struct PowerModeRow {
  uint8_t low, high;
  uint32_t state;
};
constexpr PowerModeRow kPowerModes[] = {
    {0x00, 0x01, 2},  // standby
    {0x80, 0x83, 1},  // idle
    {0xFF, 0xFF, 0},  // active or idle
};
constexpr uint32_t kPowerActive = 0;
constexpr uint32_t kPowerIdle = 1;
constexpr uint32_t kPowerStandby = 2;
constexpr uint32_t kPowerUnknown = 3;  // CHECK POWER MODE failed
constexpr uint32_t kPowerOther = 15;

// Waking the drive: a verify of its first block.
constexpr unsigned kBlockLength = 512;  // where the drive reported no sector size

// Spread spectrum clocking: the vendor feature code of SCT Feature Control
// and the state that means clocking off.
constexpr uint16_t kSscFeatureCode = 0xE101;
constexpr uint16_t kSscOff = 1;
constexpr uint8_t kSctCommandLog = 0xE0;

// The ATA registers of a completion as a translating bridge hands them on.
constexpr uint8_t kAtaInfoAvailableAsc = 0x00, kAtaInfoAvailableAscq = 0x1D;
constexpr uint8_t kInvalidFieldAsc = 0x24, kInvalidFieldAscq = 0x00;
constexpr uint64_t kAtaReturnLength = 0x0C;
constexpr uint64_t kGoodStatus = 0x50;

}  // namespace

int qorlib_sata_feature_index(_QorDevFeatureId id) {
  if (id < 1 || id > std::size(kFeatureNumbers)) return 0;
  return kFeatureNumbers[id - 1];
}

void QorSataDev::getFeatureState(bool& supported, bool& enabled, int featureNumber) const {
  const FeatureBits* row = featureBits(featureNumber);
  if (row == nullptr) return;
  if (row->securitySupported != nullptr) {
    const QorAtaSecurity state = security();
    supported = state.*(row->securitySupported);
    enabled = state.*(row->securityEnabled);
    return;
  }
  supported = identifyValue(row->supported) != 0;
  enabled = identifyValue(row->enabled) != 0;
}

bool QorSataDev::isFeatureSupported(_QorDevFeatureId id) {
  try {
    if (id == QOR_FEATURE_POWER_STATE) return identifyValue(kPowerManagement) != 0;
    if (id == QOR_FEATURE_SSC) {
      if (identifyValue(kSctFeatureControl) == 0) return false;
      QorIgnoreErrorScope quietly(*this);
      uint16_t state = 0;
      return getSscState(state) == 0;
    }
    if (isValuelessFeature(id)) return true;
    int number = qorlib_sata_feature_index(id);
    if (number == 0) return false;
    bool supported = false, enabled = false;
    getFeatureState(supported, enabled, number);
    return supported;
  } catch (...) {
    return false;  // without IDENTIFY data nothing is known to be there
  }
}

qor_status_t QorSataDev::getFeature(_QorDevFeatureId id, bool& supported, uint32_t& value) {
  return guarded([&]() -> qor_status_t {
    if (id == QOR_FEATURE_POWER_STATE) {
      if (identifyValue(kPowerManagement) == 0) return QOR_LIB_STATUS(kUnsupported);
      value = getCurrentPowerMode();
      supported = true;
      return 0;
    }
    if (id == QOR_FEATURE_SSC) {
      supported = false;
      value = 0;
      uint16_t state = 0;
      qor_status_t status = getSscState(state);
      if (status == 0) {
        supported = true;
        value = state != kSscOff ? 1 : 0;
      }
      return status;
    }
    int number = qorlib_sata_feature_index(id);
    if (number == 0) return QOR_LIB_STATUS(kUnsupported);
    bool enabled = false;
    supported = false;
    getFeatureState(supported, enabled, number);
    value = enabled ? 1 : 0;
    return 0;
  });
}

qor_status_t QorSataDev::setFeature(_QorDevFeatureId id, uint32_t value, uint32_t) {
  return guarded([&]() -> qor_status_t {
    if (id == QOR_FEATURE_POWER_STATE) return setPowerState(value);
    if (id == QOR_FEATURE_SSC) return setSscState(value == 0);
    int number = qorlib_sata_feature_index(id);
    if (number == 0) return QOR_LIB_STATUS(kUnsupported);
    bool supported = false, enabled = false;
    getFeatureState(supported, enabled, number);
    if (!supported) return QOR_LIB_STATUS(kUnsupported);
    const FeatureBits& row = *featureBits(number);
    if (row.change == Change::Refused) return QOR_LIB_STATUS(kNotChangeable);
    // Only the low byte counts: 256 means off.
    bool on = (value & 0xFF) != 0;
    if (enabled == on) return 0;
    qor_status_t status = row.change == Change::Smart ? ataCmdSet.smartEnableOperations(on, timeout, quiet())
                                                      : ataCmdSet.setFeatures(number, on, timeout, quiet());
    return status != 0 ? status : refresh();
  });
}

qor_status_t QorSataDev::setPowerState(uint32_t value) {
  if (identifyValue(kPowerManagement) == 0) return QOR_LIB_STATUS(kUnsupported);
  // Only 0-2 can be asked for: 3 and 15 describe answers, and must not pass
  // as "already so" when CHECK POWER MODE fails or answers oddly.
  if (value > kPowerStandby) {
    osl_log_print(4, "Warning: Unsupported power state '%u'\n", value);
    return QOR_LIB_STATUS(kInvalidValue);
  }
  if (value == getCurrentPowerMode()) return 0;
  qor_status_t status = 0;
  if (value == kPowerActive) {
    // Only an access to the medium makes an idle drive active (a log may be
    // answered from the drive's memory): one block is verified, which moves
    // no data and changes nothing.
    QorBuffer block(sectorSize != 0 ? sectorSize : kBlockLength, QOR_LITTLE_ENDIAN);
    status = ataCmdSet.readVerifySectorsExt(0, block, block.getLength(), timeout, quiet());
  } else {
    status = value == kPowerIdle ? startUnit(true) : stopUnit(true);
  }
  return status != 0 ? status : refresh();
}

uint32_t QorSataDev::getCurrentPowerMode() {
  if (ataCmdSet.getPowerMode(timeout, true) != 0) return kPowerUnknown;
  // The completion view fits the transport: register image, FIS or sense.
  auto count = uint8_t(QorAtaRespBuf(senseBuffer, busType).getCount());
  for (const PowerModeRow& row : kPowerModes)
    if (count >= row.low && count <= row.high) return row.state;
  return kPowerOther;
}

// The unit is stopped and started without waiting on a translating bridge,
// which translates the stop itself, and with the immediate flag otherwise.
qor_status_t QorSataDev::restartUnit() {
  QorIgnoreErrorScope quietly(*this);
  return startUnit(!onTranslationRoute());
}

void QorSataDev::restorePowerState(uint32_t found) {
  const char* const kNames[] = {"active", "idle", "standby"};
  if (found <= kPowerStandby) {
    QorIgnoreErrorScope quietly(*this);
    if (setPowerState(found) == 0) return;
  }
  const uint32_t now = getCurrentPowerMode();
  osl_log_print(OSL_LOG_ERROR, "Warning: The drive was found %s; it is left %s.\n",
                found <= kPowerStandby ? kNames[found] : "in a power mode it did not report",
                now <= kPowerStandby ? kNames[now] : "in a power mode it does not report");
}

qor_status_t QorSataDev::getSscState(uint16_t& state) {
  return guarded([&]() -> qor_status_t {
    QorAtaSctFtrCtlCmdBuf command(QorAtaSctFtrCtlCmdBuf::kReturnState, kSscFeatureCode, 0);
    if (qor_status_t status = ataCmdSet.smartWriteLog(kSctCommandLog, command, timeout, quiet())) {
      restartUnit();
      return status;
    }
    if (onTranslationRoute()) {
      // The bridge must say it holds the registers, then hand them over.
      _osl_cmd_sense_code sense{};
      getCmdSenseCode(sense);
      if (sense.asc != kAtaInfoAvailableAsc || sense.ascq != kAtaInfoAvailableAscq)
        return QOR_LIB_STATUS(kUnsupported);
      if (ataCmdSet.returnResponseInformation(timeout) != 0) {
        sense = {};
        getCmdSenseCode(sense);
        if (sense.asc == kInvalidFieldAsc && sense.ascq == kInvalidFieldAscq) return QOR_LIB_STATUS(kUnsupported);
      }
    }
    QorAtaRespBuf completion(senseBuffer, busType);
    if (busType != OSL_BUS_BROADCOM) {
      bool returnDescriptor = !completion.isDescriptorFormat() ||
                              (completion.getDescriptorCode() == DezozuDevlibSataInternal::kQorAtaReturnDescriptor &&
                               completion.getAdditionalLength() == kAtaReturnLength);
      if (!returnDescriptor || completion.getError() != 0 || completion.getStatus() != kGoodStatus)
        return QOR_LIB_STATUS(kUnsupported);
    }
    state = uint16_t(completion.getCount() | completion.getLba() << 8);
    return 0;
  });
}

qor_status_t QorSataDev::setSscState(bool off) {
  return guarded([&]() -> qor_status_t {
    uint16_t state = 0;
    if (qor_status_t status = getSscState(state)) return status;
    if ((state == kSscOff) == off) return 0;
    // The change wants the unit stopped; the drive is left as it was found.
    const uint32_t found = getCurrentPowerMode();
    if (qor_status_t status = stopUnit(!onTranslationRoute())) return status;
    QorAtaSctFtrCtlCmdBuf command(QorAtaSctFtrCtlCmdBuf::kSetState, kSscFeatureCode, off ? kSscOff : 0);
    qor_status_t status = ataCmdSet.writeLogExt(command, true, timeout, quiet());
    restartUnit();
    restorePowerState(found);
    return status;
  });
}

qor_status_t QorSataDev::formatUnit(uint8_t, uint8_t) { return QOR_LIB_STATUS(kUnsupported); }
qor_status_t QorSataDev::formatUnitProgress(uint8_t&, bool&) { return QOR_LIB_STATUS(kUnsupported); }
qor_status_t QorSataDev::fastFormat(uint16_t) { return QOR_LIB_STATUS(kUnsupported); }

}  // namespace DezozuDevlib::DezozuDevlibSata
