// The firmware download: the drive list (a list of ids, or every drive the
// host reaches), the image check that unpacks a firmware package to the
// temporary folder, and the download to each drive in turn with its
// question, banner and summary. One drive failing never stops the others.
#include <strings.h>

#include <algorithm>

#include "cli/qordex_applog.h"
#include "cli/qordex_common.h"
#include "cmdlib/cmdlib_devlist.h"
#include "cmdlib/cmdlib_fwupdate.h"
#include "common/maintenance/qordex_fwupdate.h"
#include "common/qordex_handler_run.h"
#include "osl/osl_file.h"
#include "osl/osl_folders.h"
#include "osl/osl_path.h"
#include "osl/osl_text.h"
#include "osl/osl_time.h"

// Sends one firmware image to a list of drives, one after the other. The constructor builds the
// list and leaves any failure in m_status, from which execute carries on. Execute first settles
// what is sent: a package is unpacked, and m_imagePath, m_header and m_isPackage then steer the
// model check, the data loss question and the closing notes for each drive. Every drive's result
// is kept in m_drives, which print later sorts into successes and failures. The temporary image
// and its folder are removed before execute returns.
#define QOR_STATUS_UNIT "qordex_fwupdate"

namespace QordexHandlers {

using namespace QordexCmdlib;

namespace {

constexpr unsigned kListProbeTimeout = 5;
constexpr uint16_t kPauseBeforeDownloadMs = 1000;
constexpr unsigned kMessageSize = 256;

constexpr unsigned kNoDevicesFound = 5;
constexpr unsigned kFileOpenFailed = 16;
constexpr unsigned kInvalidValue = 35;
constexpr unsigned kDamagedPackage = 62;
constexpr unsigned kCancelledByUser = 64;
constexpr unsigned kMayLoseData = 66;
constexpr unsigned kUnsupportedModel = 207;

// A piece of a device list as the drive's name: a number is a native disk,
// two numbers joined by a colon a CSMI port and target.
std::string deviceName(const std::string& piece) {
  char name[OSL_DEVICE_NAME_SIZE] = {};
  if (osl_file_make_device_name(piece.c_str(), name) == 0) return name;
  // A piece that cannot be converted is used as the name itself, cut so that it would still fit a
  // buffer of OSL_DEVICE_NAME_SIZE with its terminator.
  return piece.substr(0, OSL_DEVICE_NAME_SIZE - 1);
}

// What a successful drive reports: the operation, the revision line and a
// note for the operator.
struct DownloadSummary {
  std::string operation = "Firmware download";
  std::string revisions;
  std::string note;
};

// Words the result by whether the new firmware should be running already. With a deferred
// activation or a required follow-up action it is not, so the new revision is given as unknown and
// the note says what activates it. Otherwise the two revisions are compared: "A1" to "A2" counts
// as download and activation, while "A1" to "A1" stays a plain download with a note, since an
// unchanged revision does not prove that the image is active.
DownloadSummary summarise(bool deferred, _QorPostCmdAction action, const std::string& oldRevision,
                          const std::string& newRevision) {
  DownloadSummary s;
  std::string actionText = QorDexGenCmd::postCmdActionStr(action);
  if (deferred || action != QOR_POST_CMD_NONE) {
    s.revisions = "[Current-revision:" + oldRevision + "] [Pending-revision:Unknown(activation pending)] ";
    if (!deferred)
      s.note = "Please perform '" + actionText + "' to activate the firmware.";
    else if (action != QOR_POST_CMD_NONE)
      s.note = "Firmware will be activated on next '" + actionText + "'";
    else
      s.note =
          "Firmware will be activated on execution of 'activate' command in tool or on next 'Device Reset/System "
          "Reboot'.";
    return s;
  }
  s.revisions = "[Old-revision:" + oldRevision + "] [New-revision:" + newRevision + "] ";
  if (oldRevision != newRevision) {
    s.operation = "Firmware download and activation";
  } else {
    s.revisions += " (Same revision)";
    s.note = "NOTE: Firmware may not be activated.";
  }
  return s;
}

}  // namespace

CliCmdFirmwareDownload::CliCmdFirmwareDownload(const CliOptionMap& options)
    : CliCmdFirmwareUpdate("download:Firmware Update", options) {
  m_deviceList = getOption("devid", "devid", "");
  m_modelFilter = getOption("mn", "model_name", "");
  // The list and the model filter must both be set before this call, as listAllDrives reads the
  // filter. A constructor cannot return a status, so the result waits in m_status for execute.
  m_status = handlers_run_guarded(m_deviceList, QOR_LIB_STATUS(1), [&] { return parseDeviceList(); });
}

qor_status_t CliCmdFirmwareDownload::parseDeviceList() {
  if (m_deviceList == "all") return listAllDrives();
  size_t start = 0;
  // start may equal the size, which yields one last empty piece, and moves past it to end the
  // loop. For "1,,2" (size 4) the pieces are "1", "" and "2"; the last one ends at 4, start
  // becomes 5 and the loop stops. An empty list leaves m_drives empty without an error, and
  // execute reports that as an invalid "devid".
  while (start <= m_deviceList.size() && m_drives.size() < kMaxDrives) {
    size_t comma = std::min(m_deviceList.find(',', start), m_deviceList.size());
    std::string piece = osl_trimmed(std::string_view(m_deviceList).substr(start, comma - start), " \t");
    start = comma + 1;
    if (piece.empty()) continue;
    std::string name = deviceName(piece);
    // Compared after the conversion to a drive name and without regard to case, so two spellings
    // of one drive give one entry and the drive gets the image once.
    bool listed = std::any_of(m_drives.begin(), m_drives.end(),
                              [&](const CliNamedValue& d) { return strcasecmp(d.name.c_str(), name.c_str()) == 0; });
    if (!listed) m_drives.emplace_back(name);
  }
  return 0;
}

qor_status_t CliCmdFirmwareDownload::listAllDrives() {
  DezOzuDevList list("", OSL_DEV_UNDEF, kListProbeTimeout);
  if (qor_status_t status = list.execute(); status != 0) return status;
  for (auto record = list.devBegin(); record != list.devEnd() && m_drives.size() < kMaxDrives; ++record) {
    // A drive reachable by a second path is listed twice, the second record
    // flagged: it gets the image once.
    if (!record->valid) continue;
    std::string model = handlers_field_text(record->model);
    // The filter matches any part of the model name and is case-sensitive. It applies only to
    // "all"; drives named one by one are not filtered. If nothing matches, the list stays empty
    // and execute returns kNoDevicesFound.
    if (!m_modelFilter.empty() && model.find(m_modelFilter) == std::string::npos) continue;
    m_drives.emplace_back(handlers_field_text(record->dev_id));
  }
  return 0;
}

qor_status_t CliCmdFirmwareDownload::execute(bool interactive) {
  bool purge = isFlagSet("purge_file", "purge_file");
  m_imagePath = getOption("image_path", "image_path", "");
  m_noDataSafety = isFlagSet("n", "noDataSafety");
  m_dma = isFlagSet("m", "dma");
  // A download changes the drive's firmware: it holds the drive's lock.
  m_exclusive = isExclusive(true);
  m_deferred = isFlagSet("df", "defer");
  m_slot = 0;

  // Each step below runs only while status is 0, so a failure from the constructor skips the
  // unpacking, the slot check and the downloads but still reaches the clean-up at the end.
  qor_status_t status = m_status;
  if (status == 0) status = unpackPackage();
  if (status == 0) status = getSlotOption();
  bool anySucceeded = false;
  if (status == 0) {
    if (!m_drives.empty()) {
      for (CliNamedValue& drive : m_drives) {
        // The loop goes on after a failure, and status keeps the first one. With results 0, 207
        // and 64, m_status becomes 207 while execute returns 0, because one drive succeeded; with
        // 207 and 64 alone it returns 207.
        drive.value = downloadToDevice(drive.name, interactive);
        if (drive.value == 0)
          anySucceeded = true;
        else if (status == 0)
          status = drive.value;
      }
      m_done = true;
    } else if (m_deviceList == "all") {
      status = QOR_LIB_STATUS(kNoDevicesFound);
    } else {
      status = QOR_LIB_STATUS(kInvalidValue);
      common_report_arg_error(status, "devid", m_deviceList);
    }
  }
  m_status = status;
  // The temporary image of a package never outlives the run.
  if (m_isPackage || purge) osl_file_remove(m_imagePath.c_str());
  // The folder is created before the image is checked, so it exists for a plain image too and is
  // removed here in both cases.
  if (!m_unpackDir.empty()) osl_file_remove_dir(m_unpackDir.c_str());
  return anySucceeded ? 0 : status;
}

// Three outcomes are possible: a damaged package ends the run, a file that is no package leaves
// m_imagePath as given, and a valid package is unpacked and replaces it.
qor_status_t CliCmdFirmwareDownload::unpackPackage() {
  // The image of a package goes to a folder of this run's own, so that two
  // runs (or two users) never write, download or remove each other's image.
  m_unpackDir = osl_clib_make_temp_dir("qordex-fw");
  if (m_unpackDir.empty()) return QOR_LIB_STATUS(kFileOpenFailed);
  return handlers_run_guarded("", QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexUnPkg unpack("", m_imagePath, m_unpackDir);
    qor_status_t check = unpack.isValidPkg();
    if (check != 0) {
      // A damaged package is refused; anything else that is no package is
      // taken as a plain image, and what the check noted about it is no
      // failure.
      if (qor_status_code(check) == kDamagedPackage) return check;
      std::string checkedPath, checkedReason;
      osl_file_take_failure(checkedPath, checkedReason);
      return qor_status_t(0);
    }
    qor_status_t status = unpack.execute();
    if (status == 0) {
      // Set only after the unpacking succeeded, since m_header is valid from then on and the other
      // methods read it whenever this flag is set. m_imagePath now names the unpacked copy, so the
      // removal at the end of execute deletes that copy and not the operator's package.
      m_isPackage = true;
      m_imagePath = unpack.getImgFilePath();
      m_header = unpack.getPkgHeader();
    }
    return status;
  });
}

