// MODE SENSE and MODE SELECT in the form the drive takes, and the checks and
// preparation of a mode parameter list before it is sent.
#include <memory>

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

namespace {

constexpr unsigned kInvalidBufferLength = 6;
// The largest allocation or parameter list length each form's CDB carries.
constexpr uint64_t kLargestList6 = 0xFF;
constexpr uint64_t kLargestList10 = 0xFFFF;

}  // namespace

qor_status_t QorScsiCmdSet::modeSense(uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors,
                                      uint8_t pageControl, QorBuffer& data, unsigned timeout, bool quiet) {
  // A length cut to the CDB's field would ask the drive for fewer bytes
  // than the caller reads (a 256-byte buffer would ask for none).
  if (modeForm(timeout) == kModeCmd6) {
    if (data.getLength() > kLargestList6) return QOR_LIB_STATUS(kInvalidBufferLength);
    return send<QorScsiCmdModeSense6>(data, timeout, quiet, pageCode, subpageCode, withBlockDescriptors, pageControl,
                                      uint8_t(data.getLength()));
  }
  if (data.getLength() > kLargestList10) return QOR_LIB_STATUS(kInvalidBufferLength);
  return send<QorScsiCmdModeSense10>(data, timeout, quiet, pageCode, subpageCode, withBlockDescriptors, pageControl,
                                     uint16_t(data.getLength()));
}

qor_status_t QorScsiCmdSet::sendModeSelect(bool savePages, QorBuffer& data, unsigned timeout, bool quiet) {
  if (modeForm(timeout) == kModeCmd6) {
    if (data.getLength() > kLargestList6) return QOR_LIB_STATUS(kInvalidBufferLength);
    return send<QorScsiCmdModeSelect6>(data, timeout, quiet, savePages, uint8_t(data.getLength()));
  }
  if (data.getLength() > kLargestList10) return QOR_LIB_STATUS(kInvalidBufferLength);
  return send<QorScsiCmdModeSelect10>(data, timeout, quiet, savePages, uint16_t(data.getLength()));
}

// Only the first page is checked: it must lie whole inside the list, its
// size read from its header in either page format. What the drive reports
// in MODE SENSE data and reserves in MODE SELECT (the mode data length, the
// DPOFUA bit, a page's PS bit) is cleared in a copy of the list that is
// sent; the caller's list stays as it was, so the same mode data can be
// written again or read for what it held.
qor_status_t QorScsiCmdSet::modeSelect(bool savePages, QorBuffer& data, unsigned timeout, bool quiet) {
  std::unique_ptr<QorBuffer> list;
  qor_status_t prepared = guarded([&] {
    int form = modeForm(timeout);
    QorScsiModeHdr header(data, form);
    uint64_t page = header.getLength() + header.getBlockDescLength();
    uint64_t length = data.getLength();
    if (page + 2 >= length) return QOR_LIB_STATUS(kInvalidBufferLength);
    QorScsiModePage first(data, unsigned(page), unsigned(length - page));
    uint64_t lengthField = first.isSubPageFormat() ? kModeSubPageLength.end() : kModePageLength.end();
    if (page + lengthField > length || page + lengthField + first.getPageLength() > length)
      return QOR_LIB_STATUS(kInvalidBufferLength);
    list = std::make_unique<QorBuffer>(data);
    QorScsiModeHdr sent(*list, form);
    sent.param("MODELEN").setValue(0);
    sent.param("DPO_FUA").setValue(0);
    QorScsiModePage(*list, unsigned(page), unsigned(length - page)).setSaveable(false);
    return qor_status_t(0);
  });
  if (prepared != 0) return prepared;
  return sendModeSelect(savePages, *list, timeout, quiet);
}

qor_status_t QorScsiCmdSet::modeSelectRaw(QorBuffer& data, unsigned timeout, bool quiet) {
  return sendModeSelect(true, data, timeout, quiet);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
