// The maker's vendor command FEh of the SAS drive: one internal-log mode
// (or the directory of modes) from a byte offset.
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sas_log_image.h"

namespace QordexSim {
namespace {

constexpr SimBits kMode{1, 0, 7};
constexpr SimField kByteOffset{3, 3};
constexpr SimField kTransferLength{6, 3};

}  // namespace

SimInternalLog& SimSasDrive::internalLog() {
  if (generatedLog_) {
    SasLogRequest request = std::move(*generatedLog_);
    generatedLog_.reset();
    // The log keeps the figures the drive reports everywhere else.
    request.powerOnSeconds = simSasPowerOnSeconds(life_);
    request.highestTemperature = life_.highestTemperature;
    simServeSasLog(internalLog_, simSasLogImage(request));
  }
  return internalLog_;
}

SimScsiOutcome simInternalLogRead(SimDrive& drive, const SimScsiCommand& cmd) {
  SimInternalLog& log = simSas(drive).internalLog();
  uint8_t mode = uint8_t(getBits(cmd.cdb, kMode));
  if (auto refusal = log.refusal(mode)) return drive.checkCondition(refusal->key, refusal->code);
  uint32_t offset = uint32_t(getBe(cmd.cdb, kByteOffset));
  uint32_t length = uint32_t(getBe(cmd.cdb, kTransferLength));
  std::optional<Bytes> data = log.read(mode, offset, length);
  // A mode the drive does not keep, or an offset past its end.
  if (!data || (data->empty() && length != 0)) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  return simRespond(cmd, *data, length);
}

}  // namespace QordexSim
