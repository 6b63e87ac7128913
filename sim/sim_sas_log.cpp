// LOG SENSE and LOG SELECT of the SAS drive.
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"

namespace QordexSim {
namespace {

// LOG SENSE CDB.
constexpr SimBits kSensePc{2, 6, 2};
constexpr SimBits kSensePage{2, 0, 6};
constexpr SimField kSenseSubpage{3, 1};
constexpr SimField kSensePointer{5, 2};
constexpr SimField kSenseAllocation{7, 2};
// LOG SELECT CDB.
constexpr SimBits kSelectPcr{1, 1, 1};
constexpr SimBits kSelectPage{2, 0, 6};
constexpr SimField kSelectSubpage{3, 1};
constexpr SimField kSelectLength{7, 2};

}  // namespace

SimScsiOutcome simLogSense(SimDrive& drive, const SimScsiCommand& cmd) {
  simShowSasLife(simSas(drive).life(), simSas(drive).logPages());
  auto page = simSas(drive).logPages().page(uint8_t(getBits(cmd.cdb, kSensePage)), uint8_t(getBe(cmd.cdb, kSenseSubpage)),
                                            getBits(cmd.cdb, kSensePc), uint16_t(getBe(cmd.cdb, kSensePointer)));
  if (!page) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  return simRespond(cmd, *page, getBe(cmd.cdb, kSenseAllocation));
}

// PCR resets counters and takes no list; a list sets parameter values. The
// drive keeps which pages were reset (the kept state takes them into the
// next run).
SimScsiOutcome simLogSelect(SimDrive& drive, const SimScsiCommand& cmd) {
  SimLogPages& pages = simSas(drive).logPages();
  uint64_t length = getBe(cmd.cdb, kSelectLength);
  if (getBe(cmd.cdb, kSelectSubpage) != 0) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  if (getBits(cmd.cdb, kSelectPcr) != 0) {
    const uint8_t code = uint8_t(getBits(cmd.cdb, kSelectPage));
    if (length != 0 || !pages.reset(code)) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
    simSas(drive).logResets().pages |= uint64_t(1) << code;
    simSas(drive).failureCountersReset(code);
    return {};
  }
  if (length == 0) return {};
  if (cmd.dir != SimDataDir::Out || cmd.data.size() < length)
    return drive.checkCondition(kKeyIllegalRequest, kAscParameterListLength);
  if (auto fault = pages.select(cmd.data.first(length))) return drive.checkCondition(kKeyIllegalRequest, *fault);
  return {};
}

}  // namespace QordexSim
