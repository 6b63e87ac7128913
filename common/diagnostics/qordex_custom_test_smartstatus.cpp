// The SMART status check: the drive's own SMART verdict, before the IO
// steps of the suite and again after them.
#include "cmdlib/cmdlib_smart.h"
#include "common/diagnostics/qordex_custom_test_checks.h"
#include "common/qordex_handler_run.h"

// Asks the drive for its SMART verdict and records it as text and items. run writes the report
// only when the command succeeds but adds the items either way, and a command failure takes
// precedence over an item failure.
#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexSmartStatusCheck;

namespace QordexHandlers {
namespace {

const std::string kDashes125(125, '-');

}  // namespace

// The flag selects test number 26 instead of 25; run follows the same steps for both.
CliCmdCustomTests::CliCustomSmartCheck::CliCustomSmartCheck(CliCmdCustomTests* owner, bool post)
    : CliCustomTest(owner, post ? 26 : 25), m_post(post) {}

qor_status_t CliCmdCustomTests::CliCustomSmartCheck::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  if (m_status == 0) {
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      QorDexSmartStatusCheck check(deviceId);
      // A tripped SMART status comes back as the command's failure.
      qor_status_t status = check.execute();
      if (status == 0) {
        // Stored before writeReport, which prints it from the member.
        m_statusValue = check.getSmartCheckStatusValue();
        writeReport();
      }
      m_senseCode = check.getCmdSenseCode();
      // Also reached after a failure, so a tripped drive still gets its entry in the result.
      qor_status_t items = addResultItems(check);
      return status != 0 ? status : items;
    });
  }
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomSmartCheck::writeReport() {
  m_details << "\n::" << m_name << " Data::\n" << kDashes125 << "\n";
  // The verdict can be fixed text because run calls this only after a status of 0.
  m_details << "Smart Status Check Result       : Passed\n";
  if (!m_statusValue.empty()) m_details << "Smart Status Check Value        : " << m_statusValue << "\n";
  m_details << kDashes125 << "\n\n";
}

qor_status_t CliCmdCustomTests::CliCustomSmartCheck::addResultItems(QorDexSmartStatusCheck& check) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t status = handlers_add_drive_item(m_result, check.getDeviceId(), drive)) return status;
  CliObjectItem object(getTitle());
  // The verdict comes from the check's own status, not from what execute returned.
  qor_status_t status = object.addStr(check.getSmartCheckStatus() == 0 ? "PASS" : "FAIL", "Smart status check");
  if (status == 0) status = object.addStr(check.getSmartCheckStatusValue(), "Smart Value");
  if (status == 0) status = drive->addItem(&object);
  return status;
}

}  // namespace QordexHandlers
