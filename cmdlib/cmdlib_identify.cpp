// The identify data of a drive.
#include "cmdlib/cmdlib_identify.h"

#include <utility>

namespace QordexCmdlib {

DezOzuDevIdentify::DezOzuDevIdentify(std::string deviceId, uint32_t namespaceId, bool flag, uint32_t timeout)
    : QorDexCmd(std::move(deviceId), timeout, namespaceId, false, flag), m_namespaceId(namespaceId) {}

DezOzuDevIdentify::~DezOzuDevIdentify() = default;

qor_status_t DezOzuDevIdentify::execute() {
  qor_status_t status = m_device->getIdentifyData(m_data);
  // Copied whether or not the query succeeded, so that after a refusal getCmdSenseCode() gives the
  // sense data of this query and not that of an earlier command.
  m_device->getCmdSenseCode(m_senseCode);
  return status;
}

}  // namespace QordexCmdlib
