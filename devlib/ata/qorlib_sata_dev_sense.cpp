// QorSataDev::enableDescriptorSense: a bridge returns fixed-format sense
// unless the Control mode page's D_SENSE bit is set, and fixed-format sense
// carries only 24 LBA bits and 8 count bits of an ATA completion, so the bit
// is turned on where the bridge lets it change, in the current values only,
// and turned off again after the query that needed it.
#include <algorithm>
#include <memory>
#include <vector>

#include "devlib/ata/qorlib_sata_dev.h"
#include "devlib/scsi/qorlib_scsi_mode_pages.h"

#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib::DezozuDevlibSata {

using namespace DezozuDevlibScsi::DezozuDevlibScsiInternal;

namespace {

constexpr unsigned kModeDataLength = 512;

// The Control page of mode data the bridge returned. A page that does not
// reach a parameter read is a status, not a read past the data.
std::unique_ptr<QorScsiCntrolModePage> controlPageOf(QorScsiCntrolModeBuffer& data) {
  return std::unique_ptr<QorScsiCntrolModePage>(data.getPage<QorScsiCntrolModePage>(true));
}

bool descriptorSenseOf(QorScsiCntrolModeBuffer& data) { return controlPageOf(data)->param("D_SENSE").value() != 0; }

}  // namespace

qor_status_t QorSataDev::enableDescriptorSense() {
  if (busType != OSL_BUS_SAS && busType != OSL_BUS_SCSI && busType != OSL_BUS_USB) return 0;
  return guarded([&]() -> qor_status_t {
    if (scsiCmdSet.getModeCmdSize() == 0) scsiCmdSet.probeModeCmdSize(timeout);
    int form = scsiCmdSet.modeForm(timeout);
    uint8_t pageCode = kControlPageLayout.pageCode;
    QorScsiCntrolModeBuffer current(kModeDataLength, form, "Current");
    qor_status_t status = scsiCmdSet.modeSense(pageCode, 0, false, kModeCurrentValues, current, timeout, quiet());
    if (status != 0) return status;
    std::unique_ptr<QorScsiCntrolModePage> page = controlPageOf(current);
    descriptorSense = page->param("D_SENSE").value() != 0;
    if (descriptorSense) return 0;

    QorScsiCntrolModeBuffer changeable(kModeDataLength, form, "Changeable");
    if (scsiCmdSet.modeSense(pageCode, 0, false, kModeChangeableValues, changeable, timeout, true) != 0 ||
        !descriptorSenseOf(changeable))
      return status;
    // Only the mode data go back: a bridge takes a parameter list that holds
    // exactly one page, and refuses the zeros after it. The current values
    // only, whatever the page's PS bit says: the caller asked to read, and
    // the saved values are the drive owner's.
    if (current.trimToModeData() != 0) return status;
    page->param("D_SENSE").setValue(1);
    if (scsiCmdSet.modeSelect(false, current, timeout, true) != 0) return status;
    QorScsiCntrolModeBuffer after(kModeDataLength, form, "Current");
    if (scsiCmdSet.modeSense(pageCode, 0, false, kModeCurrentValues, after, timeout, true) == 0)
      descriptorSense = descriptorSenseOf(after);
    descriptorSenseTurnedOn = descriptorSense;
    return status;
  });
}

qor_status_t QorSataDev::restoreDescriptorSense() {
  if (!descriptorSenseTurnedOn) return 0;
  descriptorSenseTurnedOn = false;
  // The response buffer keeps the answer of the query that needed
  // descriptor sense: the mode commands of the restore leave no trace in it.
  std::vector<unsigned char> kept(senseBuffer.getBuffer(), senseBuffer.getBuffer() + senseBuffer.getLength());
  struct PutBack {
    QorBuffer& buffer;
    const std::vector<unsigned char>& bytes;
    ~PutBack() { std::copy(bytes.begin(), bytes.end(), buffer.getBuffer()); }
  } putBack{senseBuffer, kept};
  return guarded([&]() -> qor_status_t {
    int form = scsiCmdSet.modeForm(timeout);
    QorScsiCntrolModeBuffer current(kModeDataLength, form, "Current");
    uint8_t pageCode = kControlPageLayout.pageCode;
    if (qor_status_t status = scsiCmdSet.modeSense(pageCode, 0, false, kModeCurrentValues, current, timeout, true))
      return status;
    if (qor_status_t status = current.trimToModeData()) return status;
    controlPageOf(current)->param("D_SENSE").setValue(0);
    if (qor_status_t status = scsiCmdSet.modeSelect(false, current, timeout, true)) return status;
    descriptorSense = false;
    return 0;
  });
}

}  // namespace DezozuDevlib::DezozuDevlibSata
