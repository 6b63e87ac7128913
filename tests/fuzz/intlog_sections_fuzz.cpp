// Fuzz target: every internal-log section of both transports, built over
// arbitrary bytes at an arbitrary window, then printed, filled and asked
// through its accessors. A constructor may refuse the window with a library
// status word and nothing else; once built, a section's print, items and
// accessors throw nothing; and no section reads a byte of its parent
// outside its window: under AddressSanitizer those bytes are poisoned while
// the section is built and used.
//
// Input: as intlog_fuzz_window.h says, with byte 0 holding the enable flag
// (bit 0), the drive-model index of the sections whose layout depends on it
// (bits 1-4) and whether the parent may be large (bit 5: up to 320 KiB,
// else 64 KiB; the large sections are slow to decode under the sanitizers,
// so most inputs stay small).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "devlib/intlog/qorlib_intlog_blocks.h"
#include "devlib/intlog/qorlib_intlog_bms.h"
#include "devlib/intlog/qorlib_intlog_disk_event.h"
#include "devlib/intlog/qorlib_intlog_events.h"
#include "devlib/intlog/qorlib_intlog_heads.h"
#include "devlib/intlog/qorlib_intlog_selftest.h"
#include "devlib/intlog/qorlib_intlog_sense.h"
#include "devlib/intlog/qorlib_intlog_smart.h"
#include "devlib/intlog/qorlib_intlog_spindle.h"
#include "devlib/intlog/qorlib_intlog_timeline.h"
#include "devlib/intlog/qorlib_intlog_zone.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/intlog_fuzz_window.h"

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

// Builds a section over the window, then uses it: print, items and the
// accessors of its class.
using Exercise = void (*)(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink);

using qorfuzz::built;
void use(QorIntLogSection& section, FILE* sink) { qorfuzz::useSection(section, sink); }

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

// The Disk Event Log: the layout of the input's model, and its matrices'
// last elements through the accessor.
template <class Dispatcher>
void diskEvent(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink) {
  auto section = built<Dispatcher>(
      [&] { return std::make_unique<Dispatcher>(&parent, _QorDriveModel(modelIndex), offset, length, flag); });
  if (section == nullptr) return;
  use(*section, sink);
  auto& layout = section->layout();
  for (const QorIntLogRow& row : layout.table().rows)
    if (row.kind == QorIntLogRowKind::Matrix) (void)layout.element(row.name, row.count - 1, row.columns - 1);
}

template <class Zone>
void zoneTable(Zone& zone, FILE* sink) {
  use(zone, sink);
  zone.printZoneHeadValues(sink);
  QorDevGenData<_QorDataItem> items;
  zone.fillZoneHeadItems(items);
  for (unsigned short r = 0; r < zone.getZoneCount(); ++r) {
    auto* record = zone.getEntry(r);
    (void)record->getCylinder((unsigned short)(record->getEntryCount() - 1))->value();
    (void)record->getSectorPerTrack(0)->value();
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

// A section with records: its uses, then the last record of each group.
template <class Section>
void useRecords(Section& section, FILE* sink) {
  use(section, sink);
  for (size_t group = 0; group < section.table().records.size(); ++group)
    section.record(unsigned(group), section.table().records[group].count - 1).print(sink);
}

template <class Section>
void withRecords(QorBuffer& parent, unsigned offset, unsigned length, bool, FILE* sink) {
  auto section = built<Section>([&] { return std::make_unique<Section>(&parent, offset, length); });
  if (section != nullptr) useRecords(*section, sink);
}

template <class Section>
void flaggedWithRecords(QorBuffer& parent, unsigned offset, unsigned length, bool flag, FILE* sink) {
  auto section = built<Section>([&] { return std::make_unique<Section>(&parent, offset, length, flag); });
  if (section != nullptr) useRecords(*section, sink);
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
    diskEvent<Sas::QorScsiInternalDiskEventLogData>,
    diskEvent<Sata::QorAtaArea1DiskEventLogData>,
    zone<Sas::QorScsiInternalZoneTableData>,
    zone<Sata::QorAtaArea1ZoneTableData>,
    transposedZone,
    withRecords<Sas::QorScsiInternalSpindleMotorCurrentEvent>,
    withRecords<Sata::QorAtaArea1SpindleMotorCurrentEvent>,
    withRecords<Sas::QorScsiInternalBlocksEventLog>,
    withRecords<Sata::QorAtaArea1BlocksEventLog>,
    flaggedWithRecords<Sata::QorAtaArea1SelfTestEventLog>,
    withRecords<Sas::QorScsiInternalBMSEventLogs>,
    flaggedWithRecords<Sata::QorAtaArea1BMSEventLogs>,
    flaggedWithRecords<Sas::QorScsiInternalSmartEventLogs>,
    flaggedWithRecords<Sata::QorAtaArea1SmartEventLogs>,
    withRecords<Sas::QorScsiInternalTimeLineManagementData>,
    flaggedWithRecords<Sata::QorAtaArea1TimeLineManagementData>,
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < qorfuzz::IntLogWindow::kHeader) return 0;
  qorfuzz::IntLogWindow input(data, size, data[0] & 0x20 ? kMaxLargeParent : kMaxParent);
  bool flag = input.control() & 1;
  modelIndex = (input.control() >> 1) & 15;
  for (Exercise exercise : kSections)
    input.guarded([&] { exercise(input.parent(), input.offset(), input.length(), flag, qorfuzz::sink()); });
  return 0;
}
