// The identify data of a drive: the raw IDENTIFY DEVICE or INQUIRY buffer
// and its decoded fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_results.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDevIdentify : public QorDexCmd, public QorDexResults<DezozuDevlib::_QorDataItem> {
 public:
  using ControllerIterator = std::vector<uint16_t>::iterator;

  // flag is handed to the device factory, which does not use it for the
  // drives of this library.
  DezOzuDevIdentify(std::string deviceId, uint32_t namespaceId, bool flag, uint32_t timeout);
  ~DezOzuDevIdentify() override;

  qor_status_t execute() override;

  uint32_t namespaceId() const { return m_namespaceId; }
  // Controller data of NVMe drives; always empty for ATA and SCSI drives.
  BufferIterator cntlBufBegin() { return m_cntlData.buffers.begin(); }
  BufferIterator cntlBufEnd() { return m_cntlData.buffers.end(); }
  size_t cntlBufCount() const { return m_cntlData.buffers.size(); }
  ControllerIterator cntlBegin() { return m_cntlIds.begin(); }
  ControllerIterator cntlEnd() { return m_cntlIds.end(); }
  size_t cntlCount() const { return m_cntlIds.size(); }

 private:
  DezozuDevlib::QorDevGenData<DezozuDevlib::_QorDataItem> m_cntlData;
  std::vector<uint16_t> m_cntlIds;
  uint32_t m_namespaceId;
};

}  // namespace QordexCmdlib

QORDEX_API_END
