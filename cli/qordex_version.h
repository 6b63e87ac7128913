// The "version" command: the product version and, with "about", the list of
// supported features. It touches no drive.
#pragma once

#include <map>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

// The four parts of the product version, shared with the version line the
// back end logs at the start of every run.
struct CliProductVersion {
  const char* configCode;
  uint32_t major;
  const char* minor;
  uint32_t hotfix;
};
inline constexpr CliProductVersion kCliProductVersion{"01", 13, "07", 8583};

class CliCmdVersion : public CliCmdPropRead {
 public:
  explicit CliCmdVersion(CliOptionMap& options);
  qor_status_t execute(bool) override { return 0; }
  bool isFormatSupported() override { return false; }
  // The version text, whatever output format was asked.
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;
  // No result line follows the version text.
  bool isPlainOutput() override { return false; }

  // Feature name to whether this build supports it, in name order; refilled
  // by every construction.
  static const std::map<std::string, bool>& supportedFeatures();

 private:
  qor_status_t addItems(CliContainerItem& container);

  uint32_t m_major;
  std::string m_minor;
  uint32_t m_hotfix;
  std::string m_configCode;
  std::string m_vendor;
};

}  // namespace QordexHandlers
