// MODE SENSE and MODE SELECT in the form the drive takes, and the checks and
// preparation of a mode parameter list before it is sent.
#include "devlib/scsi/qorlib_scsi_cmdset.h"

#define QOR_STATUS_UNIT "qorlib_cmd_scsi"

namespace DezozuDevlib::DezozuDevlibScsi {

using namespace DezozuDevlibScsiInternal;

namespace {

constexpr uint8_t kModeForm6 = 6;

// The mode parameter header of each form, and the start of a mode page.
constexpr QorFieldSpec kModeHeader6[] = {
    {"Mode Data Length", 0, 1},
    {"DPOFUA", 2, 1, qorBit(4)},  // of the device-specific parameter
    {"Block Descriptor Length", 3, 1},
};
constexpr QorFieldSpec kModeHeader10[] = {
    {"Mode Data Length", 0, 2, kQorBigEndian},
    {"DPOFUA", 3, 1, qorBit(4)},
    {"Block Descriptor Length", 6, 2, kQorBigEndian},
};
constexpr QorFieldSpec kModePageStart[] = {{"PS", 0, 1, qorBit(7)}, {"Page Length", 1, 1}};
static_assert(qorLayoutValid(kModeHeader6) && qorLayoutSize(kModeHeader6) == 4);
static_assert(qorLayoutValid(kModeHeader10) && qorLayoutSize(kModeHeader10) == 8);

QorLayout modeHeaderOf(uint8_t modeCmdSize) {
  return modeCmdSize == kModeForm6 ? QorLayout(kModeHeader6) : QorLayout(kModeHeader10);
}

}  // namespace

unsigned QorScsiCmdSet::firstModePage(const QorBuffer& data, unsigned timeout) {
  QorLayout layout = modeHeaderOf(modeCmdSize(timeout));
  QorBufRecord header(data.getBuffer(), data.getLength(), data.getEndianess(), layout);
  return unsigned(header.value("Block Descriptor Length") + qorLayoutSize(layout));
}

QorBufRecord QorScsiCmdSet::modeHeader(QorBuffer& data, unsigned timeout) {
  return QorBufRecord(data, modeHeaderOf(modeCmdSize(timeout)));
}

qor_status_t QorScsiCmdSet::modeSense(uint8_t pageCode, uint8_t subpageCode, bool withBlockDescriptors,
                                      uint8_t pageControl, QorBuffer& data, unsigned timeout, bool quiet) {
  if (modeCmdSize(timeout) == kModeForm6)
    return send<QorScsiCmdModeSense6>(data, timeout, quiet, pageCode, subpageCode, withBlockDescriptors, pageControl,
                                      uint8_t(data.getLength()));
  return send<QorScsiCmdModeSense10>(data, timeout, quiet, pageCode, subpageCode, withBlockDescriptors, pageControl,
                                     uint16_t(data.getLength()));
}

qor_status_t QorScsiCmdSet::sendModeSelect(bool savePages, QorBuffer& data, unsigned timeout, bool quiet) {
  if (modeCmdSize(timeout) == kModeForm6)
    return send<QorScsiCmdModeSelect6>(data, timeout, quiet, savePages, uint8_t(data.getLength()));
  return send<QorScsiCmdModeSelect10>(data, timeout, quiet, savePages, uint16_t(data.getLength()));
}

// Only the first page is checked: it must lie whole inside the list. What
// the drive reports in MODE SENSE data and reserves in MODE SELECT (the
// mode data length, the DPOFUA bit, a page's PS bit) is cleared in the
// caller's list before it is sent back.
qor_status_t QorScsiCmdSet::modeSelect(bool savePages, QorBuffer& data, unsigned timeout, bool quiet) {
  qor_status_t prepared = guarded([&] {
    uint64_t page = firstModePage(data, timeout);
    QorBufRecord header(data, modeHeaderOf(modeCmdSize(timeout)));
    uint64_t length = data.getLength();
    if (page + 2 >= length) return QOR_LIB_STATUS(6);
    QorSubBuffer pageStart(data, unsigned(page), 2);
    QorBufRecord pageFields(pageStart, kModePageStart);
    uint8_t pageSize = uint8_t(pageFields.value("Page Length") + 2);
    if (page + pageSize > length) return QOR_LIB_STATUS(6);
    header.setValue("Mode Data Length", 0);
    header.setValue("DPOFUA", 0);
    pageFields.setValue("PS", 0);
    return qor_status_t(0);
  });
  if (prepared != 0) return prepared;
  return sendModeSelect(savePages, data, timeout, quiet);
}

qor_status_t QorScsiCmdSet::modeSelectRaw(QorBuffer& data, unsigned timeout, bool quiet) {
  return sendModeSelect(true, data, timeout, quiet);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi
