// Error injection: marking a range of LBAs uncorrectable on the drive, so
// that reads of them fail, and rewriting such a range with zeros so that it
// reads again.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDbgUncorrectable : public QorDexCmd {
 public:
  // takeLock: hold the device-operation lock while the object lives.
  DezOzuDbgUncorrectable(std::string deviceId, uint64_t startLba, uint16_t count, unsigned int nsid,
                         unsigned int timeout, bool takeLock = false);
  ~DezOzuDbgUncorrectable() override;

 protected:
  uint64_t m_startLba;
  uint16_t m_count;
};

// A SAS drive marks one LBA per command; any other drive the whole range in
// one. Stops at the first failure. Both commands first ask the drive's
// state (refuseWhileOperationUnderWay): a security lock, a sanitize or a
// format under way refuses them before anything is sent (1 here, 136 for
// the recovery, 167 for a format).
class DezOzuDbgWriteUncorrectable : public DezOzuDbgUncorrectable {
 public:
  using DezOzuDbgUncorrectable::DezOzuDbgUncorrectable;
  qor_status_t execute() override;
};

// Writes a block of zeros to every LBA of the range; stops at the first
// failure.
class DezOzuDbgRecoverUncorrectable : public DezOzuDbgUncorrectable {
 public:
  using DezOzuDbgUncorrectable::DezOzuDbgUncorrectable;
  qor_status_t execute() override;
};

}  // namespace QordexCmdlib

QORDEX_API_END