qor_status_t CliCmdFirmwareDownload::checkModel(const std::string& name, const std::string& model) const {
  if (!m_isPackage) return 0;
  std::string wanted = osl_trimmed(m_header.modelNumber, " \t");
  // The whole name must match, unlike the model filter: a package for "AB10" is refused on a drive
  // "AB100". A package with a blank model fits any drive, and a plain image names no model to
  // check.
  if (wanted.empty() || wanted == model) return 0;
  applog_print_log("%s: the package is made for model '%s', the drive is '%s'.\n", name.c_str(), wanted.c_str(),
                   model.c_str());
  return QOR_LIB_STATUS(kUnsupportedModel);
}

// Runs the whole sequence for one drive: read its revision and model, check the model, ask, show
// the banner, download, and read the revision again. The revisions are declared outside the
// guarded part because the summary needs them afterwards. A failure is reported here and also
// returned, so that execute can record it for this drive.
qor_status_t CliCmdFirmwareDownload::downloadToDevice(const std::string& name, bool interactive) {
  auto output = interactive ? applog_print_out_log : applog_print_log;
  _QorPostCmdAction action = m_isPackage ? m_header.updateAction : QOR_POST_CMD_NONE;
  std::string oldRevision, newRevision;
  qor_status_t status = handlers_run_guarded(name, QOR_LIB_STATUS(1), [&]() -> qor_status_t {
    QorDexFwDownload download(name, m_imagePath, m_deferred, m_dma, m_slot, m_exclusive, 0);
    handlers_log_cmd_dev_property(download);
    CliRunningCmd running(*this, &download);
    std::string model, serial;
    qor_status_t result = download.getDeviceInfo(oldRevision, model, serial);
    // The model is checked before the question, so the operator is not asked about a drive that
    // would be refused anyway.
    if (result == 0) result = checkModel(name, model);
    if (result != 0) return result;
    if (interactive) {
      if ((result = confirmDownload(download.getDeviceId(), oldRevision)) != 0) return result;
      fwupdate_print_start_banner(name, "DOWNLOAD");
    }
    osl_clib_msleep(kPauseBeforeDownloadMs);
    result = download.execute();
    // Read again for the summary, which compares both revisions. The status of this reading is not
    // used, as the download itself has already succeeded.
    if (result == 0 && download.hasValidDevice()) download.getDeviceInfo(newRevision, model, serial);
    return result;
  });

  if (status != 0) {
    char message[kMessageSize] = {};
    qor_get_status_msg(status, message, sizeof message);
    if (interactive)
      applog_print_err_log("\n%s: Firmware download failed on device [%s].\n\n", name.c_str(), message);
    else
      applog_print_log("\n%s: Firmware download failed on device [%s].\n\n", name.c_str(), message);
    return status;
  }
  DownloadSummary summary = summarise(m_deferred, action, oldRevision, newRevision);
  handlers_print_success(nullptr, name, summary.operation, false, interactive);
  output("%s\n", summary.revisions.c_str());
  if (!summary.note.empty()) output("%s\n\n", summary.note.c_str());
  return 0;
}

