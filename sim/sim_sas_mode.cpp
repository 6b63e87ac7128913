// MODE SENSE and MODE SELECT (6) and (10) of the SAS drive.
#include <algorithm>
#include <optional>

#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"

namespace QordexSim {
namespace {

// The fields that differ between the two forms: CDB and mode parameter
// header.
struct ModeForm {
  SimField allocation;  // MODE SENSE allocation / MODE SELECT parameter list length
  unsigned headerSize;
  SimField dataLength;  // mode data length
  SimField deviceSpecific;
  SimBits longLba;  // LONGLBA (10-byte form only)
  SimField blockDescLength;
  bool longForm;
};
constexpr ModeForm kForm6{{4, 1}, 4, {0, 1}, {2, 1}, {0, 0, 0}, {3, 1}, false};
constexpr ModeForm kForm10{{7, 2}, 8, {0, 2}, {3, 1}, {4, 0, 1}, {6, 2}, true};

// MODE SENSE CDB.
constexpr SimBits kSenseLlbaa{1, 4, 1};
constexpr SimBits kSenseDbd{1, 3, 1};
constexpr SimBits kSensePc{2, 6, 2};
constexpr SimBits kSensePage{2, 0, 6};
constexpr SimField kSenseSubpage{3, 1};
// MODE SELECT CDB.
constexpr SimBits kSelectPf{1, 4, 1};
constexpr SimBits kSelectSp{1, 0, 1};

constexpr uint8_t kDpoFua = 0x10;  // device-specific parameter: DPO and FUA supported
// In MODE SELECT every bit of the device-specific parameter but WP (bit 7,
// not defined there) is reserved (SBC); DPOFUA among them.
constexpr uint8_t kSelectReservedDeviceBits = 0x7F;
constexpr uint8_t kVendorPage = 0x00;

// The logical block lengths a format can give the medium: 512 and 4096
// bytes of data, plain or with room for protection or the host's own tags.
constexpr uint64_t kFormattableLengths[] = {512, 520, 528, 4096, 4112, 4160, 4224};


// Block descriptors (SBC): short, and long with LONGLBA.
constexpr unsigned kShortDescSize = 8;
constexpr SimField kShortBlocks{0, 4};
constexpr SimField kShortBlockLength{5, 3};
constexpr unsigned kLongDescSize = 16;
constexpr SimField kLongBlocks{0, 8};
constexpr SimField kLongBlockLength{12, 4};

// The Control page's D_SENSE bit sets the format of the drive's sense data.
constexpr uint8_t kControlPage = 0x0A;
constexpr unsigned kDSenseByte = 2;
constexpr unsigned kDSenseBit = 2;

// The mode pages with the Control page showing the drive's sense format.
SimModePages& syncedPages(SimDrive& drive) {
  SimModePages& pages = simSas(drive).modePages();
  pages.setCurrentBit(kControlPage, kDSenseByte, kDSenseBit, drive.descriptorSense());
  return pages;
}

Bytes blockDescriptor(SimDrive& drive, bool longLba, unsigned pageControl) {
  bool changeable = pageControl == kPcChangeable;
  uint64_t blocks = changeable ? ~0ull : drive.media().blockCount();
  // A length chosen by MODE SELECT is reported until the format applies it.
  uint32_t length = changeable ? 0 : simSas(drive).pendingBlockLength().value_or(drive.media().blockSize());
  if (longLba) {
    Bytes d(kLongDescSize);
    putBe(d, kLongBlocks, blocks);
    putBe(d, kLongBlockLength, length);
    return d;
  }
  Bytes d(kShortDescSize);
  putBe(d, kShortBlocks, std::min<uint64_t>(blocks, 0xFFFFFFFFu));
  putBe(d, kShortBlockLength, length);
  return d;
}

// The capacity a MODE SELECT block descriptor asks for (SBC): 0 keeps the
// current one, all ones in the field the native one, any other count up to
// the native one that count; none for a count past it.
std::optional<uint64_t> capacityOf(const SimMedia& media, uint64_t count, bool longLba) {
  uint64_t allOnes = longLba ? ~0ull : 0xFFFFFFFFull;
  if (count == 0) return media.blockCount();
  if (count == allOnes) return media.nativeBlockCount();
  if (count > media.nativeBlockCount()) return std::nullopt;
  return count;
}

SimScsiOutcome modeSense(SimDrive& drive, const SimScsiCommand& cmd, const ModeForm& form) {
  SimModePages& pages = syncedPages(drive);
  unsigned pc = getBits(cmd.cdb, kSensePc);
  if (pages.refuses(pc))
    return drive.checkCondition(kKeyIllegalRequest, pc == kPcSaved ? kAscSavingNotSupported : kAscInvalidFieldInCdb);
  uint8_t code = uint8_t(getBits(cmd.cdb, kSensePage));
  uint8_t subpage = uint8_t(getBe(cmd.cdb, kSenseSubpage));
  std::vector<Bytes> found = pages.sense(code, subpage, pc);
  // Page 00h is vendor specific; this drive has none to return, only the
  // header and the block descriptor.
  bool vendorPage = code == kVendorPage && subpage == 0;
  if (found.empty() && !vendorPage) return drive.checkCondition(kKeyIllegalRequest, kAscInvalidFieldInCdb);
  Bytes body;
  for (const Bytes& page : found) body.insert(body.end(), page.begin(), page.end());
  Bytes descriptor;
  bool longLba = form.longForm && getBits(cmd.cdb, kSenseLlbaa) != 0;
  if (getBits(cmd.cdb, kSenseDbd) == 0) descriptor = blockDescriptor(drive, longLba, pc);

  Bytes data(form.headerSize);
  putBe(data, form.deviceSpecific, kDpoFua);
  if (form.longForm) putBits(data, form.longLba, longLba && !descriptor.empty() ? 1 : 0);
  putBe(data, form.blockDescLength, descriptor.size());
  data.insert(data.end(), descriptor.begin(), descriptor.end());
  data.insert(data.end(), body.begin(), body.end());
  putBe(data, form.dataLength, data.size() - form.dataLength.length);
  return simRespond(cmd, data, getBe(cmd.cdb, form.allocation));
}

// The list is checked whole before anything changes (SPC: a rejected MODE
// SELECT changes no parameter).
SimScsiOutcome modeSelect(SimDrive& drive, const SimScsiCommand& cmd, const ModeForm& form) {
  auto illegal = [&](SimAsc code) { return drive.checkCondition(kKeyIllegalRequest, code); };
  uint64_t length = getBe(cmd.cdb, form.allocation);
  if (length == 0) return {};
  if (cmd.dir != SimDataDir::Out || cmd.data.size() < length || length < form.headerSize)
    return illegal(kAscParameterListLength);
  std::span<const uint8_t> list = cmd.data.first(length);
  if (getBe(list, form.dataLength) != 0) return illegal(kAscInvalidFieldInParameterList);
  if ((getBe(list, form.deviceSpecific) & kSelectReservedDeviceBits) != 0)
    return illegal(kAscInvalidFieldInParameterList);

  uint64_t descLength = getBe(list, form.blockDescLength);
  bool longLba = form.longForm && getBits(list, form.longLba) != 0;
  uint64_t descSize = longLba ? kLongDescSize : kShortDescSize;
  if (descLength != 0 && descLength != descSize) return illegal(kAscInvalidFieldInParameterList);
  if (form.headerSize + descLength > length) return illegal(kAscParameterListLength);
  uint64_t newBlockLength = 0;
  std::optional<uint64_t> newCount;
  if (descLength != 0) {
    auto desc = list.subspan(form.headerSize, descLength);
    uint64_t blockLength = getBe(desc, longLba ? kLongBlockLength : kShortBlockLength);
    if (blockLength != 0 && blockLength != drive.media().blockSize() && !simFormattableLength(blockLength))
      return illegal(kAscInvalidFieldInParameterList);
    newBlockLength = blockLength;
    // A count given with a new block length waits for the FORMAT UNIT that
    // brings the length in; with the current length it changes the capacity.
    if (blockLength == 0 || blockLength == drive.media().blockSize()) {
      newCount = capacityOf(drive.media(), getBe(desc, longLba ? kLongBlocks : kShortBlocks), longLba);
      if (!newCount) return illegal(kAscInvalidFieldInParameterList);
    }
  }

  SimModePages& pages = syncedPages(drive);
  std::vector<std::span<const uint8_t>> accepted;
  for (size_t at = form.headerSize + descLength; at < length;) {
    if (getBits(cmd.cdb, kSelectPf) == 0) return illegal(kAscInvalidFieldInCdb);
    auto rest = list.subspan(at);
    size_t size = simModePageSize(rest);
    if (size == 0 || rest.size() < size) return illegal(kAscParameterListLength);
    auto page = rest.first(size);
    if (auto fault = pages.check(page)) return illegal(*fault);
    accepted.push_back(page);
    at += page.size();
  }
  bool save = getBits(cmd.cdb, kSelectSp) != 0;
  // SPC: saving asked of a drive that keeps no saved pages is an invalid
  // field of the CDB.
  if (save && pages.refuses(kPcSaved)) return illegal(kAscInvalidFieldInCdb);
  for (auto page : accepted) pages.apply(page, save);
  if (newCount) drive.media().setBlockCount(*newCount);
  // SBC: a new logical block length takes effect with the next FORMAT UNIT.
  if (newBlockLength == drive.media().blockSize())
    simSas(drive).pendingBlockLength().reset();
  else if (newBlockLength != 0)
    simSas(drive).pendingBlockLength() = uint32_t(newBlockLength);
  drive.setDescriptorSense(pages.currentBit(kControlPage, kDSenseByte, kDSenseBit));
  return {};
}

}  // namespace

SimScsiOutcome simModeSense6(SimDrive& drive, const SimScsiCommand& cmd) { return modeSense(drive, cmd, kForm6); }
SimScsiOutcome simModeSense10(SimDrive& drive, const SimScsiCommand& cmd) { return modeSense(drive, cmd, kForm10); }
SimScsiOutcome simModeSelect6(SimDrive& drive, const SimScsiCommand& cmd) { return modeSelect(drive, cmd, kForm6); }
SimScsiOutcome simModeSelect10(SimDrive& drive, const SimScsiCommand& cmd) { return modeSelect(drive, cmd, kForm10); }

bool simFormattableLength(uint64_t length) {
  return std::find(std::begin(kFormattableLengths), std::end(kFormattableLengths), length) !=
         std::end(kFormattableLengths);
}

SimModeValues simModeValues(SimDrive& drive) {
  SimModePages& pages = syncedPages(drive);
  SimModeValues values{pages.sense(SimModePages::kAllPages, SimModePages::kAllSubpages, kPcCurrent), {}};
  if (!pages.refuses(kPcSaved)) values.saved = pages.sense(SimModePages::kAllPages, SimModePages::kAllSubpages, kPcSaved);
  return values;
}

bool simRestoreModeValues(SimDrive& drive, const SimModeValues& values) {
  SimModePages& pages = syncedPages(drive);
  if (!values.saved.empty() && pages.refuses(kPcSaved)) return false;
  // MODE SENSE sets PS; MODE SELECT takes the page with it clear.
  auto asSelected = [](Bytes page) {
    if (!page.empty()) page[0] &= 0x7F;
    return page;
  };
  for (const auto* list : {&values.saved, &values.current})
    for (const Bytes& page : *list)
      if (simModePageSize(page) != page.size() || pages.check(asSelected(page))) return false;
  for (const Bytes& page : values.saved) pages.apply(asSelected(page), true);
  for (const Bytes& page : values.current) pages.apply(asSelected(page), false);
  drive.setDescriptorSense(pages.currentBit(kControlPage, kDSenseByte, kDSenseBit));
  return true;
}

}  // namespace QordexSim
