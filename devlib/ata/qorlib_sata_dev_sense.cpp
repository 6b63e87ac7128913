// QorSataDev::enableDescriptorSense: a bridge returns fixed-format sense
// unless the Control mode page's D_SENSE bit is set, and fixed-format sense
// carries only 24 LBA bits and 8 count bits of an ATA completion, so the bit
// is turned on where the bridge lets it change.
#include "devlib/ata/qorlib_sata_dev.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

namespace {

constexpr uint8_t kControlModePage = 0x0A;
constexpr uint8_t kCurrentValues = 0;
constexpr uint8_t kChangeableValues = 1;
constexpr unsigned kModeDataLength = 512;
constexpr QorFieldSpec kControlPage[] = {
    {"PS", 0, 1, qorBit(7)},
    {"D_SENSE", 2, 1, qorBit(2)},
};

}  // namespace

// The Control page of mode data the bridge returned, where its header puts
// it; a page that is not wholly there is a status, not a read past the data.
QorBufRecord QorSataDev::controlModePage(QorBuffer& data) {
  unsigned at = scsiCmdSet.firstModePage(data, timeout);
  if (at + qorLayoutSize(kControlPage) > data.getLength()) throw qor_status_t(QOR_LIB_STATUS(7));
  return QorBufRecord(data.getBuffer() + at, data.getLength() - at, data.getEndianess(), kControlPage);
}

qor_status_t QorSataDev::enableDescriptorSense() {
  if (busType != OSL_BUS_SAS && busType != OSL_BUS_SCSI && busType != OSL_BUS_USB) return 0;
  return guarded([&]() -> qor_status_t {
    if (scsiCmdSet.getModeCmdSize() == 0) scsiCmdSet.probeModeCmdSize(timeout);
    QorBuffer current(kModeDataLength, QOR_BIG_ENDIAN);
    qor_status_t status = scsiCmdSet.modeSense(kControlModePage, 0, false, kCurrentValues, current, timeout, quiet());
    if (status != 0) return status;
    QorBufRecord page = controlModePage(current);
    descriptorSense = page.value("D_SENSE") != 0;
    if (descriptorSense) return 0;

    QorBuffer changeable(kModeDataLength, QOR_BIG_ENDIAN);
    if (scsiCmdSet.modeSense(kControlModePage, 0, false, kChangeableValues, changeable, timeout, true) != 0 ||
        controlModePage(changeable).value("D_SENSE") == 0)
      return status;
    page.setValue("D_SENSE", 1);
    bool savePages = page.value("PS") != 0;
    if (scsiCmdSet.modeSelect(savePages, current, timeout, true) != 0) return status;
    QorBuffer after(kModeDataLength, QOR_BIG_ENDIAN);
    if (scsiCmdSet.modeSense(kControlModePage, 0, false, kCurrentValues, after, timeout, true) == 0)
      descriptorSense = controlModePage(after).value("D_SENSE") != 0;
    return status;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
