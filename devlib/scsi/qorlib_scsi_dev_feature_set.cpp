// QorScsiDev's writers of the feature bits a SAS drive keeps in its mode
// pages: SMART in the Informational Exceptions Control page, the write and
// read caches in the Caching page. Only bits the drive reports changeable
// are touched, and the rest of the page goes back as the drive returned it.
#include <memory>

#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"

#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr unsigned short kNotChangeable = 118;

bool isSet(QorScsiTableModePage& page, const char* mnemonic) { return page.param(mnemonic).value() != 0; }

}  // namespace

template <class Buffer>
qor_status_t QorScsiDev::changeModePage(const std::function<bool(ModePage&)>& allowed,
                                        const std::function<qor_status_t()>& refuse,
                                        const std::function<void(ModePage&, ModePage&)>& edit) {
  using Page = typename Buffer::PageType;
  uint8_t pageCode = Page::pageLayout().pageCode;
  ModeBufferSet buffers;
  if (qor_status_t status = makeModePageBuffers(pageCode, 0, buffers)) return status;
  QorScsiModeBuffer* changeable = buffers[kChangeableBuffer].get();
  QorScsiModeBuffer* current = buffers[kCurrentBuffer].get();
  std::unique_ptr<Page> canChange, now;
  if (qor_status_t status =
          cmdSet.modeSense(pageCode, 0, false, kModeChangeableValues, *changeable, timeout, quiet()))
    return status;
  bool mayChange = false;
  if (qor_status_t status = QorScsiCmdSet::guarded([&] {
        canChange.reset(changeable->template getPage<Page>(true));
        mayChange = allowed(*canChange);
        return qor_status_t(0);
      }))
    return status;
  if (!mayChange) return refuse();
  if (qor_status_t status = cmdSet.modeSense(pageCode, 0, false, kModeCurrentValues, *current, timeout, quiet()))
    return status;
  if (qor_status_t status = QorScsiCmdSet::guarded([&] {
        now.reset(current->template getPage<Page>(true));
        edit(*now, *canChange);
        return qor_status_t(0);
      }))
    return status;
  // Saving is not asked for: the change lasts until the drive is reset.
  if (qor_status_t status = cmdSet.modeSelect(false, *current, timeout, quiet())) return status;
  return readInquiry();
}

qor_status_t QorScsiDev::setSmartState(uint8_t value) {
  return changeModePage<QorScsiInfoExcpCtrlModeBuffer>(
      [](ModePage& canChange) { return isSet(canChange, "DEC") || isSet(canChange, "EWASC"); },
      [] { return QOR_LIB_STATUS(kNotChangeable); },
      [value](ModePage& now, ModePage& canChange) {
        if (isSet(canChange, "DEC")) now.param("DEC").setValue(value ? 0 : 1);
        if (isSet(canChange, "EWASC")) now.param("EWASC").setValue(value ? 1 : 0);
      });
}

qor_status_t QorScsiDev::setCacheState(uint8_t which, uint8_t value) {
  // The write cache is on while WCE is set, the read cache while RCD is clear.
  const char* bit = which == kWriteCache ? "WCE" : "RCD";
  uint64_t newBit = which == kWriteCache ? (value ? 1 : 0) : (value ? 0 : 1);
  return changeModePage<QorScsiCachingModeBuffer>(
      [bit](ModePage& canChange) { return isSet(canChange, bit); },
      []() -> qor_status_t { throw qor_status_t(QOR_PARSER_STATUS(kNotChangeable)); },
      [bit, newBit](ModePage& now, ModePage&) { now.param(bit).setValue(newBit); });
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
