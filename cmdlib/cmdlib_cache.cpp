// Flushing a drive's write cache.
#include "cmdlib/cmdlib_cache.h"

#include <utility>

#include "cmdlib/cmdlib_codes.h"

// Asks the drive about its write cache before anything else, so a failed query or a missing cache
// returns its status and no flush is sent.
#define QOR_STATUS_UNIT "cmdlib_features"

namespace QordexCmdlib {

using namespace DezozuDevlib;

DezOzuDevFlushCache::DezOzuDevFlushCache(std::string deviceId, unsigned int namespaceId, bool enableFirst,
                                         unsigned int timeout)
    : QorDexCmd(std::move(deviceId), timeout, namespaceId, false, false), m_enableFirst(enableFirst) {}

qor_status_t DezOzuDevFlushCache::execute() {
  bool supported = false;
  uint32_t enabled = 0;
  if (qor_status_t status = m_device->getFeature(QOR_FEATURE_WRITE_CACHE, supported, enabled)) return status;
  if (!supported) return QOR_LIB_STATUS(kCmdUnsupportedFeature);
  // With m_enableFirst false, a disabled cache is flushed as it is. Once turned on here it stays
  // on, as nothing after the flush restores it.
  if (m_enableFirst && enabled == 0)
    if (qor_status_t status = m_device->setFeature(QOR_FEATURE_WRITE_CACHE, 1, 0)) return status;
  return m_device->flushCache();
}

}  // namespace QordexCmdlib
