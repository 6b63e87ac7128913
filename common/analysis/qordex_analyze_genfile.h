// The threshold template: a JSON file holding every drive-health criterion
// with its default maximum, for an operator to edit and hand back to the
// drive health check as its configuration file. No drive is needed.
#pragma once

#include <string>

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

class CliCmdGenFile : public CliCmdSyncOp {
 public:
  explicit CliCmdGenFile(CliOptionMap& options);

  // Checks the options, builds the template and writes it; code 35 for a
  // format other than json or a kind other than drivehealth (no file is
  // written then), 16 when the file cannot be opened.
  qor_status_t execute(bool consoleProgress) override;
  // The created file's path on standard error after a success.
  qor_status_t print(FILE* destination) override;

  const std::string& getOutputPath() const { return m_outputPath; }

 private:
  qor_status_t buildTemplate();
  qor_status_t writeFile();

  CliRootItem m_results;
  std::string m_outputPath;
  std::string m_genType, m_outDir, m_outFmt;
  int m_outputFormat = 0;
};

}  // namespace QordexHandlers
