// The device error data test.
#include "common/diagnostics/qordex_custom_test_errdata.h"

#include <memory>

#include "cmdlib/cmdlib_defects.h"
#include "common/qordex_handler_run.h"

// Reads the drive's error counters and turns them into report text and result items judged against
// the thresholds that prepare() parsed; a bad threshold text stays in m_status, so that run() then
// leaves the drive untouched.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevErr;

namespace QordexHandlers {

qor_status_t CliCmdCustomTests::CliCustomTestErrData::prepare() {
  m_status = 0;
  m_thresholds.clear();
  m_status = deverr_parse_thresholds(m_owner->getOption("th", "threshold", ""), m_thresholds);
  return m_status;
}

qor_status_t CliCmdCustomTests::CliCustomTestErrData::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  if (m_status == 0) {
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      DezOzuDevErr query(deviceId, 0);
      qor_status_t status = query.execute();
      m_senseCode = query.getCmdSenseCode();
      if (status == 0) deverr_report(m_details, query, m_thresholds);
      // Items are added even after a failed query, unlike the report, and the query's status
      // outranks theirs in the return.
      qor_status_t items = deverr_add_items(m_result, deviceId, query, m_thresholds, getTitle());
      return status != 0 ? status : items;
    });
  }
  m_percent = 100;
  return m_status;
}

}  // namespace QordexHandlers
