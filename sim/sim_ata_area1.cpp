// The generated Area 1 images: the drive's section places per model, kept
// here apart from the library's own tables, and the anchors written into
// them.
#include "sim/sim_ata_area1.h"

#include <algorithm>
#include <string_view>


namespace QordexSim {
namespace {

constexpr unsigned kPage = 512;
constexpr unsigned kSectors = 23;

// Offsets and lengths by model from RQ43 (columns RQ43, RQ44, RQ45, RQ45,
// RQ46, RQ47); index = the section's position in the drive's table.
constexpr uint32_t kOffsets[6][kSectors] = {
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
constexpr uint32_t kWorkloadLength[6] = {0x28000, 0x34000, 0x34000, 0x34000, 0x43000, 0x43000};
constexpr uint32_t kZoneLength[6] = {0x8400, 0x8400, 0x38000, 0x38000, 0x3E900, 0x4B000};
constexpr unsigned kSenseRecords = 16;  // the Sense Log's first record
constexpr size_t kSenseRecordCount = 240;

// Workload records: bytes each, records per 4096-byte sector; the records
// start 16 bytes into their sector.
struct WorkloadShape {
  unsigned size, perSector;
};
constexpr WorkloadShape kWorkloadShapes[6] = {{224, 18}, {288, 14}, {288, 14}, {288, 14}, {368, 11}, {368, 11}};
constexpr unsigned kWorkloadSector = 4096;
constexpr unsigned kWorkloadFirstRecord = 16;

// RQ41 and RQ42: the Zone Table Log (3000h bytes, its table 512 bytes in)
// and the Error Log (64 sectors of 512 bytes).
struct SmallPlaces {
  uint32_t zone, errorLog;
};
constexpr SmallPlaces kRq41Native = {0x57AA00, 0x82E00}, kRq41Other = {0x580800, 0x88C00}, kRq42 = {0x1E400, 0x3C600};
constexpr uint32_t kSmallZoneLength = 0x3000;
constexpr uint32_t kErrorLogLength = 0x8000;

const char* const kEvents = "Event log file";
const char* const kWorkload = "Workload log file";
const char* const kDefects = "Defects (R and Angle) log file";

// The anchors: a section's place in the table, the field's offset and
// width in it, little-endian, its title and item names, whether the section
// shows only while enabled, and the value, that of a healthy drive in its
// first year, distinct from the others so a test tells which field a decoder
// read. Sections that a healthy drive leaves at 0 (memory corrections,
// failure prediction) get none.
struct AnchorRow {
  unsigned position;
  unsigned offset, width;
  const char* title;
  const char* item;
  bool needsEnable;
  uint64_t value;
};
constexpr AnchorRow kAnchors[] = {
    {0, 16, 8, "Disk Event Log", "The total number of blocks read", false, 9301295520},
    {1, 16, 8, "Command Event Log", "Total Read type command receive", false, 18204411},
    {2, 8, 4, "Report Error Event Log", "Number of write recovered error", false, 3},
    {4, 9564, 4, "SA Event Log", "Total SA ATI Rewrite process", false, 211},
    {5, 8, 4, "Time Event Log", "Accumulated Power On Time [sec.]", false, 0},  // the options' figure
    {6, 8, 4, "Boot Event Log", "Power On Count", false, 57},
    {7, 8, 1, "Environment Event Log", "Highest temperature from shipment [Deg C]", false, 0},  // the options' figure
    {7, 9, 1, "Environment Event Log", "Lowest temperature from shipment [Deg C]", false, 0},   // the options' figure
    {7, 10, 1, "Environment Event Log", "Highest 12V voltage from shipment", false, 124},
    {7, 11, 1, "Environment Event Log", "Lowest 12V voltage from shipment", false, 117},
    {7, 12, 1, "Environment Event Log", "Highest 5V voltage from shipment", false, 52},
    {7, 13, 1, "Environment Event Log", "Lowest 5V voltage from shipment", false, 49},
    {8, 40, 2, "Microcode Event Log", "Number of FW Download", false, 2},
    {9, 16, 4, "Power Event Log", "Current Power State", false, 1},
    {10, 16, 4, "Blocks Event Log", "Total Re-write Count", false, 14},
    {11, 8, 4, "Work Load Base Data", "Next storing log number", false, 44},
    {12, 18, 2, "Spindle Motor Current Event Log", "Maximum Current value", false, 912},
    {19, 64, 4, "Zone Table Log", "Head [0] : Cylinder", true, 1187},
    {22, 0xE90, 2, "Debugger Event Log", "GMA Stroke Degradation", true, 12},
};
// A drive that predicted its failure keeps the code in Failure Prediction
// Data, dated at its power-on time.
constexpr unsigned kFailurePrediction = 14;
constexpr AnchorRow kPredictionCode{kFailurePrediction, 12, 4, "Failure Prediction Data", "Error Code", true, 0};
constexpr AnchorRow kPredictionTime{
    kFailurePrediction, 992, 4, "Failure Prediction Data", "Time Stamp to detect Failure Prediction", false, 0};
// The small logs' values (RQ41, RQ42).
constexpr uint64_t kSmallZoneCylinder = 1203;

void putRecords(Bytes& b, uint32_t at, uint32_t length, unsigned model, uint32_t count, uint32_t first) {
  const WorkloadShape& shape = kWorkloadShapes[model - 2];
  uint32_t sectors = length / kWorkloadSector;
  for (uint32_t r = 0; r < count && r / shape.perSector < sectors; ++r) {
    uint64_t place = at + uint64_t(r / shape.perSector) * kWorkloadSector + kWorkloadFirstRecord +
                     uint64_t(r % shape.perSector) * shape.size;
    putLe(b, {unsigned(place), 4}, first + r);
  }
}

void headerWords(Bytes& b, uint16_t area1, uint16_t area2) {
  b[0] = 0x24;
  putLe(b, {4, 3}, 0x0A0B0C);
  putLe(b, {8, 2}, area1);
  putLe(b, {10, 2}, area2);
  putLe(b, {12, 2}, area2);
}

uint32_t pagesFor(uint64_t bytes) { return uint32_t((bytes + kPage - 1) / kPage); }

SimArea1Image smallImage(const SimArea1Options& o) {
  SimArea1Image image;
  const SmallPlaces& p = o.model == 1 ? kRq42 : o.native512 ? kRq41Native : kRq41Other;
  uint32_t pages = pagesFor(std::max(p.zone + 512 + kSmallZoneLength, p.errorLog + kErrorLogLength));
  image.bytes.assign(size_t(pages) * kPage, 0);
  Bytes& b = image.bytes;
  headerWords(b, uint16_t(pages - 1), uint16_t(pages - 1));
  // Head 0's first zone: its cylinder 306 bytes into the record, the
  // records 512 bytes into the section.
  uint64_t cylinder = kSmallZoneCylinder;
  putLe(b, {p.zone + 512 + 306, 4}, cylinder);
  image.anchors.push_back({kEvents, "Zone Table Log", "Zone [0] : Cylinder", cylinder, false});
  // Error Log sector 0: one error, its data structure 1 (byte 4) with the
  // error record after five command records.
  putLe(b, {p.errorLog + 2, 2}, 1);
  b[p.errorLog + 4 + 90 + 12] = 0x11;  // ASC
  b[p.errorLog + 4 + 90 + 13] = 0x03;  // sense key
  image.anchors.push_back({kEvents, "Error Log", "Sector [0] : Key", 0x03, false});
  image.anchors.push_back({kEvents, "Error Log", "Sector [0] : ASC", 0x11, false});
  return image;
}

SimArea1Image fullImage(const SimArea1Options& o) {
  SimArea1Image image;
  unsigned column = o.model - 2;
  const uint32_t* offsets = kOffsets[column];
  uint64_t sectionsEnd = 0;
  for (unsigned p = 0; p < kSectors; ++p) sectionsEnd = std::max<uint64_t>(sectionsEnd, offsets[p]);
  sectionsEnd = std::max<uint64_t>(sectionsEnd, uint64_t(offsets[19]) + kZoneLength[column]);
  sectionsEnd = std::max<uint64_t>(sectionsEnd, uint64_t(offsets[15]) + kWorkloadLength[column]);
  uint32_t area1Pages = pagesFor(sectionsEnd);
  uint64_t area1End = uint64_t(area1Pages) * kPage;

  uint32_t blockBytes = o.workloadBytes != 0 ? o.workloadBytes : kWorkloadLength[column];
  if (o.minimumLength > area1End + kPage + blockBytes) blockBytes = uint32_t(o.minimumLength - area1End - kPage);
  blockBytes = blockBytes / kPage * kPage;
  uint64_t total = o.workloadBlock ? area1End + kPage + blockBytes : area1End + kPage;
  image.bytes.assign(size_t(total), 0);
  Bytes& b = image.bytes;
  headerWords(b, uint16_t(area1Pages - 1), uint16_t(total / kPage - 1));

  // The chain: the first block spans Area 1's pages, the second is the
  // workload block.
  putLe(b, {kPage + 4, 4}, area1End - kPage);
  putText(b, {kPage + 16, 4}, "EVT ");
  image.tableWorkloadOffset = offsets[15];
  image.tableWorkloadLength = kWorkloadLength[column];
  if (o.workloadBlock) {
    putLe(b, {unsigned(area1End) + 4, 4}, kPage + blockBytes);
    putText(b, {unsigned(area1End) + 16, 4}, "WLL ");
    image.blockWorkloadOffset = uint32_t(area1End + kPage);
    image.blockWorkloadLength = blockBytes;
  }
  for (unsigned i = 0; i < 3 && i < o.mark.size(); ++i) b[1024 + i] = uint8_t(o.mark[i]);

  auto put = [&](const AnchorRow& a, uint64_t value) {
    putLe(b, {offsets[a.position] + a.offset, a.width}, value);
    image.anchors.push_back({kEvents, a.title, a.item, value, a.needsEnable});
  };
  for (const AnchorRow& a : kAnchors) {
    std::string_view item = a.item;
    put(a, item == "Accumulated Power On Time [sec.]"            ? o.powerOnSeconds
           : item == "Highest temperature from shipment [Deg C]" ? o.highestTemperature
           : item == "Lowest temperature from shipment [Deg C]"  ? o.lowestTemperature
                                                                 : a.value);
    if (a.position == 19) image.anchors.push_back({kDefects, "", "Cylinder [0]", a.value, false});
  }
  if (o.predictionCode != 0) {
    put(kPredictionCode, o.predictionCode);
    put(kPredictionTime, o.powerOnSeconds);
  }
  // Sense Log records from byte 16, 112 bytes each, round the log's places.
  std::vector<const SimSenseRecord*> placed(kSenseRecordCount);
  const auto places = simSenseLogPlaces(o.sense.size(), kSenseRecordCount);
  for (size_t n = 0; n < o.sense.size(); ++n) {
    if (!places[n]) continue;
    placed[*places[n]] = &o.sense[n];
    simPutSenseRecord(std::span<uint8_t>(b.data() + offsets[3] + kSenseRecords + *places[n] * kSimSenseRecord112.size,
                                         kSimSenseRecord112.size),
                      o.sense[n], kSimSenseRecord112);
  }
  for (size_t place = 0; place < 90; ++place) {
    const SimSenseRecord* r = placed[place];
    if (r != nullptr && r->key == 3 &&
        std::find(image.mediumErrorLbas.begin(), image.mediumErrorLbas.end(), r->lba) == image.mediumErrorLbas.end())
      image.mediumErrorLbas.push_back(r->lba);
  }
  auto first = std::find_if(placed.begin(), placed.end(), [](const SimSenseRecord* r) { return r && r->key != 0; });
  if (first != placed.end())
    image.anchors.push_back({kEvents, "Sense Log",
                             "Sense Log [" + std::to_string(first - placed.begin()) + "] : Error LBA (Long LBA)",
                             (*first)->lba, false});

  // Workload records in both places; the decode takes the block's when it
  // can find the block, the table's place otherwise.
  putRecords(b, offsets[15], kWorkloadLength[column], o.model, std::max<uint32_t>(o.workloadRecords, 1), 0x7000);
  if (o.workloadBlock)
    putRecords(b, image.blockWorkloadOffset, blockBytes, o.model, std::max<uint32_t>(o.workloadRecords, 1), 1);
  image.workloadOffset = o.workloadBlock ? image.blockWorkloadOffset : image.tableWorkloadOffset;
  image.workloadLength = o.workloadBlock ? image.blockWorkloadLength : image.tableWorkloadLength;
  image.anchors.push_back({kWorkload, "", "Log Number", o.workloadBlock ? 1u : 0x7000u, false});
  return image;
}

}  // namespace

SimArea1Image simArea1Image(const SimArea1Options& options) {
  if (options.model > 7) return {};
  return options.model <= 1 ? smallImage(options) : fullImage(options);
}

}  // namespace QordexSim
