// Fuzz target: every internal-log section of both transports, built over
// arbitrary bytes at an arbitrary window, then printed, filled and asked
// through its accessors. A constructor may refuse the window with a library
// status word and nothing else; once built, a section's print, items and
// accessors throw nothing; and no section reads a byte of its parent
// outside its window: under AddressSanitizer those bytes are poisoned while
// the section is built and used.
//
// Input: byte 0 the enable flag (bit 0), the drive-model index of the
// sections whose layout depends on it (bits 1-4) and whether the parent may
// be large (bit 5: up to 320 KiB, else 64 KiB; the large sections are slow
// to decode under the sanitizers, so most inputs stay small); bytes 1-4 the parent's length,
// bytes 5-8 the window's offset, bytes 9-12 its length (little-endian, each
// reduced to a range around the parent's length); the rest is repeated to
// fill the parent. Small inputs so reach sections of any size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "devlib/intlog/qorlib_intlog_blocks.h"
#include "devlib/intlog/qorlib_intlog_events.h"
#include "devlib/intlog/qorlib_intlog_heads.h"
#include "devlib/intlog/qorlib_intlog_sense.h"
#include "devlib/intlog/qorlib_intlog_spindle.h"
#include "devlib/intlog/qorlib_intlog_zone.h"
#include "fuzz/fuzz_support.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

using namespace DezozuDevlib;
namespace Sas = DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal;
namespace Sata = DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal;

