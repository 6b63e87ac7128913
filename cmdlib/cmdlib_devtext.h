// Short texts a drive reports: the sense of its last failed command and the
// customer part number with its revision.
#pragma once

#include <string>

#include "cmdlib/cmdlib_gencmd.h"

#include "osl/qordex_export.h"

QORDEX_API_BEGIN

namespace QordexCmdlib {

class QorDexCsvSenseData : public QorDexCmd {
 public:
  explicit QorDexCsvSenseData(std::string deviceId);
  qor_status_t execute() override;
  // "status-error" (ATA) or "key-ASC-ASCQ" (SCSI); returns 0.
  qor_status_t getErrSenseCode(std::string& text) const;

 private:
  std::string m_text;
};

class QorDexCustomerPartNumberAndRev : public QorDexCmd {
 public:
  explicit QorDexCustomerPartNumberAndRev(std::string deviceId);
  qor_status_t execute() override;
  // Returns 0.
  qor_status_t getCustomerPartNumberAndRev(std::string& partNumber, std::string& revision) const;

 private:
  std::string m_partNumber;
  std::string m_revision;
};

}  // namespace QordexCmdlib

QORDEX_API_END
