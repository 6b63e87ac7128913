// The count tests of the on-site NTF suite: pending defects (38), write
// stream errors (36) and read stream errors (35).
#include <memory>

#include "cmdlib/cmdlib_devlogs.h"
#include "common/diagnostics/qordex_custom_test_logpages.h"
#include "common/qordex_handler_run.h"

// The three count tests differ only in the spec their constructors pass up; the shared run does
// the work. It refuses devices that are not ATA, then looks the log up in the directory, reads it,
// takes one number into m_count and appends the report. The result object is built from m_count
// afterwards, so the reading has to come first. If both fail, the status of the reading is the one
// returned.
#define QOR_STATUS_UNIT "qordex_diagtest"

using DezozuDevlib::QOR_LOG_TYPE_ATA_GPL;
using QordexCmdlib::QorDexLogDir;
using QordexCmdlib::QorDexLogRead;

namespace QordexHandlers {
namespace {

constexpr unsigned short kFeatureUnsupported = 83;
constexpr unsigned short kLogPageNotAvailable = 201;

// The tests keep only a reference to their spec, so these objects have to outlive them; a
// temporary would not do.
const CliLogCountSpec kPendingDefects{0x0C, 0, "Pending Defects Log 0Ch", "Descriptor Count"};
const CliLogCountSpec kWriteStreamErrors{0x21, 2, "Write Stream Error Log 21h", "Write Stream Error Count"};
const CliLogCountSpec kReadStreamErrors{0x22, 2, "Read Stream Error Log 22h", "Read Stream Error Count"};

const std::string kDashes33(33, '-');

}  // namespace

CliLogCountTest::CliLogCountTest(CliCmdCustomTests* owner, int id, const CliLogCountSpec& log)
    : CliCustomTest(owner, id), m_log(log) {
  m_continueOnFailure = true;
}

CliCmdCustomTests::CliCustomTestPendingDefects::CliCustomTestPendingDefects(CliCmdCustomTests* owner)
    : CliLogCountTest(owner, 38, kPendingDefects) {}

CliCmdCustomTests::CliCustomTestWriteStreamError::CliCustomTestWriteStreamError(CliCmdCustomTests* owner)
    : CliLogCountTest(owner, 36, kWriteStreamErrors) {}

CliCmdCustomTests::CliCustomTestReadStreamError::CliCustomTestReadStreamError(CliCmdCustomTests* owner)
    : CliLogCountTest(owner, 35, kReadStreamErrors) {}

qor_status_t CliLogCountTest::run(const std::string& deviceId, bool) {
  m_status = 0;
  m_percent = 0;
  // A device of another type keeps this status, and readCount is not reached for it.
  qor_status_t status = QOR_LIB_STATUS(kFeatureUnsupported);
  if (m_owner->getDeviceType() == OSL_DEV_ATA)
    status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
      qor_status_t read = readCount(deviceId);
      // The object is written also after a failed read: with the count 0.
      qor_status_t items = addResultItems(deviceId);
      return read != 0 ? read : items;
    });
  m_percent = 100;
  m_status = status;
  return status;
}

qor_status_t CliLogCountTest::readCount(const std::string& deviceId) {
  QorDexLogDir directory(deviceId, QOR_LOG_TYPE_ATA_GPL, false, false, 0);
  qor_status_t status = directory.execute();
  // Taken before the status is tested, so that a failed command leaves its sense code as well; the
  // log read below replaces it.
  m_senseCode = directory.getCmdSenseCode();
  if (status != 0) return status;
  uint16_t pages = 0;
  // A failed lookup and a page count of 0 both end as status 201, and the log itself is then not
  // read.
  if (directory.getSubPageCount(m_log.address, pages) != 0 || pages == 0)
    return QOR_LIB_STATUS(kLogPageNotAvailable);
  QorDexLogRead log(deviceId, m_log.address, 0, QOR_LOG_TYPE_ATA_GPL, false, false, "", 0, 0, 0);
  status = log.execute();
  m_senseCode = log.getCmdSenseCode();
  if (status != 0) return status;
  // The whole status word of a failed lookup is kept, so its message and
  // source stay readable.
  status = log.getParsedFields(m_log.address, m_log.offset, m_count);
  writeReport();
  return status;
}

void CliLogCountTest::writeReport() {
  m_details << kDashes33 << "\n" << m_log.countName << " : " << m_count << "\n" << kDashes33 << "\n";
}

qor_status_t CliLogCountTest::addResultItems(const std::string& deviceId) {
  // Exceptions end here as statuses: a thrown status is returned as it is, anything else as 1.
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(m_result, deviceId, drive)) return status;
    CliObjectItem object(getTitle());
    if (qor_status_t status = object.addNum(m_count, m_log.countName, true)) return status;
    return drive->addItem(&object);
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace QordexHandlers
