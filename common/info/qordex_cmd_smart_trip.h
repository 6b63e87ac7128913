// The SMART trip test the failure analysis runs on one drive: does the drive
// report a threshold-exceeded condition? It has no command of its own; the
// analysis runs it and polls it as an asynchronous handler.
#pragma once

#include <atomic>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class QorDexSmartInfo;
}

namespace QordexHandlers {

class CliCmdSmartTripTest : public CliCmdAsyncOp {
 public:
  explicit CliCmdSmartTripTest(CliOptionMap& options);
  bool isAbortable() override { return false; }
  // Runs to its end: the trip (code 181) when the drive reports one, else
  // the status of the read (83 when the drive offers no SMART information).
  qor_status_t execute(bool interactive) override;
  bool isRunning() override;
  uint32_t getPollInterval() override { return 1000; }
  // Running (state 0) until the run ends; then 100 % with state 2 when the
  // read failed, else 1 (a trip is a result, not a failure).
  qor_status_t getProgress(uint8_t& percent, int& state) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  qor_status_t print(FILE* destination) override;

  qor_status_t getTripResult() const { return m_trip; }

 protected:
  // The query (throws the library's status when it cannot be made); tests
  // put it on a drive of their own.
  virtual QordexCmdlib::QorDexSmartInfo* newQuery(const std::string& deviceId, bool enableSmart);

 private:
  qor_status_t fillTree(CliRootItem& root);

  qor_status_t m_trip = 0;
  std::atomic<bool> m_done{false};
};

}  // namespace QordexHandlers
