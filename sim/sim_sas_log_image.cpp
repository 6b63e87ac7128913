// The generator of SAS internal-log images.
#include "sim/sim_sas_log_image.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "sim/sim_internal_log.h"

namespace QordexSim {
namespace {

constexpr unsigned kHeaderSize = SimInternalLog::kHeaderSize;
// Counted from the start of the area, so the 4 header bytes are included; indexing into an area's
// data needs kHeaderSize taken off first.
constexpr unsigned kLogTextOffset = 8;

constexpr int kFirstModel = 8;
constexpr int kLastModel = 13;
// Per-family arrays are indexed by model - kFirstModel, so a new family needs an entry in each of
// them, in the same order.
constexpr unsigned kModels = kLastModel - kFirstModel + 1;
// These four areas carry the sections and workload records. In simSasLogImage their modes also
// index the table of buffers, so a section may name only a mode that has a buffer there.
constexpr uint8_t kAreaA = 0x01, kAreaB = 0x10, kAreaG = 0x20, kAreaL = 0x02;
// Modes of the other areas a drive keeps (the drive lists 04h, 08h, 12h
// and 40h among its modes); 80h only stands in for a missing area.
constexpr uint8_t kOtherModes[] = {0x04, 0x08, 0x12, 0x40, 0x80};
// Data bytes of a filler area, and of area 2 in the families without "Workload Log 02".
constexpr unsigned kOtherAreaSize = 256;
// Areas by family: 6 for 8-9, 7 for 10-12, 8 for 13.
constexpr unsigned kAreaCount[kModels] = {6, 6, 7, 7, 7, 8};
// Mode 01h's total size by family: the size of the family's layout.
constexpr uint32_t kMode01Size[kModels] = {841944, 841944, 1026264, 1026264, 1550560, 1669344};

// One section: its area, its first byte in the area's data by family, its
// length by family, and the title and part a decoder shows it under.
struct Section {
  const char* name;
  uint8_t area;
  // Counted from the first byte after the area's header. The position in the whole log is
  // areaBase() plus this.
  int64_t offset[kModels];  // -1: the family has none
  // The end of a section, offset plus length, sizes area 32; area 1 takes its size from
  // kMode01Size instead.
  uint32_t length[kModels];
  SasLogPart part;
  // Goes into the anchor and may differ from name, as "Time Event Log" does for "Timer Event Log".
  // Lookups go by name.
  const char* title;
};

// clang-format off
const Section kSections[] = {
    {"Disk Event Log", kAreaA, {0x14, 0x14, 0x104, 0x104, 0x104, 0x104},
     {0x1C1E4, 0x1C1E4, 0x1C1E4, 0x1C1E4, 0x1C1E4, 0x1D8E4}, SasLogPart::Event, "Disk Event Log"},
    {"Command Event Log", kAreaA, {0x10004, 0x10004, 0x37504, 0x37504, 0x37504, 0x2F504},
     {328, 328, 328, 328, 328, 328}, SasLogPart::Event, "Command Event Log"},
    {"Report Error Event Log", kAreaA, {0x10804, 0x10804, 0x3FF04, 0x3FF04, 0x3FF04, 0x38F04},
     {60, 60, 60, 60, 60, 60}, SasLogPart::Event, "Report Error Event Log"},
    {"Sense Log", kAreaA, {0x10C04, 0x10C04, 0x40304, 0x40304, 0x40304, 0x39304},
     {0x6910, 0x6910, 0x6910, 0x6910, 0x6910, 0x6910}, SasLogPart::Event, "Sense Log"},
    {"SA Event Log", kAreaA, {0x1E404, 0x1E404, 0x50904, 0x50904, 0x50904, 0x4C904},
     {0x26A4, 0x26A4, 0x26A4, 0x26A4, 0x26A4, 0x26AC}, SasLogPart::Event, "SA Event Log"},
    {"Timer Event Log", kAreaA, {0x21804, 0x21804, 0x14, 0x14, 0x14, 0x14},
     {12, 12, 12, 12, 12, 12}, SasLogPart::Event, "Time Event Log"},
    {"Boot Event Log", kAreaA, {0x21904, 0x21904, 0x53D04, 0x53D04, 0x53D04, 0x4FD04},
     {56, 56, 56, 56, 56, 56}, SasLogPart::Event, "Boot Event Log"},
    {"Environment Event Log", kAreaA, {0x21A04, 0x21A04, 0x53E04, 0x53E04, 0x53E04, 0x4FE04},
     {1012, 1012, 1012, 1012, 1012, 1012}, SasLogPart::Event, "Environment Event Log"},
    {"Microcode Event Log", kAreaA, {0x22404, 0x22404, 0x54804, 0x54804, 0x54804, 0x50804},
     {148, 148, 148, 148, 148, 148}, SasLogPart::Event, "Microcode Event Log"},
    {"Power Event Log", kAreaA, {0x23C04, 0x23C04, 0x54C04, 0x54C04, 0x54C04, 0x50C04},
     {132, 132, 132, 132, 132, 132}, SasLogPart::Event, "Power Event Log"},
    {"Blocks Event Log", kAreaA, {0x44004, 0x44004, 0x77004, 0x77004, 0x77004, 0x75004},
     {0x19000, 0x19000, 0x19000, 0x19000, 0x19000, 0x19000}, SasLogPart::Event, "Blocks Event Log"},
    {"Workload Base Data", kAreaA, {0x60004, 0x60004, 0x98004, 0x98004, 0x98004, 0xA4004},
     {12, 12, 12, 12, 12, 12}, SasLogPart::Event, "Work Load Base Data"},
    {"Spindle Motor Current Event Log", kAreaA, {0x63104, 0x63104, 0xA0104, 0xA0104, 0xA0104, 0xAC104},
     {320, 320, 320, 320, 320, 320}, SasLogPart::Event, "Spindle Motor Current Event Log"},
    {"Memory Check Event Log", kAreaA, {0x64004, 0x64004, 0xA1C04, 0xA1C04, 0xA1C04, 0xADC04},
     {14, 14, 14, 14, 14, 14}, SasLogPart::Event, "Memory Check Event Log"},
    {"Failure Prediction Data", kAreaA, {0x67304, 0x67304, 0x50104, 0x50104, 0x50104, 0x4C104},
     {1000, 1000, 1000, 1000, 1000, 1000}, SasLogPart::Event, "Failure Prediction Data"},
    {"Zone Table Log", kAreaG, {0x4054C4, 0x4054C4, 0x4054C4, 0x3CFEA4, 0x3C8FA4, 0x41BEA8},
     {0x8400, 0x8400, 0x38000, 0x38000, 0x3E900, 0x4B000}, SasLogPart::Defects, ""},
    {"Debugger Event Log", kAreaA, {0x63404, 0x63404, 0xA0404, 0xA0404, 0xA0404, 0xAC404},
     {0x1B00, 0x1B00, 0x1B00, 0x1B00, 0x1B00, 0x1800}, SasLogPart::Event, "Debugger Event Log"},
};
// clang-format on

// The anchors: a section, the item a decoder names, the field's bytes in
// the section and the value, that of a healthy drive in its first year,
// distinct from the others so a test tells which field a decoder read. The
// sense log, the memory corrections and the failure prediction of a healthy
// drive hold nothing; the power-on time and the highest temperature come
// from the request.
struct Anchor {
  // Must equal a Section name exactly, since sectionNamed finds the section by this text.
  const char* section;
  const char* item;
  // Both in bytes. For family 12 the Timer's field 8 lies at data byte 0x14 + 8 = 28, which is
  // byte 32 of mode 01h once the header is counted.
  unsigned field, width;
  uint64_t value;
};
// The two entries with value 0 are placeholders: simSasLogImage recognises them by their item text
// and writes the request's figures, so rewording either item there or here alone would leave a 0
// in the log.
constexpr Anchor kAnchors[] = {
    {"Disk Event Log", "The total number of seek", 32, 8, 48213377},
    {"Command Event Log", "Total Read type command receive", 16, 8, 1520774},
    {"Report Error Event Log", "Number of write recovered error", 8, 4, 3},
    {"SA Event Log", "Total SA ATI Rewrite process", 9564, 4, 211},
    {"Timer Event Log", "Accumulated Power On Time [sec.]", 8, 4, 0},
    {"Boot Event Log", "Power On Count", 8, 4, 57},
    {"Boot Event Log", "Power On Count Without Firmware DownLoad", 12, 4, 55},
    {"Environment Event Log", "Highest temperature from shipment [Deg C]", 8, 1, 0},
    {"Environment Event Log", "Highest 12V voltage from shipment", 10, 1, 124},
    {"Environment Event Log", "Lowest 12V voltage from shipment", 11, 1, 117},
    {"Environment Event Log", "Highest 5V voltage from shipment", 12, 1, 52},
    {"Environment Event Log", "Lowest 5V voltage from shipment", 13, 1, 49},
    {"Microcode Event Log", "Number of FW Download", 40, 2, 2},
    {"Power Event Log", "Current Power State", 16, 4, 1},
    {"Blocks Event Log", "Total Re-write Count", 16, 4, 14},
    {"Workload Base Data", "Next storing log number", 8, 4, 44},
    {"Spindle Motor Current Event Log", "Maximum Current value", 18, 2, 912},
    {"Zone Table Log", "Cylinder [0]", 64, 4, 1187},
    {"Debugger Event Log", "GMA Stroke Degradation", 0xE90, 2, 12},
};

// Workload sectors: a 16-byte head, then the records; "Log Number" is a
// record's bytes 0-3.
constexpr unsigned kSectorSize = 4096;
constexpr unsigned kSectorHead = 16;
constexpr unsigned kWorkloadOffset = 4;  // in area 16's data
struct WorkloadShape {
  unsigned records, recordSize;
  int64_t offset02;  // of "Workload Log 02" in area 2's data; -1: none
  bool sectors02;    // the family decodes sectors there
};
// Head and records must fit a sector: 16 + 18 * 224 = 4048 and 16 + 11 * 368 = 4064, both within
// 4096. Family 13 has an offset but no sectors, so its area 2 ends right at that offset.
constexpr WorkloadShape kWorkloadShapes[kModels] = {
    {18, 224, -1, false}, {14, 288, -1, false},     {14, 288, 0x2D00C, true},
    {14, 288, 0x2D00C, true}, {11, 368, 0x6D00C, true}, {11, 368, 0x6D00C, false},
};
constexpr uint32_t kFirstLogNumber = 0x1000;
// The first byte of the "Sense Log" section's records.
constexpr unsigned kSenseRecords = 16;
// Far enough from kFirstLogNumber to tell the two workload logs apart, as long as the first holds
// no more than 0x1000 records.
constexpr uint32_t kFirstLogNumber02 = 0x2000;

// The name must be in kSections: the search result is dereferenced without a check for the end.
const Section& sectionNamed(std::string_view name) {
  return *std::find_if(std::begin(kSections), std::end(kSections), [&](const Section& s) { return s.name == name; });
}

// count sectors of records numbered from first.
void putWorkload(Bytes& data, uint64_t at, uint32_t count, const WorkloadShape& shape, uint32_t first) {
  // Numbers run on across sectors. For family 8, sector 1 starts at 0x1000 + 18 = 0x1012, stored
  // at data byte 4 + 4096 + 16 = 4116. The other bytes of head and record are left as they were.
  for (uint32_t s = 0; s < count; ++s)
    for (unsigned r = 0; r < shape.records; ++r) {
      uint64_t record = at + uint64_t(s) * kSectorSize + kSectorHead + uint64_t(r) * shape.recordSize;
      putLe(data, {unsigned(record), 4}, first + s * shape.records + r);
    }
}

}  // namespace

Bytes SasLogImage::bytes() const {
  Bytes log;
  for (const SasLogArea& area : areas) {
    Bytes header = SimInternalLog::header(area.mode, uint32_t(area.data.size()));
    log.insert(log.end(), header.begin(), header.end());
    log.insert(log.end(), area.data.begin(), area.data.end());
  }
  // A cutTo of 0 means the whole log. The size comparison keeps resize from lengthening a log that
  // is already shorter.
  if (cutTo != 0 && cutTo < log.size()) log.resize(cutTo);
  return log;
}

// Walks the areas as bytes() lays them out, so the result is a position in the uncut log.
uint64_t SasLogImage::areaBase(uint8_t mode) const {
  uint64_t at = 0;
  for (const SasLogArea& area : areas) {
    if (area.mode == mode) return at + kHeaderSize;
    at += kHeaderSize + area.data.size();
  }
  // No real area can give 0, because a header precedes even the first one's data.
  return 0;
}

// Works in a fixed order: size the buffers, write the values, assemble the areas, apply the
// variant, and only then work out the anchors' log positions, which depend on the final areas.
SasLogImage simSasLogImage(const SasLogRequest& request) {
  SasLogImage image;
  // Has to come before the family index is formed, since m indexes the per-family tables
  // unchecked.
  if (request.model < kFirstModel || request.model > kLastModel) return image;
  unsigned m = unsigned(request.model - kFirstModel);
  const WorkloadShape& shape = kWorkloadShapes[m];

  // Area sizes: area 1 has its family's size, every other area ends past
  // its last section.
  uint64_t end[256] = {};
  // Keeps the furthest section end per mode. For family 12 the zone table gives area 32 a size of
  // 0x3C8FA4 + 0x3E900 = 0x4078A4 bytes.
  for (const Section& s : kSections)
    if (s.offset[m] >= 0) end[s.area] = std::max<uint64_t>(end[s.area], uint64_t(s.offset[m]) + s.length[m]);
  // The family's size counts the header, the buffer does not: 1550560 - 4 = 1550556 bytes for
  // family 12.
  Bytes a(kMode01Size[m] - kHeaderSize);
  Bytes b(kWorkloadOffset + uint64_t(request.workloadSectors) * kSectorSize);
  // A request for these sectors is ignored in families that decode none there.
  uint32_t sectors02 = shape.sectors02 ? request.workload02Sectors : 0;
  // For family 10 with two sectors this is 0x2D00C + 2 * 4096 = 0x2F00C bytes.
  Bytes l(shape.offset02 < 0 ? kOtherAreaSize : uint64_t(shape.offset02) + uint64_t(sectors02) * kSectorSize);
  Bytes g(end[kAreaG]);
  // Lets put() reach a section's buffer by its mode. The pointers refer to the local buffers, so
  // writes have to happen before these go into image.areas.
  Bytes* data[256] = {};
  data[kAreaA] = &a, data[kAreaB] = &b, data[kAreaL] = &l, data[kAreaG] = &g;

  std::copy_n("LOG", 3, a.begin() + (kLogTextOffset - kHeaderSize));
  if (request.variant == SasLogVariant::BadLogText) a[kLogTextOffset - kHeaderSize + 2] = 'X';

  // A value that has been written but whose log position is not known yet; the loop after the
  // variants turns each into an anchor.
  struct Placed {
    const Section* section;
    const char* item;
    unsigned field;
    uint64_t value;
  };
  std::vector<Placed> placed;
  // Writes the value little-endian and notes it in one step, so that an anchor cannot differ from
  // the bytes. The buffer must already have its full size.
  auto put = [&](const Section& s, const char* item, unsigned field, unsigned width, uint64_t value) {
    putLe(*data[s.area], {unsigned(s.offset[m] + field), width}, value);
    placed.push_back({&s, item, field, value});
  };
  // Inside this loop a is the anchor and hides area 1's buffer of the same name; put() still
  // reaches the buffer through data.
  for (const Anchor& a : kAnchors) {
    const Section& s = sectionNamed(a.section);
    if (s.offset[m] < 0) continue;
    std::string_view item = a.item;
    uint64_t value = item == "Accumulated Power On Time [sec.]"            ? request.powerOnSeconds
                     : item == "Highest temperature from shipment [Deg C]" ? request.highestTemperature
                                                                           : a.value;
    put(s, a.item, a.field, a.width, value);
  }
  // With an ASCQ of 0 the section stays all zero and gets no anchors, even if a reason was given.
  if (request.predictionAscq != 0) {
    const Section& prediction = sectionNamed("Failure Prediction Data");
    put(prediction, "Reason", 12, 1, request.predictionReason);
    put(prediction, "ASCQ", 13, 1, request.predictionAscq);
    put(prediction, "Time Stamp to detect Failure Prediction", 992, 4, request.powerOnSeconds);
  }
  // The returned offset counts from the area's header, hence the subtraction. Without a result the
  // section keeps its zeros.
  if (auto sense = SimInternalLog::senseSection(kMode01Size[m], request.sense))
    std::copy(sense->bytes.begin(), sense->bytes.end(), a.begin() + (sense->offset - kHeaderSize));
  image.sense = request.sense;
  putWorkload(b, kWorkloadOffset, request.workloadSectors, shape, kFirstLogNumber);
  // The check also keeps an offset02 of -1 from being used, as families with that value have
  // sectors02 at 0.
  if (sectors02 != 0) putWorkload(l, uint64_t(shape.offset02), sectors02, shape, kFirstLogNumber02);

  image.areas = {{kAreaA, a}, {kAreaB, b}, {kAreaL, l}, {kAreaG, g}};
  unsigned other = 0;
  // Family 12 gets three fillers, modes 04h, 08h and 12h, filled with A0h, A1h and A2h. Afterwards
  // other points at the first unused mode, which AreaMissing relies on.
  while (image.areas.size() < kAreaCount[m]) {
    Bytes filler(kOtherAreaSize, uint8_t(0xA0 + other));
    image.areas.push_back({kOtherModes[other++], filler});
  }

  switch (request.variant) {
    case SasLogVariant::AreaMissing:
      // The replacement keeps the number of areas right, so only the absent mode is wrong. Family
      // 13 has used four other modes by now and takes the fifth, 80h.
      for (SasLogArea& area : image.areas)
        if (area.mode == request.missingMode) area = {kOtherModes[other], Bytes(kOtherAreaSize, 0xAF)};
      break;
    case SasLogVariant::ModeTwice:
      // Overwrites a filler, so the count stays right and the genuine area 16 comes first, where
      // areaBase() finds it.
      image.areas.back() = {kAreaB, Bytes(kWorkloadOffset + kSectorSize, 0xEE)};
      break;
    case SasLogVariant::TooFewAreas:
      // The last area is a filler, so the four areas with sections remain and only the count is
      // one short.
      image.areas.pop_back();
      break;
    case SasLogVariant::Short:
      // cutTo is still 0 during this call, so bytes() returns the full log and its half is taken.
      image.cutTo = uint32_t(image.bytes().size() / 2);
      break;
    default:
      break;
  }

  for (const Placed& p : placed) {
    const Section& s = *p.section;
    // Looked up after the variant was applied. The Timer of family 12 comes out at 4 + 0x14 + 8 =
    // 32.
    uint64_t base = image.areaBase(s.area);
    image.anchors.push_back({s.name, s.part, s.title, 0, p.item, p.value, base + uint64_t(s.offset[m]) + p.field});
  }
  // Guards sense[0] below. The time is the record's first field, so the anchor points at the
  // record's start: 4 + 0x40304 + 16 = 0x40318 for family 12.
  if (!request.sense.empty()) {
    uint64_t record = image.areaBase(kAreaA) + uint64_t(sectionNamed("Sense Log").offset[m]) + kSenseRecords;
    image.anchors.push_back({"Sense Log", SasLogPart::Event, "Sense Log", 0,
                             "Sense Log [0] : Time of occurrence (accumulated time) [sec.]", request.sense[0].time,
                             record});
  }
  // Only the first record of the first sector gets an anchor; the following numbers can be derived
  // from it.
  if (request.workloadSectors != 0)
    image.anchors.push_back({"Workload Log", SasLogPart::Workload, "Sector Number [0] Log Number [0]", 0, "Log Number",
                             kFirstLogNumber, image.areaBase(kAreaB) + kWorkloadOffset + kSectorHead});
  // Both workload logs use the same title, so this one is the second occurrence when area 16 has
  // sectors and the first when it has none.
  if (sectors02 != 0)
    image.anchors.push_back({"Workload Log 02", SasLogPart::Workload, "Sector Number [0] Log Number [0]",
                             request.workloadSectors != 0 ? 1u : 0u, "Log Number", kFirstLogNumber02,
                             image.areaBase(kAreaL) + uint64_t(shape.offset02) + kSectorHead});
  return image;
}

// The modes are declared with their sizes before any data is placed in them. The sizes include the
// header while the data goes in just behind it. cutTo plays no part here.
void simServeSasLog(SimInternalLog& log, const SasLogImage& image) {
  std::vector<SimInternalLog::Mode> modes;
  for (const SasLogArea& area : image.areas) modes.push_back({area.mode, uint32_t(kHeaderSize + area.data.size())});
  log.setModes(std::move(modes));
  for (const SasLogArea& area : image.areas) log.place(area.mode, kHeaderSize, area.data);
  log.setSenseLog(image.sense);
}

}  // namespace QordexSim