qor_status_t CliCmdFirmwareDownload::confirmDownload(const std::string& deviceId, const std::string& oldRevision) {
  // A plain image has no header to tell whether data survives, so a loss is assumed.
  bool dataLoss = m_isPackage ? m_header.dataLoss : true;
  if (m_isPackage && !oldRevision.empty())
    applog_print_out_log("Current firmware '%s' will be updated to '%s' on device '%s'.\n", oldRevision.c_str(),
                         m_header.firmwareVersion.c_str(), deviceId.c_str());
  else
    applog_print_out_log("Current firmware '%s' will be updated on device '%s'.\n", oldRevision.c_str(),
                         deviceId.c_str());
  if (dataLoss) applog_print_out_log("This may cause data loss.\n");
  if (m_silent) {
    // In silent mode nobody can agree to a loss, so a package that announces one needs the
    // noDataSafety flag and is otherwise refused with 66. A plain image passes without the flag,
    // its loss being only assumed.
    if (m_isPackage && dataLoss && !m_noDataSafety) return QOR_LIB_STATUS(kMayLoseData);
  } else if (!handlers_confirm(!dataLoss)) {
    // Declining ends this drive only; execute goes on to the next one and asks again.
    return QOR_LIB_STATUS(kCancelledByUser);
  }
  if (dataLoss && m_isPackage)
    applog_print_log("Firmware download can cause data loss. Forcing firmware download by user choice.\n");
  return 0;
}

qor_status_t CliCmdFirmwareDownload::print(FILE*) {
  if (!m_done) return 0;
  // One pass for the successes, then one for the failures. The heading is printed with the first
  // drive of its group, so a run without failures shows no failure heading.
  for (bool succeeded : {true, false}) {
    bool headed = false;
    for (const CliNamedValue& drive : m_drives) {
      if ((drive.value == 0) != succeeded) continue;
      if (!headed && succeeded) applog_print_out_log("Firmware download was successful on following device(s): \n");
      if (!headed && !succeeded) applog_print_err_log("Firmware download failed on following device(s): \n");
      headed = true;
      applog_print_out_log("%s\n", drive.name.c_str());
    }
    if (headed) applog_print_out_log("\n");
  }
  return 0;
}

}  // namespace QordexHandlers
