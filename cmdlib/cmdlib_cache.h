// Flushing a drive's write cache.
#pragma once

#include <string>

#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

// Flushes the write cache; with enableFirst a disabled cache is turned on
// before the flush. 83 when the drive has no write cache.
class DezOzuDevFlushCache : public QorDexCmd {
 public:
  DezOzuDevFlushCache(std::string deviceId, unsigned int namespaceId, bool enableFirst, unsigned int timeout);
  qor_status_t execute() override;

 private:
  bool m_enableFirst;
};

}  // namespace QordexCmdlib

QORDEX_API_END
