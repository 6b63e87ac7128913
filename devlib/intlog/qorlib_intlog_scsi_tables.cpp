// The directory walk and the section tables of the SAS internal log.
#include "devlib/intlog/qorlib_intlog_scsi_tables.h"

#include <algorithm>
#include <iterator>

#include "devlib/intlog/qorlib_intlog_scsi_log.h"
#include "devlib/qorlib_devrecords.h"
#include "devlib/scsi/qorlib_scsi_dev.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"

// Turns the headers found in a raw log and a model index into the 64-bit offset and size of each
// section. The walk hops from one area header to the next and fills two maps keyed by mode number;
// the offset and size functions combine those maps with constant tables that have one column per
// drive family. The walk therefore has to run first, while the two table functions do not depend
// on each other. A partial read changes all three steps: fewer headers are walked, fewer areas are
// demanded, and the Workload Log is sized from the device's record. The walk throws its failures;
// the table functions return theirs.
#define QOR_STATUS_UNIT "qorlib_scsi"

namespace DezozuDevlib {

namespace {

constexpr int kFirstModel = QOR_MODEL_SAS_RQ43;
constexpr int kLastModel = QOR_MODEL_SAS_RQ47;
// The tables are indexed by model - kFirstModel, so the model numbers must stay contiguous, and a
// further family needs a new column in every array of this length.
constexpr unsigned kModels = kLastModel - kFirstModel + 1;
constexpr unsigned kPartialReadAreas = 2;
// A family that has no such section: offset and size 0.
constexpr int64_t kNone = -1;

// Where a section lies: a distance from the first data byte of the area of
// mode, by model index 8 to 13.
struct Placement {
  // An entry without a row here is never written by the offset function, so entries 16, 17, 18 and
  // 20 keep whatever the caller put there.
  QorScsiIntLogEntry entry;
  unsigned char area;
  int64_t offset[kModels];
};

constexpr unsigned char A = kQorScsiIntLogAreaA, B = kQorScsiIntLogAreaB, G = kQorScsiIntLogAreaG,
                        L = kQorScsiIntLogAreaL;

// clang-format off
constexpr Placement kPlacements[] = {
    //                                          8         9        10        11        12        13
    {kQorScsiIntLogDiskEvent,         A, {0x14,     0x14,     0x104,    0x104,    0x104,    0x104}},
    {kQorScsiIntLogCmdEvent,          A, {0x10004,  0x10004,  0x37504,  0x37504,  0x37504,  0x2F504}},
    {kQorScsiIntLogReportError,       A, {0x10804,  0x10804,  0x3FF04,  0x3FF04,  0x3FF04,  0x38F04}},
    {kQorScsiIntLogSense,             A, {0x10C04,  0x10C04,  0x40304,  0x40304,  0x40304,  0x39304}},
    {kQorScsiIntLogSaEvent,           A, {0x1E404,  0x1E404,  0x50904,  0x50904,  0x50904,  0x4C904}},
    {kQorScsiIntLogTimer,             A, {0x21804,  0x21804,  0x14,     0x14,     0x14,     0x14}},
    {kQorScsiIntLogBoot,              A, {0x21904,  0x21904,  0x53D04,  0x53D04,  0x53D04,  0x4FD04}},
    {kQorScsiIntLogEnvironment,       A, {0x21A04,  0x21A04,  0x53E04,  0x53E04,  0x53E04,  0x4FE04}},
    {kQorScsiIntLogMicrocode,         A, {0x22404,  0x22404,  0x54804,  0x54804,  0x54804,  0x50804}},
    {kQorScsiIntLogPower,             A, {0x23C04,  0x23C04,  0x54C04,  0x54C04,  0x54C04,  0x50C04}},
    {kQorScsiIntLogBlocks,            A, {0x44004,  0x44004,  0x77004,  0x77004,  0x77004,  0x75004}},
    {kQorScsiIntLogWorkloadBase,      A, {0x60004,  0x60004,  0x98004,  0x98004,  0x98004,  0xA4004}},
    {kQorScsiIntLogSpindle,           A, {0x63104,  0x63104,  0xA0104,  0xA0104,  0xA0104,  0xAC104}},
    {kQorScsiIntLogMemoryCheck,       A, {0x64004,  0x64004,  0xA1C04,  0xA1C04,  0xA1C04,  0xADC04}},
    {kQorScsiIntLogFailurePrediction, A, {0x67304,  0x67304,  0x50104,  0x50104,  0x50104,  0x4C104}},
    {kQorScsiIntLogWorkload,          B, {4,        4,        4,        4,        4,        4}},
    {kQorScsiIntLogZoneTable,         G, {0x4054C4, 0x4054C4, 0x4054C4, 0x3CFEA4, 0x3C8FA4, 0x41BEA8}},
    {kQorScsiIntLogWorkload02,        L, {kNone,    kNone,    0x2D00C,  0x2D00C,  0x6D00C,  0x6D00C}},
    {kQorScsiIntLogDebugger,          A, {0x63404,  0x63404,  0xA0404,  0xA0404,  0xA0404,  0xAC404}},
};

// Sizes every family shares but the RQ47 (model 13).
struct FixedSize {
  QorScsiIntLogEntry entry;
  int64_t size, sizeRq47;
};
constexpr FixedSize kFixedSizes[] = {
    {kQorScsiIntLogDiskEvent,         0x1C1E4, 0x1D8E4},
    {kQorScsiIntLogCmdEvent,          328,     328},
    {kQorScsiIntLogReportError,       60,      60},
    {kQorScsiIntLogSense,             0x6910,  0x6910},
    {kQorScsiIntLogSaEvent,           0x26A4,  0x26AC},
    {kQorScsiIntLogTimer,             12,      12},
    {kQorScsiIntLogBoot,              56,      56},
    {kQorScsiIntLogEnvironment,       1012,    1012},
    {kQorScsiIntLogMicrocode,         148,     148},
    {kQorScsiIntLogPower,             132,     132},
    {kQorScsiIntLogBlocks,            0x19000, 0x19000},
    {kQorScsiIntLogWorkloadBase,      12,      12},
    {kQorScsiIntLogSpindle,           320,     320},
    {kQorScsiIntLogMemoryCheck,       14,      14},
    {kQorScsiIntLogFailurePrediction, 1000,    1000},
    {kQorScsiIntLogDebugger,          0x1B00,  0x1800},
};

//                                            8       9       10       11       12       13
constexpr int64_t kZoneTableSizes[kModels] = {0x8400, 0x8400, 0x38000, 0x38000, 0x3E900, 0x4B000};
// clang-format on

constexpr unsigned kWorkloadHead = 4;  // bytes of area 16 before the Workload Log
// Bytes of a partial read of area 16 before the Workload Log: the area's
// header and the workload head.
constexpr int64_t kAreaHeadBytes = DezozuDevlibScsi::kQorScsiIntLogHeaderLength + kWorkloadHead;

// Guards every column lookup: a model outside the range would index past the ends of the tables.
bool knownModel(int model) { return model >= kFirstModel && model <= kLastModel; }

// No device counts as a full read, so a log handled without one gets the caller's area count and
// the sizes from the directory.
bool partialRead(DezozuDevlibScsi::QorScsiDev* device) {
  return device != nullptr && device->getLogParseTestType() == QOR_LOG_PARSE_DRIVE_HEALTH;
}

const Placement& placementOf(QorScsiIntLogEntry entry) {
  for (const Placement& p : kPlacements)
    if (p.entry == entry) return p;
  // Reached only for an entry without a row in kPlacements, which would be undefined behaviour; a
  // new caller must pass an entry that is listed there.
  __builtin_unreachable();
}

// An absent mode counts as 0 bytes, so a size derived from it turns negative: the Workload Log
// becomes 0 - 4 = -4, which the container refuses as a window.
int32_t sizeOf(const QorScsiIntLogModeMap& sizes, unsigned char mode) {
  auto found = sizes.find(mode);
  return found == sizes.end() ? 0 : found->second;
}

}  // namespace

// The result 0 is free to mean "absent", because even the area whose header lies at byte 0 has its
// first data byte at 4.
int64_t qorlib_scsi_log_area_base(const QorScsiIntLogModeMap& headers, unsigned char mode) {
  auto found = headers.find(mode);
  return found == headers.end() ? 0 : int64_t(found->second) + DezozuDevlibScsi::kQorScsiIntLogHeaderLength;
}

qor_status_t qorlib_scsi_read_log_directory(const QorBuffer& log, QorScsiIntLogModeMap& sizes,
                                            QorScsiIntLogModeMap& headers, DezozuDevlibScsi::QorScsiDev* device,
                                            unsigned char areaCount) {
  if (partialRead(device)) areaCount = kPartialReadAreas;
  // 64 bits: a header whose size runs past 4 GiB ends the walk with code 7
  // instead of wrapping back into the log.
  uint64_t header = 0;
  for (unsigned area = 0; area < areaCount; ++area) {
    // This catches only a header that starts at or past the end; one that starts in the last three
    // bytes is refused by the constructor below, with the same code.
    if (header >= log.getLength()) qorIntLogThrow(7, QOR_STATUS_UNIT, __LINE__);
    DezozuDevlibScsi::DezozuDevlibScsiInternal::QorScsiInternalLogOffset directory(log, unsigned(header));
    unsigned char mode = 0;
    int size = 0;
    if (qor_status_t status = directory.getModeInfo(mode, size)) throw status;
    // emplace leaves an existing entry alone, so both maps should come in empty: an entry left
    // from an earlier log would win over the one read here.
    sizes.emplace(mode, size);
    headers.emplace(mode, int32_t(header));
    // The data size does not count the header itself. With a header at 0 and a size of 0x200, the
    // next header lies at 0x204.
    header += uint64_t(size) + DezozuDevlibScsi::kQorScsiIntLogHeaderLength;
  }
  return 0;
}

qor_status_t qorlib_scsi_log_section_offsets(int model, QorScsiIntLogOffsets& offsets,
                                             const QorScsiIntLogModeMap& headers,
                                             DezozuDevlibScsi::QorScsiDev* device) {
  auto base = [&](unsigned char mode) { return qorlib_scsi_log_area_base(headers, mode); };
  if (device != nullptr) {
    // The areas are checked before the model, so a log that lacks one gives code 169 even when the
    // model is unknown too.
    bool present = base(A) != 0 && base(B) != 0;
    if (!partialRead(device)) present = present && base(G) != 0 && base(L) != 0;
    if (!present) return QOR_LIB_STATUS(169);
  }
  if (!knownModel(model)) return QOR_LIB_STATUS(1);
  for (const Placement& p : kPlacements) {
    int64_t distance = p.offset[model - kFirstModel];
    // For model 10 with area A's header at 0, the Disk Event section lies at 4 + 0x104 = 0x108. If
    // an area is absent and was not demanded above, its base is 0 and the entry holds the bare
    // distance, which is no position in the log.
    offsets[p.entry] = distance == kNone ? 0 : base(p.area) + distance;
  }
  return 0;
}

qor_status_t qorlib_scsi_log_section_sizes(int model, QorScsiIntLogSizes& sizes, const QorScsiIntLogModeMap& modeSizes,
                                           DezozuDevlibScsi::QorScsiDev* device) {
  bool rq47 = model == QOR_MODEL_SAS_RQ47;
  // Filled ahead of the model check, so an unknown model still gets these sizes, from the column
  // shared by the families other than RQ47.
  for (const FixedSize& f : kFixedSizes) sizes[f.entry] = rq47 ? f.sizeRq47 : f.size;
  if (!knownModel(model)) return QOR_LIB_STATUS(1);
  // The section runs to the end of area 16, so the head subtracted here must match the distance 4
  // in its kPlacements row.
  sizes[kQorScsiIntLogWorkload] = int64_t(sizeOf(modeSizes, B)) - kWorkloadHead;
  sizes[kQorScsiIntLogZoneTable] = kZoneTableSizes[model - kFirstModel];
  int64_t start02 = placementOf(kQorScsiIntLogWorkload02).offset[model - kFirstModel];
  // This section also runs to the end of its area: for model 12, an area 2 of 0x80000 bytes leaves
  // 0x80000 - 0x6D00C = 0x12FF4. A family without the section gets 0, matching its offset of 0.
  sizes[kQorScsiIntLogWorkload02] = start02 == kNone ? 0 : int64_t(sizeOf(modeSizes, L)) - start02;
  // The partial read records the bytes it read of area 16, from the area's
  // header on; the Workload Log starts after that header and the workload
  // head, so it holds that many bytes fewer, and no byte past the data.
  if (partialRead(device))
    sizes[kQorScsiIntLogWorkload] = std::max<int64_t>(int64_t(device->getAppendedLogSize()) - kAreaHeadBytes, 0);
  return 0;
}

}  // namespace DezozuDevlib
