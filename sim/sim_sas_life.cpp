// Where the log pages of a SAS drive report its life figures.
#include "sim/sim_sas_life.h"

#include "sim/sim_log_pages.h"

namespace QordexSim {
namespace {

constexpr uint64_t kMinutesPerHour = 60;

// Background Scan Results: the status parameter opens with the accumulated
// power-on minutes. The vendor SMART page keeps the same minutes after 4
// reserved bytes.
constexpr uint8_t kBackgroundScan = 0x15;
constexpr uint16_t kScanStatus = 0x0000;
constexpr SimField kScanMinutes{0, 4};
constexpr uint8_t kVendorSmart = 0x38;
constexpr uint16_t kVendorPowerOn = 0x0001;
constexpr SimField kVendorMinutes{4, 4};
// Temperature: parameter 0000h byte 1; Informational Exceptions: the most
// recent temperature reading, byte 2 of parameter 0000h.
constexpr uint8_t kTemperaturePage = 0x0D;
constexpr SimField kTemperatureNow{1, 1};
constexpr uint8_t kInformationalExceptions = 0x2F;
constexpr SimField kRecentTemperature{2, 1};

}  // namespace

void simShowSasLife(const SimSasLife& life, SimLogPages& pages) {
  uint64_t minutes = uint64_t(life.powerOnHours) * kMinutesPerHour;
  pages.setField(kBackgroundScan, kScanStatus, kScanMinutes, minutes);
  pages.setField(kVendorSmart, kVendorPowerOn, kVendorMinutes, minutes);
  pages.setField(kTemperaturePage, 0x0000, kTemperatureNow, life.temperature);
  pages.setField(kInformationalExceptions, 0x0000, kRecentTemperature, life.temperature);
}

}  // namespace QordexSim
