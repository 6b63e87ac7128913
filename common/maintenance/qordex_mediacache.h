// The media cache commands: its usage, initialising it (its content is
// discarded) and flushing it onto the media.
#pragma once

#include <atomic>
#include <cstdint>

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

class CliCmdMcUsage : public CliCmdPropRead {
 public:
  explicit CliCmdMcUsage(CliOptionMap& options) : CliCmdPropRead("mediacache_usage:Media Cache Usage", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  qor_status_t addUsageItems(CliContainerItem& root) const;

  uint16_t m_usage = 0;
};

class CliCmdMcInit : public CliCmdSyncOp {
 public:
  explicit CliCmdMcInit(CliOptionMap& options) : CliCmdSyncOp("mediacache_init:Media Cache Initialization", options) {}
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;

 private:
  // The question (skipped with "force") and the countdown, when
  // interactive; code 64 when the operator says no.
  qor_status_t confirmInit(bool interactive);
};

class CliCmdMcFlush : public CliCmdAsyncOp {
 public:
  explicit CliCmdMcFlush(CliOptionMap& options) : CliCmdAsyncOp("mediacache_flush:Flush Media Cache", options) {}
  bool isAbortable() override { return false; }
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* stream) override;
  bool isRunning() override { return !m_done; }
  uint32_t getPollInterval() override { return 10000; }
  qor_status_t getProgress(uint8_t& percent, int& state) override;

 private:
  std::atomic<bool> m_done{false};
};

}  // namespace QordexHandlers
