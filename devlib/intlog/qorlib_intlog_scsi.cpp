// The SAS internal-log splitter: checks the log, walks its mode areas,
// places the sections for the drive's family, decodes them in a container
// over a copy of the log and appends the three parts.
#include "devlib/intlog/qorlib_intlog_scsi.h"

#include <initializer_list>
#include <new>
#include <utility>

#include "devlib/intlog/qorlib_intlog_scsi_log.h"
#include "devlib/intlog/qorlib_intlog_scsi_tables.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib {

namespace {

using DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalLog;
using DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalLogValidateHeader;

constexpr int kShortListVariant = 1;
constexpr int kSavedLogVariant = 0;
// Without a device and with variant 0 (a saved log decoded offline) these
// sections show only what they show while disabled.
constexpr QorScsiIntLogEntry kOfflineDisabled[] = {kQorScsiIntLogDiskEvent,         kQorScsiIntLogSense,
                                                    kQorScsiIntLogFailurePrediction, QorScsiIntLogEntry(16),
                                                    kQorScsiIntLogZoneTable,         kQorScsiIntLogDebugger};

// Whether the log holds every area whose sections the chosen list
// decodes: a section is never placed over bytes of another area, or over
// the start of the log in place of an area that is absent.
bool areasPresent(int model, bool shortList, const QorScsiIntLogModeMap& headers) {
  auto has = [&](unsigned char mode) { return qorlib_scsi_log_area_base(headers, mode) != 0; };
  if (!has(kQorScsiIntLogAreaA) || !has(kQorScsiIntLogAreaB)) return false;
  if (shortList) return true;
  // The RQ43 and RQ44 families keep no section in the area of mode 2.
  bool needsL = model >= int(QOR_MODEL_SAS_RQ45_PHT);
  return has(kQorScsiIntLogAreaG) && (!needsL || has(kQorScsiIntLogAreaL));
}

_QorInternalLogDataTuple partOf(const char* name, QorDevGenData<_QorDataItem>& items) {
  _QorInternalLogDataTuple part;
  part.name = name;
  part.items = std::move(items.items);
  return part;
}

}  // namespace

qor_status_t qorlib_scsi_parse_internal_log(QorBuffer& log, _QorDriveModel model,
                                            QorDevGenData<_QorInternalLogDataTuple>& out,
                                            _QorLogParseTestType testType, DezozuDevlibScsi::QorScsiDev* device) {
  if (model > 0xFF || !DezozuDevlibScsi::qorlib_scsi_is_sas_model(uint8_t(model))) return QOR_LIB_STATUS(83);
  int variant = int(testType);
  try {
    QorScsiInternalLogValidateHeader{log};

    QorScsiIntLogModeMap sizeMap, headerMap;
    qorlib_scsi_read_log_directory(log, sizeMap, headerMap, device,
                                   DezozuDevlibScsi::qorlib_scsi_intlog_directory_mode(uint8_t(model)));
    QorScsiIntLogOffsets offsets{};
    QorScsiIntLogSizes sizes{};
    if (qor_status_t status = qorlib_scsi_log_section_offsets(model, offsets, headerMap, device)) return status;
    if (qor_status_t status = qorlib_scsi_log_section_sizes(model, sizes, sizeMap, device)) return status;
    if (!areasPresent(model, variant == kShortListVariant, headerMap)) return QOR_LIB_STATUS(169);

    QorScsiIntLogEnables enables{};
    enables.fill(1);
    if (variant == kSavedLogVariant && device == nullptr)
      for (QorScsiIntLogEntry entry : kOfflineDisabled) enables[entry] = 0;

    QorScsiInternalLog container(DezozuDevlibScsi::DezozuDevlibScsiInternal::qorScsiIntLogBlocks(log.getLength()),
                                 model, offsets, sizes, enables, variant);
    if (qor_status_t status = container.copyData(log.getBuffer(), log.getLength(), 0)) return status;

    // The parts are made whole before any is appended: a failure appends
    // nothing.
    QorDevGenData<_QorDataItem> events, workload, defects;
    container.fillEventLogItems(events);
    container.fillWorkloadLogItems(workload);
    container.fillZoneTableItems(defects);
    _QorInternalLogDataTuple parts[] = {partOf("Event log file", events), partOf("Workload log file", workload),
                                        partOf("Defects (R and Angle) log file", defects)};
    out.items.reserve(out.items.size() + std::size(parts));
    for (auto& part : parts) out.items.push_back(std::move(part));
    return 0;
  } catch (qor_status_t status) {
    return status;
  } catch (...) {
    return QOR_LIB_STATUS(1);
  }
}

}  // namespace DezozuDevlib
