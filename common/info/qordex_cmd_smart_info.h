// The "smart info" command: SMART attribute values, event counters and
// device statistics of one drive or of every listed drive, with the
// counters' reset, SMART switched on first when asked, and a SMART trip
// turned into the result when asked.
#pragma once

#include <sstream>
#include <string>

#include "cli/qordex_handlers.h"

namespace QordexCmdlib {
class DezOzuDevInfo;
}

namespace QordexHandlers {

class CliCmdSmartInfo : public CliCmdPropRead {
 public:
  // Which information kinds a run reads.
  enum Source : int {
    kSourceEvents = 0,
    kSourceAttributes = 1,
    kSourceStatistics = 2,
    kSourceSsdStatistics = 3,
    kSourceAll = 4,
  };
  // The information kinds; a kind's name keys its array, its "Errors" entry
  // and its titles.
  enum Kind : int {
    kKindEvents = 0,
    kKindAttributes = 1,
    kKindStatistics = 2,
    kKindSsdStatistics = 3,
  };

  explicit CliCmdSmartInfo(CliOptionMap& options);
  // A property read that changes the drive's state when it resets counters.
  int getKind() override { return isFlagSet("r", "reset") ? 2 : 1; }
  // A configuration holding "event_information" repeats the events read
  // with a reset.
  qor_status_t applyConfig(CliRootItem& root) override;
  qor_status_t execute(bool interactive) override;
  bool isFormatSupported() override { return true; }
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

  const CliRootItem& tree() const { return m_root; }
  static const char* kindName(int kind);

 protected:
  // The query of one kind for a drive (throws the library's status when it
  // cannot be made). Tests put the queries on drives of their own.
  virtual QordexCmdlib::DezOzuDevInfo* newQuery(int kind, const std::string& deviceId);

 private:
  qor_status_t runDrive(std::string deviceId);
  void addKindItems(int kind, QordexCmdlib::DezOzuDevInfo* query, qor_status_t status, CliContainerItem& drive,
                    bool resetFailed);
  void addHexText(int kind, QordexCmdlib::DezOzuDevInfo* query, qor_status_t status, const std::string& deviceId,
                  bool resetFailed);
  static void logKind(int kind, QordexCmdlib::DezOzuDevInfo* query, qor_status_t status,
                      const std::string& deviceId, bool resetFailed);
  void printPlain(FILE* destination);

  int m_source = kSourceAll;
  uint32_t m_namespaceId = 0xFFFFFFFF;
  bool m_smartEnable = false;
  bool m_reset = false;
  bool m_tripCheck = false;
  std::stringstream m_hexText;
  CliRootItem m_root;
  bool m_anyDriveSucceeded = false;
};

}  // namespace QordexHandlers
