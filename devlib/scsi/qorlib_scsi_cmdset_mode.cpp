// MODE SENSE and MODE SELECT in the form the drive takes, and the checks and
// preparation of a mode parameter list before it is sent.
#include "devlib/scsi/qorlib_scsi_cmdset.h"
#include "devlib/scsi/qorlib_scsi_mode_page.h"

#define QOR_STATUS_UNIT "qorlib_cmd_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

int QorScsiCmdSet::modeForm(unsigned timeout) { return modeCmdSize(timeout) == kModeCmd6 ? kModeCmd6 : kModeCmd10; }

unsigned QorScsiCmdSet::firstModePage(QorBuffer& data, unsigned timeout) {
  QorScsiModeHdr header(data, modeForm(timeout));
  return unsigned(header.getLength() + header.getBlockDescLength());
}

QorScsiModeHdr QorScsiCmdSet::modeHeader(QorBuffer& data, unsigned timeout) {
  return QorScsiModeHdr(data, modeForm(timeout));
}

qor_status_t QorScsiCmdSet::modeSense(uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors,
                                      uint8_t pageControl, QorBuffer& data, unsigned timeout, bool quiet) {
  if (modeForm(timeout) == kModeCmd6)
    return send<QorScsiCmdModeSense6>(data, timeout, quiet, pageCode, subpageCode, withBlockDescriptors, pageControl,
                                      uint8_t(data.getLength()));
  return send<QorScsiCmdModeSense10>(data, timeout, quiet, pageCode, subpageCode, withBlockDescriptors, pageControl,
                                     uint16_t(data.getLength()));
}

qor_status_t QorScsiCmdSet::sendModeSelect(bool savePages, QorBuffer& data, unsigned timeout, bool quiet) {
  if (modeForm(timeout) == kModeCmd6)
    return send<QorScsiCmdModeSelect6>(data, timeout, quiet, savePages, uint8_t(data.getLength()));
  return send<QorScsiCmdModeSelect10>(data, timeout, quiet, savePages, uint16_t(data.getLength()));
}

// Only the first page is checked: it must lie whole inside the list, its
// size read from its header in either page format. What the drive reports
// in MODE SENSE data and reserves in MODE SELECT (the mode data length, the
// DPOFUA bit, a page's PS bit) is cleared in the caller's list before it is
// sent back.
qor_status_t QorScsiCmdSet::modeSelect(bool savePages, QorBuffer& data, unsigned timeout, bool quiet) {
  qor_status_t prepared = guarded([&] {
    QorScsiModeHdr header(data, modeForm(timeout));
    uint64_t page = header.getLength() + header.getBlockDescLength();
    uint64_t length = data.getLength();
    if (page + 2 >= length) return QOR_LIB_STATUS(6);
    QorScsiModePage first(data, unsigned(page), unsigned(length - page));
    uint64_t lengthField = first.isSubPageFormat() ? kModeSubPageLength.end() : kModePageLength.end();
    if (page + lengthField > length || page + lengthField + first.getPageLength() > length)
      return QOR_LIB_STATUS(6);
    header.param("MODELEN").setValue(0);
    header.param("DPO_FUA").setValue(0);
    first.setSaveable(false);
    return qor_status_t(0);
  });
  if (prepared != 0) return prepared;
  return sendModeSelect(savePages, data, timeout, quiet);
}

qor_status_t QorScsiCmdSet::modeSelectRaw(QorBuffer& data, unsigned timeout, bool quiet) {
  return sendModeSelect(true, data, timeout, quiet);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
