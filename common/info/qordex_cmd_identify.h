// The "identify" command: the IDENTIFY DEVICE data of a SATA drive or the
// INQUIRY data of a SAS drive, as named items (table or structured
// document) and as hex dumps of the raw data.
#pragma once

#include <sstream>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class DezOzuDevIdentify;
}

namespace QordexHandlers {

class CliCmdDevIdentify : public CliCmdPropRead {
 public:
  explicit CliCmdDevIdentify(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

  const CliRootItem& tree() const { return m_root; }

 private:
  void logHexDump(QordexCmdlib::DezOzuDevIdentify& identify);
  void addHexText(QordexCmdlib::DezOzuDevIdentify& identify);
  qor_status_t addIdentifyItems(QordexCmdlib::DezOzuDevIdentify& identify);

  std::stringstream m_hexText;
  CliRootItem m_root;
  std::string m_dataTitle;
};

// The plain table of an identify result tree: per drive a heading with the
// title, then one row per item; "Not available" for a drive without rows.
void identify_print_plain(FILE* destination, const CliContainerItem& tree, const std::string& title);

}  // namespace QordexHandlers