namespace {

constexpr unsigned kMaxParent = 64 * 1024;
// Room for the largest section, the RQ47 zone table (240 records of 1280
// bytes), behind the 512 bytes the transposed zone table skips.
constexpr unsigned kMaxLargeParent = 320 * 1024;

// The drive-model index of this input (0-15: every family of both
// transports and a few that are none).
unsigned modelIndex = 0;

// Builds a section over the window; null when the constructor refuses it
// with a status word (the one way out a constructor has). Then uses it:
// print, items and the accessors of its class, none of which may throw.
using Exercise = void (*)(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink);

template <class Section, class Build>
std::unique_ptr<Section> built(Build build) {
  std::unique_ptr<Section> section;
  qorfuzz::parse([&] { section = build(); });
  return section;
}

void use(QorIntLogSection& section, FILE* sink) {
  section.print(sink);
  QorDevGenData<_QorDataItem> items;
  section.fillItems(items);
  if (section.getLength() >= 4) (void)section.getDataLogCategory();
}

template <class Section>
void plain(QorBuffer& parent, unsigned offset, unsigned length, bool, FILE* sink) {
  auto section = built<Section>([&] { return std::make_unique<Section>(parent, offset, length); });
  if (section == nullptr) return;
  use(*section, sink);
  for (const QorIntLogRow& row : section->table().rows)
    if (row.kind == QorIntLogRowKind::Number) (void)section->value(row.name);
}

template <class Section>
void flagged(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink) {
  auto section = built<Section>([&] { return std::make_unique<Section>(&parent, offset, length, flag); });
  if (section != nullptr) use(*section, sink);
}

template <class Log>
void sense(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink) {
  auto log = built<Log>([&] { return std::make_unique<Log>(&parent, offset, length, flag ? 1 : 0); });
  if (log == nullptr) return;
  use(*log, sink);
  std::vector<uint64_t> lbas{7};
  log->collectMediumErrorLbas(lbas);
  char cdb[Log::Record::kCdbTextSize];
  for (unsigned short i = 0; i < Log::kRecordCount; i += 37) {
    if (log->getEntry(i)->formatCdb(cdb, sizeof cdb) != 0) __builtin_trap();
  }
}

// A section whose layout the drive model picks.
template <class Dispatcher>
void perModel(QorBuffer& parent, unsigned offset, unsigned length, bool, FILE* sink) {
  auto section = built<Dispatcher>([&] { return std::make_unique<Dispatcher>(&parent, modelIndex, offset, length); });
  if (section == nullptr) return;
  use(*section, sink);
  auto& layout = section->layout();
  for (unsigned head = 0; head < layout.headCount(); ++head)
    for (const QorIntLogRow& row : layout.table().rows)
      if (row.kind == QorIntLogRowKind::Array) (void)layout.element(row.name, head);
}

template <class Zone>
void zoneTable(Zone& zone, FILE* sink) {
  use(zone, sink);
  zone.printZoneHeadValues(sink);
  QorDevGenData<_QorDataItem> items;
  zone.fillZoneHeadItems(items);
  for (unsigned short r = 0; r < zone.getZoneCount(); ++r) {
    auto* record = zone.getEntry(r);
    (void)record->getCylinder((unsigned short)(record->getEntryCount() - 1));
    (void)record->getSectorPerTrack(0);
  }
}

template <class Zone>
void zone(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink) {
  auto section = built<Zone>([&] { return std::make_unique<Zone>(&parent, modelIndex, offset, length, flag); });
  if (section != nullptr) zoneTable(*section, sink);
}

// The transposed table starts 512 bytes into the stretch it is given, so
// it is given the stretch that puts it on the window (one that wraps below
// the parent's first byte when the window starts in its first 512 bytes).
void transposedZone(QorBuffer& parent, unsigned offset, unsigned length, bool, FILE* sink) {
  using Zone = Sata::QorAtaArea1ZoneTableData;
  auto section = built<Zone>([&] { return std::make_unique<Zone>(parent, modelIndex, offset - 512u, length); });
  if (section != nullptr) zoneTable(*section, sink);
}

template <class Section>
void withRecords(QorBuffer& parent, unsigned offset, unsigned length, bool, FILE* sink) {
  auto section = built<Section>([&] { return std::make_unique<Section>(&parent, offset, length); });
  if (section == nullptr) return;
  use(*section, sink);
  for (size_t group = 0; group < section->table().records.size(); ++group)
    section->record(unsigned(group), section->table().records[group].count - 1).print(sink);
}

template <class Base>
void base(QorBuffer& parent, unsigned offset, unsigned length, bool, FILE* sink) {
  auto section = built<Base>([&] { return std::make_unique<Base>(parent, offset, length); });
  if (section != nullptr) use(*section, sink);
}

const Exercise kSections[] = {
    base<Sas::QorScsiInternalDataRQ44>,
    base<Sata::QorAtaArea1DataRQ44>,
    perModel<Sas::QorScsiInternalSaEventLogData>,
    perModel<Sata::QorAtaArea1SaEventLogData>,
    perModel<Sas::QorScsiInternalCmdEventLogData>,
    perModel<Sata::QorAtaArea1CmdEventLogData>,
    zone<Sas::QorScsiInternalZoneTableData>,
    zone<Sata::QorAtaArea1ZoneTableData>,
    transposedZone,
    withRecords<Sas::QorScsiInternalSpindleMotorCurrentEvent>,
    withRecords<Sata::QorAtaArea1SpindleMotorCurrentEvent>,
    withRecords<Sas::QorScsiInternalBlocksEventLog>,
    withRecords<Sata::QorAtaArea1BlocksEventLog>,
    sense<Sas::QorScsiInternalSenseLog>,
    sense<Sata::QorAtaArea1SenseLog>,
    flagged<Sas::QorScsiInternalFailurePredictiondata>,
    flagged<Sata::QorAtaArea1FailurePredictiondata>,
    plain<Sas::QorScsiInternalMemoryCheckEventLog>,
    plain<Sata::QorAtaArea1MemoryCheckEventLog>,
    plain<Sas::QorScsiInternalRptErrEventLog>,
    plain<Sata::QorAtaArea1RptErrEventLog>,
    plain<Sas::QorScsiInternalPowerEventLog>,
    plain<Sata::QorAtaArea1PowerEventLog>,
    plain<Sas::QorScsiInternalMicrocodeEventLog>,
    plain<Sata::QorAtaArea1MicrocodeEventLog>,
    plain<Sas::QorScsiInternalEnvEventLog>,
    plain<Sata::QorAtaArea1EnvEventLog>,
    plain<Sas::QorScsiInternalBootEventLog>,
    plain<Sata::QorAtaArea1BootEventLog>,
    plain<Sas::QorScsiInternalTimeEventLog>,
    plain<Sata::QorAtaArea1TimeEventLog>,
    plain<Sas::QorScsiInternalWorkloadBaseData>,
    plain<Sata::QorAtaArea1WorkloadBaseData>,
};

uint32_t word(const uint8_t* data) {
  return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 13;
  if (size < kHeader) return 0;
  bool flag = data[0] & 1;
  modelIndex = (data[0] >> 1) & 15;
  unsigned parentLength = word(data + 1) % (data[0] & 0x20 ? kMaxLargeParent : kMaxParent) + 1;
  // Mostly inside the parent, sometimes past it, at its end, or wrapping.
  uint32_t offsetWord = word(data + 5), lengthWord = word(data + 9);
  unsigned offset = offsetWord >= 0xFFFFFF00u ? offsetWord : offsetWord % (parentLength + 16);
  unsigned length = lengthWord >= 0xFFFFFF00u ? lengthWord : lengthWord % (parentLength + 16);

  // The parent is a window of a larger buffer, placed so that the section's
  // first byte is 8-byte aligned: AddressSanitizer poisons whole 8-byte
  // granules before a window, so the window must begin one.
  unsigned shift = (8 - offset % 8) % 8;
  QorBuffer whole(parentLength + 16, QOR_LITTLE_ENDIAN);
  QorSubBuffer parent(whole, shift, parentLength);
  const uint8_t* pattern = data + kHeader;
  size_t patternLength = size - kHeader;
  for (unsigned i = 0; patternLength != 0 && i < parentLength; ++i)
    parent.getBuffer()[i] = pattern[i % patternLength];

  bool fits = offset < parentLength && uint64_t(offset) + length <= parentLength;
  unsigned char* start = whole.getBuffer();
  unsigned char* windowStart = parent.getBuffer() + (fits ? offset : 0);
  unsigned char* windowEnd = fits ? windowStart + length : windowStart;
  unsigned char* end = start + whole.getLength();

  for (Exercise exercise : kSections) {
    ASAN_POISON_MEMORY_REGION(start, size_t(windowStart - start));
    ASAN_POISON_MEMORY_REGION(windowEnd, size_t(end - windowEnd));
    exercise(parent, offset, length, flag, qorfuzz::sink());
    ASAN_UNPOISON_MEMORY_REGION(start, whole.getLength());
  }
  return 0;
}
