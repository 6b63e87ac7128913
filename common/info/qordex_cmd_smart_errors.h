// The "smart errors" command: the comprehensive SMART error log of a SATA
// drive, or the primary and grown defect lists of a SAS drive.
#pragma once

#include <sstream>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class QorDexSmartError;
}

namespace QordexHandlers {

// The item of the ATA error log that holds the drive's own error count
// (beside "Total", the entries listed).
inline constexpr char kDeviceErrorCountKey[] = "Device error count";

// The text of an ATA device state ("Reserved" for values without a name).
const char* smart_errors_device_state_str(unsigned state);
// The items of a successful query under holder: "Defect type", then the
// SCSI defect lists or the ATA error log (every entry with all, else the
// first). The diagnostics' SMART error test builds the same items.
qor_status_t smart_errors_add_items(CliContainerItem& holder, QordexCmdlib::QorDexSmartError& query, bool all);
// The ATA error log of those items ("Comprehensive error information") as
// plain text.
void smart_errors_print_error_log(FILE* out, const std::string& deviceId, const CliContainerItem& information);

class CliCmdSmartErrors : public CliCmdPropRead {
 public:
  explicit CliCmdSmartErrors(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override { return m_root.copyChildrenTo(&container); }

  const CliRootItem& tree() const { return m_root; }

 protected:
  // The query (throws the library's status when it cannot be made); tests
  // put it on a drive of their own.
  virtual QordexCmdlib::QorDexSmartError* newQuery(const std::string& deviceId);

 private:
  qor_status_t runQuery(std::string deviceId);
  void addHexText(const std::string& deviceId, qor_status_t status, QordexCmdlib::QorDexSmartError* query);
  qor_status_t addErrorItems(const std::string& deviceId, qor_status_t status, QordexCmdlib::QorDexSmartError* query);
  void printPlain(FILE* destination);

  CliRootItem m_root;
  std::stringstream m_hexText;
  bool m_succeeded = false;
};

}  // namespace QordexHandlers
