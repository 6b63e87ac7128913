// The "devlist" command: the drives discovery reports, without opening them;
// with a channel list, the drives found on the power board's channels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/qordex_handlers.h"
#include "osl/osl_dev.h"

namespace QordexHandlers {

// The process-wide channel table: the device name last recorded for each
// power-board channel. Setting replaces an earlier entry (an empty name
// leaves an empty entry); a channel never set reads as empty.
void devlist_set_channel_device(uint8_t channel, const std::string& deviceName);
std::string devlist_get_channel_device(uint8_t channel);

class CliCmdDevList : public CliCmdPropRead {
 public:
  explicit CliCmdDevList(CliOptionMap& options);
  qor_status_t execute(bool interactive) override;
  qor_status_t print(FILE* destination) override;
  qor_status_t buildOutput(CliContainerItem& container) override;

 private:
  // Calls visit(entry) for each valid entry among the first 256 positions,
  // stopping once the list's count of valid entries was seen.
  template <class Visit>
  void forEachEntry(Visit visit) const;
  qor_status_t addEntry(const _osl_dev_identity& entry);
  void printTable(FILE* destination) const;

  CliRootItem m_root;
  std::string m_channels;
  bool m_channelMode = false;
  // Read by print after execute, so it lives as long as the handler.
  std::unique_ptr<_osl_dev_info> m_list;
};

}  // namespace QordexHandlers
