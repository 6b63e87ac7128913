// The translation front's mode pages: the Control page (0Ah) alone, through
// MODE SENSE(10) and MODE SELECT(10), so the host can read and set D_SENSE,
// the format of the sense data the front returns. Only D_SENSE can change.
// Where the front keeps saved values, the page says so (PS) and a MODE
// SELECT with SP writes them; elsewhere saved values are refused.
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

SimScsiOutcome simSatModeSelect10(SimDrive& drive, const SimScsiCommand& cmd) {
  auto illegal = [&](SimAsc code) { return drive.checkCondition(kKeyIllegalRequest, code); };
  uint64_t length = getBe(cmd.cdb, kAllocation);
  if (length == 0) return {};
  if (getBits(cmd.cdb, kSelectPf) == 0) return illegal(kAscInvalidFieldInCdb);
  if (cmd.dir != SimDataDir::Out || cmd.data.size() < length || length < kHeaderSize)
    return illegal(kAscParameterListLength);
  std::span<const uint8_t> list = cmd.data.first(length);
  uint64_t pageAt = kHeaderSize + getBe(list, kBlockDescLength);
  if (pageAt + 2 > length || list[pageAt] & 0x80) return illegal(kAscInvalidFieldInParameterList);
  auto page = list.subspan(pageAt);
  if ((page[0] & 0x3F) != kControlPage || page[1] != kControlPageLength || page.size() < size_t(page[1]) + 2)
    return illegal(kAscInvalidFieldInParameterList);
  Bytes expected = controlPage(page[kDSenseByte] & kDSense);
  if (!std::equal(expected.begin() + 1, expected.end(), page.begin() + 1))  // only D_SENSE may change
    return illegal(kAscInvalidFieldInParameterList);
  auto& sata = static_cast<SimSataDrive&>(drive);
  bool save = getBits(cmd.cdb, kSelectSp) != 0;
  if (save && !sata.controlPageSaveable()) return illegal(kAscInvalidFieldInCdb);
  drive.setDescriptorSense((page[kDSenseByte] & kDSense) != 0);
  if (save) sata.setSavedDescriptorSense(drive.descriptorSense());
  return {};
}

}  // namespace QordexSim
