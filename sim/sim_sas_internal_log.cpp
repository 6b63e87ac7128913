// The maker's vendor command FEh of the SAS drive: one internal-log mode
// (or the directory of modes) from a byte offset; and the log as the drive
// keeps it.
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"
#include "sim/sim_sas_log_image.h"

namespace QordexSim {
namespace {

constexpr SimBits kMode{1, 0, 7};
constexpr SimField kByteOffset{3, 3};
constexpr SimField kTransferLength{6, 3};

// Self-test result values that end in failure: 3 an error the drive could
// not place, 4 to 6 a failed segment (unknown, the first, the second), 7
// another segment, which this drive fails with the medium error of the
// first block it could not read.
constexpr uint8_t kFirstFailure = 3;
constexpr uint8_t kFailedSegment = 7;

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
  std::vector<SimSenseRecord> selfTests;
  for (const SimSasSelfTestEntry& t : simSasSelfTestHistory(*this))
    if (t.value >= kFirstFailure && t.value <= kFailedSegment)
      selfTests.push_back(simSelfTestSenseRecord(t.value == kFailedSegment, t.address, t.segment, t.hours,
                                                 life_.powerOnHours, simSasPowerOnSeconds(life_), kSimSelfTestScsi));
  internalLog_.setRecentSense(simRecentSenseRecords(std::move(selfTests), readFailures()));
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
