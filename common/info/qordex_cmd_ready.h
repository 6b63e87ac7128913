// The "ready" command: starts the unit of one drive or, with the not-ready
// flag, stops it.
#pragma once

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

class CliCmdDevReady : public CliCmdSyncOp {
 public:
  explicit CliCmdDevReady(CliOptionMap& options) : CliCmdSyncOp("dev_ready:Force Drive Ready", options) {}
  qor_status_t execute(bool interactive) override;
  // The success line; nothing after a failure.
  qor_status_t print(FILE* destination) override;
};

}  // namespace QordexHandlers
