// READ DEFECT DATA (SBC) of the SAS drive: the primary list, the grown
// list or both, after the 4-byte (10) or 8-byte (12) defect list header.
#include <algorithm>
#include <optional>

#include "sim/sim_sas_commands.h"
#include "sim/sim_sas_drive.h"

namespace QordexSim {
namespace {

// The 12-byte command names the first address descriptor to return
// (ADDRESS DESCRIPTOR INDEX); its DEFECT LIST LENGTH then counts the
// descriptors from there to the list's end.
struct DefectCdb {
  SimBits plist, glist;
  SimField allocation;
  unsigned header;
  SimField listLength;
  uint64_t largestList;
  std::optional<SimField> firstDescriptor;
};
constexpr DefectCdb kCdb10{{2, 4, 1}, {2, 3, 1}, {7, 2}, 4, {2, 2}, 0xFFFF, std::nullopt};
constexpr DefectCdb kCdb12{{1, 4, 1}, {1, 3, 1}, {6, 4}, 8, {4, 4}, 0xFFFFFFFF, SimField{2, 4}};
// Header byte 1.
constexpr SimBits kPlistv{1, 4, 1};
constexpr SimBits kGlistv{1, 3, 1};
constexpr SimBits kListFormat{1, 0, 3};
constexpr uint8_t kShortBlockFormat = 0;

// The grown list's entry of a block the drive reallocated. The simulated
// drive has no geometry: in the 8-byte formats the block's cylinder is its
// LBA over 2^16, its head 0, its sector the LBA's low 16 bits; in the short
// block format the entry is the LBA.
uint64_t reallocatedEntry(uint64_t lba, uint8_t format) {
  if (format == kShortBlockFormat) return lba & 0xFFFFFFFF;
  return (lba >> 16) << 40 | (lba & 0xFFFF);
}

SimScsiOutcome readDefects(SimDrive& drive, const SimScsiCommand& cmd, const DefectCdb& form) {
  const SimDefects& defects = simSas(drive).defects();
  bool primary = getBits(cmd.cdb, form.plist) != 0;
  bool grown = getBits(cmd.cdb, form.glist) != 0;
  if ((primary && !defects.primary.kept) || (grown && !defects.grown.kept))
    return drive.checkCondition(kKeyMediumError, kAscDefectListNotFound);
  unsigned entrySize = defects.format == kShortBlockFormat ? 4 : 8;
  Bytes data(form.header);
  putBits(data, kListFormat, defects.format);
  auto add = [&](const SimDefectList& list, SimBits validBit, const std::vector<uint64_t>& more) {
    if (!list.valid) return;
    putBits(data, validBit, 1);
    std::vector<uint64_t> entries = list.entries;
    entries.insert(entries.end(), more.begin(), more.end());
    for (uint64_t entry : entries) {
      Bytes e(entrySize);
      putBe(e, {0, entrySize}, entry);
      data.insert(data.end(), e.begin(), e.end());
    }
  };
  if (primary) add(defects.primary, kPlistv, {});
  if (grown) {
    std::vector<uint64_t> reallocated;
    for (uint64_t lba : simReallocatedLbas(drive.defects(), drive.media()))
      reallocated.push_back(reallocatedEntry(lba, defects.format));
    add(defects.grown, kGlistv, reallocated);
  }
  uint64_t skipped = form.firstDescriptor ? getBe(cmd.cdb, *form.firstDescriptor) * entrySize : 0;
  skipped = std::min<uint64_t>(skipped, data.size() - form.header);
  data.erase(data.begin() + long(form.header), data.begin() + long(form.header + skipped));
  putBe(data, form.listLength, std::min<uint64_t>(data.size() - form.header, form.largestList));
  if (grown && defects.grownClaim) putBe(data, form.listLength, std::min<uint64_t>(*defects.grownClaim, form.largestList));
  return simRespond(cmd, data, getBe(cmd.cdb, form.allocation));
}

}  // namespace

SimScsiOutcome simReadDefectData10(SimDrive& drive, const SimScsiCommand& cmd) { return readDefects(drive, cmd, kCdb10); }
SimScsiOutcome simReadDefectData12(SimDrive& drive, const SimScsiCommand& cmd) { return readDefects(drive, cmd, kCdb12); }

}  // namespace QordexSim
