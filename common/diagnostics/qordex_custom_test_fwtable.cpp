// The firmware table check.
#include "common/diagnostics/qordex_custom_test_fwtable.h"

#include "cmdlib/cmdlib_identify.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevIdentify;

namespace QordexHandlers {
namespace {

const std::string kDashes56(56, '-');
constexpr unsigned short kUnsupportedModel = 207;

}  // namespace

// Whole names only: a model number that is a part of another one (a prefix
// of a longer model) is another drive, and must not take its firmware. The
// surface write reads the same text as a comma-separated list paired with
// the revisions and file names, so commas separate names as blanks do.
bool CliCmdCustomTests::CliCustomTestFWTableCheck::listsModel(const std::string& models, const std::string& model) {
  if (model.empty()) return false;
  constexpr const char* kSeparators = " \t,";
  size_t start = models.find_first_not_of(kSeparators);
  while (start != std::string::npos) {
    const size_t end = models.find_first_of(kSeparators, start);
    if (models.compare(start, end == std::string::npos ? std::string::npos : end - start, model) == 0) return true;
    start = end == std::string::npos ? end : models.find_first_not_of(kSeparators, end);
  }
  return false;
}

qor_status_t CliCmdCustomTests::CliCustomTestFWTableCheck::run(const std::string& deviceId, bool) {
  m_percent = 0;
  if (m_status != 0) {  // not prepared
    m_percent = 100;
    return m_status;
  }
  m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    DezOzuDevIdentify identify(deviceId, 0, false, 0);
    qor_status_t status = identify.execute();
    if (status != 0) return status;
    const std::string model = handlers_field_text(identify.getDevProperty().model);
    if (m_owner->getNtfMode() == 1 && !listsModel(m_models, model)) {
      m_owner->csvData().hddTest = "FAIL";
      status = QOR_LIB_STATUS(kUnsupportedModel);
    }
    writeReport(status);
    qor_status_t items = addResultItems(deviceId, status);
    return status != 0 ? status : items;
  });
  m_percent = 100;
  return m_status;
}

void CliCmdCustomTests::CliCustomTestFWTableCheck::writeReport(qor_status_t status) {
  m_details << kDashes56 << "\n";
  m_details << " FW Table Check test status            : " << (status == 0 ? "Pass" : "Fail") << "\n";
  m_details << kDashes56 << "\n\n";
}

qor_status_t CliCmdCustomTests::CliCustomTestFWTableCheck::addResultItems(const std::string& deviceId,
                                                                          qor_status_t status) {
  CliContainerItem* drive = nullptr;
  if (qor_status_t added = handlers_add_drive_item(m_result, deviceId, drive)) return added;
  CliObjectItem object(getTitle());
  if (qor_status_t added = object.addStr(status == 0 ? "PASS" : "FAIL", "status")) return added;
  return drive->addItem(&object);
}

}  // namespace QordexHandlers
