// The internal log collection test.
#include "common/diagnostics/qordex_custom_test_intlog.h"

#include "cmdlib/cmdlib_intlog.h"
#include "common/qordex_handler_run.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::QorDexInternalLog;

namespace QordexHandlers {

// Clearing the status matters as much as reading the folder, since run does nothing while m_status
// is nonzero.
qor_status_t CliCmdCustomTests::CliCustomTestInternalLog::prepare() {
  m_outputDirectory = m_owner->getOption("od", "out_dir", ".");
  m_status = 0;
  return 0;
}

qor_status_t CliCmdCustomTests::CliCustomTestInternalLog::run(const std::string& deviceId, bool interactive) {
  m_interactive = interactive;
  m_percent = 0;
  if (m_status == 0) {
    m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      QorDexInternalLog log(deviceId, DezozuDevlib::QOR_INTLOG_ALL, 0, 0, false, m_outputDirectory, 0);
      qor_status_t status = log.execute();
      if (status == 0) {
        // A log that was read but not saved whole is a failure, not a listed
        // file.
        status = log.binDump(nullptr);
        // The name is stored only after the dump succeeded, and from here on it doubles as the
        // verdict: the details text and the result item both test whether it is empty.
        if (status == 0) m_outputFileName = log.getDumpFileName();
        if (!m_outputFileName.empty()) m_details << "\nInternal-log file: " << m_outputFileName << "\n";
        m_details << "\nInternal-log data collection " << (m_outputFileName.empty() ? "failed" : "passed")
                  << " on device\n\n";
      }
      // Reached after a failed read as well, so the drive still gets an entry, then marked "FAIL".
      CliContainerItem* drive = nullptr;
      qor_status_t items = handlers_add_drive_item(m_result, deviceId, drive);
      if (items == 0) {
        CliObjectItem object(getTitle());
        items = object.addStr(m_outputFileName.empty() ? "FAIL" : "PASS", "Internal log collection");
        if (items == 0) items = drive->addItem(&object);
      }
      // The collection's own failure comes first; a status from the result items shows only when
      // the log was read and saved.
      return status != 0 ? status : items;
    });
  }
  m_percent = 100;
  return m_status;
}

}  // namespace QordexHandlers
