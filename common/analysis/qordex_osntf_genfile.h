// "osntf:genfile": writes a ready on-site NTF configuration for one NTF type
// and, optionally, one customer variant, for an operator to edit and hand
// to "osntf:run". No drive is needed.
#pragma once

#include <string>

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

class CliCmdOsNtfGenFile : public CliCmdSyncOp {
 public:
  explicit CliCmdOsNtfGenFile(CliOptionMap& options);

  // Code 35 for an NTF type other than short, full and fullz, 25 for an
  // unknown customer (no file is written then), 16 when the file cannot be
  // opened.
  qor_status_t execute(bool consoleProgress) override;
  // The created file's path on standard error after a success.
  qor_status_t print(FILE* destination) override;

  const std::string& getOutputPath() const { return m_outputPath; }

 private:
  qor_status_t buildTemplate();
  qor_status_t writeFile();

  CliRootItem m_results;
  int m_ntfType = 0;
  std::string m_typeText;
  std::string m_outputPath;
  std::string m_outDir;
  std::string m_customer;
};

}  // namespace QordexHandlers
