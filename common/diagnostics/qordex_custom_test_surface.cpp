// The two forms of the all-surface write test: their order of stages, and
// the firmware update of the firmware-table form.
#include "common/diagnostics/qordex_custom_test_surface.h"

#include "cmdlib/cmdlib_fwupdate.h"
#include "cmdlib/cmdlib_identify.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_folders.h"
#include "osl/osl_path.h"

#define QOR_STATUS_UNIT "qordex_diagtest"

using QordexCmdlib::DezOzuDevIdentify;
using QordexCmdlib::QorDexFwDownload;

namespace QordexHandlers {
namespace {

constexpr unsigned short kFirmwareUpdateFailed = 208;
constexpr unsigned kImagePathSize = 512;
// FORMAT UNIT's protection information field: type 2 protection, for SAS
// drives that offer only that type.
constexpr uint8_t kFormatType2Protection = 3;

// The comma-separated values of a list; an empty list is one empty value.
std::vector<std::string> listValues(const std::string& list) {
  std::vector<std::string> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    values.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return values;
    start = comma + 1;
  }
}

}  // namespace

CliCmdCustomTests::CliCustomTestSurfaceWrite::CliCustomTestSurfaceWrite(CliCmdCustomTests* owner,
                                                                        const std::string& models,
                                                                        const std::string& fwRevisions,
                                                                        const std::string& fileNames,
                                                                        bool obaEnabled, uint32_t obaSeconds)
    : CliSurfaceWriteStages(owner), m_obaEnabled(obaEnabled), m_obaSeconds(obaSeconds) {
  const std::vector<std::string> model = listValues(models);
  const std::vector<std::string> revision = listValues(fwRevisions);
  const std::vector<std::string> file = listValues(fileNames);
  for (size_t at = 0; at < model.size() && at < revision.size() && at < file.size(); ++at)
    m_fwTable.push_back({model[at], revision[at], file[at]});
}

qor_status_t CliCmdCustomTests::CliCustomTestSurfaceWrite::run(const std::string& deviceId, bool interactive) {
  m_percent = 0;
  m_interactive = interactive;
  const bool takeLock = !m_owner->isFlagSet("nx", "no_exclusive");
  CliCsvDataRecord& csv = m_owner->csvData();
  m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    DezOzuDevIdentify identify(deviceId, 0, false, 0);
    qor_status_t status = identify.execute();
    m_senseCode = identify.getCmdSenseCode();
    if (status != 0) return status;
    // The write stage cannot run on a host-managed drive: neither its
    // firmware nor its data are touched then.
    if ((status = refuseHostManaged()) != 0) return status;
    const DezozuDevlib::_QorDevProperty property = identify.getDevProperty();
    if ((status = updateFirmware(deviceId, identify, takeLock)) != 0) return status;

    qor_status_t items = 0;  // the status of adding a stage's items does not decide this form
    if (property.crypto_scramble_supported)
      status = sanitizeStage(deviceId, takeLock, items);
    else if (m_owner->getDeviceType() == OSL_DEV_SCSI && property.spt_type2_only)
      status = formatStage(deviceId, takeLock, true, kFormatType2Protection, true, items);
    if (status != 0) return status;
    if ((status = ioStage(STAGE_WRITE, deviceId, takeLock, 0, &csv.zeroFill, items)) != 0) return status;
    if ((status = ioStage(STAGE_VERIFY, deviceId, takeLock, 0, &csv.verifyTest, items)) != 0) return status;
    if (m_obaEnabled) status = ioStage(STAGE_OBA, deviceId, takeLock, m_obaSeconds, &csv.obaTest, items);
    return status;
  });
  m_percent = 100;
  return m_status;
}

// The first failing entry ends the update: a later entry that passes must
// not hide a drive left on the wrong firmware.
qor_status_t CliCmdCustomTests::CliCustomTestSurfaceWrite::updateFirmware(const std::string& deviceId,
                                                                          DezOzuDevIdentify& identify,
                                                                          bool takeLock) {
  const DezozuDevlib::_QorDevProperty property = identify.getDevProperty();
  const std::string model = handlers_field_text(property.model);
  const std::string revision = handlers_field_text(property.fw_rev);
  CliCsvDataRecord& csv = m_owner->csvData();
  for (const CliFwTableEntry& entry : m_fwTable) {
    if (entry.model != model || entry.fwRevision == revision) continue;
    char folder[kImagePathSize] = {};
    if (qor_status_t status = osl_clib_get_data_dir(folder, sizeof folder)) return status;
    char path[kImagePathSize] = {};
    if (qor_status_t status = osl_file_join_path(folder, entry.fileName.c_str(), path, sizeof path)) return status;
    qor_status_t status = 0;
    {
      // Released before the next stage, which takes the lock again.
      QorDexFwDownload download(deviceId, path, false, false, 0, takeLock, 0);
      status = download.execute();
      m_senseCode = download.getCmdSenseCode();
    }
    if (status != 0) {
      csv.fwUpdate = "FAIL";
      return status;
    }
    std::string running, runningModel, serial;
    status = identify.getDeviceInfo(running, runningModel, serial);
    m_senseCode = identify.getCmdSenseCode();
    if (status != 0) return status;
    if (running != entry.fwRevision) {
      csv.fwUpdate = "FAIL";
      return QOR_LIB_STATUS(kFirmwareUpdateFailed);
    }
    csv.newFwRevision = running;
    csv.fwUpdate = "PASS";
  }
  return 0;
}

qor_status_t CliCmdCustomTests::CliCustomTestSanitizeWriteZeroFilled::run(const std::string& deviceId,
                                                                          bool interactive) {
  m_percent = 0;
  m_interactive = interactive;
  const bool takeLock = !m_owner->isFlagSet("nx", "no_exclusive");
  m_status = handlers_run_guarded(deviceId, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    DezOzuDevIdentify identify(deviceId, 0, false, 0);
    qor_status_t status = identify.execute();
    m_senseCode = identify.getCmdSenseCode();
    if (status != 0) return status;
    const DezozuDevlib::_QorDevProperty property = identify.getDevProperty();
    qor_status_t items = 0;
    if (property.crypto_scramble_supported)
      status = sanitizeStage(deviceId, takeLock, items);
    else if (property.ext_inq_vendor_bit)
      // FORMAT UNIT runs in the drive's background: the test follows it to
      // its end, so that a format that fails is not reported as a pass.
      status = formatStage(deviceId, takeLock, true, 0, false, items);
    else
      status = ioStage(STAGE_WRITE, deviceId, takeLock, 0, nullptr, items);
    return status != 0 ? status : items;
  });
  m_percent = 100;
  return m_status;
}

}  // namespace QordexHandlers
