// The power-port commands: the channel list, the board, and one exchange per
// channel under the process-wide power-port mutex.
#include "common/maintenance/qordex_cmd_powerport.h"

#include "cli/qordex_common.h"
#include "cli/qordex_handler_helpers.h"
#include "cli/qordex_applog.h"
#include "osl/osl_power_board.h"

#define QOR_STATUS_UNIT "qordex_powerport"

namespace QordexHandlers {

namespace {

std::string statusMessage(qor_status_t status) {
  char message[256];
  qor_get_status_msg(status, message, sizeof message);
  return message;
}

}  // namespace

qor_status_t CliCmdPowerPort::execute(bool) {
  m_results.clear();
  std::string text = getOption("ch", "channel", "1");
  CliRangeList ranges;
  if (qor_status_t status = handlers_parse_range_list(text, ranges, "channel"); status != 0) {
    m_status = status;
    return m_status;
  }
  // Channel 0 would switch every port at once and channels above 24 do not
  // exist: neither reaches the board.
  for (const CliRange& range : ranges) {
    if (range.first == OSL_POWER_ALL_CHANNELS || range.second > OSL_POWER_CHANNELS) {
      m_status = QOR_LIB_STATUS(35);
      common_report_arg_error(m_status, "channel", text);
      return m_status;
    }
  }
  // The whole list is one sequence on the board: no other thread switches a
  // port in between.
  OslPowerBoardLock lock;
  char board[OSL_POWER_PORT_PATH_SIZE] = "";
  if (qor_status_t status = osl_file_find_power_board(board); status != 0) {
    m_status = status;
    return m_status;
  }
  qor_status_t first = 0;
  for (const CliRange& range : ranges) {
    for (uint32_t channel = range.first; channel <= range.second; ++channel) {
      ChannelResult result{uint8_t(channel), false, 0};
      result.status = channelStep(board, result.channel, result.powerOn);
      if (result.status != 0) {
        applog_print_err_log("Port: %u,Error: %s\n", channel, statusMessage(result.status).c_str());
        if (first == 0) first = result.status;
      }
      m_results.push_back(result);
    }
  }
  m_status = first;
  return m_status;
}

qor_status_t CliCmdPowerPort::print(FILE* destination) {
  for (const ChannelResult& result : m_results)
    if (result.status == 0)
      applog_fprint(destination, "Port: %u,Power: %s\n", unsigned(result.channel), result.powerOn ? "ON" : "OFF");
  return 0;
}

qor_status_t CliCmdPowerPortStatus::channelStep(const char* boardPath, uint8_t channel, bool& powerOn) {
  uint8_t state = 0;
  qor_status_t status = osl_file_get_port_power(boardPath, channel, &state);
  if (status == 0) powerOn = state != 0;
  return status;
}

qor_status_t CliCmdPowerPortOn::channelStep(const char* boardPath, uint8_t channel, bool& powerOn) {
  qor_status_t status = osl_file_set_port_power(boardPath, channel, 1);
  if (status == 0) powerOn = true;
  return status;
}

qor_status_t CliCmdPowerPortOff::channelStep(const char* boardPath, uint8_t channel, bool& powerOn) {
  qor_status_t status = osl_file_set_port_power(boardPath, channel, 0);
  if (status == 0) powerOn = false;
  return status;
}

}  // namespace QordexHandlers
