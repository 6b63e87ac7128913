// QorScsiDev's writers of the feature bits a SAS drive keeps in its mode
// pages: SMART in the Informational Exceptions Control page, the write and
// read caches in the Caching page. Only bits the drive reports changeable
// are touched, and the rest of the page goes back as the drive returned it.
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_feature_pages.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned short kNotChangeable = 118;

bool isSet(QorBufRecord& page, const char* bit) { return page.value(bit) != 0; }

}  // namespace

qor_status_t QorScsiDev::changeModePage(uint8_t pageCode, QorLayout layout,
                                        const std::function<bool(QorBufRecord&)>& allowed,
                                        const std::function<qor_status_t()>& refuse,
                                        const std::function<void(QorBufRecord&, QorBufRecord&)>& edit) {
  uint16_t length = 0;
  if (qor_status_t status = getModeDataLength(pageCode, 0, false, length)) return status;
  QorBuffer changeable(length, QOR_BIG_ENDIAN);
  QorBuffer current(length, QOR_BIG_ENDIAN);
  if (qor_status_t status = cmdSet.modeSense(pageCode, 0, false, kModeChangeableValues, changeable, timeout, quiet()))
    return status;
  unsigned offset = 0;
  bool mayChange = false;
  if (qor_status_t status = QorScsiCmdSet::guarded([&] {
        offset = cmdSet.firstModePage(changeable, timeout);
        QorBufRecord canChange = qorlib_scsi_mode_page_at(changeable, offset, layout);
        mayChange = allowed(canChange);
        return qor_status_t(0);
      }))
    return status;
  if (!mayChange) return refuse();
  if (qor_status_t status = cmdSet.modeSense(pageCode, 0, false, kModeCurrentValues, current, timeout, quiet()))
    return status;
  if (qor_status_t status = QorScsiCmdSet::guarded([&] {
        QorBufRecord now = qorlib_scsi_mode_page_at(current, offset, layout);
        QorBufRecord canChange = qorlib_scsi_mode_page_at(changeable, offset, layout);
        edit(now, canChange);
        return qor_status_t(0);
      }))
    return status;
  // Saving is not asked for: the change lasts until the drive is reset.
  if (qor_status_t status = cmdSet.modeSelect(false, current, timeout, quiet())) return status;
  return readInquiry();
}

qor_status_t QorScsiDev::setSmartState(uint8_t value) {
  return changeModePage(
      kPageInformationalExceptions, kInformationalExceptionsPage,
      [](QorBufRecord& canChange) { return isSet(canChange, "DEXCPT") || isSet(canChange, "EWASC"); },
      [] { return QOR_LIB_STATUS(kNotChangeable); },
      [value](QorBufRecord& now, QorBufRecord& canChange) {
        if (isSet(canChange, "DEXCPT")) now.setValue("DEXCPT", value ? 0 : 1);
        if (isSet(canChange, "EWASC")) now.setValue("EWASC", value ? 1 : 0);
      });
}

qor_status_t QorScsiDev::setCacheState(uint8_t which, uint8_t value) {
  // The write cache is on while WCE is set, the read cache while RCD is clear.
  const char* bit = which == kWriteCache ? "WCE" : "RCD";
  uint64_t newBit = which == kWriteCache ? (value ? 1 : 0) : (value ? 0 : 1);
  return changeModePage(
      kPageCaching, kCachingPage, [bit](QorBufRecord& canChange) { return isSet(canChange, bit); },
      []() -> qor_status_t { throw qor_status_t(QOR_PARSER_STATUS(kNotChangeable)); },
      [bit, newBit](QorBufRecord& now, QorBufRecord&) { now.setValue(bit, newBit); });
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
