// IDENTIFY DEVICE data builder (ACS).
#include "sim/sim_identify_data.h"

#include <algorithm>

namespace QordexSim {
namespace {

constexpr unsigned kIdentifySize = 512;

// Fields by byte offset (word n at byte 2n).
constexpr SimField kSerial{20, 20};       // words 10-19
constexpr SimField kFirmware{46, 8};      // words 23-26
constexpr SimField kModel{54, 40};        // words 27-46
constexpr SimField kCapacity28{120, 4};   // words 60-61
constexpr SimField kCapacity48{200, 8};   // words 100-103
constexpr SimField kSectorSizeInfo{212, 2};  // word 106
constexpr SimField kWwnWords[] = {{216, 2}, {218, 2}, {220, 2}, {222, 2}};  // words 108-111
constexpr SimField kLogicalSectorWords{234, 4};  // words 117-118
constexpr SimField kRotationRate{434, 2};  // word 217

// Words whose value does not depend on the drive.
struct FixedWord {
  SimField field;
  uint16_t value;
};
constexpr FixedWord kFixedWords[] = {
    {{0, 2}, 0x0040},    // general configuration: ATA device, not removable
    {{2, 2}, 16383},     // logical cylinders (obsolete)
    {{6, 2}, 16},        // logical heads (obsolete)
    {{12, 2}, 63},       // sectors per track (obsolete)
    {{94, 2}, 0x8010},   // 47: up to 16 sectors per DRQ block
    {{98, 2}, 0x2F00},   // 49: LBA, DMA, IORDY
    {{100, 2}, 0x4000},  // 50
    {{106, 2}, 0x0007},  // 53: words 64-70 and 88 valid
    {{118, 2}, 0x0110},  // 59: multiple sector setting 16
    {{126, 2}, 0x0007},  // 63: multiword DMA 0-2 supported
    {{128, 2}, 0x0003},  // 64: PIO 3 and 4
    {{130, 2}, 120},     // 65-68: cycle times
    {{132, 2}, 120},
    {{134, 2}, 120},
    {{136, 2}, 120},
    {{150, 2}, 0x001F},  // 75: queue depth 32
    {{152, 2}, 0x010E},  // 76: SATA gen 1-3, NCQ
    {{160, 2}, 0x07F0},  // 80: ATA/ATAPI-4 to ACS-3
    {{164, 2}, 0x7069},  // 82: SMART, power management, write cache, look-ahead, buffers, NOP
    {{166, 2}, 0x7400},  // 83: FLUSH CACHE (EXT), 48-bit address
    {{168, 2}, 0x4123},  // 84: world wide name, General Purpose Logging, SMART self-test and error logging
    {{170, 2}, 0x7069},  // 85: enabled as in word 82
    {{172, 2}, 0x3400},  // 86: enabled as in word 83
    {{174, 2}, 0x4123},  // 87: as in word 84
    {{176, 2}, 0x407F},  // 88: Ultra DMA 0-6 supported, mode 6 selected
    {{238, 2}, 0x4040},  // 119: sense data reporting supported
    {{240, 2}, 0x4000},  // 120: as in word 119, enabled per the drive's setting
    {{412, 2}, 0x0011},  // 206: SCT command transport, SCT Feature Control
};

// Word 106: valid (bit 14), several logical per physical (13), logical
// sector longer than 256 words (12), log2 logical per physical (0-3).
uint16_t sectorSizeInfo(const SimIdentity& id) {
  uint16_t w = 0x4000;
  unsigned exponent = id.logicalPerPhysicalExponent();
  if (exponent != 0) w |= 0x2000 | exponent;
  if (id.logicalSectorSize > 512) w |= 0x1000;
  return w;
}

}  // namespace

void simSeal(std::span<uint8_t> sector, bool signature) {
  if (signature) sector[510] = 0xA5;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < sector.size(); ++i) sum = uint8_t(sum + sector[i]);
  sector.back() = uint8_t(-sum);
}

Bytes simBuildIdentify(const SimIdentity& id) {
  Bytes d(kIdentifySize);
  for (const FixedWord& w : kFixedWords) putLe(d, w.field, w.value);
  putAtaText(d, kSerial, id.serial);
  putAtaText(d, kFirmware, id.firmware);
  putAtaText(d, kModel, id.model);
  putLe(d, kCapacity28, std::min<uint64_t>(id.lbaCount, 0x0FFFFFFF));
  putLe(d, kCapacity48, id.lbaCount);
  putLe(d, kSectorSizeInfo, sectorSizeInfo(id));
  if (id.logicalSectorSize > 512) putLe(d, kLogicalSectorWords, id.logicalSectorSize / 2);
  uint64_t wwn = id.wwn();
  for (unsigned i = 0; i < 4; ++i) putLe(d, kWwnWords[i], uint16_t(wwn >> (48 - 16 * i)));
  putLe(d, kRotationRate, id.rpm);
  simSeal(d, true);
  return d;
}

void simSetIdentifyWord(Bytes& identify, unsigned word, uint16_t value) {
  if (word >= kIdentifySize / 2 - 1 || identify.size() != kIdentifySize) return;
  putLe(identify, {2 * word, 2}, value);
  simSeal(identify, true);
}

}  // namespace QordexSim
