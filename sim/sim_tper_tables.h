// Get and Set of the simulated TPer over the rows it models, in the Core
// form (columns named by number) and the Enterprise form (columns named by
// their names), with each row's access rules.
#pragma once

#include "sim/sim_tper.h"

namespace QordexSim {

SimTcgReply simTperGet(SimTper& tper, SimTperSession* session, const SimTcgCall& call);
SimTcgReply simTperSet(SimTper& tper, SimTperSession* session, const SimTcgCall& call);

}  // namespace QordexSim
