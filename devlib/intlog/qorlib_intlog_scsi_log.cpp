// The SAS internal-log container, its header check and the mode-area
// header reader.
#include "devlib/intlog/qorlib_intlog_scsi_log.h"

#include <new>

#include "devlib/intlog/qorlib_intlog_blocks.h"
#include "devlib/intlog/qorlib_intlog_debugger.h"
#include "devlib/intlog/qorlib_intlog_disk_event.h"
#include "devlib/intlog/qorlib_intlog_events.h"
#include "devlib/intlog/qorlib_intlog_heads.h"
#include "devlib/intlog/qorlib_intlog_rows.h"
#include "devlib/intlog/qorlib_intlog_sense.h"
#include "devlib/intlog/qorlib_intlog_spindle.h"
#include "devlib/intlog/qorlib_intlog_zone.h"
#include "devlib/qorlib_ascfield.h"
#include "devlib/qorlib_layout.h"
#include "devlib/scsi/qorlib_scsi_intlog.h"

namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal {

namespace {

// Checks a SAS internal log for its text mark, reads the headers of its mode areas, and holds the
// log in a container that prints and itemises its sections. Two tables list the sections with
// their makers; building a container walks them, checks each window against the buffer and keeps
// the sections in table order, with an index by name. The sections are windows over the
// container's own buffer, so the log bytes must be in it before anything is printed or filled. One
// constructor copies them itself, the other leaves that to the caller.
constexpr const char* kUnit = QorScsiInternalDataRQ44::kStatusUnit;

// "LOG" stands at bytes 8 to 10, inside the data of the first area.
constexpr unsigned kLogTextOffset = 8;
constexpr unsigned char kLogTextLength = 3;
// 8 + 3 = 11: both the shortest log the header check accepts and the number of bytes it copies.
constexpr unsigned kLogTextEnd = kLogTextOffset + kLogTextLength;
constexpr char kLogText[] = "LOG";

// A new section over the window of parent, or null when there is no memory.
using MakeSection = QorScsiInternalDataRQ44* (*)(QorBuffer& parent, int model, unsigned offset, unsigned length,
                                                 unsigned char enable);
using MakeWorkload = QorScsiInternalWorkloadFactory* (*)(QorBuffer& parent, int model, unsigned offset,
                                                         unsigned length);

// The makers share one signature so that a table can hold them as plain function pointers; each
// drops the arguments its section does not take. A null result means no memory and becomes code 8
// in checked(); a section's constructor may still throw its own status.
template <class S>
QorScsiInternalDataRQ44* plain(QorBuffer& p, int, unsigned offset, unsigned length, unsigned char) {
  return new (std::nothrow) S(&p, offset, length);
}
template <class S>
QorScsiInternalDataRQ44* perModel(QorBuffer& p, int model, unsigned offset, unsigned length, unsigned char) {
  return new (std::nothrow) S(&p, unsigned(model), offset, length);
}
// Hands the enable flag on as the byte it is, where perModelFlagged turns it into a bool.
template <class S>
QorScsiInternalDataRQ44* flagged(QorBuffer& p, int, unsigned offset, unsigned length, unsigned char enable) {
  return new (std::nothrow) S(&p, offset, length, enable);
}
template <class S>
QorScsiInternalDataRQ44* perModelFlagged(QorBuffer& p, int model, unsigned offset, unsigned length,
                                         unsigned char enable) {
  return new (std::nothrow) S(&p, unsigned(model), offset, length, enable != 0);
}
// Returns the workload base type, since these sections are kept in a list of their own and filled
// through calls that take a shared rule.
template <class S>
QorScsiInternalWorkloadFactory* workload(QorBuffer& p, int model, unsigned offset, unsigned length) {
  return new (std::nothrow) S(&p, model, offset, length);
}

// The Disk Event Log takes its enable flag as the flag of its user-retry
// rows.
QorScsiInternalDataRQ44* diskEventLog(QorBuffer& p, int model, unsigned offset, unsigned length,
                                      unsigned char enable) {
  // The model is cast to _QorDriveModel here, which the templates do not do, so this section needs
  // its own maker.
  return new (std::nothrow) QorScsiInternalDiskEventLogData(&p, _QorDriveModel(model), offset, length, enable != 0);
}

// One row per section. The entry indexes the offsets, sizes and enables alike. The name is also
// the key for section(), and "Sense Log" and "Zone Table Log" are looked up by literal further
// down: renaming a row without its lookup makes that lookup yield null, and the output silently
// disappears.
struct EventSection {
  const char* name;
  QorScsiIntLogEntry entry;
  MakeSection make;
  bool inShortList;  // lies in the areas of modes 1 and 16
};

// Creation order is the order of print and of the event items.
const EventSection kEventSections[] = {
    {"Disk Event Log", kQorScsiIntLogDiskEvent, diskEventLog, true},
    {"Command Event Log", kQorScsiIntLogCmdEvent, perModel<QorScsiInternalCmdEventLogData>, true},
    {"Report Error Event Log", kQorScsiIntLogReportError, plain<QorScsiInternalRptErrEventLog>, false},
    {"Sense Log", kQorScsiIntLogSense, flagged<QorScsiInternalSenseLog>, true},
    {"SA Event Log", kQorScsiIntLogSaEvent, perModel<QorScsiInternalSaEventLogData>, false},
    {"Timer Event Log", kQorScsiIntLogTimer, plain<QorScsiInternalTimeEventLog>, true},
    {"Boot Event Log", kQorScsiIntLogBoot, plain<QorScsiInternalBootEventLog>, false},
    {"Environment Event Log", kQorScsiIntLogEnvironment, plain<QorScsiInternalEnvEventLog>, true},
    {"Microcode Event Log", kQorScsiIntLogMicrocode, plain<QorScsiInternalMicrocodeEventLog>, false},
    {"Power Event Log", kQorScsiIntLogPower, plain<QorScsiInternalPowerEventLog>, false},
    {"Blocks Event Log", kQorScsiIntLogBlocks, plain<QorScsiInternalBlocksEventLog>, false},
    {"Workload Base Data", kQorScsiIntLogWorkloadBase, plain<QorScsiInternalWorkloadBaseData>, false},
    {"Spindle Motor Current Event Log", kQorScsiIntLogSpindle, plain<QorScsiInternalSpindleMotorCurrentEvent>,
     false},
    {"Memory Check Event Log", kQorScsiIntLogMemoryCheck, plain<QorScsiInternalMemoryCheckEventLog>, false},
    {"Failure Prediction Data", kQorScsiIntLogFailurePrediction, flagged<QorScsiInternalFailurePredictiondata>,
     true},
    {"Zone Table Log", kQorScsiIntLogZoneTable, perModelFlagged<QorScsiInternalZoneTableData>, false},
    {"Debugger Event Log", kQorScsiIntLogDebugger, flagged<QorScsiInternalDebuggerEventLog>, true},
};

// Has no use for an enable flag: workload sections are built whatever the flags say.
struct WorkloadSection {
  const char* name;
  QorScsiIntLogEntry entry;
  MakeWorkload make;
  bool inShortList;
};

// The order matters beyond printing, because the rule for records numbered 0 is carried from the
// first section into the second.
const WorkloadSection kWorkloadSections[] = {
    {"Workload Log", kQorScsiIntLogWorkload, workload<QorScsiInternalWorkloadLogs>, true},
    {"Workload Log 02", kQorScsiIntLogWorkload02, workload<QorScsiInternalWorkloadLogs02>, false},
};

// Any other variant builds the full list.
constexpr int kShortListVariant = 1;

// The window of entry, checked in 64 bits against the container: a
// negative size or an end past the container is code 7, never a wrapped
// window.
struct Window {
  unsigned offset, length;
};
// A zero length passes, even at an offset equal to the container's end. In a container of 4608
// bytes, offset 4096 with length 512 just fits, while length 1024 ends at 5120 and is refused. The
// narrowing casts come after the check, so they lose nothing.
Window windowOf(const QorBuffer& container, QorScsiIntLogEntry entry, const QorScsiIntLogOffsets& offsets,
                const QorScsiIntLogSizes& sizes) {
  int64_t offset = offsets[entry], length = sizes[entry];
  if (offset < 0 || length < 0 || offset + length > int64_t(container.getLength()))
    qorIntLogThrow(7, kUnit, __LINE__);
  return {unsigned(offset), unsigned(length)};
}

// Takes ownership of a maker's result at once, so that a later throw cannot leak the section.
template <class Section>
std::unique_ptr<Section> checked(Section* made) {
  if (made == nullptr) qorIntLogThrow(8, kUnit, __LINE__);
  return std::unique_ptr<Section>(made);
}

}  // namespace

// Rounds up: one byte more than a full block makes 2 blocks, and length 0 makes none. The sum is
// 64-bit because a length near the 32-bit limit would otherwise wrap to a tiny count.
unsigned qorScsiIntLogBlocks(unsigned length) {
  return unsigned((uint64_t(length) + kQorScsiIntLogBlock - 1) / kQorScsiIntLogBlock);
}

// Works on its own copy of the first 11 bytes and leaves the log as it is. The length is tested
// first so that the copy cannot read past a short log; a short log and a wrong mark give the same
// code 169. Callers can build it as a temporary just for the check.
QorScsiInternalLogValidateHeader::QorScsiInternalLogValidateHeader(const QorBuffer& log)
    : QorBuffer(kLogTextEnd, QOR_LITTLE_ENDIAN) {
  if (log.getLength() < kLogTextEnd) qorIntLogThrow(169, kUnit, __LINE__);
  copyData(log.getBuffer(), kLogTextEnd, 0);
  QorBufAscStr text(data_, kLogTextOffset, kLogTextLength, QOR_LITTLE_ENDIAN);
  if (text.value() != kLogText) qorIntLogThrow(169, kUnit, __LINE__);
}

// Turns the pointer into a reference through the shared helper, then leaves the placing to the
// constructor below.
QorScsiInternalLogModeOffset::QorScsiInternalLogModeOffset(QorBuffer* parent, unsigned headerOffset)
    : QorScsiInternalLogModeOffset(qorIntLogParentOf(parent, kUnit), headerOffset) {}

QorScsiInternalLogModeOffset::QorScsiInternalLogModeOffset(QorBuffer& parent, unsigned headerOffset)
    : QorSubBuffer(parent, headerOffset, kQorScsiIntLogHeaderLength), headerOffset_(headerOffset) {}

// The header is read as big-endian by name, whatever the parent's byte order; the container, for
// one, is little-endian.
unsigned char QorScsiInternalLogModeOffset::getMode() const {
  return (unsigned char)QorBufRecord(data_, length_, QOR_BIG_ENDIAN, kQorScsiIntLogHeader).value("Mode Code");
}

// The length is handed on as the header states it. Whether a section fits is decided later, by
// windowOf, when the container is built.
int QorScsiInternalLogModeOffset::getSize() const {
  return int(QorBufRecord(data_, length_, QOR_BIG_ENDIAN, kQorScsiIntLogHeader).value("Data Length"));
}

// Keeps its own copy of one header, with the view placed at 0 of that copy rather than at
// headerOffset of the log. The end is computed in 64 bits, so an offset near the 32-bit limit
// gives code 7 instead of wrapping past the check.
QorScsiInternalLogOffset::QorScsiInternalLogOffset(const QorBuffer& log, unsigned headerOffset)
    : QorLogBuffer(kQorScsiIntLogHeaderLength, QOR_BIG_ENDIAN, 0xFF, 0, std::string()) {
  if (uint64_t(headerOffset) + kQorScsiIntLogHeaderLength > log.getLength()) qorIntLogThrow(7, kUnit, __LINE__);
  copyData(log.getBuffer() + headerOffset, kQorScsiIntLogHeaderLength, 0);
  view_ = checked(new (std::nothrow) QorScsiInternalLogModeOffset(this, 0));
}

// On code 8 mode and size keep the values the caller gave them.
qor_status_t QorScsiInternalLogOffset::getModeInfo(unsigned char& mode, int& size) const {
  if (view_ == nullptr) return _qor_qorlib_status(8, kUnit, __LINE__);
  mode = view_->getMode();
  size = view_->getSize();
  return 0;
}

// Places the sections before the log's bytes are there. The caller must copy the log in before
// printing or filling, and the block count must be large enough for it; qorScsiIntLogBlocks gives
// a sufficient one.
QorScsiInternalLog::QorScsiInternalLog(unsigned blocks, int model, const QorScsiIntLogOffsets& offsets,
                                       const QorScsiIntLogSizes& sizes, const QorScsiIntLogEnables& enables,
                                       int variant)
    : QorLogBuffer(blocks * kQorScsiIntLogBlock, QOR_LITTLE_ENDIAN, kQorScsiIntLogPageId, 0, std::string()),
      variant_(variant) {
  if (variant == kShortListVariant)
    buildShortSectionList(model, offsets, sizes, enables);
  else
    buildSectionList(model, offsets, sizes, enables);
}

QorScsiInternalLog::QorScsiInternalLog(const QorLogBuffer& log, int model, const QorScsiIntLogOffsets& offsets,
                                       const QorScsiIntLogSizes& sizes, const QorScsiIntLogEnables& enables,
                                       int variant)
    : QorLogBuffer(qorScsiIntLogBlocks(log.getLength()) * kQorScsiIntLogBlock, QOR_LITTLE_ENDIAN,
                   kQorScsiIntLogPageId, 0, std::string()),
      variant_(variant) {
  // Here the bytes are in place before the sections are built, so no copy by the caller is needed.
  copyData(log.getBuffer(), log.getLength(), 0);
  if (variant == kShortListVariant)
    buildShortSectionList(model, offsets, sizes, enables);
  else
    buildSectionList(model, offsets, sizes, enables);
}

// The sections are members and the buffer belongs to the base class, so the sections are destroyed
// first and no window outlives its bytes. The name index holds plain pointers and frees nothing.
QorScsiInternalLog::~QorScsiInternalLog() = default;

void QorScsiInternalLog::buildSectionList(int model, const QorScsiIntLogOffsets& offsets,
                                          const QorScsiIntLogSizes& sizes, const QorScsiIntLogEnables& enables) {
  build(model, offsets, sizes, enables, false);
}

void QorScsiInternalLog::buildShortSectionList(int model, const QorScsiIntLogOffsets& offsets,
                                               const QorScsiIntLogSizes& sizes, const QorScsiIntLogEnables& enables) {
  build(model, offsets, sizes, enables, true);
}

// Used by both lists, which differ just in the rows they skip. A throw part way, from a window, a
// lack of memory or a section, leaves the constructor: the sections made so far are released and
// no container comes to exist.
void QorScsiInternalLog::build(int model, const QorScsiIntLogOffsets& offsets, const QorScsiIntLogSizes& sizes,
                               const QorScsiIntLogEnables& enables, bool shortList) {
  for (const EventSection& s : kEventSections) {
    // Skipped before its window is looked at, so an offset or size that does not fit cannot fail
    // the short list when it belongs to a section outside it.
    if (shortList && !s.inShortList) continue;
    // A section with enable 0 still needs a window that fits: the flag goes to the section and
    // does not skip it.
    Window w = windowOf(*this, s.entry, offsets, sizes);
    events_.push_back(checked(s.make(*this, model, w.offset, w.length, enables[s.entry])));
    // The index points at the section itself, not at the vector's slot, so it stays valid when the
    // vector grows. Names must differ across both tables, as they share this index.
    byName_.emplace(s.name, events_.back().get());
  }
  for (const WorkloadSection& s : kWorkloadSections) {
    if (shortList && !s.inShortList) continue;
    Window w = windowOf(*this, s.entry, offsets, sizes);
    workloads_.push_back(checked(s.make(*this, model, w.offset, w.length)));
    byName_.emplace(s.name, workloads_.back().get());
  }
}

// Null for an unknown name and for a section the chosen list left out, such as "Zone Table Log" in
// the short list. The container keeps ownership, so the pointer must not be used after it is gone.
QorScsiInternalDataRQ44* QorScsiInternalLog::section(const std::string& name) const {
  auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

void QorScsiInternalLog::print(void* out) {
  printEventLogs(out);
  printWorkloadLogs(out);
}

void QorScsiInternalLog::printEventLogs(void* out) {
  for (auto& s : events_) s->print(out);
}

void QorScsiInternalLog::printWorkloadLogs(void* out) {
  for (auto& s : workloads_) s->print(out);
}

// Under the short list section() gives null, the cast of null is null again, and nothing is
// printed. fillZoneTableItems works the same way, so its part then stays empty.
void QorScsiInternalLog::printZoneTableValues(void* out) {
  if (auto* zones = dynamic_cast<QorScsiInternalZoneTableData*>(section("Zone Table Log")))
    zones->printZoneHeadValues(out);
}

// Appends in table order after what items already holds.
void QorScsiInternalLog::fillEventLogItems(QorDevGenData<_QorDataItem>& items) {
  for (auto& s : events_) s->fillItems(items);
}

void QorScsiInternalLog::fillWorkloadLogItems(QorDevGenData<_QorDataItem>& items) {
  // One decode: the workload sections share the rule for records numbered 0.
  // Room for the items of all of them is made at once, so that the items
  // of the first are not moved when the second's arrive.
  QorIntLogWorkloadRule ahead;
  // A counting pass ahead of the fill. It goes through the sections in the same order with a rule
  // of its own, so that the count follows the same decisions as the fill.
  size_t count = 0;
  for (auto& s : workloads_) count += s->itemCountWith(ahead);
  qorReserveItems(items.items, count);
  // A fresh rule for the fill: reusing the one from the count would start with whatever that pass
  // left in it, and the items could then differ from the number reserved.
  QorIntLogWorkloadRule rule;
  for (auto& s : workloads_) s->fillItemsWith(items, rule);
}

void QorScsiInternalLog::fillZoneTableItems(QorDevGenData<_QorDataItem>& items) {
  if (auto* zones = dynamic_cast<QorScsiInternalZoneTableData*>(section("Zone Table Log")))
    zones->fillZoneHeadItems(items);
}

// The Sense Log is in both lists, so this works for a short container too.
void QorScsiInternalLog::getSenseLogErrorLbas(std::vector<uint64_t>& lbas) {
  if (auto* sense = dynamic_cast<QorScsiInternalSenseLog*>(section("Sense Log"))) sense->collectMediumErrorLbas(lbas);
}

}  // namespace DezozuDevlib::DezozuDevlibScsi::DezozuDevlibScsiInternal
