// The Area 1 section tables, one column per model index from RQ43 on.
#include "devlib/intlog/qorlib_intlog_area1_table.h"

#include <algorithm>

#include "devlib/ata/qorlib_sata_dev.h"

// Fills the caller's offset and size arrays for one model index, in the position layout the Area 1
// containers use to place their sections. Offsets of the larger families are copied as whole
// columns, while their sizes start from a shared column and then take per-model replacements. The
// two small families get offsets for their two sections only, and for one of them the choice
// depends on the sector geometry the drive reports. Nothing is kept between calls.
#define QOR_STATUS_UNIT "qorlib_sata"

namespace DezozuDevlib {

namespace {

using Column = uint32_t[kQorArea1Positions];
// Subtracted from the model index to pick a row of kOffsets: index 2 is row 0 and index 7 is row
// 5, so the rows must stay in model order.
constexpr unsigned kFullFirst = QOR_MODEL_SATA_RQ43;

// Columns RQ43, RQ44, RQ45 (THT), RQ45 (TKT), RQ46, RQ47. Positions 16-18,
// 20 and 21 hold no section of these families.
constexpr Column kOffsets[] = {
    {0x410, 0x10400, 0x10C00, 0x11000, 0x1E800, 0x21C00, 0x21D00, 0x21E00, 0x22800, 0x24000, 0x44400, 0x60400,
     0x63500, 0x64400, 0x67700, 0xC0600, 0, 0, 0, 0xEF810, 0, 0, 0x22400},
    {0x410, 0x10400, 0x10C00, 0x11000, 0x1E800, 0x21C00, 0x21D00, 0x21E00, 0x22800, 0x24000, 0x44400, 0x60400,
     0x63500, 0x64400, 0x67700, 0xC0600, 0, 0, 0, 0xFB810, 0, 0, 0x22400},
    {0x500, 0x37900, 0x40300, 0x40700, 0x50D00, 0x410, 0x54100, 0x54200, 0x54C00, 0x55000, 0x77400, 0x98400,
     0xA0500, 0xA2000, 0x50500, 0xDD600, 0, 0, 0, 0x118810, 0, 0, 0xA0800},
    {0x500, 0x37900, 0x40300, 0x40700, 0x50D00, 0x410, 0x54100, 0x54200, 0x54C00, 0x55000, 0x77400, 0x98400,
     0xA0500, 0xA2000, 0x50500, 0xDD600, 0, 0, 0, 0x118810, 0, 0, 0xA0800},
    {0x500, 0x37900, 0x40300, 0x40700, 0x50D00, 0x410, 0x54100, 0x54200, 0x54C00, 0x55000, 0x77400, 0x98400,
     0xA0500, 0xA2000, 0x50500, 0xDD600, 0, 0, 0, 0x120910, 0, 0, 0xA0800},
    {0x500, 0x2F900, 0x39300, 0x39700, 0x4CD00, 0x410, 0x50100, 0x50200, 0x50C00, 0x51000, 0x75400, 0xA4400,
     0xAC500, 0xAE000, 0x4C500, 0xFA600, 0, 0, 0, 0x13E810, 0, 0, 0xAC800},
};

// The RQ43 lengths; the other columns differ from them only at the
// positions kOwnSizes lists.
constexpr Column kRq43Sizes = {0xADE4, 0x148, 0x3C, 0x6910, 0x26A4, 0xC, 0x38, 0x3F4, 0x94, 0x84, 0x19000, 0xC,
                               0x140,  0xE,   0x3E8, 0x28000, 0, 0, 0, 0x8400, 0, 0, 0x1B00};

// One replacement: the length a model has at a position instead of the shared one.
struct OwnSize {
  unsigned model, position;
  uint32_t size;
};
// Models 2 to 7 each need a workload and a zone table row, because the shared step skips those
// positions. Lengths and offsets belong together: from model 2 to 3 the workload log grows by
// 0xC000 and the zone table offset moves by the same amount, 0xEF810 to 0xFB810.
constexpr OwnSize kOwnSizes[] = {
    {2, kArea1WorkloadLog, 0x28000},  {2, kArea1ZoneTableLog, 0x8400},
    {3, kArea1WorkloadLog, 0x34000},  {3, kArea1ZoneTableLog, 0x8400},
    {4, kArea1DiskEventLog, 0x1C1E4}, {4, kArea1WorkloadLog, 0x34000}, {4, kArea1ZoneTableLog, 0x38000},
    {5, kArea1DiskEventLog, 0x1C1E4}, {5, kArea1WorkloadLog, 0x34000}, {5, kArea1ZoneTableLog, 0x38000},
    {6, kArea1DiskEventLog, 0x1C1E4}, {6, kArea1WorkloadLog, 0x43000}, {6, kArea1ZoneTableLog, 0x3E900},
    {7, kArea1DiskEventLog, 0x1D8E4}, {7, kArea1SaEventLog, 0x26AC},   {7, kArea1WorkloadLog, 0x43000},
    {7, kArea1ZoneTableLog, 0x4B000}, {7, kArea1DebuggerEventLog, 0x1800},
};

// RQ41 and RQ42: the Zone Table Log and the Error Log.
struct SmallOffsets {
  uint32_t zoneTable, errorLog;
};
constexpr SmallOffsets kRq41Native512 = {0x57AA00, 0x82E00};  // 512-byte logical sectors, one per physical
constexpr SmallOffsets kRq41Other = {0x580800, 0x88C00};
constexpr SmallOffsets kRq42 = {0x1E400, 0x3C600};
constexpr uint32_t kSmallZoneTableSize = 0x3000;

// RQ41's geometry from the drive: 512-byte logical sectors and one logical
// sector per physical sector.
bool native512(DezozuDevlibSata::QorSataDev* device) {
  if (device == nullptr) return true;
  uint32_t sectorSize = 0;
  uint8_t perPhysical = 0;
  // A failed query counts as the other geometry, whereas a null device counts as the native one.
  if (device->getSectorSize(sectorSize) != 0 || device->getLogicalPerPhysical(perPhysical) != 0) return false;
  return sectorSize == 512 && perPhysical == 1;
}

}  // namespace

qor_status_t qorlib_sata_area1_offsets(unsigned model, uint32_t* offsets, DezozuDevlibSata::QorSataDev* device) {
  // Must come first, as it also bounds the row index below to 5.
  if (model > QOR_MODEL_SATA_RQ47) return QOR_LIB_STATUS(1);
  if (model >= kFullFirst) {
    // Copies the whole column, so positions without a section become 0.
    std::copy(std::begin(kOffsets[model - kFullFirst]), std::end(kOffsets[model - kFullFirst]), offsets);
    return 0;
  }
  // The drive is queried for model 0 only. With 512-byte sectors and 8 per physical sector, for
  // example, it gets 0x580800 and 0x88C00.
  const SmallOffsets& small = model == QOR_MODEL_SATA_RQ42 ? kRq42 : native512(device) ? kRq41Native512 : kRq41Other;
  offsets[kArea1ZoneTableLog] = small.zoneTable;
  offsets[kArea1ErrorLog] = small.errorLog;
  return 0;
}

qor_status_t qorlib_sata_area1_sizes(unsigned model, uint32_t* sizes) {
  // Runs before the model check, so the array changes even when code 1 is returned.
  for (unsigned p = 0; p < kQorArea1Positions; ++p)
    if (p != kArea1WorkloadLog && p != kArea1ZoneTableLog && p != kArea1ErrorLog) sizes[p] = kRq43Sizes[p];
  if (model > QOR_MODEL_SATA_RQ47) return QOR_LIB_STATUS(1);
  if (model < kFullFirst) {
    sizes[kArea1ZoneTableLog] = kSmallZoneTableSize;
    return 0;
  }
  // No model and position pair occurs twice, so row order does not matter. For model 7, position 4
  // goes from 0x26A4 to 0x26AC.
  for (const OwnSize& own : kOwnSizes)
    if (own.model == model) sizes[own.position] = own.size;
  return 0;
}

}  // namespace DezozuDevlib
