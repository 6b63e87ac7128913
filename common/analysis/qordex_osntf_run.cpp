// The on-site NTF suite command: configuration, the drive's properties, the
// steps, and the clean-up of the drive and its power-board port.
#include "common/analysis/qordex_osntf_run.h"

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_identify.h"
#include "common/info/qordex_cmd_devlist.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_power_board.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

namespace QordexHandlers {

CliCmdOsNtfRun::CliCmdOsNtfRun(CliOptionMap& options)
    : CliCmdCustomTests(CLI_SUITE_ONSITE_NTF, "On-Site NTF Suite", options) {
  m_commandName = "os_ntf_test:On-Site NTF Test Suite";
  // An empty channel is accepted and means there is no port to switch. A refused one returns
  // before createStartStop, and execute then answers the stored code 35 without touching the
  // drive.
  if (!m_channel.empty() && channelPort(m_channel) == 0) {
    m_status = QOR_LIB_STATUS(35);
    common_report_arg_error(m_status, "ch", m_channel);
    return;
  }
  createStartStop();
}

// The spin-down comes first because the drive needs its port still powered for it; the tests are
// deleted last.
CliCmdOsNtfRun::~CliCmdOsNtfRun() {
  stopStartStop();
  powerOffPort();
  deleteTests();
}

uint8_t CliCmdOsNtfRun::channelPort(const std::string& text) {
  // The two-character limit and the digit check keep std::stoul from throwing: "07" gives 7, while
  // "007", "+7" and "" give 0.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned port = unsigned(std::stoul(text));
  return port >= 1 && port <= OSL_POWER_CHANNELS ? uint8_t(port) : 0;
}

void CliCmdOsNtfRun::powerOffPort() {
  const uint8_t port = channelPort(m_channel);
  // A refused channel also ends here, so destroying a refused handler switches nothing.
  if (port == 0) return;
  {
    // The device list's channel scan talks to the same board.
    OslPowerBoardLock lock;
    char board[OSL_POWER_PORT_PATH_SIZE] = "";
    if (osl_file_find_power_board(board) == 0) osl_file_set_port_power(board, port, 0);
  }
  devlist_set_channel_device(port, "");
}

bool CliCmdOsNtfRun::needsWritePermit(int id) const {
  switch (id) {
    case 16:
    case 18:
    case 19:
    case 21: return true;
    default: return CliCmdCustomTests::needsWritePermit(id);
  }
}

qor_status_t CliCmdOsNtfRun::applyConfig(CliRootItem& root) {
  qor_status_t status = osntf_read_config(root, m_config);
  // The mode and the table are copied even when the read failed; execute then returns the stored
  // status before any step is built.
  m_ntfMode = m_config.ntfMode;
  m_fwTable = m_config.fwTable;
  m_status = status;
  return status;
}

qor_status_t CliCmdOsNtfRun::execute(bool interactive) {
  m_outDir = getOption("od", "out_dir", "");
  if (m_status != 0) return m_status;
  qor_status_t status = handlers_run_guarded(getDeviceId(), QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QordexCmdlib::DezOzuDevIdentify identify(getDeviceId(), 0, false, 0);
    if (qor_status_t failed = identify.execute()) return failed;
    m_property = identify.getDevProperty();
    return 0;
  });
  // createTests looks at m_property, so the identify has to succeed first; after a failed one no
  // steps are built.
  if (status == 0) status = createTests();
  if (status != 0) {
    m_status = status;
    return status;
  }
  m_status = CliCmdCustomTests::execute(interactive);
  return m_status;
}

}  // namespace QordexHandlers
