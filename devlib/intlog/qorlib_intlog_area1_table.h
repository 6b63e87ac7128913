// The section table of a SATA drive's internal log ("Area 1"): where each
// section lies in the log and how long it is, by drive-model index.
//
// The three tables (offsets, sizes and the enable flags of
// qorlib_ata_intlog.h) have 23 positions; a position names one section
// whatever the model. The RQ41 and RQ42 families (model indexes 0 and 1)
// keep only a Zone Table Log and an Error Log; the others keep the full
// set.
#pragma once

#include <cstdint>

#include "devlib/ata/qorlib_ata_intlog.h"
#include "osl/qor_status.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace DezozuDevlib {

namespace DezozuDevlibSata {
class QorSataDev;
}

enum QorAtaArea1Position : unsigned {
  kArea1DiskEventLog = 0,
  kArea1CmdEventLog = 1,
  kArea1RptErrEventLog = 2,
  kArea1SenseLog = 3,
  kArea1SaEventLog = 4,
  kArea1TimerEventLog = 5,  // 5 to 13: the plain event logs, in list order
  kArea1MemoryCheckEventLog = 13,
  kArea1FailurePrediction = 14,
  kArea1WorkloadLog = 15,
  kArea1ZoneTableLog = 19,
  kArea1ErrorLog = 20,  // model indexes 0 and 1 only
  kArea1DebuggerEventLog = 22,
};
inline constexpr unsigned kQorArea1Positions = DezozuDevlibSata::kQorAtaIntLogEnableCount;

// Writes the model's offsets (bytes from the start of the log, header page
// included) into offsets; for model indexes 0 and 1 only the Zone Table
// Log's and the Error Log's, which follow the drive's sector geometry: 512-
// byte logical sectors, one per physical sector, or any other. Without a
// device model index 0 takes the first geometry. Positions the model does
// not use keep what the caller put there. Code 1 for a model index above 7
// (nothing written).
qor_status_t qorlib_sata_area1_offsets(unsigned model, uint32_t* offsets, DezozuDevlibSata::QorSataDev* device);

// Writes the model's section lengths into sizes. Every position but the
// Workload Log, the Zone Table Log and the Error Log (whose length is
// fixed) first gets the RQ43 length; then the model's own. Code 1 for a
// model index above 7, after the first step.
qor_status_t qorlib_sata_area1_sizes(unsigned model, uint32_t* sizes);

}  // namespace DezozuDevlib

QORDEX_API_END
