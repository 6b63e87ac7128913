// WRITE BUFFER of the SAS drive (SPC): download microcode with offsets,
// save and activate (07h), the same with the activation deferred (0Eh), and
// the activation of deferred microcode (0Fh). Buffer ID 0 only.
#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"

namespace QordexSim {
namespace {

constexpr SimBits kWbMode{1, 0, 5};
constexpr SimField kWbBufferId{2, 1};
constexpr SimField kWbOffset{3, 3};
constexpr SimField kWbLength{6, 3};

constexpr uint8_t kModeDownloadActivate = 0x07;
constexpr uint8_t kModeDownloadDeferred = 0x0E;
constexpr uint8_t kModeActivateDeferred = 0x0F;

// The most one WRITE BUFFER takes: the buffer capacity the READ BUFFER
// descriptor reports.
constexpr uint64_t kSegmentCapacity = 0x10000;
constexpr uint8_t kNoOffsets = 0xFF;

SimScsiOutcome illegal(SimDrive& drive, SimAsc code) { return drive.checkCondition(kKeyIllegalRequest, code); }

bool aligned(uint64_t offset, uint8_t boundary) {
  if (boundary == kNoOffsets) return offset == 0;
  if (boundary >= 24) return offset == 0;  // past the 24-bit offset field
  return offset % (uint64_t(1) << boundary) == 0;
}

}  // namespace

SimScsiOutcome simWriteBuffer(SimDrive& drive, const SimScsiCommand& cmd) {
  SimSasDrive& sas = simSas(drive);
  SimMicrocode& mc = sas.microcode();
  uint8_t mode = uint8_t(getBits(cmd.cdb, kWbMode));
  uint64_t offset = getBe(cmd.cdb, kWbOffset);
  uint64_t length = getBe(cmd.cdb, kWbLength);
  if (getBe(cmd.cdb, kWbBufferId) != 0) return illegal(drive, kAscInvalidFieldInCdb);

  if (mode == kModeActivateDeferred) {
    if (offset != 0 || length != 0) return illegal(drive, kAscInvalidFieldInCdb);
    if (!mc.deferredSaved) return illegal(drive, kAscCommandSequenceError);
    mc = SimMicrocode{0, 0, false, mc.nextRevision};
    sas.activateMicrocode();
    return {};
  }
  if (mode != kModeDownloadActivate && mode != kModeDownloadDeferred) return illegal(drive, kAscInvalidFieldInCdb);
  if (length == 0 || length > kSegmentCapacity || !aligned(offset, sas.offsetBoundary()))
    return illegal(drive, kAscInvalidFieldInCdb);
  if (cmd.dir != SimDataDir::Out || cmd.data.size() < length) return illegal(drive, kAscParameterListLength);
  // A download starts at offset 0 and goes on where the last segment ended,
  // in one mode.
  if (offset == 0) {
    mc.mode = mode;
    mc.received = 0;
  } else if (mc.mode != mode || offset != mc.received) {
    return illegal(drive, kAscCommandSequenceError);
  }
  mc.received += length;
  if (mode == kModeDownloadDeferred) {
    mc.deferredSaved = true;
  } else {
    mc.deferredSaved = false;
    sas.activateMicrocode();
  }
  SimScsiOutcome out;
  out.transferred = uint32_t(length);
  return out;
}

}  // namespace QordexSim
