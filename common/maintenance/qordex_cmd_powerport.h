// The hidden "powerport" commands: ask, switch on or switch off channels of
// the 24-port power switch board of a test rack. No drive is opened.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/qordex_handlers.h"

namespace QordexHandlers {

class CliCmdPowerPort : public CliCmdSyncOp {
 public:
  struct ChannelResult {
    uint8_t channel;
    bool powerOn;
    qor_status_t status;
  };

  // Every channel of the "ch"/"channel" list in ascending order; a channel
  // that fails is reported and does not stop the others. The answer is the
  // first failure (a parse error or a board that cannot be found ends the
  // run at once).
  qor_status_t execute(bool interactive) override;
  // "Port: %u,Power: %s" for every channel that answered.
  qor_status_t print(FILE* destination) override;

  const std::vector<ChannelResult>& results() const { return m_results; }

 protected:
  CliCmdPowerPort(const std::string& commandName, const CliOptionMap& options) : CliCmdSyncOp(commandName, options) {}
  // The exchange for one channel: its power state after the step.
  virtual qor_status_t channelStep(const char* boardPath, uint8_t channel, bool& powerOn) = 0;

 private:
  std::vector<ChannelResult> m_results;
};

class CliCmdPowerPortStatus : public CliCmdPowerPort {
 public:
  explicit CliCmdPowerPortStatus(CliOptionMap& options)
      : CliCmdPowerPort("powerport_status:Get power channel status", options) {}

 protected:
  qor_status_t channelStep(const char* boardPath, uint8_t channel, bool& powerOn) override;
};

class CliCmdPowerPortOn : public CliCmdPowerPort {
 public:
  explicit CliCmdPowerPortOn(CliOptionMap& options) : CliCmdPowerPort("powerport_on:Turn on the power channel", options) {}

 protected:
  qor_status_t channelStep(const char* boardPath, uint8_t channel, bool& powerOn) override;
};

class CliCmdPowerPortOff : public CliCmdPowerPort {
 public:
  explicit CliCmdPowerPortOff(CliOptionMap& options)
      : CliCmdPowerPort("powerport_off:Turn off the power channel", options) {}

 protected:
  qor_status_t channelStep(const char* boardPath, uint8_t channel, bool& powerOn) override;
};

}  // namespace QordexHandlers
