// The FIR dump: where to measure, and the measurements.
//
// The targets come from three places of the internal log: the FIR area's own
// record of the last failing position, the newest medium-error entry of the
// Sense Log, and the Blocks Event Log; at most three targets, one per head
// where the log allows. Around each target the drive measures 21
// cylinders x 10 head offsets x up to 7 sectors.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "cmdlib/cmdlib_codes.h"
#include "cmdlib/cmdlib_vendorlog.h"
#include "devlib/qorlib_fixedrec.h"
#include "devlib/qorlib_guard.h"

// Finds failing positions in the drive's internal log and measures the sectors around them.
// execute() reads and parses the log, lets three collectors search it, has chooseTargetCHS()
// settle the final m_targets, and collectFirData() stores one named buffer per measurement in
// m_buffers. The order matters: the FIR position must enter m_targets before the Sense Log's,
// because the chooser tells the two apart by place, while Blocks Event Log positions wait in
// m_blockPositions. The zone table is read just before measuring, to tell where a track ends.
#define QOR_STATUS_UNIT "cmdlib_devlogs"

namespace QordexCmdlib {

using namespace DezozuDevlib;

namespace {

constexpr unsigned kAnswerLength = 512;
constexpr unsigned kAnswerDataOffset = 16;
constexpr unsigned kMaxTargets = 3;
constexpr unsigned kSenseEntries = 90;
constexpr unsigned kSenseItemsPerEntry = 13;
constexpr unsigned kBlockEntries = 2048;
constexpr unsigned kBlockItemsPerEntry = 5;
constexpr unsigned kBlockEntriesAfterTitle = 23;
constexpr unsigned kSectorsPerOffset = 7;
constexpr unsigned kCylinderSpan = 10;
constexpr unsigned kSectorSpan = 3;
constexpr char kEventPart[] = "Event log file";
constexpr uint8_t kFirMarker[] = {'F', 'I', 'R', 'L'};
// The FIR area record: the failing position's cylinder, head and sector
// (big-endian) and a word that is 0 when no position was recorded.
constexpr unsigned kFirCylinder = 520, kFirHead = 524, kFirSector = 526, kFirValid = 536;
// Head offsets, in the drive's 16-bit steps: +128 down to -102.
constexpr uint16_t kHeadOffsets[] = {0x0080, 0x0066, 0x004D, 0x0033, 0x001A, 0x0000, 0xFFE6, 0xFFCD, 0xFFB3, 0xFF9A};
// Medium-error additional sense codes.
constexpr uint8_t kMediumAsc[] = {0x10, 0x11, 0x13, 0x16};

// The caller must make sure that at + bytes lies within the log. The bytes 12 34 read as 0x1234
// here and as 0x3412 in le().
uint32_t be(const QorBuffer& log, unsigned at, unsigned bytes) {
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value = value << 8 | log[at + i];
  return value;
}

uint32_t le(const QorBuffer& log, unsigned at, unsigned bytes) {
  uint32_t value = 0;
  for (unsigned i = bytes; i-- > 0;) value = value << 8 | log[at + i];
  return value;
}

std::string nameOf(const char* pattern, unsigned index, const char* field) {
  char name[160];
  std::snprintf(name, sizeof name, pattern, index, field);
  return name;
}

// A sum that must not reach the all-ones value the drive reads as "none".
uint32_t plusCapped(uint32_t value, uint32_t add) {
  uint32_t sum = value + add;
  return sum == 0xFFFFFFFFu ? 0xFFFFFFFEu : sum;
}

// What a guarded step answers when it runs out of memory (8) or fails in
// any other way (1).
qor_status_t guardStatus(QorGuardFailure failure) {
  return failure == QorGuardFailure::OutOfMemory ? QOR_LIB_STATUS(8) : QOR_LIB_STATUS(1);
}

}  // namespace

QorDexFirDumpLog::QorDexFirDumpLog(std::string deviceId, _QorVendorLogMode mode, std::string folder, uint32_t timeout)
    : QorDexVendorLog(std::move(deviceId), mode, std::move(folder), timeout) {}

QorDexFirDumpLog::~QorDexFirDumpLog() = default;

qor_status_t QorDexFirDumpLog::execute() {
  return qorlib_guarded(
      [&]() -> qor_status_t {
        bool supported = false;
        if (qor_status_t status = m_device->isFirDumpCommandSupported(supported)) return status;
        if (!supported) return 0;
        QorLogBuffer log(kCmdLogPageLength, QOR_LITTLE_ENDIAN, 0, 0, "");
        if (qor_status_t status = m_device->readInternalLog(QOR_INTLOG_AREA2, log, 0, 0, false, QOR_LOG_PARSE_ALL))
          return status;
        // The FIR area's first and last page.
        unsigned firstPage = log.getLength() >= 12 ? le(log, 8, 2) : 0;
        // With a log under 12 bytes both pages are 0, and getCHSfromFirLog() then searches from
        // the log's start.
        unsigned lastPage = log.getLength() >= 12 ? le(log, 10, 2) : 0;
        if (qor_status_t status = m_device->parseInternalLog(log, 0, m_parts, true, QOR_LOG_PARSE_FIR_DUMP))
          return status;
        getCHSfromFirLog(log, firstPage, lastPage);
        getCHSfromSenseLog();
        getCHSfromBlockEventLog();
        if (qor_status_t status = chooseTargetCHS()) return status;
        return collectFirData();
      },
      guardStatus);
}

// A title is a text item with empty text and the wanted name. The range runs to the end of the
// whole part, not of the section, so callers must limit themselves by counts and item names. The
// pointers lead into m_parts and hold only while its items stay unchanged; both are null when the
// title is missing.
std::pair<const _QorDataItem*, const _QorDataItem*> QorDexFirDumpLog::section(const char* title) const {
  for (const _QorInternalLogDataTuple& part : m_parts.items) {
    if (part.name != kEventPart) continue;
    const _QorDataItem* end = part.items.data() + part.items.size();
    for (const _QorDataItem* item = part.items.data(); item != end; ++item)
      if (item->kind == QOR_ITEM_TEXT && item->text.empty() && item->name == title) return {item, end};
  }
  return {nullptr, nullptr};
}

// The page numbers count if they are in order and the log reaches the end of the last page;
// otherwise the search starts at byte 0. Either way it may run to the end of the log, and the
// first marker found decides.
void QorDexFirDumpLog::getCHSfromFirLog(const QorBuffer& log, unsigned firstPage, unsigned lastPage) {
  const uint64_t length = log.getLength();
  uint64_t start = firstPage < lastPage && length >= (uint64_t(lastPage) + 1) * kCmdLogPageLength
                       ? uint64_t(firstPage) * kCmdLogPageLength
                       : 0;
  const uint8_t* bytes = log.getBuffer();
  for (uint64_t p = start; p + sizeof kFirMarker <= length; ++p) {
    if (std::memcmp(bytes + p, kFirMarker, sizeof kFirMarker) != 0) continue;
    // Set even when the record gives no position, so m_firFound alone does not promise an entry in
    // m_targets; chooseTargetCHS() tests both.
    m_firFound = true;
    // A record cut off by the end of the log names no position.
    if (p + kFirValid + 4 > length) return;
    if (le(log, unsigned(p + kFirValid), 4) != 0)
      m_targets.push_back(
          {be(log, unsigned(p + kFirCylinder), 4), log[unsigned(p + kFirHead)], be(log, unsigned(p + kFirSector), 2)});
    return;
  }
}

// Moves in strides of 13 items, but matches each item by a name that holds the entry's index, so
// an item out of place fills no field. A stride yields a record even without a match, and the last
// one may be cut short by the part's end.
void QorDexFirDumpLog::getSenseLog() {
  auto [title, end] = section("Sense Log");
  if (title == nullptr) return;
  const _QorDataItem* entry = title + 1;
  for (unsigned i = 0; i < kSenseEntries && entry < end; ++i) {
    SenseRecord record;
    const _QorDataItem* entryEnd = entry + std::min<ptrdiff_t>(kSenseItemsPerEntry, end - entry);
    for (const _QorDataItem* item = entry; item < entryEnd; ++item) {
      if (item->name == nameOf("Sense Log [%d] : %s", i, "Time of occurrence (accumulated time) [sec.]"))
        record.time = uint32_t(item->value);
      else if (item->name == nameOf("Sense Log [%d] : %s", i, "ASC(Additional Sense Code)"))
        record.asc = uint8_t(item->value);
      else if (item->name == nameOf("Sense Log [%d] : %s", i, "Head Number"))
        record.head = uint8_t(item->value);
      else if (item->name == nameOf("Sense Log [%d] : %s", i, "Cylinder Number"))
        record.cylinder = uint32_t(item->value);
      else if (item->name == nameOf("Sense Log [%d] : %s", i, "Sector Number"))
        record.sector = uint16_t(item->value);
    }
    m_senseRecords.push_back(record);
    entry = entryEnd;
  }
}

// Picks the medium-error record with the greatest time. The comparison is strict and best starts
// at 0, so a record with time 0 is never chosen, and of the times 500, 900 and 900 the first 900
// wins.
void QorDexFirDumpLog::getCHSfromSenseLog() {
  getSenseLog();
  const SenseRecord* newest = nullptr;
  uint32_t best = 0;
  for (const SenseRecord& record : m_senseRecords) {
    if (std::find(std::begin(kMediumAsc), std::end(kMediumAsc), record.asc) == std::end(kMediumAsc)) continue;
    if (record.time > best) {
      best = record.time;
      newest = &record;
    }
  }
  if (newest == nullptr) return;
  m_senseFound = true;
  m_targets.push_back({newest->cylinder, newest->head, newest->sector});
}

void QorDexFirDumpLog::getBlockEventLog() {
  auto [title, end] = section("Blocks Event Log");
  if (title == nullptr || end - title <= ptrdiff_t(kBlockEntriesAfterTitle)) return;
  const _QorDataItem* entry = title + kBlockEntriesAfterTitle;
  for (unsigned i = 0; i < kBlockEntries && entry < end; ++i) {
    const _QorDataItem* entryEnd = entry + std::min<ptrdiff_t>(kBlockItemsPerEntry, end - entry);
    BlockEventRecord record;
    for (const _QorDataItem* item = entry; item < entryEnd; ++item) {
      if (item->name == nameOf("Log [%d] %s", i, "Total Power on time sec - First")) {
        record.powerOnTime = uint32_t(item->value);
      } else if (item->name == nameOf("Log [%d] %s", i, "Error CHS(CCCCCCHHSSSSSSSSh)")) {
        // The packed value has 24 bits of cylinder, 8 of head and 32 of sector, of which the low
        // 16 are kept. 0x00012A030000004F gives cylinder 0x12A (298), head 3 and sector 0x4F (79).
        record.cylinder = uint32_t(item->value >> 40);
        record.head = uint8_t(item->value >> 32);
        record.sector = uint16_t(item->value);
      }
    }
    m_blockRecords.push_back(record);
    entry = entryEnd;
  }
}

void QorDexFirDumpLog::getCHSfromBlockEventLog() {
  getBlockEventLog();
  for (const BlockEventRecord& record : m_blockRecords) {
    if (record.powerOnTime == 0) continue;
    m_blockFound = true;
    m_blockPositions.push_back({record.cylinder, record.head, record.sector});
  }
}

void QorDexFirDumpLog::sortCylinderbyMax(std::vector<_ErrorCHSData>& positions) {
  std::stable_sort(positions.begin(), positions.end(),
                   [](const _ErrorCHSData& a, const _ErrorCHSData& b) { return a.cylinder > b.cylinder; });
}

// Expects m_targets to hold at most the FIR position and then the Sense Log's. Block positions
// fill it up to three in two passes: first those on a head not yet covered, in log order, then the
// ones set aside, highest cylinder first. With the FIR target on head 0, and blocks on head 0 at
// cylinders 500 and 900 and on head 1, the head 1 position is taken first and 900 is tried next,
// before 500.
qor_status_t QorDexFirDumpLog::chooseTargetCHS() {
  std::map<uint32_t, _ErrorCHSData> byHead;
  if (m_firFound && !m_targets.empty()) byHead[m_targets.front().head] = m_targets.front();
  if (m_senseFound && !m_targets.empty()) {
    // The FIR area and the Sense Log often name the same failing position.
    if (m_targets.size() >= 2 && m_targets[1] == m_targets[0]) {
      m_targets.pop_back();
    } else {
      const _ErrorCHSData& sense = m_targets.size() >= 2 ? m_targets[1] : m_targets[0];
      // emplace keeps the FIR position as the head's entry when both are on one head; the Sense
      // Log's position still stays in m_targets.
      byHead.emplace(sense.head, sense);
    }
  }
  if (m_blockFound) {
    std::vector<_ErrorCHSData> setAside;
    for (const _ErrorCHSData& position : m_blockPositions) {
      if (m_targets.size() >= kMaxTargets) break;
      if (byHead.count(position.head) != 0) {
        setAside.push_back(position);
        continue;
      }
      byHead[position.head] = position;
      m_targets.push_back(position);
    }
    sortCylinderbyMax(setAside);
    for (const _ErrorCHSData& position : setAside) {
      if (m_targets.size() >= kMaxTargets) break;
      bool sameCylinder = false, sameSector = false;
      for (const _ErrorCHSData& target : m_targets) {
        sameCylinder |= target.cylinder == position.cylinder;
        sameSector |= target.sector == position.sector;
      }
      if (!(sameCylinder && sameSector)) m_targets.push_back(position);
    }
  }
  return 0;
}

// The item pointer moves on only when a name matches, so a missing zone or head is passed over
// without losing the place, and its table cells are not written.
void QorDexFirDumpLog::getZoneTableLog() {
  auto [title, end] = section("Zone Table Log");
  if (title == nullptr) return;
  const _QorDataItem* item = title + 1;
  for (unsigned zone = 0; zone < kZones && item < end; ++zone) {
    char zoneName[32];
    std::snprintf(zoneName, sizeof zoneName, "%s [%u] : ", "Zone", zone);
    if (item->name != zoneName) continue;
    ++item;
    for (unsigned head = 0; head < kHeads && item < end; ++head) {
      char name[64];
      std::snprintf(name, sizeof name, "%s [%u] : %s", "Head", head, "Cylinder");
      if (item < end && item->name == name) m_zoneStart[zone][head] = uint32_t((item++)->value);
      std::snprintf(name, sizeof name, "%s [%u] : %s", "Head", head, "Sector per Track");
      if (item < end && item->name == name) m_sectorsPerTrack[zone][head] = uint32_t((item++)->value);
    }
  }
}

// Looks for the first zone that starts beyond the cylinder and answers from the zone before it.
// With zone starts 0, 1000 and 2000, cylinder 1500 stops at the third and takes the second's
// count. The answer is written only on a match, so the caller must give it a value first.
void QorDexFirDumpLog::getMaxSecPerTrack(const _ErrorCHSData& position, uint32_t& answer) const {
  if (position.head >= kHeads) return;  // no zone table row for that head
  for (unsigned zone = 1; zone < kZones; ++zone) {
    if (m_zoneStart[zone][position.head] > position.cylinder) {
      answer = m_sectorsPerTrack[zone - 1][position.head];
      return;
    }
  }
}

qor_status_t QorDexFirDumpLog::collectFirData() {
  getZoneTableLog();
  clearBuffers();
  auto header = std::make_unique<QorLogBuffer>(4, QOR_LITTLE_ENDIAN, 0, 0, "MFM Header");
  std::memcpy(header->getBuffer(), "MFM ", 4);
  m_buffers.push_back(header.release());

  uint32_t sectorsPerTrack = 0;
  for (const _ErrorCHSData& target : m_targets) {
    const uint32_t lowCylinder = target.cylinder < kCylinderSpan ? 0 : target.cylinder - kCylinderSpan;
    uint32_t firstSector = target.sector < kSectorSpan ? 0 : target.sector - kSectorSpan;
    uint32_t lastSector = plusCapped(target.sector, kSectorSpan);
    const uint32_t highCylinder = plusCapped(target.cylinder, kCylinderSpan);
    // Keeps the span at 21 cylinders near cylinder 0: for target cylinder 4 the low end is 0 and
    // the high end 14, not 20, so the start becomes 20.
    const uint32_t startCylinder = highCylinder == lowCylinder + 2 * kCylinderSpan ? highCylinder : 2 * kCylinderSpan;
    // Near the top of the 32-bit range the sum is capped or wraps, and the start falls below
    // lowCylinder. The downward loop would then run through 0 and wrap around, so the target is
    // skipped.
    if (startCylinder < lowCylinder) continue;
    getMaxSecPerTrack(target, sectorsPerTrack);
    if (firstSector > sectorsPerTrack) {
      firstSector = 0;
      lastSector = kSectorsPerOffset - 1;
    }
    // Restarts for each target. At most 21 * 10 * 7 = 1470 measurements are counted, which fits in
    // 16 bits.
    uint16_t number = 0;
    // The loop has no condition, as an unsigned cylinder can never go below a low end of 0; it
    // leaves after measuring lowCylinder.
    for (uint32_t cylinder = startCylinder;; --cylinder) {
      for (uint16_t offset : kHeadOffsets) {
        // The window wraps once around the track.
        bool wrapped = false;
        uint32_t wrapAt = 0;
        unsigned count = 0;
        // With 500 sectors per track and target sector 499 the window is 496 to 502, measured as
        // 496 to 499 and then 0 to 2. A window cut short at sector 0 gives fewer: target sector 1
        // covers 0 to 4.
        for (uint64_t s = firstSector; s <= lastSector && count < kSectorsPerOffset; ++s, ++count) {
          if (!wrapped && s >= sectorsPerTrack) {
            wrapped = true;
            wrapAt = uint32_t(s);
          }
          measure(target, cylinder, wrapped ? uint32_t(s) - wrapAt : uint32_t(s), offset, ++number);
        }
      }
      if (cylinder == lowCylinder) break;
    }
  }
  return 0;
}

void QorDexFirDumpLog::measure(const _ErrorCHSData& target, uint32_t cylinder, uint32_t sector, uint16_t offset,
                               uint16_t number) {
  QorBuffer answer(kAnswerLength, QOR_LITTLE_ENDIAN);
  unsigned length = 0;
  // A failed read, or an answer whose byte 14 is 0, leaves the length at 0; the record is still
  // stored, so the numbering has no gaps. The offset goes out as its 16-bit pattern: 0xFFE6,
  // meaning -26, is passed as 65510.
  if (m_device->readFirLog(cylinder, target.head, sector, int32_t(offset), answer) == 0 && answer[14] != 0) {
    // The word at byte 10 counts units of 12 bytes: 41 gives 492, while 42 gives 504 and is cut to
    // 496 below.
    length = uint16_t(12 * le(answer, 10, 2));
    // The answer holds at most 496 data bytes after its 16-byte header.
    length = std::min(length, kAnswerLength - kAnswerDataOffset);
  }
  // The record holds the target fields, the measurement fields and the drive's data in a row;
  // dataArea must have room for the last two, hence the three sizes.
  QorFirTargetCHSBuffer record(qorLayoutSize(kQorFirTargetCHS) + qorLayoutSize(kQorFirMeasurementCHS) + length);
  record.measurementNum.setValue(number);
  record.cylinder.setValue(target.cylinder);
  record.head.setValue(target.head);
  record.sector.setValue(target.sector);
  QorFirMeasurementCHSBuffer measurement;
  measurement.measurementCylinder.setValue(cylinder);
  measurement.measurementHead.setValue(target.head);
  measurement.measurementSector.setValue(sector);
  measurement.measurementOffset.setValue(offset);
  measurement.dataLength.setValue(length);
  std::memcpy(record.dataArea.getBuffer(), measurement.getBuffer(), measurement.getLength());
  if (length > 0)
    std::memcpy(record.dataArea.getBuffer() + measurement.getLength(), answer.getBuffer() + kAnswerDataOffset, length);

  char name[160];
  std::snprintf(name, sizeof name, "Target CHS [0X%0X:0X%0X:0X%0X] - Measurement CHS [0X%0X:0X%0X:0X%0X:0X%0X]",
                target.cylinder, target.head, target.sector, cylinder, target.head, sector, unsigned(offset));
  auto buffer = std::make_unique<QorLogBuffer>(record.getLength(), QOR_LITTLE_ENDIAN, 0, 0, name);
  std::memcpy(buffer->getBuffer(), record.getBuffer(), record.getLength());
  m_buffers.push_back(buffer.release());
}

}  // namespace QordexCmdlib
