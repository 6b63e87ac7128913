// The drive health check: identity and model, the drive's values by
// transport, the internal-log readings, the judgement, the table and the
// result items.
#include "common/analysis/qordex_analyze_health.h"

#include <ctime>
#include <memory>

#include "cli/qordex_applog.h"
#include "cmdlib/cmdlib_defects.h"
#include "cmdlib/cmdlib_devlist.h"
#include "cmdlib/cmdlib_intlog.h"
#include "cmdlib/cmdlib_smart.h"
#include "common/qordex_handler_run.h"
#include "devlib/ata/qorlib_ata_smart.h"
#include "osl/osl_time.h"

// Judges the health of a drive by comparing a table of rows, each with a value and a maximum, and
// reports PASS or FAIL. Identity comes first, because the device type and model it finds decide
// where later values are read from and which criteria apply. Values from SMART or the defect list
// and then from the internal log are filled into the shared m_rows, which is judged, copied into
// the result tree and printed. A failing step ends the run before any judgement.
#define QOR_STATUS_UNIT "qordex_analyze"

namespace QordexHandlers {

using namespace QordexCmdlib;

namespace {

constexpr int kSata = OSL_DEV_ATA;
constexpr int kSas = OSL_DEV_SCSI;
constexpr unsigned kListTimeout = 5;

// The models the check supports, by the text their model number holds.
struct SupportedModel {
  const char* text;
  int model;
};
// The text may stand anywhere in the model number, and the first entry that matches wins, so a new
// text that contains another one must come before it.
constexpr SupportedModel kSupportedModels[] = {
    {"RQ45TK", DezozuDevlib::QOR_MODEL_SATA_RQ45_TKT},
    {"RQ46TH", DezozuDevlib::QOR_MODEL_SATA_RQ46},
    {"RQ45PK", DezozuDevlib::QOR_MODEL_SAS_RQ45_PKT},
    {"RQ46PH", DezozuDevlib::QOR_MODEL_SAS_RQ46},
};

constexpr char kTableRule[] = "---------------------------------------------------------------";

// Gives an empty string when the local time cannot be read; the check then goes on with an empty
// test date.
std::string currentDate() {
  struct tm now {};
  if (osl_clib_localtime(&now) != 0) return "";
  char text[64];
  snprintf(text, sizeof text, "%4d/%02d/%02d %.2d:%.2d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
           now.tm_hour, now.tm_min);
  return text;
}

}  // namespace

CliCmdDriveHealthCheck::CliCmdDriveHealthCheck(CliOptionMap& options)
    : CliCmdAsyncOp("drive_health:Device Health Check", options),
      m_results(kHandlersApplicationName),
      m_rows(drivehealth_default_rows()) {}

CliCmdDriveHealthCheck::~CliCmdDriveHealthCheck() { m_rows.clear(); }

// The caller owns the object that each of these three functions returns; the uses here put it into
// a unique_ptr at once.
DezOzuDevList* CliCmdDriveHealthCheck::newDevList() { return new DezOzuDevList(m_deviceId, OSL_DEV_UNDEF, kListTimeout); }
QorDexSmartAttr* CliCmdDriveHealthCheck::newSmartAttr() { return new QorDexSmartAttr(m_deviceId, "", 0); }
DezOzuDevErr* CliCmdDriveHealthCheck::newDevErr() { return new DezOzuDevErr(m_deviceId, 0); }

qor_status_t CliCmdDriveHealthCheck::readInternalLog(DriveHealthSections& sections) {
  auto mode = m_deviceType == kSata ? DezozuDevlib::QOR_INTLOG_AREA1 : DezozuDevlib::QOR_INTLOG_ALL;
  std::unique_ptr<QorDexInternalLog> log(new QorDexInternalLog(m_deviceId, mode, 0, 0, false, "", 0));
  log->setTestType(DezozuDevlib::QOR_LOG_PARSE_DRIVE_HEALTH);
  // The raw pointer is registered for the duration of the read and withdrawn straight after
  // execute, ahead of the returns below, since log is destroyed when this method ends.
  setAbortCmd(log.get());
  qor_status_t status = log->execute();
  clearAbortCmd();
  if (status != 0) return status;
  // The parser wants three strings to fill, but the check works only on the parsed sections.
  std::string unused[3];
  if (qor_status_t parsed = log->parseArea1Log(unused[0], unused[1], unused[2], true); parsed != 0) return parsed;
  QorLogParts parts;
  if (qor_status_t copied = log->getInternalLogData(parts); copied != 0) return copied;
  sections = std::move(parts.items);
  return 0;
}

// Call this before execute: the run judges m_rows with whatever maximums they hold by then.
qor_status_t CliCmdDriveHealthCheck::applyConfig(CliRootItem& root) {
  qor_status_t status = drivehealth_read_thresholds(root, m_rows);
  m_status = status;
  return status;
}

qor_status_t CliCmdDriveHealthCheck::execute(bool) {
  qor_status_t status = handlers_run_guarded(m_deviceId, QOR_LIB_STATUS(1), [&] { return run(); });
  // The status is stored before m_done, because getProgress chooses between failed and completed
  // by m_status as soon as m_done is set.
  m_status = status;
  m_done = true;
  return status;
}

qor_status_t CliCmdDriveHealthCheck::run() {
  if (qor_status_t status = readIdentity(); status != 0) return status;
  if (qor_status_t status = readDriveValues(); status != 0) return status;
  DriveHealthSections sections;
  if (qor_status_t status = readInternalLog(sections); status != 0) return status;
  readLogValues(sections);
  // The helium criteria do not apply to these models.
  if (m_driveModel == DezozuDevlib::QOR_MODEL_SATA_RQ45_TKT || m_driveModel == DezozuDevlib::QOR_MODEL_SAS_RQ45_PKT) {
    // Rows are addressed by position here and in readDriveValues, so the order of the default rows
    // must agree with the kHealth constants. The mark is set before drivehealth_judge gets the
    // rows.
    m_rows[kHealthLeakLower].result = "NA";
    m_rows[kHealthLeakUpper].result = "NA";
  }
  m_finalResult = drivehealth_judge(m_rows) ? "FAIL" : "PASS";
  return buildResults();
}

// Only the first record of the list is used. If the list is empty, the model number is not filled
// in here, and an empty one matches no supported text, so the result is code 83. An unsupported
// model ends the run the same way, before SMART data or logs are read.
qor_status_t CliCmdDriveHealthCheck::readIdentity() {
  std::unique_ptr<DezOzuDevList> list(newDevList());
  if (qor_status_t status = list->execute(); status != 0) return status;
  if (list->devBegin() != list->devEnd()) {
    const DezozuDevlib::_QorDevProperty& record = *list->devBegin();
    m_fwRevision = handlers_field_text(record.fw_rev);
    m_modelNumber = handlers_field_text(record.model);
    m_serialNumber = handlers_field_text(record.serial);
    m_deviceType = int(record.dev_type);
  }
  m_testDate = currentDate();
  for (const SupportedModel& supported : kSupportedModels)
    if (m_modelNumber.find(supported.text) != std::string::npos) {
      m_driveModel = supported.model;
      return 0;
    }
  return QOR_LIB_STATUS(83);
}

// A SATA drive fills the rows marked fromSmart, and one attribute that cannot be read fails the
// whole check. A SAS drive gets only its grown defect count here; the rest of its values come from
// the log. Other device types end with code 43.
qor_status_t CliCmdDriveHealthCheck::readDriveValues() {
  if (m_deviceType == kSata) {
    std::unique_ptr<QorDexSmartAttr> attributes(newSmartAttr());
    if (qor_status_t status = attributes->execute(); status != 0) return status;
    for (DriveHealthThreshold& row : m_rows) {
      if (!row.fromSmart) continue;
      auto type = QorDexSmartAttr::_attribute_type(row.attrType);
      if (qor_status_t status = attributes->getSmartAttribute(row.attrId, type, row.value); status != 0) return status;
      // A raw value is judged on the bytes that hold it, as the library's
      // attribute reader shows it: 36 degrees with its lowest and highest
      // beside it is 36, not the whole 48-bit number.
      if (type == QorDexSmartAttr::QOR_ATTR_RAW) row.value = DezozuDevlib::DezozuDevlibSata::qorlib_ata_attr_raw_value(row.attrId, row.value);
    }
    return 0;
  }
  if (m_deviceType == kSas) {
    std::unique_ptr<DezOzuDevErr> defects(newDevErr());
    if (qor_status_t status = defects->execute(); status != 0) return status;
    // A drive that does not report its grown defects gives no judgement.
    return defects->getGlistCount(m_rows[kHealthRealloc].value);
  }
  return QOR_LIB_STATUS(43);
}

void CliCmdDriveHealthCheck::readLogValues(const DriveHealthSections& sections) {
  // These four readings are taken from the log for SAS only, since readDriveValues gave such a
  // drive nothing but the defect count. The readings further down are taken for both types.
  if (m_deviceType == kSas) {
    drivehealth_read_temperature(sections, m_rows);
    drivehealth_read_power_on_hours(sections, m_rows);
    drivehealth_read_shock_count(sections, m_rows);
    drivehealth_read_helium_leak(sections, m_driveModel, m_rows);
  }
  drivehealth_read_sense_errors(sections, m_rows);
  // This has to run before the retry and stroke readings, which take m_headReads as input.
  drivehealth_read_head_reads(sections, m_headReads);
  drivehealth_read_retries(sections, m_headReads, m_rows);
  drivehealth_read_workload(sections, m_rows);
  drivehealth_read_gma_stroke(sections, m_headReads, m_rows);
}

// Exceptions are turned into a status here, so the caller sees one kind of failure. When an item
// cannot be added, the ones added before it stay in m_results.
qor_status_t CliCmdDriveHealthCheck::buildResults() {
  try {
    CliContainerItem* drive = nullptr;
    if (qor_status_t status = handlers_add_drive_item(m_results, m_deviceId, drive); status != 0) return status;
    // Without rows nothing was judged, so a PASS must not stand. This comes before the loop below,
    // which reads m_finalResult through a pointer and so writes the corrected text.
    if (m_rows.empty()) m_finalResult = "FAIL";
    const std::pair<const char*, const std::string*> identity[] = {{"Model Number", &m_modelNumber},
                                                                   {"Serial Number", &m_serialNumber},
                                                                   {"Firmware Revision", &m_fwRevision},
                                                                   {"Test Date", &m_testDate},
                                                                   {"Final result", &m_finalResult}};
    for (const auto& [key, value] : identity)
      if (qor_status_t status = drive->addStr(*value, key); status != 0) return status;
    // Each row yields three items keyed by its title: a row titled T gives T_Result, T_Value and
    // T_MaxThresh. Changing a title therefore changes the keys in the output.
    for (const DriveHealthThreshold& row : m_rows) {
      qor_status_t status = drive->addStr(row.result, row.title + "_Result");
      if (status == 0) status = drive->addNum(row.value, row.title + "_Value");
      if (status == 0) status = drive->addNum(row.maxThresh, row.title + "_MaxThresh");
      if (status != 0) return status;
    }
    return 0;
  } catch (qor_status_t thrown) {
    return thrown;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

// After a failed check no table is printed, and the stored status is returned instead.
qor_status_t CliCmdDriveHealthCheck::print(FILE*) {
  if (m_status != 0) return m_status;
  applog_print_out("\nDrive Health Result for %s: %s\n", m_deviceId.c_str(), m_finalResult.c_str());
  char line[256];
  snprintf(line, sizeof line, "%-31s %-9s %-8s %-9s", "ATTRIBUTE", "RESULT", "VALUE", "MAX_THRESH");
  applog_print_out("%s\n%s\n", line, kTableRule);
  for (const DriveHealthThreshold& row : m_rows) {
    // The widths are minimums: a title longer than 31 characters is not cut but pushes the other
    // columns to the right. The line as a whole is cut at 255 characters.
    snprintf(line, sizeof line, "%-31s %-9s %-8llu %-9llu", row.title.c_str(), row.result.c_str(),
             static_cast<unsigned long long>(row.value), static_cast<unsigned long long>(row.maxThresh));
    applog_print_out("%s\n", line);
  }
  applog_print_out("%s\n", kTableRule);
  return 0;
}

// The children are attached directly to the given container, without the root of m_results around
// them.
qor_status_t CliCmdDriveHealthCheck::buildOutput(CliContainerItem& container) {
  return m_results.copyChildrenTo(&container);
}

// There are no steps in between: the value jumps from 0 to 100 when the run ends. A failed run
// also shows 100, so only state tells the two outcomes apart.
qor_status_t CliCmdDriveHealthCheck::getProgress(uint8_t& percent, int& state) {
  percent = m_done ? 100 : 0;
  state = m_done ? (m_status != 0 ? CLI_PROGRESS_FAILED : CLI_PROGRESS_COMPLETED) : CLI_PROGRESS_RUNNING;
  return 0;
}

}  // namespace QordexHandlers
