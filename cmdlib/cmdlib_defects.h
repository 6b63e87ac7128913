// Defect counters of a drive: grown defects, pending and reassigned sectors.
#pragma once

#include <cstdint>
#include <string>

#include "cmdlib/cmdlib_gencmd.h"
#include "cmdlib/cmdlib_results.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class DezOzuDevErr : public QorDexCmd, public QorDexResults<DezozuDevlib::_QorDataItem> {
 public:
  DezOzuDevErr(std::string deviceId, unsigned int timeout);
  ~DezOzuDevErr() override;
  qor_status_t execute() override;

  // The raw buffers, under this command's names.
  BufferIterator bufBegin() { return bufferBegin(); }
  BufferIterator bufEnd() { return bufferEnd(); }
  size_t bufCount() const { return bufferCount(); }

  // The grown-defect count: the reassigned sectors of an ATA drive, the
  // grown defect list of a SCSI drive. 0 and code 1 when the drive did not
  // report it, 43 on an NVMe drive.
  qor_status_t getGlistCount(uint64_t& value) const;
  // The pending and reassigned sector counts; an output whose count the
  // drive does not report (SCSI drives report neither) keeps its value.
  qor_status_t getPendingReassignCount(uint64_t& pending, uint64_t& reassigned) const;
};

}  // namespace QordexCmdlib

QORDEX_API_END
