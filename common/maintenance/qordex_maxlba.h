// The drive capacity commands: reading the number of user-addressable
// sectors, limiting it, and restoring the native capacity.
#pragma once

#include <cstdint>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

class CliCmdMaxLbaGet : public CliCmdPropRead {
 public:
  explicit CliCmdMaxLbaGet(CliOptionMap& options) : CliCmdPropRead("maxlba_get:Drive Capacity", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  uint64_t m_sectorCount = 0;
  uint32_t m_sectorSize = 0;
};

// Set and restore: a requested count of 0 (no "num_sec", as with restore)
// restores the native capacity, any other count sets it.
class CliCmdMaxLbaSet : public CliCmdSyncOp {
 public:
  explicit CliCmdMaxLbaSet(CliOptionMap& options) : CliCmdSyncOp("maxlba_set:Change Drive Capacity", options) {}
  // The object "maxlba" with the number "sector_count" gives "num_sec";
  // code 30 without them.
  qor_status_t applyConfig(CliRootItem& root) override;
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  qor_status_t restore(bool interactive);
  qor_status_t set(bool interactive);
  // The question, the warning of a smaller capacity and the countdown.
  qor_status_t confirm(bool interactive, uint64_t count);
  void logCurrentSize() const;

  uint64_t m_oldCount = 0;
  uint64_t m_requestedCount = 0;
  uint64_t m_newCount = 0;
  uint32_t m_sectorSize = 0;
};

}  // namespace QordexHandlers
