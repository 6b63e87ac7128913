// The LBA ranges of a drive that its security subsystem has locked: a read
// or write that touches a locked block moves no data. The drive's SCSI and
// ATA data paths ask here before they reach the medium; the TPer sets the
// list whenever a range's configuration or lock state changes.
#pragma once

#include <cstdint>
#include <vector>

namespace QordexSim {

struct SimLockedRange {
  uint64_t lba = 0;
  uint64_t count = 0;
  bool readLocked = false;
  bool writeLocked = false;
};

enum class SimMediaAccess { Read, Write };

class SimMediaLocks {
 public:
  void set(std::vector<SimLockedRange> ranges) { ranges_ = std::move(ranges); }
  const std::vector<SimLockedRange>& ranges() const { return ranges_; }
  // Whether any block of lba..lba+count-1 is locked for the access.
  bool refuses(SimMediaAccess access, uint64_t lba, uint64_t count) const {
    for (const SimLockedRange& r : ranges_) {
      bool locked = access == SimMediaAccess::Read ? r.readLocked : r.writeLocked;
      if (locked && count != 0 && lba < r.lba + r.count && r.lba < lba + count) return true;
    }
    return false;
  }
  bool anyLocked() const {
    for (const SimLockedRange& r : ranges_)
      if (r.count != 0 && (r.readLocked || r.writeLocked)) return true;
    return false;
  }

 private:
  std::vector<SimLockedRange> ranges_;
};

}  // namespace QordexSim
