// The Area 1 containers and the "LOG" mark check.
#include "devlib/intlog/qorlib_intlog_area1.h"

#include <algorithm>

#include "devlib/ata/qorlib_ata_intlog.h"
#include "devlib/intlog/qorlib_intlog_area1_table.h"
#include "devlib/intlog/qorlib_intlog_blocks.h"
#include "devlib/intlog/qorlib_intlog_debugger.h"
#include "devlib/intlog/qorlib_intlog_disk_event.h"
#include "devlib/intlog/qorlib_intlog_events.h"
#include "devlib/intlog/qorlib_intlog_heads.h"
#include "devlib/intlog/qorlib_intlog_sense.h"
#include "devlib/intlog/qorlib_intlog_spindle.h"
#include "devlib/intlog/qorlib_intlog_workload.h"

// Builds a drive log's section objects over a buffer that owns the bytes, then answers callers by
// walking or searching them. The caller's offset, size and enable tables drive construction: a
// section gets the container as its parent and a window from those tables, so the buffer has to
// exist before its sections and outlive them. The larger container owns its sections in two lists
// and keeps a map of plain pointers into them, from which its item and LBA queries start. The
// smaller one holds its two sections as members. A separate class accepts or refuses a log by its
// mark, refusing by exception.
#define QOR_STATUS_UNIT "qorlib_buffer_sata"

namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal {

namespace {

constexpr unsigned kPage = 512;
constexpr unsigned char kLogPage = kQorAtaInternalStatusLog;

// The window of a log buffer of pages pages; code 6 for none.
unsigned pagesLength(unsigned pages) {
  // With a 32-bit unsigned the limit is 8388607 pages, which give 4294966784 bytes; one page more
  // would wrap to a length of 0. Dividing the maximum keeps the test itself from overflowing.
  if (pages == 0 || pages > ~0u / kPage) throw qor_status_t(QOR_LIB_STATUS(6));
  return pages * kPage;
}

// Sections are made with new and owned at once, so that a later section
// that throws releases the ones before it.
template <class Section, class... Args>
void append(std::vector<std::unique_ptr<QorAtaArea1DataRQ44>>& list, Args&&... args) {
  // The null slot goes in first: if growing the list throws, no section exists yet that could
  // leak. If the section's constructor throws, the slot stays null and the exception ends the
  // container's construction.
  list.push_back(nullptr);
  list.back().reset(new Section(std::forward<Args>(args)...));
}

}  // namespace

// A refused page count throws before the base buffer is made. build waits for the body because it
// needs the buffer, variant_ and the empty lists; if it throws, the destructor body does not run
// and the list members release their sections themselves.
QorAtaIntArea1Log::QorAtaIntArea1Log(unsigned pages, int model, const uint32_t* offsets, const uint32_t* sizes,
                                     const uint8_t* enables, int variant, bool pagesOk)
    : QorLogBuffer(pagesLength(pages), QOR_LITTLE_ENDIAN, kLogPage, 0, ""), variant_(variant) {
  build(model, offsets, sizes, enables, pagesOk);
}

// The length is that of log rather than a page count, so a window from the model's tables can lie
// past the end of a short log and make construction throw.
QorAtaIntArea1Log::QorAtaIntArea1Log(const QorLogBuffer& log, int model, const uint32_t* offsets,
                                     const uint32_t* sizes, const uint8_t* enables, int variant, bool pagesOk)
    : QorLogBuffer(log), variant_(variant) {
  build(model, offsets, sizes, enables, pagesOk);
}

// The map goes first because it holds plain pointers to the sections. The sections then go while
// the base buffer they view still exists, the main list before the workload list.
QorAtaIntArea1Log::~QorAtaIntArea1Log() {
  names_.clear();
  for (auto& section : main_) section.reset();
  for (auto& section : workload_) section.reset();
}

void QorAtaIntArea1Log::build(int model, const uint32_t* offsets, const uint32_t* sizes, const uint8_t* enables,
                              bool pagesOk) {
  // Any other variant leaves both lists and the map empty, so print writes nothing and the fill
  // methods add nothing.
  if (variant_ == kFullList)
    buildSectionList(model, offsets, sizes, enables, pagesOk);
  else if (variant_ == kShortList)
    buildShortSectionList(model, offsets, sizes, enables);
}

template <size_t N>
void QorAtaIntArea1Log::fileUnder(const std::vector<std::unique_ptr<QorAtaArea1DataRQ44>>& list,
                                  const std::string_view (&names)[N]) {
  // Pairs by index, so names must stand in the order the sections were appended; the shorter of
  // the two ends the loop.
  for (size_t i = 0; i < list.size() && i < N && list[i] != nullptr; ++i)
    names_.emplace(std::string(names[i]), list[i].get());
}

void QorAtaIntArea1Log::buildSectionList(int model, const uint32_t* o, const uint32_t* s, const uint8_t* f,
                                         bool pagesOk) {
  unsigned m = unsigned(model);
  // The append order fixes both the print order and the name a section gets. Table positions 0 to
  // 14 equal the list index, but the Zone Table Log at position 19 becomes index 15 and the
  // debugger log at position 22 becomes index 16. A section inserted here needs its name at the
  // same index of kQorAtaIntLogSectionNames.
  append<QorAtaArea1DiskEventLogData>(main_, this, _QorDriveModel(model), o[0], s[0], f[0] != 0);
  append<QorAtaArea1CmdEventLogData>(main_, this, m, o[1], s[1]);
  append<QorAtaArea1RptErrEventLog>(main_, this, o[2], s[2]);
  append<QorAtaArea1SenseLog>(main_, this, o[3], s[3], f[3]);
  append<QorAtaArea1SaEventLogData>(main_, this, m, o[4], s[4]);
  append<QorAtaArea1TimeEventLog>(main_, this, o[5], s[5]);
  append<QorAtaArea1BootEventLog>(main_, this, o[6], s[6]);
  append<QorAtaArea1EnvEventLog>(main_, this, o[7], s[7]);
  append<QorAtaArea1MicrocodeEventLog>(main_, this, o[8], s[8]);
  append<QorAtaArea1PowerEventLog>(main_, this, o[9], s[9]);
  append<QorAtaArea1BlocksEventLog>(main_, this, o[10], s[10]);
  append<QorAtaArea1WorkloadBaseData>(main_, this, o[11], s[11]);
  append<QorAtaArea1SpindleMotorCurrentEvent>(main_, this, o[12], s[12]);
  append<QorAtaArea1MemoryCheckEventLog>(main_, this, o[13], s[13]);
  append<QorAtaArea1FailurePredictiondata>(main_, this, o[14], s[14], f[14] != 0);
  append<QorAtaArea1ZoneTableData>(main_, this, m, o[kArea1ZoneTableLog], s[kArea1ZoneTableLog],
                                   f[kArea1ZoneTableLog] != 0);
  append<QorAtaArea1DebuggerEventLog>(main_, this, o[kArea1DebuggerEventLog], s[kArea1DebuggerEventLog],
                                      f[kArea1DebuggerEventLog] != 0);
  // Its own list keeps this section out of sections() and out of print's main loop.
  append<QorAtaArea1WorkloadLogs>(workload_, this, model, o[kArea1WorkloadLog], s[kArea1WorkloadLog],
                                  f[kArea1WorkloadLog], pagesOk);
  fileUnder(main_, kQorAtaIntLogSectionNames);
  fileUnder(workload_, kQorAtaIntLogWorkloadNames);
}

void QorAtaIntArea1Log::buildShortSectionList(int model, const uint32_t* o, const uint32_t* s, const uint8_t* f) {
  // List indexes 0, 1 and 2 come from table positions 3, 10 and 19, so this list needs its own
  // names array. workload_ stays empty.
  append<QorAtaArea1SenseLog>(main_, this, o[kArea1SenseLog], s[kArea1SenseLog], f[kArea1SenseLog]);
  append<QorAtaArea1BlocksEventLog>(main_, this, o[10], s[10]);
  append<QorAtaArea1ZoneTableData>(main_, this, unsigned(model), o[kArea1ZoneTableLog], s[kArea1ZoneTableLog],
                                   f[kArea1ZoneTableLog] != 0);
  fileUnder(main_, kQorAtaIntLogShortNames);
}

QorAtaArea1DataRQ44* QorAtaIntArea1Log::find(const std::string& name) const {
  auto found = names_.find(name);
  return found == names_.end() ? nullptr : found->second;
}

void QorAtaIntArea1Log::print(void* out) {
  // No null check is needed: append either fills its slot or throws, and a container whose
  // construction threw cannot be printed.
  for (auto& section : main_) section->print(out);
  printWorkloadLog(out);
}

void QorAtaIntArea1Log::printWorkloadLog(void* out) {
  if (QorAtaArea1DataRQ44* workload = find("Workload Log")) workload->print(out);
}

void QorAtaIntArea1Log::fillWorkloadLogItems(QorDevGenData<_QorDataItem>& items) {
  if (QorAtaArea1DataRQ44* workload = find("Workload Log")) workload->fillItems(items);
}

void QorAtaIntArea1Log::fillZoneTableItems(QorDevGenData<_QorDataItem>& items) {
  // The cast reaches the derived type's method and also turns a missing section, or one of another
  // type, into null, in which case items stays as it was.
  if (auto* zone = dynamic_cast<QorAtaArea1ZoneTableData*>(find("Zone Table Log"))) zone->fillZoneHeadItems(items);
}

void QorAtaIntArea1Log::getSenseLogErrorLbas(std::vector<uint64_t>& lbas) {
  if (auto* sense = dynamic_cast<QorAtaArea1SenseLog*>(find("Sense Log"))) sense->collectMediumErrorLbas(lbas);
}

// The sections are members, so they are built after the base buffer and destroyed before it. The
// Error Log is given an offset only; its entry in sizes is not read.
QorAtaIntArea1LogRQ4142::QorAtaIntArea1LogRQ4142(unsigned pages, int model, const uint32_t* offsets,
                                                 const uint32_t* sizes)
    : QorLogBuffer(pagesLength(pages), QOR_LITTLE_ENDIAN, kLogPage, 0, ""),
      zoneTable_(this, unsigned(model), offsets[kArea1ZoneTableLog], sizes[kArea1ZoneTableLog]),
      errorLog_(this, offsets[kArea1ErrorLog]) {}

QorAtaIntArea1LogRQ4142::QorAtaIntArea1LogRQ4142(const QorLogBuffer& log, int model, const uint32_t* offsets,
                                                 const uint32_t* sizes)
    : QorLogBuffer(log),
      zoneTable_(this, unsigned(model), offsets[kArea1ZoneTableLog], sizes[kArea1ZoneTableLog]),
      errorLog_(this, offsets[kArea1ErrorLog]) {}

QorAtaIntArea1LogRQ4142::~QorAtaIntArea1LogRQ4142() = default;

void QorAtaIntArea1LogRQ4142::print(void* out) {
  zoneTable_.print(out);
  errorLog_.print(out);
}

// Only the header up to the mark is copied: the check reads nothing else.
QorAtaIntArea1ValidateHeader::QorAtaIntArea1ValidateHeader(const QorBuffer& log)
    : QorBuffer(kMarkOffset + kMarkLength, QOR_LITTLE_ENDIAN) {
  // This test must come before the copy, which reads 1024 + 3 = 1027 bytes; a log of 1026 bytes is
  // refused here.
  if (log.getLength() < kMarkOffset + kMarkLength) throw qor_status_t(QOR_LIB_STATUS(169));
  std::copy_n(log.getBuffer(), kMarkOffset + kMarkLength, getBuffer());
  QorBufAscStr mark(getBuffer(), kMarkOffset, kMarkLength, QOR_LITTLE_ENDIAN);
  // Comparing from position 0 is valid even for an empty value, which simply differs; a shorter
  // one such as "LO" differs too.
  if (mark.value().compare(0, kMarkLength, "LOG") != 0) throw qor_status_t(QOR_LIB_STATUS(169));
}

QorAtaIntArea1ValidateHeader::~QorAtaIntArea1ValidateHeader() = default;

}  // namespace DezozuDevlib::DezozuDevlibSata::DezozuDevlibSataInternal
