// The translation front's mode pages: the Control page (0Ah) alone, through
// MODE SENSE(10) and MODE SELECT(10), so the host can read and set D_SENSE,
// the format of the sense data the front returns. Only D_SENSE can change,
// and MODE SELECT takes only the lists the Linux kernel's translation takes.
// Where the front keeps saved values, the page says so (PS) and a MODE
// SELECT with SP writes them; elsewhere saved values are refused.
#include <algorithm>

#include "sim/sim_sata_drive.h"
#include "sim/sim_scsi_common.h"

namespace QordexSim {
namespace {

constexpr SimBits kSensePc{2, 6, 2};
constexpr SimBits kSensePage{2, 0, 6};
constexpr SimField kSenseSubpage{3, 1};
constexpr SimField kAllocation{7, 2};  // also MODE SELECT's parameter list length
constexpr SimBits kSelectPf{1, 4, 1};
constexpr SimBits kSelectSp{1, 0, 1};

constexpr unsigned kHeaderSize = 8;
constexpr SimField kDataLength{0, 2};
constexpr SimField kBlockDescLength{6, 2};

constexpr uint8_t kControlPage = 0x0A;
constexpr uint8_t kSpf = 0x40;  // the page in subpage format
constexpr uint8_t kAllSubpages = 0xFF;
constexpr uint8_t kControlPageLength = 0x0A;
constexpr unsigned kDSenseByte = 2;
constexpr uint8_t kDSense = 0x04;
constexpr uint8_t kPs = 0x80;
constexpr unsigned kPcChangeableValues = 1, kPcDefaultValues = 2, kPcSavedValues = 3;

Bytes controlPage(bool dSense, bool saveable = false) {
  Bytes page(kControlPageLength + 2);
  page[0] = kControlPage | (saveable ? kPs : 0);
  page[1] = kControlPageLength;
  page[kDSenseByte] = dSense ? kDSense : 0;
  return page;
}

}  // namespace

SimScsiOutcome simSatModeSense10(SimDrive& drive, const SimScsiCommand& cmd) {
  if (getBits(cmd.cdb, kSensePage) != kControlPage || getBe(cmd.cdb, kSenseSubpage) != 0)
    return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  auto& sata = static_cast<SimSataDrive&>(drive);
  bool dSense = drive.descriptorSense();
  switch (getBits(cmd.cdb, kSensePc)) {
    case kPcChangeableValues: dSense = true; break;
    case kPcDefaultValues: dSense = false; break;
    case kPcSavedValues:
      if (!sata.controlPageSaveable()) return drive.checkCondition(kKeyIllegalRequest, kAscSavingNotSupported);
      dSense = sata.savedDescriptorSense();
      break;
  }
  Bytes data(kHeaderSize);
  Bytes page = controlPage(dSense, sata.controlPageSaveable());
  data.insert(data.end(), page.begin(), page.end());
  putBe(data, kDataLength, data.size() - kDataLength.length);
  return simRespond(cmd, data, getBe(cmd.cdb, kAllocation));
}

// The list is judged as the kernel's translation judges it: PF set and SP
// clear (unless the front keeps saved values), a list that holds the header, the block descriptors and exactly
// one page, no subpage but 0 or FFh, and a page whose bytes all keep their
// value but the one the front lets change.
SimScsiOutcome simSatModeSelect10(SimDrive& drive, const SimScsiCommand& cmd) {
  auto illegal = [&](SimAsc code) { return drive.checkCondition(kKeyIllegalRequest, code); };
  auto& sata = static_cast<SimSataDrive&>(drive);
  bool save = getBits(cmd.cdb, kSelectSp) != 0;
  if (getBits(cmd.cdb, kSelectPf) == 0 || (save && !sata.controlPageSaveable())) return illegal(kAscInvalidFieldInCdb);
  uint64_t length = getBe(cmd.cdb, kAllocation);
  if (cmd.dir != SimDataDir::Out || length == 0 || cmd.data.size() < length || length < kHeaderSize)
    return illegal(kAscParameterListLength);
  std::span<const uint8_t> list = cmd.data.first(length);
  uint64_t pageAt = kHeaderSize + getBe(list, kBlockDescLength);
  if (pageAt > length) return illegal(kAscParameterListLength);
  auto page = list.subspan(pageAt);
  bool subpageFormat = !page.empty() && (page[0] & kSpf) != 0;
  unsigned pageHeader = subpageFormat ? 4 : 2;
  if (page.size() < pageHeader) return illegal(kAscParameterListLength);
  uint8_t subpage = subpageFormat ? page[1] : 0;
  uint64_t pageLength = subpageFormat ? getBe(page, {2, 2}) : page[1];
  if (subpage != 0 && subpage != kAllSubpages) return illegal(kAscInvalidFieldInParameterList);
  if (pageLength > page.size() - pageHeader) return illegal(kAscParameterListLength);
  if ((page[0] & 0x3F) != kControlPage) return illegal(kAscInvalidFieldInParameterList);
  // One page at a time: nothing may follow it.
  if (page.size() - pageHeader > pageLength) return illegal(kAscInvalidFieldInParameterList);
  auto body = page.subspan(pageHeader);
  if (pageLength != kControlPageLength) return illegal(kAscInvalidFieldInParameterList);
  Bytes expected = controlPage(body[kDSenseByte - 2] & kDSense);
  if (!std::equal(expected.begin() + 2, expected.end(), body.begin()))  // only D_SENSE may change
    return illegal(kAscInvalidFieldInParameterList);
  drive.setDescriptorSense((body[kDSenseByte - 2] & kDSense) != 0);
  if (save) sata.setSavedDescriptorSense(drive.descriptorSense());
  return {};
}

}  // namespace QordexSim
