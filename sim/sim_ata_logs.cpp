// Logs of the SATA drive that describe the drive itself: the IDENTIFY
// DEVICE data log (30h) and the maker's customer part number log (9Ah).
#include <algorithm>

#include "sim/sim_ata_state.h"
#include "sim/sim_identify_data.h"

namespace QordexSim {
namespace {

constexpr unsigned kIdentifyLogPages = 4;  // 00h list, 01h copy, 02h capacity, 03h capabilities
constexpr uint64_t kQwordValid = 1ull << 63;

// Every page after the list opens with a header qword: valid, its page
// number in bits 23:16 and revision 0001h.
void putPageHeader(Bytes& log, unsigned page) {
  putLe(log, {page * kSimLogPage, 8}, kQwordValid | uint64_t(page) << 16 | 0x0001);
}

}  // namespace

Bytes simIdentifyDataLog(const SimIdentity& id) {
  Bytes log(kIdentifyLogPages * kSimLogPage);
  // Page 00h: revision, the number of pages and their numbers.
  putLe(log, {0, 8}, 0x0001);
  putLe(log, {8, 1}, kIdentifyLogPages);
  for (unsigned page = 0; page < kIdentifyLogPages; ++page) putLe(log, {9 + page, 1}, page);
  // Page 01h: a copy of the IDENTIFY DEVICE data as built.
  Bytes identify = simBuildIdentify(id);
  std::copy(identify.begin(), identify.end(), log.begin() + kSimLogPage);
  // Page 02h: the capacity.
  putPageHeader(log, 2);
  putLe(log, {2 * kSimLogPage + 8, 8}, kQwordValid | id.lbaCount);
  // Page 03h: Download Microcode Capabilities at byte 16: offsets with
  // deferred activation (bit 34), immediate (33), offsets immediate (32),
  // at most FFFFh and at least 1 blocks per segment.
  putPageHeader(log, 3);
  putLe(log, {3 * kSimLogPage + 16, 8}, kQwordValid | 7ull << 32 | 0xFFFFull << 16 | 1);
  return log;
}

// Part number (20 characters) and revision (4) in ATA byte order, ended by
// zero bytes rather than blanks.
Bytes simPartNumberLog(const SimIdentity& id) {
  Bytes log(kSimLogPage);
  auto put = [&log](unsigned offset, unsigned length, const std::string& text) {
    for (unsigned i = 0; i < length && i < text.size(); ++i) log[offset + (i ^ 1u)] = uint8_t(text[i]);
  };
  put(0, 20, id.partNumber);
  put(20, 4, id.partNumberRevision);
  return log;
}

}  // namespace QordexSim
