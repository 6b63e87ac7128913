// The G-list check: the drive's grown-defect count held against the
// configured threshold, before the IO steps of the suite and again after
// them.
#include <cstdio>

#include "cmdlib/cmdlib_defects.h"
#include "common/diagnostics/qordex_custom_test_checks.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevErr;

namespace QordexHandlers {
namespace {

const std::string kDashes125(125, '-');
constexpr unsigned short kThresholdExceeded = 197;

}  // namespace

CliCmdCustomTests::CliCustomGlist::CliCustomGlist(CliCmdCustomTests* owner, uint8_t threshold, bool post)
    : CliCustomTest(owner, post ? 24 : 23), m_threshold(threshold), m_post(post) {}

qor_status_t CliCmdCustomTests::CliCustomGlist::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  if (m_status == 0) {
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      DezOzuDevErr defects(deviceId, 0);
      qor_status_t status = defects.execute();
      const bool answered = status == 0;
      if (status == 0) status = defects.getGlistCount(m_count);
      if (status == 0) writeReport(m_count);
      m_senseCode = defects.getCmdSenseCode();
      qor_status_t items = addResultItems(defects, answered);
      return status != 0 ? status : items;
    });
  }
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomGlist::writeReport(uint64_t count) {
  m_details << "\n::" << m_name << " Data::\n" << kDashes125 << "\n";
  m_details << "G-list Check Result       : " << (exceeded(count) ? "Exceed Threshold" : "Passed") << "\n";
  m_details << "G-list Threshold          : " << unsigned(m_threshold) << "\n";
  m_details << "G-list Value              : " << count << "\n";
  m_details << kDashes125 << "\n\n";
}

// The count is looked up again here: a drive that did not give it shows
// "FAIL" and no value. So does one whose command failed, even where it
// counted before failing: a failed check never shows "PASS".
qor_status_t CliCmdCustomTests::CliCustomGlist::addResultItems(DezOzuDevErr& defects, bool answered) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, defects.getDeviceId(), drive)) return status;
  uint64_t count = 0;
  const bool counted = answered && defects.getGlistCount(count) == 0;
  CliObjectItem object(getTitle());
  qor_status_t status = object.addStr(counted && !exceeded(count) ? "PASS" : "FAIL", "G list check status");
  if (status == 0) status = object.addNum(m_threshold, "G list threshold", true);
  if (status == 0 && counted) status = object.addNum(count, "G list value", true);
  if (status == 0) status = drive->addItem(&object);
  if (status == 0 && counted && exceeded(count)) return QOR_LIB_STATUS(kThresholdExceeded);
  return status;
}

}  // namespace QordexHandlers
